#pragma once
// How every builder makes one node: the next id from the HAL's node count,
// zero-filled non-paged pool, the class's initialisation, then the HAL's node
// list and the entity's. The builder's own reference goes at the end; nodes
// made before a failure stay where they were added.
#include "driver/adapter/audio_hal.h"
#include "driver/usb/uac_entity.h"

// An allocation failure answers STATUS_NO_MEMORY, so that a builder that
// skips such a node can tell it from a refusal.
template <typename Node, typename Initialise>
NTSTATUS BuildEntityNode(CAudioHal* hal, CUacEntity* entity, ULONG tag, Initialise initialise) {
    const ULONG id = hal->GetNodeCount();
    Node* node = new (NonPagedPool, tag) Node(nullptr, id);
    if (node == nullptr) return STATUS_NO_MEMORY;
    node->NonDelegatingAddRef();
    NTSTATUS status = initialise(node);
    if (NT_SUCCESS(status)) status = hal->AddNode(node);
    if (NT_SUCCESS(status)) status = entity->AddNode(node);
    node->NonDelegatingRelease();
    return status;
}

// The interface behind `iid` with one reference, or null.
template <typename Interface>
Interface* QueryAs(IUnknown* object, REFIID iid) {
    if (object == nullptr) return nullptr;
    PVOID answer = nullptr;
    if (!NT_SUCCESS(object->QueryInterface(iid, &answer))) return nullptr;
    return static_cast<Interface*>(answer);
}

// Releases an interface at the end of a scope.
template <typename Interface>
class Released {
public:
    explicit Released(Interface* pointer) : pointer_(pointer) {}
    ~Released() {
        if (pointer_ != nullptr) pointer_->Release();
    }
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;
    Interface* operator->() const { return pointer_; }
    Interface* get() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

private:
    Interface* pointer_;
};
