#include "panel/shell/sound_tool_launchers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/framework/app_services.h"
#include "panel/shell/shell_handoff.h"
#include "platform/ui/shell_api.h"
#include "platform/ui/version_api.h"
#include "tests/platform/ui/library/machine_root.h"

namespace {

class ProgramFolderApp : public IAppServices {
public:
    virtual ~ProgramFolderApp() = default;
    std::u16string ProgramFolder() const override { return u"C:\\Program Files\\Orvanta\\"; }
    std::u16string AppDataFolder() const override { return u"C:\\ProgramData\\Orvanta RGB 7.1\\"; }
    BOOL IsVistaOrLater() const override { return TRUE; }
    BOOL Is64BitSystem() const override { return TRUE; }
    std::u16string LastAPOName() const override { return {}; }
    void SetAudioDevice(const std::u16string&) override {}
    int ListenToDevice(ListenInput) const override { return 0; }
    IDriverInstance* DriverInstance() override { return nullptr; }
};

enum class System { Xp, Vista, Seven, Eight, EightOne, Ten };

struct SystemRow {
    System system;
    DWORD major, minor, ntMajor, ntMinor;
};
constexpr SystemRow kSystems[] = {
    {System::Xp, 5, 1, 5, 1},   {System::Vista, 6, 0, 6, 0},     {System::Seven, 6, 1, 6, 1},
    {System::Eight, 6, 2, 6, 2}, {System::EightOne, 6, 2, 6, 3}, {System::Ten, 6, 2, 10, 0},
};

struct LaunchCase {
    const char* name;
    System system;
    void (*launch)();
    const char16_t* failing;  // a file the shell fails to start, or null
    bool withApp;
    std::vector<std::u16string> files;  // what reached the shell, in order
    const char16_t* parameters;         // of every call; null: none
};

const LaunchCase kLaunchCases[] = {
    {"player", System::Ten, &LaunchMediaPlayer, nullptr, true, {u"wmplayer.exe"}, nullptr},
    {"player falls back", System::Ten, &LaunchMediaPlayer, u"wmplayer.exe", true, {u"wmplayer.exe", u"mplayer2.exe"},
     nullptr},
    {"volume on 10", System::Ten, &LaunchVolumeControl, nullptr, true, {u"sndvol.exe"}, nullptr},
    {"volume on Vista", System::Vista, &LaunchVolumeControl, nullptr, true, {u"sndvol.exe"}, nullptr},
    {"volume on 8.1", System::EightOne, &LaunchVolumeControl, nullptr, true, {u"sndvol.exe"}, nullptr},
    {"volume on XP", System::Xp, &LaunchVolumeControl, nullptr, true, {u"sndvol32.exe"}, nullptr},
    {"volume never falls back", System::Ten, &LaunchVolumeControl, u"sndvol.exe", true, {u"sndvol.exe"}, nullptr},
    {"control panel", System::Seven, &LaunchSoundControlPanel, nullptr, true, {u"control.exe"}, u"mmsys.cpl"},
    {"recorder on 7", System::Seven, &LaunchSoundRecorder, nullptr, true, {u"SoundRecorder.exe"}, nullptr},
    {"recorder on 8", System::Eight, &LaunchSoundRecorder, nullptr, true, {u"SoundRecorder.exe"}, nullptr},
    {"recorder on 10", System::Ten, &LaunchSoundRecorder, nullptr, true,
     {u"C:\\Program Files\\Orvanta\\/SoundRecorder/Recorder.exe"}, nullptr},
    {"recorder on 10 without an application", System::Ten, &LaunchSoundRecorder, nullptr, false, {}, nullptr},
    {"recorder on XP", System::Xp, &LaunchSoundRecorder, nullptr, true, {u"sndrec32.exe"}, nullptr},
    {"recorder never falls back", System::Seven, &LaunchSoundRecorder, u"SoundRecorder.exe", true,
     {u"SoundRecorder.exe"}, nullptr},
};

TEST(SoundToolLaunchersTest, LauncherRows) {
    ProgramFolderApp app;
    for (const LaunchCase& row : kLaunchCases) {
        SCOPED_TRACE(row.name);
        ui::testing::MachineRoot root;
        for (const SystemRow& system : kSystems) {
            if (system.system != row.system) continue;
            ui::SystemVersion& version = ui::MachineSystemVersion(root.Machine());
            version.major = system.major;
            version.minor = system.minor;
            version.ntMajor = system.ntMajor;
            version.ntMinor = system.ntMinor;
        }
        ui::ShellRecorder& shell = ui::MachineShell(root.Machine());
        // A system that has the programs, but for the failing one.
        for (const std::u16string& file : row.files) shell.ScriptResult(file, ui::kShellStarted);
        if (row.failing != nullptr) shell.ScriptResult(row.failing, SE_ERR_FNF);
        SetAppServices(row.withApp ? &app : nullptr);
        row.launch();
        SetAppServices(nullptr);
        std::vector<std::u16string> files;
        for (const ui::ShellExecution& call : shell.Executions()) {
            files.push_back(call.file);
            EXPECT_FALSE(call.hasOperation);
            EXPECT_FALSE(call.hasDirectory);
            EXPECT_EQ(call.hasParameters, row.parameters != nullptr);
            if (row.parameters != nullptr) {
                EXPECT_EQ(call.parameters, row.parameters);
            }
            EXPECT_EQ(call.showCommand, SW_SHOWNORMAL);
        }
        EXPECT_EQ(files, row.files);
    }
}

TEST(SoundToolLaunchersTest, PlayerFallsBackOnlyAtOrBelow32) {
    for (INT_PTR result : {INT_PTR{0}, INT_PTR{32}, INT_PTR{33}}) {
        ui::testing::MachineRoot root;
        ui::ShellRecorder& shell = ui::MachineShell(root.Machine());
        shell.ScriptResult(u"wmplayer.exe", result);
        LaunchMediaPlayer();
        EXPECT_EQ(shell.Executions().size(), result <= 32 ? 2u : 1u) << result;
    }
}

TEST(ShellHandoffTest, OnlyWebLinksReachTheShell) {
    struct Row {
        std::u16string link;
        bool opens;
    };
    const Row rows[] = {
        {u"http://example.com/", true},
        {u"https://example.com/path?q=1#top", true},
        {u"HTTPS://EXAMPLE.COM", true},
        {u"https://", false},
        {u"https:///path", false},
        {u"ftp://example.com/", false},
        {u"file:///C:/Windows/System32/calc.exe", false},
        {u"C:\\Windows\\System32\\cmd.exe", false},
        {u"cmd.exe /c del *", false},
        {u"javascript:alert(1)", false},
        {u"http://example.com/a b", false},
        {u"http://example.com/\u0001", false},
        {u"http:example.com", false},
        {u"", false},
        {u"https://example.com/" + std::u16string(2100, u'a'), false},
    };
    for (const Row& row : rows) {
        ui::testing::MachineRoot root;
        // A system with a browser: what reaches the shell opens.
        ui::MachineShell(root.Machine()).ScriptResult(row.link, ui::kShellStarted);
        EXPECT_EQ(ShellOpenWebLink(row.link), row.opens) << std::string(row.link.begin(), row.link.begin() +
                                                                         std::min<size_t>(row.link.size(), 40));
        EXPECT_EQ(ui::MachineShell(root.Machine()).Executions().size(), row.opens ? 1u : 0u);
    }
}

}  // namespace
