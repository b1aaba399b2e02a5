#include "platform/io/object_manager.h"

#include <cstring>
#include <memory>
#include <new>

namespace io {
namespace {

constexpr std::align_val_t kObjectAlignment{16};

OBJECT_TYPE gDriverType{"Driver"};
OBJECT_TYPE gDeviceType{"Device"};
OBJECT_TYPE gFileType{"File"};

POBJECT_TYPE TypeOf(ObjectKind kind) {
    switch (kind) {
    case ObjectKind::Driver: return &gDriverType;
    case ObjectKind::Device: return &gDeviceType;
    default: return &gFileType;
    }
}

class IoObject : public kernel::ObjectBody {
public:
    IoObject(ObjectKind kind, size_t bytes, ObjectDestroy destroy, ObjectLedger& ledger)
        : kind_(kind), destroy_(destroy), ledger_(ledger), body_(::operator new(bytes, kObjectAlignment)) {
        std::memset(body_, 0, bytes);
        ledger_.Add(kind_);
    }
    ~IoObject() override {
        if (destroy_ != nullptr) destroy_(body_);
        ::operator delete(body_, kObjectAlignment);
        ledger_.Remove(kind_);
    }
    IoObject(const IoObject&) = delete;
    IoObject& operator=(const IoObject&) = delete;
    PVOID Body() override { return body_; }
    POBJECT_TYPE Type() const override { return TypeOf(kind_); }

private:
    ObjectKind kind_;
    ObjectDestroy destroy_;
    ObjectLedger& ledger_;
    PVOID body_;
};

}  // namespace

void ObjectLedger::Add(ObjectKind kind) { live_[static_cast<size_t>(kind)].fetch_add(1); }
void ObjectLedger::Remove(ObjectKind kind) { live_[static_cast<size_t>(kind)].fetch_sub(1); }
LONG ObjectLedger::Live(ObjectKind kind) const { return live_[static_cast<size_t>(kind)].load(); }

PVOID CreateObject(ObjectKind kind, size_t bytes, ObjectDestroy destroy) {
    kernel::Machine& machine = kernel::CurrentMachine();
    auto object = std::make_shared<IoObject>(kind, bytes, destroy, machine.Get<ObjectLedger>());
    PVOID body = object->Body();
    machine.Get<kernel::ObjectManager>().Reference(std::move(object));
    return body;
}

LONG ObjectReferenceCount(PVOID body) {
    return static_cast<LONG>(kernel::CurrentMachine().Get<kernel::ObjectManager>().References(body));
}

}  // namespace io
