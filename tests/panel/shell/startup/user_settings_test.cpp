/*
 * Checks how CUserSettings loads its values from an ini file and writes them back, on the disk of
 * a simulated machine. The fixture creates the folder first, because a save does not create it.
 * Each test then prepares a file or leaves it out, constructs the settings with a path and a
 * fallback language, changes public fields and calls Save. Results are read back through the
 * Windows profile call for single values and as raw bytes where layout matters. The number of
 * files in the folder shows whether a save left anything beside the ini file.
 */
#include "panel/shell/user_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/ui/file_api.h"
#include "platform/ui/profile_api.h"
#include "tests/platform/ui/library/machine_root.h"

namespace {

// These two paths are relative to the simulated machine's root, while kIniPath is the same file as
// the Windows calls see it. All three have to change together, or the tests would prepare one file
// and read another.
constexpr const char* kFolderHost = "ProgramData/Orvanta RGB 7.1";
constexpr const char* kIniHost = "ProgramData/Orvanta RGB 7.1/setting.ini";
constexpr const char16_t* kIniPath = u"C:\\ProgramData\\Orvanta RGB 7.1\\setting.ini";

class UserSettingsTest : public testing::Test {
protected:
    UserSettingsTest() { std::filesystem::create_directories(root_.HostPath(kFolderHost)); }

    // The stored value, or "<absent>".
    static std::u16string Stored(const char16_t* key, const char16_t* section = u"Setting") {
        WCHAR buffer[300] = {};
        // The default text tells a missing key from an empty one: a missing key gives "<absent>",
        // while "AudioDevice=" gives an empty string of length 0.
        const DWORD length = GetPrivateProfileStringW(section, key, u"<absent>", buffer, 300, kIniPath);
        return std::u16string(buffer, length);
    }
    size_t FilesInFolder() const {
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(root_.HostPath(kFolderHost)))
            ++count;
        return count;
    }

    ui::testing::MachineRoot root_;
};

TEST_F(UserSettingsTest, FirstSaveWritesEveryNumberAndTheTextsThatAreSet) {
    // No ini file exists yet, so the values checked next are the built-in defaults, with the
    // second argument standing in for the language.
    CUserSettings settings(kIniPath, u"de-DE");
    EXPECT_EQ(settings.GetMultiLanguage(), u"de-DE");
    EXPECT_EQ(settings.GetSkin(), u"Lumivane");
    EXPECT_EQ(settings.systemTray, 1);
    // Moved away from its default of 1 before the save, so that the 1 read by the second object
    // below shows the change was not carried over.
    settings.encPrompt = 0;
    ASSERT_TRUE(settings.Save());

    struct Row {
        const char16_t* key;
        const char16_t* stored;
    };
    // Numbers are written even when they still hold their defaults, but a text that is empty gets
    // no key at all, hence "<absent>" for three of the texts.
    const Row rows[] = {
        {u"AudioDevice", u"<absent>"}, {u"AsioDriver", u"<absent>"},   {u"MultiLanguage", u"de-DE"},
        {u"Skin", u"Lumivane"},        {u"LastAPOName", u"<absent>"},  {u"UITransparent", u"1"},
        {u"SystemTray", u"1"},         {u"WelcomeMsg", u"1"},          {u"MicInListenToDevice", u"0"},
        {u"LineInListenToDevice", u"0"}, {u"AuxInListenToDevice", u"0"}, {u"EQIndex", u"0"},
        {u"QuarterEQIndex", u"0"},
    };
    // The label takes five characters of the key. "Skin" is the shortest and just fits with its
    // terminator; a key of three letters would be read past its end.
    for (const Row& row : rows) EXPECT_EQ(Stored(row.key), row.stored) << std::string(row.key, row.key + 5);
    EXPECT_EQ(root_.ReadFile(kIniHost).find("E\0N\0C", 0, 5), std::string::npos);  // the prompt flag is never stored
    EXPECT_EQ(FilesInFolder(), 1u);                                                  // no working copy left

    // A different fallback language is passed on purpose: getting de-DE back proves that the
    // stored value wins over the argument.
    CUserSettings again(kIniPath, u"en-US");
    EXPECT_EQ(again.GetMultiLanguage(), u"de-DE");
    EXPECT_EQ(again.encPrompt, 1);
}

// A whole ini file and the values expected from it. Keys that a row leaves out are expected at
// their defaults: no audio device, the en-US passed in, tray 1 and index 0.
struct LoadCase {
    const char* name;
    std::string file;
    std::u16string audioDevice;
    std::u16string multiLanguage;
    int systemTray;
    int eqIndex;
};

// Number parsing skips leading blanks, stops at the first character that is not a digit and wraps
// at 32 bits: " -2abc" gives -2, and 4294967297 is 2^32 + 1, so it gives 1. Section and key names
// match in any case. The last row passes its length of 13 because the text begins with a zero
// byte, which would otherwise end it at once.
const LoadCase kLoadCases[] = {
    {"empty text keeps the default", "[Setting]\r\nAudioDevice=\r\nMultiLanguage=\r\n", u"", u"en-US", 1, 0},
    {"values are read", "[Setting]\r\nAudioDevice=Headset\r\nMultiLanguage=fr-FR\r\nSystemTray=0\r\nEQIndex=3\r\n",
     u"Headset", u"fr-FR", 0, 3},
    {"120 characters are cut to 99", "[Setting]\r\nMultiLanguage=" + std::string(120, 'x') + "\r\n", u"",
     std::u16string(99, u'x'), 1, 0},
    {"numbers as Windows reads them", "[setting]\r\nsystemtray= -2abc\r\nEQIndex=4294967297\r\n", u"", u"en-US", -2, 1},
    {"a number without digits keeps its default", "[Setting]\r\nSystemTray=on\r\nEQIndex=\r\n", u"", u"en-US", 1, 0},
    {"another section is not read", "[Other]\r\nAudioDevice=X\r\nSystemTray=0\r\n", u"", u"en-US", 1, 0},
    {"not a profile at all", std::string("\0\xff<xml>\r\n=\r\n[", 13), u"", u"en-US", 1, 0},
};

