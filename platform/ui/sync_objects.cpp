// Events, named mutexes, waits and handles over the kernel's dispatcher
// objects (critical sections: critical_section.cpp).
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/wide_string.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/object_manager.h"
#include "platform/kernel/system_time.h"
#include "platform/kernel/thread_state.h"
#include "platform/ui/sync_api.h"
#include "platform/ui/window_system.h"

namespace {

class EventObject : public kernel::ObjectBody {
public:
    EventObject(bool manualReset, bool initialState) {
        KeInitializeEvent(&event, manualReset ? NotificationEvent : SynchronizationEvent, initialState);
    }
    PVOID Body() override { return &event; }
    POBJECT_TYPE Type() const override { return *ExEventObjectType; }
    KEVENT event{};
};

OBJECT_TYPE gMutantType{"Mutant"};

class MutexObject : public kernel::ObjectBody {
public:
    MutexObject() { KeInitializeMutex(&mutex, 0); }
    PVOID Body() override { return &mutex; }
    POBJECT_TYPE Type() const override { return &gMutantType; }
    KMUTEX mutex{};
};

// Names live as long as some handle names the object.
struct NamedObjects {
    std::mutex lock;
    std::map<std::u16string, std::weak_ptr<kernel::ObjectBody>> byName;
};

std::u16string NameKey(LPCWSTR name) {
    std::u16string key(name);
    for (WCHAR& c : key) c = base::ToUpper(c, base::CaseFold::Latin1);
    return key;
}

template <typename T>
std::shared_ptr<T> Lookup(HANDLE handle) {
    auto object = kernel::CurrentMachine().Handles().LookupAs<T>(handle);
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

LARGE_INTEGER RelativeMilliseconds(DWORD milliseconds) {
    LARGE_INTEGER interval;
    interval.QuadPart = -static_cast<LONGLONG>(milliseconds) * 10'000;
    return interval;
}

}  // namespace

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    if (name != nullptr) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);  // the panel names no events
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return kernel::CurrentMachine().Handles().Insert(std::make_shared<EventObject>(manualReset, initialState));
}

BOOL SetEvent(HANDLE event) {
    auto object = Lookup<EventObject>(event);
    if (!object) return FALSE;
    KeSetEvent(&object->event, 0, FALSE);
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    auto object = Lookup<EventObject>(event);
    if (!object) return FALSE;
    KeClearEvent(&object->event);
    return TRUE;
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
    kernel::Machine& machine = kernel::CurrentMachine();
    std::shared_ptr<MutexObject> mutex;
    bool existed = false;
    if (name != nullptr && name[0] != 0) {
        auto& named = machine.Get<NamedObjects>();
        std::lock_guard guard(named.lock);
        auto& slot = named.byName[NameKey(name)];
        if (auto found = slot.lock()) {
            mutex = std::dynamic_pointer_cast<MutexObject>(found);
            if (!mutex) {
                SetLastError(ERROR_INVALID_HANDLE);  // the name belongs to another kind of object
                return nullptr;
            }
            existed = true;
        } else {
            mutex = std::make_shared<MutexObject>();
            slot = mutex;
        }
    } else {
        mutex = std::make_shared<MutexObject>();
    }
    if (initialOwner && !existed) KeWaitForSingleObject(&mutex->mutex, UserRequest, UserMode, FALSE, nullptr);
    HANDLE handle = machine.Handles().Insert(mutex);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL ReleaseMutex(HANDLE mutex) {
    auto object = Lookup<MutexObject>(mutex);
    if (!object) return FALSE;
    if (object->mutex.OwnerThread != &kernel::CurrentThreadState() || KeReadStateMutex(&object->mutex) > 0) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    KeReleaseMutex(&object->mutex, FALSE);
    return TRUE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<kernel::ObjectBody>> objects;  // kept alive while waiting
    PVOID bodies[MAXIMUM_WAIT_OBJECTS];
    for (DWORD i = 0; i < count; ++i) {
        objects.push_back(Lookup<kernel::ObjectBody>(handles[i]));
        if (!objects.back()) return WAIT_FAILED;
        bodies[i] = objects.back()->Body();
    }
    LARGE_INTEGER timeout = RelativeMilliseconds(milliseconds);
    // The kernel's own thread blocks cover only THREAD_WAIT_OBJECTS; a
    // user-mode wait may name up to MAXIMUM_WAIT_OBJECTS, so it brings blocks.
    KWAIT_BLOCK blocks[MAXIMUM_WAIT_OBJECTS];
    const NTSTATUS status = KeWaitForMultipleObjects(count, bodies, waitAll ? WaitAll : WaitAny, UserRequest, UserMode,
                                                     FALSE, milliseconds == INFINITE ? nullptr : &timeout, blocks);
    if (status == STATUS_TIMEOUT) return WAIT_TIMEOUT;
    if (!NT_SUCCESS(status)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return waitAll ? WAIT_OBJECT_0 : WAIT_OBJECT_0 + static_cast<DWORD>(status - STATUS_WAIT_0);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

BOOL CloseHandle(HANDLE handle) {
    if (kernel::CurrentMachine().Handles().Remove(handle) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ui::ForgetThreadHandle(handle);
    return TRUE;
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) return;
    LARGE_INTEGER interval = RelativeMilliseconds(milliseconds);
    KeDelayExecutionThread(UserMode, FALSE, milliseconds == INFINITE ? nullptr : &interval);
}
