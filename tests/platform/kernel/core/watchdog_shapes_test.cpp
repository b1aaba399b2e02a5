// What the DPC watchdog takes for a runaway, at its default limits: a table
// of shapes of work, spinning and a host's stalls (reported or not), each
// run as a DPC and as a spin-lock hold, with the verdict each must get. The machine notes a
// runaway here instead of stopping (the verifier's death rows see the stop
// itself), so every shape runs in this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/thread_state.h"
#include "watchdog_probes.h"

namespace kernel {
namespace {

using namespace std::chrono_literals;

// Another processor's thread that takes a spin lock when asked and keeps it
// until the asking thread spins for it: the asker's acquisition is contended
// every time, whatever the host's scheduling. A long spin (`spinFor` of the
// asker's processor time) passes in virtual time, charged to the spinning
// thread's clock: a spinner that yields to the holder, as the lock's does,
// gathers processor time only slowly on a loaded host. Watched while it
// spins, the spin is charged in steps, the watch looking after each.
class Contender {
public:
    static constexpr auto kStep = 10ms;

    Contender(std::chrono::nanoseconds spinFor, bool watchedWhileSpinning)
        : spinFor_(spinFor.count()),
          watch_(watchedWhileSpinning ? &CurrentMachine().Get<DispatchWatch>() : nullptr) {
        KeInitializeSpinLock(&lock_);
        thread_ = std::thread([this] { Serve(); });
    }
    ~Contender() {
        Tell(State::Ending);
        thread_.join();
    }
    Contender(const Contender&) = delete;
    Contender& operator=(const Contender&) = delete;

    // Called at DISPATCH_LEVEL: spins for the lock the contender holds, gets
    // it, and lets it go. Until the contender holds it the caller sleeps on
    // the host, spending nothing: on a loaded host that wait may be long,
    // and it is no work of the section's.
    void SpinForLock() {
        ThreadState& self = CurrentThreadState();
        asker_.store(&self);
        Tell(State::Asked);
        {
            std::unique_lock lock(wakeLock_);
            told_.wait(lock, [this] { return state_.load() == State::Holding; });
        }
        KeAcquireSpinLockAtDpcLevel(&lock_);
        // The spin's host time, beside the processor time the contender charged.
        ProcessorTimeMeter::PassHostTimeWithoutRunning(std::chrono::nanoseconds(spinFor_));
        KeReleaseSpinLockFromDpcLevel(&lock_);
    }

private:
    enum class State { Idle, Asked, Holding, Ending };

    void Tell(State state) {
        {
            std::lock_guard guard(wakeLock_);
            state_.store(state);
        }
        told_.notify_all();
    }

    void Serve() {
        for (;;) {
            {
                std::unique_lock lock(wakeLock_);
                told_.wait(lock, [this] { return state_.load() == State::Asked || state_.load() == State::Ending; });
            }
            if (state_.load() == State::Ending) return;
            ThreadState& asker = *asker_.load();
            KIRQL old;
            KeAcquireSpinLock(&lock_, &old);
            Tell(State::Holding);
            while (!asker.spinsForLock.load()) std::this_thread::yield();
            for (int64_t charged = 0; charged < spinFor_;) {
                const int64_t step = watch_ == nullptr ? spinFor_ : std::chrono::nanoseconds(kStep).count();
                asker.processorTimeNotRun.fetch_add(std::min(step, spinFor_ - charged));
                charged += step;
                if (watch_ != nullptr) watch_->WaitForLook();
            }
            state_.store(State::Idle);
            KeReleaseSpinLock(&lock_, old);
        }
    }

