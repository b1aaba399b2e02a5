/*
 * Checks the text form of a RegistryTree: saving, loading, and refusing malformed text. Fill
 * builds a tree full of awkward names and data, which is saved, loaded into a second tree and
 * saved again so that both the texts and the values can be compared. A hand-written text pins down
 * the syntax, and a table of bad texts pins down the reported line and message. A refused text
 * must leave the tree as it was.
 */
#include "platform/kernel/registry_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kernel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Spreads each UTF-16 unit over two bytes, low byte first: u"a" becomes 0x61, 0x00. No terminator
// is added, so callers append u'\0' themselves where the data should have one.
Bytes Wide(std::u16string_view text) {
    Bytes bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

// Takes a path relative to the root and creates the missing parents on the way. A failure is
// recorded but does not stop the test.
RegistryKeyRef MakeKey(RegistryTree& tree, std::u16string_view path) {
    RegistryKeyRef key;
    KeyDisposition disposition;
    EXPECT_EQ(tree.CreateKey(tree.Root(), path, MissingParents::Create, key, disposition), STATUS_SUCCESS);
    return key;
}

// Every type, every form of data and names that need escaping.
void Fill(RegistryTree& tree) {
    const RegistryKeyRef settings = MakeKey(tree, u"Machine\\System\\CurrentControlSet\\Services\\Orv\\Settings");
    // The null is added as a separate character because building a string from a literal would
    // stop at it. The name also holds a quote, a line break, something that looks like an escape
    // (%41), a surrogate without its partner, which UTF-8 cannot express, and a backslash at the
    // end.
    const std::u16string awkward = std::u16string(u"eq=\"x\"\n%41 caf\u00e9 \U0001F3A7 ") + u'\0' + u"\xD800 end\\";
    // Several rows carry data that does not fit their type, such as a REG_DWORD of two bytes or a
    // REG_SZ of one, and these must survive as well. "Count" is 0x8000002A, stored low byte first.
    // "List" gives its length of 6 because the literal contains nulls; it has one more null than
    // the list "a", "b" needs.
    const struct {
        std::u16string name;
        ULONG type;
        Bytes data;
    } values[] = {
        {u"IniVersion", REG_BINARY, {4, 0, 0, 0}},
        {u"", REG_SZ, Wide(std::u16string(u"default") + u'\0')},
        {awkward, REG_SZ, Wide(awkward + u'\0')},
        {u"Unterminated", REG_SZ, Wide(u"no end")},
        {u"Odd text", REG_SZ, {0x41}},
        {u"Path", REG_EXPAND_SZ, Wide(std::u16string(u"%SystemRoot%\\x.ini") + u'\0')},
        {u"Count", REG_DWORD, {0x2A, 0, 0, 0x80}},
        {u"Short dword", REG_DWORD, {1, 2}},
        {u"List", REG_MULTI_SZ, Wide(std::u16string(u"a\0b\0\0\0", 6))},
        {u"Empty list", REG_MULTI_SZ, {}},
        {u"One empty", REG_MULTI_SZ, {0, 0}},
        {u"Unterminated list", REG_MULTI_SZ, Wide(u"abc")},
        {u"None", REG_NONE, {}},
        {u"Binary", REG_BINARY, {0x00, 0xFF, 0x0A, 0x0D, 0x22, 0x25}},
        {u"Qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {u"Big type", 0xFFFFFFFF, {9}},
    };
    for (const auto& value : values) EXPECT_EQ(tree.SetValue(settings, value.name, value.type, value.data), STATUS_SUCCESS);
    MakeKey(tree, u"Machine\\Empty key");
    // Brackets, quotes, a blank at the end and a control character could each be mistaken for
    // syntax in a key line.
    const RegistryKeyRef odd = MakeKey(tree, std::u16string(u"User\\[odd] \"key\" %20 ") + u'\x01' + u"\u00fc");
    EXPECT_EQ(tree.SetValue(odd, u"v", REG_BINARY, Bytes{}), STATUS_SUCCESS);
    // The root can hold values too, not only keys.
    EXPECT_EQ(tree.SetValue(tree.Root(), u"at the root", REG_DWORD, Bytes{1, 0, 0, 0}), STATUS_SUCCESS);
}

// Reads in binary mode so that no line ending is translated before the comparison. A file that
// cannot be opened gives an empty string, which is why the saves are asserted first.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Saving the loaded tree again shows whether anything was lost or reordered: the second text must
// equal the first byte for byte.
TEST(RegistryFileTest, RoundTripsEveryTypeAndNameByteForByte) {
    RegistryTree original;
    Fill(original);
    const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "registry_round_trip";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(original.SaveFile(folder / "first.txt"), STATUS_SUCCESS);

    RegistryTree loaded;
    const RegistryLoadResult result = loaded.LoadFile(folder / "first.txt");
    ASSERT_TRUE(result.Ok()) << result.message;
    ASSERT_EQ(loaded.SaveFile(folder / "second.txt"), STATUS_SUCCESS);
    const std::string first = ReadAll(folder / "first.txt");
    EXPECT_EQ(first, ReadAll(folder / "second.txt"));

    // The values themselves came back, not only the text.
    RegistryKeyRef settings;
    ASSERT_EQ(loaded.OpenPath(u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Orv\\Settings", settings),
              STATUS_SUCCESS);
    RegistryValue value;
    // Both trees are walked with the same index, so the order of the values is compared along with
    // their names, types and data.
    for (size_t index = 0; NT_SUCCESS(loaded.EnumerateValue(settings, index, value)); ++index) {
        RegistryKeyRef originalSettings;
        ASSERT_EQ(original.OpenPath(loaded.KeyPath(settings), originalSettings), STATUS_SUCCESS);
        RegistryValue expected;
        ASSERT_EQ(original.EnumerateValue(originalSettings, index, expected), STATUS_SUCCESS);
        EXPECT_EQ(value.name, expected.name);
        EXPECT_EQ(value.type, expected.type);
        EXPECT_EQ(value.data, expected.data);
    }
    // The loop above ends quietly at the first index that fails; the count proves that all 16 rows
    // of Fill were loaded.
    EXPECT_EQ(loaded.ValueCount(settings), 16u);
    std::filesystem::remove_all(folder);
}

TEST(RegistryFileTest, ReadableHandWrittenFile) {
    RegistryTree tree;
    const RegistryLoadResult result = tree.LoadText(
        "orv-registry 1\n"
        "# settings of the test device\n"
        "[\\REGISTRY\\Machine\\Software\\Orv]\n"
        "\"Name\" = REG_SZ text: \"Head%0022set\"\n"
        "\"Level\" = REG_DWORD dword: 0x0000002a\n"
        "\"Raw\" = REG_BINARY hex: 01 ff\n"
        "\"Pins\" = REG_MULTI_SZ multi: \"L\" \"R\"\n");
    ASSERT_TRUE(result.Ok()) << result.line << ": " << result.message;
    RegistryKeyRef key;
    // The file spells the key "Software\Orv"; opening it in lower case shows that loaded names are
    // found without regard to case.
    ASSERT_EQ(tree.OpenPath(u"\\Registry\\Machine\\software\\orv", key), STATUS_SUCCESS);
    RegistryValue value;
    ASSERT_EQ(tree.QueryValue(key, u"name", value), STATUS_SUCCESS);
    // %0022 stands for the quote, and the text form adds the terminator: 8 characters become 9
    // units, or 18 bytes.
    EXPECT_EQ(value.data, Wide(std::u16string(u"Head\"set") + u'\0'));
    ASSERT_EQ(tree.QueryValue(key, u"Level", value), STATUS_SUCCESS);
    EXPECT_EQ(value.data, (Bytes{0x2A, 0, 0, 0}));
    ASSERT_EQ(tree.QueryValue(key, u"Raw", value), STATUS_SUCCESS);
    EXPECT_EQ(value.data, (Bytes{1, 0xFF}));
    ASSERT_EQ(tree.QueryValue(key, u"Pins", value), STATUS_SUCCESS);
    // The multi form ends each string with a null and the list with one more, so "L" and "R" give
    // 5 units.
    EXPECT_EQ(value.data, Wide(std::u16string(u"L\0R\0\0", 5)));
}

struct BadFile {
    const char* name;
    const char* text;
    size_t line;
    const char* message;  // a part of the message
};

// Each row breaks one rule, and the lines before the reported one are valid. In "A%005CB" the
// escape is %005C, a backslash, followed by a plain B. In the UTF-8 row, the byte C3 opens a
// two-byte sequence that "(" cannot complete.
const BadFile kBadFiles[] = {
    {"empty", "", 1, "empty"},
    {"wrong header", "orv-registry 2\n", 1, "first line"},
    {"value before a key", "orv-registry 1\n\"a\" = REG_NONE hex:\n", 2, "before any [key]"},
    {"key not closed", "orv-registry 1\n[\\Registry\\Machine\n", 2, "end with ']'"},
    {"key outside the registry", "orv-registry 1\n[\\Other\\Machine]\n", 2, "\\Registry"},
    {"empty key name", "orv-registry 1\n[\\Registry\\Machine\\\\A]\n", 2, "1 to 255"},
    {"trailing backslash", "orv-registry 1\n[\\Registry\\Machine\\]\n", 2, "1 to 255"},
    {"escaped backslash in a key", "orv-registry 1\n[\\Registry\\A%005CB]\n", 2, "backslash"},
    {"key listed twice", "orv-registry 1\n[\\Registry\\A]\n[\\registry\\a]\n", 3, "twice"},
    {"value listed twice", "orv-registry 1\n[\\Registry\\A]\n\"v\" = REG_NONE hex:\n\"V\" = REG_NONE hex:\n", 4,
     "twice"},
    {"unknown type", "orv-registry 1\n[\\Registry\\A]\n\"v\" = REG_FOO hex:\n", 3, "unknown value type"},
    {"short type number", "orv-registry 1\n[\\Registry\\A]\n\"v\" = 0x12 hex:\n", 3, "hexadecimal"},
    {"unknown form", "orv-registry 1\n[\\Registry\\A]\n\"v\" = REG_SZ words: \"x\"\n", 3, "data form"},
    {"bad hex byte", "orv-registry 1\n[\\Registry\\A]\n\"v\" = REG_BINARY hex: 0g\n", 3, "hexadecimal"},
    {"hex without blank", "orv-registry 1\n[\\Registry\\A]\n\"v\" = REG_BINARY hex:01\n", 3, "data form"},
    {"short dword", "orv-registry 1\n[\\Registry\\A]\n\"v\" = REG_DWORD dword: 0x123\n", 3, "hexadecimal"},
    {"unclosed quote", "orv-registry 1\n[\\Registry\\A]\n\"v = REG_NONE hex:\n", 3, "closing quote"},
    {"bad escape", "orv-registry 1\n[\\Registry\\A]\n\"v%00\" = REG_NONE hex:\n", 3, "four hexadecimal"},
    {"text after the data", "orv-registry 1\n[\\Registry\\A]\n\"v\" = REG_SZ text: \"x\" y\n", 3, "after the value"},
    {"not UTF-8", "orv-registry 1\n[\\Registry\\A]\n\"\xC3(\" = REG_NONE hex:\n", 3, "UTF-8"},
    {"carriage returns", "orv-registry 1\r\n", 1, "first line"},
    {"stray line", "orv-registry 1\nhello\n", 2, "expected"},
};

TEST(RegistryFileTest, BadFilesAreRefusedWithTheirLineAndChangeNothing) {
    RegistryTree tree;
    const RegistryKeyRef kept = MakeKey(tree, u"Machine\\Kept");
    ASSERT_EQ(tree.SetValue(kept, u"v", REG_BINARY, Bytes{7}), STATUS_SUCCESS);
    // The tree holds a key and a value before the bad loads, so a load that cleared or partly
    // filled it would show in the text.
    const std::string before = tree.SaveText();
    for (const BadFile& row : kBadFiles) {
        SCOPED_TRACE(row.name);
        const RegistryLoadResult result = tree.LoadText(row.text);
        EXPECT_FALSE(result.Ok());
        EXPECT_EQ(result.line, row.line);
        EXPECT_NE(result.message.find(row.message), std::string::npos) << result.message;
        EXPECT_EQ(tree.SaveText(), before);
    }
}

TEST(RegistryFileTest, DeepAndLongNamesStopAtTheRegistryLimits) {
    std::string deep = "orv-registry 1\n[\\Registry";
    // The loop includes its upper bound, so the path has kRegistryMaxDepth + 1 keys below
    // \Registry.
    for (size_t i = 0; i <= kRegistryMaxDepth; ++i) deep += "\\k";
    deep += "]\n";
    RegistryTree tree;
    const RegistryLoadResult result = tree.LoadText(deep);
    EXPECT_EQ(result.line, 2u);
    EXPECT_NE(result.message.find("deeply"), std::string::npos);
    // A file naming one key of `length` characters under \Registry.
    const auto keyOfLength = [](size_t length) {
        std::string text = "orv-registry 1\n[\\Registry\\";
        text.append(length, 'n').append("]\n");
        return text;
    };
    // 255 characters is the longest name accepted. The refused loads before it do not keep the
    // same tree from loading a good text.
    EXPECT_EQ(tree.LoadText(keyOfLength(256)).line, 2u);
    EXPECT_TRUE(tree.LoadText(keyOfLength(255)).Ok());
}

TEST(RegistryFileTest, MissingFileIsAnErrorOfTheWholeFile) {
    RegistryTree tree;
    const RegistryLoadResult result = tree.LoadFile("/nonexistent/registry.txt");
    EXPECT_FALSE(result.Ok());
    EXPECT_EQ(result.line, 0u);
}

}  // namespace
}  // namespace kernel
