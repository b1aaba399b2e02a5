#include "platform/kernel/clock.h"

#include <algorithm>
#include <optional>

#include "platform/kernel/dispatch_watch.h"
#include "platform/kernel/dispatcher_internal.h"
#include "platform/kernel/irql_state.h"
#include "platform/kernel/kernel_failure.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/queue_thread.h"

namespace kernel {
namespace {

constexpr ULONG kDefaultTimerResolution = 156'250;  // 15.625 ms
constexpr ULONG kFinestTimerResolution = 5'000;     // 0.5 ms
constexpr auto kSettleLimit = std::chrono::seconds(60);
constexpr Ticks kRunUntilLimit = 300 * kTicksPerSecond;
// How often time held for a DPC or a raised thread looks again at what
// processor time the holder spent.
constexpr auto kContendedPacePoll = std::chrono::microseconds(500);

}  // namespace

ThreadState& CurrentThreadState() {
    thread_local ThreadState state;
    return state;
}

// The watch is made first, so that it outlives the clock and every queue
// and thread of the machine that reports to it.
Clock::Clock(Machine& machine) : machine_(machine) { machine.Get<DispatchWatch>(); }

Clock::~Clock() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    realTimeWake_.notify_all();
    tickerWake_.notify_all();
    if (realTimeThread_.joinable()) realTimeThread_.join();
    if (tickerThread_.joinable()) tickerThread_.join();
}

void Clock::UseContendedTime(uint64_t seed, unsigned processors) {
    machine_.Get<DispatchWatch>().StartWatching();
    std::lock_guard guard(lock_);
    if (mode_ != ClockMode::Virtual) Fail("race-hunting time on a clock in real time");
    if (contended_) Fail("the clock is already in race-hunting time");
    if (!events_.Empty() || now_ != 0 || dpcQueue_ != nullptr || queueThreadsMade_)
        Fail("the clock can switch to race-hunting time only before its machine queues or schedules anything");
    if (processors == 0 || processors > 64) Fail("race-hunting time with %u processors", processors);
    contended_ = true;
    seed_ = seed;
    processors_ = processors;
    draws_.seed(seed);
    tickerThread_ = std::thread([this] { TickerLoop(); });
}

uint64_t Clock::DrawLocked(uint64_t bound) {
    if (!contended_ || bound <= 1) return 0;
    return std::uniform_int_distribution<uint64_t>(0, bound - 1)(draws_);
}

Ticks Clock::TimerLatenessLocked() {
    if (!contended_) return 0;
    const Ticks resolution = resolutionRequests_.empty() ? kDefaultTimerResolution : *resolutionRequests_.begin();
    // Most expiries land within the resolution the drivers asked for; one in
    // twenty is held back by other work for up to tens of milliseconds more.
    if (DrawLocked(20) != 0) return static_cast<Ticks>(DrawLocked(static_cast<uint64_t>(resolution)));
    return resolution + static_cast<Ticks>(DrawLocked(kContendedLateTail));
}

unsigned Clock::DpcJitterMicrosecondsLocked() {
    if (!contended_) return 0;
    // Most DPCs start at once; one in eight waits behind another interrupt.
    return DrawLocked(8) == 0 ? static_cast<unsigned>(DrawLocked(200)) : 0;
}

void Clock::UseRealTime() {
    std::lock_guard guard(lock_);
    if (mode_ == ClockMode::Real) return;
    if (!events_.Empty() || now_ != 0) Fail("the clock can switch to real time only before it is used");
    mode_ = ClockMode::Real;
    realStart_ = std::chrono::steady_clock::now();
    const auto sinceUnixEpoch = std::chrono::system_clock::now().time_since_epoch();
    startSystemTime_ = 116'444'736'000'000'000 + ToTicks(sinceUnixEpoch);
    realTimeThread_ = std::thread([this] { RealTimeLoop(); });
}

Ticks Clock::NowLocked() const {
    if (mode_ == ClockMode::Virtual) return now_;
    return ToTicks(std::chrono::steady_clock::now() - realStart_);
}

// Read on every data-path record (bus frames, positions): in virtual time
// without the dispatcher lock.
Ticks Clock::Now() const {
    if (mode_ == ClockMode::Virtual) return publishedNow_.load(std::memory_order_acquire);
    return NowLocked();
}

void Clock::SetNowLocked(Ticks now) {
    now_ = now;
    publishedNow_.store(now, std::memory_order_release);
}

