#pragma once
// Formatting into wide strings and converting wide text to narrow code
// pages: the text helpers the skin toolkit and the shell share.
#include <memory>
#include <string>

#include "platform/base/windows_types.h"

// Windows printf semantics (in a wide format %s is wide, %S narrow). The
// needed length is measured first and exactly that much is formatted; a null
// format, or a format that produces nothing, gives the empty string.
std::u16string FormatWideString(const WCHAR* format, ...);

// A new terminated narrow copy of the text in the code page (CP_ACP,
// CP_WINDOWS_1252 or CP_UTF8 of platform/ui/codepage_api.h); null for a null
// or empty text or when the code page cannot convert.
std::unique_ptr<char[]> WideToNarrow(const WCHAR* text, UINT codePage);
// WideToNarrow with the system's ANSI code page (Windows-1252).
std::unique_ptr<char[]> WideToAnsi(const WCHAR* text);
