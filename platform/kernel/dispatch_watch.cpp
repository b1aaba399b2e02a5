#include "platform/kernel/dispatch_watch.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/kernel/code_address.h"
#include "platform/kernel/dispatch_watchdog.h"
#include "platform/kernel/host_stalls.h"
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

int64_t HostNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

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
                          .began = startedAt,
                          .sightedAtDispatch = kNotSighted,
                          .stopped = false,
                          .hostAt = std::chrono::steady_clock::now(),
                          .hostFrom = {},
                          .stealCharged = 0};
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

std::optional<Runaway> DispatchWatch::LastLook() {
    ThreadState& self = CurrentThreadState();
    std::lock_guard guard(lock_);
    auto found = FindLocked(&self);
    if (found == stretches_.end() || found->stopped) return std::nullopt;
    return LookedRunawayLocked(*found, ProcessorTimeOf(self));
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

// Past the limit on its own work, what the stretch spun does not count (a
// spin still going on has not yet been taken out of its start); past the
// bound at DISPATCH_LEVEL its whole time counts, spinning included. A
// runaway that passes both at one look (a bound raised no higher than the
// limit) is named for the limit on its work.
std::optional<Runaway> DispatchWatch::LookedRunawayLocked(Stretch& stretch, int64_t processorNow) const {
    const DispatchWatchdog& limits = machine_.Watchdog();
    const auto own = stretch.routine != nullptr ? limits.DpcLimit() : limits.SpinLockHoldLimit();
    const int64_t spinning = stretch.spinFrom == kNotSpinning ? 0 : processorNow - stretch.spinFrom;
    const int64_t spun = stretch.processorAt - stretch.began + spinning;
    std::optional<Runaway> runaway;
    if (stretch.spinFrom == kNotSpinning &&
        LookedRunaway(stretch.processorAt, processorNow, own.count(), stretch.sighted)) {
        runaway = Runaway{
            .atDispatch = false, .spent = processorNow - stretch.processorAt, .spun = 0, .limit = own.count()};
    } else if (const int64_t bound = limits.AtDispatchLimit(own).count();
               LookedRunaway(stretch.began, processorNow, bound, stretch.sightedAtDispatch)) {
        runaway = Runaway{.atDispatch = true, .spent = processorNow - stretch.began, .spun = spun, .limit = bound};
    }
    if (runaway) stretch.stopped = true;
    return runaway;
}

// Run away past either bound in processor time, the stop says what the check
// at the stretch's end would have said (dispatch_watchdog.h), and that it
// goes on.
void DispatchWatch::CheckLocked(Stretch& stretch) const {
    const auto host = std::chrono::steady_clock::now() - stretch.hostAt;
    if (host > kStuckAtDispatchLimit)
        Fail("DPC watchdog: %s has not left DISPATCH_LEVEL on processor %u in %lld s of host time",
             StretchName(stretch.routine, stretch.acquiredBy).c_str(), stretch.processor,
             static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(host).count()));
    if (stretch.stopped) return;
    const auto runaway = LookedRunawayLocked(stretch, ProcessorTimeOf(*stretch.thread));
    if (!runaway) return;
    DispatchWatchdog& watchdog = machine_.Watchdog();
    if (stretch.routine != nullptr) {
        watchdog.StopRunaway(
            "DPC watchdog: the DPC routine %s ran for %s; a single DPC may run %s, and it has not returned",
            DescribeCodeAddress(stretch.routine).c_str(), SpentWords(*runaway).c_str(), LimitWords(*runaway).c_str());
        return;
    }
    watchdog.StopRunaway(
        "DPC watchdog: a spin lock taken by %s has been held for %s on processor %u and is not released; a spin lock "
        "may be held %s",
        DescribeReturnAddress(stretch.acquiredBy).c_str(), SpentWords(*runaway).c_str(), stretch.processor,
        LimitWords(*runaway).c_str());
}

// A stretch's first reading is its base; one on another host processor
// starts a new base, what was taken off before it staying off.
void DispatchWatch::TakeOffReportedStallsLocked(int64_t hostNow) {
    for (Stretch& stretch : stretches_) {
        HostReading now;
        if (!hostReport_.Read(stretch.thread->hostThreadId, hostNow, &now)) continue;
        if (stretch.hostFrom.cpu != now.cpu) {
            stretch.hostFrom = now;
            stretch.stealCharged = 0;
            continue;
        }
        const int64_t charged = ChargedSteal(stretch.hostFrom, now);
        if (charged <= stretch.stealCharged) continue;
        HostReportedStall(*stretch.thread, charged - stretch.stealCharged);
        stretch.stealCharged = charged;
    }
}

void DispatchWatch::WatchLoop() {
    std::unique_lock lock(lock_);
    while (!stopping_) {
        wake_.wait_for(lock, kDispatchWatchPeriod);
        if (stopping_) break;
        if (!stretches_.empty()) {
            // /proc is read without the lock, which every stretch's start takes.
            lock.unlock();
            const bool hostReports = hostReport_.Refresh();
            lock.lock();
            if (stopping_) break;
            if (hostReports) TakeOffReportedStallsLocked(HostNanoseconds());
        }
        for (Stretch& stretch : stretches_) CheckLocked(stretch);
        ++looks_;
        looked_.notify_all();
    }
}

}  // namespace kernel
