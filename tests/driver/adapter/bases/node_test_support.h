#pragma once
// A machine whose pool must be empty at the end, and a holder for driver
// objects made as the builders make them (class new, one reference).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/adapter/driver_object.h"
#include "driver/adapter/node_interfaces.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"

namespace node_test {

constexpr ULONG kObjectTag = kernel::PoolTag("Test");

class PoolCheckedTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(pool_.LeakReport(), ""); }
    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    kernel::PoolLedger& pool_ = machine_.Get<kernel::PoolLedger>();
};

// Owns one reference to a driver object.
template <typename T>
class Held {
public:
    template <typename... Arguments>
    explicit Held(Arguments... arguments) : object_(new (NonPagedPool, kObjectTag) T(nullptr, arguments...)) {
        if (object_ != nullptr) object_->NonDelegatingAddRef();
    }
    ~Held() {
        if (object_ != nullptr) object_->NonDelegatingRelease();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* operator->() const { return object_; }
    T* get() const { return object_; }

private:
    T* object_;
};

// The interface behind `iid`, or null; the reference is handed back at once
// (the object keeps its own).
template <typename Interface>
Interface* Query(INonDelegatingUnknown* object, REFIID iid) {
    PVOID answer = nullptr;
    if (!NT_SUCCESS(object->NonDelegatingQueryInterface(iid, &answer))) return nullptr;
    static_cast<IUnknown*>(static_cast<Interface*>(answer))->Release();
    return static_cast<Interface*>(answer);
}

// A listener of selectors and channel configurations that writes every call
// to a shared log and can be told to fail.
class CSpyListener : public CUnknown, public ISelectorInput, public INodeEndpointType {
public:
    CSpyListener(PUNKNOWN outer, std::string name, std::vector<std::string>* log, NTSTATUS answer)
        : CUnknown(outer), name_(std::move(name)), log_(log), answer_(answer) {}
    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override {
        return AnswerFromTable(iid, object,
                               {{&IID_IUnknown, static_cast<ISelectorInput*>(this)},
                                {&IID_ISelectorInput, static_cast<ISelectorInput*>(this)},
                                {&IID_INodeEndpointType, static_cast<INodeEndpointType*>(this)}});
    }
    NTSTATUS SelectionChanging(ULONG selection, ULONG previous) override {
        return Log("changing " + std::to_string(selection) + " from " + std::to_string(previous));
    }
    NTSTATUS SetSelectedInput(ULONG selection) override { return Log("selected " + std::to_string(selection)); }
    NTSTATUS SetInputNumber(ULONG input) override { return Log("input " + std::to_string(input)); }
    NTSTATUS SetEndpointType(ULONG type, PCALLBACK_OBJECT callback) override {
        return Log("type " + std::to_string(type) + (callback == nullptr ? "" : " with callback"));
    }

private:
    NTSTATUS Log(const std::string& call) {
        log_->push_back(name_ + ": " + call);
        return answer_;
    }
    std::string name_;
    std::vector<std::string>* log_;
    NTSTATUS answer_;
};

}  // namespace node_test
