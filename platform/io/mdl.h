#pragma once
// Memory descriptor lists and their mappings. Memory here is one flat
// address space, so a mapping into a 64-bit user process hands out the same
// address. A 32-bit (WOW64) process gets a view of the block's pages below
// 4 GB, as Windows maps user views for such a process, so its 4-byte
// pointers reach the block: the block must sit on pages of its own (non-paged
// pool of PoolLedger::kSharedPagesMinimum bytes or more), else the machine
// stops naming the call. The platform keeps the ledger: which MDL is mapped
// into which process, so a test can see that every mapping was undone. A
// process that ends with pages still mapped stops the machine, as on Windows.
#include <mutex>
#include <vector>

#include "platform/io/io_types.h"

enum MEMORY_CACHING_TYPE : INT { MmNonCached = 0, MmCached = 1, MmWriteCombined = 2 };
enum MM_PAGE_PRIORITY : INT { LowPagePriority = 0, NormalPagePriority = 16, HighPagePriority = 32 };
constexpr CSHORT MDL_MAPPED_TO_SYSTEM_VA = 0x0001;
constexpr CSHORT MDL_SOURCE_IS_NONPAGED_POOL = 0x0004;

// Up to DISPATCH_LEVEL. Describes Length bytes at VirtualAddress; no IRP is
// given one here (Irp must be null).
PMDL IoAllocateMdl(PVOID VirtualAddress, ULONG Length, BOOLEAN SecondaryBuffer, BOOLEAN ChargeQuota, PIRP Irp);
VOID IoFreeMdl(PMDL Mdl);
VOID MmBuildMdlForNonPagedPool(PMDL MemoryDescriptorList);
// UserMode maps into the calling process (PASSIVE_LEVEL); when it cannot
// (no user process is current, no view for a 32-bit process, a failure the
// ledger injects) it raises STATUS_INSUFFICIENT_RESOURCES, as Windows does
// for user mappings whatever BugCheckOnFailure says: the caller guards the
// call (SehTry). KernelMode gives the system address.
PVOID MmMapLockedPagesSpecifyCache(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode,
                                   MEMORY_CACHING_TYPE CacheType, PVOID RequestedAddress, ULONG BugCheckOnFailure,
                                   ULONG Priority);
// A user view is unmapped in the process it was mapped into (its own
// request, its file's cleanup, or attached to it): from any other process,
// or from none, the machine stops naming the call, as the unmap would hit
// another address space on Windows.
VOID MmUnmapLockedPages(PVOID BaseAddress, PMDL MemoryDescriptorList);
inline PVOID MmGetMdlVirtualAddress(PMDL Mdl) { return static_cast<UCHAR*>(Mdl->StartVa) + Mdl->ByteOffset; }
inline ULONG MmGetMdlByteCount(PMDL Mdl) { return Mdl->ByteCount; }

namespace io {

class UserProcess;

struct UserMapping {
    UserProcess* process;
    PMDL mdl;
    PVOID address;
    PVOID view = nullptr;  // a 32-bit process's view of the pages, else null
    size_t viewBytes = 0;
};

// The machine's mappings of MDLs into user processes.
class MappingLedger {
public:
    void Add(const UserMapping& mapping);
    // False when no such mapping is kept; `removed` receives the one taken out.
    bool Remove(PVOID address, PMDL mdl, UserMapping* removed = nullptr);
    bool Find(PVOID address, PMDL mdl, UserMapping* found);
    std::vector<UserMapping> Of(const UserProcess* process) const;
    size_t Count() const;
    // The `n`-th user mapping from now (1: the next) fails, raising; 0 clears.
    void FailNthUserMapping(unsigned n);
    // True when this user mapping is to fail.
    bool TakeInjectedFailure();

private:
    std::vector<UserMapping>::iterator FindLocked(PVOID address, PMDL mdl);

    mutable std::mutex lock_;
    unsigned failureCountdown_ = 0;
    std::vector<UserMapping> mappings_;
};

}  // namespace io