Clock::EventId Clock::InsertLocked(Ticks due, std::function<void()> callback, bool locked) {
    const bool earliest = events_.Empty() || due < events_.FirstDue();
    const EventId id = events_.Insert(due, std::move(callback), locked);
    if (earliest && mode_ == ClockMode::Real) realTimeWake_.notify_all();
    return id;
}

Clock::EventId Clock::ScheduleLocked(Ticks due, std::function<void()> callback) {
    return InsertLocked(due, std::move(callback), true);
}

Clock::EventId Clock::Schedule(Ticks due, std::function<void()> callback) {
    std::lock_guard guard(lock_);
    return InsertLocked(due, std::move(callback), false);
}

bool Clock::CancelLocked(EventId id) { return events_.Cancel(id); }

bool Clock::Cancel(EventId id) {
    std::unique_lock lock(lock_);
    if (CancelLocked(id)) return true;
    eventDone_.wait(lock, [&] { return runningId_ != id || runningOn_ == std::this_thread::get_id(); });
    return false;
}

void Clock::RunFirstEventLocked(std::unique_lock<std::mutex>& lock) {
    const EventId id = events_.FirstId();
    ClockEvents::Event event = events_.TakeFirst();
    // The machine's own timing (a bus frame) interrupts whatever driver the
    // moving thread ran for: it is nobody's.
    PoolOwnerScope interrupt(nullptr);
    if (event.locked) {
        event.callback();
        return;
    }
    runningId_ = id;
    runningOn_ = std::this_thread::get_id();
    lock.unlock();
    event.callback();
    lock.lock();
    runningId_ = 0;
    eventDone_.notify_all();
}

void Clock::WaitSettledLocked(std::unique_lock<std::mutex>& lock, const bool* done) {
    std::optional<std::chrono::steady_clock::time_point> giveUp;  // read from the host only to wait
    auto settled = [&] { return running_ == 0 || (done != nullptr && *done); };
    if (done != nullptr) ++settleWaitsOnDone_;
    for (;;) {
        // Drained first: a DPC queued while the mover runs DPCs wakes no one else.
        while (dpcsInPlace_ != nullptr && dpcsInPlace_->RunOneInPlaceLocked(lock)) {
        }
        if (settled()) break;
        if (!giveUp) giveUp = std::chrono::steady_clock::now() + kSettleLimit;
        if (settled_.wait_until(lock, *giveUp) == std::cv_status::timeout && !settled())
            Fail("the machine did not settle within %lld s: %d kernel threads still run outside kernel waits",
                 static_cast<long long>(kSettleLimit.count()), running_);
    }
    if (done != nullptr) --settleWaitsOnDone_;
}

void Clock::SetDpcQueueLocked(DpcQueue* queue, QueueThread* dpcThread) {
    dpcQueue_ = queue;
    dpcThread_ = dpcThread;
    if (dpcThread == nullptr) dpcsInPlace_ = nullptr;
}

void Clock::BeginDpcsInPlaceLocked() {
    if (contended_ || dpcThread_ == nullptr || tCurrentIrql >= DISPATCH_LEVEL) return;
    dpcsInPlace_ = dpcThread_;
    dpcsInPlace_->BeginInPlaceLocked();
}

void Clock::EndDpcsInPlaceLocked() {
    if (dpcsInPlace_ == nullptr) return;
    dpcsInPlace_->EndInPlaceLocked();
    dpcsInPlace_ = nullptr;
}

void Clock::RunNextInstantLocked(std::unique_lock<std::mutex>& lock) {
    const Ticks instant = events_.FirstDue();
    SetNowLocked(std::max(now_, instant));
    // Events of one instant run together; the machine settles before the next.
    while (!events_.Empty() && events_.FirstDue() <= instant) RunFirstEventLocked(lock);
}

namespace {

// A test that moves time from DISPATCH_LEVEL stands for code that takes that
// long there; it waits for the machine to settle, which its own processor's
// DPCs could never do while it holds the processor: it lets go of it until
// it has moved time.
class ProcessorLentWhileMovingTime {
public:
    ProcessorLentWhileMovingTime() : self_(CurrentThreadState()), held_(self_.occupying) {
        if (held_ != nullptr) held_->Leave(self_);
    }
    ~ProcessorLentWhileMovingTime() {
        if (held_ != nullptr) held_->Enter(self_, self_.processor);
    }
    ProcessorLentWhileMovingTime(const ProcessorLentWhileMovingTime&) = delete;
    ProcessorLentWhileMovingTime& operator=(const ProcessorLentWhileMovingTime&) = delete;

private:
    ThreadState& self_;
    ProcessorOccupancy* held_;
};

}  // namespace

