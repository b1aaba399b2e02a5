#pragma once
// UTF-8 <-> UTF-16 and the "ANSI code page", which is fixed to Windows-1252.
// Malformed input never fails: each ill-formed UTF-8 subsequence and each lone
// surrogate becomes U+FFFD (the maximal-subpart rule of the Unicode standard);
// a character the code page lacks becomes '?', as Windows' default character.
#include <string>
#include <string_view>

#include "platform/base/windows_types.h"

namespace base {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

WCHAR AnsiCharToWide(char c);
// '?' when the code page lacks the character.
char WideCharToAnsi(char32_t codePoint);

std::u16string AnsiToWide(std::string_view text);
// A surrogate pair is one character and gives one '?'.
std::string WideToAnsi(std::u16string_view text);

// Decodes one code point at `index` and advances it; a lone surrogate
// decodes as U+FFFD.
char32_t NextCodePoint(std::u16string_view text, size_t& index);

}  // namespace base
