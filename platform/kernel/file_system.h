#pragma once
// The machine's files: a folder on the host that stands for the machine's
// disks. Kernel paths map into it - "\SystemRoot\" to <root>/Windows/,
// "\??\C:\" and "\DosDevices\C:\" to <root>/C/ - and no path can leave it:
// "." and ".." are refused as names, and a symbolic link that leads outside
// the root is refused too. Names compare without case, as on Windows.
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/ntstatus.h"
#include "platform/kernel/injected_failure.h"
#include "platform/kernel/watched_folders.h"

namespace kernel {

class FileSystem {
public:
    // Until a root is set every path is STATUS_OBJECT_PATH_NOT_FOUND.
    void SetRoot(const std::filesystem::path& root);
    std::filesystem::path Root() const;

    // The host path for a kernel path. A missing last name is kept as given
    // (a create makes it); a missing folder on the way is
    // STATUS_OBJECT_PATH_NOT_FOUND.
    NTSTATUS MapPath(std::u16string_view kernelPath, std::filesystem::path& hostPath) const;

    // Reads are ZwReadFile calls on any file of the machine.
    void FailReads(const InjectedFailure& failure);
    // Every read of the file at `kernelPath` fails with `status`.
    NTSTATUS FailReadsOf(std::u16string_view kernelPath, NTSTATUS status);
    void ClearReadFailures();
    // The status the next read of `hostPath` gets.
    NTSTATUS NextRead(const std::filesystem::path& hostPath);

private:
    struct FileFailure {
        std::filesystem::path hostPath;
        NTSTATUS status;
    };

    struct Walk;
    // From the root's drive folder `driveFolder` along `rest`.
    static NTSTATUS WalkFrom(const std::filesystem::path& root, const char* driveFolder, std::u16string_view rest,
                             Walk& walk);

    mutable std::mutex lock_;
    std::filesystem::path root_;
    mutable WatchedFolders folders_;
    InjectedFailureCounter countedFailure_;
    std::vector<FileFailure> fileFailures_;
};

}  // namespace kernel
