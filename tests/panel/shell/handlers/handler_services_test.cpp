// What every page handler shares: lookups and content switching under its
// window, re-labelling after a language change, the effect-exclusion rules,
// and the gain-control page built on them.
#include <gtest/gtest.h>

#include "panel/shell/agc_handler.h"
#include "panel/shell/imain_handler.h"
#include "panel/skin/skin_button.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/skin/skin_object.h"
#include "tests/panel/shell/handlers/main_window_fixture.h"
#include "tests/panel/skin/support/test_controls.h"

namespace shell_test {
namespace {

// A page handler that disables one control.
class PageHandler final : public CBaseHandler {
public:
    PageHandler() { name_ = u"HeadPhoneEQHandler"; }
    // Compares the text and not the pointer, so a name from any buffer works; the name must not be
    // null, as the view measures its length. Everything but "Locked" keeps the enabled answer that
    // the base gives by default.
    bool IsElementEnabled(LPCWSTR name) override { return std::u16string_view(name) != u"Locked"; }
};

// Opens a small dialog from markup written for the test and attaches a page handler to the canvas
// inside it. The main handler is a reporting one whose calls land in `log_`, so tests can check
// what a page told it.
class HandlerServicesTest : public ShellTest {
protected:
    HandlerServicesTest() {
        // Runs when the dialog asks for its handler, so `main_` stays null until Open has created
        // the window. The fixture keeps the pointer only to compare and does not delete it.
        app_->handlers[u"Dialog_Page"] = [this] { return main_ = new ReportingMain(log_); };
        WriteSkin("Dialog_Page.kvl",
                  "<Window Name=\"Dialog_Page\" Width=\"300\" Height=\"200\">"
                  "<Canvas Name=\"Page\" Width=\"300\" Height=\"200\">"
                  "<Canvas Name=\"MainContent\" Width=\"100\" Height=\"100\">"
                  "<TextBlock Name=\"Title\" Width=\"80\" Height=\"20\" Text=\"ml_Title\" ToolTip=\"ml_Tip\"/>"
                  "<TextBlock Name=\"Plain\" Width=\"80\" Height=\"20\" Text=\"Plain text\"/></Canvas>"
                  "<Canvas Name=\"WarningContent\" Width=\"100\" Height=\"100\" Visibility=\"Hidden\"/>"
                  "<Canvas Name=\"GreyMainContent\" Width=\"100\" Height=\"100\"/>"
                  "<Button Name=\"Switch\" Width=\"20\" Height=\"20\" Tooltip.Check=\"ml_On\"/>"
                  "<Button Name=\"Locked\" Width=\"20\" Height=\"20\"/>"
                  "</Canvas></Window>");
        app_->dictionary = {{u"ml_Title", u"Equaliser"}, {u"ml_Tip", u"Shape the sound"}, {u"ml_On", u"On"}};
    }
    ~HandlerServicesTest() override {
        // Open may not have run or may have failed, hence both checks. The window goes before the
        // object that serves it, and the messages this leaves behind are handled last.
        if (dialog_ != nullptr && dialog_->m_hWnd != nullptr) dialog_->DestroyWindow();
        delete dialog_;
        Pump();
    }
    // The page's canvas under a main window's handler, with `page` attached.
    void Open() {
        dialog_ = new CUIDialog(kPopupDialogTemplate, nullptr);
        // The path must be set before Create, which builds the controls from that markup; the
        // lookup of "Page" below depends on them.
        dialog_->SetMarkupPath(u"C:\\skin\\Dialog_Page.kvl");
        ASSERT_TRUE(dialog_->Create(kPopupDialogTemplate, nullptr));
        page_.Attach(FindControlByName(dialog_->GetRoot(), u"Page"));
        ASSERT_NE(page_.GetAttachedWindow(), nullptr);
    }
    CxSkinCtrl* Control(LPCWSTR name) { return page_.FindControl(name); }

