// The application's folders from the executable's path and the shell's
// folder list, and the system-version flags.
#include <gtest/gtest.h>

#include "platform/ui/version_api.h"
#include "tests/panel/shell/application/app_fixture.h"

namespace app_testing {
namespace {

TEST_F(AppFixture, CommonAppDataRows) {
    const std::u16string programData = std::u16string(kProgramFolder) + u"Orvanta RGB 7.1\\";
    struct Row {
        const char* name;
        const char16_t* value;  // null: made by the row
        std::u16string appData;
    };
    const Row rows[] = {
        {"plain", u"C:\\ProgramData", kAppData},
        {"trailing backslash", u"C:\\ProgramData\\", kAppData},
        {"deep and missing", u"C:\\Data\\All Users\\Shared", u"C:\\Data\\All Users\\Shared\\Orvanta RGB 7.1\\"},
        {"empty", u"", programData},
        {"one percent", u"C:\\Program%Data", programData},
        {"variable", u"%ALLUSERSPROFILE%", kAppData},
        {"variable and more", u"%SystemDrive%\\ProgramData", kAppData},
        {"unknown variable", u"%NOSUCHNAME%\\ProgramData", programData},
        {"over-long", nullptr, programData},
        {"expands over-long", u"%LONG%", programData},
    };
    ui::Process& process = ui::DefaultProcess(root_.Machine());
    process.SetEnvironmentVariable(u"ALLUSERSPROFILE", u"C:\\ProgramData");
    process.SetEnvironmentVariable(u"SystemDrive", u"C:");
    process.SetEnvironmentVariable(u"LONG", std::u16string(u"C:\\").append(300, u'x'));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::u16string value = row.value != nullptr ? row.value : u"";
        if (std::string(row.name) == "over-long") value = std::u16string(u"C:\\").append(300, u'y');
        ASSERT_TRUE(kernel::WriteRegistryText(kShellFolders, u"Common AppData", value));
        RecordingWindows windows;
        TestApp app(windows);
        app.InitFolders();
        EXPECT_EQ(app.AppDataFolder(), row.appData);
        for (const char16_t* sub : {u"", u"Profile\\", u"EffectPlugins\\"}) {
            std::filesystem::path host;
            const std::u16string folder = row.appData + sub;
            ASSERT_EQ(ui::HostPathOf(folder.substr(0, folder.size() - 1).c_str(), host), ERROR_SUCCESS);
            EXPECT_TRUE(std::filesystem::is_directory(host)) << host;
        }
    }
}

TEST(AppFoldersTest, WithoutTheShellFoldersKeyTheProgramFolderServes) {
    ui::testing::MachineRoot root;
    ui::DefaultProcess(root.Machine()).SetImagePath(u"C:\\Apps\\Panel\\Orvanta RGB 7.1.exe");
    RecordingWindows windows;
    TestApp app(windows);
    app.InitFolders();
    EXPECT_EQ(app.ProgramFolder(), u"C:\\Apps\\Panel\\");
    EXPECT_EQ(app.AppDataFolder(), u"C:\\Apps\\Panel\\Orvanta RGB 7.1\\");
    EXPECT_EQ(app.SkinFolder(), u"C:\\Apps\\Panel\\Skin\\Lumivane\\");
    EXPECT_TRUE(std::filesystem::is_directory(root.HostPath("Apps/Panel/Orvanta RGB 7.1/EffectPlugins")));
}

TEST(AppFoldersTest, VersionFlagRows) {
    struct Row {
        DWORD major, minor;
        BOOL vista, win7;
    };
    const Row rows[] = {
        {5, 0, FALSE, FALSE}, {5, 1, FALSE, FALSE}, {5, 2, FALSE, FALSE}, {5, 3, TRUE, FALSE}, {6, 0, TRUE, FALSE},
        {6, 1, TRUE, TRUE},   {6, 2, TRUE, TRUE},   {6, 3, TRUE, TRUE},   {10, 0, TRUE, TRUE}, {4, 90, FALSE, FALSE},
    };
    for (const Row& row : rows) {
        ui::testing::MachineRoot root;
        ui::MachineSystemVersion(root.Machine()).major = row.major;
        ui::MachineSystemVersion(root.Machine()).minor = row.minor;
        RecordingWindows windows;
        TestApp app(windows);
        app.InitFolders();
        EXPECT_EQ(app.IsVistaOrLater(), row.vista) << row.major << "." << row.minor;
        EXPECT_EQ(app.IsWin7OrLater(), row.win7) << row.major << "." << row.minor;
        EXPECT_TRUE(app.Is64BitSystem());
    }
}

}  // namespace
}  // namespace app_testing
