#include "platform/kernel/watched_folders.h"

#include <sys/inotify.h>
#include <sys/stat.h>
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

bool WatchedFolders::Find(const std::filesystem::path& root, const std::u16string& key,
                          std::filesystem::path& folder) {
    std::lock_guard guard(lock_);
    TakeReports();
    if (kept_.empty()) return false;
    if (!RootStandsLocked(root)) {
        ForgetLocked();
        return false;
    }
    const auto kept = kept_.find(key);
    if (kept == kept_.end()) return false;
    folder = kept->second;
    return true;
}

std::optional<uint64_t> WatchedFolders::Watch(const std::vector<std::filesystem::path>& way) {
    std::lock_guard guard(lock_);
    TakeReports();
    if (failed_) return std::nullopt;
    if (watches_ < 0) watches_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watches_ < 0) {
        failed_ = true;
        return std::nullopt;
    }
    // The root's identity before its watch: a root swapped in between is
    // told apart from the one watched.
    struct stat rootStatus {};
    if (way.empty() || (!root_.empty() && way.front() != root_) ||
        (root_.empty() && ::stat(way.front().c_str(), &rootStatus) != 0)) {
        ForgetLocked();
        return std::nullopt;
    }
    if (root_.empty()) {
        root_ = way.front();
        rootDevice_ = rootStatus.st_dev;
        rootInode_ = rootStatus.st_ino;
    }
    for (const std::filesystem::path& folder : way)
        if (::inotify_add_watch(watches_, folder.c_str(), kWayChanges) < 0) {
            // Out of watches, or the folder is gone already: nothing on this
            // way may be kept.
            ForgetLocked();
            return std::nullopt;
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

bool WatchedFolders::RootStandsLocked(const std::filesystem::path& root) const {
    struct stat status {};
    return root == root_ && ::stat(root.c_str(), &status) == 0 && status.st_dev == rootDevice_ &&
           status.st_ino == rootInode_;
}

void WatchedFolders::ForgetLocked() {
    kept_.clear();
    root_.clear();
    ++forgotten_;
    // Closing the instance ends every watch; the next way kept makes a new one.
    if (watches_ >= 0) ::close(watches_);
    watches_ = -1;
}

}  // namespace kernel
