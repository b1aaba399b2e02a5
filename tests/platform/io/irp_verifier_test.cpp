// The I/O manager's verifier rules, one row each: the wrong code stops the
// machine with the rule's words, as Driver Verifier would, and the right code
// beside it passes.
#include <gtest/gtest.h>

#include "io_test_driver.h"

namespace io {
namespace {

// Checks pairs of wrong and right driver behaviour against a two-driver stack, the wrong half in a
// death test and the right half in process. A row's handler installs dispatch routines, then sends
// one IRP to the upper device. If the lower driver parked that IRP in the shared held pointer, it
// is completed after the send returns, and then it is freed. The fixture is built as a plain
// object for each row, so its members are re-exported as public and the tests call its setup
// themselves.
class IrpVerifier : public io_test::StackFixture {
public:
    using StackFixture::lower_;
    using StackFixture::lowerDispatch_;
    using StackFixture::upper_;
    using StackFixture::upperDispatch_;
    using StackFixture::SetUp;
    using StackFixture::TearDown;

    // An IRP for the stack whose completion runs to its top, as the I/O
    // manager's own requests do; freed by the test.
    PIRP NewIrp() {
        // The upper device's StackSize covers the devices below it too, so the IRP has a location
        // for each driver when it is forwarded.
        PIRP irp = IoAllocateIrp(upper_->StackSize, FALSE);
        // Nothing has been sent yet, so the first driver's parameters go in the next location;
        // IoCallDriver makes it the current one.
        IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        SetIrpFinish(irp, [](PIRP, PVOID) {}, nullptr);
        return irp;
    }
    // The lower driver keeps the IRP; the test completes it later.
    void LowerQueues(bool mark) {
        // Captures this, so the stack object must outlive the dispatch; mark is copied because the
        // lambda runs after this method has returned.
        lowerDispatch_ = [this, mark](PDEVICE_OBJECT, PIRP irp) {
            if (mark) IoMarkIrpPending(irp);
            held = irp;
            return STATUS_PENDING;
        };
    }
    static void Complete(PIRP irp, NTSTATUS status) {
        irp->IoStatus.Status = status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    }
    // Sends a new IRP down, completes what the lower driver held, frees it.
    void SendCompleteAndFree() {
        PIRP irp = NewIrp();
        IoCallDriver(upper_, irp);
        // Null when the lower driver completed the IRP inside IoCallDriver; completing it here as
        // well would break another rule.
        if (held != nullptr) Complete(held, STATUS_SUCCESS);
        IoFreeIrp(irp);
    }

    PIRP held = nullptr;