void Clock::Advance(std::chrono::nanoseconds duration) {
    if (mode_ != ClockMode::Virtual) Fail("Advance on a clock in real time");
    if (CurrentThreadState().trackedBy != nullptr) Fail("Advance from a thread the kernel started");
    if (duration.count() < 0) Fail("Advance by a negative duration");
    ProcessorLentWhileMovingTime lent;
    {
        std::lock_guard guard(lock_);
        if (advancingThread_ == std::this_thread::get_id()) Fail("Advance from a clock callback");
    }
    std::lock_guard advancing(advanceLock_);
    std::unique_lock lock(lock_);
    advancingThread_ = std::this_thread::get_id();
    BeginDpcsInPlaceLocked();
    const Ticks target = now_ + ToTicks(duration);
    // Race-hunting: nothing waits for the machine, except Settle, the one
    // point where a test may look at the machine quietly.
    const bool settle = !contended_ || duration.count() == 0;
    if (settle) WaitSettledLocked(lock);
    MoveTimeLocked(lock, target, settle);
    EndDpcsInPlaceLocked();
    advancingThread_ = std::thread::id();
}

void Clock::MoveTimeLocked(std::unique_lock<std::mutex>& lock, Ticks target, bool settle) {
    for (;;) {
        const bool due = !events_.Empty() && events_.FirstDue() <= target;
        HoldForLateDpcsLocked(lock, due ? events_.FirstDue() : target);
        if (events_.Empty() || events_.FirstDue() > target) break;
        RunNextInstantLocked(lock);
        if (settle) WaitSettledLocked(lock);
    }
    SetNowLocked(std::max(now_, target));
}

namespace {

void EraseOne(std::multiset<std::pair<Ticks, unsigned>>& waiting, Ticks time, unsigned processor) {
    if (auto found = waiting.find({time, processor}); found != waiting.end()) waiting.erase(found);
}

}  // namespace

Ticks Clock::DpcWaitsLocked(unsigned processor) {
    if (contended_) dpcsWaiting_.insert({now_, processor});
    return now_;
}

void Clock::DpcLeavesQueueLocked(Ticks queuedAt, unsigned processor) {
    if (!contended_) return;
    EraseOne(dpcsWaiting_, queuedAt, processor);
    dpcStarted_.notify_all();
}

unsigned Clock::DrawPacePercentLocked() {
    return kContendedSlowestPacePercent +
           static_cast<unsigned>(DrawLocked(kContendedFastestPacePercent - kContendedSlowestPacePercent + 1));
}

Ticks Clock::RunAllowanceOf(const ThreadState& thread, Ticks bound, int64_t processorAtStart, unsigned pacePercent) {
    const int64_t spent = ProcessorTimeOf(thread) - processorAtStart;
    const Ticks paced = spent / kInstrumentedSlowdown * pacePercent / 100 / 100;  // ns to ticks
    return std::max(bound, paced);
}

// Called on the DPC's own thread, which is how its processor time is found.
Ticks Clock::DpcStartsLocked(Ticks queuedAt, unsigned processor) {
    if (!contended_) return now_;
    EraseOne(dpcsWaiting_, queuedAt, processor);
    ThreadState& self = CurrentThreadState();
    KnowProcessorClock(self);
    dpcsRunning_.push_back(RunningDpc{.startedAt = now_, .thread = &self, .processorAtStart = ProcessorTimeOf(self),
                                      .pacePercent = DrawPacePercentLocked()});
    dpcStarted_.notify_all();
    return now_;
}

void Clock::DpcEndsLocked(Ticks) {
    if (!contended_) return;
    const ThreadState* self = &CurrentThreadState();
    std::erase_if(dpcsRunning_, [self](const RunningDpc& running) { return running.thread == self; });
    dpcStarted_.notify_all();
}

bool Clock::ProcessorFreeLocked(unsigned processor) const {
    return !occupancy_.Busy(processor) &&
           std::none_of(dpcsRunning_.begin(), dpcsRunning_.end(),
                        [processor](const RunningDpc& running) { return running.thread->processor == processor; });
}

