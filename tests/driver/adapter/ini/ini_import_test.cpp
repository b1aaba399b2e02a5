// The whole import of one start over a file table: which values reach the
// registry and whether `IniVersion` moves. The device's hardware id is
// ROOT\BASESAUDIO (tests/driver/adapter/bases/adapter_device.cpp).
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "driver/adapter/ini_file.h"
#include "driver/adapter/pool_tags.h"
#include "platform/kernel/file_system.h"
#include "platform/kernel/registry_tree.h"
#include "tests/driver/adapter/bases/driver_key_machine.h"

namespace {

namespace fs = std::filesystem;

// Builds the four bytes a number takes in the registry, low byte first: 300 is 0x12C and gives 2C
// 01 00 00. The braces make a string of exactly four characters, so zero bytes are kept.
std::string Le32(ULONG value) {
    return std::string{static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                       static_cast<char>(value >> 24)};
}

// Gives each character a zero high byte, which is UTF-16 little endian for ASCII text: "abc"
// becomes 61 00 62 00 63 00. No terminator is added, so rows compared with this expect text to be
// stored without one.
std::string Wide(const std::string& text) {
    std::string bytes;
    for (char c : text) bytes += std::string{c, '\0'};
    return bytes;
}

// One value expected under Settings (or a subkey of it); none: absent.
struct Stored {
    std::u16string key;  // below the driver key
    std::u16string name;
    // Expect turns none into an empty string before comparing, so an absent value and a stored
    // value of no bytes look the same to a row.
    std::optional<std::string> bytes;
};

// Gives each test a folder of its own, set as the root of the machine's file system, and places
// INI files in its Windows folder. A test writes the file and any registry values first, runs
// ImportIniFile on the device, then reads the result back through Expect and IniVersion.
class IniImport : public registry_test::DriverKeyMachine {
protected:
    void SetUp() override {
        DriverKeyMachine::SetUp();
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        // The name of a table row's test contains a slash, so root_ is then a nested folder; that
        // is why create_directories is used below.
        root_ = fs::path(testing::TempDir()) / (std::string("ini_import_") + test->name());
        // A folder left by a run that ended early could hold files this test did not write, and
        // the import might find them.
        fs::remove_all(root_);
        fs::create_directories(root_ / "Windows");
        machine_.Get<kernel::FileSystem>().SetRoot(root_);
    }
    void TearDown() override {
        DriverKeyMachine::TearDown();
        fs::remove_all(root_);
    }
    void WriteFile(const std::string& name, const std::string& text) {
        // Binary mode keeps CR, LF and a lone CR exactly as the test wrote them. The stream is a
        // temporary that closes at the end of the statement, so the whole text is on disk before
        // the import reads it.
        std::ofstream(root_ / "Windows" / name, std::ios::binary) << text;
    }
    void Expect(const std::vector<Stored>& values) {
        for (const Stored& v : values) {
            SCOPED_TRACE(std::string(v.name.begin(), v.name.end()));
            EXPECT_EQ(ReadValue(v.key, v.name), v.bytes.value_or(""));
        }
    }
    // Joins the stored bytes low byte first. A value that is not four bytes long, an absent one
    // included, gives none. The casts to UCHAR matter: a byte such as 0x80 could otherwise be
    // negative and set all the higher bits.
    std::optional<ULONG> IniVersion() {
        const std::string bytes = ReadValue(u"Settings", u"IniVersion");
        if (bytes.size() != 4) return std::nullopt;
        return static_cast<ULONG>(static_cast<UCHAR>(bytes[0]) | static_cast<UCHAR>(bytes[1]) << 8 |
                                  static_cast<UCHAR>(bytes[2]) << 16 | static_cast<UCHAR>(bytes[3]) << 24);
    }

