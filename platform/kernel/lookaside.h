#pragma once
// Non-paged lookaside lists. Here every entry is a pool block of the list's
// tag (through the list's own allocate and free routines when given), so the
// ledger and failure injection see each entry; no entries are cached.
#include "platform/base/windows_types.h"
#include "platform/kernel/pool.h"

using PALLOCATE_FUNCTION = PVOID (*)(POOL_TYPE poolType, SIZE_T numberOfBytes, ULONG tag);
using PFREE_FUNCTION = VOID (*)(PVOID buffer);

struct NPAGED_LOOKASIDE_LIST {
    ULONG Magic;  // set while initialised
    POOL_TYPE Type;
    ULONG Tag;
    SIZE_T Size;
    USHORT Depth;
    PALLOCATE_FUNCTION Allocate;
    PFREE_FUNCTION Free;
    LONG Outstanding;
};
using PNPAGED_LOOKASIDE_LIST = NPAGED_LOOKASIDE_LIST*;

VOID ExInitializeNPagedLookasideList(PNPAGED_LOOKASIDE_LIST lookaside, PALLOCATE_FUNCTION allocate,
                                     PFREE_FUNCTION free, ULONG flags, SIZE_T size, ULONG tag, USHORT depth);
// Null when the pool has no block.
PVOID ExAllocateFromNPagedLookasideList(PNPAGED_LOOKASIDE_LIST lookaside);
VOID ExFreeToNPagedLookasideList(PNPAGED_LOOKASIDE_LIST lookaside, PVOID entry);
// Every entry taken from the list must be back first.
VOID ExDeleteNPagedLookasideList(PNPAGED_LOOKASIDE_LIST lookaside);
