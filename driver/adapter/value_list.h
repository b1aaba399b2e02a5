#pragma once
// Small lists of 32-bit values (endpoint types, configuration codes) as the
// nodes hand them out and look them up.
#include "platform/base/ntstatus.h"
#include "platform/base/windows_types.h"

// *room in: the caller's room in `out`; out: `count`. Too little room, or a
// null pointer: STATUS_INVALID_PARAMETER and nothing copied.
NTSTATUS CopyValuesOut(const ULONG* values, ULONG count, PULONG room, PULONG out);

// False for a missing list.
bool ListContains(const ULONG* values, ULONG count, ULONG value);