    fs::path root_;
};

// The common start of most rows: version 2, and the device's hardware id mapped to the profile
// Prof. The blanks around the equals sign and the trailing comment are part of the test, since the
// profile is found only if both are dropped. A row appends its own [Prof] sections.
const std::string kHead = "[VERSION]\r\nVersion=2\r\n[KOVALT]\r\nROOT\\BASESAUDIO = Prof ; ours\r\n";

struct FileCase {
    const char* name;
    std::string file;
    // None means that nothing is written before the import, which differs from a stored version of
    // 0.
    std::optional<ULONG> storedVersion;
    std::vector<Stored> values;
    // None means that no version may be stored afterwards, as when the file has no line for this
    // device.
    std::optional<ULONG> versionAfter;
};
// GoogleTest finds this by the argument's type and prints the row's name in a failure message
// instead of the bytes of the struct.
void PrintTo(const FileCase& row, std::ostream* out) { *out << row.name; }

// A comment line whose CR is the last byte of the first read block: the
// byte skipped after it is the next block's first.
std::string CrEndingABlock() {
    std::string file = kHead + "[Prof]\r\n;";
    // With s bytes so far, kReadBlockBytes - 1 - s fillers make the length kReadBlockBytes - 1.
    // The CR then takes the last place in the block and X opens the next one. The unsigned
    // subtraction needs the head to be shorter than a block.
    file += std::string(CIniFile::kReadBlockBytes - 1 - file.size(), 'c');
    return file + "\rXA=1\r\n";
}

// In the first row A has two hex tokens of one byte each around 300, which takes four, so six
// bytes are stored. C=7, has a trailing comma that adds a zero, so it is stored as two numbers.
// Rows with a final version of none are those where the import found no usable version or profile.
std::vector<FileCase> FileCases() {
    const std::string longLine = "X=" + std::string(4096, '1') + " Y=5";  // its tail would parse if split
    std::string longValue = "Big=";
    // 257 numbers of four bytes are 1028 bytes, already over the 1024 a value may have, before the
    // trailing comma adds another.
    for (int i = 0; i < 257; ++i) longValue += "1,";
    return {
        {"profile with a subkey", kHead + "[Prof]\r\nA=0x1F, 300, 0x0A\r\nB=abc\r\n[Prof:Unit7]\r\nC=7,\r\n", {},
         {{u"Settings", u"A", std::string("\x1F\x2C\x01\x00\x00\x0A", 6)},
          {u"Settings", u"B", Wide("abc")},
          {u"Settings\\Unit7", u"C", Le32(7) + Le32(0)}},
         2},
        {"the same version imports nothing", kHead + "[Prof]\r\nA=1\r\n", 2, {{u"Settings", u"A", {}}}, 2},
        {"a newer version imports", "[VERSION]\r\nv=4\r\n[KOVALT]\r\nROOT\\BASESAUDIO=Prof\r\n[Prof]\r\nA=1\r\n", 3,
         {{u"Settings", u"A", Le32(1)}}, 4},
        {"a profile before the vendor section is not imported",
         "[VERSION]\r\nv=2\r\n[Prof]\r\nA=1\r\n[KOVALT]\r\nROOT\\BASESAUDIO=Prof\r\n[Prof:K]\r\nB=2\r\n", {},
         {{u"Settings", u"A", {}}, {u"Settings\\K", u"B", Le32(2)}}, 2},
        {"sections of other profiles are passed over",
         kHead + "[Other]\r\nA=1\r\n[Prof]\r\nB=2\r\n[ProfX]\r\nC=3\r\n[Prof]\r\nD=4\r\n", {},
         {{u"Settings", u"A", {}}, {u"Settings", u"B", Le32(2)}, {u"Settings", u"C", {}}, {u"Settings", u"D", Le32(4)}},
         2},
        {"LF-only line ends are one long line",
         "[VERSION]\nv=2\n[KOVALT]\nROOT\\BASESAUDIO=Prof\n[Prof]\nA=1\n", {}, {{u"Settings", u"A", {}}}, {}},
        {"no line for this device", "[VERSION]\r\nv=2\r\n[KOVALT]\r\nUSB\\VID_1=Prof\r\n[Prof]\r\nA=1\r\n", {},
         {{u"Settings", u"A", {}}}, {}},
        {"no version section", "[KOVALT]\r\nROOT\\BASESAUDIO=Prof\r\n[Prof]\r\nA=1\r\n", {}, {{u"Settings", u"A", {}}},
         {}},
        {"the vendor key is matched without case, the line's last line has no end",
         "[VERSION]\r\nv=2\r\n[KOVALT]\r\nroot\\basesaudio\t=\tProf\r\n[Prof]\r\nA=1", {},
         {{u"Settings", u"A", Le32(1)}}, 2},
        {"a CR's following byte is skipped whatever it is", kHead + "[Prof]\rXA=1\r\n", {},
         {{u"Settings", u"A", Le32(1)}}, 2},
        {"a CR ending a read block skips the next block's first byte", CrEndingABlock(), {},
         {{u"Settings", u"A", Le32(1)}}, 2},
        // The faults of the import, each mended.
        {"blank and comment lines inside a profile are skipped", kHead + "[Prof]\r\nA=1\r\n\r\n; note\r\nB=2\r\n", {},
         {{u"Settings", u"A", Le32(1)}, {u"Settings", u"B", Le32(2)}}, 2},
        {"an overlong value is skipped, the rest imported", kHead + "[Prof]\r\n" + longValue + "\r\nB=2\r\n", {},
         {{u"Settings", u"Big", {}}, {u"Settings", u"B", Le32(2)}}, 2},
        {"a line over 4096 bytes is one bad line", kHead + "[Prof]\r\n" + longLine + "\r\nB=2\r\n", {},
         {{u"Settings", u"X", {}}, {u"Settings", u"Y", {}}, {u"Settings", u"B", Le32(2)}}, 2},
        {"a line of 4096 bytes is a line", kHead + "[Prof]\r\nL=" + std::string(4094 - 2, ' ') + "9\r\n", {},
         {{u"Settings", u"L", Le32(9)}}, 2},
        {"a vendor key ends at a blank, TAB or =",
         "[VERSION]\r\nv=2\r\n[KOVALT]\r\nROOT\\BASESAUDIO2=Wrong\r\nROOT\\BASESAUDIO=Prof\r\n[Wrong]\r\nW=1\r\n"
         "[Prof]\r\nA=1\r\n",
         {}, {{u"Settings", u"W", {}}, {u"Settings", u"A", Le32(1)}}, 2},
        {"an overlong profile name is refused",
         "[VERSION]\r\nv=2\r\n[KOVALT]\r\nROOT\\BASESAUDIO=" + std::string(50, 'P') + "\r\n[" + std::string(49, 'P') +
             "]\r\nA=1\r\n",
         {}, {{u"Settings", u"A", {}}}, {}},
        {"an overlong subkey refuses its section",
         kHead + "[Prof:" + std::string(81, 'k') + "]\r\nA=1\r\n[Prof:" + std::string(80, 'k') + "]\r\nB=2\r\n", {},
         {{u"Settings\\" + std::u16string(80, u'k'), u"A", {}},
          {u"Settings\\" + std::u16string(80, u'k'), u"B", Le32(2)}},
         2},
        {"an overlong version token is passed over", "[VERSION]\r\nv=" + std::string(20, '1') +
                                                         "\r\nv=5\r\n[KOVALT]\r\nROOT\\BASESAUDIO=Prof\r\n[Prof]\r\nA=1\r\n",
         {}, {{u"Settings", u"A", Le32(1)}}, 5},
    };
}

class IniFileTable : public IniImport, public testing::WithParamInterface<FileCase> {};

// A machine of its own per row: nothing stored by one row leaks into the next.
TEST_P(IniFileTable, ImportsWhatTheFileAssigns) {
    const FileCase& c = GetParam();
    if (c.storedVersion) WriteValue(u"Settings", u"IniVersion", REG_BINARY, Le32(*c.storedVersion));
    WriteFile("ORVANTARGB71.INI", c.file);
    // The call succeeds for every row, also where the file is ignored or a line is refused, so
    // only the registry shows what happened.
    EXPECT_EQ(ImportIniFile(device_), STATUS_SUCCESS);
    Expect(c.values);
    EXPECT_EQ(IniVersion(), c.versionAfter);
}

// GoogleTest needs names that are unique and free of blanks and punctuation, so every other
// character becomes an underscore: "blank, TAB" turns into "blank__TAB". Two rows differing only
// in punctuation would collide. The cast is needed because isalnum is undefined for negative
// values.
std::string RowName(const testing::TestParamInfo<FileCase>& info) {
    std::string name;
    for (const char* c = info.param.name; *c != 0; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Rows, IniFileTable, testing::ValuesIn(FileCases()), RowName);

struct ModuleNameCase {
    const char* name;
    std::u16string moduleName;  // stored with its terminator
    bool imported;
};

// The file exists where each name would lead, so only the refusal keeps it
// from being imported.
TEST_F(IniImport, ModuleNameRefusals) {
    const std::string file = kHead + "[Prof]\r\nA=1\r\n";
    fs::create_directories(root_ / "Windows" / "sub");
    WriteFile("sub/x.ini", file);
    WriteFile("x.ini", file);
    WriteFile("..x.ini", file);
    // The prefix has 12 characters, so 37 remain of the 49. The case with one more character has
    // no file of its own; a name cut to fit would lead to this file and change A.
    const std::u16string longest(49 - 12, u'n');  // "\SystemRoot\" and 37 characters fill the path
    WriteFile(std::string(longest.begin(), longest.end()), file);
    const ModuleNameCase cases[] = {
        {"a plain name", u"x.ini", true},
        {"a folder", u"sub\\x.ini", false},
        {"a slash", u"sub/x.ini", false},
        {"a drive", u"C:x.ini", false},
        {"a way up", u"..x.ini", false},
        {"empty", u"", false},
        {"the longest path", longest, true},
        {"one character more is not cut", longest + u"n", false},
    };
    for (const ModuleNameCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An accepted case stores version 2, and the next import would then find the same version
        // and do nothing. Going back to 0 makes the name alone decide, and the 0 in A below shows
        // whether the file was imported.
        WriteValue(u"Settings", u"IniVersion", REG_BINARY, Le32(0));
        WriteValue(u"Settings", u"A", REG_BINARY, Le32(0));
        const std::u16string terminated = c.moduleName + u'\0';
        // The size is in bytes, two for each character, and includes the terminator; the empty
        // name is therefore stored as two bytes.
        WriteValue(u"Settings", u"ModuleName", REG_SZ,
                   std::string(reinterpret_cast<const char*>(terminated.data()), terminated.size() * 2));
        EXPECT_EQ(ImportIniFile(device_), STATUS_SUCCESS);
        EXPECT_EQ(ReadValue(u"Settings", u"A"), c.imported ? Le32(1) : Le32(0));
    }
    // A value larger than 100 bytes is refused, not cut.
    WriteValue(u"Settings", u"ModuleName", REG_SZ, Wide(std::string(60, 'n')));
    // 60 characters are 120 bytes. A is still 0 here because the last case of the loop was
    // refused.
    EXPECT_EQ(ImportIniFile(device_), STATUS_SUCCESS);
    EXPECT_EQ(ReadValue(u"Settings", u"A"), Le32(0));
}

// IniVersion moves only when every write succeeded, so a failed write is
// tried again at the next start.
TEST_F(IniImport, VersionWaitsForEveryWrite) {
    // Prof is opened again after the section whose writes fail, so B shows that later sections are
    // still handled.
    WriteFile("ORVANTARGB71.INI", kHead + "[Prof]\r\nA=1\r\n[Prof:Unit7]\r\nC=3\r\n[Prof]\r\nB=2\r\n");
    auto& registry = machine_.Get<kernel::RegistryTree>();
    registry.FailWritesUnder(DriverKeyPath(u"Settings\\Unit7"), STATUS_ACCESS_DENIED);
    EXPECT_EQ(ImportIniFile(device_), STATUS_SUCCESS);
    EXPECT_EQ(ReadValue(u"Settings", u"A"), Le32(1));
    EXPECT_EQ(ReadValue(u"Settings", u"B"), Le32(2));  // the failure did not stop the import
    EXPECT_EQ(IniVersion(), std::nullopt);
    registry.ClearWriteFailures();
    // With no version stored the whole file is imported again, which gives the failed subkey its
    // value and only then stores the version.
    EXPECT_EQ(ImportIniFile(device_), STATUS_SUCCESS);
    EXPECT_EQ(ReadValue(u"Settings\\Unit7", u"C"), Le32(3));
    EXPECT_EQ(IniVersion(), 2u);
}

// Reads failing at each byte in turn, and the reader's allocations failing:
// never a crash or a leak; only the reader object itself fails the call.
TEST_F(IniImport, ReadAndAllocationFailures) {
    const std::string file = kHead + "[Prof]\r\nA=1\r\n";
    WriteFile("ORVANTARGB71.INI", file);
    auto& files = machine_.Get<kernel::FileSystem>();
    // The failing position moves in steps of 7 to just below twice the file's length. Only the
    // status is checked, since how much is imported depends on where the read fails.
    for (ULONG skip = 0; skip < 2 * file.size(); skip += 7) {
        files.FailReads({.skip = skip, .count = 1, .status = STATUS_DEVICE_DATA_ERROR});
        EXPECT_EQ(ImportIniFile(device_), STATUS_SUCCESS);
        files.ClearReadFailures();
    }
    pool_.FailEveryAllocationOfTag(pool_tags::kIniReader);
    EXPECT_EQ(ImportIniFile(device_), STATUS_INSUFFICIENT_RESOURCES);
    pool_.ClearInjectedFailures();
    // Fails the first and then the second buffer allocation, one per run; the call reports success
    // both times, unlike a failure of the reader object above.
    for (uint64_t n = 1; n <= 2; ++n) {
        pool_.FailNthAllocationOfTag(pool_tags::kIniBuffers, n);
        EXPECT_EQ(ImportIniFile(device_), STATUS_SUCCESS);
        pool_.ClearInjectedFailures();
    }
}

}  // namespace