    const int64_t spinFor_;
    DispatchWatch* const watch_;
    KSPIN_LOCK lock_{};
    std::atomic<ThreadState*> asker_{nullptr};
    std::atomic<State> state_{State::Idle};
    std::mutex wakeLock_;
    std::condition_variable told_;
    std::thread thread_;
};

// The contender of the row running (made before its section starts).
Contender* gContender = nullptr;

bool Noted() { return !CurrentMachine().Watchdog().NotedRunaways().empty(); }

// A runaway that works `duration` of processor time, spinning for the
// contended lock after each of `intervals` of its own work in turn (none:
// never), until the watchdog notes it; a stopped machine would end it there.
void RunAway(std::chrono::milliseconds duration, const std::vector<std::chrono::milliseconds>& intervals) {
    const auto started = ThreadProcessorTime();
    auto spun = 0ns;
    auto ownWork = [&] { return ThreadProcessorTime() - started - spun; };
    for (size_t turn = 0; ownWork() < duration && !Noted(); ++turn) {
        const auto until = ownWork() + (intervals.empty() ? duration : intervals[turn % intervals.size()]);
        while (ownWork() < until && !Noted()) BurnProcessorTime(1ms);
        if (intervals.empty() || Noted()) continue;
        const auto spinFrom = ThreadProcessorTime();
        gContender->SpinForLock();
        spun += ThreadProcessorTime() - spinFrom;
    }
}

// Polls a flag under the contended lock until the watchdog notes it: the
// lock's holder keeps it `kPollSpin` of every `kPollSpin + kPollWork`, and
// the poller works the rest; or until it has spent `at most` at
// DISPATCH_LEVEL, spinning included.
constexpr auto kPollSpin = 19ms;
constexpr auto kPollWork = 1ms;
// With a look after each poll, a poller is found past half the bound within
// a poll and stopped within a poll past the other half (a poll's work is
// longer than kPollWork: the lock's handover, slower in a loaded build).
constexpr auto kPollWithin = 2 * (kPollSpin + kPollWork) + 10ms;
void PollsUnderAContendedLock(std::chrono::nanoseconds atMost) {
    for (auto spent = 0ns; spent < atMost && !Noted(); spent += kPollSpin + kPollWork) {
        gContender->SpinForLock();
        BurnProcessorTime(kPollWork);
        WatchLooks();
    }
}

// The host takes `stall` in steps of `step`, the watch looking after each:
// one stall at once, or seen growing as the watch on another processor
// sees a stalled processor's clock charged.
void HostTakes(std::chrono::milliseconds stall, std::chrono::milliseconds step) {
    for (auto taken = 0ms; taken < stall; taken += step) {
        StalledFor(std::min(step, stall - taken));
        WatchLooks();
    }
}

// A host that throttles the machine to `share` percent of a processor: each
// 100 ms period the section works its share and the host takes the rest,
// which the watch sees grow, until it has done `work`.
void Throttled(std::chrono::milliseconds work, int share) {
    const auto worksAPeriod = 100ms * share / 100;
    for (auto done = 0ms; done < work; done += worksAPeriod) {
        BurnProcessorTime(worksAPeriod);
        HostTakes(100ms - worksAPeriod, 10ms);
    }
}

// Ten stalls of 100 ms with 5 ms of work before each, the watch looking after
// each stall: reported by the host, or not.
template <void (*stall)(std::chrono::nanoseconds)>
void TrainOfStalls() {
    for (int stalls = 0; stalls < 10; ++stalls) {
        BurnProcessorTime(5ms);
        stall(100ms);
        WatchLooks();
    }
}

// Which bound a stopped shape passes: the limit on its own work, or the
// bound on its time at DISPATCH_LEVEL, spinning included.
enum class Bound { OwnWork, AtDispatch };

struct Shape {
    const char* name;
    SectionBody body;
    bool stopped;
    std::chrono::nanoseconds contenderSpins = 0ns;
    std::chrono::milliseconds limit = 0ms;  // the default's, unless lowered
    // A stop in virtual time comes on cue: this past the limit at most (the
    // looks' steps, the meter's slack and the probe's own work).
    std::chrono::milliseconds stopsWithin = 0ms;
    Bound bound = Bound::OwnWork;
    bool watchedWhileSpinning = false;
};

constexpr auto kEveryHundredMs = 100ms;
// Lowered for the row that spins twice as long and then works 60 % of it:
// only its proportions matter, and its work is real.
constexpr auto kSpinRowLimit = 50ms;

const Shape kShapes[] = {
    {"works a second", [] { RunAway(1s, {}); }, true},
    {"works a second, spinning for a contended lock every 100 ms", [] { RunAway(1s, {kEveryHundredMs}); }, true},
    {"works 2 s, spinning for a contended lock every 100-400 ms",
     [] { RunAway(2s, {100ms, 400ms, 250ms, 150ms, 300ms}); },
     true},
    {"works 3 s, spinning for a contended lock every 100-400 ms",
     [] { RunAway(3s, {400ms, 100ms, 300ms, 200ms}); },
     true},
    {"a host stall of a second that the watch sees grow in 10 ms steps, as it sees work",
     [] { HostTakes(1000ms, 10ms); },
     true,
     0ns,
     0ms,
     25ms},
    {"spins for a lock twice the limit, then works 60 % of it",
     [] {
         gContender->SpinForLock();
         WatchLooks();
         BurnProcessorTime(kSpinRowLimit * 6 / 10);
     },
     false,
     2 * kSpinRowLimit,
     kSpinRowLimit},
    {"a 250 ms host stall", [] { HostTakes(250ms, 250ms); }, false},
    {"a host stall of a second", [] { HostTakes(1000ms, 1000ms); }, false},
    {"six 90 ms stalls back to back, the watch looking after each", [] { HostTakes(540ms, 90ms); }, false},
    {"a 500 ms host stall that the watch sees grow in 10 ms steps", [] { HostTakes(500ms, 10ms); }, false},
    {"50 ms of work while the host takes 90 of every 100 ms", [] { Throttled(50ms, 10); }, false},
    {"150 ms of work while the host takes 75 of every 100 ms", [] { Throttled(150ms, 25); }, false},
    {"250 ms of work while the host takes 50 of every 100 ms", [] { Throttled(250ms, 50); }, false},
    {"polls a flag under a lock another processor holds 95 % of the time",
     [] { PollsUnderAContendedLock(10 * kDefaultAtDispatchLimit); },
     true,
     kPollSpin,
     0ms,
     kPollWithin,
     Bound::AtDispatch},
    {"spins for a lock another processor holds for twice the bound, the watch looking as it spins",
     [] { gContender->SpinForLock(); },
     true,
     2 * kDefaultAtDispatchLimit,
     0ms,
     2 * Contender::kStep + 5ms,
     Bound::AtDispatch,
     true},
    {"polls a flag under a lock another processor holds 95 % of the time, for two thirds of the bound",
     [] { PollsUnderAContendedLock(kDefaultAtDispatchLimit * 2 / 3); },
     false,
     kPollSpin},
    {"ten 100 ms stalls the host does not report, 5 ms of work before each", &TrainOfStalls<&StalledFor>, true},
    {"ten 100 ms stalls the host reports, 5 ms of work before each", &TrainOfStalls<&ReportedStalledFor>, false},
    {"60 ms of work, a 250 ms stall, 60 ms more and a 100 ms stall",
     [] {
         BurnProcessorTime(60ms);
         HostTakes(250ms, 250ms);
         BurnProcessorTime(60ms);
         HostTakes(100ms, 100ms);
     },
     false},
};

enum class Section { Dpc, Hold };

using Milliseconds = std::chrono::duration<double, std::milli>;

void RunSection(Section section, const SectionBody& body) {
    if (section == Section::Dpc) {
        RunDpc(&SectionDpc, Limit::Default, const_cast<SectionBody*>(&body));
        return;
    }
    // A hold's own body, from the row's: the hold holds no context.
    static SectionBody held;
    held = body;
    HoldSpinLock([] { held(); }, Limit::Default);
}

// What the stop of a runaway says, and the time it says it spent, by the
// bound it passed and the section.
const char* const kStops[2][2] = {
    {
        "DPC watchdog: the DPC routine .* ran for ([0-9.]+) ms of processor time; a single DPC may run ([0-9.]+) "
        "ms(, and it has not returned)?$",
        "spin lock .*taken by .* (?:was|has been) held for ([0-9.]+) ms of processor time.*; a spin lock may be held "
        "([0-9.]+) ms$",
    },
    {
        "DPC watchdog: the DPC routine .* ran for ([0-9.]+) ms of processor time, [0-9.]+ ms of it spinning for spin "
        "locks; a single DPC may run ([0-9.]+) ms at DISPATCH_LEVEL, spinning included",
        "spin lock .*taken by .* (?:was|has been) held for ([0-9.]+) ms of processor time, [0-9.]+ ms of it spinning "
        "for spin locks.*; a spin lock may be held ([0-9.]+) ms at DISPATCH_LEVEL, spinning included$",
    },
};

// The one runaway a stopped shape's section is noted as: stopped at the
// limit it names, never before it (and on cue when its time is virtual).
void ExpectStoppedAtTheLimit(const Shape& shape, Section section, const std::vector<std::string>& notes) {
    ASSERT_EQ(notes.size(), 1u) << testing::PrintToString(notes);
    std::smatch stop;
    ASSERT_TRUE(std::regex_search(notes[0], stop,
                                  std::regex(kStops[static_cast<int>(shape.bound)][static_cast<int>(section)])))
        << notes[0];
    const double spent = std::stod(stop[1]), limit = std::stod(stop[2]);
    EXPECT_EQ(limit, Milliseconds(shape.bound == Bound::OwnWork ? kDefaultDpcLimit : kDefaultAtDispatchLimit).count())
        << notes[0];
    EXPECT_GE(spent, limit) << notes[0];
    if (shape.stopsWithin != 0ms) {
        EXPECT_LE(spent, limit + Milliseconds(shape.stopsWithin).count()) << notes[0];
    }
}

TEST(WatchdogShapes, EachShapeIsStoppedOrNotAsItsRowSays) {
    for (const Shape& shape : kShapes) {
        for (Section section : {Section::Dpc, Section::Hold}) {
            SCOPED_TRACE(std::string(shape.name) + (section == Section::Dpc ? ", as a DPC" : ", holding a spin lock"));
            Machine machine;
            MachineScope scope(machine);
            DispatchWatchdog& watchdog = machine.Watchdog();
            watchdog.NoteRunawaysInsteadOfStopping();
            if (shape.limit != 0ms) {
                watchdog.SetDpcLimit(shape.limit);
                watchdog.SetSpinLockHoldLimit(shape.limit);
            }
            Contender contender(shape.contenderSpins, shape.watchedWhileSpinning);
            gContender = &contender;
            RunSection(section, shape.body);
            if (shape.stopped) {
                ExpectStoppedAtTheLimit(shape, section, watchdog.NotedRunaways());
            } else {
                EXPECT_EQ(watchdog.NotedRunaways(), std::vector<std::string>{});
            }
        }
    }
}

}  // namespace
}  // namespace kernel
