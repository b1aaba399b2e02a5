#include "platform/outside/common/kept_values.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/platform/ui/library/machine_root.h"

namespace outside {
namespace {

constexpr uint64_t kFingerprint = 0x0123456789abcdefull;

// The bytes of a written file's header line, and of a value's line with its
// break: "<key> TAB <text> LF".
constexpr size_t kHeaderBytes = sizeof("orvanta-kept-values 1 ") - 1 + 16 + 1;
size_t LineBytes(const std::string& key, const std::string& text) { return key.size() + 1 + text.size() + 1; }

std::string Key(size_t number) {
    std::string key = std::to_string(number);
    return "key " + std::string(6 - key.size(), '0') + key;  // sorted as numbered
}

// Values whose file is exactly `bytes` long, in lines of about 1,000 bytes.
KeptValues FileOf(size_t bytes) {
    KeptValues values;
    size_t left = bytes - kHeaderBytes;
    for (size_t number = 0; left > 0; ++number) {
        const size_t line = left >= 2000 ? 1000 : left;
        values[Key(number)] = std::string(line - LineBytes(Key(number), ""), static_cast<char>('a' + number % 26));
        left -= line;
    }
    return values;
}

KeptValues CountOf(size_t count) {
    KeptValues values;
    for (size_t number = 0; number < count; ++number) values[Key(number)] = std::to_string(number);
    return values;
}

// A value whose line (without its break) is `bytes` long; '%' is written as
// three bytes, so the text is shorter than its line.
KeptValues LineOf(size_t bytes) {
    const size_t text = bytes - (Key(0).size() + 1);
    return {{Key(0), std::string(text % 3, 'x') + std::string(text / 3, '%')}};
}

// The writer keeps to what the reader takes back: values up to each limit
// are written and read back whole, values past it are refused, said so in
// the log, and the file kept before stays as it was.
TEST(KeptValuesTest, TheWriterKeepsToTheReadersLimits) {
    const struct {
        const char* name;
        KeptValues values;
        KeptWrite expected;
        const char* logged;
    } rows[] = {
        {"a file of 1 MiB", FileOf(kMaxKeptFileBytes), KeptWrite::Written, ""},
        {"a file a byte past 1 MiB", FileOf(kMaxKeptFileBytes + 1), KeptWrite::FileTooLarge, "a file past 1 MiB"},
        {"as many values as are kept", CountOf(kMaxKeptValues), KeptWrite::Written, ""},
        {"a value more", CountOf(kMaxKeptValues + 1), KeptWrite::TooManyValues, "more than 8192 values"},
        {"a line of 4 KiB", LineOf(kMaxKeptLineBytes), KeptWrite::Written, ""},
        {"a line a byte past 4 KiB", LineOf(kMaxKeptLineBytes + 1), KeptWrite::LineTooLong, "a line past 4 KiB"},
        {"a key with a tab", {{"a\tb", "1"}}, KeptWrite::BadKey, "a key with"},
        {"a key with a line break", {{"a\nb", "1"}}, KeptWrite::BadKey, "a key with"},
        {"a key with a carriage return", {{"a\rb", "1"}}, KeptWrite::BadKey, "a key with"},
        {"an empty key", {{"", "1"}}, KeptWrite::BadKey, "a key with"},
    };
    ui::testing::MachineRoot root;
    const std::string folder = root.HostPath("kept").string();
    std::filesystem::create_directories(folder);
    const KeptValues before = {{"earlier", "kept\tvalue"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CallLog log;
        ASSERT_EQ(WriteKeptValues(folder, kFingerprint, before, log), KeptWrite::Written);
        EXPECT_EQ(WriteKeptValues(folder, kFingerprint, row.values, log), row.expected);
        const KeptValues read = ReadKeptValues(folder, kFingerprint, log);
        const bool written = row.expected == KeptWrite::Written;
        EXPECT_EQ(read.size(), written ? row.values.size() : before.size());
        EXPECT_TRUE(read == (written ? row.values : before));
        std::string text;
        ASSERT_EQ(KeptValuesText(kFingerprint, row.values, text), row.expected);
        if (written) {
            EXPECT_EQ(std::filesystem::file_size(folder + "/" + kKeptValuesFileName), text.size());
        }
        std::string lines(log.CopyOut(nullptr, 0), '\0');
        log.CopyOut(lines.data(), static_cast<ULONG>(lines.size()));
        EXPECT_NE(lines.find(row.logged), std::string::npos) << lines;
        EXPECT_EQ(lines.find("skipped"), std::string::npos) << lines;
    }
}

// A file cut short anywhere inside a line (its first line, a key, a value,
// an escape) is named broken, and no value of it is read other than as it
// was written: the cut line is not taken. Cut right after a line break it
// reads as a file with fewer values, which the format cannot tell.
TEST(KeptValuesTest, AFileCutInsideALineIsBrokenAndItsCutValueIsNotTaken) {
    const KeptValues written = {{"interval", "50"}, {"colour", "ff8000"}, {"name", "a%b\tc"}, {"mode", "2"}};
    std::string text;
    ASSERT_EQ(KeptValuesText(kFingerprint, written, text), KeptWrite::Written);
    ui::testing::MachineRoot root;
    const std::string folder = root.HostPath("cut").string();
    std::filesystem::create_directories(folder);
    for (size_t length = 1; length < text.size(); ++length) {
        const std::string cut = text.substr(0, length);
        SCOPED_TRACE("cut to " + std::to_string(length) + " bytes: " + cut);
        std::ofstream(folder + "/" + kKeptValuesFileName, std::ios::binary | std::ios::trunc) << cut;
        const bool atABreak = cut.back() == '\n';
        const std::string fault = KeptValuesFault(folder);
        if (atABreak) {
            EXPECT_EQ(fault, "");
        } else if (length > text.find('\n')) {
            EXPECT_TRUE(fault.starts_with("it ends inside line ")) << fault;
        } else {
            EXPECT_NE(fault, "");
        }
        CallLog log;
        for (const auto& [key, value] : ReadKeptValues(folder, kFingerprint, log)) {
            ASSERT_TRUE(written.contains(key)) << key;
            EXPECT_EQ(value, written.at(key)) << key;
        }
    }
}

}  // namespace
}  // namespace outside
