#pragma once
// The object base of every driver class (the port-class standard unknown):
// a reference count changed with interlocked operations, a non-delegating
// query-interface by 16-byte interface id, and an outer unknown to which every
// interface's QueryInterface, AddRef and Release forward. An object alone is
// its own outer unknown; an aggregated one (the USB device object aggregates
// its HAL) counts, and answers lookups, through the object that holds it.
//
// A class derives from CUnknown and from its interfaces side by side, puts
// DECLARE_STD_UNKNOWN() in its body and overrides NonDelegatingQueryInterface,
// answering its own ids and asking its base for the rest. Objects are made with
// `new (poolType, tag) Class(outer)` (zero-filled), start at count 0, and are
// deleted by the release that brings the count to 0.
#include <initializer_list>

#include "driver/adapter/pool_object.h"
#include "driver/adapter/port_class.h"

struct INonDelegatingUnknown {
    virtual ~INonDelegatingUnknown() = default;
    STDMETHOD(NonDelegatingQueryInterface)(REFIID iid, PVOID* object) = 0;
    STDMETHOD_(ULONG, NonDelegatingAddRef)() = 0;
    STDMETHOD_(ULONG, NonDelegatingRelease)() = 0;
};
using PNONDELEGATINGUNKNOWN = INonDelegatingUnknown*;

class CUnknown : public CPoolObject, public INonDelegatingUnknown {
public:
    // `outerUnknown` null: the object is its own outer unknown.
    explicit CUnknown(PUNKNOWN outerUnknown);
    ~CUnknown() override = default;
    CUnknown(const CUnknown&) = delete;
    CUnknown& operator=(const CUnknown&) = delete;

    // The base answers IUnknown with the non-delegating unknown; any other id
    // gives STATUS_INVALID_PARAMETER and a null result.
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;
    ULONG NonDelegatingAddRef() override;
    // Deletes the object when the count reaches 0; returns the new count.
    ULONG NonDelegatingRelease() override;

    // The non-delegating unknown seen as an IUnknown: what the creator of an
    // object hands out (with one reference) and what an aggregating object
    // keeps and finally releases.
    PUNKNOWN NonDelegatingUnknown() { return &nonDelegating_; }
    PUNKNOWN GetOuterUnknown() const { return outer_; }
    LONG GetReferenceCount() const;

    // One row of an object's interface table.
    struct InterfaceRow {
        const IID* iid;
        PUNKNOWN object;
    };

protected:
    // The interface of the row whose id matches, with one reference added
    // through it (so an aggregated object's reference goes to its outer).
    // No match: STATUS_INVALID_PARAMETER and a null result.
    static NTSTATUS AnswerFromTable(REFIID iid, PVOID* object, std::initializer_list<InterfaceRow> rows);
    static NTSTATUS AnswerInterface(PUNKNOWN interfacePointer, PVOID* object);
    static NTSTATUS AnswerNoInterface(PVOID* object);

private:
    // The three IUnknown operations mapped onto the non-delegating ones.
    class NonDelegatingFace final : public IUnknown {
    public:
        explicit NonDelegatingFace(CUnknown& owner) : owner_(owner) {}
        NTSTATUS QueryInterface(REFIID iid, PVOID* object) override {
            return owner_.NonDelegatingQueryInterface(iid, object);
        }
        ULONG AddRef() override { return owner_.NonDelegatingAddRef(); }
        ULONG Release() override { return owner_.NonDelegatingRelease(); }

    private:
        CUnknown& owner_;
    };

    NonDelegatingFace nonDelegating_;
    PUNKNOWN outer_;
    volatile LONG references_;
};

// The IUnknown operations of every interface of a class, forwarded to the
// outer unknown.
#define DECLARE_STD_UNKNOWN()                                                  \
    NTSTATUS QueryInterface(REFIID iid, PVOID* object) override {              \
        return GetOuterUnknown()->QueryInterface(iid, object);                 \
    }                                                                          \
    ULONG AddRef() override { return GetOuterUnknown()->AddRef(); }            \
    ULONG Release() override { return GetOuterUnknown()->Release(); }
