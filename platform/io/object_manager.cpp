#include "platform/io/object_manager.h"

#include "platform/kernel/kernel_failure.h"

#include <cstring>
#include <new>

namespace io {
namespace {

constexpr std::align_val_t kObjectAlignment{16};

struct alignas(16) ObjectHeader {
    std::atomic<LONG> pointerCount;
    ObjectKind kind;
    ObjectDestroy destroy;
    ObjectLedger* ledger;
    size_t bytes;
};

ObjectHeader* HeaderOf(PVOID body) {
    return reinterpret_cast<ObjectHeader*>(static_cast<UCHAR*>(body) - sizeof(ObjectHeader));
}

}  // namespace

void ObjectLedger::Add(ObjectKind kind) { live_[static_cast<size_t>(kind)].fetch_add(1); }
void ObjectLedger::Remove(ObjectKind kind) { live_[static_cast<size_t>(kind)].fetch_sub(1); }
LONG ObjectLedger::Live(ObjectKind kind) const { return live_[static_cast<size_t>(kind)].load(); }

PVOID CreateObject(ObjectKind kind, size_t bytes, ObjectDestroy destroy) {
    void* block = ::operator new(sizeof(ObjectHeader) + bytes, kObjectAlignment);
    auto* header = new (block) ObjectHeader{};
    header->pointerCount.store(1);
    header->kind = kind;
    header->destroy = destroy;
    header->ledger = &kernel::CurrentMachine().Get<ObjectLedger>();
    header->bytes = bytes;
    header->ledger->Add(kind);
    PVOID body = static_cast<UCHAR*>(block) + sizeof(ObjectHeader);
    std::memset(body, 0, bytes);
    return body;
}

LONG ObjectReferenceCount(PVOID body) { return HeaderOf(body)->pointerCount.load(); }
ObjectKind KindOfObject(PVOID body) { return HeaderOf(body)->kind; }

}  // namespace io

VOID ObReferenceObject(PVOID Object) {
    if (Object == nullptr) kernel::Fail("ObReferenceObject of a null object");
    if (io::HeaderOf(Object)->pointerCount.fetch_add(1) <= 0) kernel::Fail("reference of a freed object");
}

VOID ObDereferenceObject(PVOID Object) {
    if (Object == nullptr) kernel::Fail("ObDereferenceObject of a null object");
    io::ObjectHeader* header = io::HeaderOf(Object);
    const LONG before = header->pointerCount.fetch_sub(1);
    if (before <= 0) kernel::Fail("object dereferenced below zero");
    if (before != 1) return;
    if (header->destroy != nullptr) header->destroy(Object);
    header->ledger->Remove(header->kind);
    header->~ObjectHeader();
    ::operator delete(header, io::kObjectAlignment);
}
