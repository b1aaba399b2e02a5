#pragma once
// Program paths ("C:\Program Files\...", either separator) on the machine's
// files: they map into the machine root as the kernel's "\??\C:\" paths do,
// names compare without case, and no path leaves the root.
#include <filesystem>
#include <string_view>

#include "platform/base/windows_types.h"

namespace ui {

// ERROR_SUCCESS and the host path; ERROR_PATH_NOT_FOUND when a folder on the
// way is missing or the path is not on drive C:, ERROR_INVALID_NAME for a bad
// name ("." and ".." included), ERROR_ACCESS_DENIED for a way out of the root.
DWORD MapUserPath(std::u16string_view windowsPath, std::filesystem::path& hostPath);

}  // namespace ui
