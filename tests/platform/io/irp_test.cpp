/*
 * Follows I/O request packets down a two-device stack and back up through their completion
 * routines. A test chooses what the lower device does, and sometimes the upper one, sends an IRP
 * with IoCallDriver and then looks at the logged calls, the IRP or the caller's buffers. The
 * creator's completion routine stops completion at the top, so the test still owns the IRP and
 * frees it. The built control request at the end is different: its IRP is freed by completion
 * itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "io_test_driver.h"
#include "platform/io/device_control.h"

namespace io {
namespace {

// Records the completion routines that ran, in order.
struct CompletionLog {
    std::vector<const char*> calls;
    std::vector<PDEVICE_OBJECT> devices;
    // Returned by the upper routine. STATUS_SUCCESS lets completion go on upwards,
    // STATUS_MORE_PROCESSING_REQUIRED stops it there.
    NTSTATUS answer = STATUS_SUCCESS;
    bool sawPendingReturned = false;
};

NTSTATUS LogCompletion(const char* name, PDEVICE_OBJECT device, PIRP irp, PVOID context) {
    auto* log = static_cast<CompletionLog*>(context);
    log->calls.push_back(name);
    log->devices.push_back(device);
    // Overwritten by each call, so it reflects the last routine that ran.
    log->sawPendingReturned = irp->PendingReturned != FALSE;
    return log->answer;
}
// Logs the call but drops the log's answer, so the IRP stays with the test whatever the upper
// routine is told to return.
NTSTATUS CreatorCompletion(PDEVICE_OBJECT device, PIRP irp, PVOID context) {
    (void)LogCompletion("creator", device, irp, context);
    return STATUS_MORE_PROCESSING_REQUIRED;  // the creator frees the IRP
}
NTSTATUS UpperCompletion(PDEVICE_OBJECT device, PIRP irp, PVOID context) {
    return LogCompletion("upper", device, irp, context);
}

class IrpTest : public io_test::StackFixture {
protected:
    // Allocates one stack location per device, two in this stack. The creator's routine goes into
    // the next location, which becomes the upper device's current one, so it runs last on the way
    // up. The log is passed by address and must outlive the completion.
    PIRP NewIrp(CompletionLog& log) {
        PIRP irp = IoAllocateIrp(upper_->StackSize, FALSE);
        IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        IoSetCompletionRoutine(irp, &CreatorCompletion, &log, TRUE, TRUE, TRUE);
        return irp;
    }
    void CompleteWith(NTSTATUS status) {
        // Captures the status by value, because the handler runs after this call has returned.
        lowerDispatch_ = [status](PDEVICE_OBJECT, PIRP irp) {
            irp->IoStatus.Status = status;
            IoCompleteRequest(irp, IO_NO_INCREMENT);
            return status;
        };
    }
};

// A final status and cancel state, the three flags given to IoSetCompletionRoutine, and whether
// the upper routine must then run.
struct InvokeCase {
    const char* name;
    NTSTATUS status;
    bool cancel;
    BOOLEAN onSuccess, onError, onCancel;
    bool invoked;
};
const InvokeCase kInvokeCases[] = {
    {"success, success flag", STATUS_SUCCESS, false, TRUE, FALSE, FALSE, true},
    {"success, error flag only", STATUS_SUCCESS, false, FALSE, TRUE, FALSE, false},
    {"warning counts as error", STATUS_BUFFER_OVERFLOW, false, FALSE, TRUE, FALSE, true},
    {"error, success flag only", STATUS_UNSUCCESSFUL, false, TRUE, FALSE, FALSE, false},
    {"error, error flag", STATUS_UNSUCCESSFUL, false, FALSE, TRUE, FALSE, true},
    {"cancelled, cancel flag only", STATUS_CANCELLED, true, FALSE, FALSE, TRUE, true},
    {"cancelled, success flag only", STATUS_CANCELLED, true, TRUE, FALSE, FALSE, false},
};

TEST_F(IrpTest, CompletionRoutineRunsOnlyForItsFlags) {
    for (const InvokeCase& row : kInvokeCases) {
        SCOPED_TRACE(row.name);
        CompletionLog log;
        upperDispatch_ = [&](PDEVICE_OBJECT, PIRP irp) {
            // The copy gives the lower device a location of its own, where the upper routine can
            // be set. With a skip, setting it would overwrite the creator's routine in the shared
            // location.
            IoCopyCurrentIrpStackLocationToNext(irp);
            IoSetCompletionRoutine(irp, &UpperCompletion, &log, row.onSuccess, row.onError, row.onCancel);
            return IoCallDriver(lower_, irp);
        };
        CompleteWith(row.status);
        PIRP irp = NewIrp(log);
        // Set directly, since no cancel routine is involved; the cancelled rows pair it with
        // STATUS_CANCELLED.
        irp->Cancel = row.cancel;
        EXPECT_EQ(IoCallDriver(upper_, irp), row.status);
        // The creator's routine has all three flags set, so it runs in each row, after the upper
        // one where that is invoked.
        const std::vector<const char*> expected =
            row.invoked ? std::vector<const char*>{"upper", "creator"} : std::vector<const char*>{"creator"};
        EXPECT_EQ(log.calls, expected);
        IoFreeIrp(irp);
    }
}

TEST_F(IrpTest, MoreProcessingRequiredStopsCompletionUntilCompletedAgain) {
    CompletionLog log;
    // Makes the upper routine keep the IRP, so the first completion must not reach the creator.
    log.answer = STATUS_MORE_PROCESSING_REQUIRED;
    PIRP held = nullptr;
    upperDispatch_ = [&](PDEVICE_OBJECT, PIRP irp) {
        IoCopyCurrentIrpStackLocationToNext(irp);
        IoSetCompletionRoutine(irp, &UpperCompletion, &log, TRUE, TRUE, TRUE);
        return IoCallDriver(lower_, irp);
    };
    lowerDispatch_ = [&](PDEVICE_OBJECT, PIRP irp) {
        irp->IoStatus.Status = STATUS_SUCCESS;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        held = irp;
        return STATUS_SUCCESS;
    };
    CompletionLog creator;
    PIRP irp = NewIrp(creator);
    IoCallDriver(upper_, irp);
    EXPECT_EQ(log.calls, std::vector<const char*>{"upper"});
    EXPECT_EQ(log.devices, std::vector<PDEVICE_OBJECT>{upper_});  // the routine's own device
    EXPECT_TRUE(creator.calls.empty());
    // The upper driver finishes its work and completes the IRP again.
    ASSERT_EQ(held, irp);
    // Completion resumes above the location that stopped it, so the creator's routine is next.
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    EXPECT_EQ(creator.calls, std::vector<const char*>{"creator"});
    EXPECT_EQ(creator.devices, std::vector<PDEVICE_OBJECT>{nullptr});  // the top has no device
    IoFreeIrp(irp);
}

TEST_F(IrpTest, PendingIsPropagatedToTheCreator) {
    PIRP pending = nullptr;
    lowerDispatch_ = [&](PDEVICE_OBJECT, PIRP irp) {
        // The mark goes together with the STATUS_PENDING return. Completion carries it upwards as
        // PendingReturned, which the creator's routine logs.
        IoMarkIrpPending(irp);
        pending = irp;
        return STATUS_PENDING;
    };
    CompletionLog creator;
    PIRP irp = NewIrp(creator);
    EXPECT_EQ(IoCallDriver(upper_, irp), STATUS_PENDING);
    EXPECT_TRUE(creator.calls.empty());
    // Plays the device that finishes later, after the dispatch routines have returned.
    pending->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(pending, IO_NO_INCREMENT);
    EXPECT_EQ(creator.calls.size(), 1u);
    EXPECT_TRUE(creator.sawPendingReturned);
    IoFreeIrp(irp);
}

TEST_F(IrpTest, SkippedLocationShowsTheSameParametersBelow) {
    ULONG seenCode = 0;
    lowerDispatch_ = [&](PDEVICE_OBJECT, PIRP irp) {
        seenCode = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode;
        irp->IoStatus.Status = STATUS_SUCCESS;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_SUCCESS;
    };
    CompletionLog creator;
    PIRP irp = NewIrp(creator);
    // Written to the location that the upper device receives. Its default handler skips, so the
    // lower device reads the code from the same place.
    IoGetNextIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode = 0x220003;
    IoCallDriver(upper_, irp);
    EXPECT_EQ(seenCode, 0x220003u);
    IoFreeIrp(irp);
}

TEST_F(IrpTest, CancelCallsTheCancelRoutineOnce) {
    PIRP queued = nullptr;
    lowerDispatch_ = [&](PDEVICE_OBJECT, PIRP irp) {
        IoMarkIrpPending(irp);
        queued = irp;
        IoSetCancelRoutine(irp, [](PDEVICE_OBJECT, PIRP cancelled) {
            // A cancel routine is entered with the cancel spin lock held. It must release the
            // lock, at the IRQL saved in the IRP, before it completes the IRP.
            IoReleaseCancelSpinLock(cancelled->CancelIrql);
            cancelled->IoStatus.Status = STATUS_CANCELLED;
            IoCompleteRequest(cancelled, IO_NO_INCREMENT);
        });
        return STATUS_PENDING;
    };
    CompletionLog creator;
    PIRP irp = NewIrp(creator);
    ASSERT_EQ(IoCallDriver(upper_, irp), STATUS_PENDING);
    EXPECT_TRUE(IoCancelIrp(irp));
    EXPECT_EQ(creator.calls.size(), 1u);
    // The IRP can still be read because the creator's routine kept it from going further.
    EXPECT_EQ(irp->IoStatus.Status, STATUS_CANCELLED);
    EXPECT_FALSE(IoCancelIrp(irp));  // no routine any more
    EXPECT_TRUE(irp->Cancel);
    IoFreeIrp(irp);
}

TEST_F(IrpTest, ReusedIrpGoesDownAgain) {
    int calls = 0;
    lowerDispatch_ = [&](PDEVICE_OBJECT, PIRP irp) {
        ++calls;
        irp->IoStatus.Status = STATUS_SUCCESS;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_SUCCESS;
    };
    CompletionLog creator;
    PIRP irp = NewIrp(creator);
    for (int round = 0; round < 3; ++round) {
        // Reuse resets the stack locations, so the major function and the completion routine have
        // to be set again in each round.
        IoReuseIrp(irp, STATUS_NOT_SUPPORTED);
        EXPECT_EQ(irp->IoStatus.Status, STATUS_NOT_SUPPORTED);
        // One above the top location, as before the first send: two locations give 3.
        EXPECT_EQ(irp->CurrentLocation, irp->StackCount + 1);
        IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        IoSetCompletionRoutine(irp, &CreatorCompletion, &creator, TRUE, TRUE, TRUE);
        EXPECT_EQ(IoCallDriver(upper_, irp), STATUS_SUCCESS);
    }
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(creator.calls.size(), 3u);
    IoFreeIrp(irp);
}

// The status and Information that the lower device reports, and how many leading output bytes must
// change as a result.
struct CopyBackCase {
    const char* name;
    NTSTATUS status;
    ULONG information;
    ULONG copied;
};
const CopyBackCase kCopyBackCases[] = {
    {"success copies Information bytes", STATUS_SUCCESS, 6, 6},
    {"warning copies too", STATUS_BUFFER_OVERFLOW, 8, 8},
    {"error copies nothing", STATUS_BUFFER_TOO_SMALL, 8, 0},
    {"zero bytes", STATUS_SUCCESS, 0, 0},
};

TEST_F(IrpTest, BufferedRequestsCopyBackByWindowsRules) {
    for (const CopyBackCase& row : kCopyBackCases) {
        SCOPED_TRACE(row.name);
        lowerDispatch_ = [&](PDEVICE_OBJECT, PIRP irp) {
            auto* system = static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer);
            EXPECT_EQ(system[0], 0x11);  // the input arrived
            // Input and output share this system buffer. All 12 bytes of the input's length are
            // overwritten, though the caller's output has room for only 8.
            std::memset(system, 0xA5, 12);
            irp->IoStatus.Status = row.status;
            irp->IoStatus.Information = row.information;
            IoCompleteRequest(irp, IO_NO_INCREMENT);
            return row.status;
        };
        UCHAR input[12];
        std::memset(input, 0x11, sizeof(input));
        UCHAR output[8] = {};
        PIRP irp = IoAllocateIrp(upper_->StackSize, FALSE);
        IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_DEVICE_CONTROL;
        SetUpBufferedIo(irp, input, sizeof(input), output, sizeof(output));
        bool finished = false;
        // This IRP has no completion routine, so the finish callback takes over at the top. It
        // copies the output back and notes that it ran, but does not free the IRP, which is why
        // the loop does.
        SetIrpFinish(
            irp,
            [](PIRP done, PVOID context) {
                FinishBufferedIo(done);
                *static_cast<bool*>(context) = true;
            },
            &finished);
        IoCallDriver(upper_, irp);
        EXPECT_TRUE(finished);
        // With Information at 6, bytes 0 to 5 must read 0xA5 while bytes 6 and 7 keep their
        // initial 0.
        for (ULONG i = 0; i < sizeof(output); ++i) EXPECT_EQ(output[i], i < row.copied ? 0xA5 : 0) << i;
        IoFreeIrp(irp);
    }
}

using IrpDeathTest = IrpTest;

TEST_F(IrpDeathTest, RunningOutOfStackLocationsStopsTheMachine) {
    lowerDispatch_ = [](PDEVICE_OBJECT, PIRP irp) {
        IoMarkIrpPending(irp);
        return STATUS_PENDING;
    };
    PIRP irp = IoAllocateIrp(1, FALSE);
    // Uses up the only stack location. The lower device leaves the IRP pending, so the location is
    // not given back before the next call.
    IoCallDriver(lower_, irp);
    // The statement runs in a child process, so the stop does not end the test and the IRP here
    // can still be freed.
    EXPECT_DEATH(IoCallDriver(lower_, irp), "no more IRP stack locations");
    IoFreeIrp(irp);
}

TEST_F(IrpDeathTest, DriverIrpCompletedToTheTopStopsTheMachine) {
    CompleteWith(STATUS_SUCCESS);
    // Neither a completion routine nor a finish callback is set, so nothing takes the IRP back
    // when completion reaches the top.
    PIRP irp = IoAllocateIrp(1, FALSE);
    EXPECT_DEATH(IoCallDriver(lower_, irp), "without a completion routine");
    IoFreeIrp(irp);
}

}  // namespace
}  // namespace io

namespace io {
namespace {

TEST_F(IrpTest, BuiltControlRequestSetsTheEventAndFreesItself) {
    constexpr ULONG kCode = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS);
    PIRP pending = nullptr;
    lowerDispatch_ = [&](PDEVICE_OBJECT, PIRP irp) {
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
        // The TRUE passed to IoBuildDeviceIoControlRequest asks for an internal control request,
        // hence this major function.
        EXPECT_EQ(stack->MajorFunction, IRP_MJ_INTERNAL_DEVICE_CONTROL);
        EXPECT_EQ(stack->Parameters.DeviceIoControl.IoControlCode, kCode);
        static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer)[0] = 0x5A;
        irp->IoStatus.Information = 1;
        IoMarkIrpPending(irp);
        pending = irp;
        return STATUS_PENDING;
    };
    // The event, the status block and the output buffer are written at completion, so they must
    // outlive the request.
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK status{};
    UCHAR input[2] = {1, 2};
    UCHAR output[4] = {};
    PIRP irp = IoBuildDeviceIoControlRequest(kCode, upper_, input, sizeof(input), output, sizeof(output), TRUE,
                                             &event, &status);
    ASSERT_NE(irp, nullptr);
    ASSERT_EQ(IoCallDriver(upper_, irp), STATUS_PENDING);
    EXPECT_EQ(KeReadStateEvent(&event), 0);
    pending->IoStatus.Status = STATUS_SUCCESS;
    // Copies the single Information byte to the output, fills the status block, sets the event and
    // frees the IRP. Neither irp nor pending may be used after this call.
    IoCompleteRequest(pending, IO_NO_INCREMENT);
    EXPECT_EQ(KeReadStateEvent(&event), 1);
    EXPECT_EQ(status.Status, STATUS_SUCCESS);
    EXPECT_EQ(status.Information, 1u);
    EXPECT_EQ(output[0], 0x5A);
    EXPECT_EQ(ledger().Live(ObjectKind::Irp), 0);  // the I/O manager freed it
}

}  // namespace
}  // namespace io
