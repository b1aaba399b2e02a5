#pragma once
// Where a fuzzer keeps the files of its machine: a folder of its own, in
// memory where the host offers one (/dev/shm). A target that rewrites a
// file for every input would otherwise wait on the disk at each truncation,
// as the disk discards the freed blocks before the call returns: many times
// longer than the input itself.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz {

// Not created; unique to this process.
inline std::filesystem::path ScratchFolder(const std::string& name) {
    const std::filesystem::path memory("/dev/shm");
    std::error_code error;
    const bool inMemory = std::filesystem::is_directory(memory, error) && ::access(memory.c_str(), W_OK) == 0;
    return (inMemory ? memory : std::filesystem::temp_directory_path()) / (name + "-" + std::to_string(::getpid()));
}

}  // namespace fuzz
