#pragma once
// The listeners of a selector or channel-configuration node: one reference
// each, in the order they were added, released when the list goes.
#include "driver/adapter/ptr_list.h"

template <typename Listener>
class ListenerList {
public:
    ListenerList() = default;
    ~ListenerList() { Clear(); }
    ListenerList(const ListenerList&) = delete;
    ListenerList& operator=(const ListenerList&) = delete;

    // The list head in non-paged pool with `tag`; false when there is none.
    bool Create(ULONG tag) {
        if (list_ == nullptr) list_ = new (NonPagedPool, tag) CPtrList;
        return list_ != nullptr;
    }
    bool Exists() const { return list_ != nullptr; }

    // Takes a reference; a failed append gives it back.
    NTSTATUS Add(Listener* listener) {
        if (listener == nullptr) return STATUS_INVALID_PARAMETER;
        if (list_ == nullptr) return STATUS_UNSUCCESSFUL;
        listener->AddRef();
        if (list_->AddTail(listener) != nullptr) return STATUS_SUCCESS;
        listener->Release();
        return STATUS_INSUFFICIENT_RESOURCES;
    }

    // Calls `notify` on every listener, in order, even after one fails; the
    // first failure is the result.
    template <typename Notify>
    NTSTATUS NotifyEach(Notify notify) const {
        NTSTATUS first = STATUS_SUCCESS;
        if (list_ == nullptr) return first;
        POSITION position = list_->GetHeadPosition();
        PVOID data = nullptr;
        while (list_->GetNext(&position, &data)) {
            const NTSTATUS status = notify(static_cast<Listener*>(data));
            if (NT_SUCCESS(first) && !NT_SUCCESS(status)) first = status;
        }
        return first;
    }

    ULONG Count() const { return list_ == nullptr ? 0 : static_cast<ULONG>(list_->GetCount()); }

    // The listeners after the first `kept` let go, newest first.
    void DropAfter(ULONG kept) {
        PVOID data = nullptr;
        while (Count() > kept && list_->RemoveTail(&data)) static_cast<Listener*>(data)->Release();
    }

    void Clear() {
        if (list_ == nullptr) return;
        PVOID data = nullptr;
        while (list_->RemoveHead(&data)) static_cast<Listener*>(data)->Release();
        delete list_;
        list_ = nullptr;
    }

private:
    CPtrList* list_ = nullptr;
};
