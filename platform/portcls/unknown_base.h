#pragma once
// Reference counting and interface lookup for port class's own objects
// (ports, service groups, resource lists): one count per object, freed when
// it drops to zero; QueryInterface walks a table of (IID, interface) rows.
#include <atomic>
#include <initializer_list>

#include "platform/portcls/portcls.h"

namespace portcls {

struct InterfaceRow {
    const GUID* iid;
    PUNKNOWN object;
};

class UnknownBase {
public:
    virtual ~UnknownBase() = default;
    ULONG AddRefObject() { return static_cast<ULONG>(++references_); }
    ULONG ReleaseObject() {
        const LONG left = --references_;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }
    LONG References() const { return references_.load(); }

protected:
    NTSTATUS FindInterface(REFIID iid, PVOID* object, std::initializer_list<InterfaceRow> rows) {
        if (object == nullptr) return STATUS_INVALID_PARAMETER;
        for (const InterfaceRow& row : rows) {
            if (*row.iid == iid) {
                *object = row.object;
                row.object->AddRef();
                return STATUS_SUCCESS;
            }
        }
        *object = nullptr;
        return STATUS_INVALID_PARAMETER;
    }

private:
    std::atomic<LONG> references_{1};
};

// The three IUnknown methods of a class that derives from UnknownBase and
// declares `NTSTATUS QueryInterfaceImpl(REFIID, PVOID*)`.
#define PORTCLS_IUNKNOWN_METHODS                                                                    \
    NTSTATUS QueryInterface(REFIID iid, PVOID* object) override { return QueryInterfaceImpl(iid, object); } \
    ULONG AddRef() override { return AddRefObject(); }                                              \
    ULONG Release() override { return ReleaseObject(); }

}  // namespace portcls
