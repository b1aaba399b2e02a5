#pragma once
// The shell's test application: the shell's host, the markup's host and the
// device layer's application at once, over the real markup controller, with
// a driver instance the test chooses (a recording one unless it gives
// another) and a message box that records what it shows and answers from a
// queue; and a main handler that records what pages report to it.
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "panel/framework/app_services.h"
#include "panel/markup/kvl_controller.h"
#include "panel/markup/kvl_host.h"
#include "panel/shell/base_handler.h"
#include "panel/shell/imain_handler.h"
#include "panel/shell/language_dictionary.h"
#include "panel/shell/main_page_services.h"
#include "panel/shell/sound_player.h"
#include "panel/shell/shell_host.h"
#include "panel/shell/user_settings.h"
#include "platform/ui/afx_app.h"
#include "tests/fakes/recording_driver_instance.h"

namespace shell_test {

class TestShellApp final : public CWinApp, public IShellHost, public IAppServices {
public:
    TestShellApp();
    ~TestShellApp() override;

    // IShellHost and IKvlHost
    std::u16string ResolveSkinPath(std::u16string_view name) override { return u"C:\\skin\\" + std::u16string(name); }
    std::u16string TranslateText(std::u16string_view text) override;
    std::u16string GetLanguageString(const std::u16string& key) const override;
    std::u16string FindLanguageKey(const std::u16string& text) const override;
    IKvlController* MarkupController() override { return controller_; }
    CUserSettings* Settings() override { return &settings; }
    void ShowEffectUINotFound() override { ++effectUINotFound; }
    // Records "<title> | <text> | <style>" in `boxes` and "<text key> |
    // <title key> | <style>" in `boxKeys` (a text the dictionary does not
    // hold stands for itself); answers the first of `boxAnswers`, taken
    // from the queue, else `boxAnswer`.
    INT_PTR MessageBox(HWND, const std::u16string& text, const std::u16string& title, UINT style) override;
    void ShowENCPrompt() override { ++encPrompts; }
    void RaiseTerminalTypeChanged() override { ++terminalTypeChanges; }
    // Records the locale in `languageLoads`; a locale of `languages`
    // replaces the dictionary with its texts (false for any other).
    bool LoadLanguage(const std::u16string& locale) override;
    // A handler the test made for that name first, else the factory's.
    IHandler* CreateHandler(std::u16string_view name) override;
    void LoadStartPage(IxSkinObject* parentControl, const RECT& area) override;
    void LoadProfileList(IxSkinObject*, const RECT&) override {}
    LONG GetDotsPerInch() override { return 96; }

    // IAppServices
    std::u16string ProgramFolder() const override { return u"C:\\Program Files\\Orvanta\\"; }
    std::u16string AppDataFolder() const override { return u"C:\\ProgramData\\Orvanta\\"; }
    BOOL IsVistaOrLater() const override { return vistaOrLater; }
    BOOL Is64BitSystem() const override { return TRUE; }
    std::u16string LastAPOName() const override { return settings.lastAPOName; }
    // As the application keeps it: the settings record shows it.
    void SetAudioDevice(const std::u16string& name) override { settings.audioDevice = name; }
    int ListenToDevice(ListenInput) const override { return 0; }
    IDriverInstance* DriverInstance() override { return driverInstance; }

    // Made after the skin's design dictionary is written; again, replacing
    // the first, when the test writes another.
    void MakeController();

    std::map<std::u16string, std::u16string> dictionary;  // key -> text
    // A real dictionary (the installed language files) that answers instead
    // of `dictionary` when the test sets one.
    const CLanguageDictionary* language = nullptr;
    std::map<std::u16string, std::map<std::u16string, std::u16string>> languages;  // locale -> dictionary
    std::vector<std::u16string> languageLoads;
    std::map<std::u16string, std::function<IHandler*()>> handlers;
    std::vector<std::u16string> handlerRequests;
    CUserSettings settings{u"C:\\ProgramData\\Orvanta\\setting.ini", u"en-US"};
    shell_fake::RecordingDriverInstance driver;
    // What the handlers reach: the recording instance unless the test sets another.
    IDriverInstance* driverInstance = &driver;
    int effectUINotFound = 0;
    std::vector<std::string> boxes;
    std::vector<std::string> boxKeys;
    std::deque<INT_PTR> boxAnswers;
    INT_PTR boxAnswer = IDOK;
    int encPrompts = 0;
    int terminalTypeChanges = 0;
    BOOL vistaOrLater = TRUE;

private:
    CKvlController* controller_ = nullptr;
};

// The machine-wide parts of a shell test, on the machine of the calling
// thread: the shell's dialog templates, an empty design dictionary in the
// skin folder (`skinFolder`, the host folder of C:\skin), the application
// with its markup controller.
std::unique_ptr<TestShellApp> StartTestShellApp(const std::filesystem::path& skinFolder);

std::string Narrow(const std::u16string& text);

// A main window's handler that records the reports reaching it:
// "report <key> <flag>", with " = <value>" when `describeReport` gives the
// key a value and " (worker)" when it came from another thread than the one
// that made it; and "SyncSpeakerVolumeSlider". It owns a real test-sound
// sequencer for its pages.
class ReportingMain final : public CBaseHandler, public IMainHandler, public IMainPageServices {
public:
    explicit ReportingMain(std::vector<std::string>& log, std::function<std::string(const std::u16string&)> describe = {})
        : log_(log), describeReport_(std::move(describe)) {
        name_ = u"MainWindow";
    }
    void OpenInfoDialog() override {}
    void OpenAppSettingDialog() override {}
    void RestoreMainWindow() override {}
    void MinimizeMainWindow() override {}
    void CloseMainWindow() override {}
    void ShowAsioPanel() override {}
    void NotifyDriverEvent(int, int) override {}
    void OpenLink(const std::u16string&) override {}
    void ShowSidePanel(int, bool) override {}
    void UpdateStatus(LPCWSTR key, int flag) override;
    float GetMasterVolume() override { return 0.0f; }
    void ShowPage(const std::u16string&, bool) override {}
    CSoundPlayer& SoundPlayer() override { return player_; }
    void SyncSpeakerVolumeSlider() override { log_.emplace_back("SyncSpeakerVolumeSlider"); }

private:
    std::vector<std::string>& log_;
    std::function<std::string(const std::u16string&)> describeReport_;
    std::thread::id owner_ = std::this_thread::get_id();
    CSoundPlayer player_;
};

}  // namespace shell_test
