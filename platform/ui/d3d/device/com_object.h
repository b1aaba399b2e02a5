#pragma once
// Reference counting and the ledger entry every Direct3D object shares.
#include <atomic>
#include <mutex>
#include <set>

#include "platform/ui/d3d/device/d3d9_library.h"

namespace d3d9 {

template <typename Interface>
class ComObject : public Interface {
public:
    ComObject() { Library::Instance().ObjectCreated(); }
    virtual ~ComObject() { Library::Instance().ObjectDestroyed(); }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    // Nothing asks for another interface; the answer is the honest one.
    HRESULT QueryInterface(const GUID&, void** object) override {
        if (object != nullptr) *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<ULONG> references_{1};
};

// Holds one reference.
template <typename T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* object) : object_(object) {
        if (object_ != nullptr) object_->AddRef();
    }
    Ref(const Ref& other) : Ref(other.object_) {}
    Ref& operator=(const Ref& other) {
        Reset(other.object_);
        return *this;
    }
    ~Ref() { Reset(nullptr); }
    void Reset(T* object) {
        if (object != nullptr) object->AddRef();
        if (object_ != nullptr) object_->Release();
        object_ = object;
    }
    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

// Objects of one kind alive in this instance: an interface pointer handed
// back by the caller is served only when it names one of them (and only then
// is it cast down).
template <typename T, typename Interface>
class LiveSet {
public:
    void Insert(T* object) {
        std::lock_guard guard(lock_);
        objects_.insert(static_cast<Interface*>(object));
    }
    void Erase(T* object) {
        std::lock_guard guard(lock_);
        objects_.erase(static_cast<Interface*>(object));
    }
    T* Find(Interface* candidate) {
        std::lock_guard guard(lock_);
        return objects_.contains(candidate) ? static_cast<T*>(candidate) : nullptr;
    }

private:
    std::mutex lock_;
    std::set<Interface*> objects_;
};

}  // namespace d3d9
