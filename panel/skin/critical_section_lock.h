/*
 * Wraps a Win32 critical section and adds a scope object that enters it on construction and leaves
 * it on destruction. Constructing the lock does not initialise it: Init has to run before the
 * first Enter, and Delete after the last Leave.
 */
#pragma once
// A plain wrapper of a Win32 critical section (re-entrant for its owner).
#include "platform/ui/sync_api.h"

class CCriticalSectionLock {
public:
    CCriticalSectionLock() = default;
    CCriticalSectionLock(const CCriticalSectionLock&) = delete;
    CCriticalSectionLock& operator=(const CCriticalSectionLock&) = delete;

    void Init() { InitializeCriticalSection(&section_); }
    void Delete() { DeleteCriticalSection(&section_); }
    void Enter() { EnterCriticalSection(&section_); }
    void Leave() { LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_{};
};

// Enter for the scope.
class CCriticalSectionScope {
public:
    // A null lock is accepted and makes the scope do nothing.
    explicit CCriticalSectionScope(CCriticalSectionLock* lock) : lock_(lock) {
        if (lock_ != nullptr) lock_->Enter();
    }
    ~CCriticalSectionScope() {
        if (lock_ != nullptr) lock_->Leave();
    }
    CCriticalSectionScope(const CCriticalSectionScope&) = delete;
    CCriticalSectionScope& operator=(const CCriticalSectionScope&) = delete;

private:
    CCriticalSectionLock* lock_;
};
