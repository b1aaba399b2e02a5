#pragma once
// A folder of a reused machine's drive put back after each input as it
// stood when the baseline was taken: the panel keeps its settings and the
// device profile in its data folder (setting.ini, Profile.xml), and what one
// input wrote there would be where the next one starts. A file whose size
// and time of last write are still the baseline's is not read again; one put
// back gets the baseline's time too. That time is one no write can give: a
// file's time moves only by the file system's clock tick, so a rewrite of
// the same size within the tick of its last write before the baseline
// would otherwise keep the very time the baseline took.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace fuzz {

class FolderBaseline {
public:
    explicit FolderBaseline(std::filesystem::path folder) : folder_(std::move(folder)) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_)) {
            if (entry.is_regular_file()) {
                std::filesystem::last_write_time(entry.path(), kBaselineTime);
                files_[entry.path()] = {Read(entry.path()), kBaselineTime};
            } else if (entry.is_directory()) {
                folders_.push_back(entry.path());
            }
        }
    }

    void Restore() const {
        std::error_code failed;
        std::vector<std::filesystem::path> extra;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_, failed)) {
            const auto kept = files_.find(entry.path());
            if (kept == files_.end()) {
                if (!entry.is_directory() || !Kept(entry.path())) extra.push_back(entry.path());
            } else if (entry.file_size(failed) != kept->second.bytes.size() ||
                       entry.last_write_time(failed) != kept->second.written) {
                if (Read(entry.path()) != kept->second.bytes) Write(entry.path(), kept->second.bytes);
                std::filesystem::last_write_time(entry.path(), kept->second.written, failed);
            }
        }
        for (const std::filesystem::path& path : extra) std::filesystem::remove_all(path, failed);
        for (const std::filesystem::path& path : folders_) std::filesystem::create_directories(path, failed);
        for (const auto& [path, file] : files_)
            if (!std::filesystem::exists(path, failed)) {
                Write(path, file.bytes);
                std::filesystem::last_write_time(path, file.written, failed);
            }
    }

private:
    bool Kept(const std::filesystem::path& folder) const {
        for (const std::filesystem::path& path : folders_)
            if (path == folder) return true;
        return false;
    }
    static std::string Read(const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    static void Write(const std::filesystem::path& path, const std::string& bytes) {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        if (!file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) std::abort();
    }

    // Long before any file of a machine's drive is written.
    static inline const std::filesystem::file_time_type kBaselineTime = std::filesystem::file_time_type::clock::from_sys(
        std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::year{2000} / std::chrono::January / 1}});

    struct File {
        std::string bytes;
        std::filesystem::file_time_type written;
    };

    std::filesystem::path folder_;
    std::map<std::filesystem::path, File> files_;
    std::vector<std::filesystem::path> folders_;
};

}  // namespace fuzz
