// Critical sections as a light user-mode lock, as on Windows: LockCount is
// -1 when free and counts the entrants past the owner otherwise; entering and
// leaving a free section are one interlocked operation each. An entrant that
// finds it held spins up to SpinCount times, then waits on the auto-reset
// kernel event behind LockSemaphore, which the leaving owner sets to hand the
// section over. So a blocked entrant waits in the kernel and counts as
// waiting for the machine's virtual time, as a thread on a kernel mutex does.
#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "platform/kernel/dispatcher.h"
#include "platform/ui/sync_api.h"
#include "platform/ui/window_system.h"

namespace {

// Spins before an entrant sleeps: the sections the panel holds guard a
// buffer copy or a library call, so a waiter usually gets the section sooner
// than a kernel wait and wake would hand it over.
constexpr ULONG_PTR kDefaultSpinCount = 1000;

std::atomic_ref<LONG> LockCount(LPCRITICAL_SECTION section) { return std::atomic_ref<LONG>(section->LockCount); }

// Read by other threads to learn whether they own the section: only the
// owner writes its own id, so a relaxed read is exact for the caller.
std::atomic_ref<HANDLE> Owner(LPCRITICAL_SECTION section) { return std::atomic_ref<HANDLE>(section->OwningThread); }

HANDLE CurrentThreadHandle() { return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(ui::CurrentThreadId())); }

void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

void TakeOwnership(LPCRITICAL_SECTION section, HANDLE me) {
    Owner(section).store(me, std::memory_order_relaxed);
    section->RecursionCount = 1;
}

bool TryTakeFree(LPCRITICAL_SECTION section) {
    LONG free = -1;
    return LockCount(section).compare_exchange_strong(free, 0, std::memory_order_acquire, std::memory_order_relaxed);
}

bool IsOwnedBy(LPCRITICAL_SECTION section, HANDLE me) { return Owner(section).load(std::memory_order_relaxed) == me; }

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    auto* event = new KEVENT;
    KeInitializeEvent(event, SynchronizationEvent, FALSE);
    *section = CRITICAL_SECTION{nullptr, -1, 0, nullptr, reinterpret_cast<HANDLE>(event), kDefaultSpinCount};
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    const HANDLE me = CurrentThreadHandle();
    if (IsOwnedBy(section, me)) {
        ++section->RecursionCount;
        return;
    }
    for (ULONG_PTR spins = 0; spins < section->SpinCount; ++spins) {
        if (LockCount(section).load(std::memory_order_relaxed) == -1 && TryTakeFree(section)) {
            TakeOwnership(section, me);
            return;
        }
        CpuPause();
    }
    // Counted as an entrant: either the section was free (the count was -1)
    // or the owner's leave will see this entrant and set the event, which
    // hands the section to exactly one waiter.
    if (LockCount(section).fetch_add(1, std::memory_order_acquire) != -1)
        KeWaitForSingleObject(section->LockSemaphore, UserRequest, UserMode, FALSE, nullptr);
    TakeOwnership(section, me);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
    const HANDLE me = CurrentThreadHandle();
    if (IsOwnedBy(section, me)) {
        ++section->RecursionCount;
        return TRUE;
    }
    if (!TryTakeFree(section)) return FALSE;
    TakeOwnership(section, me);
    return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    if (--section->RecursionCount > 0) return;
    Owner(section).store(nullptr, std::memory_order_relaxed);
    if (LockCount(section).fetch_sub(1, std::memory_order_release) > 0)
        KeSetEvent(static_cast<PKEVENT>(section->LockSemaphore), 0, FALSE);
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    delete static_cast<PKEVENT>(section->LockSemaphore);
    section->LockSemaphore = nullptr;
}
