// The application settings dialog over a real main window: the two
// transparency conversions, the dialog filled from the settings record,
// the preview while the slider moves and what Cancel, Apply and OK make of
// it, the language switch, the check boxes, the main window closing the
// dialog from outside, and the dialog run modally from the main handler.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "panel/panels/app_setting_handler.h"
#include "panel/shell/dialog_templates.h"
#include "panel/shell/ui_dialog.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/ix_skin_combo_box.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/skin_ctrl.h"
#include "platform/ui/profile_api.h"
#include "platform/ui/window_api.h"
#include "tests/panel/shell/handlers/main_window_fixture.h"

namespace shell_test {
namespace {

// Checks the settings dialog's handler by calling its Click, ValueChanged and SelectionChanged
// directly and comparing what ends up in three places: the main window's transparency, the shared
// settings record and setting.ini. The fixture lays down the markup, both dictionaries and the
// record; a test may alter the record, but has to do so before OpenSettings, since the dialog is
// filled from it as it opens. CloseSettings takes away the dialog alone, so that a table of cases
// can run over one main window.
constexpr const char* kAppSettingDocument =
    "<Window Name=\"Dialog_AppSetting\" Width=\"360\" Height=\"260\">"
    "<TextBlock Name=\"SettingTitle\" Left=\"12\" Top=\"8\" Width=\"200\" Height=\"20\" Text=\"ml_AppSetting_Title\"/>"
    "<Button Name=\"BtnWinClose\" Left=\"330\" Top=\"6\" Width=\"24\" Height=\"24\"/>"
    "<ComboBox Name=\"MultiLanguage\" Left=\"12\" Top=\"40\" Width=\"160\" Height=\"22\"/>"
    "<ComboBox Name=\"AudioDevice\" Left=\"12\" Top=\"70\" Width=\"160\" Height=\"22\"/>"
    "<ComboBox Name=\"Skin\" Left=\"12\" Top=\"100\" Width=\"160\" Height=\"22\"/>"
    "<Slider Name=\"UITransparent\" Left=\"12\" Top=\"130\" Width=\"160\" Height=\"20\" Orientation=\"Horizontal\" "
    "Minimum=\"0\" Maximum=\"10\"/>"
    "<CheckBox Name=\"SystemTray\" Left=\"12\" Top=\"160\" Width=\"20\" Height=\"20\"/>"
    "<CheckBox Name=\"DisableWelcomeMsg\" Left=\"12\" Top=\"190\" Width=\"20\" Height=\"20\"/>"
    "<Button Name=\"Apply\" Left=\"100\" Top=\"226\" Width=\"70\" Height=\"24\"/>"
    "<Button Name=\"OK\" Left=\"180\" Top=\"226\" Width=\"70\" Height=\"24\"/>"
    "<Button Name=\"Cancel\" Left=\"260\" Top=\"226\" Width=\"70\" Height=\"24\"/>"
    "</Window>";

// The dialog as the main window opens it, but modeless, so that the test
// acts on it between messages; its ending is kept.
class SettingsDialog final : public CUIDialog {
public:
    explicit SettingsDialog(CWnd* owner) : CUIDialog(kPopupDialogTemplate, owner) {}
    // -1 while the dialog has not been ended, then IDOK or IDCANCEL. It can still be read after
    // the ending click, because the object stays until CloseSettings deletes it.
    int Result() const { return m_nModalResult; }
};

class AppSettingTest : public MainWindowTest {
protected:
    // German is both the dictionary in force and the record's language; the languages map holds
    // what a later switch can load. The folder of setting.ini is made but not the file, so that a
    // missing file proves that nothing was written.
    AppSettingTest() {
        WriteSkin("Dialog_AppSetting.kvl", kAppSettingDocument);
        app_->dictionary = GermanTexts();
        app_->languages[u"en-US"] = EnglishTexts();
        app_->languages[u"de-DE"] = GermanTexts();
        app_->settings.audioDevice = u"Orvanta USB";
        app_->settings.multiLanguage = u"de-DE";
        std::filesystem::create_directories(SettingsFile().parent_path());
    }
    void TearDown() override {
        CloseSettings();
        MainWindowTest::TearDown();
    }
    // fr-FR has an entry but an empty text: the case of a language that must not be offered.
    static std::map<std::u16string, std::u16string> GermanTexts() {
        return {{u"de-DE", u"Deutsch"}, {u"en-US", u"English"}, {u"fr-FR", u""}, {u"zh-CN", u"Chinesisch"},
                {u"ml_AppSetting_Title", u"Einstellungen"}};
    }
    static std::map<std::u16string, std::u16string> EnglishTexts() {
        return {{u"de-DE", u"German"}, {u"en-US", u"English"}, {u"zh-CN", u"Chinese"},
                {u"ml_AppSetting_Title", u"Settings"}};
    }