bool Clock::DpcTooLateLocked(Ticks instant) const {
    for (const auto& [queuedAt, processor] : dpcsWaiting_) {
        if (queuedAt + kContendedDpcStartBound >= instant) break;  // in queueing order
        if (ProcessorFreeLocked(processor)) return true;
    }
    return std::any_of(dpcsRunning_.begin(), dpcsRunning_.end(), [instant](const RunningDpc& running) {
        return running.startedAt + kContendedDpcRunBound < instant && !running.thread->spinsForLock.load() &&
               running.startedAt + RunAllowanceOf(*running.thread, kContendedDpcRunBound, running.processorAtStart,
                                                  running.pacePercent) <
                   instant;
    });
}

bool Clock::RaisedTooLongLocked(Ticks instant) const {
    // The thread moving time never waits for itself.
    const ThreadState* mover = &CurrentThreadState();
    return std::any_of(raised_.begin(), raised_.end(), [&](const ThreadState* thread) {
        return thread != mover && thread->raisedAt + kContendedRaisedRunBound < instant &&
               !thread->spinsForLock.load() &&
               thread->raisedAt + RunAllowanceOf(*thread, kContendedRaisedRunBound, thread->raisedProcessorAt,
                                                 thread->raisedPacePercent) <
                   instant;
    });
}

void Clock::RaisedSectionBegins(ThreadState& self) {
    unsigned processor = 0;
    if (contended_) {
        KnowProcessorClock(self);
        const int64_t processorNow = ProcessorTimeOf(self);
        std::lock_guard guard(lock_);
        processor = static_cast<unsigned>(DrawLocked(processors_));
        self.raisedOn = this;
        self.raisedAt = now_;
        self.raisedProcessorAt = processorNow;
        self.raisedPacePercent = DrawPacePercentLocked();
        raised_.push_back(&self);
    }
    occupancy_.Enter(self, processor);
}

void Clock::RaisedSectionEnds(ThreadState& self) {
    {
        std::lock_guard guard(lock_);
        self.raisedOn = nullptr;
        raised_.erase(std::remove(raised_.begin(), raised_.end(), &self), raised_.end());
    }
    dpcStarted_.notify_all();
}

void Clock::SpinEnds(ThreadState& self) {
    const int64_t processorNow = ProcessorTimeOf(self);
    std::lock_guard guard(lock_);
    self.spinsForLock.store(false);
    for (RunningDpc& running : dpcsRunning_) {
        if (running.thread != &self) continue;
        running.startedAt = now_;
        running.processorAtStart = processorNow;
    }
    if (self.raisedOn == this) {
        self.raisedAt = now_;
        self.raisedProcessorAt = processorNow;
    }
}

void SpinForLockBegins() {
    if (Machine* machine = CurrentMachineOrNull()) machine->Get<DispatchWatch>().SpinBegins();
    CurrentThreadState().spinsForLock.store(true);
}

void SpinForLockEnds() {
    ThreadState& self = CurrentThreadState();
    Machine* machine = CurrentMachineOrNull();
    if (machine != nullptr) machine->Get<DispatchWatch>().SpinEnds();
    if (machine != nullptr && machine->Get<Clock>().Contended()) machine->Get<Clock>().SpinEnds(self);
    else self.spinsForLock.store(false);
}

unsigned Clock::CurrentProcessorLocked() {
    const ThreadState& self = CurrentThreadState();
    if (self.runsDpcs || self.occupying == &occupancy_) return self.processor;
    return static_cast<unsigned>(DrawLocked(processors_));
}

void RaisedSectionBegins() {
    ThreadState& self = CurrentThreadState();
    if (self.runsDpcs) return;
    if (Machine* machine = CurrentMachineOrNull()) machine->Get<Clock>().RaisedSectionBegins(self);
}

void RaisedSectionEnds() {
    ThreadState& self = CurrentThreadState();
    if (self.occupying != nullptr) self.occupying->Leave(self);
    if (self.raisedOn == nullptr) return;
    Clock& clock = *self.raisedOn;
    clock.RaisedSectionEnds(self);
    clock.ReachPreemptionPoint();
}

void Clock::SetPreemptionPoint(std::function<void()> point) {
    std::lock_guard guard(preemptionLock_);
    preemptionPoint_ = point ? std::make_shared<const std::function<void()>>(std::move(point)) : nullptr;
    hasPreemptionPoint_.store(preemptionPoint_ != nullptr);
}

