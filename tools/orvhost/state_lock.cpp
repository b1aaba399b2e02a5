#include "state_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "output_paths.h"

namespace orvhost {

namespace fs = std::filesystem;

StateFolderLock::~StateFolderLock() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

StateFolderLock::Outcome StateFolderLock::Take(const fs::path& folder, std::string& error) {
    if (descriptor_ >= 0) return Outcome::Held;
    std::error_code failed;
    // A file where the folder belongs is bad input, not a folder in use.
    if (fs::exists(folder, failed) && !fs::is_directory(folder, failed)) {
        error = StateNotAFolderMessage(folder);
        return Outcome::Failed;
    }
    // A folder the run could read but not save into would take every change
    // and then lose it: refused before anything starts.
    if (fs::exists(folder, failed) && !IsWritableFolder(folder)) {
        error = StateReadOnlyMessage(folder);
        return Outcome::ReadOnly;
    }
    fs::create_directories(folder, failed);
    if (failed) {
        error = "cannot use state folder " + folder.string() + ": " + failed.message();
        return Outcome::Failed;
    }
    const fs::path file = folder / kStateLockFile;
    const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        error = "cannot use state folder " + folder.string() + ": " + std::strerror(errno);
        return Outcome::Failed;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int reason = errno;
        ::close(descriptor);
        if (reason == EWOULDBLOCK) {
            error = "state folder " + folder.string() + " is in use by another run: nothing was changed";
            return Outcome::InUse;
        }
        error = "cannot lock state folder " + folder.string() + ": " + std::strerror(reason);
        return Outcome::Failed;
    }
    descriptor_ = descriptor;
    return Outcome::Held;
}

}  // namespace orvhost
