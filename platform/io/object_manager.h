#pragma once
// Reference-counted objects of the I/O manager (driver, device and file
// objects). Each carries a hidden header with its pointer count, readable by
// tests, and is freed when the count drops to zero. A ledger per machine
// counts the live objects of each kind so a test can demand that a driver
// left nothing behind.
#include <atomic>
#include <cstddef>
#include <mutex>

#include "platform/io/io_types.h"
#include "platform/kernel/machine.h"

VOID ObReferenceObject(PVOID Object);
VOID ObDereferenceObject(PVOID Object);
#define ObfReferenceObject ObReferenceObject
#define ObfDereferenceObject ObDereferenceObject

namespace io {

// Irp and Mdl are counted only: they carry no pointer count.
enum class ObjectKind { Driver, Device, File, Event, Irp, Mdl, kCount };

class ObjectLedger {
public:
    void Add(ObjectKind kind);
    void Remove(ObjectKind kind);
    LONG Live(ObjectKind kind) const;

private:
    std::atomic<LONG> live_[static_cast<size_t>(ObjectKind::kCount)] = {};
};

// Allocates a zero-filled object body of `bytes` with a pointer count of 1;
// `destroy` runs when the count drops to zero, before the memory is freed.
using ObjectDestroy = void (*)(PVOID body);
PVOID CreateObject(ObjectKind kind, size_t bytes, ObjectDestroy destroy);
LONG ObjectReferenceCount(PVOID body);
ObjectKind KindOfObject(PVOID body);

}  // namespace io