    // The main window, then the settings dialog owned by it.
    CAppSettingHandler* OpenSettings() {
        // A main window left from an earlier call is used again. A caller that loops has to run
        // CloseSettings in between, because settings_ is overwritten here without being looked at.
        if (dialog_ == nullptr && !OpenMainWindow()) return nullptr;
        settings_ = new SettingsDialog(dialog_);
        settings_->SetMarkupPath(u"C:\\skin\\Dialog_AppSetting.kvl");
        if (!settings_->Create(kPopupDialogTemplate, dialog_)) return nullptr;
        return dynamic_cast<CAppSettingHandler*>(settings_->GetAttachedHandler());
    }
    void CloseSettings() {
        // The window is destroyed while its C++ object still exists, and the object is deleted
        // after it. With no dialog open the call does nothing but pump.
        if (settings_ != nullptr && settings_->m_hWnd != nullptr) settings_->DestroyWindow();
        delete settings_;
        settings_ = nullptr;
        Pump();
    }
    CxSkinCtrl* Control(const char16_t* name) const { return FindControlByName(settings_->GetRoot(), name); }
    // The user moves the slider to `value` and lets go.
    void MoveSlider(CAppSettingHandler& handler, float value) {
        // The control is set first, then the handler is told by hand, once as a drag (FALSE) and
        // once as the release (TRUE), so that the two agree when a button is clicked next.
        if (auto* slider = dynamic_cast<IxSkinSlider*>(Control(u"UITransparent"))) slider->SetPos(value, FALSE);
        handler.ValueChanged(u"UITransparent", value, FALSE);
        handler.ValueChanged(u"UITransparent", value, TRUE);
    }
    float SliderPos() const {
        auto* slider = dynamic_cast<IxSkinSlider*>(Control(u"UITransparent"));
        return slider != nullptr ? slider->GetPos() : -1.0f;
    }
    bool Enabled(const char16_t* name) const { return Control(name) != nullptr && Control(name)->GetEnabledFlag() != FALSE; }
    int MainTransparency() const { return dialog_->GetTransparency(); }
    std::filesystem::path SettingsFile() const { return folder_ / "C" / "ProgramData" / "Orvanta" / "setting.ini"; }
    // A key of section "Setting" as written, "-" when missing.
    std::string Stored(const char16_t* key) const {
        WCHAR text[100] = {};
        GetPrivateProfileStringW(u"Setting", key, u"-", text, 100, u"C:\\ProgramData\\Orvanta\\setting.ini");
        return Narrow(text);
    }
    // The combo box's items as "text=key", the selected one marked "*".
    std::string Items(const char16_t* name) const {
        // CopyItemText gives the text shown and GetItemText the key behind it, as in
        // *Deutsch=de-DE. Without a selection no item has the star.
        auto* combo = dynamic_cast<IxSkinComboBox*>(Control(name));
        if (combo == nullptr) return "?";
        std::string items;
        for (int index = 0; index < combo->GetCount(); ++index) {
            std::u16string text;
            combo->CopyItemText(index, text);
            if (!items.empty()) items += " ";
            if (index == combo->GetCurSel()) items += '*';
            items += Narrow(text);
            items += '=';
            items += Narrow(combo->GetItemText(index));
        }
        return items;
    }

