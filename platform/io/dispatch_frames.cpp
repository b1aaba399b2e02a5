#include "platform/io/dispatch_frames.h"

#include "platform/kernel/kernel_failure.h"

namespace io {

DispatchFrames::Frame* DispatchFrames::Enter(PIRP irp, CHAR location) {
    std::lock_guard guard(lock_);
    return &frames_.emplace_back(Frame{.irp = irp, .location = location});
}

void DispatchFrames::Return(Frame* frame, NTSTATUS status) {
    std::lock_guard guard(lock_);
    frame->returned = true;
    frame->status = status;
    if (!frame->passed) return;  // judged when completion passes
    if (!frame->forgotten) Judge(*frame);
    frames_.remove_if([frame](const Frame& f) { return &f == frame; });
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
        it = frames_.erase(it);
    }
}

void DispatchFrames::Forget(PIRP irp) {
    std::lock_guard guard(lock_);
    for (auto it = frames_.begin(); it != frames_.end();) {
        if (it->irp == irp && it->returned) {
            it = frames_.erase(it);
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
