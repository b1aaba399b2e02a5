#pragma once
// The pending rule between a dispatch routine and its IRP, checked as Driver
// Verifier checks it: a routine that returns STATUS_PENDING must have marked
// its stack location pending (IoMarkIrpPending, or a completion routine that
// propagates PendingReturned), and a routine that marked it must return
// STATUS_PENDING. Which comes first, the routine's return or the completion
// passing its location, depends on the threads; the rule is judged when both
// have happened, so an IRP completed and freed on another processor before
// its dispatch routine returns is never touched again.
#include <list>
#include <mutex>

#include "platform/io/io_types.h"

namespace io {

class DispatchFrames {
public:
    struct Frame {
        PIRP irp;
        CHAR location;
        bool returned = false;
        NTSTATUS status = STATUS_SUCCESS;
        bool passed = false;
        bool markedPending = false;
        bool forgotten = false;  // the IRP went while the routine ran
    };
    // IofCallDriver, before the dispatch routine runs at `location`.
    Frame* Enter(PIRP irp, CHAR location);
    // IofCallDriver, after it returned `status`. `frame` is not used again.
    void Return(Frame* frame, NTSTATUS status);
    // IofCompleteRequest, as completion passes `location`, before the
    // completion routine stored there runs (it may free the IRP).
    void Pass(PIRP irp, CHAR location, bool markedPending);
    // IoFreeIrp and IoReuseIrp: frames whose routines returned and that
    // completion will never pass now.
    void Forget(PIRP irp);

private:
    void Judge(const Frame& frame) const;
    // Moves a frame done with to the spare list; returns the next live one.
    std::list<Frame>::iterator RetireLocked(std::list<Frame>::iterator frame);

    std::mutex lock_;
    std::list<Frame> frames_;
    std::list<Frame> spare_;
};

}  // namespace io
