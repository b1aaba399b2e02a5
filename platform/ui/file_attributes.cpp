// File attributes of the machine's files: the table the file calls keep,
// and GetFileAttributesW / SetFileAttributesW over it.
#include <filesystem>
#include <system_error>

#include "platform/kernel/machine.h"
#include "platform/ui/file_api.h"
#include "platform/ui/file_attribute_table.h"
#include "platform/ui/find_file_api.h"

namespace {

// The bits the table keeps.
constexpr DWORD kKeptFileAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// Windows keeps these; the machine does not enforce them, so it refuses them.
constexpr DWORD kRefusedFileAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE;

ui::FileAttributeTable& AttributeTable() { return kernel::CurrentMachine().Get<ui::FileAttributeTable>(); }

// The host path of an existing file or folder, or the error that says why
// there is none.
DWORD ExistingHostPath(LPCWSTR fileName, std::filesystem::path& hostPath, bool& isFolder) {
    if (fileName == nullptr) return ERROR_PATH_NOT_FOUND;
    if (DWORD error = ui::HostPathOf(fileName, hostPath); error != ERROR_SUCCESS) return error;
    std::error_code failure;
    const auto status = std::filesystem::status(hostPath, failure);
    if (!std::filesystem::exists(status)) return ERROR_FILE_NOT_FOUND;
    isFolder = std::filesystem::is_directory(status);
    return ERROR_SUCCESS;
}

}  // namespace

namespace ui {

DWORD FileAttributeTable::Get(const std::filesystem::path& hostPath) {
    std::lock_guard guard(lock_);
    const auto found = attributes_.find(hostPath);
    return found != attributes_.end() ? found->second : 0;
}

void FileAttributeTable::Set(const std::filesystem::path& hostPath, DWORD attributes) {
    std::lock_guard guard(lock_);
    attributes &= kKeptFileAttributes;
    if (attributes == 0) attributes_.erase(hostPath);
    else attributes_[hostPath] = attributes;
}

void FileAttributeTable::Forget(const std::filesystem::path& hostPath) { Set(hostPath, 0); }

void FileAttributeTable::Move(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::lock_guard guard(lock_);
    const auto found = attributes_.find(from);
    const DWORD moved = found != attributes_.end() ? found->second : 0;
    if (found != attributes_.end()) attributes_.erase(found);
    if (moved == 0) attributes_.erase(to);
    else attributes_[to] = moved;
}

}  // namespace ui

DWORD GetFileAttributesW(LPCWSTR fileName) {
    std::filesystem::path hostPath;
    bool isFolder = false;
    if (DWORD error = ExistingHostPath(fileName, hostPath, isFolder); error != ERROR_SUCCESS)
        return FailWithLastError(error, INVALID_FILE_ATTRIBUTES);
    const DWORD kept = AttributeTable().Get(hostPath);
    if (isFolder) return FILE_ATTRIBUTE_DIRECTORY | kept;
    return kept != 0 ? kept : static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL);
}

BOOL SetFileAttributesW(LPCWSTR fileName, DWORD fileAttributes) {
    if ((fileAttributes & kRefusedFileAttributes) != 0) return FailWithLastError(ERROR_NOT_SUPPORTED, FALSE);
    std::filesystem::path hostPath;
    bool isFolder = false;
    if (DWORD error = ExistingHostPath(fileName, hostPath, isFolder); error != ERROR_SUCCESS)
        return FailWithLastError(error, FALSE);
    AttributeTable().Set(hostPath, fileAttributes);
    return TRUE;
}
