#pragma once
// The grammar of one value line of the driver's INI file, apart from any file
// or registry: `name = token, token ...`, with the token encodings that
// decide the value's bytes and type. The line comes from the file and is
// hostile: every limit is checked before a byte is copied, and a line that
// breaks one is refused whole (never cut), so a caller can skip it and go on.
#include "platform/base/windows_types.h"

namespace ini {

constexpr ULONG kMaxLineBytes = 4096;
constexpr ULONG kMaxValueNameCharacters = 127;
constexpr ULONG kMaxTokenCharacters = 79;         // in profile sections
constexpr ULONG kMaxVersionTokenCharacters = 19;  // in [VERSION]
constexpr ULONG kMaxValueBytes = 1024;

// Blanks separate names and tokens; TABs count as blanks.
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
inline char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A token as a number: "0x"/"0X" and more characters is hexadecimal, a
// leading decimal digit decimal, anything else 0. Digits outside the usual
// ranges still count (a hexadecimal digit c above '9' that is not a-f is
// worth c - 55, a decimal one c - '0'), weighted from the right in 32-bit
// arithmetic that wraps: stored files rely on these values as they stand.
ULONG ParseNumber(const char* token, ULONG length);

struct ValueLine {
    WCHAR name[kMaxValueNameCharacters + 1];  // zero-terminated
    ULONG type;                               // REG_BINARY or REG_SZ: the last token's
    ULONG byteCount;
    UCHAR bytes[kMaxValueBytes];
    ULONG tokenCount;
    ULONG firstNumber;  // ParseNumber of the first token (the version line's answer)
};

enum class LineKind {
    Value,           // `out` holds the value
    BlankOrComment,  // nothing but blanks before the end or a `;`
    Refused,         // no `=`, no name, no token, or a limit broken
};

// `line` holds `length` bytes without the line end. `maxTokenCharacters` is
// kMaxTokenCharacters or, in [VERSION], kMaxVersionTokenCharacters.
LineKind ParseValueLine(const char* line, ULONG length, ULONG maxTokenCharacters, ValueLine* out);

}  // namespace ini
