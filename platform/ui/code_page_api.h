#pragma once
// Conversions between UTF-16 and a code page, as the panel calls them: UTF-8
// only, without flags. Malformed UTF-8 becomes U+FFFD and a lone surrogate
// becomes U+FFFD, as Windows does without MB_ERR_INVALID_CHARS (the rules of
// base's converters). Any other code page or flag is ERROR_INVALID_PARAMETER
// or ERROR_INVALID_FLAGS.
#include "platform/base/windows_types.h"
#include "platform/ui/file_api.h"  // ERROR_INSUFFICIENT_BUFFER

constexpr UINT CP_UTF8 = 65001;
constexpr DWORD ERROR_INVALID_FLAGS = 1004;

// A length of -1 converts up to and with the terminator. With an output size
// of 0 the units (or bytes) needed are returned and nothing is written; an
// output too small gives 0 and ERROR_INSUFFICIENT_BUFFER. A length of 0 gives
// 0 and ERROR_INVALID_PARAMETER.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength, LPWSTR wide,
                        int wideLength);
// `defaultChar` and `usedDefaultChar` must be null for UTF-8, as on Windows.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR multiByte,
                        int multiByteLength, LPCSTR defaultChar, BOOL* usedDefaultChar);