void Clock::ReachPreemptionPoint() {
    if (!hasPreemptionPoint_.load(std::memory_order_relaxed)) return;
    std::shared_ptr<const std::function<void()>> point;
    {
        std::lock_guard guard(preemptionLock_);
        point = preemptionPoint_;
    }
    if (point) (*point)();
}

void Clock::HoldForLateDpcsLocked(std::unique_lock<std::mutex>& lock, Ticks instant) {
    // Nothing waits to start, runs or is raised: nothing to hold time for
    // (asked before every step of time, mostly when the machine is idle).
    if (!contended_ || (dpcsWaiting_.empty() && dpcsRunning_.empty() && raised_.empty())) return;
    const auto start = std::chrono::steady_clock::now();
    const auto dpcGiveUp = start + kContendedDpcHoldLimit;
    const auto raisedGiveUp = start + kContendedRaisedHoldLimit;
    while (!stopping_) {
        const auto now = std::chrono::steady_clock::now();
        const bool dpc = now < dpcGiveUp && DpcTooLateLocked(instant);
        const bool raised = now < raisedGiveUp && RaisedTooLongLocked(instant);
        if (!dpc && !raised) return;
        // Code that spends processor time lets time run on without telling.
        dpcStarted_.wait_until(lock, std::min(dpc ? dpcGiveUp : raisedGiveUp, now + kContendedPacePoll));
    }
}

void Clock::SetTestThreadWaits(TestThreadWaits policy) {
    std::lock_guard guard(lock_);
    testThreadWaits_ = policy;
}

void Clock::RunUntilLocked(std::unique_lock<std::mutex>& lock, const bool& done) {
    if (mode_ != ClockMode::Virtual || testThreadWaits_ != TestThreadWaits::MoveTime || done) return;
    if (advancingThread_ == std::this_thread::get_id())
        Fail("a clock callback waits in the kernel on virtual time, which cannot move while it runs");
    if (contended_) return;  // the ticker moves time (BlockLocked tells it who waits)
    lock.unlock();
    std::unique_lock advancing(advanceLock_, std::try_to_lock);
    lock.lock();
    if (!advancing.owns_lock()) return;  // another thread drives time
    advancingThread_ = std::this_thread::get_id();
    BeginDpcsInPlaceLocked();
    WaitSettledLocked(lock, &done);
    const Ticks start = now_;
    while (!done && !events_.Empty()) {
        if (events_.FirstDue() - start > kRunUntilLimit)
            Fail("a wait on a thread the kernel did not start would move virtual time by over five minutes");
        RunNextInstantLocked(lock);
        // Once time has moved, everything the instant woke reacts first, as
        // in Advance, even when this wait is already satisfied.
        WaitSettledLocked(lock);
    }
    EndDpcsInPlaceLocked();
    advancingThread_ = std::thread::id();
    lock.unlock();
    advancing.unlock();
    lock.lock();
}

void Clock::Settle() { Advance(std::chrono::nanoseconds(0)); }

void Clock::PassTime(std::chrono::nanoseconds duration) {
    if (!contended_) {
        Advance(duration);
        return;
    }
    ThreadState& self = CurrentThreadState();
    if (self.trackedBy != nullptr) Fail("PassTime from a thread the kernel started");
    if (duration.count() < 0) Fail("PassTime by a negative duration");
    struct Waiter {
        ThreadState& thread;
        bool passed;
    } waiter{self, false};
    std::unique_lock lock(lock_);
    if (advancingThread_ == std::this_thread::get_id()) Fail("PassTime from a clock callback");
    ScheduleLocked(now_ + std::max<Ticks>(1, ToTicks(duration)), [this, &waiter] {
        waiter.passed = true;
        WakeLocked(waiter.thread);
    });
    BlockLocked(lock, self, waiter.passed);
}

void Clock::RealTimeLoop() {
    MachineScope scope(machine_);
    std::unique_lock lock(lock_);
    while (!stopping_) {
        if (events_.Empty()) {
            realTimeWake_.wait(lock);
            continue;
        }
        const Ticks due = events_.FirstDue();
        if (due > NowLocked()) {
            realTimeWake_.wait_until(lock, realStart_ + std::chrono::nanoseconds(due * 100));
            continue;
        }
        RunFirstEventLocked(lock);
    }
}

