#pragma once
// What a machine reused across a fuzzer's inputs goes back to after each
// one, so that an input runs as it would on a fresh machine and a finding
// reproduces from its input alone: the registry goes back to how it stood
// when the baseline was taken, each change undone (drivers keep their
// controls' values there, and a device plugged by an input adds its
// instance's keys), injected pool and thread-creation failures and the
// debug output are cleared (a machine keeps every line printed), ended
// threads' objects are let go, every pool block the input took must be back
// and every system thread it started must have ended (a fresh machine's end
// would have failed on one still running, and it would carry into the next
// input).
#include <cstdlib>
#include <vector>

#include "platform/kernel/debug_print.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/registry_tree.h"
#include "platform/kernel/system_thread.h"

namespace fuzz {

class MachineBaseline {
public:
    // With `machine` entered, once it stands as every input should find it.
    explicit MachineBaseline(kernel::Machine& machine)
        : machine_(machine), pool_(machine.Get<kernel::PoolLedger>().LiveTags()),
          threads_(machine.Get<kernel::SystemThreads>().Running()) {
        machine.Get<kernel::RegistryTree>().Mark();
    }
    MachineBaseline(const MachineBaseline&) = delete;
    MachineBaseline& operator=(const MachineBaseline&) = delete;

    // After an input, with the machine entered: false when a pool block the
    // input took is still held or a system thread it started still runs.
    bool Restore() {
        auto& pool = machine_.Get<kernel::PoolLedger>();
        pool.ClearInjectedFailures();
        machine_.Get<kernel::DebugOutput>().Clear();
        machine_.Get<kernel::RegistryTree>().RollBack();
        auto& threads = machine_.Get<kernel::SystemThreads>();
        threads.ClearInjectedFailures();
        threads.DropEnded();
        if (threads.Running() != threads_) return false;
        const std::vector<kernel::PoolTagUsage> live = pool.LiveTags();
        if (live.size() != pool_.size()) return false;
        for (size_t i = 0; i < live.size(); ++i)
            if (live[i].tag != pool_[i].tag || live[i].liveBlocks != pool_[i].liveBlocks ||
                live[i].liveBytes != pool_[i].liveBytes)
                return false;
        return true;
    }

private:
    kernel::Machine& machine_;
    std::vector<kernel::PoolTagUsage> pool_;
    size_t threads_;
};

}  // namespace fuzz
