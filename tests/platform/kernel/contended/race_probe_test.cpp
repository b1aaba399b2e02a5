// The probe that showed the deterministic clock too kind: a timer DPC and the
// test thread both touch one counter. In race-hunting time they run at once,
// so ThreadSanitizer reports the unguarded counter; under a spin lock the
// same code is clean. (Without ThreadSanitizer only the guarded half runs.)
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/kernel/clock.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/spin_lock.h"
#include "platform/kernel/timer.h"
#include "tests/fakes/machine_modes.h"
#include "tests/fakes/race_reports.h"
#include "tests/fakes/thread_sanitizer.h"

namespace kernel {
namespace {

using namespace std::chrono_literals;

enum class Guard { None, SpinLock };

struct Shared {
    Guard guard = Guard::None;
    KSPIN_LOCK lock = 0;
    long counter = 0;
    std::atomic<int> ticks{0};

    void Touch() {
        if (guard == Guard::None) {
            ++counter;
            return;
        }
        KIRQL old;
        KeAcquireSpinLock(&lock, &old);
        ++counter;
        KeReleaseSpinLock(&lock, old);
    }
    static VOID Tick(KDPC*, PVOID context, PVOID, PVOID) {
        auto* self = static_cast<Shared*>(context);
        self->Touch();
        ++self->ticks;
    }
};

// A 1 ms periodic timer DPC touches the counter while the test thread does
// too, for a few dozen ticks, with no kernel call in between that could order
// them. Returns the counter.
long RunProbe(const fakes::MachineMode& mode, Guard guard) {
    Machine machine;
    MachineScope scope(machine);
    mode.Apply(machine);
    // The sanitizer may report the unguarded counter's race from inside the
    // DPC, where symbolizing its stacks spends up to a second of processor
    // time: the single-DPC limit stands aside for it.
    if (guard == Guard::None) machine.Watchdog().SetDpcLimit(30s);
    Shared shared;
    shared.guard = guard;
    KeInitializeSpinLock(&shared.lock);
    KDPC dpc;
    KeInitializeDpc(&dpc, &Shared::Tick, &shared);
    KTIMER timer;
    KeInitializeTimerEx(&timer, NotificationTimer);
    KeSetTimerEx(&timer, LARGE_INTEGER{.QuadPart = -kTicksPerMillisecond}, 1, &dpc);
    // On a loaded machine the DPC may have ticked many times before this
    // thread runs again: the thread touches first, then waits for thirty
    // ticks after its own first touch, so some of them follow its writes.
    long touches = 0;
    const int ticksBefore = shared.ticks;
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    do {
        shared.Touch();
        ++touches;
        std::this_thread::yield();
    } while (shared.ticks < ticksBefore + 30 && std::chrono::steady_clock::now() < giveUp);
    KeCancelTimer(&timer);
    KeFlushQueuedDpcs();
    return shared.counter - touches;  // the DPC's share
}

TEST(RaceProbe, GuardedCounterIsCleanInEveryMode) {
    for (const fakes::MachineMode& mode : fakes::RaceHuntingModes()) {
        SCOPED_TRACE(mode.Name());
        EXPECT_GE(RunProbe(mode, Guard::SpinLock), 30);
    }
}

TEST(RaceProbeDeathTest, UnguardedCounterIsReportedInRaceHuntingTime) {
    if (!fakes::kThreadSanitizer) GTEST_SKIP() << "needs a ThreadSanitizer build (make test-tsan)";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fakes::MachineMode mode = fakes::RaceHuntingModes().front();
    // The report is what counts, whether the sanitizer then halts or not.
    // One probe is not always seen on a loaded machine (the sanitizer keeps a
    // bounded history of each word's accesses), so the child probes again
    // until the sanitizer has reported, a few times at most.
    EXPECT_EXIT(
        {
            for (int probe = 0; probe < 8 && fakes::RaceReportsSoFar() == 0; ++probe) RunProbe(mode, Guard::None);
            std::_Exit(0);
        },
        [](int) { return true; }, "ThreadSanitizer: data race");
}

}  // namespace
}  // namespace kernel
