// CreateThread over the kernel's system threads: each enters its creator's
// machine and process and counts for virtual time until it waits.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/kernel/object_manager.h"
#include "platform/kernel/system_thread.h"
#include "platform/ui/process.h"
#include "platform/ui/sync_api.h"
#include "platform/ui/window_system.h"

namespace {

// What a started thread shares with its handle.
struct ThreadRecord {
    LPTHREAD_START_ROUTINE start = nullptr;
    LPVOID parameter = nullptr;
    DWORD id = 0;
    std::atomic<DWORD> exitCode{STILL_ACTIVE};
    std::atomic<bool> terminated{false};
    ui::Process* process = nullptr;  // the creator's, when it entered one
};

// Handle-to-record map of the machine: an entry lives as long as its handle
// (a thread still running keeps its record through its own reference).
struct ThreadRecords {
    std::mutex lock;
    std::unordered_map<HANDLE, std::shared_ptr<ThreadRecord>> byHandle;
};

VOID ThreadMain(PVOID context) {
    std::shared_ptr<ThreadRecord> record(*static_cast<std::shared_ptr<ThreadRecord>*>(context));
    delete static_cast<std::shared_ptr<ThreadRecord>*>(context);
    ui::AdoptThreadId(record->id);
    std::optional<ui::ProcessScope> process;
    if (record->process != nullptr) process.emplace(*record->process);
    const DWORD code = record->start(record->parameter);
    ui::DestroyWindowsOfThread(record->id);
    if (!record->terminated) record->exitCode = code;
}

std::shared_ptr<ThreadRecord> RecordOf(HANDLE thread) {
    auto& records = kernel::CurrentMachine().Get<ThreadRecords>();
    std::lock_guard guard(records.lock);
    auto found = records.byHandle.find(thread);
    return found == records.byHandle.end() ? nullptr : found->second;
}

}  // namespace

namespace ui {

void DestroyWindowsOfThread(DWORD threadId) {
    std::vector<HWND> left;
    {
        WindowSystem& system = Windows();
        std::lock_guard guard(system.lock());
        left = system.TopLevelsOfThread(threadId);
    }
    for (HWND hwnd : left) DestroyWindow(hwnd);
}

void ForgetThreadHandle(HANDLE handle) {
    // Found, not made: every handle's close passes here, among them those a
    // service closes as the machine ends, after the records may be gone.
    auto* records = kernel::CurrentMachine().Find<ThreadRecords>();
    if (records == nullptr) return;
    std::shared_ptr<ThreadRecord> record;  // let go outside the lock
    std::lock_guard guard(records->lock);
    if (auto found = records->byHandle.find(handle); found != records->byHandle.end()) {
        record = std::move(found->second);
        records->byHandle.erase(found);
    }
}

}  // namespace ui

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                    LPDWORD threadId) {
    if (start == nullptr || (flags & CREATE_SUSPENDED) != 0) {
        SetLastError(start == nullptr ? ERROR_INVALID_PARAMETER : ERROR_CALL_NOT_IMPLEMENTED);
        return nullptr;
    }
    auto record = std::make_shared<ThreadRecord>();
    record->start = start;
    record->parameter = parameter;
    record->id = ui::NewThreadId();
    record->process = ui::EnteredProcess();
    HANDLE handle = nullptr;
    auto* context = new std::shared_ptr<ThreadRecord>(record);
    if (!NT_SUCCESS(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, &ThreadMain, context))) {
        delete context;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    {
        auto& records = kernel::CurrentMachine().Get<ThreadRecords>();
        std::lock_guard guard(records.lock);
        records.byHandle[handle] = record;
    }
    if (threadId != nullptr) *threadId = record->id;
    return handle;
}

BOOL TerminateThread(HANDLE thread, DWORD exitCode) {
    auto record = RecordOf(thread);
    if (!record) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    record->terminated = true;
    record->exitCode = exitCode;
    return TRUE;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    auto record = RecordOf(thread);
    if (!record || exitCode == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *exitCode = record->exitCode;
    return TRUE;
}

DWORD GetCurrentThreadId() { return ui::CurrentThreadId(); }
