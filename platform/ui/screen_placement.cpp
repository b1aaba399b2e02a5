#include "platform/ui/screen_placement.h"

#include <algorithm>

namespace ui {

namespace {

// A screen that never reports some moves (one that refuses them) does not
// make the list grow: the oldest are forgotten.
constexpr size_t kMostAsked = 16;

}  // namespace

bool ScreenPlacement::Ask(POINT machine) {
    if (followedFrom_) {
        if (Same(machine, *followedFrom_)) return false;  // the machine has not followed yet
        followedFrom_.reset();
    }
    if (Same(machine, placed_)) return false;
    placed_ = machine;
    askedSinceReport_ = true;
    asked_.push_back(machine);
    if (asked_.size() > kMostAsked) asked_.pop_front();
    return true;
}

bool ScreenPlacement::Reported(POINT shown, POINT machine, Made made) {
    if (reported_ && Same(shown, *reported_) && !(askedSinceReport_ && made == Made::AfterLastAsk)) return false;
    reported_ = shown;
    askedSinceReport_ = false;
    const auto echo = std::find_if(asked_.begin(), asked_.end(), [&](POINT asked) { return Same(asked, shown); });
    if (echo != asked_.end()) {
        asked_.erase(asked_.begin(), echo + 1);
        return false;
    }
    asked_.clear();
    placed_ = shown;
    if (Same(shown, machine)) return false;
    followedFrom_ = machine;
    return true;
}

}  // namespace ui
