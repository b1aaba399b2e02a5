#pragma once
// The program's registry calls (the advapi ones), over the machine's one
// registry tree. Only HKEY_LOCAL_MACHINE is served as a root so far; any
// other predefined root is refused with ERROR_CALL_NOT_IMPLEMENTED.
#include "platform/base/windows_types.h"
#include "platform/ui/sync_errors.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002));

constexpr DWORD ERROR_MORE_DATA = 234;

// ERROR_FILE_NOT_FOUND for a key that does not exist.
LSTATUS RegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
// data null: only the size (and type) is reported. A buffer too small gets
// nothing and ERROR_MORE_DATA with the needed size. The data is returned
// as stored: a string value need not end in a terminator.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
LSTATUS RegCloseKey(HKEY key);
