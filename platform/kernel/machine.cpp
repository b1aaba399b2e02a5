#include "platform/kernel/machine.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace kernel {

HANDLE HandleTable::Insert(std::shared_ptr<KernelObject> object) {
    std::lock_guard guard(lock_);
    const ULONG_PTR value = next_;
    next_ += 4;
    objects_.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> HandleTable::Lookup(HANDLE handle) const {
    std::lock_guard guard(lock_);
    auto found = objects_.find(reinterpret_cast<ULONG_PTR>(handle));
    return found == objects_.end() ? nullptr : found->second;
}

std::shared_ptr<KernelObject> HandleTable::Remove(HANDLE handle) {
    std::lock_guard guard(lock_);
    auto found = objects_.find(reinterpret_cast<ULONG_PTR>(handle));
    if (found == objects_.end()) return nullptr;
    std::shared_ptr<KernelObject> object = std::move(found->second);
    objects_.erase(found);
    return object;
}

size_t HandleTable::Count() const {
    std::lock_guard guard(lock_);
    return objects_.size();
}

namespace {
std::atomic<uint64_t> gMachinesMade{0};
}  // namespace

Machine::Machine() : serial_(gMachinesMade.fetch_add(1) + 1) {}

Machine::~Machine() {
    // Later services may use earlier ones while they shut down. A service
    // leaves the index before it goes, so a later one's shutdown that looks
    // for it (Find) hears it is gone instead of reaching freed memory.
    for (;;) {
        std::shared_ptr<void> last;
        {
            std::lock_guard guard(servicesLock_);
            if (services_.empty()) break;
            last = std::move(services_.back());
            services_.pop_back();
            std::erase_if(serviceIndex_, [&](const auto& entry) { return entry.second == last.get(); });
        }
    }
}

namespace {
thread_local Machine* tCurrentMachine = nullptr;
}

Machine* CurrentMachineOrNull() { return tCurrentMachine; }

Machine& CurrentMachine() {
    if (tCurrentMachine == nullptr) {
        std::fputs("platform: this thread runs in no machine (use kernel::MachineScope)\n", stderr);
        std::abort();
    }
    return *tCurrentMachine;
}

MachineScope::MachineScope(Machine& machine) : previous_(tCurrentMachine) { tCurrentMachine = &machine; }
MachineScope::~MachineScope() { tCurrentMachine = previous_; }

}  // namespace kernel
