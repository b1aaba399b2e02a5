#include "platform/kernel/callback_object.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/kernel/dispatcher_internal.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel_failure.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/object_manager.h"
#include "platform/kernel/owned_objects.h"

namespace kernel {
namespace {

struct UnregisterWait {
    ThreadState* thread;
    bool done = false;
};

// `waiters` is guarded by the dispatcher lock; a call counts itself in
// `running` without it (see ExNotifyCallback).
struct Registration {
    Registration(CALLBACK_OBJECT* o, PCALLBACK_FUNCTION f, PVOID c) : object(o), function(f), context(c) {}

    CALLBACK_OBJECT* object;
    PCALLBACK_FUNCTION function;
    PVOID context;
    std::atomic<int> running = 0;  // calls in progress, on any thread
    std::atomic<bool> removed = false;
    std::vector<UnregisterWait*> waiters;
};

std::u16string FoldCase(std::u16string_view name) {
    std::u16string folded(name);
    for (char16_t& c : folded)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return folded;
}

}  // namespace

// The namespace of callback objects: the directory's, and each named
// object's, which takes its name away as it goes (it may outlive the
// directory when the machine ends).
struct CallbackNames {
    std::mutex lock;
    std::map<std::u16string, std::weak_ptr<CALLBACK_OBJECT>> byName;
};

}  // namespace kernel

// Registrations are guarded by the dispatcher lock, so an unregister can wait
// there like any kernel wait.
struct CALLBACK_OBJECT : kernel::ObjectBody {
    CALLBACK_OBJECT(std::u16string objectName, bool multiple) : name(std::move(objectName)), allowMultiple(multiple) {}
    // A temporary object's name goes with its last reference, unless a new
    // object took the name over in the meantime.
    ~CALLBACK_OBJECT() override {
        if (names == nullptr) return;
        std::lock_guard guard(names->lock);
        auto found = names->byName.find(name);
        if (found != names->byName.end() && found->second.expired()) names->byName.erase(found);
    }
    PVOID Body() override { return this; }
    POBJECT_TYPE Type() const override { return *ExCallbackObjectType; }

    const std::u16string name;
    const bool allowMultiple;
    std::vector<std::shared_ptr<kernel::Registration>> registrations;
    std::shared_ptr<kernel::CallbackNames> names;  // set when named
};

namespace kernel {
namespace {

class CallbackDirectory {
public:
    explicit CallbackDirectory(Machine& machine) { machine.Get<ObjectManager>(); }

    // `names->lock` guards `permanent` too.
    std::shared_ptr<CallbackNames> names = std::make_shared<CallbackNames>();
    std::vector<std::shared_ptr<CALLBACK_OBJECT>> permanent;
};

}  // namespace

PCALLBACK_OBJECT FindCallbackObject(Machine& machine, std::u16string_view name) {
    auto& directory = machine.Get<CallbackDirectory>();
    std::shared_ptr<CALLBACK_OBJECT> object;  // released after the lock: it may be the last reference
    {
        std::lock_guard guard(directory.names->lock);
        auto found = directory.names->byName.find(FoldCase(name));
        if (found != directory.names->byName.end()) object = found->second.lock();
    }
    return object.get();
}

size_t CallbackNameCount(Machine& machine) {
    auto& directory = machine.Get<CallbackDirectory>();
    std::lock_guard guard(directory.names->lock);
    return directory.names->byName.size();
}

size_t CallbackRegistrationCount(PCALLBACK_OBJECT callbackObject) {
    std::lock_guard guard(MachineClock().DispatcherLock());
    return callbackObject->registrations.size();
}

}  // namespace kernel

NTSTATUS ExCreateCallback(PCALLBACK_OBJECT* callbackObject, POBJECT_ATTRIBUTES objectAttributes, BOOLEAN create,
                          BOOLEAN allowMultipleCallbacks) {
    kernel::AssertIrqlAtMost(APC_LEVEL, "ExCreateCallback");
    *callbackObject = nullptr;
    std::u16string name;
    if (const UNICODE_STRING* given = objectAttributes->ObjectName; given != nullptr && given->Length != 0)
        name = kernel::FoldCase(std::u16string_view(given->Buffer, given->Length / sizeof(WCHAR)));
    kernel::Machine& machine = kernel::CurrentMachine();
    auto& directory = machine.Get<kernel::CallbackDirectory>();
    auto& objects = machine.Get<kernel::ObjectManager>();
    std::shared_ptr<CALLBACK_OBJECT> object;  // whatever it still holds goes after the lock
    std::lock_guard guard(directory.names->lock);
    auto& byName = directory.names->byName;
    if (!name.empty()) {
        if (auto found = byName.find(name); found != byName.end()) object = found->second.lock();
    }
    if (object == nullptr) {
        if (!create) return STATUS_OBJECT_NAME_NOT_FOUND;
        object = std::make_shared<CALLBACK_OBJECT>(name, allowMultipleCallbacks != 0);
        if (!name.empty()) {
            // A temporary object's name goes with its last reference (its
            // destructor takes it away); a name whose object is going at
            // this moment is dropped here, or a driver that makes a name of
            // its own for each start would grow the namespace (and keep each
            // object's memory) for as long as the machine runs.
            std::erase_if(byName, [](const auto& entry) { return entry.second.expired(); });
            byName[name] = object;
            object->names = directory.names;
        }
        if ((objectAttributes->Attributes & OBJ_PERMANENT) != 0) directory.permanent.push_back(object);
    }
    *callbackObject = object.get();
    objects.Reference(std::move(object));
    return STATUS_SUCCESS;
}

