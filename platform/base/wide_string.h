#pragma once
// Wide-string helpers over null-terminated UTF-16 and views of it.
#include <string>
#include <string_view>

#include "platform/base/windows_types.h"

namespace base {

// Which letters compare equal without case: ASCII only (a-z), or Latin-1
// (adds U+00E0-U+00FE less U+00F7, U+00FF/U+0178 and U+00B5/U+039C).
enum class CaseFold { Ascii, Latin1 };

// Length up to the terminator, never reading past `maxLength` characters.
size_t WideLength(const WCHAR* text, size_t maxLength = SIZE_MAX);

WCHAR ToUpper(WCHAR c, CaseFold fold);
WCHAR ToLower(WCHAR c, CaseFold fold);

// <0, 0, >0 as wcscmp. The no-case form compares upper-cased code units.
int Compare(std::u16string_view a, std::u16string_view b);
int CompareNoCase(std::u16string_view a, std::u16string_view b, CaseFold fold);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b, CaseFold fold);

// Copies as much of `source` as fits in `capacity` characters and always
// terminates when capacity > 0. Returns false when the text was cut.
bool CopyBounded(WCHAR* destination, size_t capacity, std::u16string_view source);

}  // namespace base
