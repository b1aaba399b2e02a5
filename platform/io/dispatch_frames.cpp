#include "platform/io/dispatch_frames.h"

#include <algorithm>

#include "platform/kernel/kernel_failure.h"

namespace io {

// Every IRP passes here at each driver: frames move between the live list
// and a spare one, so that a warm machine allocates none.
DispatchFrames::Frame* DispatchFrames::Enter(PIRP irp, CHAR location) {
    std::lock_guard guard(lock_);
    if (spare_.empty()) spare_.emplace_back();
    frames_.splice(frames_.end(), spare_, spare_.begin());
    Frame& frame = frames_.back();
    frame = Frame{.irp = irp, .location = location};
    return &frame;
}

std::list<DispatchFrames::Frame>::iterator DispatchFrames::RetireLocked(std::list<Frame>::iterator frame) {
    auto next = std::next(frame);
    spare_.splice(spare_.end(), frames_, frame);
    return next;
}

void DispatchFrames::Return(Frame* frame, NTSTATUS status) {
    std::lock_guard guard(lock_);
    frame->returned = true;
    frame->status = status;
    if (!frame->passed) return;  // judged when completion passes
    if (!frame->forgotten) Judge(*frame);
    auto it = std::find_if(frames_.begin(), frames_.end(), [frame](const Frame& f) { return &f == frame; });
    if (it != frames_.end()) RetireLocked(it);
}

// Every routine still on this location is passed: a driver that skipped its
// location shares it with the one it called.
void DispatchFrames::Pass(PIRP irp, CHAR location, bool markedPending) {
    std::lock_guard guard(lock_);
    for (auto it = frames_.begin(); it != frames_.end();) {
        if (it->irp != irp || it->location != location || it->passed || it->forgotten) {
            ++it;
            continue;
        }
        it->passed = true;
        it->markedPending = markedPending;
        if (!it->returned) {
            ++it;
            continue;
        }
        Judge(*it);
        it = RetireLocked(it);
    }
}

void DispatchFrames::Forget(PIRP irp) {
    std::lock_guard guard(lock_);
    for (auto it = frames_.begin(); it != frames_.end();) {
        if (it->irp == irp && it->returned) {
            it = RetireLocked(it);
            continue;
        }
        // Its routine still runs: Return drops it unjudged.
        if (it->irp == irp) it->forgotten = it->passed = true;
        ++it;
    }
}

void DispatchFrames::Judge(const Frame& frame) const {
    const bool pending = frame.status == STATUS_PENDING;
    if (pending && !frame.markedPending)
        kernel::Fail("a dispatch routine returned STATUS_PENDING without IoMarkIrpPending");
    if (!pending && frame.markedPending)
        kernel::Fail("a dispatch routine marked its IRP pending (IoMarkIrpPending) and returned 0x%08X, not "
                     "STATUS_PENDING",
                     static_cast<unsigned>(frame.status));
}

}  // namespace io
