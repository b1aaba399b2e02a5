// The kernel's verifier rules, one row each: the wrong code fails loudly
// with the rule's words, as Driver Verifier would stop the machine, and the
// right code beside it passes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/kernel/fp_state.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/lookaside.h"
#include "platform/kernel/low_resources.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/timer.h"
#include "tests/fakes/routine_pattern.h"
#include "watchdog_probes.h"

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

// A routine that runs away for a second of processor time, which the default
// limits catch in every build, however much the build slows it.
void RunsAwayForASecond() { BurnProcessorTime(std::chrono::seconds(1)); }
VOID RunsAwayForASecondDpc(KDPC*, PVOID, PVOID, PVOID) { RunsAwayForASecond(); }
// One stall of a second, which the watch finds past half the limit, after
// which nothing grows: the shape table (watchdog_shapes_test.cpp) tries the
// rest.
void StalledOnceForASecond() {
    StalledFor(std::chrono::seconds(1));
    WatchLooks();
}
constexpr SectionBody kStalledOnceForASecond = &StalledOnceForASecond;
const std::string kRunawayDpcStop =
    "DPC watchdog: the DPC routine " + DpcRoutine(&RunsAwayForASecondDpc, "RunsAwayForASecondDpc") +
    " ran for [0-9.]+ ms of processor time; a single DPC may run 750.0 ms";
constexpr const char* kRunawayHoldStop =
    "spin lock .*taken by .* (was|has been) held for [0-9.]+ ms of processor time.*; a spin lock may be held 750.0 ms";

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
    {"DPC running away for a second, in any build; a short one beside a stall of a second is not",
     [] { RunDpc(&RunsAwayForASecondDpc, Limit::Default); },
     kRunawayDpcStop,
     [] { RunDpc(&SectionDpc, Limit::Default, const_cast<SectionBody*>(&kStalledOnceForASecond)); }},
    {"spin lock held for a second, in any build; a short hold beside a stall of a second is not",
     [] { HoldSpinLock(&RunsAwayForASecond, Limit::Default); },
     kRunawayHoldStop,
     [] { HoldSpinLock(&StalledOnceForASecond, Limit::Default); }},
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
