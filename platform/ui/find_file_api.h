#pragma once
// Listing a folder of the machine's files by a name pattern ('*' any run,
// '?' one character, compared without case; "*.*" matches every name, as on
// Windows). Entries come sorted by name without case, "." and ".." first when
// the pattern matches them, as the file systems the panel runs on list them.
#include "platform/base/windows_types.h"
#include "platform/ui/file_api.h"

constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD ERROR_NO_MORE_FILES = 18;

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

// "<folder>\<pattern>". INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND when
// nothing matches, ERROR_PATH_NOT_FOUND when the folder is missing. Nothing
// lists the drive's root: it is refused with ERROR_PATH_NOT_FOUND. Names
// longer than MAX_PATH - 1 are left out. Times are not kept (zero).
HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData);
// FALSE with ERROR_NO_MORE_FILES after the last entry.
BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW findData);
BOOL FindClose(HANDLE find);
