#pragma once
// Where a fuzzer keeps the files of its machine: a folder of its own, in
// memory where the host offers one (/dev/shm). A target that rewrites a
// file for every input would otherwise wait on the disk at each truncation,
// as the disk discards the freed blocks before the call returns: many times
// longer than the input itself.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fuzz {

namespace scratch_folders {
inline std::vector<std::filesystem::path>& Made() {
    static auto* folders = new std::vector<std::filesystem::path>;  // outlives the exit handler
    return *folders;
}
inline void RemoveAll() {
    std::error_code ignored;
    for (const std::filesystem::path& folder : Made()) std::filesystem::remove_all(folder, ignored);
}
}  // namespace scratch_folders

// Unique to this process, not created; removed when the process exits, as
// a folder in memory would otherwise hold its files until the host restarts.
// A process that ended on a finding never ran its exit handler: what it left
// under this process's number is emptied first, so a run starts as a clean
// one would.
inline std::filesystem::path ScratchFolder(const std::string& name) {
    const std::filesystem::path memory("/dev/shm");
    std::error_code error;
    const bool inMemory = std::filesystem::is_directory(memory, error) && ::access(memory.c_str(), W_OK) == 0;
    std::filesystem::path folder =
        (inMemory ? memory : std::filesystem::temp_directory_path()) / (name + "-" + std::to_string(::getpid()));
    static const bool removedAtExit = std::atexit(scratch_folders::RemoveAll) == 0;
    (void)removedAtExit;
    std::vector<std::filesystem::path>& made = scratch_folders::Made();
    if (std::find(made.begin(), made.end(), folder) == made.end()) {
        std::filesystem::remove_all(folder, error);
        made.push_back(folder);
    }
    return folder;
}

// Replaces the file at `path` (made if missing) by `bytes`, with the plain
// calls: a file stream cost several times the write itself to open and
// close, for a target that rewrites its files for every input. A file that
// cannot be written ends the run: every later input would meet what an
// earlier one left there, and test nothing it says.
inline void ReplaceFile(const std::string& path, std::string_view bytes) {
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) std::abort();
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t step = ::write(file, bytes.data() + written, bytes.size() - written);
        if (step <= 0) std::abort();
        written += static_cast<size_t>(step);
    }
    if (::close(file) != 0) std::abort();
}

}  // namespace fuzz
