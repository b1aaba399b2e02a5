/*
 * Runs I/O work items through allocation, queueing and freeing, and checks what their routines
 * record about their own runs. A routine gets its log as the context pointer and fills it in on a
 * worker thread, while the test thread moves the clock. The log has no lock, so the test reads it
 * only after the clock call that lets the queued work run.
 */
#include "platform/kernel/work_item.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kernel_fixture.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/timer.h"

namespace kernel {
namespace {

struct WorkLog {
    std::vector<int> order;
    std::vector<KIRQL> irqls;
    std::thread::id thread;
    PIO_WORKITEM item = nullptr;
};

// Each Id makes a separate function, so the numbers in `order` tell which queued routine ran and
// in what sequence.
template <int Id>
VOID Work(PDEVICE_OBJECT device, PVOID context) {
    auto* log = static_cast<WorkLog*>(context);
    EXPECT_EQ(device, reinterpret_cast<PDEVICE_OBJECT>(0x1000));
    log->order.push_back(Id);
    log->irqls.push_back(KeGetCurrentIrql());
    log->thread = std::this_thread::get_id();
}

using WorkItemTest = KernelTest;

TEST_F(WorkItemTest, ItemsRunInOrderAtPassiveOnAWorkerThread) {
    auto* device = reinterpret_cast<PDEVICE_OBJECT>(0x1000);
    WorkLog log;
    PIO_WORKITEM items[3];
    for (PIO_WORKITEM& item : items) item = IoAllocateWorkItem(device);
    IoQueueWorkItem(items[0], &Work<1>, DelayedWorkQueue, &log);
    IoQueueWorkItem(items[1], &Work<2>, DelayedWorkQueue, &log);
    IoQueueWorkItem(items[2], &Work<3>, DelayedWorkQueue, &log);
    clock.Settle();
    EXPECT_EQ(log.order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(log.irqls, (std::vector<KIRQL>(3, PASSIVE_LEVEL)));
    EXPECT_NE(log.thread, std::this_thread::get_id());
    // Re-queued after it ran, on the other queue.
    IoQueueWorkItem(items[0], &Work<4>, CriticalWorkQueue, &log);
    clock.Settle();
    EXPECT_EQ(log.order.back(), 4);
    for (PIO_WORKITEM item : items) IoFreeWorkItem(item);
}

// The selective-suspend pattern: a timer's DPC queues a work item that frees itself.
struct SuspendCheck {
    KTIMER timer;
    KDPC dpc;
    PIO_WORKITEM item = nullptr;
    std::vector<Ticks> ranAt;
};

VOID SuspendWork(PDEVICE_OBJECT, PVOID context) {
    auto* check = static_cast<SuspendCheck*>(context);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    check->ranAt.push_back(CurrentMachine().Get<Clock>().Now());
    IoFreeWorkItem(check->item);
}

VOID SuspendDpc(KDPC*, PVOID context, PVOID, PVOID) {
    auto* check = static_cast<SuspendCheck*>(context);
    // Stored before the item is queued: SuspendWork frees whatever `check->item` holds when it
    // runs.
    check->item = IoAllocateWorkItem(nullptr);
    IoQueueWorkItem(check->item, &SuspendWork, DelayedWorkQueue, check);
}

TEST_F(WorkItemTest, TimerDpcQueuesAnItemThatFreesItself) {
    SuspendCheck check;
    KeInitializeTimer(&check.timer);
    KeInitializeDpc(&check.dpc, &SuspendDpc, &check);
    // Due first after 5 s, then every 5000 ms, so advancing 15 s expires it at 5, 10 and 15 s, the
    // last right at the end of the advance.
    KeSetTimerEx(&check.timer, Relative(5s), 5000, &check.dpc);
    clock.Advance(15s);
    EXPECT_EQ(check.ranAt, (std::vector<Ticks>{5 * kTicksPerSecond, 10 * kTicksPerSecond, 15 * kTicksPerSecond}));
    // A periodic timer stays set after it expires, and this one lives in the test's stack frame.
    KeCancelTimer(&check.timer);
}

TEST_F(WorkItemTest, AllocationFailureGivesNoItem) {
    machine.Get<PoolLedger>().FailNthAllocationOfTag(PoolTag("IoWk"), 1);
    EXPECT_EQ(IoAllocateWorkItem(nullptr), nullptr);
}

}  // namespace
}  // namespace kernel
