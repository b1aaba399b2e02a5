#pragma once
// A kernel-started thread that drains one queue at a fixed IRQL: the DPC
// thread (DISPATCH_LEVEL) and the work-queue threads (PASSIVE_LEVEL). The
// queue is guarded by the dispatcher lock; the thread counts as running for
// the clock while its queue holds entries or an entry runs, so Advance and
// Settle return only once the queue is drained.
#include <condition_variable>
#include <functional>
#include <thread>

#include "platform/kernel/clock.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/list_entry.h"

namespace kernel {

class Machine;

class QueueThread {
public:
    // `takeLocked` unlinks nothing: it is given the entry just unlinked from
    // the queue and returns what to run, outside the lock, for it.
    using TakeLocked = std::function<std::function<void()>(PLIST_ENTRY entry)>;

    QueueThread(Machine& machine, KIRQL irql, const char* name, TakeLocked takeLocked);
    ~QueueThread();
    QueueThread(const QueueThread&) = delete;
    QueueThread& operator=(const QueueThread&) = delete;

    Clock& MachineClock() { return clock_; }
    void InsertTailLocked(PLIST_ENTRY entry);

private:
    void Run();

    Machine& machine_;
    Clock& clock_;
    const KIRQL irql_;
    const char* name_;
    TakeLocked takeLocked_;
    LIST_ENTRY queue_;
    ThreadState* threadState_ = nullptr;
    std::condition_variable started_;
    bool wakeRequested_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace kernel
