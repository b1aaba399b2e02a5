#pragma once
// Whether the host may write where a user pointed it, asked before anything
// streams or changes, so that a run never does its work and then loses it.
#include <filesystem>
#include <string>

namespace orvhost {

// A folder the host may create files in: the process may write it and the
// folder is not marked read-only (no write permission for anyone), which the
// host honours even where the process could write past it.
bool IsWritableFolder(const std::filesystem::path& folder);
// A file the host may replace (it writes beside it and renames over it): not
// marked read-only itself, when it exists.
bool IsReplaceableFile(const std::filesystem::path& file);
// The one line a run on a state folder it may not write ends with.
std::string StateReadOnlyMessage(const std::filesystem::path& folder);
std::string StateNotAFolderMessage(const std::filesystem::path& folder);

}  // namespace orvhost
