#include "platform/kernel/dispatch_watch.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/kernel/code_address.h"
#include "platform/kernel/dispatch_watchdog.h"
#include "platform/kernel/kernel_failure.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/processor_occupancy.h"
#include "platform/kernel/thread_state.h"

namespace kernel {
namespace {

// How often the watch looks: a stop comes this late past the limit at most.
constexpr std::chrono::milliseconds kDispatchWatchPeriod{10};
constexpr size_t kWatchedAtOnce = 64;
// A stretch's thread is not spinning for a lock.
constexpr int64_t kNotSpinning = INT64_MIN;

}  // namespace

DispatchWatch::DispatchWatch(Machine& machine) : machine_(machine) { stretches_.reserve(kWatchedAtOnce); }

DispatchWatch::~DispatchWatch() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    looked_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::vector<DispatchWatch::Stretch>::iterator DispatchWatch::FindLocked(const ThreadState* thread) {
    return std::find_if(stretches_.begin(), stretches_.end(),
                        [thread](const Stretch& stretch) { return stretch.thread == thread; });
}

void DispatchWatch::Begin(const void* routine, const void* acquiredBy, unsigned processor, int64_t startedAt) {
    ThreadState& self = CurrentThreadState();
    KnowProcessorClock(self);
    const Stretch stretch{.thread = &self,
                          .routine = routine,
                          .acquiredBy = acquiredBy,
                          .processor = processor,
                          .processorAt = startedAt,
                          .sighted = kNotSighted,
                          .spinFrom = kNotSpinning,
                          .stopped = false,
                          .hostAt = std::chrono::steady_clock::now()};
    std::lock_guard guard(lock_);
    if (stopping_) return;
    if (auto found = FindLocked(&self); found != stretches_.end()) {
        *found = stretch;
    } else {
        stretches_.push_back(stretch);
    }
    StartWatchingLocked();
}

void DispatchWatch::StartWatching() {
    std::lock_guard guard(lock_);
    if (!stopping_) StartWatchingLocked();
}

void DispatchWatch::StartWatchingLocked() {
    if (!thread_.joinable()) thread_ = std::thread([this] { WatchLoop(); });
}

void DispatchWatch::DpcBegins(unsigned processor, const void* routine, int64_t startedAt) {
    Begin(routine, nullptr, processor, startedAt);
}

void DispatchWatch::HoldBegins(const void* acquiredBy, int64_t startedAt) {
    Begin(nullptr, acquiredBy, CurrentThreadState().processor, startedAt);
}

void DispatchWatch::Ends() {
    const ThreadState* self = &CurrentThreadState();
    std::lock_guard guard(lock_);
    if (auto found = FindLocked(self); found != stretches_.end()) {
        *found = stretches_.back();
        stretches_.pop_back();
    }
}

void DispatchWatch::SpinBegins() {
    ThreadState& self = CurrentThreadState();
    std::lock_guard guard(lock_);
    if (auto found = FindLocked(&self); found != stretches_.end()) found->spinFrom = ProcessorTimeOf(self);
}

// The spin's processor time is taken out of the stretch: its start and its
// sighting move on by as much, so what it spent of its own before the spin
// still counts after it.
void DispatchWatch::SpinEnds() {
    ThreadState& self = CurrentThreadState();
    std::lock_guard guard(lock_);
    auto found = FindLocked(&self);
    if (found == stretches_.end() || found->spinFrom == kNotSpinning) return;
    const int64_t spun = ProcessorTimeOf(self) - found->spinFrom;
    found->spinFrom = kNotSpinning;
    found->processorAt += spun;
    if (found->sighted != kNotSighted) found->sighted += spun;
}

bool DispatchWatch::LastLook(int64_t* spent) {
    ThreadState& self = CurrentThreadState();
    std::lock_guard guard(lock_);
    auto found = FindLocked(&self);
    if (found == stretches_.end() || found->stopped) return false;
    const int64_t processorNow = ProcessorTimeOf(self);
    int64_t limit = 0;
    if (!LookedRunawayLocked(*found, processorNow, &limit)) return false;
    *spent = processorNow - found->processorAt;
    return true;
}

void DispatchWatch::WaitForLook() {
    std::unique_lock lock(lock_);
    const uint64_t before = looks_;
    wake_.notify_all();
    looked_.wait(lock, [this, before] { return stopping_ || looks_ > before; });
}

namespace {

std::string StretchName(const void* routine, const void* acquiredBy) {
    if (routine != nullptr) return "the DPC routine " + DescribeCodeAddress(routine);
    return "a spin lock taken by " + DescribeReturnAddress(acquiredBy);
}

}  // namespace

bool DispatchWatch::LookedRunawayLocked(Stretch& stretch, int64_t processorNow, int64_t* limit) const {
    const DispatchWatchdog& limits = machine_.Watchdog();
    *limit = (stretch.routine != nullptr ? limits.DpcLimit() : limits.SpinLockHoldLimit()).count();
    if (!LookedRunaway(stretch.processorAt, processorNow, *limit, stretch.sighted)) return false;
    stretch.stopped = true;
    return true;
}

// Run away past the limit in processor time, the stop says what the check
// at the stretch's end would have said (dispatch_watchdog.h), and that it
// goes on.
void DispatchWatch::CheckLocked(Stretch& stretch) const {
    const auto host = std::chrono::steady_clock::now() - stretch.hostAt;
    if (host > kStuckAtDispatchLimit)
        Fail("DPC watchdog: %s has not left DISPATCH_LEVEL on processor %u in %lld s of host time",
             StretchName(stretch.routine, stretch.acquiredBy).c_str(), stretch.processor,
             static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(host).count()));
    if (stretch.stopped || stretch.thread->spinsForLock.load()) return;
    const int64_t processorNow = ProcessorTimeOf(*stretch.thread);
    int64_t limitNanoseconds = 0;
    if (!LookedRunawayLocked(stretch, processorNow, &limitNanoseconds)) return;
    const int64_t spent = processorNow - stretch.processorAt;
    DispatchWatchdog& watchdog = machine_.Watchdog();
    if (stretch.routine != nullptr) {
        watchdog.StopRunaway(
            "DPC watchdog: the DPC routine %s ran for %.1f ms of processor time; a single DPC may run %.1f ms, and "
            "it has not returned",
            DescribeCodeAddress(stretch.routine).c_str(), static_cast<double>(spent) / 1e6,
            static_cast<double>(limitNanoseconds) / 1e6);
        return;
    }
    watchdog.StopRunaway(
        "DPC watchdog: a spin lock taken by %s has been held for %.1f ms of processor time on processor %u and is "
        "not released; a spin lock may be held %.1f ms",
        DescribeReturnAddress(stretch.acquiredBy).c_str(), static_cast<double>(spent) / 1e6, stretch.processor,
        static_cast<double>(limitNanoseconds) / 1e6);
}

void DispatchWatch::WatchLoop() {
    std::unique_lock lock(lock_);
    while (!stopping_) {
        wake_.wait_for(lock, kDispatchWatchPeriod);
        if (stopping_) break;
        for (Stretch& stretch : stretches_) CheckLocked(stretch);
        ++looks_;
        looked_.notify_all();
    }
}

}  // namespace kernel
