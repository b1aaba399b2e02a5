#pragma once
// The emulated machine: one per test (or per host run). Every area of the
// platform keeps its per-machine state as a service of the machine, made on
// first use and destroyed with the machine in reverse order of creation, so
// nothing is global across machines and tests can run side by side.
#include <cstdint>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/base/ntstatus.h"
#include "platform/base/windows_types.h"
#include "platform/kernel/dispatch_watchdog.h"

namespace kernel {

// Anything a HANDLE can name (keys, files, threads, events ...).
class KernelObject {
public:
    virtual ~KernelObject() = default;
};

// Handles are small multiples of 4, never 0, never reused while open.
// Opening and closing a handle is on the path of every registry and file
// call: the table keeps its entries in one array in handle order (handles
// only grow), so neither allocates once the array has grown to the most
// handles open at once.
class HandleTable {
public:
    HANDLE Insert(std::shared_ptr<KernelObject> object);
    std::shared_ptr<KernelObject> Lookup(HANDLE handle) const;
    template <typename T>
    std::shared_ptr<T> LookupAs(HANDLE handle) const {
        return std::dynamic_pointer_cast<T>(Lookup(handle));
    }
    // Returns the object the handle named, or null for an unknown handle.
    std::shared_ptr<KernelObject> Remove(HANDLE handle);
    size_t Count() const;

private:
    struct Entry {
        ULONG_PTR handle;
        std::shared_ptr<KernelObject> object;
    };
    // The entry of `handle`, or null.
    const Entry* FindLocked(ULONG_PTR handle) const;

    mutable std::mutex lock_;
    std::vector<Entry> objects_;  // ascending handles
    ULONG_PTR next_ = 4;
};

class Machine {
public:
    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    HandleTable& Handles() { return handles_; }
    // Not a service: every service's threads (DPC processors, system
    // threads holding spin locks) answer to it until they are gone.
    DispatchWatchdog& Watchdog() { return watchdog_; }

    // The machine's one instance of `Service`, constructed on first use from
    // (Machine&) when it takes one, else by default. Asked for on hot paths
    // (every pool block, every IRP): each thread remembers the last machine
    // (by serial number, never reused) it found each service in, as a
    // service lives as long as its machine.
    template <typename Service>
    Service& Get() {
        thread_local constinit struct {
            uint64_t machine = 0;
            Service* service = nullptr;
        } last;
        if (last.machine == serial_) return *last.service;
        Service& found = Lookup<Service>();
        last = {serial_, &found};
        return found;
    }

    // Null when the service was never made.
    template <typename Service>
    Service* Find() {
        std::lock_guard guard(servicesLock_);
        auto found = serviceIndex_.find(std::type_index(typeid(Service)));
        return found == serviceIndex_.end() ? nullptr : static_cast<Service*>(found->second);
    }

private:
    template <typename Service>
    Service& Lookup() {
        std::lock_guard guard(servicesLock_);
        const std::type_index key(typeid(Service));
        if (auto found = serviceIndex_.find(key); found != serviceIndex_.end())
            return *static_cast<Service*>(found->second);
        std::shared_ptr<Service> made;
        if constexpr (std::is_constructible_v<Service, Machine&>) made = std::make_shared<Service>(*this);
        else made = std::make_shared<Service>();
        Service* raw = made.get();
        services_.emplace_back(std::move(made));
        serviceIndex_.emplace(key, raw);
        return *raw;
    }

    const uint64_t serial_;
    // A service's constructor may itself ask for other services.
    std::recursive_mutex servicesLock_;
    std::vector<std::shared_ptr<void>> services_;
    std::unordered_map<std::type_index, void*> serviceIndex_;
    HandleTable handles_;
    DispatchWatchdog watchdog_;
};

// The machine the calling thread runs in. A thread with none aborts loudly:
// every thread the platform starts enters its creator's machine.
Machine& CurrentMachine();
Machine* CurrentMachineOrNull();

// Makes `machine` current on this thread for the scope's lifetime.
class MachineScope {
public:
    explicit MachineScope(Machine& machine);
    ~MachineScope();
    MachineScope(const MachineScope&) = delete;
    MachineScope& operator=(const MachineScope&) = delete;

private:
    Machine* previous_;
};

}  // namespace kernel
