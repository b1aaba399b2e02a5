#pragma once
// Conversion of text in a code page to wide text, as the panel asks for it:
// the ANSI code page (CP_ACP, fixed to Windows-1252 here, as in
// platform/base), Windows-1252 by number and UTF-8. Any other code page is
// refused with ERROR_INVALID_PARAMETER, as Windows refuses one it does not
// have; any flag with ERROR_INVALID_FLAGS. Malformed UTF-8 becomes U+FFFD, as
// Windows does without MB_ERR_INVALID_CHARS (the rules of base's converter).
#include "platform/ui/file_api.h"  // ERROR_INSUFFICIENT_BUFFER
#include "platform/ui/sync_errors.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_WINDOWS_1252 = 1252;  // our name: Windows gives the number only
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD ERROR_INVALID_FLAGS = 1004;

// multiByteCount -1: the text is terminated and the terminator is converted
// too. wideCount 0: nothing is written and the units needed are returned. A
// buffer too small gives 0 and ERROR_INSUFFICIENT_BUFFER; a count of 0 gives
// 0 and ERROR_INVALID_PARAMETER.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount, LPWSTR wide, int wideCount);