    CUIDialog* dialog_ = nullptr;
    ReportingMain* main_ = nullptr;
    PageHandler page_;
};

TEST_F(HandlerServicesTest, ContentSwitchesAndLookupsWorkUnderTheHandlersWindow) {
    Open();
    // The main handler is found by way of the attached window, so a page that was never attached
    // gets null and has to cope with it.
    EXPECT_EQ(page_.GetMainHandler(), static_cast<IMainHandler*>(main_));
    PageHandler unattached;
    EXPECT_EQ(unattached.GetMainHandler(), nullptr);

    // The two canvases take turns: hiding the main content brings up the warning, and showing it
    // puts the warning away again.
    page_.ShowMainContent(false);
    EXPECT_FALSE(Control(u"MainContent")->IsVisible());
    EXPECT_TRUE(Control(u"WarningContent")->IsVisible());
    page_.ShowMainContent(true);
    EXPECT_TRUE(Control(u"MainContent")->IsVisible());
    EXPECT_FALSE(Control(u"WarningContent")->IsVisible());

    // Greying differs from hiding: the content stays visible but is disabled, while the warning
    // appears beside it.
    page_.GreyMainContent(true);
    EXPECT_FALSE(Control(u"GreyMainContent")->GetEnabledFlag());
    EXPECT_TRUE(Control(u"GreyMainContent")->IsVisible());
    EXPECT_TRUE(Control(u"WarningContent")->IsVisible());
    page_.GreyMainContent(false);
    EXPECT_TRUE(Control(u"GreyMainContent")->GetEnabledFlag());
    EXPECT_FALSE(Control(u"WarningContent")->IsVisible());

    // Switched off first so that a change can be seen. SetControlState then enables it although
    // FALSE is passed, because the page's IsElementEnabled decides: yes for "Switch", no for
    // "Locked". A name without a control is passed over.
    Control(u"Switch")->EnableWindow(FALSE, FALSE);
    page_.SetControlState(u"Switch", FALSE);
    page_.SetControlState(u"Locked", FALSE);
    page_.SetControlState(u"Missing", FALSE);
    EXPECT_TRUE(Control(u"Switch")->GetEnabledFlag());
    EXPECT_FALSE(Control(u"Locked")->GetEnabledFlag());

    // By id: plain controls only, inside containers too.
    EXPECT_EQ(page_.FindControlNameById(Control(u"Plain")->GetId()), u"Plain");
    EXPECT_EQ(page_.FindControlNameById(Control(u"Locked")->GetId()), u"Locked");
    // A container's own id gives an empty name, although controls inside it are found; an id that
    // no control has gives the same.
    EXPECT_EQ(page_.FindControlNameById(Control(u"MainContent")->GetId()), u"");
    EXPECT_EQ(page_.FindControlNameById(-5), u"");
}

// Lookups are remembered by the name's text: a name built for the call (at
// a new address each time, or in a buffer that held another name) finds its
// own control, and a rename is searched again.
TEST_F(HandlerServicesTest, ALookupByANameBuiltForTheCallFindsItsOwnControl) {
    Open();
    CxSkinCtrl* plain = Control(u"Plain");
    CxSkinCtrl* title = Control(u"Title");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(title, nullptr);
    // The temporary string lives until the end of the full expression, so its text is still valid
    // during the lookup but not after it. A remembered pointer would be left dangling; a
    // remembered text is not.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Control(std::u16string(u"Plain").c_str()), plain);
    char16_t buffer[16] = u"Plain";
    EXPECT_EQ(Control(buffer), plain);
    // The count of 6 is five letters and the terminator; without the terminator the new name could
    // run on into old characters. "Nothing" needs 8 for the same reason.
    std::char_traits<char16_t>::copy(buffer, u"Title", 6);
    EXPECT_EQ(Control(buffer), title) << "the buffer now holds another name";
    std::char_traits<char16_t>::copy(buffer, u"Nothing", 8);
    EXPECT_EQ(Control(buffer), nullptr);
    plain->SetName(u"Renamed");
    EXPECT_EQ(Control(u"Plain"), nullptr);
    EXPECT_EQ(Control(u"Renamed"), plain);
}

TEST_F(HandlerServicesTest, RelabellingGoesToTheKeysAndBackInTheNewLanguage) {
    Open();
    CLayerWnd* page = page_.GetAttachedWindow();
    auto* title = Control(u"Title");
    auto* button = dynamic_cast<CxSkinButton*>(Control(u"Switch"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(title->GetText(), u"Equaliser");
    EXPECT_EQ(button->GetCheckToolTip(), u"On");

    // False turns shown texts back into their keys. It has to happen while the old dictionary is
    // still loaded, since only that one can lead from "Equaliser" to "ml_Title"; the new language
    // is applied from the keys afterwards.
    RelabelWindow(page, false);
    EXPECT_EQ(title->GetText(), u"ml_Title");
    EXPECT_EQ(title->GetToolTipText(), u"Shape the sound");  // tooltips wait for the new language
    EXPECT_EQ(button->GetCheckToolTip(), u"ml_On");
    EXPECT_EQ(Control(u"Plain")->GetText(), u"Plain text");

    app_->dictionary = {{u"ml_Title", u"Egaliseur graphique"}, {u"ml_Tip", u"Forme le son"}, {u"ml_On", u"Actif"}};
    // Makes the width follow the text, so that the longer French title must change it; the width
    // is taken before relabelling to have something to compare with.
    title->SetSizeToText(TRUE);
    const LONG before = [&] {
        CRect rect;
        title->GetRect(&rect);
        return rect.Width();
    }();
    RelabelWindow(page, true);
    EXPECT_EQ(title->GetText(), u"Egaliseur graphique");
    EXPECT_EQ(title->GetToolTipText(), u"Forme le son");
    EXPECT_EQ(button->GetCheckToolTip(), u"Actif");
    EXPECT_EQ(Control(u"Plain")->GetText(), u"Plain text");
    CRect after;
    title->GetRect(&after);
    EXPECT_NE(after.Width(), before);  // sized to its new text

    // A text the dictionary does not know stays as it is.
    title->SetText(u"Unknown words");
    RelabelWindow(page, false);
    EXPECT_EQ(title->GetText(), u"Unknown words");
    // The same translation for a single text: false leads from the text to its key, true from the
    // key to the text.
    EXPECT_EQ(TranslateTextEntry(u"Actif", false), u"ml_On");
    EXPECT_EQ(TranslateTextEntry(u"ml_On", true), u"Actif");
}

using Rule = void (CBaseHandler::*)();

// Each row calls one rule through a member pointer and compares the driver's writes and the main
// handler's reports, both in order. GFSControl is written by several rules but never appears among
// the reports. Switching brand surround off clears channel copy only if the shifter reads 0 or
// cannot be read.
TEST_F(HandlerServicesTest, EachExclusionRuleSwitchesOffWhatConflictsAndReportsIt) {
    Open();
    auto& driver = app_->driver;
    const struct {
        const char* name;
        Rule rule;
        LONG shifter;  // -1: unreadable
        std::vector<std::string> writes;
        std::vector<std::string> reports;
    } rows[] = {
        {"DTS Surround Sensation", &CBaseHandler::TurnOffConflictsOfDTSSS, 0,
         {"Set Enable_DHDVS_LFX=0", "Set Enable_TOVREN_HPSPK_LFX=0", "Set GFSControl=0"},
         {"report Enable_DHDVS_LFX 1", "report Enable_TOVREN_HPSPK_LFX 1"}},
        {"Dolby headphone", &CBaseHandler::TurnOffConflictsOfDolbyHPVS, 0,
         {"Set Enable_SURRSENS_LFX=0", "Set Enable_TOVREN_HPSPK_LFX=0", "Set GFSControl=0"},
         {"report Enable_SURRSENS_LFX 1", "report Enable_TOVREN_HPSPK_LFX 1"}},
        {"brand surround on", &CBaseHandler::TurnOffConflictsOfUlvoSurround, 0,
         {"Set Enable_DHDVS_LFX=0", "Set Enable_SURRSENS_LFX=0", "Set GFSControl=1"},
         {"report Enable_DHDVS_LFX 1", "report Enable_SURRSENS_LFX 1"}},
        {"brand surround off, shifter off", &CBaseHandler::TurnOffGFSAndChannelCopy, 0,
         {"Set GFSControl=0", "Set Enable_Channel_COPY_LFX=0"}, {"report Enable_Channel_COPY_LFX 1"}},
        {"brand surround off, shifter on", &CBaseHandler::TurnOffGFSAndChannelCopy, 1, {"Set GFSControl=0"}, {}},
        {"brand surround off, shifter unreadable", &CBaseHandler::TurnOffGFSAndChannelCopy, -1,
         {"Set GFSControl=0", "Set Enable_Channel_COPY_LFX=0"}, {"report Enable_Channel_COPY_LFX 1"}},
        {"Neo:PC", &CBaseHandler::TurnOffConflictsOfNeoPC, 0,
         {"Set Enable_PLIIX_LFX=0", "Set Enable_Channel_COPY_LFX=0"},
         {"report Enable_PLIIX_LFX 1", "report Enable_Channel_COPY_LFX 1"}},
        {"channel copy", &CBaseHandler::TurnOffConflictsOfChannelCopy, 0,
         {"Set Enable_PLIIX_LFX=0", "Set Enable_NEOPC_LFX=0"},
         {"report Enable_PLIIX_LFX 1", "report Enable_NEOPC_LFX 1"}},
        {"Pro Logic IIx", &CBaseHandler::TurnOffConflictsOfPLIIx, 0,
         {"Set Enable_NEOPC_LFX=0", "Set Enable_Channel_COPY_LFX=0"},
         {"report Enable_NEOPC_LFX 1", "report Enable_Channel_COPY_LFX 1"}},
        {"echo cancellation or beam forming", &CBaseHandler::TurnOffENC, 0, {"Set Enable_ENC_LFX=0"},
         {"report Enable_ENC_LFX 1"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        driver.device[u"Enable_SS_LFX"] = row.shifter;
        // The set is emptied for every row, or the unreadable shifter of one row would carry over
        // into the rows after it. Both logs are cleared last, so that they hold the rule's own
        // calls alone.
        driver.unreadable.clear();
        if (row.shifter < 0) driver.unreadable.insert(u"Enable_SS_LFX");
        driver.Clear();
        log_.clear();
        (page_.*row.rule)();
        EXPECT_EQ(driver.Lines("Set "), row.writes);
        EXPECT_EQ(LogLines("report "), row.reports);
    }
    // A refused write is neither retried nor hidden from the reports;
    // without a main handler the writes still happen.
    driver.unwritable = {u"Enable_ENC_LFX"};
    log_.clear();
    page_.TurnOffENC();
    EXPECT_EQ(LogLines("report "), (std::vector<std::string>{"report Enable_ENC_LFX 1"}));
    PageHandler unattached;
    driver.Clear();
    unattached.TurnOffConflictsOfPLIIx();
    // The two writes of that rule, Neo:PC and channel copy, arrive although this page has no
    // window and so nobody to report to.
    EXPECT_EQ(driver.Lines("Set ").size(), 2u);
}

class AGCPageTest : public MainWindowTest {
protected:
    // Goes through the real main window, so the page under test is the handler that the window
    // itself attached. The pointers kept here are borrowed and valid only while that page exists.
    void OpenAGCPage() {
        WritePage("MicInAGC", "<Button Name=\"BtnEnableAGC\" Width=\"20\" Height=\"20\"/>");
        ASSERT_TRUE(OpenMainWindow());
        main_->ShowPage(u"MicInAGC", false);
        ASSERT_NE(main_->GetCurrentPage(), nullptr);
        agc_ = dynamic_cast<CAGCHandler*>(CxSkinObject::FromLayer(main_->GetCurrentPage())->GetAttachedHandler());
        ASSERT_NE(agc_, nullptr);
        button_ = dynamic_cast<CxSkinButton*>(agc_->FindControl(u"BtnEnableAGC"));
        ASSERT_NE(button_, nullptr);
    }
    CAGCHandler* agc_ = nullptr;
    CxSkinButton* button_ = nullptr;
};

// The value is cut to a whole number and then taken as off or on: 0.6 becomes 0 and writes 0,
// while 2.5 becomes 2 and -1.0 stays -1, and both write 1. Another slider's name is answered FALSE
// without a write, and so is a write the driver refuses.
TEST_F(AGCPageTest, TheSliderWritesTheTruncatedValueAndOnlyItsOwn) {
    OpenAGCPage();
    auto& driver = app_->driver;
    const struct {
        const char16_t* slider;
        float value;
        BOOL answer;
        std::vector<std::string> writes;
    } rows[] = {
        {u"AGC", 0.6f, TRUE, {"Set AGCControl=0"}},
        {u"AGC", 1.0f, TRUE, {"Set AGCControl=1"}},
        {u"AGC", 2.5f, TRUE, {"Set AGCControl=1"}},
        {u"AGC", -1.0f, TRUE, {"Set AGCControl=1"}},
        {u"Volume", 1.0f, FALSE, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        driver.Clear();
        EXPECT_EQ(agc_->ValueChanged(row.slider, row.value, TRUE), row.answer);
        EXPECT_EQ(driver.Lines("Set "), row.writes);
    }
    driver.unwritable = {u"AGCControl"};
    EXPECT_FALSE(agc_->ValueChanged(u"AGC", 1.0f, TRUE));
}

TEST_F(AGCPageTest, TheSwitchFollowsTheDeviceAtTheNextRefresh) {
    auto& driver = app_->driver;
    // Set before the page opens, because the first refresh already reads it.
    driver.device[u"AGCControl"] = 1;
    OpenAGCPage();
    EXPECT_TRUE(button_->GetCheck());  // the first refresh
    driver.Clear();
    EXPECT_TRUE(agc_->Click(u"BtnEnableAGC"));
    // Answered TRUE like the page's own button but without a write, so the answer does not tell
    // whether anything was switched.
    EXPECT_TRUE(agc_->Click(u"Other"));
    EXPECT_EQ(driver.Lines("Set "), (std::vector<std::string>{"Set AGCControl=0"}));
    EXPECT_TRUE(button_->GetCheck());  // no refresh of its own
    agc_->RefreshPage();
    EXPECT_FALSE(button_->GetCheck());
    // A refused write leaves the device as it was; the next refresh shows it.
    driver.unwritable = {u"AGCControl"};
    // The device holds 0, so this click tries to write 1; the refusal leaves 0 in place and the
    // button stays off.
    agc_->Click(u"BtnEnableAGC");
    agc_->RefreshPage();
    EXPECT_FALSE(button_->GetCheck());
    // Unreadable: off.
    driver.unreadable = {u"AGCControl"};
    EXPECT_FALSE(agc_->GetAGC());
}

// Modified means that the device's value differs from the cached one, here 1 against 0, and that
// the driver supports the feature. Reading the value through GetAGC updates the cache and so ends
// the modified state.
TEST_F(AGCPageTest, OnlyADeviceWithTheFeatureReportsThePageModified) {
    OpenAGCPage();
    auto& driver = app_->driver;
    driver.device[u"AGCControl"] = 1;
    driver.cache[u"AGCControl"] = 0;
    EXPECT_FALSE(agc_->IsModified());
    driver.supported.insert(u"AGC");
    EXPECT_TRUE(agc_->IsModified());
    EXPECT_TRUE(agc_->GetAGC());  // stores the device's value in the cache
    EXPECT_FALSE(agc_->IsModified());
    // The refresh tick refreshes the page the device changed.
    driver.device[u"AGCControl"] = 0;
    // The device now holds 0 while the cache has 1 from the GetAGC call above, so the page counts
    // as modified. "AGC" is only part of the page's own name, "AGCHandler", and that is enough to
    // select it.
    EXPECT_TRUE(main_->RefreshPageIfNamed(u"AGC"));
    EXPECT_FALSE(button_->GetCheck());
}

}  // namespace
}  // namespace shell_test
