#include "platform/ui/file_api.h"
#include "platform/ui/profile_api.h"
#include "platform/ui/sync_errors.h"
#include "tests/platform/ui/library/machine_root.h"

namespace ui::testing {
namespace {

constexpr const char16_t* kIni = u"C:\\Data\\setting.ini";

class PrivateProfileTest : public ::testing::Test {
protected:
    std::u16string Read(const char16_t* section, const char16_t* key, const char16_t* fallback = nullptr,
                        DWORD size = 64) {
        std::u16string buffer(size, u'#');
        const DWORD copied = GetPrivateProfileStringW(section, key, fallback, buffer.data(), size, kIni);
        EXPECT_EQ(buffer[copied], u'\0');
        return buffer.substr(0, copied);
    }
    MachineRoot root_;
};

struct ReadCase {
    const char* name;
    const char16_t* section;
    const char16_t* key;
    const char16_t* fallback;
    DWORD size;
    std::u16string expected;
};

TEST_F(PrivateProfileTest, ReadsFollowWindowsRules) {
    root_.WriteFile("Data/setting.ini",
                    "[Setting]\r\nSkin = Lumivane \r\nQuoted=\"  two  \"\r\nEmpty=\n[LED_Configuration]\n"
                    "LED_Mode=3\r\ncaf\xE9=\xE9t\xE9\r\n");
    const ReadCase kRows[] = {
        {"names without case, blanks trimmed", u"setting", u"SKIN", nullptr, 64, u"Lumivane"},
        {"one pair of quotes goes", u"Setting", u"Quoted", nullptr, 64, u"  two  "},
        {"an empty value is not the default", u"Setting", u"Empty", u"x", 64, u""},
        {"missing key gives the default", u"Setting", u"LED_Mode", u"dflt  ", 64, u"dflt"},
        {"missing section", u"Nowhere", u"Skin", u"d", 64, u"d"},
        {"null default is empty", u"Setting", u"Nope", nullptr, 64, u""},
        {"cut to size - 1", u"Setting", u"Skin", nullptr, 4, u"Lum"},
        {"Windows-1252 text", u"LED_Configuration", u"caf\u00e9", nullptr, 64, u"\u00e9t\u00e9"},
    };
    for (const ReadCase& row : kRows) EXPECT_EQ(Read(row.section, row.key, row.fallback, row.size), row.expected) << row.name;
    WCHAR one[1] = {u'#'};
    EXPECT_EQ(GetPrivateProfileStringW(u"Setting", u"Skin", nullptr, one, 1, kIni), 0u);
    EXPECT_EQ(one[0], u'\0');
}

TEST_F(PrivateProfileTest, AMissingFileGivesTheDefault) {
    EXPECT_EQ(Read(u"Setting", u"Skin", u"Lumivane"), u"Lumivane");
}

TEST_F(PrivateProfileTest, AWriteReplacesInPlaceAndKeepsTheFilesEncoding) {
    root_.WriteFile("Data/setting.ini", "; note\r\n[A]\r\nx=1\r\ny=2\r\n\r\n[B]\r\nz=3\r\n");
    EXPECT_TRUE(WritePrivateProfileStringW(u"a", u"X", u"10", kIni));
    EXPECT_TRUE(WritePrivateProfileStringW(u"A", u"w", u"\u00e9", kIni));
    EXPECT_TRUE(WritePrivateProfileStringW(u"C", u"v", u"5", kIni));
    EXPECT_EQ(root_.ReadFile("Data/setting.ini"),
              "; note\r\n[A]\r\nX=10\r\ny=2\r\nw=\xE9\r\n\r\n[B]\r\nz=3\r\n[C]\r\nv=5\r\n");
}

TEST_F(PrivateProfileTest, ANewFileIsUtf16WithTheMarkAndReadsBack) {
    std::filesystem::create_directories(root_.HostPath("Data"));
    EXPECT_TRUE(WritePrivateProfileStringW(u"LED_Configuration", u"LED_Status", u"1", kIni));
    EXPECT_TRUE(WritePrivateProfileStringW(u"LED_Configuration", u"Name", u"\u0416", kIni));
    const std::string bytes = root_.ReadFile("Data/setting.ini");
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE[\0", 4));
    EXPECT_EQ(Read(u"LED_Configuration", u"Name"), u"\u0416");
    EXPECT_EQ(Read(u"led_configuration", u"led_status"), u"1");
}

TEST_F(PrivateProfileTest, AFailedWriteKeepsTheOldFileAndSaysSo) {
    EXPECT_FALSE(WritePrivateProfileStringW(u"A", u"x", u"1", u"C:\\NoFolder\\setting.ini"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    root_.WriteFile("Data/setting.ini", "[A]\r\nx=1\r\n");
    root_.Machine().Get<ui::FileFaults>().FailWrites({.count = 1});
    EXPECT_FALSE(WritePrivateProfileStringW(u"A", u"x", u"2", kIni));
    root_.Machine().Get<ui::FileFaults>().FailMoves({.count = 1, .status = STATUS_SHARING_VIOLATION});
    EXPECT_FALSE(WritePrivateProfileStringW(u"A", u"x", u"3", kIni));
    EXPECT_EQ(root_.ReadFile("Data/setting.ini"), "[A]\r\nx=1\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_.HostPath("Data")),
                            std::filesystem::directory_iterator()), 1) << "no temporary file is left";
}

}  // namespace
}  // namespace ui::testing
