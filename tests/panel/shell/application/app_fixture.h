#pragma once
// One machine on virtual time with the panel installed: the executable in
// its program folder, the shell's folder list naming C:\ProgramData, English
// language files, and the stand-in libraries beside a headset model.
// Windows built from markup are a recorder (RecordingWindows); instances run
// as the framework runs them (AfxWinMain), each in a process of its own.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "panel/shell/lumivane_app.h"
#include "platform/ui/message_box_api.h"
#include "platform/ui/file_api.h"
#include "platform/ui/process.h"
#include "platform/ui/system_info_command_line.h"
#include "tests/platform/outside/stand_ins.h"
#include "platform/kernel/registry_text.h"

namespace app_testing {

inline constexpr const char16_t* kExecutable = u"C:\\Program Files\\Orvanta RGB 7.1\\Orvanta RGB 7.1.exe";

// The quoted executable, `separator` and `switches` (appended: the Release
// compiler warns falsely on a literal added to a string).
inline std::u16string CommandLineWith(std::u16string_view quote, std::u16string_view separator,
                                      std::u16string_view switches) {
    std::u16string line(quote);
    line.append(kExecutable).append(quote).append(separator).append(switches);
    return line;
}
inline constexpr const char16_t* kProgramFolder = u"C:\\Program Files\\Orvanta RGB 7.1\\";
inline constexpr const char16_t* kAppData = u"C:\\ProgramData\\Orvanta RGB 7.1\\";
inline constexpr const char* kAppDataHost = "ProgramData/Orvanta RGB 7.1/";
inline constexpr const char* kLanguageHost = "Program Files/Orvanta RGB 7.1/lang/";
inline constexpr const char16_t* kShellFolders =
    u"\\Registry\\Machine\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
inline constexpr const char16_t* kTitle = u"Orvanta Panel";

inline std::string LanguageFile(const std::string& entries) {
    return "<ResourceDictionary xmlns:x=\"urn:x\" xmlns:sys=\"urn:sys\">\n" + entries + "</ResourceDictionary>\n";
}
inline std::string Entry(const std::string& key, const std::string& text) {
    return "  <sys:String x:Key=\"" + key + "\">" + text + "</sys:String>\n";
}
inline std::string EnglishCommon() {
    return LanguageFile(Entry("LanguageName", "English") + Entry("ml_Main_Title", "Orvanta Panel") +
                        Entry("ml_Main_Info", "Information") + Entry("ml_Main_DeviceNotExist", "No headset") +
                        Entry("ml_Main_DeviceJackEmpty", "Plug the headset in"));
}

// The headphone and microphone of a headset, active; or one unplugged endpoint.
inline std::string ActiveModel() {
    return "orvanta-headset-model 1\ndevice F1A0 0220\ndirectx \"DirectX 12\"\nlighting 1\n"
           "endpoint 1 7 0 1 default\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_00\"\nname \"Headphones\"\n"
           "features 37,0,0,0,0,0,2\nformat 2 16 44100\n"
           "endpoint 2 2 1 1 default\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_01\"\nname \"Microphone\"\n"
           "features 7680,0,0,0,0,0,0\n";
}
inline std::string UnpluggedModel() {
    return "orvanta-headset-model 1\ndevice F1A0 0220\n"
           "endpoint 1 7 0 8 default\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_00\"\nname \"Headphones\"\n"
           "features 37,0,0,0,0,0,2\n";
}

// What start-up handed to the windows, in order: "main <flags>",
// "box <path> | <text> | <title> | <type>".
class RecordingWindows final : public IAppWindows {
public:
    void RunMainDialog(CLumivaneApp& running) override {
        events.push_back("main " + std::to_string(running.CommandLineFlags()));
        sawServices = GetAppServices() == &running && AfxGetApp() == &running && running.DriverInstance() != nullptr &&
                      running.MarkupController() != nullptr;
        if (whileMainRuns) whileMainRuns(running);
    }
    // The box shows its texts first (its handler reads them when it opens);
    // `whileBoxRuns` then stands for what happens while it is open.
    INT_PTR RunMessageBox(HWND, const std::u16string& markupPath) override {
        auto narrow = [](const std::u16string& text) { return std::string(text.begin(), text.end()); };
        events.push_back("box " + narrow(markupPath) + " | " + narrow(app->GetLanguageString(u"Message_Text")) + " | " +
                         narrow(app->GetLanguageString(u"Message_Title")) + " | " +
                         narrow(app->GetLanguageString(u"Message_Type")));
        if (whileBoxRuns) whileBoxRuns();
        return IDOK;
    }
    INT_PTR RunPromptDialog(HWND, const std::u16string& markupPath) override {
        events.push_back("prompt " + std::string(markupPath.begin(), markupPath.end()));
        return IDCANCEL;
    }
    IHandler* CreateHandler(std::u16string_view) override { return nullptr; }
    // Counted, not logged: it comes before the driver instance, once.
    void RegisterFeatureDefaults() override { ++defaultsRegistered; }
    int defaultsRegistered = 0;
    void LoadStartPage(IxSkinObject*, const RECT&) override {}
    void LoadProfileList(IxSkinObject*, const RECT&) override {}

