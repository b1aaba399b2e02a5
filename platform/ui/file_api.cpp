#include "platform/ui/file_api.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/kernel/file_system.h"
#include "platform/kernel/machine.h"
#include "platform/ui/file_attribute_table.h"

namespace {

constexpr DWORD ERROR_IO_DEVICE = 1117;

struct StatusError {
    NTSTATUS status;
    DWORD error;
};
constexpr StatusError kStatusErrors[] = {
    {STATUS_OBJECT_NAME_NOT_FOUND, ERROR_FILE_NOT_FOUND},
    {STATUS_NO_SUCH_FILE, ERROR_FILE_NOT_FOUND},
    {STATUS_OBJECT_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
    {STATUS_OBJECT_NAME_INVALID, ERROR_INVALID_NAME},
    {STATUS_NAME_TOO_LONG, ERROR_FILENAME_EXCED_RANGE},
    {STATUS_OBJECT_NAME_COLLISION, ERROR_FILE_EXISTS},
    {STATUS_ACCESS_DENIED, ERROR_ACCESS_DENIED},
    {STATUS_FILE_IS_A_DIRECTORY, ERROR_ACCESS_DENIED},
    {STATUS_SHARING_VIOLATION, ERROR_SHARING_VIOLATION},
    {STATUS_INVALID_HANDLE, ERROR_INVALID_HANDLE},
    {STATUS_OBJECT_TYPE_MISMATCH, ERROR_INVALID_HANDLE},
    {STATUS_END_OF_FILE, ERROR_HANDLE_EOF},
    {STATUS_INSUFFICIENT_RESOURCES, ERROR_NO_SYSTEM_RESOURCES},
    {STATUS_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY},
    {STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
    {STATUS_NOT_IMPLEMENTED, ERROR_NOT_SUPPORTED},
};

DWORD ErrorOfStatus(NTSTATUS status) {
    for (const StatusError& row : kStatusErrors)
        if (row.status == status) return row.error;
    return ERROR_IO_DEVICE;
}

// "C:\dir\name" (either separator, either case of the drive letter, runs of
// separators read as one) as the kernel names it: "\??\C:\dir\name". 0 when the path is fine, else the error.
DWORD KernelPathOf(LPCWSTR win32Path, std::u16string& kernelPath) {
    if (win32Path == nullptr) return ERROR_PATH_NOT_FOUND;
    std::u16string path(win32Path);
    if (path.size() >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    for (char16_t& c : path)
        if (c == u'/') c = u'\\';
    // As Windows reads a program's path, a run of separators is one: a
    // folder text that ends with one, joined with "\\name", still names name.
    path.erase(std::unique(path.begin(), path.end(), [](char16_t a, char16_t b) { return a == u'\\' && b == u'\\'; }),
               path.end());
    const bool absolute = path.size() >= 3 && (path[0] == u'C' || path[0] == u'c') && path[1] == u':' && path[2] == u'\\';
    if (!absolute) return ERROR_PATH_NOT_FOUND;
    kernelPath = u"\\??\\C:" + path.substr(2);
    return ERROR_SUCCESS;
}

struct DispositionRow {
    DWORD win32;
    ULONG kernel;
};
constexpr DispositionRow kDispositions[] = {
    {CREATE_NEW, FILE_CREATE},      {CREATE_ALWAYS, FILE_OVERWRITE_IF}, {OPEN_EXISTING, FILE_OPEN},
    {OPEN_ALWAYS, FILE_OPEN_IF},    {TRUNCATE_EXISTING, FILE_OVERWRITE},
};

ui::FileFaults& Faults() { return kernel::CurrentMachine().Get<ui::FileFaults>(); }
ui::FileAttributeTable& Attributes() { return kernel::CurrentMachine().Get<ui::FileAttributeTable>(); }

// Windows refuses to remake a hidden or system file by CREATE_ALWAYS unless
// the caller asks for those bits again.
constexpr DWORD kGuardedFileAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Windows starts the numbers of GetTempFileNameW from the clock; a counter of
// the machine's keeps runs repeatable.
struct TempFileNumbers {
    std::atomic<UINT> next{1};
};

}  // namespace

namespace ui {

DWORD HostPathOf(LPCWSTR win32Path, std::filesystem::path& hostPath) {
    std::u16string kernelPath;
    if (DWORD error = KernelPathOf(win32Path, kernelPath); error != ERROR_SUCCESS) return error;
    const NTSTATUS status = kernel::CurrentMachine().Get<kernel::FileSystem>().MapPath(kernelPath, hostPath);
    return NT_SUCCESS(status) ? ERROR_SUCCESS : ErrorOfStatus(status);
}

}  // namespace ui

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
    if (securityAttributes != nullptr || templateFile != nullptr) return FailWithLastError(ERROR_NOT_SUPPORTED, INVALID_HANDLE_VALUE);
    const DispositionRow* row = nullptr;
    for (const DispositionRow& candidate : kDispositions)
        if (candidate.win32 == creationDisposition) row = &candidate;
    if (row == nullptr) return FailWithLastError(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    // TRUNCATE_EXISTING needs the right to write, as on Windows.
    if (creationDisposition == TRUNCATE_EXISTING && (desiredAccess & (GENERIC_WRITE | GENERIC_ALL)) == 0)
        return FailWithLastError(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);

    std::u16string kernelPath;
    if (DWORD error = KernelPathOf(fileName, kernelPath); error != ERROR_SUCCESS) return FailWithLastError(error, INVALID_HANDLE_VALUE);
    // The attributes go by the host file, mapped only where they are read or
    // set (opening a file maps its path once, in the kernel); a path that
    // does not map fails below as the kernel reports it.
    std::filesystem::path hostPath;
    bool mapped = false;
    if (creationDisposition == CREATE_ALWAYS) mapped = ui::HostPathOf(fileName, hostPath) == ERROR_SUCCESS;
    if (mapped) {
        const DWORD guarded = Attributes().Get(hostPath) & kGuardedFileAttributes;
        std::error_code failure;
        if (guarded != 0 && (flagsAndAttributes & guarded) != guarded && std::filesystem::exists(hostPath, failure))
            return FailWithLastError(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    }
    UNICODE_STRING name{static_cast<USHORT>(kernelPath.size() * sizeof(WCHAR)),
                        static_cast<USHORT>(kernelPath.size() * sizeof(WCHAR)), kernelPath.data()};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    IO_STATUS_BLOCK ioStatus{};
    HANDLE handle = nullptr;
    const NTSTATUS status = ZwCreateFile(&handle, desiredAccess, &attributes, &ioStatus, nullptr, FILE_ATTRIBUTE_NORMAL,
                                         shareMode, row->kernel, FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT,
                                         nullptr, 0);
    if (!NT_SUCCESS(status)) return FailWithLastError(ErrorOfStatus(status), INVALID_HANDLE_VALUE);
    const bool existed = ioStatus.Information != FILE_CREATED;
    if (!existed && creationDisposition != CREATE_ALWAYS) mapped = ui::HostPathOf(fileName, hostPath) == ERROR_SUCCESS;
    if (mapped && (!existed || creationDisposition == CREATE_ALWAYS)) Attributes().Set(hostPath, flagsAndAttributes);
    const bool reportsExisting = creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS;
    SetLastError(existed && reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
    if (overlapped != nullptr) return FailWithLastError(ERROR_NOT_SUPPORTED, FALSE);
    if (bytesRead != nullptr) *bytesRead = 0;
    IO_STATUS_BLOCK ioStatus{};
    const NTSTATUS status = ZwReadFile(file, nullptr, nullptr, nullptr, &ioStatus, buffer, bytesToRead, nullptr, nullptr);
    if (status == STATUS_END_OF_FILE) return TRUE;
    if (!NT_SUCCESS(status)) return FailWithLastError(ErrorOfStatus(status), FALSE);
    if (bytesRead != nullptr) *bytesRead = static_cast<DWORD>(ioStatus.Information);
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped) {
    if (overlapped != nullptr) return FailWithLastError(ERROR_NOT_SUPPORTED, FALSE);
    if (bytesWritten != nullptr) *bytesWritten = 0;
    if (NTSTATUS injected = Faults().NextWrite(); !NT_SUCCESS(injected)) return FailWithLastError(ErrorOfStatus(injected), FALSE);
    IO_STATUS_BLOCK ioStatus{};
    const NTSTATUS status = ZwWriteFile(file, nullptr, nullptr, nullptr, &ioStatus, const_cast<LPVOID>(buffer),
                                        bytesToWrite, nullptr, nullptr);
    if (!NT_SUCCESS(status)) return FailWithLastError(ErrorOfStatus(status), FALSE);
    if (bytesWritten != nullptr) *bytesWritten = static_cast<DWORD>(ioStatus.Information);
    if (ioStatus.Information < bytesToWrite) return FailWithLastError(ERROR_DISK_FULL, FALSE);
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER fileSize) {
    if (fileSize == nullptr) return FailWithLastError(ERROR_INVALID_PARAMETER, FALSE);
    FILE_STANDARD_INFORMATION information{};
    IO_STATUS_BLOCK ioStatus{};
    const NTSTATUS status =
        ZwQueryInformationFile(file, &ioStatus, &information, sizeof(information), FileStandardInformation);
    if (!NT_SUCCESS(status)) return FailWithLastError(ErrorOfStatus(status), FALSE);
    *fileSize = information.EndOfFile;
    return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) return INVALID_FILE_SIZE;
    if (fileSizeHigh != nullptr) *fileSizeHigh = static_cast<DWORD>(size.u.HighPart);
    SetLastError(ERROR_SUCCESS);
    return size.u.LowPart;
}

BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags) {
    if ((flags & ~(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) != 0) return FailWithLastError(ERROR_NOT_SUPPORTED, FALSE);
    std::filesystem::path from, to;
    if (DWORD error = ui::HostPathOf(existingFileName, from); error != ERROR_SUCCESS) return FailWithLastError(error, FALSE);
    if (DWORD error = ui::HostPathOf(newFileName, to); error != ERROR_SUCCESS) return FailWithLastError(error, FALSE);
    std::error_code failure;
    if (!std::filesystem::exists(from, failure)) return FailWithLastError(ERROR_FILE_NOT_FOUND, FALSE);
    if (std::filesystem::exists(to, failure)) {
        if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) return FailWithLastError(ERROR_ALREADY_EXISTS, FALSE);
        if (std::filesystem::is_directory(to, failure)) return FailWithLastError(ERROR_ACCESS_DENIED, FALSE);
    }
    if (NTSTATUS injected = Faults().NextMove(); !NT_SUCCESS(injected)) return FailWithLastError(ErrorOfStatus(injected), FALSE);
    std::filesystem::rename(from, to, failure);
    if (failure) return FailWithLastError(ERROR_ACCESS_DENIED, FALSE);
    Attributes().Move(from, to);
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR fileName) {
    std::filesystem::path hostPath;
    if (DWORD error = ui::HostPathOf(fileName, hostPath); error != ERROR_SUCCESS) return FailWithLastError(error, FALSE);
    std::error_code failure;
    const auto status = std::filesystem::status(hostPath, failure);
    if (!std::filesystem::exists(status)) return FailWithLastError(ERROR_FILE_NOT_FOUND, FALSE);
    if (std::filesystem::is_directory(status)) return FailWithLastError(ERROR_ACCESS_DENIED, FALSE);
    if (NTSTATUS injected = Faults().NextDelete(); !NT_SUCCESS(injected)) return FailWithLastError(ErrorOfStatus(injected), FALSE);
    if (!std::filesystem::remove(hostPath, failure)) return FailWithLastError(ERROR_ACCESS_DENIED, FALSE);
    Attributes().Forget(hostPath);
    return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES securityAttributes) {
    if (securityAttributes != nullptr) return FailWithLastError(ERROR_NOT_SUPPORTED, FALSE);
    if (pathName == nullptr) return FailWithLastError(ERROR_PATH_NOT_FOUND, FALSE);
    // "C:\a\b\" names the folder b.
    std::u16string path(pathName);
    while (path.size() > 3 && (path.back() == u'\\' || path.back() == u'/')) path.pop_back();
    std::filesystem::path hostPath;
    if (DWORD error = ui::HostPathOf(path.c_str(), hostPath); error != ERROR_SUCCESS) return FailWithLastError(error, FALSE);
    std::error_code failure;
    if (std::filesystem::exists(hostPath, failure)) return FailWithLastError(ERROR_ALREADY_EXISTS, FALSE);
    if (!std::filesystem::is_directory(hostPath.parent_path(), failure)) return FailWithLastError(ERROR_PATH_NOT_FOUND, FALSE);
    if (!std::filesystem::create_directory(hostPath, failure)) return FailWithLastError(ERROR_ACCESS_DENIED, FALSE);
    return TRUE;
}

UINT GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefixString, UINT unique, LPWSTR tempFileName) {
    if (pathName == nullptr || tempFileName == nullptr) return FailWithLastError(ERROR_INVALID_PARAMETER, 0u);
    std::u16string folder(pathName);
    if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
    const std::u16string prefix = std::u16string(prefixString != nullptr ? prefixString : u"").substr(0, 3);
    auto nameOf = [&](UINT number) {
        std::u16string hex;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const UINT digit = (number >> shift) & 0xF;
            if (!hex.empty() || digit != 0 || shift == 0) hex += u"0123456789ABCDEF"[digit];
        }
        return folder + prefix + hex + u".TMP";
    };
    if (unique != 0) {
        const std::u16string name = nameOf(unique);
        if (name.size() >= MAX_PATH) return FailWithLastError(ERROR_BUFFER_OVERFLOW, 0u);
        std::char_traits<char16_t>::copy(tempFileName, name.c_str(), name.size() + 1);
        return unique & 0xFFFF;
    }
    // Every one of the 65535 numbers is tried at most once.
    std::atomic<UINT>& next = kernel::CurrentMachine().Get<TempFileNumbers>().next;
    for (UINT attempt = 0; attempt < 0xFFFF; ++attempt) {
        const UINT number = (next.fetch_add(1) % 0xFFFF) + 1;
        const std::u16string name = nameOf(number);
        if (name.size() >= MAX_PATH) return FailWithLastError(ERROR_BUFFER_OVERFLOW, 0u);
        HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            std::char_traits<char16_t>::copy(tempFileName, name.c_str(), name.size() + 1);
            SetLastError(ERROR_SUCCESS);
            return number;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) return 0;
    }
    return FailWithLastError(ERROR_FILE_EXISTS, 0u);
}

namespace ui {

void FileFaults::FailWrites(const kernel::InjectedFailure& failure) {
    std::lock_guard guard(lock_);
    writes_.Arm(failure);
}

void FileFaults::FailMoves(const kernel::InjectedFailure& failure) {
    std::lock_guard guard(lock_);
    moves_.Arm(failure);
}

void FileFaults::FailDeletes(const kernel::InjectedFailure& failure) {
    std::lock_guard guard(lock_);
    deletes_.Arm(failure);
}

void FileFaults::Clear() {
    std::lock_guard guard(lock_);
    writes_.Clear();
    moves_.Clear();
    deletes_.Clear();
}

NTSTATUS FileFaults::NextWrite() {
    std::lock_guard guard(lock_);
    return writes_.Next();
}

NTSTATUS FileFaults::NextMove() {
    std::lock_guard guard(lock_);
    return moves_.Next();
}

NTSTATUS FileFaults::NextDelete() {
    std::lock_guard guard(lock_);
    return deletes_.Next();
}

}  // namespace ui