    SettingsDialog* settings_ = nullptr;
};

TEST(AppSettingTransparency, BothConversionsFollowTheTableExactly) {
    // The conversions are not inverse at the ends: 77 and 70 both show at 0, and 1 and 0 both at
    // 9, so a slider left at 10 comes back at 9. The second row agrees with 9 - percent * 9 / 70
    // in whole numbers: for 38 that is 342 / 70 = 4, and 9 - 4 = 5.
    const int percents[] = {77, 70, 62, 54, 46, 38, 31, 23, 15, 1, 0};
    const int shown[] = {0, 0, 2, 3, 4, 5, 6, 7, 8, 9, 9};
    for (int value = 0; value <= 10; ++value) {
        SCOPED_TRACE(value);
        EXPECT_EQ(AppSliderToTransparency(static_cast<float>(value)), percents[value]);
        EXPECT_EQ(AppTransparencyToSlider(percents[value]), shown[value]);
    }
    // Positions between the marks count too: 4.3 gives 44, between the 46 of mark 4 and the 38 of
    // mark 5. Near the top 8.5 already gives 1, like mark 9.
    const struct {
        float slider;
        int percent;
    } drags[] = {{4.3f, 44}, {8.5f, 1}, {9.99f, 0}, {0.5f, 73}};
    for (const auto& drag : drags) EXPECT_EQ(AppSliderToTransparency(drag.slider), drag.percent) << drag.slider;
    // A setting from the file may be anything: no overflow, no rounding.
    EXPECT_EQ(AppTransparencyToSlider(-70), 18);
    // 2147483647 * 9 is 19327352823, which needs more than 32 bits; divided by 70 it is 276105040.
    // The result is not held to the slider's range either, as -70 shows with 9 + 9 = 18.
    EXPECT_EQ(AppTransparencyToSlider(2147483647), 9 - 276105040);
    // 621 / 70 is 8.87 and is cut to 8, which leaves 1; rounding would leave 0.
    EXPECT_EQ(AppTransparencyToSlider(69), 1);
}

TEST_F(AppSettingTest, TheDialogFillsFromTheSettingsRecord) {
    // The two zeros come out differently on the page: the tray box shows systemTray as it is,
    // while the other box disables the welcome message, so welcomeMsg 0 ticks it.
    app_->settings.uiTransparent = 38;
    app_->settings.systemTray = 0;
    app_->settings.welcomeMsg = 0;
    CAppSettingHandler* handler = OpenSettings();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->GetName(), u"AppSettingHandler");
    // A language is offered only with a name, in the table's order.
    EXPECT_EQ(Items(u"MultiLanguage"), "*Deutsch=de-DE English=en-US Chinesisch=zh-CN");
    EXPECT_EQ(Items(u"AudioDevice"), "*Orvanta USB=Orvanta USB");
    EXPECT_EQ(Items(u"Skin"), "*Lumivane=Lumivane");
    EXPECT_FALSE(Enabled(u"AudioDevice"));
    EXPECT_FALSE(Enabled(u"Skin"));
    EXPECT_FALSE(Enabled(u"Apply"));
    EXPECT_EQ(SliderPos(), 5.0f);
    EXPECT_EQ(handler->KeptTransparency(), 38);
    EXPECT_EQ(handler->TrayCheck(), 0);
    EXPECT_EQ(handler->DisableWelcomeCheck(), 1);
    EXPECT_FALSE(dynamic_cast<IxSkinButton*>(Control(u"SystemTray"))->GetCheck());
    EXPECT_TRUE(dynamic_cast<IxSkinButton*>(Control(u"DisableWelcomeMsg"))->GetCheck());
    // A second fill adds nothing.
    handler->RefreshPage();
    EXPECT_EQ(Items(u"MultiLanguage"), "*Deutsch=de-DE English=en-US Chinesisch=zh-CN");
    EXPECT_EQ(Items(u"Skin"), "*Lumivane=Lumivane");
}

// A preview writes into the main window and into the settings record alike, so the record cannot
// serve for going back. The handler holds the value from the opening apart from it, and that value
// must not follow the previews: after 23 and 38 the way back still leads to 1.
TEST_F(AppSettingTest, TheSliderPreviewsAndLeavingWithoutApplyingPutsTheKeptValueBack) {
    const struct {
        const char* name;
        const char16_t* leave;
    } rows[] = {{"Cancel", u"Cancel"}, {"the window's close button", u"BtnWinClose"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        app_->settings.uiTransparent = 1;
        CAppSettingHandler* handler = OpenSettings();
        ASSERT_NE(handler, nullptr);
        EXPECT_EQ(SliderPos(), 9.0f);
        handler->ValueChanged(u"UITransparent", 7.0f, FALSE);
        EXPECT_EQ(MainTransparency(), 23);
        handler->ValueChanged(u"UITransparent", 5.0f, FALSE);
        EXPECT_EQ(MainTransparency(), 38);
        EXPECT_EQ(app_->settings.uiTransparent, 38);
        EXPECT_TRUE(Enabled(u"Apply"));
        EXPECT_TRUE(handler->Click(row.leave));
        EXPECT_EQ(MainTransparency(), 1);
        EXPECT_EQ(app_->settings.uiTransparent, 1);
        EXPECT_EQ(settings_->Result(), IDCANCEL);
        EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
        CloseSettings();
    }
}

TEST_F(AppSettingTest, ApplyKeepsTheAppliedTransparencyForALaterCancel) {
    app_->settings.uiTransparent = 1;
    CAppSettingHandler* handler = OpenSettings();
    ASSERT_NE(handler, nullptr);
    MoveSlider(*handler, 5.0f);
    EXPECT_TRUE(handler->Click(u"Apply"));
    EXPECT_FALSE(Enabled(u"Apply"));
    // Apply moves the kept value from 1 to 38, which makes the later Cancel stop at 38 rather than
    // return to the value from the opening.
    EXPECT_EQ(handler->KeptTransparency(), 38);
    EXPECT_EQ(Stored(u"UITransparent"), "38");
    MoveSlider(*handler, 2.0f);
    EXPECT_EQ(MainTransparency(), 62);
    EXPECT_TRUE(handler->Click(u"Cancel"));
    EXPECT_EQ(MainTransparency(), 38);
    EXPECT_EQ(app_->settings.uiTransparent, 38);
    EXPECT_EQ(Stored(u"UITransparent"), "38");
}

// The dialog base tells the handler to put its preview back whenever the
// window goes: after OK or Apply there is nothing left to put back.
TEST_F(AppSettingTest, AnAppliedTransparencyOutlivesTheDialogsWindow) {
    // The last row clicks nothing: CloseSettings alone destroys the window over a pending preview
    // of 38, and the value must fall back to 1 without Cancel's help.
    const struct {
        const char* name;
        std::vector<const char16_t*> clicks;
        int transparency;
    } rows[] = {{"OK", {u"OK"}, 38}, {"Apply, then OK", {u"Apply", u"OK"}, 38}, {"Cancel", {u"Cancel"}, 1},
                {"the window goes unapplied", {}, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        app_->settings.uiTransparent = 1;
        CAppSettingHandler* handler = OpenSettings();
        ASSERT_NE(handler, nullptr);
        // The rows share one main window, and the first two leave it at 38. Starting from 1 again
        // keeps a row from passing on its predecessor's value.
        dialog_->SetTransparency(1, FALSE);
        MoveSlider(*handler, 5.0f);
        for (const char16_t* button : row.clicks) EXPECT_TRUE(handler->Click(button));
        CloseSettings();
        EXPECT_EQ(MainTransparency(), row.transparency);
        EXPECT_EQ(app_->settings.uiTransparent, row.transparency);
    }
}

TEST_F(AppSettingTest, CancelWithoutAChangeLeavesTheWindowAsItIs) {
    app_->settings.uiTransparent = 1;
    CAppSettingHandler* handler = OpenSettings();
    ASSERT_NE(handler, nullptr);
    // The window is set to 15 behind the dialog's back while the kept value is 1, so a Cancel that
    // restored without a change would show as 1 here.
    dialog_->SetTransparency(15, FALSE);
    EXPECT_TRUE(handler->Click(u"Cancel"));
    EXPECT_EQ(MainTransparency(), 15);
    EXPECT_EQ(app_->settings.uiTransparent, 1);
}

TEST_F(AppSettingTest, OkAppliesTheCheckBoxesOnlyWhenSomethingChanged) {
    // A click is enough for OK to write, even when the values end up as before, hence the row
    // ticked twice. One change writes the other keys too: with the welcome box alone clicked, the
    // tray's 1 and the transparency are stored as well.
    const struct {
        const char* name;
        int transparency;
        std::vector<const char16_t*> clicks;
        const char *tray, *welcome, *stored;
    } rows[] = {
        {"nothing changed writes nothing", 1, {}, "-", "-", "-"},
        {"welcome message off", 1, {u"DisableWelcomeMsg"}, "1", "0", "1"},
        {"tray off", 1, {u"SystemTray"}, "0", "1", "1"},
        {"ticked twice is as before, but written", 1, {u"SystemTray", u"SystemTray"}, "1", "1", "1"},
        // Only a slider move changes the transparency: 0 is written back as 0.
        {"transparency 0 stays 0", 0, {u"DisableWelcomeMsg"}, "1", "0", "0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(SettingsFile());
        app_->settings.uiTransparent = row.transparency;
        app_->settings.systemTray = 1;
        app_->settings.welcomeMsg = 1;
        CAppSettingHandler* handler = OpenSettings();
        ASSERT_NE(handler, nullptr);
        // Both transparencies in the table, 1 and 0, are shown at 9, and 9 converts to 1. Reading
        // the slider at OK would therefore turn a stored 0 into 1.
        EXPECT_EQ(SliderPos(), 9.0f);
        for (const char16_t* box : row.clicks) EXPECT_TRUE(handler->Click(box));
        EXPECT_TRUE(handler->Click(u"OK"));
        EXPECT_EQ(settings_->Result(), IDOK);
        EXPECT_EQ(Stored(u"SystemTray"), row.tray);
        EXPECT_EQ(Stored(u"WelcomeMsg"), row.welcome);
        EXPECT_EQ(Stored(u"UITransparent"), row.stored);
        CloseSettings();
    }
}

TEST_F(AppSettingTest, AnotherLanguageRelabelsBothWindowsAndRebuildsThePages) {
    CAppSettingHandler* handler = OpenSettings();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(Narrow(Control(u"SettingTitle")->GetText()), "Einstellungen");
    log_.clear();
    auto* languages = dynamic_cast<IxSkinComboBox*>(Control(u"MultiLanguage"));
    ASSERT_NE(languages, nullptr);
    languages->SetCurSel(1, FALSE);
    handler->SelectionChanged(u"MultiLanguage", 1);
    EXPECT_TRUE(Enabled(u"Apply"));
    EXPECT_TRUE(handler->Click(u"Apply"));
    // One load of the chosen language serves both windows: the dialog's title changes here, and
    // the main window's panels leave their relabelling in log_.
    EXPECT_EQ(app_->languageLoads, std::vector<std::u16string>{u"en-US"});
    EXPECT_EQ(Narrow(Control(u"SettingTitle")->GetText()), "Settings");
    // The page shown is built anew, so the device list marks it again.
    EXPECT_EQ(LogLines("PanelDeviceList"),
              (std::vector<std::string>{"PanelDeviceList.UpdateEntryTexts", "PanelDeviceList.MarkSelectedDevice"}));
    EXPECT_EQ(LogLines("PanelStatus"), std::vector<std::string>{"PanelStatus.Relabel"});
    EXPECT_EQ(handler->CurrentLanguage(), u"en-US");
    EXPECT_EQ(app_->settings.multiLanguage, u"en-US");
    EXPECT_EQ(Stored(u"MultiLanguage"), "en-US");
    EXPECT_FALSE(Enabled(u"Apply"));

    // The same language again: nothing is loaded or relabelled.
    log_.clear();
    // The selection is reported once more, but its key now equals the current language, so OK
    // leaves the count of loads at 1.
    handler->SelectionChanged(u"MultiLanguage", 1);
    EXPECT_TRUE(handler->Click(u"OK"));
    EXPECT_EQ(app_->languageLoads.size(), 1u);
    EXPECT_TRUE(LogLines("PanelStatus").empty());
}

TEST_F(AppSettingTest, ALanguageNotOfferedIsLeftAsItWas) {
    app_->settings.multiLanguage = u"ko-KR";
    CAppSettingHandler* handler = OpenSettings();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(Items(u"MultiLanguage"), "Deutsch=de-DE English=en-US Chinesisch=zh-CN");
    // The click makes the dialog modified, so that OK really writes. The language is then stored
    // as the ko-KR it was, although no item of the list is selected.
    handler->Click(u"SystemTray");
    EXPECT_TRUE(handler->Click(u"OK"));
    EXPECT_TRUE(app_->languageLoads.empty());
    EXPECT_EQ(Stored(u"MultiLanguage"), "ko-KR");
}

TEST_F(AppSettingTest, TheMainWindowClosingTheDialogPutsThePreviewBackOnlyWhenModified) {
    app_->settings.uiTransparent = 15;
    CAppSettingHandler* handler = OpenSettings();
    ASSERT_NE(handler, nullptr);
    dialog_->SetTransparency(15, FALSE);
    // Going by its effect here, this call puts a pending preview back when the dialog is closed
    // from outside. Before a change it leaves the window at 15.
    handler->StopSpeakerTest();
    EXPECT_EQ(MainTransparency(), 15);
    handler->ValueChanged(u"UITransparent", 0.0f, TRUE);
    EXPECT_EQ(MainTransparency(), 77);
    handler->StopSpeakerTest();
    EXPECT_EQ(MainTransparency(), 15);
    EXPECT_EQ(app_->settings.uiTransparent, 15);
    // It does not close the dialog itself.
    EXPECT_EQ(settings_->Result(), -1);
    EXPECT_TRUE(handler->IsElementEnabled(u"OK"));
    EXPECT_FALSE(handler->Click(u"Elsewhere"));
}

// The real handler; once filled it clicks through its list.
class ClickingSettingsHandler final : public CAppSettingHandler {
public:
    explicit ClickingSettingsHandler(std::vector<const char16_t*> clicks) : clicks_(std::move(clicks)) {}
    void RefreshPage() override {
        // The base fills the dialog before the clicks are handed on, so they meet finished
        // controls. A second refresh would send the list again.
        CAppSettingHandler::RefreshPage();
        for (const char16_t* name : clicks_) PostClickOn(*this, name);
    }

private:
    std::vector<const char16_t*> clicks_;
};

TEST_F(AppSettingTest, TheMainHandlerRunsTheDialogModallyUntilItsButtonEndsIt) {
    ASSERT_TRUE(OpenMainWindow());
    app_->handlers[u"Dialog_AppSetting"] = [] {
        return new ClickingSettingsHandler({u"DisableWelcomeMsg", u"OK"});
    };
    // Comes back once the dialog has ended, so the clicks are arranged beforehand and OK is the
    // last of them. settings_ stays null here, so Control and the helpers built on it cannot be
    // used.
    main_->OpenAppSettingDialog();
    EXPECT_EQ(app_->settings.welcomeMsg, 0);
    EXPECT_EQ(Stored(u"WelcomeMsg"), "0");
}

}  // namespace
}  // namespace shell_test
