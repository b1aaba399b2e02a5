#pragma once
// Private-profile ("INI") files on the machine's files. Section and key
// names compare without case; values lose the blanks around them and one
// pair of enclosing double quotes. A file is Windows-1252 text unless it
// starts with the UTF-16LE mark; a file made by a write gets the mark.
// Writes replace a value where it stands (a new key goes to the end of its
// section, a new section to the end of the file) and reach the disk through
// a temporary file renamed over the old one, so a failed write loses nothing.
#include "platform/base/windows_types.h"

// Copies the value, or the default (null reads as empty) when the file,
// section or key is missing, cut to size - 1 characters and terminated;
// returns the characters copied. Listing sections or keys (null section or
// key) is not served.
DWORD GetPrivateProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR defaultValue, LPWSTR returned,
                               DWORD size, LPCWSTR fileName);
// FALSE with the last error when the file cannot be read or written (the
// old file then stays as it was). Deleting (null key or value) is not served.
BOOL WritePrivateProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR value, LPCWSTR fileName);
