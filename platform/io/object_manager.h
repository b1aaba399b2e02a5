#pragma once
// The I/O manager's objects (driver, device and file objects) as referenced
// kernel objects: each lives in the kernel's object manager with a pointer
// count readable by tests, and is freed when the count drops to zero. A
// ledger per machine counts the live objects and IRPs of each kind so a
// test can demand that a driver left nothing behind.
#include <atomic>
#include <cstddef>

#include "platform/io/io_types.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/object_manager.h"

namespace io {

// Irp and Mdl are counted only: they carry no pointer count.
// BusInterface counts the references a bus driver's interfaces hand out
// (IRP_MN_QUERY_INTERFACE references; the caller's InterfaceDereference ends it).
enum class ObjectKind { Driver, Device, File, Irp, Mdl, BusInterface, kCount };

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

}  // namespace io
