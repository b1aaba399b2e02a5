#include "platform/kernel/file_system.h"

#include <system_error>

#include "platform/base/text_conversion.h"
#include "platform/base/wide_string.h"

namespace kernel {

namespace {

struct DrivePrefix {
    std::u16string_view prefix;  // compared without case
    const char* hostFolder;
};
constexpr DrivePrefix kDrivePrefixes[] = {
    {u"\\SystemRoot\\", "Windows"},
    {u"\\??\\C:\\", "C"},
    {u"\\DosDevices\\C:\\", "C"},
};

constexpr size_t kMaxNameLength = 255;
// The host holds a name of at most this many bytes of UTF-8; a name Windows
// takes can need three bytes a unit here.
constexpr size_t kMaxHostNameBytes = 255;

// Characters Windows refuses in a file name; '/' would also split the name on
// the host. One switch: every name of every path a machine opens passes here.
bool IsRefusedInName(char16_t c) {
    switch (c) {
        case u'<': case u'>': case u':': case u'"': case u'/': case u'|': case u'?': case u'*': case u'\\':
            return true;
        default:
            return c < 0x20;
    }
}

size_t HostNameBytes(std::u16string_view name) {
    size_t bytes = 0;
    for (size_t i = 0; i < name.size();) {
        const char32_t c = base::NextCodePoint(name, i);
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    }
    return bytes;
}

// A name Windows refuses is invalid; one Windows takes but the host cannot
// hold is too long, as Windows answers for a name past its own limit.
NTSTATUS CheckName(std::u16string_view name) {
    if (name.empty() || name.size() > kMaxNameLength || name == u"." || name == u"..") return STATUS_OBJECT_NAME_INVALID;
    for (char16_t c : name)
        if (IsRefusedInName(c)) return STATUS_OBJECT_NAME_INVALID;
    if (HostNameBytes(name) > kMaxHostNameBytes) return STATUS_NAME_TOO_LONG;
    return STATUS_SUCCESS;
}

// The entry of `folder` named `name` without case, or `name` itself;
// `found` is the entry's own status (a symbolic link not followed).
std::filesystem::path FindEntry(const std::filesystem::path& folder, std::u16string_view name,
                                std::filesystem::file_status& found) {
    std::filesystem::path exact = folder / base::Utf16ToUtf8(name);
    std::error_code error;
    found = std::filesystem::symlink_status(exact, error);
    if (std::filesystem::exists(found)) return exact;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::u16string entryName = base::Utf8ToUtf16(entry.path().filename().string());
        if (base::EqualsNoCase(entryName, name, base::CaseFold::Latin1)) {
            found = entry.symlink_status(error);
            return entry.path();
        }
    }
    return exact;
}

// Whether the entry whose own status is `own` is a folder, a link followed.
bool IsFolder(const std::filesystem::path& path, const std::filesystem::file_status& own) {
    if (!std::filesystem::is_symlink(own)) return std::filesystem::is_directory(own);
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// The root was made canonical when it was set; a root relinked on the host
// since then is resolved like any other link on the way.
bool RootIsLink(const std::filesystem::path& root) {
    std::error_code error;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(root, error));
}

bool IsInside(const std::filesystem::path& path, const std::filesystem::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p)
        if (p == path.end() || *p != *r) return false;
    return true;
}

}  // namespace

void FileSystem::SetRoot(const std::filesystem::path& root) {
    std::lock_guard guard(lock_);
    root_ = std::filesystem::weakly_canonical(root);
    folders_.Forget();
}

std::filesystem::path FileSystem::Root() const {
    std::lock_guard guard(lock_);
    return root_;
}

// The way from the drive's folder to the entry a kernel path names.
struct FileSystem::Walk {
    std::filesystem::path entry;  // the last name's entry, found or not
    std::filesystem::file_status status;  // the entry's own
    bool throughLink = false;
    std::filesystem::path folder;  // the folder the entry is in
    // Every folder an entry of the way to `folder` was read from.
    std::vector<std::filesystem::path> way;
};

NTSTATUS FileSystem::WalkFrom(const std::filesystem::path& root, const char* driveFolder, std::u16string_view rest,
                              Walk& walk) {
    std::filesystem::path path = root / driveFolder;
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
    walk.throughLink = RootIsLink(root) || std::filesystem::is_symlink(status);
    walk.way.assign(1, root);
    // Each entry's own status, read once on the way, tells whether it is a
    // folder: a second look-up of each folder for that would double the
    // host calls of every path the machine opens.
    bool inFolder = false;
    for (;;) {
        const size_t end = std::min(rest.find(u'\\'), rest.size());
        const std::u16string_view name = rest.substr(0, end);
        if (NTSTATUS checked = CheckName(name); !NT_SUCCESS(checked)) return checked;
        inFolder = IsFolder(path, status);
        if (end < rest.size() && !inFolder) return STATUS_OBJECT_PATH_NOT_FOUND;
        if (end < rest.size()) walk.way.push_back(path);
        walk.folder = path;
        path = FindEntry(path, name, status);
        walk.throughLink = walk.throughLink || std::filesystem::is_symlink(status);
        if (end == rest.size()) break;
        rest.remove_prefix(end + 1);
    }
    if (!inFolder) return STATUS_OBJECT_PATH_NOT_FOUND;
    walk.entry = path;
    walk.status = status;
    return STATUS_SUCCESS;
}

