#pragma once
// One run at a time per state folder: every command that uses a --state
// folder holds an advisory lock on a file in it for the whole run. The
// operating system drops the lock when the process ends, however it ends,
// so a run that crashed or was killed never leaves the folder locked.
#include <filesystem>
#include <string>

namespace orvhost {

// The file the lock is held on, in the state folder.
inline constexpr const char* kStateLockFile = ".orvhost.lock";

class StateFolderLock {
public:
    StateFolderLock() = default;
    ~StateFolderLock();
    StateFolderLock(const StateFolderLock&) = delete;
    StateFolderLock& operator=(const StateFolderLock&) = delete;

    enum class Outcome { Held, ReadOnly, InUse, Failed };
    // Makes the folder when it does not exist and takes the lock without
    // waiting (held already: nothing more to do, whatever the folder). Anything but Held: nothing was changed, and `error` holds
    // one line naming the folder.
    Outcome Take(const std::filesystem::path& folder, std::string& error);

private:
    int descriptor_ = -1;
};

}  // namespace orvhost
