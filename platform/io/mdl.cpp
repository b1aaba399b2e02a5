#include "platform/io/mdl.h"

#include <algorithm>

#include "platform/io/object_manager.h"
#include "platform/io/user_io.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel_failure.h"

namespace io {

void MappingLedger::Add(const UserMapping& mapping) {
    std::lock_guard guard(lock_);
    mappings_.push_back(mapping);
}

bool MappingLedger::Remove(PVOID address, PMDL mdl) {
    std::lock_guard guard(lock_);
    auto found = std::find_if(mappings_.begin(), mappings_.end(), [&](const UserMapping& mapping) {
        return mapping.address == address && mapping.mdl == mdl;
    });
    if (found == mappings_.end()) return false;
    mappings_.erase(found);
    return true;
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
    auto* mdl = new MDL{};
    mdl->Size = sizeof(MDL);
    mdl->StartVa = VirtualAddress;
    mdl->ByteCount = Length;
    kernel::CurrentMachine().Get<io::ObjectLedger>().Add(io::ObjectKind::Mdl);
    return mdl;
}

VOID IoFreeMdl(PMDL Mdl) {
    if (Mdl == nullptr) return;
    kernel::CurrentMachine().Get<io::ObjectLedger>().Remove(io::ObjectKind::Mdl);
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
    if (process == nullptr) return nullptr;
    kernel::CurrentMachine().Get<io::MappingLedger>().Add({process, MemoryDescriptorList, address});
    return address;
}

VOID MmUnmapLockedPages(PVOID BaseAddress, PMDL MemoryDescriptorList) {
    if (BaseAddress == MemoryDescriptorList->MappedSystemVa &&
        (MemoryDescriptorList->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) != 0) {
        MemoryDescriptorList->MdlFlags &= ~MDL_MAPPED_TO_SYSTEM_VA;
        return;
    }
    if (!kernel::CurrentMachine().Get<io::MappingLedger>().Remove(BaseAddress, MemoryDescriptorList))
        kernel::Fail("MmUnmapLockedPages of an address the MDL is not mapped at");
}
