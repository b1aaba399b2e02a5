// Start-up and exit of the application object: the switches, the rows that
// end start-up early, and what exit leaves behind.
#include <gtest/gtest.h>

#include "platform/ui/library_api.h"
#include "tests/panel/shell/application/app_fixture.h"

namespace app_testing {
namespace {

using Events = std::vector<std::string>;

const std::string kNotExistBox =
    "box C:\\Program Files\\Orvanta RGB 7.1\\Skin\\Lumivane\\DialogMessageBox.kvl | No headset | Information | 16";
const std::string kJackEmptyBox =
    "box C:\\Program Files\\Orvanta RGB 7.1\\Skin\\Lumivane\\DialogMessageBox.kvl | Plug the headset in | Information | 16";

// The launcher's message is not translated.
const std::string kEffectBox =
    "box C:\\Program Files\\Orvanta RGB 7.1\\Skin\\Lumivane\\DialogMessageBox.kvl | Can't find Nahimic CPL. | "
    "Information | 16";

TEST_F(AppFixture, SwitchRows) {
    struct Row {
        const char16_t* switches;
        int flags;
    };
    const Row rows[] = {
        {u"", 0},
        {u"/d", kFlagStartedBySystem},
        {u"/h", kFlagHidden},
        {u"/u", kFlagDeleteAppData},
        {u"/q", kFlagQuit},
        {u"/i", kFlagFactoryDefaults},
        {u"/d /h /u /q /i", 31},
        {u"/d /d /d", kFlagStartedBySystem},  // repeats set the bit once
        {u"/h /i /h", kFlagHidden | kFlagFactoryDefaults},
        {u"/D", 0},  // exactly, with case
        {u"/H /Q /I /U", 0},
        {u"-d d /dh /d/h //d", 0},
        {u"\"/q\" /x", kFlagQuit},  // quotes group, unknown switches are ignored
    };
    RecordingWindows windows;
    TestApp app(windows);
    for (const Row& row : rows) {
        ui::DefaultProcess(root_.Machine()).SetCommandLine(CommandLineWith(u"\"", u" ", row.switches));
        app.ParseCommandLine();
        EXPECT_EQ(app.CommandLineFlags(), row.flags) << std::string(row.switches, row.switches + std::char_traits<char16_t>::length(row.switches));
    }
}

struct StartupRow {
    const char* name;
    const char16_t* switches;
    enum class Device { Active, Unplugged, NoLibrary, InstanceMissing } device;
    int systemTray;
    bool language;
    Events events;      // what reached the windows
    bool systemBox;     // "Failed to find language resource!"
    bool librariesBound;  // while the main window runs
};

class StartupRows : public AppFixture, public ::testing::WithParamInterface<StartupRow> {};

TEST_P(StartupRows, EndsAsTheRowSays) {
    const StartupRow& row = GetParam();
    using Device = StartupRow::Device;
    if (row.device == Device::Active || row.device == Device::InstanceMissing) InstallDevice();
    if (row.device == Device::Unplugged) InstallDevice(UnpluggedModel());
    if (!row.language) std::filesystem::remove_all(root_.HostPath(kLanguageHost));
    if (row.systemTray == 0) root_.WriteFile(std::string(kAppDataHost) + "setting.ini", "[Setting]\r\nSystemTray=0\r\n");
    size_t librariesSeen = 0;
    RecordingWindows windows;
    windows.whileMainRuns = [&](CLumivaneApp&) { librariesSeen = ui::LoadedLibraryCount(); };

    EXPECT_EQ(Run(row.switches, windows, row.device == Device::InstanceMissing), 0);

    EXPECT_EQ(windows.events, row.events);
    if (!row.events.empty() && row.events.front().starts_with("main")) {
        EXPECT_TRUE(windows.sawServices);
        EXPECT_EQ(librariesSeen >= 1, row.librariesBound);
    }
    const auto boxes = SystemBoxes();
    ASSERT_EQ(boxes.size(), row.systemBox ? 1u : 0u);
    if (row.systemBox) {
        EXPECT_EQ(boxes[0].text, u"Failed to find language resource!");
    }
    // Exit released everything start-up made, and wrote the settings.
    EXPECT_EQ(ui::LoadedLibraryCount(), 0u);
    EXPECT_EQ(GetAppServices(), nullptr);
    EXPECT_EQ(AppDataHas("setting.ini"), std::u16string_view(row.switches).find(u"/u") == std::u16string_view::npos);
    EXPECT_TRUE(AppDataHas("Profile"));
    EXPECT_TRUE(AppDataHas("EffectPlugins"));
}

using Device = StartupRow::Device;
const StartupRow kStartupRows[] = {
    {"plain", u"", Device::Active, 1, true, {"main 0"}, false, true},
    {"hidden", u"/h", Device::Active, 1, true, {"main 2"}, false, true},
    {"quit", u"/q", Device::Active, 1, true, {}, false, false},
    {"quit_delete", u"/q /u", Device::Active, 1, true, {}, false, false},
    {"quit_factory", u"/q /i", Device::Active, 1, true, {"main 24"}, false, true},
    {"no_language", u"", Device::Active, 1, false, {}, true, false},
    {"not_ready", u"", Device::NoLibrary, 1, true, {kNotExistBox}, false, true},
    {"jack_empty", u"", Device::Unplugged, 1, true, {kJackEmptyBox}, false, true},
    {"system_without_device", u"/d", Device::NoLibrary, 1, true, {"main 33"}, false, false},
    {"system_unplugged", u"/d", Device::Unplugged, 1, true, {"main 33"}, false, true},
    {"system_tray_off", u"/d", Device::Active, 0, true, {}, false, true},
    {"system_tray_off_without_device", u"/d", Device::NoLibrary, 0, true, {}, false, true},
    {"tray_off_not_by_system", u"", Device::Active, 0, true, {"main 0"}, false, true},
    {"instance_missing", u"", Device::InstanceMissing, 1, true, {kNotExistBox}, false, false},
    {"instance_missing_system", u"/d", Device::InstanceMissing, 1, true, {}, false, false},
};
INSTANTIATE_TEST_SUITE_P(App, StartupRows, ::testing::ValuesIn(kStartupRows),
                         [](const ::testing::TestParamInfo<StartupRow>& row) { return std::string(row.param.name); });

// "/q /u": the plain files go at start, and again at exit after the settings
// were written; names beginning with "." and folders stay.
TEST_F(AppFixture, QuitAndDeleteEmptiesTheAppDataFolderTwice) {
    InstallDevice();
    root_.WriteFile(std::string(kAppDataHost) + "old.log", "x");
    root_.WriteFile(std::string(kAppDataHost) + ".keep", "x");
    root_.WriteFile(std::string(kAppDataHost) + "Profile/mine.xml", "<Profile/>");
    root_.WriteFile(std::string(kAppDataHost) + "Sub.d/inside.txt", "x");
    RecordingWindows windows;
    Run(u"/q /u", windows);
    EXPECT_FALSE(AppDataHas("old.log"));
    EXPECT_FALSE(AppDataHas("setting.ini"));  // written first, deleted after
    EXPECT_TRUE(AppDataHas(".keep"));
    EXPECT_TRUE(AppDataHas("Profile/mine.xml"));
    EXPECT_TRUE(AppDataHas("Sub.d/inside.txt"));
}

// Without "/u" exit keeps what it wrote, also when start-up ended early.
TEST_F(AppFixture, SettingsWrittenOnEveryEarlyReturn) {
    InstallDevice();
    for (const char16_t* switches : {u"/q", u"/q /i"}) {
        std::filesystem::remove(root_.HostPath(std::string(kAppDataHost) + "setting.ini"));
        RecordingWindows windows;
        Run(switches, windows);
        const std::string written = SettingsText();
        EXPECT_NE(written.find("MultiLanguage=en-US"), std::string::npos) << written;
        EXPECT_NE(written.find("SystemTray=1"), std::string::npos) << written;
    }
}

TEST_F(AppFixture, TitleAndMarkupServicesWhileTheMainWindowRuns) {
    InstallDevice();
    RecordingWindows windows;
    std::u16string title, translated, untranslated;
    windows.whileMainRuns = [&](CLumivaneApp& app) {
        title = app.Title();
        translated = app.TranslateText(u"ml_Main_Info");
        untranslated = app.TranslateText(u"ML_Main_Info");
        EXPECT_EQ(app.ResolveSkinPath(u"Main\\SystemTray.ico"),
                  u"C:\\Program Files\\Orvanta RGB 7.1\\Skin\\Lumivane\\Main\\SystemTray.ico");
        EXPECT_EQ(app.ResolveSkinPath(u"D:\\other.png"), u"D:\\other.png");
        EXPECT_EQ(app.ResolveSkinPath(u""), u"");  // no name names no file
        EXPECT_EQ(app.FactoryProfileFolder(), u"C:\\Program Files\\Orvanta RGB 7.1\\profile\\");
        EXPECT_EQ(app.AppDataFolder(), kAppData);
        EXPECT_EQ(app.ActivationMessage(), RegisterWindowMessageW(u"Orvanta RGB 7.1.exeOrvanta Panel"));
    };
    Run(u"", windows);
    EXPECT_EQ(title, kTitle);
    EXPECT_EQ(translated, u"Information");
    EXPECT_EQ(untranslated, u"ML_Main_Info");
}

TEST_F(AppFixture, WithoutATitleTextTheBuiltInTitleServes) {
    InstallDevice();
    root_.WriteFile(std::string(kLanguageHost) + "en-US/common.xaml",
                    LanguageFile(Entry("ml_Main_Info", "Information")));
    RecordingWindows windows;
    std::u16string title;
    UINT message = 0;
    windows.whileMainRuns = [&](CLumivaneApp& app) {
        title = app.Title();
        message = app.ActivationMessage();
    };
    Run(u"", windows);
    EXPECT_EQ(title, CLumivaneApp::kBuiltInTitle);
    EXPECT_EQ(message, RegisterWindowMessageW(u"Orvanta RGB 7.1.exe"));
}

}  // namespace
}  // namespace app_testing

