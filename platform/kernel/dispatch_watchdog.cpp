#include "platform/kernel/dispatch_watchdog.h"

#include <time.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/kernel/code_address.h"
#include "platform/kernel/dispatch_watch.h"
#include "platform/kernel/kernel_failure.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/thread_state.h"

namespace kernel {
namespace {

// Host time the calling thread was told it spent kept from running (the
// processor time it was told it spent is in its state, for the watch).
thread_local constinit int64_t tHostTimeNotRun = 0;

int64_t HostNowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
               .count() +
           tHostTimeNotRun;
}

// The calling thread's processor clock, with the time a probe said it spent
// without running; the stalls the host reported are taken off as it is used.
int64_t ThreadProcessorNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec +
           CurrentThreadState().processorTimeNotRun.load(std::memory_order_relaxed);
}

// The calling thread's processor clock as last read, and when (host time).
thread_local constinit struct {
    int64_t hostAt = INT64_MIN / 2;
    int64_t processor = 0;
} tProcessorSample;

void RaiseToAtLeast(std::atomic<int64_t>& longest, int64_t value) {
    int64_t seen = longest.load(std::memory_order_relaxed);
    while (value > seen && !longest.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

void CheckPositive(std::chrono::nanoseconds limit, const char* what) {
    if (limit.count() <= 0) Fail("the %s limit must be positive", what);
}

double Milliseconds(int64_t nanoseconds) { return static_cast<double>(nanoseconds) / 1e6; }

// Host time passing the limit only says the thread may have run that long
// (or waited for a host processor, or spun for a lock); the watch's looks at
// the calling thread's stretch, and a last one now, decide. The bound at
// DISPATCH_LEVEL is never below the limit, so host time under the limit
// passes both.
std::optional<Runaway> RanAway(int64_t host, int64_t limit) {
    if (host <= limit) return std::nullopt;
    Machine* machine = CurrentMachineOrNull();
    DispatchWatch* watch = machine == nullptr ? nullptr : machine->Find<DispatchWatch>();
    return watch == nullptr ? std::nullopt : watch->LastLook();
}

}  // namespace

std::string SpentWords(const Runaway& runaway) {
    char words[96];
    if (runaway.atDispatch) {
        std::snprintf(words, sizeof words, "%.1f ms of processor time, %.1f ms of it spinning for spin locks",
                      Milliseconds(runaway.spent), Milliseconds(runaway.spun));
    } else {
        std::snprintf(words, sizeof words, "%.1f ms of processor time", Milliseconds(runaway.spent));
    }
    return words;
}

std::string LimitWords(const Runaway& runaway) {
    char words[96];
    std::snprintf(words, sizeof words, runaway.atDispatch ? "%.1f ms at DISPATCH_LEVEL, spinning included" : "%.1f ms",
                  Milliseconds(runaway.limit));
    return words;
}

bool LookedRunaway(int64_t startedAt, int64_t now, int64_t limitNanoseconds, int64_t& sighted) {
    if (sighted == kNotSighted) {
        if (now > startedAt + limitNanoseconds / 2 + ProcessorTimeMeter::kSlack) sighted = now;
        return false;
    }
    return now - sighted >= ConfirmingGrowth(limitNanoseconds);
}

void ProcessorTimeMeter::Start() {
    hostStart_ = HostNowNanoseconds();
    if (hostStart_ - tProcessorSample.hostAt > kSlack) {
        tProcessorSample.processor = ThreadProcessorNanoseconds();
        tProcessorSample.hostAt = hostStart_;
    }
    processorBefore_ =
        tProcessorSample.processor - CurrentThreadState().stallsReported.load(std::memory_order_relaxed);
}

void ProcessorTimeMeter::PassHostTimeWithoutRunning(std::chrono::nanoseconds duration) {
    if (duration.count() < 0) Fail("host time cannot pass backwards");
    tHostTimeNotRun += duration.count();
}

void ProcessorTimeMeter::PassProcessorTimeWithoutRunning(std::chrono::nanoseconds duration) {
    if (duration.count() < 0) Fail("processor time cannot pass backwards");
    CurrentThreadState().processorTimeNotRun.fetch_add(duration.count(), std::memory_order_relaxed);
    // The last sample no longer bounds what the thread spent since it.
    tProcessorSample.hostAt = INT64_MIN / 2;
}

int64_t ProcessorTimeMeter::HostNanoseconds() const { return HostNowNanoseconds() - hostStart_; }

void DispatchWatchdog::SetDpcLimit(std::chrono::nanoseconds limit) {
    CheckPositive(limit, "DPC");
    dpcLimit_.store(limit.count());
}

void DispatchWatchdog::SetSpinLockHoldLimit(std::chrono::nanoseconds limit) {
    CheckPositive(limit, "spin-lock hold");
    holdLimit_.store(limit.count());
}

void DispatchWatchdog::SetAtDispatchLimit(std::chrono::nanoseconds limit) {
    CheckPositive(limit, "DISPATCH_LEVEL");
    atDispatchLimit_.store(limit.count());
}

std::chrono::nanoseconds DispatchWatchdog::AtDispatchLimit(std::chrono::nanoseconds ownLimit) const {
    return std::max(ownLimit, std::chrono::nanoseconds(atDispatchLimit_.load()));
}

std::chrono::nanoseconds DispatchWatchdog::DpcLimit() const { return std::chrono::nanoseconds(dpcLimit_.load()); }

std::chrono::nanoseconds DispatchWatchdog::SpinLockHoldLimit() const {
    return std::chrono::nanoseconds(holdLimit_.load());
}

std::chrono::nanoseconds DispatchWatchdog::LongestDpc() const {
    return std::chrono::nanoseconds(longestDpc_.load(std::memory_order_relaxed));
}

std::chrono::nanoseconds DispatchWatchdog::LongestSpinLockHold() const {
    return std::chrono::nanoseconds(longestHold_.load(std::memory_order_relaxed));
}

void DispatchWatchdog::ResetLongest() {
    longestDpc_.store(0);
    longestHold_.store(0);
}

void DispatchWatchdog::DpcReturned(const void* routine, const ProcessorTimeMeter& meter) {
    const int64_t host = meter.HostNanoseconds();
    RaiseToAtLeast(longestDpc_, host);
    const int64_t limit = dpcLimit_.load(std::memory_order_relaxed);
    if (const auto runaway = RanAway(host, limit))
        StopRunaway("DPC watchdog: the DPC routine %s ran for %s; a single DPC may run %s",
                    DescribeCodeAddress(routine).c_str(), SpentWords(*runaway).c_str(), LimitWords(*runaway).c_str());
}

void DispatchWatchdog::SpinLockReleased(const void* lock, const void* acquiredBy, const ProcessorTimeMeter& meter,
                                        bool endsHold) {
    const int64_t host = meter.HostNanoseconds();
    RaiseToAtLeast(longestHold_, host);
    const int64_t limit = holdLimit_.load(std::memory_order_relaxed);
    if (!endsHold) return;
    if (const auto runaway = RanAway(host, limit))
        StopRunaway("spin lock %p, taken by %s, was held for %s; a spin lock may be held %s", lock,
                    DescribeReturnAddress(acquiredBy).c_str(), SpentWords(*runaway).c_str(),
                    LimitWords(*runaway).c_str());
}

void DispatchWatchdog::NoteRunawaysInsteadOfStopping() { notesRunaways_.store(true); }

std::vector<std::string> DispatchWatchdog::NotedRunaways() const {
    std::lock_guard guard(notesLock_);
    return notes_;
}

void DispatchWatchdog::StopRunaway(const char* format, ...) {
    char words[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(words, sizeof words, format, args);
    va_end(args);
    if (!notesRunaways_.load()) Fail("%s", words);
    std::lock_guard guard(notesLock_);
    notes_.emplace_back(words);
}

}  // namespace kernel