    // Test declares TestBody pure virtual, so an empty body is needed before the class can be
    // instantiated directly.
    void TestBody() override {}
};

struct VerifierRow {
    const char* rule;
    void (*wrong)(IrpVerifier&);
    // Matched as a regular expression, so the dots around IoMarkIrpPending in one row stand for
    // any single character, such as a parenthesis.
    const char* message;  // what the failure says
    void (*right)(IrpVerifier&);
};

NTSTATUS ForgetsPending(PDEVICE_OBJECT, PIRP, PVOID) { return STATUS_SUCCESS; }
NTSTATUS PropagatesPending(PDEVICE_OBJECT, PIRP irp, PVOID) {
    // With a completion routine set, the lower driver's pending mark does not move up by itself;
    // the routine must repeat it, since the upper dispatch returns the lower STATUS_PENDING.
    if (irp->PendingReturned) IoMarkIrpPending(irp);
    return STATUS_SUCCESS;
}
// Taking the routine as a template argument leaves nothing to capture, so each instantiation fits
// the row's plain function pointer.
template <PIO_COMPLETION_ROUTINE Routine>
void ForwardWithRoutine(IrpVerifier& stack) {
    stack.upperDispatch_ = [&stack](PDEVICE_OBJECT, PIRP irp) {
        // Must come before IoSetCompletionRoutine, which writes into the same next location.
        IoCopyCurrentIrpStackLocationToNext(irp);
        IoSetCompletionRoutine(irp, Routine, nullptr, TRUE, TRUE, TRUE);
        return IoCallDriver(stack.lower_, irp);
    };
    // The lower driver marks correctly here, so the routine alone decides whether the rule is
    // broken.
    stack.LowerQueues(true);
    stack.SendCompleteAndFree();
}

// Completes at once and returns `returned`, after marking when `mark`.
template <bool Mark, NTSTATUS Returned>
void CompletesAtOnce(IrpVerifier& stack) {
    stack.lowerDispatch_ = [](PDEVICE_OBJECT, PIRP irp) {
        // Marking comes before completion, after which the driver no longer owns the IRP.
        if (Mark) IoMarkIrpPending(irp);
        IrpVerifier::Complete(irp, STATUS_SUCCESS);
        return Returned;
    };
    stack.SendCompleteAndFree();
}

const VerifierRow kVerifierRows[] = {
    {"STATUS_PENDING without IoMarkIrpPending, completed later",
     [](IrpVerifier& stack) {
         stack.LowerQueues(false);
         stack.SendCompleteAndFree();
     },
     "returned STATUS_PENDING without IoMarkIrpPending",
     [](IrpVerifier& stack) {
         stack.LowerQueues(true);
         stack.SendCompleteAndFree();
     }},
    {"STATUS_PENDING without IoMarkIrpPending, completed before the return", &CompletesAtOnce<false, STATUS_PENDING>,
     "returned STATUS_PENDING without IoMarkIrpPending", &CompletesAtOnce<true, STATUS_PENDING>},
    {"marked pending, completed at once, another status returned", &CompletesAtOnce<true, STATUS_SUCCESS>,
     "marked its IRP pending .IoMarkIrpPending. and returned 0x00000000, not STATUS_PENDING", &CompletesAtOnce<false, STATUS_SUCCESS>},
    {"a forwarding driver's completion routine drops the lower driver's pending",
     &ForwardWithRoutine<&ForgetsPending>, "returned STATUS_PENDING without IoMarkIrpPending",
     &ForwardWithRoutine<&PropagatesPending>},
    {"IRP completed twice",
     [](IrpVerifier& stack) {
         stack.lowerDispatch_ = [](PDEVICE_OBJECT, PIRP irp) {
             IrpVerifier::Complete(irp, STATUS_SUCCESS);
             IrpVerifier::Complete(irp, STATUS_SUCCESS);
             return STATUS_SUCCESS;
         };
         stack.SendCompleteAndFree();
     },
     "IRP completed twice", &CompletesAtOnce<false, STATUS_SUCCESS>},
    {"IRP completed with its cancel routine set",
     [](IrpVerifier& stack) {
         stack.lowerDispatch_ = [](PDEVICE_OBJECT, PIRP irp) {
             IoSetCancelRoutine(irp, [](PDEVICE_OBJECT, PIRP) {});
             IrpVerifier::Complete(irp, STATUS_SUCCESS);
             return STATUS_SUCCESS;
         };
         stack.SendCompleteAndFree();
     },
     "IRP completed with its cancel routine still set",
     [](IrpVerifier& stack) {
         stack.lowerDispatch_ = [](PDEVICE_OBJECT, PIRP irp) {
             IoSetCancelRoutine(irp, [](PDEVICE_OBJECT, PIRP) {});
             // Clears the routine before completion, the only difference from the wrong half.
             IoSetCancelRoutine(irp, nullptr);
             IrpVerifier::Complete(irp, STATUS_SUCCESS);
             return STATUS_SUCCESS;
         };
         stack.SendCompleteAndFree();
     }},
};

TEST(IrpVerifierTest, RightCodePassesEveryRule) {
    for (const VerifierRow& row : kVerifierRows) {
        SCOPED_TRACE(row.rule);
        IrpVerifier stack;
        stack.SetUp();
        row.right(stack);
        stack.TearDown();
    }
}

TEST(IrpVerifierDeathTest, WrongCodeFailsLoudlyWithTheRulesWords) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const VerifierRow& row : kVerifierRows) {
        SCOPED_TRACE(row.rule);
        // The block runs in a child process that must die with the message, so it needs no
        // TearDown.
        EXPECT_DEATH(
            {
                IrpVerifier stack;
                stack.SetUp();
                row.wrong(stack);
            },
            row.message);
    }
}

}  // namespace
}  // namespace io
