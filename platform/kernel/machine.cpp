#include "platform/kernel/machine.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace kernel {

HANDLE HandleTable::Insert(std::shared_ptr<KernelObject> object) {
    std::lock_guard guard(lock_);
    const ULONG_PTR value = next_;
    next_ += 4;
    objects_.push_back({value, std::move(object)});  // the largest handle yet: the order holds
    return reinterpret_cast<HANDLE>(value);
}

const HandleTable::Entry* HandleTable::FindLocked(ULONG_PTR handle) const {
    auto found = std::lower_bound(objects_.begin(), objects_.end(), handle,
                                  [](const Entry& entry, ULONG_PTR value) { return entry.handle < value; });
    return found != objects_.end() && found->handle == handle ? &*found : nullptr;
}

std::shared_ptr<KernelObject> HandleTable::Lookup(HANDLE handle) const {
    std::lock_guard guard(lock_);
    const Entry* found = FindLocked(reinterpret_cast<ULONG_PTR>(handle));
    return found == nullptr ? nullptr : found->object;
}

std::shared_ptr<KernelObject> HandleTable::Remove(HANDLE handle) {
    std::lock_guard guard(lock_);
    const Entry* found = FindLocked(reinterpret_cast<ULONG_PTR>(handle));
    if (found == nullptr) return nullptr;
    const auto at = objects_.begin() + (found - objects_.data());
    std::shared_ptr<KernelObject> object = std::move(at->object);
    objects_.erase(at);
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
