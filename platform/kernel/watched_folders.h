#pragma once
// Folders of a machine's drives as a walk from the root found them, kept
// while nothing on their way changes. The host tells of every change: each
// folder whose entries a kept folder was found through is watched
// (inotify), and a change in any of them (an entry made, removed, renamed,
// its attributes changed, the folder itself moved or removed) forgets
// everything kept. Changes made by the machine and by anything else on the
// host alike are seen before the next look-up. Where the host gives no
// watches nothing is kept, and every look-up walks.
//
// The watches hold the root's folder itself, not the names above it: a kept
// folder serves only while the root's path still leads to the folder the
// watches were put on (a folder above the root moved and another put in its
// place changes where every kept path leads without a report).
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kernel {

class WatchedFolders {
public:
    WatchedFolders() = default;
    ~WatchedFolders();
    WatchedFolders(const WatchedFolders&) = delete;
    WatchedFolders& operator=(const WatchedFolders&) = delete;

    // The folder kept under `key` for the drive root `root`; false when none
    // is (or a change since forgot it).
    bool Find(const std::filesystem::path& root, const std::u16string& key, std::filesystem::path& folder);
    // Starts watching `way` (the root, then every folder an entry of the kept
    // folder's way was read from); the count to hand to Keep. A caller walks
    // again after this, so that a change between its first walk and the
    // watches is not missed. Nothing when no watches can be had (the host
    // gives none, or not for all of `way`): then nothing is kept.
    std::optional<uint64_t> Watch(const std::vector<std::filesystem::path>& way);
    // Keeps `folder` under `key` unless a change came since Watch returned
    // `watched` (or the watches failed).
    void Keep(const std::u16string& key, const std::filesystem::path& folder, uint64_t watched);
    // Everything kept, and the watches, go (a new root).
    void Forget();

private:
    // With lock_ held: reads the host's reports; any change forgets all.
    void TakeReports();
    void ForgetLocked();
    // Whether `root` is the watched root and its path still leads to the
    // folder watched.
    bool RootStandsLocked(const std::filesystem::path& root) const;

    std::mutex lock_;
    int watches_ = -1;  // the inotify instance, or -1
    bool failed_ = false;  // the host gave no watches: keep nothing
    uint64_t forgotten_ = 0;  // counts forgets; a Keep from before one is refused
    std::map<std::u16string, std::filesystem::path> kept_;
    // The root the watches start at, and its folder's identity when watched.
    std::filesystem::path root_;
    dev_t rootDevice_ = 0;
    ino_t rootInode_ = 0;
};

}  // namespace kernel
