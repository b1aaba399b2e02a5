#pragma once
// Access to the driver's counted lists (HAL nodes and engines, engine
// entities and units), whose every element holds one reference.
#include "driver/adapter/port_class.h"
#include "driver/adapter/ptr_list.h"
#include "platform/base/ntstatus.h"

// The element at `index`, with no reference added. On failure the out value
// is null: no list gives STATUS_UNSUCCESSFUL, an index not below the count
// STATUS_INVALID_PARAMETER.
template <typename Interface>
NTSTATUS ListElement(const CPtrList* list, ULONG index, Interface** element) {
    if (element == nullptr) return STATUS_INVALID_PARAMETER;
    *element = nullptr;
    if (list == nullptr) return STATUS_UNSUCCESSFUL;
    PVOID data = nullptr;
    if (!list->GetAt(index, &data)) return STATUS_INVALID_PARAMETER;
    *element = static_cast<Interface*>(data);
    return STATUS_SUCCESS;
}

inline ULONG ListCount(const CPtrList* list) { return list == nullptr ? 0 : static_cast<ULONG>(list->GetCount()); }

// Releases every element once, then frees the list head. PASSIVE_LEVEL: the
// last reference may destroy an element.
inline void ReleaseEachAndDelete(CPtrList*& list) {
    if (list == nullptr) return;
    PVOID data = nullptr;
    while (list->RemoveHead(&data)) static_cast<IUnknown*>(data)->Release();
    delete list;
    list = nullptr;
}
