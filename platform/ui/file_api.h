#pragma once
// The Win32 file calls the panel makes, over the machine's files (the
// kernel's FileSystem and Zw calls): "C:\..." maps to <root>/C/ and no path
// leaves the root; '/' separates as '\' does. Only drive C exists. I/O is
// synchronous; an OVERLAPPED, a template file or security attributes are not
// served (ERROR_NOT_SUPPORTED). Share modes are accepted and not enforced.
// Failures set the thread's last error with Windows' codes.
#include <filesystem>
#include <mutex>

#include "platform/base/windows_types.h"
#include "platform/kernel/access_rights.h"
#include "platform/kernel/injected_failure.h"
#include "platform/kernel/zw_file.h"  // FILE_SHARE_*, FILE_ATTRIBUTE_NORMAL
#include "platform/ui/sync_api.h"     // SECURITY_ATTRIBUTES, CloseHandle

constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_NO_SYSTEM_RESOURCES = 1450;

constexpr DWORD MAX_PATH = 260;

// Creation dispositions.
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// File attributes beside FILE_ATTRIBUTE_NORMAL (and FILE_ATTRIBUTE_DIRECTORY,
// find_file_api.h).
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x00000100;
constexpr DWORD FILE_ATTRIBUTE_OFFLINE = 0x00001000;
constexpr DWORD FILE_ATTRIBUTE_NOT_CONTENT_INDEXED = 0x00002000;
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x00000001;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x00000008;

inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));

struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

// INVALID_HANDLE_VALUE on failure. CREATE_ALWAYS and OPEN_ALWAYS over an
// existing file succeed with last error ERROR_ALREADY_EXISTS (else
// ERROR_SUCCESS); CREATE_NEW over one fails with ERROR_FILE_EXISTS. A folder
// cannot be opened (ERROR_ACCESS_DENIED). The handle is closed by CloseHandle.
// A file made (or remade by CREATE_ALWAYS) takes the hidden, system, archive
// and not-content-indexed bits of `flagsAndAttributes`; as on Windows,
// CREATE_ALWAYS over a hidden or system file that does not ask for those
// bits fails with ERROR_ACCESS_DENIED.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
// At the end of the file: TRUE with 0 bytes read.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped);
// `bytesWritten` may fall short of `bytesToWrite` only on failure.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped);
// The low 32 bits; the high ones go to `fileSizeHigh` when given. A size
// whose low half is INVALID_FILE_SIZE is told from a failure by the last
// error, as on Windows.
DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh);
BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER fileSize);
// Renames within the machine, replacing an existing file only with
// MOVEFILE_REPLACE_EXISTING (never a folder). The replacement is atomic: a
// reader sees the old file or the new one, never a mixture.
BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags);
// Files only; a folder is ERROR_ACCESS_DENIED.
BOOL DeleteFileW(LPCWSTR fileName);
// The attributes of a file (FILE_ATTRIBUTE_NORMAL when it has none other)
// or a folder (FILE_ATTRIBUTE_DIRECTORY with its own); INVALID_FILE_ATTRIBUTES
// with ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND when there is none.
DWORD GetFileAttributesW(LPCWSTR fileName);
// Sets the hidden, system, archive and not-content-indexed bits (NORMAL
// alone clears them; directory and the like are ignored, as on Windows).
// Read-only, temporary and offline are not kept by the machine:
// ERROR_NOT_SUPPORTED, nothing changed.
BOOL SetFileAttributesW(LPCWSTR fileName, DWORD fileAttributes);
// One level: ERROR_PATH_NOT_FOUND when the parent folder is missing,
// ERROR_ALREADY_EXISTS when a file or folder has the name.
BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES securityAttributes);
// "<path>\<up to 3 prefix characters><hex unique>.TMP" into `tempFileName`
// (MAX_PATH units). With `unique` 0 a name no file has is chosen and the
// file is created empty; otherwise the name is only formed. Returns the
// number used, 0 on failure.
UINT GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefixString, UINT unique, LPWSTR tempFileName);

namespace ui {

// The host path of a program path "C:\..." (either separator), for other
// calls that reach the machine's files (LoadLibraryW): ERROR_SUCCESS, or the
// error CreateFileW would report.
DWORD HostPathOf(LPCWSTR win32Path, std::filesystem::path& hostPath);

// Failure injection for the panel's file writes, per machine: WriteFile,
// MoveFileExW and DeleteFileW calls take their status from these counters
// first (a disk that fills up, a rename or a delete that a scanner holding
// the file refuses). A move or delete of a name that does not exist fails as
// it would and takes no count.
class FileFaults {
public:
    void FailWrites(const kernel::InjectedFailure& failure);
    void FailMoves(const kernel::InjectedFailure& failure);
    void FailDeletes(const kernel::InjectedFailure& failure);
    void Clear();
    NTSTATUS NextWrite();
    NTSTATUS NextMove();
    NTSTATUS NextDelete();

private:
    std::mutex lock_;
    kernel::InjectedFailureCounter writes_;
    kernel::InjectedFailureCounter moves_;
    kernel::InjectedFailureCounter deletes_;
};

}  // namespace ui
