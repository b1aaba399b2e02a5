#include "platform/kernel/watched_folders.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace kernel {

namespace {

// Whatever can change which entry a name finds, or whether it is a folder
// or a link.
constexpr uint32_t kWayChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                 IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

}  // namespace

WatchedFolders::~WatchedFolders() {
    if (watches_ >= 0) ::close(watches_);
}

bool WatchedFolders::Find(const std::u16string& key, std::filesystem::path& folder) {
    std::lock_guard guard(lock_);
    TakeReports();
    const auto kept = kept_.find(key);
    if (kept == kept_.end()) return false;
    folder = kept->second;
    return true;
}

uint64_t WatchedFolders::Watch(const std::vector<std::filesystem::path>& way) {
    std::lock_guard guard(lock_);
    TakeReports();
    if (failed_) return forgotten_;
    if (watches_ < 0) watches_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watches_ < 0) {
        failed_ = true;
        return forgotten_;
    }
    for (const std::filesystem::path& folder : way)
        if (::inotify_add_watch(watches_, folder.c_str(), kWayChanges) < 0) {
            // Out of watches, or the folder is gone already: nothing on this
            // way may be kept.
            ForgetLocked();
            break;
        }
    return forgotten_;
}

void WatchedFolders::Keep(const std::u16string& key, const std::filesystem::path& folder, uint64_t watched) {
    std::lock_guard guard(lock_);
    TakeReports();
    if (failed_ || watches_ < 0 || forgotten_ != watched) return;
    kept_[key] = folder;
}

void WatchedFolders::Forget() {
    std::lock_guard guard(lock_);
    ForgetLocked();
}

void WatchedFolders::TakeReports() {
    if (watches_ < 0) return;
    // One report is enough: everything kept goes, and the instance with
    // whatever else it holds.
    alignas(inotify_event) char report[sizeof(inotify_event) + NAME_MAX + 1];
    ssize_t got = 0;
    do {
        got = ::read(watches_, report, sizeof report);
    } while (got < 0 && errno == EINTR);
    // Nothing to read is EAGAIN; any other failure leaves the watches
    // untrusted.
    if (got > 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) ForgetLocked();
}

void WatchedFolders::ForgetLocked() {
    kept_.clear();
    ++forgotten_;
    // Closing the instance ends every watch; the next way kept makes a new one.
    if (watches_ >= 0) ::close(watches_);
    watches_ = -1;
}

}  // namespace kernel