namespace app_testing {
namespace {

// Each fixed message ignores a request while its own box is open; the
// other's box still shows. The box's texts never answer FindLanguageKey.
TEST_F(AppFixture, FixedMessagesIgnoreARequestWhileTheirBoxIsOpen) {
    InstallDevice();
    RecordingWindows windows;
    std::u16string keyOfShownText;
    windows.whileMainRuns = [&](CLumivaneApp& app) {
        int depth = 0;
        windows.whileBoxRuns = [&] {
            if (++depth > 1) return;
            app.ShowDeviceNotExist();
            app.ShowDeviceJackEmpty();
            app.ShowEffectUINotFound();
        };
        app.ShowDeviceNotExist();
        depth = 0;
        app.ShowEffectUINotFound();
        windows.whileBoxRuns = nullptr;
        app.ShowDeviceNotExist();
        keyOfShownText = app.FindLanguageKey(u"No headset");
    };
    Run(u"", windows);
    EXPECT_EQ(windows.events, (Events{"main 0", kNotExistBox, kJackEmptyBox, kEffectBox, kEffectBox, kNotExistBox,
                                      kJackEmptyBox, kNotExistBox}));
    EXPECT_EQ(keyOfShownText, u"ml_Main_DeviceNotExist");
}

// The noise-cancellation prompt shows while its flag is set; the flag the
// prompt's check box clears holds for this run only, never in setting.ini.
TEST_F(AppFixture, TheNoiseCancellationPromptsFlagLastsOneRun) {
    InstallDevice();
    constexpr const char* kPrompt = "prompt C:\\Program Files\\Orvanta RGB 7.1\\Skin\\Lumivane\\Dialog_ENCPromptMsg.kvl";
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        RecordingWindows windows;
        windows.whileMainRuns = [&](CLumivaneApp& app) {
            app.ShowENCPrompt();
            app.Settings()->encPrompt = 0;  // what the prompt's check box does
            app.ShowENCPrompt();
        };
        Run(u"", windows);
        EXPECT_EQ(windows.events, (Events{"main 0", kPrompt}));
        EXPECT_EQ(SettingsText().find("ENC"), std::string::npos);
    }
}

}  // namespace
}  // namespace app_testing