    CLumivaneApp* app = nullptr;
    std::vector<std::string> events;
    bool sawServices = false;
    std::function<void(CLumivaneApp&)> whileMainRuns;
    std::function<void()> whileBoxRuns;
};

// An application whose driver instance can be taken away.
class TestApp final : public CLumivaneApp {
public:
    explicit TestApp(RecordingWindows& windows, bool driverMissing = false)
        : CLumivaneApp(&windows), driverMissing_(driverMissing) {
        windows.app = this;
    }

protected:
    IDriverInstance* AcquireDriverInstance() override {
        return driverMissing_ ? nullptr : CLumivaneApp::AcquireDriverInstance();
    }

private:
    bool driverMissing_;
};

class AppFixture : public ::testing::Test {
protected:
    AppFixture() {
        ui::DefaultProcess(root_.Machine()).SetImagePath(kExecutable);
        EXPECT_TRUE(kernel::WriteRegistryText(kShellFolders, u"Common AppData", u"C:\\ProgramData"));
        root_.WriteFile(std::string(kLanguageHost) + "en-US/common.xaml", EnglishCommon());
    }

    void InstallDevice(const std::string& model = ActiveModel()) { outside::testing::InstallStandIns(root_, model); }
    // Runs an instance to its end as the framework does, in `process`.
    int Run(ui::Process& process, const std::u16string& switches, RecordingWindows& windows,
            bool driverMissing = false) {
        ui::ProcessScope scope(process);
        process.SetImagePath(kExecutable);
        process.SetCommandLine(CommandLineWith(u"\"", switches.empty() ? u"" : u" ", switches));
        TestApp app(windows, driverMissing);
        return AfxWinMain(nullptr, nullptr, GetCommandLineW(), SW_SHOWNORMAL);
    }
    int Run(const std::u16string& switches, RecordingWindows& windows, bool driverMissing = false) {
        return Run(ui::DefaultProcess(root_.Machine()), switches, windows, driverMissing);
    }
    bool AppDataHas(const std::string& name) const { return std::filesystem::exists(root_.HostPath(kAppDataHost + name)); }
    // setting.ini as text (the file is UTF-16; the keys are ASCII).
    std::string SettingsText() const {
        std::string text = root_.ReadFile(std::string(kAppDataHost) + "setting.ini");
        std::erase(text, '\0');
        return text;
    }
    std::vector<ui::MessageBoxCall> SystemBoxes() { return ui::MachineMessageBoxes(root_.Machine()).Calls(); }

    ui::testing::MachineRoot root_;
};

}  // namespace app_testing
