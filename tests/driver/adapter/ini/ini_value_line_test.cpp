/*
 * Calls the INI line parser directly on tokens and whole lines, with no file, registry or machine
 * behind it. Single number tokens come first, then a table of lines with the name, type and bytes
 * each must give, and last the limits on value size and on version tokens. Text is passed as a
 * pointer and a length, and the parsed result is compared only where the line was accepted as a
 * value.
 */
#include "driver/adapter/ini_value_line.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/registry_types.h"

namespace {

using ini::LineKind;

struct NumberCase {
    const char* token;
    ULONG expected;
};

// A token that starts with a letter gives 0, but a letter after digits is counted like a digit:
// 'a' - '0' is 49, so "12a" gives 12 * 10 + 49 = 169. Values too large keep their low 32 bits,
// which is why 2^32 gives 0 and 2^32 - 1 is kept.
TEST(IniParseNumber, TokensAsNumbers) {
    const NumberCase cases[] = {
        {"0x1F", 0x1F},
        {"0X1f", 0x1F},
        {"0x123", 0x123},
        {"0x1", 1},
        {"0x", 0},               // nothing after the prefix
        {"", 0},
        {"abc", 0},              // not a number at all
        {"300", 300},
        {"0xAF", 0xAF},          // upper case through c - 55
        {"0xG", 16},             // 'G' - 55 = 16: kept as files rely on it
        {"0x123456789", 0x23456789},  // wraps in 32 bits
        {"4294967296", 0},            // 2^32 wraps to 0
        {"4294967295", 0xFFFFFFFF},
        {"12a", 12 * 10 + ('a' - '0')},  // every character counts in a decimal token
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(ini::ParseNumber(c.token, static_cast<ULONG>(std::string(c.token).size())), c.expected);
    }
}

struct LineCase {
    const char* name;
    // A std::string and not a C string, because one row has a zero character inside its name.
    std::string line;
    LineKind kind;
    // This and the two fields below are compared only in rows whose kind is Value; the others
    // leave them empty.
    std::u16string valueName;
    ULONG type;
    std::string bytes;
};

std::string Wide(const char* text) {
    std::string bytes;
    for (const char* c = text; *c != 0; ++c) bytes += std::string{*c, '\0'};
    return bytes;
}

// The length of a hex token decides its size: "0x1F" has four characters and gives one byte, while
// "0x1" and "0x123" give four. Tokens are joined without separators, and the last one sets the
// type: "ab 0x01" gives 61 00 62 00 01 as REG_BINARY, "1 ab" gives REG_SZ.
TEST(IniValueLine, TokenTable) {
    const std::string x79(79, 'x');
    const LineCase cases[] = {
        {"bytes and a number", "A=0x1F, 300, 0x0A", LineKind::Value, u"A", REG_BINARY,
         std::string("\x1F\x2C\x01\x00\x00\x0A", 6)},
        {"a word", "Name = abc", LineKind::Value, u"Name", REG_SZ, Wide("abc")},
        {"trailing comma adds a zero", "V=7,", LineKind::Value, u"V", REG_BINARY, std::string("\7\0\0\0\0\0\0\0", 8)},
        {"two commas make an empty token", "V=1,,2", LineKind::Value, u"V", REG_BINARY,
         std::string("\1\0\0\0\0\0\0\0\2\0\0\0", 12)},
        {"five-character hex is four bytes", "V=0x123", LineKind::Value, u"V", REG_BINARY,
         std::string("\x23\x01\0\0", 4)},
        {"three-character hex is four bytes", "V=0x1", LineKind::Value, u"V", REG_BINARY, std::string("\1\0\0\0", 4)},
        {"the last token sets the type", "V=ab 0x01", LineKind::Value, u"V", REG_BINARY, Wide("ab") + "\x01"},
        {"text after a number is text", "V=1 ab", LineKind::Value, u"V", REG_SZ, std::string("\1\0\0\0", 4) + Wide("ab")},
        {"TABs and blanks around", "\t  Key\t= 5\t; comment", LineKind::Value, u"Key", REG_BINARY,
         std::string("\5\0\0\0", 4)},
        {"name ends at a blank", "Unit09_ Sel = 2", LineKind::Refused, u"", 0, ""},
        {"a 79-character token", "V=" + x79, LineKind::Value, u"V", REG_SZ, Wide(x79.c_str())},
        {"an 80-character token", "V=" + x79 + "x", LineKind::Refused, u"", 0, ""},
        {"a 127-character name", std::string(127, 'n') + "=1", LineKind::Value,
         std::u16string(127, u'n'), REG_BINARY, std::string("\1\0\0\0", 4)},
        {"a 128-character name", std::string(128, 'n') + "=1", LineKind::Refused, u"", 0, ""},
        {"blank", "   \t", LineKind::BlankOrComment, u"", 0, ""},
        {"empty", "", LineKind::BlankOrComment, u"", 0, ""},
        {"comment", "  ; A=1", LineKind::BlankOrComment, u"", 0, ""},
        {"no equals", "A 1", LineKind::Refused, u"", 0, ""},
        {"no name", "=1", LineKind::Refused, u"", 0, ""},
        {"no token", "A=", LineKind::Refused, u"", 0, ""},
        {"a zero inside the name", std::string("A\0B=1", 5), LineKind::Refused, u"", 0, ""},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from zero for each row, so a name or byte count from the row before cannot
        // satisfy this one.
        ini::ValueLine value{};
        ASSERT_EQ(ini::ParseValueLine(c.line.data(), static_cast<ULONG>(c.line.size()), ini::kMaxTokenCharacters,
                                      &value),
                  c.kind);
        if (c.kind != LineKind::Value) continue;
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(value.name)), c.valueName);
        EXPECT_EQ(value.type, c.type);
        // Built from byteCount, since the value bytes contain zeros that would end a C string
        // early.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.bytes), value.byteCount), c.bytes);
    }
}

TEST(IniValueLine, ValueBytesAreBounded) {
    ini::ValueLine value{};
    std::string exact = "V=";  // 256 numbers of four bytes: exactly 1024
    // The blank after the last number adds no token, unlike a trailing comma, so the count stays
    // at 256.
    for (int i = 0; i < 256; ++i) exact += "1 ";
    EXPECT_EQ(ini::ParseValueLine(exact.data(), static_cast<ULONG>(exact.size()), ini::kMaxTokenCharacters, &value),
              LineKind::Value);
    EXPECT_EQ(value.byteCount, ini::kMaxValueBytes);
    // The four-character hex token adds a single byte, making 1025: the smallest step over the
    // limit.
    const std::string over = exact + "0x01";
    EXPECT_EQ(ini::ParseValueLine(over.data(), static_cast<ULONG>(over.size()), ini::kMaxTokenCharacters, &value),
              LineKind::Refused);
}

TEST(IniValueLine, VersionTokensAreShorter) {
    ini::ValueLine value{};
    // Twenty characters are well within the limit for ordinary tokens, so the refusal comes from
    // the smaller limit passed in.
    std::string twenty = "Version=";
    twenty.append(20, '1');
    EXPECT_EQ(ini::ParseValueLine(twenty.data(), static_cast<ULONG>(twenty.size()), ini::kMaxVersionTokenCharacters,
                                  &value),
              LineKind::Refused);
    const std::string line = "Version=4, 7";
    ASSERT_EQ(ini::ParseValueLine(line.data(), static_cast<ULONG>(line.size()), ini::kMaxVersionTokenCharacters,
                                  &value),
              LineKind::Value);
    // The first number of the line is kept, not the last: 4 and not 7.
    EXPECT_EQ(value.firstNumber, 4u);
}

}  // namespace
