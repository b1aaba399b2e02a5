/*
 * Parses one line in a single pass from left to right and builds the registry value in the
 * caller's ValueLine. ParseValueLine resets the record, then takes the name, the `=` and the
 * tokens through one shared LineCursor. Each token is encoded by its form and appended to the same
 * byte array, so order in the line is order in the value. A failed step ends the parse as Refused
 * and may leave the record partly filled, so it is to be used only after Value.
 */
#include "driver/adapter/ini_value_line.h"

#include <cstring>

#include "platform/kernel/registry_types.h"

namespace ini {
namespace {

bool IsTokenEnd(char c) { return IsBlank(c) || c == ',' || c == ';' || c == '\r'; }
bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the line as if it ended with CR, so the rules need no length test.
class LineCursor {
public:
    LineCursor(const char* line, ULONG length) : line_(line), length_(length) {}
    char Peek() const { return position_ < length_ ? line_[position_] : '\r'; }
    void Skip() { ++position_; }
    // Stops at the end of the line without a length test, because the CR that Peek gives there is
    // not a blank.
    void SkipBlanks() {
        while (IsBlank(Peek())) Skip();
    }
    ULONG Position() const { return position_; }
    const char* At(ULONG position) const { return line_ + position; }

private:
    const char* line_;
    ULONG length_;
    ULONG position_ = 0;
};

// Characters below '0' give negative values: '.' is -2, so "0x1." is 16 - 2 = 14. 'A' gives 65 -
// 55 = 10, and 'G' gives 16.
LONG HexDigitValue(UCHAR c) {
    const LONG decimal = static_cast<LONG>(c) - '0';
    if (decimal <= 9) return decimal;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return static_cast<LONG>(c) - 55;
}

bool Append(ValueLine* out, const void* bytes, ULONG count) {
    // The sum is made in 64 bits so that it cannot wrap. Exactly 1024 bytes still fit, and a
    // refused append changes nothing.
    if (static_cast<ULONGLONG>(out->byteCount) + count > kMaxValueBytes) return false;
    std::memcpy(out->bytes + out->byteCount, bytes, count);
    out->byteCount += count;
    return true;
}

bool AppendToken(ValueLine* out, const char* token, ULONG length) {
    // The length decides the width: "0x1F" is the single byte 1F, while "0x001F" becomes the four
    // bytes 1F 00 00 00.
    const bool isByte = length == 4 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X');
    const bool isNumber = length == 0 || IsDecimalDigit(token[0]);
    if (out->tokenCount++ == 0) out->firstNumber = ParseNumber(token, length);
    if (isByte) {
        const UCHAR byte = static_cast<UCHAR>(ParseNumber(token, length));
        out->type = REG_BINARY;
        return Append(out, &byte, 1);
    }
    if (isNumber) {
        const ULONG value = ParseNumber(token, length);
        // Numbers are stored lowest byte first: "258" gives 02 01 00 00. An empty token gives four
        // zero bytes.
        const UCHAR little[4] = {static_cast<UCHAR>(value), static_cast<UCHAR>(value >> 8),
                                 static_cast<UCHAR>(value >> 16), static_cast<UCHAR>(value >> 24)};
        out->type = REG_BINARY;
        return Append(out, little, sizeof(little));
    }
    out->type = REG_SZ;
    for (ULONG i = 0; i < length; ++i) {
        // The cast to UCHAR prevents sign extension where char is signed: byte E4 becomes 00E4,
        // not FFE4.
        const WCHAR wide = static_cast<UCHAR>(token[i]);
        if (!Append(out, &wide, sizeof(wide))) return false;
    }
    return true;
}

bool ReadName(LineCursor& cursor, ValueLine* out) {
    ULONG count = 0;
    // A `;` does not end a name, so "a;b = 1" has the name "a;b".
    while (!IsBlank(cursor.Peek()) && cursor.Peek() != '=' && cursor.Peek() != '\r') {
        const char c = cursor.Peek();
        // A zero would end the name early: refused rather than cut.
        if (c == '\0' || count == kMaxValueNameCharacters) return false;
        out->name[count++] = static_cast<UCHAR>(c);
        cursor.Skip();
    }
    out->name[count] = 0;
    return count != 0;
}

// Blanks and TABs separate tokens, and so does one comma among them; a comma
// with no token after it (at the end or before another comma) stands for an
// empty token.
bool ReadTokens(LineCursor& cursor, ULONG maxTokenCharacters, ValueLine* out) {
    cursor.SkipBlanks();
    bool afterComma = false;
    for (;;) {
        const char c = cursor.Peek();
        if (c == '\r' || c == ';') {
            // The comma before the end still owes a token: "1," yields 1 and an empty token, eight
            // bytes in all.
            if (afterComma && !AppendToken(out, "", 0)) return false;
            return out->tokenCount != 0;
        }
        const ULONG start = cursor.Position();
        while (!IsTokenEnd(cursor.Peek())) cursor.Skip();
        const ULONG length = cursor.Position() - start;
        if (length > maxTokenCharacters) return false;
        // "1,,2" reaches the second comma with length 0 and appends an empty token there, giving
        // 1, 0 and 2 in twelve bytes. A leading comma does the same.
        if (length != 0 || afterComma || cursor.Peek() == ',') {
            if (!AppendToken(out, cursor.At(start), length)) return false;
        }
        cursor.SkipBlanks();
        // At most one comma is consumed per pass, so a second one is left for the next pass to
        // count as an empty token.
        afterComma = cursor.Peek() == ',';
        if (afterComma) {
            cursor.Skip();
            cursor.SkipBlanks();
        }
    }
}

}  // namespace

ULONG ParseNumber(const char* token, ULONG length) {
    ULONG value = 0;
    const bool hexadecimal = length >= 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X');
    if (hexadecimal) {
        for (ULONG i = 2; i < length; ++i)
            value = value * 16 + static_cast<ULONG>(HexDigitValue(static_cast<UCHAR>(token[i])));
        return value;
    }
    if (length == 0 || !IsDecimalDigit(token[0])) return 0;
    // Only the first character has to be a digit: "1A" is 1 * 10 + 17 = 27, and "4294967296" wraps
    // to 0.
    for (ULONG i = 0; i < length; ++i)
        value = value * 10 + static_cast<ULONG>(static_cast<LONG>(static_cast<UCHAR>(token[i])) - '0');
    return value;
}

LineKind ParseValueLine(const char* line, ULONG length, ULONG maxTokenCharacters, ValueLine* out) {
    // CIniFile passes the same record for line after line, and tokens are appended at byteCount;
    // without the reset a value would begin with the previous line's bytes.
    out->byteCount = 0;
    out->tokenCount = 0;
    out->firstNumber = 0;
    out->type = REG_BINARY;
    out->name[0] = 0;
    LineCursor cursor(line, length);
    cursor.SkipBlanks();
    if (cursor.Peek() == '\r' || cursor.Peek() == ';') return LineKind::BlankOrComment;
    if (!ReadName(cursor, out)) return LineKind::Refused;
    cursor.SkipBlanks();
    // A name cannot contain blanks: "my name = 1" stops here at the 'n' and is refused.
    if (cursor.Peek() != '=') return LineKind::Refused;
    cursor.Skip();
    return ReadTokens(cursor, maxTokenCharacters, out) ? LineKind::Value : LineKind::Refused;
}

}  // namespace ini
