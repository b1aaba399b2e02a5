#include "platform/io/mdl.h"

#include <algorithm>

#include "platform/io/object_manager.h"
#include "platform/io/user_io.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel_failure.h"
#include "platform/kernel/low_resources.h"
#include "platform/kernel/owned_objects.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/pool_pages.h"
#include "platform/kernel/structured_exception.h"

namespace io {

void MappingLedger::Add(const UserMapping& mapping) {
    std::lock_guard guard(lock_);
    mappings_.push_back(mapping);
}

std::vector<UserMapping>::iterator MappingLedger::FindLocked(PVOID address, PMDL mdl) {
    return std::find_if(mappings_.begin(), mappings_.end(), [&](const UserMapping& mapping) {
        return mapping.address == address && mapping.mdl == mdl;
    });
}

bool MappingLedger::Find(PVOID address, PMDL mdl, UserMapping* found) {
    std::lock_guard guard(lock_);
    auto kept = FindLocked(address, mdl);
    if (kept == mappings_.end()) return false;
    *found = *kept;
    return true;
}

bool MappingLedger::Remove(PVOID address, PMDL mdl, UserMapping* removed) {
    std::lock_guard guard(lock_);
    auto found = FindLocked(address, mdl);
    if (found == mappings_.end()) return false;
    if (removed != nullptr) *removed = *found;
    mappings_.erase(found);
    return true;
}

void MappingLedger::FailNthUserMapping(unsigned n) {
    std::lock_guard guard(lock_);
    failureCountdown_ = n;
}

bool MappingLedger::TakeInjectedFailure() {
    std::lock_guard guard(lock_);
    return failureCountdown_ != 0 && --failureCountdown_ == 0;
}

std::vector<UserMapping> MappingLedger::Of(const UserProcess* process) const {
    std::lock_guard guard(lock_);
    std::vector<UserMapping> found;
    for (const UserMapping& mapping : mappings_)
        if (mapping.process == process) found.push_back(mapping);
    return found;
}

size_t MappingLedger::Count() const {
    std::lock_guard guard(lock_);
    return mappings_.size();
}

}  // namespace io

PMDL IoAllocateMdl(PVOID VirtualAddress, ULONG Length, BOOLEAN SecondaryBuffer, BOOLEAN ChargeQuota, PIRP Irp) {
    (void)SecondaryBuffer;
    (void)ChargeQuota;
    kernel::AssertIrqlAtMost(DISPATCH_LEVEL, __func__);
    if (Irp != nullptr) kernel::Fail("IoAllocateMdl: chaining an MDL to an IRP is not modelled");
    if (VirtualAddress == nullptr || Length == 0) return nullptr;
    if (kernel::CurrentMachine().Get<kernel::LowResources>().Fails(kernel::CurrentPoolOwner(), [Length] {
            return "MDL of " + std::to_string(Length) + " bytes";
        }))
        return nullptr;
    auto* mdl = new MDL{};
    mdl->Size = sizeof(MDL);
    mdl->StartVa = VirtualAddress;
    mdl->ByteCount = Length;
    kernel::CurrentMachine().Get<io::ObjectLedger>().Add(io::ObjectKind::Mdl);
    kernel::CurrentMachine().Get<kernel::OwnedObjectLedger>().Note(mdl, kernel::OwnedKind::Mdl);
    return mdl;
}

VOID IoFreeMdl(PMDL Mdl) {
    if (Mdl == nullptr) return;
    kernel::CurrentMachine().Get<io::ObjectLedger>().Remove(io::ObjectKind::Mdl);
    kernel::CurrentMachine().Get<kernel::OwnedObjectLedger>().Forget(Mdl);
    delete Mdl;
}

VOID MmBuildMdlForNonPagedPool(PMDL MemoryDescriptorList) {
    MemoryDescriptorList->MdlFlags |= MDL_SOURCE_IS_NONPAGED_POOL;
    MemoryDescriptorList->MappedSystemVa = MmGetMdlVirtualAddress(MemoryDescriptorList);
}

PVOID MmMapLockedPagesSpecifyCache(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode,
                                   MEMORY_CACHING_TYPE CacheType, PVOID RequestedAddress, ULONG BugCheckOnFailure,
                                   ULONG Priority) {
    (void)CacheType;
    (void)Priority;
    (void)BugCheckOnFailure;
    if (RequestedAddress != nullptr) return nullptr;  // fixed addresses are not offered
    PVOID address = MmGetMdlVirtualAddress(MemoryDescriptorList);
    if (AccessMode == KernelMode) {
        MemoryDescriptorList->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
        MemoryDescriptorList->MappedSystemVa = address;
        return address;
    }
    PAGED_CODE();
    io::UserProcess* process = io::UserProcess::Current();
    io::MappingLedger& ledger = kernel::CurrentMachine().Get<io::MappingLedger>();
    if (process == nullptr || ledger.TakeInjectedFailure()) ExRaiseStatus(STATUS_INSUFFICIENT_RESOURCES);
    io::UserMapping mapping{process, MemoryDescriptorList, address};
    if (process->Is32Bit()) {
        void* pages = nullptr;
        size_t span = 0;
        if (!kernel::CurrentMachine().Get<kernel::PoolLedger>().SharedPagesOf(
                address, MmGetMdlByteCount(MemoryDescriptorList), &pages, &span))
            kernel::Fail("MmMapLockedPagesSpecifyCache: a 32-bit process's view of %lu bytes at %p, which no "
                         "non-paged pool block of its own pages holds, is not modelled",
                         static_cast<unsigned long>(MmGetMdlByteCount(MemoryDescriptorList)), address);
        mapping.view = kernel::MapLowView(pages, span);
        if (mapping.view == nullptr) ExRaiseStatus(STATUS_INSUFFICIENT_RESOURCES);
        mapping.viewBytes = span;
        mapping.address = static_cast<BYTE*>(mapping.view) + (static_cast<BYTE*>(address) - static_cast<BYTE*>(pages));
    }
    ledger.Add(mapping);
    return mapping.address;
}

VOID MmUnmapLockedPages(PVOID BaseAddress, PMDL MemoryDescriptorList) {
    if (BaseAddress == MemoryDescriptorList->MappedSystemVa &&
        (MemoryDescriptorList->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) != 0) {
        MemoryDescriptorList->MdlFlags &= ~MDL_MAPPED_TO_SYSTEM_VA;
        return;
    }
    io::UserMapping removed{};
    io::MappingLedger& ledger = kernel::CurrentMachine().Get<io::MappingLedger>();
    if (!ledger.Find(BaseAddress, MemoryDescriptorList, &removed))
        kernel::Fail("MmUnmapLockedPages of an address the MDL is not mapped at");
    if (removed.process != io::UserProcess::Current())
        kernel::Fail("MmUnmapLockedPages of a user view at %p outside the process it was mapped into", BaseAddress);
    ledger.Remove(BaseAddress, MemoryDescriptorList);
    if (removed.view != nullptr) kernel::UnmapView(removed.view, removed.viewBytes);
}