TEST_F(UserSettingsTest, LoadRows) {
    for (const LoadCase& row : kLoadCases) {
        SCOPED_TRACE(row.name);
        // The file has to be in place before the constructor runs, since that is where the values
        // are read; there is no separate load call.
        root_.WriteFile(kIniHost, row.file);
        CUserSettings settings(kIniPath, u"en-US");
        EXPECT_EQ(settings.GetAudioDevice(), row.audioDevice);
        EXPECT_EQ(settings.GetMultiLanguage(), row.multiLanguage);
        EXPECT_EQ(settings.systemTray, row.systemTray);
        EXPECT_EQ(settings.eqIndex, row.eqIndex);
        EXPECT_EQ(settings.encPrompt, 1);
    }
}

TEST_F(UserSettingsTest, SaveKeepsEmptyKeysAndTheLightingSection) {
    const std::string file =
        "[Setting]\r\nAudioDevice=\r\nSkin=Dark\r\n[LED_Configuration]\r\nLEDMode=3\r\nLEDColor=0x00FF8000\r\n";
    root_.WriteFile(kIniHost, file);
    CUserSettings settings(kIniPath, u"en-US");
    // LastAPOName is not in the file yet, so this save has to add a key to a section that already
    // has others.
    settings.lastAPOName = u"MicInAGC";
    ASSERT_TRUE(settings.Save());
    const std::string saved = root_.ReadFile(kIniHost);
    EXPECT_NE(saved.find("AudioDevice=\r\n"), std::string::npos);  // left as it stood
    EXPECT_EQ(Stored(u"Skin"), u"Dark");
    EXPECT_EQ(Stored(u"LastAPOName"), u"MicInAGC");
    EXPECT_EQ(Stored(u"LEDMode", u"LED_Configuration"), u"3");
    EXPECT_EQ(Stored(u"LEDColor", u"LED_Configuration"), u"0x00FF8000");
    // Compares the section as one run of bytes, so a changed order, spacing or line end would fail
    // here even though the two lookups above still pass.
    EXPECT_NE(saved.find("[LED_Configuration]\r\nLEDMode=3\r\nLEDColor=0x00FF8000\r\n"), std::string::npos);
}

// Every write and every rename of a save fails in turn: each failure leaves
// the old file byte for byte and no working copy behind, until the save
// gets through.
TEST_F(UserSettingsTest, AFailureAnywhereKeepsTheOldFile) {
    // The save below has to change one existing value, SystemTray, and add a missing key,
    // AudioDevice, so an incomplete write would differ from this text.
    const std::string old = "[Setting]\r\nMultiLanguage=en-US\r\nSystemTray=1\r\n[LED_Configuration]\r\nLEDMode=1\r\n";
    struct Step {
        const char* name;
        void (*arm)(kernel::Machine& machine, ULONG skip);
    };
    const Step steps[] = {
        {"write", [](kernel::Machine& m, ULONG skip) { m.Get<ui::FileFaults>().FailWrites({.skip = skip}); }},
        {"rename",
         [](kernel::Machine& m, ULONG skip) {
             m.Get<ui::FileFaults>().FailMoves({.skip = skip, .count = 1, .status = STATUS_SHARING_VIOLATION});
         }},
    };
    for (const Step& step : steps) {
        bool saved = false;
        ULONG skip = 0;
        // Each round lets one more operation through before the fault. The counter also rises
        // after the round that succeeds: if rounds 0 and 1 fail and round 2 saves, it ends at 3,
        // which is the least the check after the loop accepts. The bound of 64 ends the loop if no
        // save ever succeeds.
        for (; !saved && skip < 64; ++skip) {
            SCOPED_TRACE(std::string(step.name) + " " + std::to_string(skip));
            root_.WriteFile(kIniHost, old);
            CUserSettings settings(kIniPath, u"en-US");
            settings.systemTray = 0;
            settings.audioDevice = u"Headset";
            // Armed only after the file is written and loaded, so that the skipped operations are
            // those of Save and not of the setup.
            step.arm(root_.Machine(), skip);
            saved = settings.Save();
            // In the round that succeeds the fault has not fired and is still armed; clearing it
            // keeps it away from the reads below and from the next step.
            root_.Machine().Get<ui::FileFaults>().Clear();
            if (!saved) {
                EXPECT_EQ(root_.ReadFile(kIniHost), old);
            }
            EXPECT_EQ(FilesInFolder(), 1u);
        }
        EXPECT_TRUE(saved) << step.name;
        EXPECT_GT(skip, 2u) << step.name;  // more than the copy failed on the way
        EXPECT_EQ(Stored(u"SystemTray"), u"0");
    }
}

TEST_F(UserSettingsTest, AMissingFolderIsReportedAsNotWritten) {
    // Construction copes with a missing file and folder and falls back to the given language; only
    // Save reports the problem, and the values in memory stay usable.
    CUserSettings settings(u"C:\\Nowhere\\setting.ini", u"en-US");
    EXPECT_FALSE(settings.Save());
    EXPECT_EQ(settings.GetMultiLanguage(), u"en-US");
}

}  // namespace
