#include "driver/adapter/driver_object.h"

#include "platform/kernel/interlocked.h"

CUnknown::CUnknown(PUNKNOWN outerUnknown)
    : nonDelegating_(*this), outer_(outerUnknown != nullptr ? outerUnknown : &nonDelegating_), references_(0) {}

NTSTATUS CUnknown::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    return AnswerFromTable(iid, object, {{&IID_IUnknown, NonDelegatingUnknown()}});
}

ULONG CUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG CUnknown::NonDelegatingRelease() {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

LONG CUnknown::GetReferenceCount() const {
    return kernel::Interlocked(const_cast<volatile LONG*>(&references_)).load();
}

NTSTATUS CUnknown::AnswerFromTable(REFIID iid, PVOID* object, std::initializer_list<InterfaceRow> rows) {
    if (object == nullptr) return STATUS_INVALID_PARAMETER;
    for (const InterfaceRow& row : rows)
        if (*row.iid == iid) return AnswerInterface(row.object, object);
    return AnswerNoInterface(object);
}

NTSTATUS CUnknown::AnswerInterface(PUNKNOWN interfacePointer, PVOID* object) {
    if (object == nullptr) return STATUS_INVALID_PARAMETER;
    *object = interfacePointer;
    interfacePointer->AddRef();
    return STATUS_SUCCESS;
}

NTSTATUS CUnknown::AnswerNoInterface(PVOID* object) {
    if (object != nullptr) *object = nullptr;
    return STATUS_INVALID_PARAMETER;
}
