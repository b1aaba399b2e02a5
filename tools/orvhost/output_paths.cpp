#include "output_paths.h"

#include <unistd.h>

namespace orvhost {

namespace fs = std::filesystem;

namespace {

bool MarkedWritable(const fs::path& path) {
    std::error_code error;
    const fs::perms perms = fs::status(path, error).permissions();
    return !error && (perms & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) != fs::perms::none;
}

}  // namespace

bool IsWritableFolder(const fs::path& folder) {
    std::error_code error;
    return fs::is_directory(folder, error) && ::access(folder.c_str(), W_OK | X_OK) == 0 && MarkedWritable(folder);
}

bool IsReplaceableFile(const fs::path& file) {
    std::error_code error;
    return !fs::exists(file, error) || (fs::is_regular_file(file, error) && MarkedWritable(file));
}

std::string StateReadOnlyMessage(const fs::path& folder) {
    return "state folder " + folder.string() + " is read-only: nothing was changed";
}

std::string StateNotAFolderMessage(const fs::path& folder) {
    return "state folder " + folder.string() + " is not a folder: nothing was changed";
}

}  // namespace orvhost
