#pragma once
// The attributes of the machine's files that the host's file system cannot
// keep (hidden, system, archive, not content-indexed), per machine and by
// host path as the file calls map it. The file calls keep it in step: a new
// file takes the attributes it was created with, a rename carries them, a
// delete drops them.
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/base/windows_types.h"

namespace ui {

class FileAttributeTable {
public:
    // The stored attributes; 0 when none are set.
    DWORD Get(const std::filesystem::path& hostPath);
    void Set(const std::filesystem::path& hostPath, DWORD attributes);
    void Forget(const std::filesystem::path& hostPath);
    // `to` takes the attributes of `from`, which keeps none.
    void Move(const std::filesystem::path& from, const std::filesystem::path& to);

private:
    std::mutex lock_;
    std::map<std::filesystem::path, DWORD> attributes_;
};

}  // namespace ui
