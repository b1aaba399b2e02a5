/*
 * Passes each allocation and free on to the list's own routine, or to the pool when it has none,
 * and counts the entries still out. Initialising stamps `Magic`, the other calls check it, and
 * deleting clears it. The depth is stored but has no effect on these calls.
 */
#include "platform/kernel/lookaside.h"

#include <atomic>

#include "platform/kernel/irql.h"
#include "platform/kernel/kernel_failure.h"

namespace {

constexpr ULONG kLookasideMagic = kernel::PoolTag("LkAs");

void CheckInitialised(PNPAGED_LOOKASIDE_LIST lookaside, const char* what) {
    if (lookaside == nullptr || lookaside->Magic != kLookasideMagic)
        kernel::Fail("%s on a lookaside list that is not initialised", what);
    kernel::AssertIrqlAtMost(DISPATCH_LEVEL, what);
}

}  // namespace

VOID ExInitializeNPagedLookasideList(PNPAGED_LOOKASIDE_LIST lookaside, PALLOCATE_FUNCTION allocate,
                                     PFREE_FUNCTION free, ULONG flags, SIZE_T size, ULONG tag, USHORT depth) {
    UNREFERENCED_PARAMETER(flags);
    // Only the IRQL is checked here, not `Magic`, since the memory may hold anything before this
    // call. All fields are overwritten, including the count of entries out.
    kernel::AssertIrqlAtMost(DISPATCH_LEVEL, "ExInitializeNPagedLookasideList");
    *lookaside = NPAGED_LOOKASIDE_LIST{.Magic = kLookasideMagic, .Type = NonPagedPoolNx, .Tag = tag, .Size = size,
                                       .Depth = depth, .Allocate = allocate, .Free = free, .Outstanding = 0};
}

PVOID ExAllocateFromNPagedLookasideList(PNPAGED_LOOKASIDE_LIST lookaside) {
    CheckInitialised(lookaside, "ExAllocateFromNPagedLookasideList");
    PVOID entry = lookaside->Allocate != nullptr ? lookaside->Allocate(lookaside->Type, lookaside->Size, lookaside->Tag)
                                                 : ExAllocatePoolWithTag(lookaside->Type, lookaside->Size, lookaside->Tag);
    // A failed allocation is not counted, or the list could never be deleted. The count is a plain
    // LONG, so the atomic_ref keeps concurrent calls from losing a change.
    if (entry != nullptr) std::atomic_ref<LONG>(lookaside->Outstanding).fetch_add(1);
    return entry;
}

VOID ExFreeToNPagedLookasideList(PNPAGED_LOOKASIDE_LIST lookaside, PVOID entry) {
    CheckInitialised(lookaside, "ExFreeToNPagedLookasideList");
    std::atomic_ref<LONG>(lookaside->Outstanding).fetch_sub(1);
    if (lookaside->Free != nullptr) lookaside->Free(entry);
    else ExFreePoolWithTag(entry, lookaside->Tag);
}

VOID ExDeleteNPagedLookasideList(PNPAGED_LOOKASIDE_LIST lookaside) {
    CheckInitialised(lookaside, "ExDeleteNPagedLookasideList");
    // Entries still out would come back to a list that no longer exists.
    if (const LONG out = std::atomic_ref<LONG>(lookaside->Outstanding).load(); out != 0)
        kernel::Fail("ExDeleteNPagedLookasideList with %ld entries still out", static_cast<long>(out));
    // From here on CheckInitialised stops the kernel on any use of the list until it is
    // initialised again.
    lookaside->Magic = 0;
}