void Clock::BlockLocked(std::unique_lock<std::mutex>& lock, ThreadState& self, const bool& done) {
    if (done) return;
    if (self.trackedBy == this) {
        self.blocked = true;
        if (--running_ == 0) {
            settled_.notify_all();
            NotifyTickerLocked();
        }
    }
    if (contended_ && self.trackedBy == nullptr) {
        std::erase_if(runningOutside_, [&](const RunningOutside& running) { return running.thread == &self; });
        self.waitingOutsideOn = this;
        ++outsideWaiters_;
        NotifyTickerLocked();
    }
    while (!done) self.wake.wait(lock);
    StopsWaitingOutsideLocked(self);
}

// A woken thread stops counting as waiting when it is woken, not when it
// runs again: a host that is slow to give it a processor would otherwise
// show the ticker an idle machine, and time would jump from event to event
// (seconds of it) before the thread could react. Until it waits in the
// kernel again it counts as running (another thread the kernel did not start
// may wait meanwhile), for kContendedWokenHoldLimit of real time at most: it
// may have ended, or wait for a thread that waits in the kernel.
void Clock::StopsWaitingOutsideLocked(ThreadState& thread) {
    if (thread.waitingOutsideOn != this) return;
    thread.waitingOutsideOn = nullptr;
    --outsideWaiters_;
    runningOutside_.push_back({&thread, std::chrono::steady_clock::now() + kContendedWokenHoldLimit});
}

bool Clock::IdleLocked() {
    if (running_ != 0 || outsideWaiters_ == 0) return false;
    if (runningOutside_.empty()) return true;
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(runningOutside_, [now](const RunningOutside& running) { return running.giveUp <= now; });
    return runningOutside_.empty();
}

void Clock::WakeLocked(ThreadState& thread) {
    if (thread.trackedBy == this && thread.blocked) {
        thread.blocked = false;
        ++running_;
    }
    StopsWaitingOutsideLocked(thread);
    thread.wake.notify_one();
    // An untracked thread may be moving time while it waits (RunUntilLocked):
    // only a settle that also ends on its wait cares. Waking one that waits
    // for the machine alone would just send it back to sleep.
    if (thread.trackedBy == nullptr && settleWaitsOnDone_ > 0) settled_.notify_all();
}

void Clock::ThreadEndsLocked(ThreadState& self) {
    self.trackedBy = nullptr;
    if (--running_ == 0) {
        settled_.notify_all();
        NotifyTickerLocked();
    }
}

void Clock::NotifyTickerLocked() {
    if (contended_ && IdleLocked()) tickerWake_.notify_all();
}

Ticks Clock::TickerTargetLocked() {
    const bool idle = IdleLocked() && !events_.Empty();
    if (idle) return std::max(now_, events_.FirstDue());
    return now_ + ToTicks(kTickerPeriod);
}

void Clock::TickerLoop() {
    MachineScope scope(machine_);
    std::unique_lock lock(lock_);
    while (!stopping_) {
        const bool idle = IdleLocked() && !events_.Empty();
        if (!idle) tickerWake_.wait_for(lock, kTickerPeriod);
        if (stopping_) break;
        // The same order as Advance: the right to move time, then the lock;
        // when nobody holds that right, taken at once without letting go.
        std::unique_lock advancing(advanceLock_, std::try_to_lock);
        if (!advancing.owns_lock()) {
            lock.unlock();
            advancing.lock();
            lock.lock();
            if (stopping_) break;
        }
        advancingThread_ = std::this_thread::get_id();
        MoveTimeLocked(lock, TickerTargetLocked(), false);
        advancingThread_ = std::thread::id();
        // Let go between steps: an idle machine goes straight on to its next
        // event, and a thread the step woke needs the lock to return.
        lock.unlock();
        advancing.unlock();
        lock.lock();
    }
}

ULONG Clock::SetTimerResolution(ULONG desiredTime, bool set) {
    std::lock_guard guard(lock_);
    if (set) {
        resolutionRequests_.insert(std::max(desiredTime, kFinestTimerResolution));
    } else if (!resolutionRequests_.empty()) {
        // A driver clears the request it made; without a match, its finest one.
        auto mine = resolutionRequests_.find(std::max(desiredTime, kFinestTimerResolution));
        resolutionRequests_.erase(mine != resolutionRequests_.end() ? mine : resolutionRequests_.begin());
    }
    return resolutionRequests_.empty() ? kDefaultTimerResolution : *resolutionRequests_.begin();
}

ULONG Clock::TimerResolution() const {
    std::lock_guard guard(lock_);
    return resolutionRequests_.empty() ? kDefaultTimerResolution : *resolutionRequests_.begin();
}

}  // namespace kernel
