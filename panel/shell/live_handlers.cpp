/*
 * Keeps one process-wide set of handler addresses behind a mutex, which handlers enter and leave
 * and which a message's address is checked against.
 */
#include "panel/shell/live_handlers.h"

#include <mutex>
#include <unordered_set>

namespace {

struct LiveHandlers {
    std::mutex lock;
    std::unordered_set<const void*> addresses;
};

LiveHandlers& Live() {
    // Built on first use, so a caller need not wait for any start-up step.
    static LiveHandlers live;
    return live;
}

}  // namespace

void AddLiveHandler(const IHandler* handler) {
    LiveHandlers& live = Live();
    std::lock_guard guard(live.lock);
    live.addresses.insert(handler);
}

void RemoveLiveHandler(const IHandler* handler) {
    LiveHandlers& live = Live();
    std::lock_guard guard(live.lock);
    live.addresses.erase(handler);
}

bool IsLiveHandler(const void* address) {
    LiveHandlers& live = Live();
    std::lock_guard guard(live.lock);
    return live.addresses.count(address) != 0;
}