VOID ObMakeTemporaryObject(PVOID object) {
    kernel::AssertIrqlAtMost(APC_LEVEL, "ObMakeTemporaryObject");
    auto& directory = kernel::CurrentMachine().Get<kernel::CallbackDirectory>();
    std::shared_ptr<CALLBACK_OBJECT> released;  // dropped after the lock
    std::lock_guard guard(directory.names->lock);
    auto& permanent = directory.permanent;
    auto found = std::find_if(permanent.begin(), permanent.end(), [&](const auto& o) { return o.get() == object; });
    if (found == permanent.end()) return;
    released = std::move(*found);
    permanent.erase(found);
}

PVOID ExRegisterCallback(PCALLBACK_OBJECT callbackObject, PCALLBACK_FUNCTION callbackFunction,
                         PVOID callbackContext) {
    kernel::AssertIrqlAtMost(APC_LEVEL, "ExRegisterCallback");
    auto registration = std::make_shared<kernel::Registration>(callbackObject, callbackFunction, callbackContext);
    {
        std::lock_guard guard(kernel::MachineClock().DispatcherLock());
        if (!callbackObject->allowMultiple && !callbackObject->registrations.empty()) return nullptr;
        callbackObject->registrations.push_back(registration);
    }
    ObReferenceObject(callbackObject);
    kernel::CurrentMachine().Get<kernel::OwnedObjectLedger>().Note(registration.get(),
                                                                  kernel::OwnedKind::CallbackRegistration);
    return registration.get();
}

VOID ExUnregisterCallback(PVOID callbackRegistration) {
    kernel::AssertIrqlAtMost(APC_LEVEL, "ExUnregisterCallback");
    auto* registration = static_cast<kernel::Registration*>(callbackRegistration);
    kernel::ThreadState& self = kernel::CurrentThreadState();
    if (std::count(self.runningCallbacks.begin(), self.runningCallbacks.end(), registration) != 0)
        kernel::Fail("ExUnregisterCallback from inside the routine it unregisters would wait for ever");
    CALLBACK_OBJECT* object = registration->object;
    kernel::Clock& clock = kernel::MachineClock();
    std::shared_ptr<kernel::Registration> keep;
    {
        std::unique_lock lock(clock.DispatcherLock());
        auto& list = object->registrations;
        auto found = std::find_if(list.begin(), list.end(), [&](const auto& r) { return r.get() == registration; });
        if (found == list.end() || registration->removed) kernel::Fail("ExUnregisterCallback of an unknown registration");
        keep = *found;
        list.erase(found);
        registration->removed.store(true);
        while (registration->running.load() > 0) {
            kernel::UnregisterWait wait{.thread = &self};
            registration->waiters.push_back(&wait);
            clock.BlockLocked(lock, self, wait.done);
        }
    }
    kernel::CurrentMachine().Get<kernel::OwnedObjectLedger>().Forget(registration);
    ObDereferenceObject(object);
}

// Called for every record of an audio data path: one pass under the
// dispatcher lock keeps the registrations alive (no allocation for the first
// few), and each call starts and ends without the lock unless an unregister
// waits for it. A call counts as running before it looks at the removed
// mark, and an unregister sets the mark before it looks at the count (both
// sequentially consistent), so either the call sees the mark and is skipped,
// or the unregister sees the call and waits; the last call to end wakes it.
VOID ExNotifyCallback(PVOID callbackObject, PVOID argument1, PVOID argument2) {
    auto* object = static_cast<CALLBACK_OBJECT*>(callbackObject);
    kernel::ThreadState& self = kernel::CurrentThreadState();
    kernel::Clock& clock = kernel::MachineClock();
    constexpr size_t kKeptInPlace = 4;
    std::array<std::shared_ptr<kernel::Registration>, kKeptInPlace> inPlace;
    std::vector<std::shared_ptr<kernel::Registration>> more;
    std::span<std::shared_ptr<kernel::Registration>> kept;
    {
        std::lock_guard guard(clock.DispatcherLock());
        const auto& registrations = object->registrations;
        if (registrations.size() > kKeptInPlace) more.resize(registrations.size());
        kept = registrations.size() > kKeptInPlace ? std::span(more) : std::span(inPlace).first(registrations.size());
        std::copy(registrations.begin(), registrations.end(), kept.begin());
    }
    for (const auto& registration : kept) {
        registration->running.fetch_add(1);
        if (!registration->removed.load()) {
            self.runningCallbacks.push_back(registration.get());
            registration->function(registration->context, argument1, argument2);
            self.runningCallbacks.pop_back();
        }
        if (registration->running.fetch_sub(1) != 1 || !registration->removed.load()) continue;
        std::lock_guard guard(clock.DispatcherLock());
        for (kernel::UnregisterWait* wait : registration->waiters) {
            wait->done = true;
            clock.WakeLocked(*wait->thread);
        }
        registration->waiters.clear();
    }
}
