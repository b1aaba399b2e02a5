// The kernel's verifier rules, one row each: the wrong code fails loudly
// with the rule's words, as Driver Verifier would stop the machine, and the
// right code beside it passes.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <string>

#include "platform/kernel/clock.h"
#include "platform/kernel/dispatch_watch.h"
#include "platform/kernel/dispatch_watchdog.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/fp_state.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/lookaside.h"
#include "platform/kernel/low_resources.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/spin_lock.h"
#include "platform/kernel/timer.h"
#include "tests/fakes/routine_pattern.h"

namespace kernel {
namespace {

constexpr ULONG kTag = PoolTag("Vrfy");

struct VerifierRow {
    const char* rule;
    void (*wrong)();
    std::string message;  // what the failure says
    void (*right)();
};

void RaiseToDispatch() {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
}

// Processor time, not host time: a loaded host must not make a probe pass.
void BurnProcessorTime(std::chrono::milliseconds duration) {
    auto now = [] {
        timespec spent{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
        return std::chrono::seconds(spent.tv_sec) + std::chrono::nanoseconds(spent.tv_nsec);
    };
    const auto until = now() + duration;
    while (now() < until) {
    }
}

// A driver as the pool sees it: whatever runs in its scope is its own.
const char kProbeDriver = 0;

void LeakAtUnload(bool freeFirst) {
    PVOID block;
    {
        PoolOwnerScope driverCode(&kProbeDriver);
        block = ExAllocatePoolWithTag(NonPagedPoolNx, 40, kTag);
    }
    if (freeFirst) ExFreePoolWithTag(block, kTag);
    CurrentMachine().Get<PoolLedger>().CheckUnloaded(&kProbeDriver, "\\Driver\\probe");
}

constexpr auto kLoweredLimit = std::chrono::milliseconds(5);
// Long enough past a lowered limit that the watch, however late its looks
// come on a loaded host, finds a probe past it and growing; it stops the
// probe at its second look, long before the end.
constexpr auto kPastLoweredLimit = 100 * kLoweredLimit;
// DPC routines that run away; the stop names each.
VOID BurnsPastTheLoweredLimit(KDPC*, PVOID, PVOID, PVOID) { BurnProcessorTime(kPastLoweredLimit); }
VOID NeverReturns(KDPC*, PVOID, PVOID, PVOID) { BurnProcessorTime(std::chrono::hours(1)); }
// The pattern of a stop's name for a DPC routine of this file.
std::string DpcRoutine(PKDEFERRED_ROUTINE routine, const char* name) {
    return fakes::RoutinePattern(reinterpret_cast<const void*>(routine),
                                 std::string("kernel::(anonymous namespace)::") + name);
}

// The machine's own limits, or ones a probe lowers to be caught quickly.
enum class Limit { Lowered, Default };

// A DPC queued by the test thread runs as the test moves time.
void RunDpc(PKDEFERRED_ROUTINE routine, Limit limit = Limit::Lowered, PVOID context = nullptr) {
    if (limit == Limit::Lowered) CurrentMachine().Watchdog().SetDpcLimit(kLoweredLimit);
    KDPC dpc;
    KeInitializeDpc(&dpc, routine, context);
    KeInsertQueueDpc(&dpc, nullptr, nullptr);
    CurrentMachine().Get<Clock>().Settle();
}

void HoldSpinLock(void (*meanwhile)(), Limit limit = Limit::Lowered) {
    if (limit == Limit::Lowered) CurrentMachine().Watchdog().SetSpinLockHoldLimit(kLoweredLimit);
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    KIRQL old;
    KeAcquireSpinLock(&lock, &old);
    meanwhile();
    KeReleaseSpinLock(&lock, old);
}

// A DPC the test thread queues on its own processor and waits for: spinning
// at DISPATCH_LEVEL, which keeps the processor from ever running it, or
// lowered, waiting in the kernel.
VOID SignalSpinProbe(KDPC*, PVOID context, PVOID, PVOID) {
    KeSetEvent(static_cast<PRKEVENT>(context), IO_NO_INCREMENT, FALSE);
}

void WaitForOwnProcessorsDpc(bool spinAtDispatch) {
    CurrentMachine().Watchdog().SetDpcLimit(kLoweredLimit);
    KEVENT ran;
    KeInitializeEvent(&ran, NotificationEvent, FALSE);
    KDPC dpc;
    KeInitializeDpc(&dpc, &SignalSpinProbe, &ran);
    const KIRQL old = KeRaiseIrqlToDpcLevel();
    KeInsertQueueDpc(&dpc, nullptr, nullptr);
    if (spinAtDispatch) {
        while (KeReadStateEvent(&ran) == 0) {
        }
    }
    KeLowerIrql(old);
    KeWaitForSingleObject(&ran, Executive, KernelMode, FALSE, nullptr);
}

// A toy driver's start under low resources: it builds pairs of blocks, and
// when either of a pair cannot be had it gives the pair up, freeing what it
// got of it, or (wrongly) keeping it, which its unload then finds.
void ToyDriverStartsUnderLowResources(bool freesWhatItGot) {
    LowResources& low = CurrentMachine().Get<LowResources>();
    low.Enable(7, 300);
    low.DriverStarted(&kProbeDriver);
    {
        PoolOwnerScope driverCode(&kProbeDriver);
        for (int pair = 0; pair < 32; ++pair) {
            PVOID first = ExAllocatePoolWithTag(NonPagedPoolNx, 16, kTag);
            PVOID second = ExAllocatePoolWithTag(NonPagedPoolNx, 16, kTag);
            if (first != nullptr && second != nullptr) {
                ExFreePoolWithTag(second, kTag);
                ExFreePoolWithTag(first, kTag);
                continue;
            }
            if (!freesWhatItGot) continue;
            if (first != nullptr) ExFreePoolWithTag(first, kTag);
            if (second != nullptr) ExFreePoolWithTag(second, kTag);
        }
    }
    CurrentMachine().Get<PoolLedger>().CheckUnloaded(&kProbeDriver, "\\Driver\\toy");
    low.DriverUnloaded(&kProbeDriver);
}

// A loaded host keeps an emulated processor's thread from running: long in
// host time, short in processor time, which is what the limits count.
void KeptFromRunning() { ProcessorTimeMeter::PassHostTimeWithoutRunning(10 * kLoweredLimit); }

// The host takes the processor away from a virtual machine that does not
// report stolen time: processor and host time jump together, as the
// thread's clock charges it whatever the host took.
void StalledFor(std::chrono::nanoseconds duration) {
    ProcessorTimeMeter::PassProcessorTimeWithoutRunning(duration);
    ProcessorTimeMeter::PassHostTimeWithoutRunning(duration);
}
// The watch looks at the calling thread's stretch as it stands.
void WatchLooks() { CurrentMachine().Get<DispatchWatch>().WaitForLook(); }

// A routine that runs away for a second of processor time, which the default
// limits catch in every build, however much the build slows it.
void RunsAwayForASecond() { BurnProcessorTime(std::chrono::seconds(1)); }
VOID RunsAwayForASecondDpc(KDPC*, PVOID, PVOID, PVOID) { RunsAwayForASecond(); }
// Short sections beside what a loaded host takes: a throttled virtual
// machine loses its processors for up to a 100 ms scheduling period at a
// time. Two and a half periods in one go; periods back to back, the watch
// looking after each, until a look finds the section past the limit, and
// one more, by which it grew less than the confirming growth since that
// look; and one stall longer than the limit, which the watch finds past it,
// after which nothing grows.
void StalledTwoAndAHalfPeriods() { StalledFor(std::chrono::milliseconds(250)); }
constexpr auto kStalledPeriod = std::chrono::milliseconds(90);
constexpr int kPeriodsUnderTheLimit = 3;
// What the section's own work, and a look's wait, may add beside the stalls.
constexpr auto kOwnWork = std::chrono::milliseconds(20);
constexpr auto kDefaultConfirmingGrowth =
    std::chrono::nanoseconds(ConfirmingGrowth(std::chrono::nanoseconds(kDefaultDpcLimit).count()));
static_assert(kDefaultSpinLockHoldLimit == kDefaultDpcLimit);
static_assert(kPeriodsUnderTheLimit * kStalledPeriod + kOwnWork < kDefaultDpcLimit,
              "no look finds the first periods past the limit");
static_assert((kPeriodsUnderTheLimit + 1) * kStalledPeriod >
                  kDefaultDpcLimit + std::chrono::nanoseconds(ProcessorTimeMeter::kSlack) + kOwnWork,
              "the look after the next period finds the section past the limit");
static_assert(kStalledPeriod + kOwnWork < kDefaultConfirmingGrowth, "one more period does not confirm that look");
static_assert(kStalledPeriod > kDefaultDpcLimit / 5,
              "a confirming growth of a fifth of the limit or less would stop the section at its last look");
void StalledPeriodsBackToBackPastTheLimit() {
    for (int period = 0; period < kPeriodsUnderTheLimit + 2; ++period) {
        StalledFor(kStalledPeriod);
        WatchLooks();
    }
}
void StalledOnceForASecond() {
    StalledFor(std::chrono::seconds(1));
    WatchLooks();
}
// The host's stalls above, each tried beside a short DPC and beside a short
// spin-lock hold.
using HostStall = void (*)();
const HostStall kHostStalls[] = {&StalledTwoAndAHalfPeriods, &StalledPeriodsBackToBackPastTheLimit,
                                 &StalledOnceForASecond};
// A short DPC beside the host stall its context points to.
VOID StalledDpc(KDPC*, PVOID context, PVOID, PVOID) { (*static_cast<const HostStall*>(context))(); }
const std::string kRunawayDpcStop =
    "DPC watchdog: the DPC routine " + DpcRoutine(&RunsAwayForASecondDpc, "RunsAwayForASecondDpc") +
    " ran for [0-9.]+ ms of processor time; a single DPC may run 300.0 ms";
constexpr const char* kRunawayHoldStop =
    "spin lock .*taken by .* (was|has been) held for [0-9.]+ ms of processor time.*; a spin lock may be held 300.0 ms";

const VerifierRow kVerifierRows[] = {
    {"driver unloaded with a pool block still outstanding",
     [] { LeakAtUnload(false); },
     "driver .Driver.probe unloaded with 1 pool blocks it allocated still outstanding:\n  'Vrfy' 40 bytes at",
     [] { LeakAtUnload(true); }},
    {"DPC past the single-DPC watchdog",
     [] { RunDpc(&BurnsPastTheLoweredLimit); },
     "DPC watchdog: the DPC routine " + DpcRoutine(&BurnsPastTheLoweredLimit, "BurnsPastTheLoweredLimit") +
         " ran for [0-9.]+ ms of processor time; a single DPC may run 5.0 ms",
     [] { RunDpc([](KDPC*, PVOID, PVOID, PVOID) { KeptFromRunning(); }); }},
    {"DPC that never returns",
     [] { RunDpc(&NeverReturns); },
     "DPC watchdog: the DPC routine " + DpcRoutine(&NeverReturns, "NeverReturns") +
         " ran for [0-9.]+ ms of processor time; a single DPC may run 5.0 ms, and it has not returned",
     [] { RunDpc([](KDPC*, PVOID, PVOID, PVOID) {}); }},
    {"spin lock never released",
     [] { HoldSpinLock([] { BurnProcessorTime(std::chrono::hours(1)); }); },
     "DPC watchdog: a spin lock taken by .* has been held for [0-9.]+ ms of processor time on processor 0 and is "
     "not released; a spin lock may be held 5.0 ms",
     [] { HoldSpinLock([] {}); }},
    {"spin lock held past its limit",
     [] { HoldSpinLock([] { BurnProcessorTime(kPastLoweredLimit); }); },
     "spin lock .*taken by .* (was|has been) held for [0-9.]+ ms of processor time.*; a spin lock may be held 5.0 ms",
     [] { HoldSpinLock(&KeptFromRunning); }},
    {"DPC running away for a second, in any build; a short one beside any of the host stalls is not",
     [] { RunDpc(&RunsAwayForASecondDpc, Limit::Default); },
     kRunawayDpcStop,
     [] {
         for (const HostStall& stall : kHostStalls) RunDpc(&StalledDpc, Limit::Default, const_cast<HostStall*>(&stall));
     }},
    {"spin lock held for a second, in any build; a short hold beside any of the host stalls is not",
     [] { HoldSpinLock(&RunsAwayForASecond, Limit::Default); },
     kRunawayHoldStop,
     [] {
         for (HostStall stall : kHostStalls) HoldSpinLock(stall, Limit::Default);
     }},
    {"a DPC spin on its own processor",
     [] { WaitForOwnProcessorsDpc(true); },
     "processor 0: a thread at DISPATCH_LEVEL on it spent [0-9.]+ ms of processor time while the DPC routine " +
         DpcRoutine(&SignalSpinProbe, "SignalSpinProbe") +
         ", queued on that processor, waited for it to lower its IRQL",
     [] { WaitForOwnProcessorsDpc(false); }},
    {"an allocation failure under low resources handled wrongly",
     [] { ToyDriverStartsUnderLowResources(false); },
     "driver .Driver.toy unloaded with [0-9]+ pool blocks it allocated still outstanding",
     [] { ToyDriverStartsUnderLowResources(true); }},
    {"lookaside list deleted with entries out",
     [] {
         NPAGED_LOOKASIDE_LIST list;
         ExInitializeNPagedLookasideList(&list, nullptr, nullptr, 0, 32, kTag, 0);
         ExAllocateFromNPagedLookasideList(&list);
         ExDeleteNPagedLookasideList(&list);
     },
     "ExDeleteNPagedLookasideList with 1 entries still out",
     [] {
         NPAGED_LOOKASIDE_LIST list;
         ExInitializeNPagedLookasideList(&list, nullptr, nullptr, 0, 32, kTag, 0);
         ExFreeToNPagedLookasideList(&list, ExAllocateFromNPagedLookasideList(&list));
         ExDeleteNPagedLookasideList(&list);
     }},
    {"spin lock released at another IRQL than it was acquired at",
     [] {
         KSPIN_LOCK lock;
         KeInitializeSpinLock(&lock);
         KIRQL old;
         KeAcquireSpinLock(&lock, &old);
         KeLowerIrql(PASSIVE_LEVEL);
         KeReleaseSpinLock(&lock, old);
     },
     "KeReleaseSpinLock at IRQL 0: a spin lock is released at the DISPATCH_LEVEL",
     [] {
         KSPIN_LOCK lock;
         KeInitializeSpinLock(&lock);
         KIRQL old;
         KeAcquireSpinLock(&lock, &old);
         KeReleaseSpinLock(&lock, old);
     }},
    {"spin lock taken at DPC level released after a raise",
     [] {
         KSPIN_LOCK lock;
         KeInitializeSpinLock(&lock);
         RaiseToDispatch();
         KeAcquireSpinLockAtDpcLevel(&lock);
         KIRQL dispatch;
         KeRaiseIrql(HIGH_LEVEL, &dispatch);
         KeReleaseSpinLockFromDpcLevel(&lock);
     },
     "KeReleaseSpinLockFromDpcLevel at IRQL 15",
     [] {
         KSPIN_LOCK lock;
         KeInitializeSpinLock(&lock);
         RaiseToDispatch();
         KeAcquireSpinLockAtDpcLevel(&lock);
         KeReleaseSpinLockFromDpcLevel(&lock);
         KeLowerIrql(PASSIVE_LEVEL);
     }},
    {"paged pool allocated at DISPATCH_LEVEL",
     [] {
         RaiseToDispatch();
         ExAllocatePoolWithTag(PagedPool, 8, kTag);
     },
     "ExAllocatePoolWithTag called at IRQL 2",
     [] {
         RaiseToDispatch();
         ExFreePoolWithTag(ExAllocatePoolWithTag(NonPagedPoolNx, 8, kTag), kTag);
         KeLowerIrql(PASSIVE_LEVEL);
     }},
    {"paged pool freed at DISPATCH_LEVEL",
     [] {
         PVOID block = ExAllocatePoolWithTag(PagedPool, 8, kTag);
         RaiseToDispatch();
         ExFreePoolWithTag(block, kTag);
     },
     "freeing paged pool called at IRQL 2",
     [] { ExFreePoolWithTag(ExAllocatePoolWithTag(PagedPool, 8, kTag), kTag); }},
    {"AVX registers in kernel context without an extended-state save",
     [] {
         RaiseToDispatch();
         RequireAvxRegisters("a kernel");
     },
     "AVX state not saved: a kernel uses AVX registers",
     [] {
         RaiseToDispatch();
         XSTATE_SAVE save;
         KeSaveExtendedProcessorState(XSTATE_MASK_AVX, &save);
         RequireAvxRegisters("a kernel");
         KeRestoreExtendedProcessorState(&save);
         KeLowerIrql(PASSIVE_LEVEL);
     }},
    {"Wait TRUE not followed by a wait",
     [] {
         KEVENT event;
         KeInitializeEvent(&event, NotificationEvent, FALSE);
         KeSetEvent(&event, IO_NO_INCREMENT, TRUE);
         ExFreePoolWithTag(ExAllocatePoolWithTag(PagedPool, 8, kTag), kTag);
     },
     "ExAllocatePoolWithTag called at IRQL 2",
     [] {
         KEVENT event;
         KeInitializeEvent(&event, NotificationEvent, FALSE);
         KeSetEvent(&event, IO_NO_INCREMENT, TRUE);
         KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
         ExFreePoolWithTag(ExAllocatePoolWithTag(PagedPool, 8, kTag), kTag);
     }},
};

TEST(VerifierTest, RightCodePassesEveryRule) {
    for (const VerifierRow& row : kVerifierRows) {
        SCOPED_TRACE(row.rule);
        Machine machine;
        MachineScope scope(machine);
        row.right();
        EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
        EXPECT_EQ(machine.Get<PoolLedger>().LeakReport(), "");
    }
}

TEST(VerifierDeathTest, WrongCodeFailsLoudlyWithTheRulesWords) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const VerifierRow& row : kVerifierRows) {
        SCOPED_TRACE(row.rule);
        EXPECT_DEATH(
            {
                Machine machine;
                MachineScope scope(machine);
                row.wrong();
            },
            row.message);
    }
}

}  // namespace
}  // namespace kernel
