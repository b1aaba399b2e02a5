#include "platform/kernel/object_manager.h"

#include "platform/kernel/kernel_failure.h"

namespace {
OBJECT_TYPE gThreadType{"Thread"};
OBJECT_TYPE gEventType{"Event"};
OBJECT_TYPE gCallbackType{"Callback"};
POBJECT_TYPE gThreadTypePointer = &gThreadType;
POBJECT_TYPE gEventTypePointer = &gEventType;
POBJECT_TYPE gCallbackTypePointer = &gCallbackType;
thread_local kernel::HandleTable* tUserHandles = nullptr;
}  // namespace

POBJECT_TYPE* PsThreadType = &gThreadTypePointer;
POBJECT_TYPE* ExEventObjectType = &gEventTypePointer;
POBJECT_TYPE* ExCallbackObjectType = &gCallbackTypePointer;

namespace kernel {

UserHandlesScope::UserHandlesScope(HandleTable* handles) : previous_(tUserHandles) { tUserHandles = handles; }
UserHandlesScope::~UserHandlesScope() { tUserHandles = previous_; }

void ObjectManager::Reference(std::shared_ptr<ObjectBody> object) {
    std::lock_guard guard(lock_);
    PVOID body = object->Body();
    auto [entry, inserted] = entries_.try_emplace(body, Entry{std::move(object), 0});
    ++entry->second.references;
}

void ObjectManager::Reference(PVOID body) {
    std::lock_guard guard(lock_);
    auto found = entries_.find(body);
    if (found == entries_.end()) Fail("ObReferenceObject on %p, which is no referenced object", body);
    ++found->second.references;
}

LONG_PTR ObjectManager::Dereference(PVOID body) {
    std::shared_ptr<ObjectBody> last;  // destroyed outside the lock
    std::lock_guard guard(lock_);
    auto found = entries_.find(body);
    if (found == entries_.end()) Fail("ObDereferenceObject on %p, which holds no reference", body);
    const LONG_PTR left = --found->second.references;
    if (left == 0) {
        last = std::move(found->second.object);
        entries_.erase(found);
    }
    return left;
}

LONG_PTR ObjectManager::References(PVOID body) const {
    std::lock_guard guard(lock_);
    auto found = entries_.find(body);
    return found == entries_.end() ? 0 : found->second.references;
}

}  // namespace kernel

NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK desiredAccess, POBJECT_TYPE objectType,
                                   KPROCESSOR_MODE accessMode, PVOID* object, PVOID handleInformation) {
    UNREFERENCED_PARAMETER(desiredAccess);
    UNREFERENCED_PARAMETER(handleInformation);
    *object = nullptr;
    kernel::Machine& machine = kernel::CurrentMachine();
    kernel::HandleTable* table = accessMode == KernelMode ? &machine.Handles() : tUserHandles;
    if (table == nullptr) return STATUS_INVALID_HANDLE;
    std::shared_ptr<kernel::KernelObject> named = table->Lookup(handle);
    if (named == nullptr) return STATUS_INVALID_HANDLE;
    auto body = std::dynamic_pointer_cast<kernel::ObjectBody>(named);
    if (body == nullptr || (objectType != nullptr && body->Type() != objectType)) return STATUS_OBJECT_TYPE_MISMATCH;
    *object = body->Body();
    machine.Get<kernel::ObjectManager>().Reference(std::move(body));
    return STATUS_SUCCESS;
}

VOID ObReferenceObject(PVOID object) { kernel::CurrentMachine().Get<kernel::ObjectManager>().Reference(object); }

LONG_PTR ObDereferenceObject(PVOID object) {
    return kernel::CurrentMachine().Get<kernel::ObjectManager>().Dereference(object);
}
