#pragma once
// One headless machine on virtual time with a skin folder (C:\skin), a test
// application object that is the shell's host, the markup's host and the
// device layer's application at once, the real markup controller over the
// real toolkit, and a recording driver instance.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "panel/framework/app_services.h"
#include "panel/markup/kvl_controller.h"
#include "panel/markup/kvl_host.h"
#include "panel/shell/base_handler.h"
#include "panel/shell/imain_handler.h"
#include "panel/shell/main_page_services.h"
#include "panel/shell/sound_player.h"
#include "panel/shell/shell_host.h"
#include "panel/shell/user_settings.h"
#include "platform/ui/afx_app.h"
#include "tests/fakes/recording_driver_instance.h"
#include "tests/panel/skin/support/skin_test_support.h"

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
    // Records "<title> | <text> | <style>" and answers `boxAnswer`.
    INT_PTR MessageBox(HWND, const std::u16string& text, const std::u16string& title, UINT style) override;
    void ShowENCPrompt() override { ++encPrompts; }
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
    void SetAudioDevice(const std::u16string&) override {}
    int ListenToDevice(ListenInput) const override { return 0; }
    IDriverInstance* DriverInstance() override { return &driver; }

    // Made after the skin's design dictionary is written.
    void MakeController();

    std::map<std::u16string, std::u16string> dictionary;  // key -> text
    std::map<std::u16string, std::function<IHandler*()>> handlers;
    std::vector<std::u16string> handlerRequests;
    CUserSettings settings{u"C:\\ProgramData\\Orvanta\\setting.ini", u"en-US"};
    shell_fake::RecordingDriverInstance driver;
    int effectUINotFound = 0;
    std::vector<std::string> boxes;
    INT_PTR boxAnswer = IDOK;
    int encPrompts = 0;
    BOOL vistaOrLater = TRUE;

private:
    CKvlController* controller_ = nullptr;
};

// A handler that records what reaches it into a shared log, by its name:
// "<name>.RefreshPage", "<name>.StopSpeakerTest", "<name>.Release", "<name>.Click <b>".
class LoggingHandler : public CBaseHandler {
public:
    LoggingHandler(std::u16string name, std::vector<std::string>& log, bool keep = false);
    ~LoggingHandler() override;
    void RefreshPage() override;
    void StopSpeakerTest() override;
    bool KeepPageCached() override { return keep_; }
    bool IsModified() override { return modified; }
    BOOL Click(LPCWSTR control) override;
    void Log(const std::string& event);

    bool modified = false;

private:
    std::vector<std::string>& log_;
    bool keep_;
};

std::string Narrow(const std::u16string& text);

// A main window's handler that records the reports reaching it:
// "report <key> <flag>", and "SyncSpeakerVolumeSlider"; it owns a real
// test-sound sequencer for its pages.
class ReportingMain final : public CBaseHandler, public IMainHandler, public IMainPageServices {
public:
    explicit ReportingMain(std::vector<std::string>& log) : log_(log) { name_ = u"MainWindow"; }
    void OpenInfoDialog() override {}
    void OpenAppSettingDialog() override {}
    void RestoreMainWindow() override {}
    void MinimizeMainWindow() override {}
    void CloseMainWindow() override {}
    void ShowAsioPanel() override {}
    void NotifyDriverEvent(int, int) override {}
    void OpenLink(const std::u16string&) override {}
    void ShowSidePanel(int, bool) override {}
    void UpdateStatus(LPCWSTR key, int flag) override {
        log_.push_back("report " + Narrow(key != nullptr ? key : u"") + " " + std::to_string(flag));
    }
    float GetMasterVolume() override { return 0.0f; }
    void ShowPage(const std::u16string&, bool) override {}
    CSoundPlayer& SoundPlayer() override { return player_; }
    void SyncSpeakerVolumeSlider() override { log_.push_back("SyncSpeakerVolumeSlider"); }

private:
    std::vector<std::string>& log_;
    CSoundPlayer player_;
};

class ShellTest : public skin_test::SkinTest {
protected:
    ShellTest();
    ~ShellTest() override;
    // A document in the skin folder.
    void WriteSkin(const std::string& name, const std::string& text);
    std::vector<std::string> LogLines(const std::string& prefix) const;

    std::vector<std::string> log_;
    std::unique_ptr<TestShellApp> app_;
};

}  // namespace shell_test
