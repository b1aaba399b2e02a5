#include "platform/kernel/processor_occupancy.h"

#include <pthread.h>
#include <unistd.h>
#include <time.h>

#include <algorithm>
#include <chrono>

#include "platform/kernel/dispatch_watchdog.h"

namespace kernel {
namespace {

// How often a DPC processor kept waiting looks at what the threads that
// keep it busy spend: the limit it checks is tens of milliseconds at least.
constexpr std::chrono::milliseconds kOccupancyPollPeriod{1};

}  // namespace

void KnowProcessorClock(ThreadState& self) {
    if (self.processorClockKnown) return;
    self.processorClockKnown = pthread_getcpuclockid(pthread_self(), &self.processorClock) == 0;
    self.hostThreadId = gettid();
}

int64_t ProcessorTimeOf(const ThreadState& thread) {
    timespec spent{};
    if (!thread.processorClockKnown || clock_gettime(thread.processorClock, &spent) != 0) return 0;
    return static_cast<int64_t>(spent.tv_sec) * 1'000'000'000 + spent.tv_nsec +
           thread.processorTimeNotRun.load(std::memory_order_relaxed) -
           thread.stallsReported.load(std::memory_order_relaxed);
}

ProcessorOccupancy::~ProcessorOccupancy() {
    // A thread still at DISPATCH_LEVEL when its machine ends (a test that
    // stopped raised) must not report its lowering to a machine gone.
    for (Processor& processor : processors_) {
        std::lock_guard guard(processor.lock);
        for (ThreadState* thread : processor.threads) thread->occupying = nullptr;
    }
}

void ProcessorOccupancy::Enter(ThreadState& self, unsigned processor) {
    KnowProcessorClock(self);
    Processor& held = processors_[processor % kMostProcessors];
    std::lock_guard guard(held.lock);
    // A handful at once: reserved so that a raise allocates nothing once warm.
    if (held.threads.capacity() == 0) held.threads.reserve(16);
    held.threads.push_back(&self);
    held.count.fetch_add(1);
    self.processor = processor;
    self.occupying = this;
}

void ProcessorOccupancy::Leave(ThreadState& self) {
    Processor& held = processors_[self.processor % kMostProcessors];
    std::lock_guard guard(held.lock);
    self.occupying = nullptr;
    auto found = std::find(held.threads.begin(), held.threads.end(), &self);
    if (found == held.threads.end()) return;
    held.threads.erase(found);
    if (held.count.fetch_sub(1) == 1 && held.waited) held.freed.notify_all();
}

bool ProcessorOccupancy::Busy(unsigned processor) const {
    return processors_[processor % kMostProcessors].count.load() > 0;
}

void ProcessorOccupancy::StopWaiting(unsigned processor) {
    Processor& held = processors_[processor % kMostProcessors];
    std::lock_guard guard(held.lock);
    held.stopped = true;
    held.freed.notify_all();
}

std::optional<int64_t> ProcessorOccupancy::WaitUntilFree(unsigned processor, int64_t limitNanoseconds) {
    Processor& held = processors_[processor % kMostProcessors];
    // What each thread that keeps the processor had spent when first seen
    // here; more at once than this go unmeasured.
    struct Spent {
        const ThreadState* thread;
        int64_t atFirstSight;
        int64_t sighted;  // past the limit, as LookedRunaway notes it
    };
    std::array<Spent, 16> seen{};
    size_t seenCount = 0;
    std::unique_lock lock(held.lock);
    held.waited = true;
    while (!held.threads.empty() && !held.stopped) {
        for (const ThreadState* thread : held.threads) {
            const int64_t now = ProcessorTimeOf(*thread);
            auto* known = std::find_if(seen.begin(), seen.begin() + seenCount,
                                       [thread](const Spent& spent) { return spent.thread == thread; });
            if (known == seen.begin() + seenCount) {
                if (seenCount < seen.size()) seen[seenCount++] = Spent{thread, now, kNotSighted};
                continue;
            }
            if (LookedRunaway(known->atFirstSight, now, limitNanoseconds, known->sighted)) {
                held.waited = false;
                return now - known->atFirstSight;
            }
        }
        held.freed.wait_for(lock, kOccupancyPollPeriod);
    }
    held.waited = false;
    return std::nullopt;
}

}  // namespace kernel
