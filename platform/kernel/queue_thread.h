#pragma once
// Kernel-started threads that drain one queue at a fixed IRQL: the DPC
// processors (DISPATCH_LEVEL) and the work-queue threads (PASSIVE_LEVEL). The
// queue is guarded by the dispatcher lock; a thread counts as running for the
// clock while the queue holds entries for it or an entry runs on it, so
// Advance and Settle return only once the queue is drained.
//
// One thread taking entries in queue order unless the clock hunts races
// (clock.h): then Processors() threads drain a work queue at once, in a
// seeded order. A DPC queue belongs to one emulated processor and has one
// thread, its processor, which starts no entry while another thread holds
// that processor at DISPATCH_LEVEL (processor_occupancy.h); a thread that
// spins there past the machine's single-DPC limit meanwhile, while an entry
// waits, stops the machine: it waits for what its processor cannot run.
//
// In deterministic time the thread that moves time may act as the DPC
// processor while it does (as a real processor runs the DPCs its clock
// interrupt made due before it returns to the interrupted thread): between
// BeginInPlaceLocked and EndInPlaceLocked an entry queued wakes no worker but
// the clock, whose mover then runs it with RunOneInPlaceLocked. Entries still
// run one at a time, in queue order: only while every worker sleeps.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/list_entry.h"

namespace kernel {

class Machine;

enum class QueueOrder { InOrder, Any };

// What runs for one entry, read from it under the lock (the entry may be
// queued again, with other arguments, before this runs): a routine and its
// arguments by value, in place (a DPC runs on every transfer: no allocation).
struct QueuedCall {
    void (*invoke)(const QueuedCall& call) = nullptr;
    void (*routine)() = nullptr;  // the entry's own routine, cast back by `invoke`
    std::array<void*, 4> arguments{};
    // For a call the machine's end drops unrun: frees what `invoke` would have.
    void (*drop)(const QueuedCall& call) = nullptr;
    const void* owner = nullptr;  // the driver it runs for (pool.h)
    void operator()() const;
};

class QueueThread {
public:
    // `takeLocked` unlinks nothing: it is given the entry just unlinked from
    // the queue and returns what to run, outside the lock, for it.
    using TakeLocked = QueuedCall (*)(PLIST_ENTRY entry);

    // `processor`: the emulated processor a DISPATCH_LEVEL queue belongs to.
    QueueThread(Machine& machine, KIRQL irql, const char* name, TakeLocked takeLocked,
                QueueOrder contendedOrder = QueueOrder::InOrder, std::optional<unsigned> processor = std::nullopt);
    ~QueueThread();
    QueueThread(const QueueThread&) = delete;
    QueueThread& operator=(const QueueThread&) = delete;

    Clock& MachineClock() { return clock_; }
    void InsertTailLocked(PLIST_ENTRY entry);
    // Unlinks an entry that is still queued.
    void RemoveLocked(PLIST_ENTRY entry);
    // Blocks the caller until every entry queued before the call has run or
    // was removed (entries queued later do not hold it back).
    void FlushLocked(std::unique_lock<std::mutex>& lock);

    // See above; only for a single-processor DISPATCH_LEVEL queue, from the
    // thread that moves time at an IRQL below DISPATCH_LEVEL.
    void BeginInPlaceLocked();
    // Wakes a worker for what is left.
    void EndInPlaceLocked();
    // Runs the next entry on the calling thread when one is queued and no
    // worker is awake to take it (the lock is released meanwhile).
    bool RunOneInPlaceLocked(std::unique_lock<std::mutex>& lock);

private:
    struct Worker {
        ThreadState* state = nullptr;
        bool waiting = false;  // blocked for want of entries
        bool woken = false;
        uint64_t runningSequence = 0;  // 0: none
        std::thread thread;
    };
    struct Flush {
        uint64_t before;
        ThreadState* thread;
        bool done = false;
    };

    void Run(Worker& worker);
    void WakeAWorkerLocked();
    bool AWorkerIsAwakeLocked() const;
    // Unlinks the next entry and returns what runs for it (and its queueing
    // time for the clock), noting it as running on `worker` when given.
    QueuedCall TakeNextLocked(Worker* worker, Ticks& queuedAt);
    PLIST_ENTRY ChooseNextLocked();
    void CheckReturnedIrql() const;
    // A processor's queue: whether another thread holds it at DISPATCH_LEVEL,
    // and waiting (without the lock) until it lowers; fails loudly on a spin.
    bool ProcessorHeldLocked() const;
    void WaitForProcessorLocked(std::unique_lock<std::mutex>& lock);
    // A DPC's routine is held to the machine's watchdog (dispatch_watchdog.h).
    void RunMeasured(const QueuedCall& work);
    bool FlushedLocked(uint64_t before) const;
    void WakeFlushesLocked();

    Machine& machine_;
    Clock& clock_;
    const KIRQL irql_;
    const char* name_;
    TakeLocked takeLocked_;
    const QueueOrder order_;
    const std::optional<unsigned> processor_;
    LIST_ENTRY queue_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::condition_variable started_;
    unsigned startedWorkers_ = 0;
    bool stopping_ = false;
    // Sequence numbers (from 1) of the queued entries, for flushes, and
    // their queueing times, for the clock's bound on DPC start latency.
    struct Queued {
        uint64_t sequence;
        Ticks queuedAt;
    };
    uint64_t nextSequence_ = 1;
    // A handful at a time: a vector, so that queueing allocates nothing once warm.
    std::vector<std::pair<PLIST_ENTRY, Queued>> sequenceOf_;
    std::optional<Queued> ForgetQueuedLocked(PLIST_ENTRY entry);
    // Only DISPATCH_LEVEL queues (the DPC processors) tell the clock.
    bool TellsClock() const { return irql_ == DISPATCH_LEVEL; }
    std::vector<Flush*> flushes_;
    bool inPlace_ = false;
};

}  // namespace kernel