NTSTATUS FileSystem::MapPath(std::u16string_view kernelPath, std::filesystem::path& hostPath) const {
    const std::filesystem::path root = Root();
    if (root.empty()) return STATUS_OBJECT_PATH_NOT_FOUND;
    const DrivePrefix* drive = nullptr;
    for (const DrivePrefix& row : kDrivePrefixes)
        if (kernelPath.size() >= row.prefix.size() &&
            base::EqualsNoCase(kernelPath.substr(0, row.prefix.size()), row.prefix, base::CaseFold::Latin1))
            drive = &row;
    if (drive == nullptr) return STATUS_OBJECT_PATH_NOT_FOUND;

    const std::u16string_view rest = kernelPath.substr(drive->prefix.size());
    // The folder a path's last name lies in is found once and kept, under
    // its names as written, while the host reports no change on its way:
    // most paths a machine opens lie in a few folders. Not under the names
    // without case: an exact name finds its own entry before any that
    // differs from it only in case.
    const size_t lastSeparator = rest.rfind(u'\\');
    const std::u16string_view last = lastSeparator == std::u16string_view::npos ? rest : rest.substr(lastSeparator + 1);
    const std::u16string key =
        base::Utf8ToUtf16(drive->hostFolder) + u'\\' + std::u16string(rest.substr(0, rest.size() - last.size()));
    Walk walk;
    std::error_code error;
    if (folders_.Find(root, key, walk.folder)) {
        // Every name on the kept way was valid and is a folder.
        if (NTSTATUS checked = CheckName(last); !NT_SUCCESS(checked)) return checked;
        walk.entry = FindEntry(walk.folder, last, walk.status);
        walk.throughLink = RootIsLink(root) || std::filesystem::is_symlink(walk.status);
    } else {
        if (NTSTATUS walked = WalkFrom(root, drive->hostFolder, rest, walk); !NT_SUCCESS(walked)) return walked;
        if (!walk.throughLink) {
            // Watched first, then walked again: a change between the first
            // walk and the watches shows in the second.
            // Without watches nothing is kept, and the first walk serves.
            if (const std::optional<uint64_t> watched = folders_.Watch(walk.way)) {
                const std::filesystem::path first = walk.folder;
                walk = Walk();
                if (NTSTATUS walked = WalkFrom(root, drive->hostFolder, rest, walk); !NT_SUCCESS(walked))
                    return walked;
                if (!walk.throughLink && walk.folder == first) folders_.Keep(key, walk.folder, *watched);
            }
        }
    }
    const std::filesystem::path& path = walk.entry;
    // Without a link on the way the path is its own canonical form: the root
    // is kept canonical and no name is "." or "..". Resolving it again would
    // cost a look-up of every folder from the host's top for each file the
    // machine opens.
    if (!walk.throughLink) {
        hostPath = path;
        return STATUS_SUCCESS;
    }
    // Symbolic links are followed, but only to places inside the root; a
    // dangling link would let a create make its target anywhere.
    const bool isLink = std::filesystem::is_symlink(std::filesystem::symlink_status(path, error));
    if (isLink && !std::filesystem::exists(path, error)) return STATUS_ACCESS_DENIED;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    if (error || !IsInside(resolved, root)) return STATUS_ACCESS_DENIED;
    hostPath = resolved;
    return STATUS_SUCCESS;
}

void FileSystem::FailReads(const InjectedFailure& failure) {
    std::lock_guard guard(lock_);
    countedFailure_.Arm(failure);
}

NTSTATUS FileSystem::FailReadsOf(std::u16string_view kernelPath, NTSTATUS status) {
    std::filesystem::path hostPath;
    if (NTSTATUS mapped = MapPath(kernelPath, hostPath); !NT_SUCCESS(mapped)) return mapped;
    std::lock_guard guard(lock_);
    fileFailures_.push_back({hostPath, status});
    return STATUS_SUCCESS;
}

void FileSystem::ClearReadFailures() {
    std::lock_guard guard(lock_);
    countedFailure_.Clear();
    fileFailures_.clear();
}

NTSTATUS FileSystem::NextRead(const std::filesystem::path& hostPath) {
    std::lock_guard guard(lock_);
    for (const FileFailure& failure : fileFailures_)
        if (failure.hostPath == hostPath) return failure.status;
    return countedFailure_.Next();
}

}  // namespace kernel
