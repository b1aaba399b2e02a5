#include "panel/device/button_queue.h"

bool CHeadsetButtonQueue::Push(const ButtonDescription& button) {
    std::lock_guard guard(lock_);
    if (pending_.size() >= kCapacity) return false;
    pending_.push_back(button);
    return true;
}

std::vector<ButtonDescription> CHeadsetButtonQueue::TakeAll() {
    std::lock_guard guard(lock_);
    std::vector<ButtonDescription> taken(pending_.begin(), pending_.end());
    pending_.clear();
    return taken;
}
