// The default skin as the panel finds it once installed: every document
// builds through the real markup controller and toolkit, with the names the
// shell and its handlers look up; every page of the default headset model
// has its document; every text key has its English text; the tray icon
// loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "panel/markup/kvl_canvas.h"
#include "panel/markup/kvl_controller.h"
#include "panel/markup/kvl_host.h"
#include "panel/markup/kvl_window.h"
#include "panel/panels/device_list_handler.h"
#include "panel/panels/feature_logo_table.h"
#include "panel/panels/information_info.h"
#include "panel/panels/panel_status_handler.h"
#include "panel/markup/profile_control.h"
#include "panel/program/handler_factory.h"
#include "panel/shell/base_handler.h"
#include "panel/shell/language_dictionary.h"
#include "panel/shell/user_settings.h"
#include "panel/skin/popup_template.h"
#include "panel/skin/ix_skin_combo_box.h"
#include "panel/skin/ix_skin_panel.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/layer_wnd.h"
#include "panel/skin/panel_virtual_speaker.h"
#include "panel/skin/skin_repeat_button.h"
#include "panel/skin/ix_skin_ctrl.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/skin_shape.h"
#include "panel/skin/skin_combo_box.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/skin/skin_drop_list.h"
#include "panel/skin/skin_dialog.h"
#include "panel/skin/skin_menu.h"
#include "panel/skin/skin_menu_item.h"
#include "panel/skin/skin_object.h"
#include "panel/skin/skin_panel.h"
#include "panel/skin/skin_radio_button.h"
#include "panel/skin/skin_static.h"
#include "platform/base/wav_file.h"
#include "platform/base/text_conversion.h"
#include "platform/ui/icon_api.h"
#include "tests/fakes/fake_kvl_host.h"
#include "tests/fakes/fake_skin_controls.h"
#include "tests/panel/skin/support/skin_test_support.h"
#include "tools/panel_machine/panel_machine.h"

namespace {

// The application as the markup sees it: the installed skin folder, the
// installed English dictionary; no handlers (the shell's own tests serve
// them), so every document is built as it stands.
class SkinHost final : public IKvlHost {
public:
    // The dictionary is kept by reference, so it has to outlive the host. The fixture sees to that
    // by declaring language_ before host_.
    explicit SkinHost(CLanguageDictionary& language) : language_(language) {}
    // The name is simply put after the folder, so kSkinFolder has to end in its own separator:
    // "Main\\button.png" becomes the skin folder's path followed by exactly that text.
    std::u16string ResolveSkinPath(std::u16string_view name) override {
        return panel_machine::kSkinFolder + std::u16string(name);
    }
    std::u16string TranslateText(std::u16string_view text) override { return language_.TranslateText(std::u16string(text)); }
    IHandler* CreateHandler(std::u16string_view) override { return nullptr; }
    // The request is counted and not served, so the content area stays empty. That leaves LoadPage
    // free to put a page there itself, and lets a test check how often a window asks.
    void LoadStartPage(IxSkinObject*, const RECT&) override { ++startPageAreas; }
    void LoadProfileList(IxSkinObject*, const RECT&) override {}
    // 96 dots per inch is 100 percent scaling on Windows. A fixed answer keeps the sizes the tests
    // measure from depending on the screen they run on.
    LONG GetDotsPerInch() override { return 96; }

    // One build of MainWindow.kvl adds one, whatever the window is built for, so a test that reads
    // the counter sets it back to 0 first.
    int startPageAreas = 0;

private:
    CLanguageDictionary& language_;
};

// Each test gets its own installed panel, the English texts and a real controller, and builds
// documents into one dialog at a time. LoadWindow or LoadPage has to run before Find, because Find
// searches dialog_ and that is null until one of them has made it.
class DefaultSkinTest : public skin_test::SkinTest {
protected:
    // A fatal assertion cannot stand in a constructor, so the result of the install is kept in
    // installed_ and the tests assert it before they touch the skin. The popup template is
    // registered here because NewDialog creates its window from it.
    DefaultSkinTest() {
        std::string error;
        installed_ = panel_machine::InstallPanel(machine_, "", error);
        EXPECT_TRUE(installed_) << error;
        language_.LoadLanguage(u"en-US");
        skin::RegisterPopupTemplate();
        controller_ = CKvlController::CreateInstance(&host_);
    }
    // The dialog and its controls go first, while the controller that built them still exists, and
    // then the fixture gives up its reference on the controller. Pump comes last but still before
    // host_ and language_, as members are destroyed after the destructor's body. A test that built
    // no window deletes a null pointer, which does nothing.
    ~DefaultSkinTest() override {
        delete dialog_;
        controller_->Release();
        Pump();
    }

    // The skin folder as the host's file system has it: folder_/C stands for the machine's drive
    // C. Tests use this path to list and read files, and kSkinFolder, the Windows form of the same
    // place, for what they hand to the controller.
    std::filesystem::path SkinHostFolder() const { return folder_ / "C" / panel_machine::kSkinHost; }
    // Any pointer that Find or LoadPage gave out before is dead after this call. pagesWindow_ and
    // shownPage_ describe the deleted dialog and are cleared with it; left as they were, LoadPage
    // would skip building the main window and then try to unlink a page of a window that is gone.
    CxSkinDialog& NewDialog() {
        delete dialog_;
        pagesWindow_ = false;
        shownPage_ = nullptr;
        dialog_ = new CxSkinDialog(skin::kPopupTemplate, nullptr);
        // The window is modeless, so the test runs on, and it exists before any markup is loaded
        // into it. The qualified name picks CDialog's own Create, whatever CxSkinDialog declares
        // under that name.
        EXPECT_TRUE(dialog_->CDialog::Create(skin::kPopupTemplate, nullptr));
        return *dialog_;
    }
    // Takes a file name within the skin folder and builds it into a new dialog, replacing the
    // current one. pagesWindow_ stays false even when the file is MainWindow.kvl, so a LoadPage
    // after it builds the main window anew.
    bool LoadWindow(const std::string& file) {
        const std::u16string path = panel_machine::kSkinFolder + base::Utf8ToUtf16(file);
        return controller_->LoadWindow(path.c_str(), &NewDialog(), nullptr) != FALSE;
    }
    // The page built as the main handler builds it: inside the main window,
    // under a window wrapper, at the content area. As the main handler
    // switches pages, the page shown before leaves the window and is
    // destroyed first; the main window is built once for a test's pages (a
    // page, with no handler here, reads the window and changes nothing of
    // it), where building it anew for each page took most of the program's
    // time.
    IxSkinObject* LoadPage(const std::string& file) {
        // The flag holds as long as dialog_ is the main window built here. A LoadWindow between
        // two pages resets it through NewDialog, and the next page then gets a new main window.
        if (!pagesWindow_) {
            pagesWindow_ = LoadWindow("MainWindow.kvl");
            // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void
            // and this one returns the page's root.
            EXPECT_TRUE(pagesWindow_);
        }
        // std::exchange empties shownPage_ before the old page is deleted, so the member does not
        // point at a freed layer even if the new page fails to load. The page is unlinked from its
        // parent first, so that the window's child list no longer holds it, then loses its
        // children, and is deleted last.
        if (CLayerWnd* shown = std::exchange(shownPage_, nullptr)) {
            if (shown->GetParent() != nullptr) shown->GetParent()->RemoveChild(shown);
            shown->DestroyChildren();
            delete shown;
        }
        const std::u16string path = panel_machine::kSkinFolder + base::Utf8ToUtf16(file);
        // The wrapper tells the controller which dialog to build into. CreateInstance hands out a
        // reference, which is released right after the load; the controls built stay in the dialog
        // without the wrapper.
        IKvlObject* content = CKvlWindow::CreateInstance(controller_->Context(), dialog_);
        // The rectangle is given as left, top, right, bottom: 140 to 560 and 40 to 432 make an
        // area 420 wide and 392 high.
        IxSkinObject* root = controller_->LoadInto(path.c_str(), content, RECT{140, 40, 560, 432});
        content->Release();
        // Casting a null root gives null as well, so after a failed load shownPage_ stays empty
        // and the caller receives the null root to assert on.
        if (auto* object = dynamic_cast<CxSkinObject*>(root)) shownPage_ = object->GetLayer();
        return root;
    }
    // The search starts at the dialog's root. With a page shown it therefore covers the main
    // window's own controls too, and a name used in both is answered by whichever comes first.
    CxSkinCtrl* Find(const std::u16string& name) { return FindControlByName(dialog_->GetRoot(), name.c_str()); }

    bool installed_ = false;
    // The order of these three counts: the dictionary is made from the settings and the host from
    // the dictionary, and they are destroyed the other way round. All of them are built before the
    // constructor's body installs the panel, so the English texts can be loaded in that body and
    // no earlier.
    CUserSettings settings_{std::u16string(panel_machine::kAppDataFolder) + u"setting.ini", u"en-US"};
    CLanguageDictionary language_{panel_machine::kProgramFolder, settings_};
    SkinHost host_{language_};
    // Holds the reference that CreateInstance returned, given up by Release in the destructor.
    CKvlController* controller_ = nullptr;
    CxSkinDialog* dialog_ = nullptr;
    // The main window LoadPage built in dialog_, and the page it shows.
    bool pagesWindow_ = false;
    CLayerWnd* shownPage_ = nullptr;
};

// A window that does not build ends the test, since nothing could be looked up in it. A missing
// control is a plain EXPECT, so one run lists all the names a window lacks. The document must also
// give the dialog the expected name, which need not equal its file name.
TEST_F(DefaultSkinTest, EachWindowBuildsWithTheNamesTheShellLooksUp) {
    ASSERT_TRUE(installed_);
    const struct {
        const char* file;
        const char16_t* name;
        std::vector<std::u16string> controls;
    } rows[] = {
        {"MainWindow.kvl", u"MainWindow",
         {u"BtnMainLogo", u"BtnASIO", u"BtnInfo", u"BtnSetting", u"BtnMinimize", u"BtnClose", u"PanelDeviceList",
          u"PanelStatus", u"PanelProfile", u"PanelSwitchButton", u"SpeakerVol", u"SpeakerMute", u"EnableSmartVol",
          u"EnableGX", u"EnableENC"}},
        {"DialogMessageBox.kvl", u"DialogMessageBox",
         {u"Message_Title", u"Message_Text", u"ErrorIcon", u"WarningIcon", u"ConfirmIcon", u"BtnClose", u"BtnYes",
          u"BtnNo", u"BtnWinClose"}},
        {"SystemTrayLClick.kvl", u"SystemTrayLClick", {u"SpeakerVol", u"SpeakerMute"}},
        {"Dialog_WelcomeMsg.kvl", u"Dialog_WelcomeMsg", {u"BtnExit", u"BtnDisableWelcomeMsg"}},
        {"Dialog_ENCPromptMsg.kvl", u"Dialog_ENCPromptMsg", {u"BtnExit", u"BtnDisableENCPromptMsg"}},
        {"Dialog_AppSetting.kvl", u"Dialog_AppSetting",
         {u"MultiLanguage", u"AudioDevice", u"Skin", u"UITransparent", u"SystemTray", u"DisableWelcomeMsg", u"Apply",
          u"OK", u"Cancel", u"BtnWinClose"}},
        {"Dialog_AddProFile.kvl", u"Dialog_AddProFile",
         {u"AddProfileName", u"AddProfileDescription", u"AddProFileBtnYes", u"AddProFileBtnNo"}},
        {"Dialog_DelProFile.kvl", u"Dialog_DelProFile",
         {u"DelProfileBox", u"PanelProfileSeletDescription", u"DelProFileBtnYes", u"DelProFileBtnNo"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        ASSERT_TRUE(LoadWindow(row.file));
        EXPECT_EQ(dialog_->GetName(), row.name);
        for (const std::u16string& control : row.controls)
            EXPECT_NE(Find(control), nullptr) << base::Utf16ToUtf8(control);
    }
    // The main window's content area asks for the start page once.
    host_.startPageAreas = 0;
    // The loop above has already built the main window once and raised the counter, hence the
    // reset before this build. Exactly one more request must follow.
    ASSERT_TRUE(LoadWindow("MainWindow.kvl"));
    EXPECT_EQ(host_.startPageAreas, 1);
}

// Every page of the default headset model (its endpoints' features), and
// every page document the skin holds, is a canvas named for the page (the
// lighting page for its handler) with a translated heading.
TEST_F(DefaultSkinTest, EveryPageIsANamedCanvasWithItsHeading) {
    ASSERT_TRUE(installed_);
    // The model's pages are written out by hand. The folder scan below can show what is there but
    // not what has gone missing, so a page dropped from the skin is noticed through this list.
    const std::set<std::string> modelPages = {
        "HeadPhoneVol", "HeadPhoneSamplingRate", "HeadPhoneSetting", "HeadPhoneVirtual", "HeadPhoneEQ",
        "HeadPhoneUlvoSurroundHeadPhone", "MicInVol", "MicInSamplingRate", "MicInNoiseReduction", "MicInBeamForming",
        "MicInAEC", "MicInENC", "MicInBoost", "MicInAGC", "PanelLEDLight"};
    std::set<std::string> pages;
    for (const auto& entry : std::filesystem::directory_iterator(SkinHostFolder())) {
        const std::string file = entry.path().filename().string();
        // The page name is the file name without "apo" (3 characters) and ".kvl" (4), hence the
        // size less 7. "apoMicInAGC.kvl" has 15 characters, so 8 are taken from position 3:
        // "MicInAGC".
        if (file.starts_with("apo") && file.ends_with(".kvl")) pages.insert(file.substr(3, file.size() - 7));
    }
    for (const std::string& page : modelPages) EXPECT_TRUE(pages.count(page)) << page;
    for (const std::string& page : pages) {
        SCOPED_TRACE(page);
        IxSkinObject* root = LoadPage("apo" + page + ".kvl");
        ASSERT_NE(root, nullptr);
        // The root comes back as a plain skin object. The cast to the control interface gives
        // access to the name and fails for a root that is not a control.
        auto* canvas = dynamic_cast<IxSkinCtrl*>(root);
        ASSERT_NE(canvas, nullptr);
        // The lighting page's root is the canvas its handler serves: the
        // main window refreshes a page through its root's handler.
        EXPECT_EQ(canvas->GetName(), page == "PanelLEDLight" ? u"PanelColorPicker" : base::Utf8ToUtf16(page));
        // Find looks through the whole window, so this relies on LoadPage having removed the page
        // before: a heading left over from it could answer for the new page.
        auto* heading = dynamic_cast<CxSkinStatic*>(Find(u"Heading"));
        ASSERT_NE(heading, nullptr);
        EXPECT_FALSE(heading->GetText().empty());
        // Text keys begin with "ml_", so a heading that still begins that way was not translated.
        EXPECT_FALSE(heading->GetText().starts_with(u"ml_"));
    }
    // The loop has already shown this page and destroyed it, so loading it again also shows that a
    // page can be built a second time in the same main window.
    LoadPage("apoMicInAGC.kvl");
    EXPECT_NE(Find(u"BtnEnableAGC"), nullptr);
}

// Every button of the skin wears the one face of the skin's button
// dictionary, its three images and its text colour, before it is made: the
// documents place and label their buttons and name no face of their own.
TEST_F(DefaultSkinTest, EveryButtonTakesItsFaceFromTheButtonDictionary) {
    ASSERT_TRUE(installed_);
    const std::string folder = base::Utf16ToUtf8(panel_machine::kSkinFolder);
    // These are the calls in the form the fake controls record them. The image paths already carry
    // the skin folder, which the host puts in front, and the power skin's image is followed by
    // three empty arguments.
    const std::string face[] = {"SetNormalSkin(" + folder + "Main\\button.png)",
                                "SetOverSkin(" + folder + "Main\\button_over.png)",
                                "SetPowerSkin(" + folder + "Main\\button_on.png,,,)", "SetForeColor(#FFE8ECF0)"};
    int buttons = 0;
    for (const auto& entry : std::filesystem::directory_iterator(SkinHostFolder())) {
        if (entry.path().extension() != ".kvl") continue;
        const std::string file = entry.path().filename().string();
        std::ifstream stream(entry.path());
        const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        // The blank after the tag's name keeps a longer element name that merely begins with
        // Button from counting. Documents without a button are passed over and not built.
        if (text.find("<Button ") == std::string::npos) continue;
        SCOPED_TRACE(file);
        // Fake controls keep a list of the calls made on them, in order, and this test is about
        // when a face is set as much as whether it is. Factory and host are new for each document,
        // so the controls examined below all come from that one.
        markup_fake::FakeControlFactory factory;
        markup_fake::FakeKvlHost host(factory.log, panel_machine::kSkinFolder);
        // Giving the controller a factory makes it create the fakes in place of the toolkit's
        // controls; the fixture's own controller is created without one.
        CKvlController* controller = CKvlController::CreateInstance(&host, &factory);
        // A page is built into a fake panel and any other document into a fake dialog, matching
        // the two ways the fixture loads them.
        const bool page = file.starts_with("apo");
        markup_fake::FakeSkinControl* target =
            factory.MakeTarget(page ? markup_fake::FakeKind::Panel : markup_fake::FakeKind::Dialog);
        EXPECT_TRUE(controller->LoadWindow((panel_machine::kSkinFolder + base::Utf8ToUtf16(file)).c_str(), target, nullptr));
        for (const auto& control : factory.Controls()) {
            if (control->Kind() != markup_fake::FakeKind::Button) continue;
            ++buttons;
            const std::vector<std::string>& calls = control->Calls();
            // made marks the first Create call, and the search below covers just the calls before
            // it. std::find returns the end of its range when it finds nothing, so a result equal
            // to made means the call came too late or not at all. With the calls A, Create, B, a
            // search for A succeeds and one for B stops at made.
            const auto made = std::find_if(calls.begin(), calls.end(),
                                           [](const std::string& call) { return call.starts_with("Create"); });
            for (const std::string& call : face)
                EXPECT_NE(std::find(calls.begin(), made, call), made) << control->Label() << " " << call;
        }
        // Released within the round, while the host and the factory it was given still exist.
        controller->Release();
    }
    // If no button had been found, no face would have been checked and the loop would pass for
    // nothing.
    EXPECT_GT(buttons, 0);
}

// Every control a page's handler looks up by name is on the page, on every
// page name the handler serves (each a name the factory makes that handler
// for); the page's document loads as the main handler loads it ("apo" and
// the page name).
TEST_F(DefaultSkinTest, EachEffectPageHoldsEveryNameItsHandlerLooksUp) {
    ASSERT_TRUE(installed_);
    // Names that several page families share, so that a row can be put together from sets. The
    // virtual surround pages, for instance, take the same sets as the plain headphone surround
    // pages except channelCopy.
    const std::vector<std::u16string> surroundTest = {u"BtnSpeakerTest", u"ImgLF", u"ImgRF", u"ImgLB", u"ImgRB",
                                                      u"ImgCenter", u"ImgWoofer", u"ImgLS", u"ImgRS", u"SpeakerTestView"};
    const std::vector<std::u16string> surroundModes = {u"BtnUlvoMusic", u"BtnUlvoMusic_Text", u"BtnUlvoMovie",
                                                       u"BtnUlvoMovie_Text"};
    const std::vector<std::u16string> greyedPage = {u"GreyMainContent", u"WarningContent", u"ChannelsSetting"};
    const std::vector<std::u16string> headphoneSurround = {
        u"BtnEnableUlvoSurroundHeadPhone", u"Headphone_Diagram_On", u"Headphone_Diagram_Off", u"Headphone_Logo",
        u"RoomSizeL", u"RoomSizeM", u"RoomSizeS", u"RoomTitle"};
    const std::vector<std::u16string> channelCopy = {u"ChannelCopy", u"ChannelCopy_Text"};
    // A row pairs page names with the sets of controls their handler looks up. The control names
    // have to be spelled as the documents spell them, odd spellings included, so a name is changed
    // in both places together. The page name also forms the file name, and its upper and lower
    // case matter on a host whose file system tells them apart.
    const struct {
        std::vector<std::string> pages;
        std::vector<std::vector<std::u16string>> controls;
    } rows[] = {
        {{"HeadPhoneEQ", "SpeakerEQ", "SpeakerQuarterEQ", "SPDIFOutEQ", "HeadsetEQ"},
         {{u"BtnEnableEQ", u"EQ_Logo", u"Hz30", u"Hz60", u"Hz120", u"Hz250", u"Hz500", u"Hz1K", u"Hz2K", u"Hz4K",
           u"Hz8K", u"Hz16K", u"Text30", u"Text60", u"Text120", u"Text250", u"Text500", u"Text1K", u"Text2K",
           u"Text4K", u"Text8K", u"Text16K", u"Text+20", u"Text-20", u"Text0", u"TextDB1", u"TextDB2", u"TextDB3",
           u"BtnDance", u"BtnRap", u"BtnMetal", u"BtnJazz", u"BtnSoftRock", u"BtnRock", u"BtnLive", u"BtnTreble",
           u"BtnBass", u"BtnClassic", u"BtnVocal", u"BtnDefault", u"BtnUserDefine", u"BtnSave", u"BtnDelete",
           u"EQProfileName", u"EQProfileList"}}},
        {{"HeadPhoneUlvoSurroundHeadPhone", "SpeakerUlvoSurroundHeadPhone", "SpeakerQuarterUlvoSurroundHeadPhone",
          "HeadsetUlvoSurroundHeadphone"},
         {headphoneSurround, channelCopy, surroundModes, surroundTest, greyedPage}},
        {{"SpeakerVirtualUlvoSurroundHeadPhone", "SpeakerQuarterVirtualUlvoSurroundHeadPhone"},
         {headphoneSurround, surroundModes, surroundTest, greyedPage}},
        {{"SpeakerUlvoSurroundSpeakers", "SpeakerQuarterUlvoSurroundSpeakers", "HeadPhoneUlvoSurroundSpeakers",
          "HeadsetUlvoSurroundSpeakers"},
         {{u"BtnEnableUlvoSurroundSpeakers", u"Speaker_Diagram_On", u"Speaker_Diagram_Off", u"ChannelCopy",
           u"SFExpansion", u"SPKAngle", u"UlvoSurroundSpeakers_ChannelCopySF", u"Diagram", u"Ulvo_Logo_BW",
           u"UlvoSurroundSpeakers_Sound_Field_Expansion", u"UlvoSurroundSpeakers_Speaker_Angle", u"Tick1", u"Tick2",
           u"Tick3", u"Tick4", u"Tick5", u"Tick6", u"Tick7", u"UlvoSurroundSpeakers_Narrow",
           u"UlvoSurroundSpeakers_Wide", u"Angle5", u"Angle10", u"Angle15", u"Angle20", u"Angle30"},
          surroundModes, surroundTest, greyedPage}},
        {{"SpeakerKaraoke", "SpeakerQuarterKaraoke", "HeadPhoneUlvoCantrix", "SPDIFOutKaraoke", "HeadsetUlvoCantrix"},
         {{u"BtnEnableKeyShifting", u"KeyShifting", u"KeyShiftValue", u"Tick1", u"Tick2", u"Tick3", u"Tick4", u"Tick5",
           u"Low", u"High", u"BtnKSReset", u"BtnEnableVocalCanellation", u"VocalCanellation", u"VocalCancelValue",
           u"Tick6", u"Tick7", u"Tick8", u"Tick9", u"Tick10", u"Voice", u"NoVoice", u"BtnVCReset", u"Cantrix_Logo"}}},
        {{"MicInKaraoke", "MicInUlvoMimicra", "DesktopMicKaraoke", "DesktopMicUlvoMimicra"},
         {{u"CanvasMicEcho", u"BtnEnableMircophoneEffects", u"EchoLevel", u"BtnMEReset", u"Tick", u"Low", u"Defaul",
           u"High", u"CanvasMimicra", u"BtnEnableMimicra", u"BtnMonster", u"BtnCartoon", u"BtnMan", u"BtnWoman",
           u"MicEcho_Logo", u"Mimicra_Logo"}}},
        {{"SpeakerHWEQ", "SpeakerQuarterHWEQ", "HeadPhoneHWEQ"}, {{u"BassLevel", u"TrebleLevel"}}},
        {{"SpeakerLowdrift"},
         {{u"BtnEnableLowdrift", u"CutFrequency", u"BassLevel", u"FrontL", u"FrontL_LARGE", u"Center",
           u"Center_LARGE", u"FrontR", u"FrontR_LARGE", u"SideLS", u"SideLS_LARGE", u"SideRS", u"SideRS_LARGE",
           u"BackLB", u"BackLB_LARGE", u"BackRB", u"BackRB_LARGE", u"ImgWoofer", u"FrontLR", u"CenterCombox",
           u"SideLR", u"BackLR", u"ComboxTitle_C", u"ComboxTitle_LsRs", u"ComboxTitle_LbRb", u"MainContent",
           u"LD_Logo"}}},
        {{"SpeakerOrbiqa", "SpeakerQuarterOrbiqa", "HeadPhoneOrbiqa", "HeadsetOrbiqa"},
         {{u"BtnEnableOQ", u"Diagram_OQ_Off", u"Diagram_OQ_4", u"Diagram_OQ_6", u"Diagram_OQ_8",
           u"Orbiqa_Logo_Image"},
          greyedPage}},
        {{"SpeakerVirtual", "SpeakerQuarterVirtual", "HeadPhoneVirtual", "SPDIFOutVirtual", "HeadsetVirtual"},
         {{u"BtnEnableSpeakerVirtual", u"Clockwise", u"CounterClockwise", u"WiseArround", u"Manual", u"Reset",
           u"BtnSubdB", u"BtnAdddB", u"IMG_VOLUME", u"ChannelCopy", u"ChannelCopyTB", u"PanelVSRoom", u"LF_title",
           u"LF_dB", u"LF_dB_text", u"LF_dB_Bar", u"RF_title", u"RF_dB", u"RF_dB_text", u"RF_dB_Bar", u"C_title",
           u"C_dB", u"C_dB_text", u"C_dB_Bar", u"W_title", u"W_dB", u"W_dB_text", u"W_dB_Bar", u"LB_title", u"LB_dB",
           u"LB_dB_text", u"LB_dB_Bar", u"RB_title", u"RB_dB", u"RB_dB_text", u"RB_dB_Bar", u"LS_title", u"LS_dB",
           u"LS_dB_text", u"LS_dB_Bar", u"RS_title", u"RS_dB", u"RS_dB_text", u"RS_dB_Bar", u"VSS_Logo"}}},
        // The virtualisers: the full pages, the second virtualiser's and the
        // reduced ones, then surround sensation.
        {{"SpeakerDolbyHPVS", "SpeakerQuarterDolbyHPVS", "HeadPhoneDolbyHPVS", "HeadsetDolbyHPVS"},
         {{u"WarningContent", u"MainContent", u"TitleDolbyHPVS", u"TitleCheckDolbyHPVS", u"BtnEnableDolbySurroundEffect",
           u"BtnEnableHP", u"TitleCheckDolbyHP", u"BtnEnableVS", u"TitleCheckDolbyVS", u"BSDHP", u"LogoHP", u"BtnHPDH1",
           u"ImgHPDH1", u"BtnHPDH2", u"ImgHPDH2", u"BtnHPDH3", u"ImgHPDH3", u"BSDVS", u"LogoVS", u"BtnVSSmall",
           u"BtnVSLarge", u"ImgVSSmall", u"ImgVSLarge", u"ChannelsSetting"}}},
        {{"SpeakerDolbyHPV2", "SpeakerQuarterDolbyHPV2", "HeadPhoneDolbyHPV2", "HeadsetDolbyHPV2",
          "SpeakerVirtualDolbyHPV2", "SpeakerQuarterVirtualDolbyHPV2"},
         {{u"BtnEnableDolbySurroundEffect", u"TitleCheckDolbyHP", u"BSDHP"}}},
        {{"SpeakerVirtualDolbyHPVS", "SpeakerQuarterVirtualDolbyHPVS"},
         {{u"BtnEnableDolbySurroundEffect", u"TitleCheckDolbyHPVS", u"BSDHP", u"BtnHPDH1", u"BtnHPDH2", u"BtnHPDH3",
           u"ImgHPDH1", u"ImgHPDH2", u"ImgHPDH3"}}},
        {{"SpeakerDTSSS", "SpeakerQuarterDTSSS", "HeadPhoneDTSSS", "HeadsetDTSSS"},
         {{u"MainContent", u"WarningContent", u"EnableDTSSS", u"CanvasEnableDTSSS", u"ModeSpeaker", u"ModeHeadphone",
           u"DiagramSpeaker", u"DiagramHeadphone", u"ContentTypeMovie", u"ContentTypeMusic", u"CanvasExpanFactor",
           u"SoundStageExpansionFactor", u"CanvasSpeakerAngle", u"PhysicalSpeakerAngle", u"DTSVoiceClarity",
           u"CanvasDTSVoiceClarityGain", u"DTSVoiceClarityGain", u"MixLFEChanneltoOutput", u"ChannelsSetting"}}},
        // A page name served with no behaviour: its document shows the page.
        {{"HeadsetUlvoSurround"}, {}},
    };
    for (const auto& row : rows) {
        for (const std::string& page : row.pages) {
            // Page names are traced because a row can cover up to six of them with the same
            // control list, and a control's name alone would not tell which document lacks it.
            SCOPED_TRACE(page);
            // The page name is one its handler is made for.
            const HandlerRow* handler = FindHandlerRow(base::Utf8ToUtf16(page));
            // Fatal, because the next two checks read through the pointer.
            ASSERT_NE(handler, nullptr);
            // This test asks for a row that matches the page's full name. The tests of the
            // endpoint, up-mixer and enhancer pages further down ask merely that a row is found
            // and makes a handler.
            EXPECT_EQ(handler->match, HandlerMatch::Exact);
            EXPECT_NE(handler->make, nullptr);
            // A page that does not load ends the whole test, as its controls could not be looked
            // up. Missing controls are reported one by one and the loop goes on.
            ASSERT_NE(LoadPage("apo" + page + ".kvl"), nullptr);
            for (const auto& group : row.controls)
                for (const std::u16string& control : group)
                    EXPECT_NE(Find(control), nullptr) << base::Utf16ToUtf8(control);
        }
    }
}

// The speaker shifter's rotation radios answer a click on the checked one
// (a second click stops the turning), its level buttons repeat while held,
// and its level bars run over the device's -13..+4 dB.
TEST_F(DefaultSkinTest, ShifterPagesRepeatTheirRotationClicksAndLevelSteps) {
    ASSERT_TRUE(installed_);
    // These are the same five pages as in the shifter's row of the test above, so a page added to
    // that row belongs here as well.
    for (const char* page : {"SpeakerVirtual", "SpeakerQuarterVirtual", "HeadPhoneVirtual", "SPDIFOutVirtual",
                             "HeadsetVirtual"}) {
        SCOPED_TRACE(page);
        ASSERT_NE(LoadPage(std::string("apo") + page + ".kvl"), nullptr);
        for (const char16_t* name : {u"Clockwise", u"CounterClockwise", u"WiseArround", u"Manual"}) {
            // The cast tests the control's type along with its name: a control that is there but
            // is no radio button gives null just as a missing one does.
            auto* radio = dynamic_cast<CxSkinRadioButton*>(Find(name));
            ASSERT_NE(radio, nullptr) << base::Utf16ToUtf8(name);
            EXPECT_TRUE(radio->GetRepeatClick());
            // The shared group name is what makes the four exclusive. Choosing Manual has to clear
            // Clockwise, which it could not do from another group.
            EXPECT_EQ(radio->GetGroupName(), u"Rotation");
        }
        for (const char16_t* name : {u"BtnSubdB", u"BtnAdddB"})
            EXPECT_NE(dynamic_cast<CxSkinRepeatButton*>(Find(name)), nullptr) << base::Utf16ToUtf8(name);
        // Three of the eight level bars serve as samples. From -13 to 4, both ends included, a bar
        // has 18 whole positions.
        for (const char16_t* name : {u"C_dB_Bar", u"W_dB_Bar", u"RS_dB_Bar"}) {
            auto* bar = dynamic_cast<IxSkinSlider*>(Find(name));
            ASSERT_NE(bar, nullptr) << base::Utf16ToUtf8(name);
            EXPECT_EQ(bar->GetMin(), -13);
            EXPECT_EQ(bar->GetMax(), 4);
        }
        // A plain panel under the name PanelVSRoom would satisfy the name test above but not this
        // one, which asks for the virtual speaker panel itself.
        EXPECT_NE(dynamic_cast<CPanelVirtualSpeaker*>(Find(u"PanelVSRoom")), nullptr);
    }
}

// The lowdrift page's size boxes offer small (0) and large (1); the voice
// buttons are one radio group.
TEST_F(DefaultSkinTest, EffectPageChoicesHoldWhatTheirHandlersSelect) {
    ASSERT_TRUE(installed_);
    ASSERT_NE(LoadPage("apoSpeakerLowdrift.kvl"), nullptr);
    // No handler runs in this fixture, so the items counted come from the document itself. Two
    // items give the indexes 0 and 1 and leave no third one to choose.
    for (const char16_t* name : {u"FrontLR", u"CenterCombox", u"SideLR", u"BackLR"}) {
        auto* combo = dynamic_cast<IxSkinComboBox*>(Find(name));
        ASSERT_NE(combo, nullptr) << base::Utf16ToUtf8(name);
        EXPECT_EQ(combo->GetCount(), 2) << base::Utf16ToUtf8(name);
    }
    // Loading this page destroys the one before, so the combo boxes found above must not be used
    // from here on.
    ASSERT_NE(LoadPage("apoMicInKaraoke.kvl"), nullptr);
    std::set<std::u16string> groups;
    for (const char16_t* name : {u"BtnMonster", u"BtnCartoon", u"BtnMan", u"BtnWoman"}) {
        auto* radio = dynamic_cast<CxSkinRadioButton*>(Find(name));
        ASSERT_NE(radio, nullptr) << base::Utf16ToUtf8(name);
        groups.insert(radio->GetGroupName());
    }
    // The four names go into a set, and one entry left means that the buttons agree, whatever the
    // group is called. Four buttons without a group would leave one entry too, an empty one, which
    // is why the name itself is checked next.
    EXPECT_EQ(groups.size(), 1u);
    EXPECT_FALSE(groups.begin()->empty());
}

// The test-sound sequencer finds every sound of its table as a wave file.
TEST_F(DefaultSkinTest, EveryTestSoundIsAWaveFileInTheProgramFolder) {
    ASSERT_TRUE(installed_);
    // The sounds are read straight from the host's folder, so forward slashes serve for the
    // sub-folders, unlike in the Windows paths given to the controller.
    const std::filesystem::path sounds = folder_ / "C" / panel_machine::kProgramHost / "sound";
    // The file names are written out here and not taken from the sequencer's table, so a sound
    // added there has to be added to this list too.
    for (const char* file : {"L-Front.wav", "R-Front.wav", "L-BackSurround.wav", "R-BackSurround.wav", "Center.wav",
                             "Subwoofer.wav", "L-Surround.wav", "R-Surround.wav", "Cantrix/normal.wav",
                             "Cantrix/cartoon.wav", "Cantrix/female.wav", "Cantrix/male.wav", "Cantrix/monster.wav",
                             "Vol/Tone_2.wav", "Vol/Mode4.wav", "Vol/Mode1.wav", "Vol/Mode2.wav", "Vol/Mode3.wav"}) {
        base::WavAudio audio;
        EXPECT_EQ(base::ReadWavFile((sounds / file).string(), audio), base::WavStatus::Ok) << file;
        // Status and data are checked apart, since a well-formed wave file may still hold no
        // samples.
        EXPECT_FALSE(audio.data.empty()) << file;
    }
}

// Searches the raw text of the documents for keys and looks each one up in the English dictionary.
// Working on the text and not on built controls also reaches keys that a window does not show at
// first, such as those of tooltips. A key used in several places is looked up at each of them, and
// the failure message names the document.
TEST_F(DefaultSkinTest, EveryTextKeyOfTheSkinHasItsEnglishText) {
    ASSERT_TRUE(installed_);
    // A key runs on as long as letters, digits or underscores follow, so the closing quote of an
    // attribute ends it.
    const std::regex key("ml_[A-Za-z0-9_]+");
    int keys = 0;
    for (const auto& entry : std::filesystem::directory_iterator(SkinHostFolder())) {
        if (entry.path().extension() != ".kvl") continue;
        std::ifstream file(entry.path());
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The iterator refers to the characters of text, which therefore has to be a named
        // variable that outlives the loop. An iterator made without arguments marks the end.
        for (auto match = std::sregex_iterator(text.begin(), text.end(), key); match != std::sregex_iterator(); ++match) {
            ++keys;
            EXPECT_FALSE(language_.GetLanguageString(base::Utf8ToUtf16(match->str())).empty())
                << match->str() << " in " << entry.path().filename();
        }
    }
    // An empty folder, or a pattern that no longer fits the keys, would otherwise let the test
    // pass without a single lookup.
    EXPECT_GT(keys, 0);
    // The main title is checked by its key, whether or not a document mentions it.
    EXPECT_FALSE(language_.GetLanguageString(u"ml_Main_Title").empty());
}

// The equaliser's user files speak through message boxes whose keys are
// made of the endpoint family's group: each has its English text.
TEST_F(DefaultSkinTest, EveryEqualiserMessageHasItsEnglishText) {
    ASSERT_TRUE(installed_);
    std::vector<std::u16string> keys = {u"ml_PanelProfile_HasTheSameSettingInProfileList", u"ml_DialogMsgBox_Warning",
                                        u"ml_DialogMsgBox_Error", u"ml_SpeakerEQ_ProfileName_Prompt"};
    // Three groups with seven messages each give 21 keys, which join the four fixed ones to make
    // 25. "Speaker" and "EQ_ProfileName_Invalid", for example, become
    // "ml_SpeakerEQ_ProfileName_Invalid". Keys put together like this need not appear whole in a
    // document, so the scan of the documents cannot be relied on to find them.
    for (const char16_t* group : {u"Speaker", u"HeadPhone", u"SPDIFOut"}) {
        for (const char16_t* message : {u"EQ_ProfileName_LoadError", u"EQ_ProfileName_ContentSameAsPreset",
                                        u"EQ_ProfileName_Invalid", u"EQ_ProfileName_NameSameAsPreset",
                                        u"EQ_HasTheSameUserDefineName", u"EQ_ProfileName_SaveError",
                                        u"EQ_ProfileName_DeleteError"})
            keys.push_back(u"ml_" + std::u16string(group) + message);
    }
    for (const std::u16string& key : keys) EXPECT_FALSE(language_.GetLanguageString(key).empty()) << base::Utf16ToUtf8(key);
}

// The lighting page's canvas holds every control its handler looks up: the
// four effects in their order, a slider over the intervals the device layer
// keeps, a static for the eyedropper, and the installed language offers itself by name.
TEST_F(DefaultSkinTest, TheLightingPageAndTheSettingsDialogHoldWhatTheirHandlersUse) {
    ASSERT_TRUE(installed_);
    ASSERT_NE(LoadPage("apoPanelLEDLight.kvl"), nullptr);
    ASSERT_NE(Find(u"PanelColorPicker"), nullptr);
    for (const char16_t* name : {u"BtnEnableLED", u"ComboBoxLightMode", u"SldSpeed", u"ColorPicker", u"BtnPickColor",
                                 u"Color01", u"Color02", u"Color03", u"Color04", u"Color05", u"Color06", u"Color07",
                                 u"EditRGB_R", u"EditRGB_G", u"EditRGB_B"})
        EXPECT_NE(Find(name), nullptr) << base::Utf16ToUtf8(name);
    auto* effects = dynamic_cast<IxSkinComboBox*>(Find(u"ComboBoxLightMode"));
    ASSERT_NE(effects, nullptr);
    // The four items stand in the document, as no handler has run that could have added them. The
    // count is what is checked here.
    EXPECT_EQ(effects->GetCount(), 4);
    auto* speed = dynamic_cast<IxSkinSlider*>(Find(u"SldSpeed"));
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->GetMin(), 10);
    EXPECT_EQ(speed->GetMax(), 100);
    // The cast makes sure the eyedropper is a static; a button under the same name would fail.
    EXPECT_NE(dynamic_cast<CxSkinStatic*>(Find(u"BtnPickColor")), nullptr);
    // The dictionary lists a language under its own code, so "en-US" must answer with the name to
    // be shown for it.
    EXPECT_EQ(language_.GetLanguageString(u"en-US"), u"English");
}

// Loads the icon from its Windows path with the user interface's own call. With LR_DEFAULTSIZE a
// width and height of 0 mean the system's icon size. An icon loaded without LR_SHARED belongs to
// the caller, so the test destroys it and checks that this works as well.
TEST_F(DefaultSkinTest, TheTrayIconLoadsFromTheSkinFolder) {
    ASSERT_TRUE(installed_);
    const std::u16string path = panel_machine::kSkinFolder + std::u16string(u"Main\\SystemTray.ico");
    HICON icon = static_cast<HICON>(LoadImageW(nullptr, path.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE));
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(DestroyIcon(icon));
}

// The skin's documents whose text holds `tag`, by file name.
std::vector<std::string> DocumentsHolding(const std::filesystem::path& folder, const std::string& tag) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".kvl") continue;
        // Binary mode leaves the bytes as they are. The braces on the next line make text a
        // variable: with plain parentheses and no extra pair around an argument, it would be read
        // as the declaration of a function.
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (text.find(tag) != std::string::npos) files.push_back(entry.path().filename().string());
    }
    // The order of a directory listing is unspecified. Sorting makes the tests go through the
    // documents in the same order on any host.
    std::sort(files.begin(), files.end());
    return files;
}

// Goes through the layers below the given one, depth first, and adds the combo boxes to the
// caller's vector without clearing it. The starting layer is not tested itself and must not be
// null. A combo box found is searched further like any other layer, and a layer without children
// ends the descent.
void CollectComboBoxes(CLayerWnd* layer, std::vector<CxSkinComboBox*>& combos) {
    for (CLayerWnd* child = layer->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        if (auto* combo = dynamic_cast<CxSkinComboBox*>(child)) combos.push_back(combo);
        CollectComboBoxes(child, combos);
    }
}

// Every combo box of the skin opens its list with whole items to see and
// to click, however many it holds (an empty one, filled by its handler
// later, opens three items high): a list without an item height or a
// height of its own opened 0 pixels high, its items out of reach.
TEST_F(DefaultSkinTest, EveryComboBoxOpensItsListWithItsItemsInView) {
    ASSERT_TRUE(installed_);
    // The list comes from the documents' text, so a new document with a combo box is covered
    // without a change here.
    const std::vector<std::string> documents = DocumentsHolding(SkinHostFolder(), "<ComboBox ");
    ASSERT_FALSE(documents.empty());
    int opened = 0;
    for (const std::string& document : documents) {
        SCOPED_TRACE(document);
        std::ifstream file(SkinHostFolder() / document, std::ios::binary);
        // The text decides how the document is opened. A window may contain canvases of its own,
        // so finding "<Canvas" is not enough to call it a page; "<Window" must be absent too.
        const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        // Pages are canvases the main window shows; the rest are windows.
        if (text.find("<Canvas") != std::string::npos && text.find("<Window") == std::string::npos)
            ASSERT_NE(LoadPage(document), nullptr);
        else
            ASSERT_TRUE(LoadWindow(document));
        std::vector<CxSkinComboBox*> combos;
        // Starting from the root takes in the combo boxes wherever they are nested. On a page this
        // includes any that belong to the main window around it.
        CollectComboBoxes(dialog_->GetRoot(), combos);
        EXPECT_FALSE(combos.empty());
        for (CxSkinComboBox* combo : combos) {
            SCOPED_TRACE(base::Utf16ToUtf8(combo->GetName()));
            // The list's window, item height and item area are read after it has been opened, as
            // they are what the user then sees.
            combo->OpenDropList();
            CxSkinDropList* list = combo->GetDropList();
            ASSERT_NE(list->m_hWnd, nullptr);
            EXPECT_TRUE(list->IsWindowVisible());
            const int itemHeight = list->GetItemHeight();
            EXPECT_GT(itemHeight, 0);
            const RECT items = list->GetItemsRect();
            // At least min(max(count, 1), 3) whole items must fit: an empty box asks for one row,
            // a box of two for two, a box of ten for three. A list may be higher than that, so
            // this is a lower bound.
            EXPECT_GE(items.bottom - items.top, std::min(std::max(combo->GetCount(), 1), 3) * itemHeight);
            CRect window;
            list->GetWindowRect(&window);
            // The window has to be at least as high as the item area, or the last rows would lie
            // outside it and be cut off.
            EXPECT_GE(window.Height(), items.bottom - items.top);
            // Hidden before the next box opens its own, so an earlier list does not stay on the
            // screen.
            list->ShowWindow(SW_HIDE);
            ++opened;
        }
    }
    EXPECT_GT(opened, 0);
}

// Every window of the skin carries a title once built, so that the
// screen's window list and a window manager name it: the translated text
// of the document's own title.
TEST_F(DefaultSkinTest, EveryWindowCarriesATitle) {
    ASSERT_TRUE(installed_);
    const std::vector<std::string> documents = DocumentsHolding(SkinHostFolder(), "<Window ");
    ASSERT_FALSE(documents.empty());
    for (const std::string& document : documents) {
        SCOPED_TRACE(document);
        ASSERT_TRUE(LoadWindow(document));
        char16_t title[128] = {};
        // GetWindowTextW returns the number of characters copied, 0 for a window without a title.
        // The 128 includes the closing zero, so up to 127 characters of the title are read.
        EXPECT_GT(::GetWindowTextW(dialog_->m_hWnd, title, 128), 0);
        // rfind with position 0 can match at the very start and nowhere else, which makes this a
        // test of the title's beginning.
        EXPECT_EQ(std::u16string(title).rfind(u"ml_", 0), std::u16string::npos) << "an untranslated key";
    }
}

// Every menu of the skin starts its items' texts by its left edge: the
// title column before them holds at most the check mark the toolkit
// leaves room for by default (the skin's menus show none).
TEST_F(DefaultSkinTest, EveryMenuItemsTextStartsByTheMenusLeftEdge) {
    ASSERT_TRUE(installed_);
    constexpr int kCheckColumn = 24;
    // The main window is built to be the owner of the menus below, which take dialog_ in
    // CreateWindowFor.
    ASSERT_TRUE(LoadWindow("MainWindow.kvl"));
    const std::vector<std::string> documents = DocumentsHolding(SkinHostFolder(), "<SkinMenu ");
    int items = 0;
    for (const std::string& document : documents) {
        SCOPED_TRACE(document);
        CxSkinMenu menu;
        ASSERT_TRUE(menu.CreateWindowFor(dialog_));
        const std::u16string path = panel_machine::kSkinFolder + base::Utf8ToUtf16(document);
        // The document goes into the menu through the controller directly. The fixture's
        // LoadWindow would build it into a new dialog and delete the main window that owns the
        // menu.
        ASSERT_TRUE(controller_->LoadWindow(path.c_str(), static_cast<CxSkinObject*>(&menu), nullptr));
        // GetItem returns null past the last item, which ends the loop.
        for (int i = 0; CxSkinMenuItem* item = menu.GetItem(i); ++i) {
            SCOPED_TRACE(base::Utf16ToUtf8(item->GetName()));
            // The item gets its own width and height at the origin first, so that TextLeft counts
            // from the menu's left edge. A text that starts at 24 passes, one at 25 does not.
            item->SetRect(POINT{0, 0}, SIZE{item->GetWidth(nullptr), item->GetHeight()});
            EXPECT_LE(item->TextLeft(), kCheckColumn);
            ++items;
        }
    }
    // Shows that at least one menu item was really measured; with no menus in the folder the loop
    // would not run at all.
    EXPECT_GT(items, 0);
}

// The endpoint pages' documents hold every name their handlers look up, and
// each set of radio buttons is one group: the channel counts, the rates with
// the two output modes, the bit depths.
TEST_F(DefaultSkinTest, EachEndpointPageHoldsItsNamesAndOneRadioGroupPerSet) {
    ASSERT_TRUE(installed_);
    // The same names as in the surround pages' test set, without the SpeakerTestView those have in
    // addition.
    const std::vector<std::u16string> speakerTest = {u"BtnSpeakerTest", u"ImgLF", u"ImgRF", u"ImgLB", u"ImgRB",
                                                     u"ImgCenter", u"ImgWoofer", u"ImgLS", u"ImgRS"};
    const std::vector<std::u16string> boost = {u"ShowSlider",    u"ShowCheckBox",   u"Boost",     u"BtnEnableBoost",
                                               u"BoostLowValue", u"BoostHighValue", u"BoostValue"};
    const std::vector<std::u16string> aec = {u"BtnEnableAEC", u"Diagram_AECOn", u"Diagram_AECOff"};
    const std::vector<std::u16string> enc = {u"BtnEnableENC", u"Diagram_ENCOn", u"Diagram_ENCOff"};
    const std::vector<std::u16string> noiseReduction = {u"BtnEnableNR", u"Diagram_NROn", u"Diagram_NROff", u"NR_Logo"};
    const std::vector<std::u16string> headphoneSetting = {
        u"HeadPhone", u"Amplifier", u"AmplifierTB", u"ChannelCopy", u"ChannelCopy_Text", u"Canvas_ChannelCopy",
        u"OutputTerminalTypeControl", u"BtnSpeakerTest", u"ImgLF", u"ImgRF"};
    const std::vector<std::u16string> settings = {u"Channels4", u"Channels6", u"Channels8", u"Canvas_Channels4",
                                                  u"Canvas_Channels6", u"Canvas_Channels8", u"ChannelCopy",
                                                  u"ChannelCopy_Text", u"Canvas_ChannelCopy", u"WooferCenterSwap",
                                                  u"Canvas_WooferCenterSwap", u"SideBackSwap",
                                                  u"OutputTerminalTypeControl"};
    // Six fixed names, to which the loops below add three for each of the seven rates and three
    // for each of the three bit depths: 6 + 21 + 9 = 36. For 44100 they are Canvas44100, Hz44100
    // and Diagram44100.
    std::vector<std::u16string> rates = {u"CanvasDolbyDigitalLive", u"CanvasDTSInteractive", u"DolbyDigitalLive",
                                         u"DTSInteractive", u"CanvasBitDepth", u"DiagramBits"};
    for (const char* rate : {"44100", "48000", "88200", "96000", "176400", "192000", "384000"})
        for (const char* prefix : {"Canvas", "Hz", "Diagram"}) rates.push_back(base::Utf8ToUtf16(std::string(prefix) + rate));
    // The bit depths do not follow the prefix pattern throughout: 16 gives Canvas16 and BitDepth16
    // but Diagram16Bits, so the three names are written out one by one.
    for (const char* bits : {"16", "24", "32"}) {
        rates.push_back(base::Utf8ToUtf16(std::string("Canvas") + bits));
        rates.push_back(base::Utf8ToUtf16(std::string("BitDepth") + bits));
        rates.push_back(base::Utf8ToUtf16(std::string("Diagram") + bits + "Bits"));
    }
    // controls holds the names the page must have, groups the sets of radio buttons that must each
    // form a group. The sampling rate pages leave groups empty here, because all of them get the
    // same two sets in the loop below.
    const struct {
        const char* page;
        std::vector<std::vector<std::u16string>> controls;
        std::vector<std::vector<std::u16string>> groups;
    } rows[] = {
        {"MicInAEC", {aec}, {}},
        {"MicInENC", {enc, {u"MicInENC_Logo_Image"}}, {}},
        {"MicInNoiseReduction", {noiseReduction}, {}},
        {"MicInBeamForming", {{u"BtnEnableBeamForming", u"Diagram_BEAMOn", u"Diagram_BEAMOff"}}, {}},
        {"MicInBoost", {boost}, {}},
        // A headphone keeps two channels: its page has the front pair's test.
        {"HeadPhoneSetting", {headphoneSetting}, {{u"HeadPhone"}}},
        {"SpeakerSetting", {{u"Channels2"}, settings, speakerTest}, {{u"Channels2", u"Channels4", u"Channels6", u"Channels8"}}},
        {"HeadPhoneSamplingRate", {rates}, {}},
        {"MicInSamplingRate", {rates}, {}},
        {"SpeakerSamplingRate", {rates}, {}},
        // The other endpoints' pages of the same handlers: a page the main
        // window is sent to (a quarter speaker's surround page asks for its
        // settings) never opens as an empty area.
        {"DesktopMicAEC", {aec}, {}},
        {"DesktopMicENC", {enc}, {}},
        {"DesktopMicNoiseReduction", {noiseReduction}, {}},
        {"DesktopMicBoost", {boost}, {}},
        {"HeadsetSetting", {headphoneSetting}, {{u"HeadPhone"}}},
        {"SPDIFOutSetting",
         {{u"Channels2", u"ChannelCopy", u"ChannelCopy_Text", u"Canvas_ChannelCopy", u"OutputTerminalTypeControl",
           u"BtnSpeakerTest", u"ImgLF", u"ImgRF"}},
         {{u"Channels2"}}},
        {"SpeakerQuarterSetting",
         {{u"Channels2"}, settings, speakerTest},
         {{u"Channels2", u"Channels4", u"Channels6", u"Channels8"}}},
        {"HDMISamplingRate", {rates}, {}},
        {"HeadsetSamplingRate", {rates}, {}},
        {"LineInSamplingRate", {rates}, {}},
        {"SPDIFInSamplingRate", {rates}, {}},
        {"SPDIFOutSamplingRate", {rates}, {}},
        {"StereoMixSamplingRate", {rates}, {}},
        {"DesktopMicSamplingRate", {rates}, {}},
    };
    // The two output modes and the seven rates are nine buttons of one group, so choosing an
    // output mode clears the chosen rate and the other way round.
    std::vector<std::u16string> rateGroup = {u"DolbyDigitalLive", u"DTSInteractive"};
    for (const char* rate : {"44100", "48000", "88200", "96000", "176400", "192000", "384000"})
        rateGroup.push_back(base::Utf8ToUtf16(std::string("Hz") + rate));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.page);
        const HandlerRow* handler = FindHandlerRow(base::Utf8ToUtf16(row.page));
        ASSERT_NE(handler, nullptr);
        EXPECT_NE(handler->make, nullptr);
        ASSERT_NE(LoadPage(std::string("apo") + row.page + ".kvl"), nullptr);
        for (const auto& group : row.controls)
            for (const std::u16string& control : group) EXPECT_NE(Find(control), nullptr) << base::Utf16ToUtf8(control);
        // A copy, as the table is const and the sampling rate pages need it replaced.
        auto groups = row.groups;
        if (std::string(row.page).ends_with("SamplingRate"))
            groups = {rateGroup, {u"BitDepth16", u"BitDepth24", u"BitDepth32"}};
        // Collects the group names of a page's sets. insert reports false for a name already
        // there, which catches two sets that fell into one group: if the rates and the bit depths
        // shared one, choosing a depth would clear the rate.
        std::set<std::u16string> names;
        for (const auto& group : groups) {
            std::set<std::u16string> inGroup;
            for (const std::u16string& control : group) {
                auto* radio = dynamic_cast<CxSkinRadioButton*>(Find(control));
                ASSERT_NE(radio, nullptr) << base::Utf16ToUtf8(control);
                inGroup.insert(radio->GetGroupName());
            }
            // One name for the whole set. Reading begin() on the next line is sound because the
            // sets are not empty and each button in them has put its name in.
            EXPECT_EQ(inGroup.size(), 1u);
            EXPECT_TRUE(names.insert(*inGroup.begin()).second);  // each set its own group
        }
    }
}

// The up-mixer, environment and enhancer pages: every name their handlers
// look up on every page name they serve, the slider ranges the fans are
// drawn over, three-stop gradients, the 26 environments in the order the
// handler numbers them, and the radio groups.
TEST_F(DefaultSkinTest, UpmixerEnvironmentAndEnhancerPagesHoldTheirNames) {
    ASSERT_TRUE(installed_);
    // The controls both up-mixers have besides their own. The environment pages have none of this
    // drawing and leave the loop before the list is used.
    const std::vector<std::u16string> upmixerDrawing = {
        u"BtnMusicMode", u"BtnMovieMode", u"CenterGain", u"Dimension", u"BtnReset", u"Fan", u"Shape", u"FanNarrow",
        u"FanWide", u"CircleFront", u"CircleBack", u"Circle", u"Speaker_L", u"Speaker_C", u"Speaker_W", u"Speaker_R",
        u"Speaker_Ls", u"Speaker_Rs", u"Speaker_Lb", u"Speaker_Rb", u"Speaker_Head", u"ChannelsSetting",
        u"MainContent", u"WarningContent"};
    const struct {
        std::vector<std::string> pages;
        std::vector<std::u16string> controls;
        int sliderMaximum;  // of CenterGain and Dimension; 0: none
    } rows[] = {
        {{"SpeakerDolbyPLIIx", "SpeakerQuarterDolbyPLIIx"},
         {u"BtnEnableDolby_PLIIx", u"ProLogic_Logo", u"BtnPanorama", u"Panorama"}, 8},
        {{"SpeakerDTSNeoPC", "SpeakerQuarterDTSNeoPC"}, {u"BtnEnableDTSNeoPC", u"NeoPC_Logo"}, 10},
        {{"SpeakerEM", "SpeakerQuarterEM", "HeadPhoneEM", "SPDIFOutEM", "HeadsetEM"},
         {u"BtnEnableEM", u"BtnSmallRoom", u"BtnMediumRoom", u"BtnLargeRoom", u"TextRoomSize", u"TextEM", u"EM_Logo",
          u"EffectList", u"BtnEffectInCombox", u"BtnBathroom", u"BtnConcertHall", u"BtnUnderWater", u"BtnPsychotic"},
         0},
    };
    for (const auto& row : rows) {
        for (const std::string& page : row.pages) {
            SCOPED_TRACE(page);
            const HandlerRow* handler = FindHandlerRow(base::Utf8ToUtf16(page));
            ASSERT_NE(handler, nullptr);
            EXPECT_NE(handler->make, nullptr);
            ASSERT_NE(LoadPage("apo" + page + ".kvl"), nullptr);
            for (const std::u16string& control : row.controls) EXPECT_NE(Find(control), nullptr) << base::Utf16ToUtf8(control);
            // A maximum of 0 marks a page without the two sliders, and the rest of the round,
            // which checks the fan and its shape, is skipped for it.
            if (row.sliderMaximum == 0) continue;
            for (const std::u16string& control : upmixerDrawing) EXPECT_NE(Find(control), nullptr) << base::Utf16ToUtf8(control);
            // Both sliders start at 0 and share one maximum, which differs by row: 8 on the first
            // row's pages and 10 on the second's. The fan is drawn over this range, so the
            // document and the drawing have to agree on it.
            for (const char16_t* slider : {u"CenterGain", u"Dimension"}) {
                auto* found = dynamic_cast<IxSkinSlider*>(Find(slider));
                ASSERT_NE(found, nullptr);
                EXPECT_EQ(found->GetMin(), 0);
                EXPECT_EQ(found->GetMax(), row.sliderMaximum);
            }
            auto* shape = dynamic_cast<CxSkinShape*>(Find(u"Shape"));
            ASSERT_NE(shape, nullptr);
            // Stops and fill type are checked apart, since three stops are of use only to a shape
            // that is filled with a gradient.
            EXPECT_EQ(shape->GetStopCount(), 3);
            EXPECT_EQ(shape->GetFillType(), CxSkinShape::kGradient);
        }
    }
    // The place in this array is the number the handler uses: Generic is 0, Bathroom 3,
    // ConcertHall 7, UnderWater 22 and Psychotic 25. An entry put in the middle would shift all
    // those after it.
    const char* const environments[] = {"Generic", "PaddedCell", "Room", "Bathroom", "LivingRoom", "StoneRoom",
                                        "Auditorium", "ConcertHall", "Cave", "Arena", "Hangar", "CarpetedHallway",
                                        "Hallway", "StoneCorridor", "Alley", "Forest", "City", "Mountains", "Quarry",
                                        "Plain", "ParkingLot", "SewerPipe", "UnderWater", "Drugged", "Dizzy",
                                        "Psychotic"};
    ASSERT_NE(LoadPage("apoHeadPhoneEM.kvl"), nullptr);
    auto* list = dynamic_cast<IxSkinComboBox*>(Find(u"EffectList"));
    ASSERT_NE(list, nullptr);
    // Fatal, because the loop below uses the item's number as an index into environments and a
    // longer list would read past its end.
    ASSERT_EQ(list->GetCount(), static_cast<int>(std::size(environments)));
    for (int item = 0; item < list->GetCount(); ++item) {
        std::u16string shown;
        list->CopyItemText(item, shown);
        // Compares the text shown with the one that belongs in this place, so two items that
        // changed places are caught although both have a text. Item 3, for example, must show the
        // text of ml_EM_Env_Bathroom.
        EXPECT_EQ(shown, language_.GetLanguageString(u"ml_EM_Env_" + base::Utf8ToUtf16(environments[item]))) << item;
    }
    // Two sets of radio buttons, the room sizes and four single effects. Each set must agree on
    // one group name; the two names are not compared with each other.
    for (const auto& group : {std::vector<const char16_t*>{u"BtnSmallRoom", u"BtnMediumRoom", u"BtnLargeRoom"},
                              std::vector<const char16_t*>{u"BtnBathroom", u"BtnConcertHall", u"BtnUnderWater", u"BtnPsychotic"}}) {
        std::set<std::u16string> names;
        for (const char16_t* name : group) {
            auto* radio = dynamic_cast<CxSkinRadioButton*>(Find(name));
            ASSERT_NE(radio, nullptr) << base::Utf16ToUtf8(name);
            names.insert(radio->GetGroupName());
        }
        // With differing group names in a set, two of its buttons could be checked at the same
        // time.
        EXPECT_EQ(names.size(), 1u);
    }
    // The enhancers: one class per member serves every endpoint's page.
    const struct {
        // The page name is the endpoint followed by this member, so "Headset" and "UlvoGlintra"
        // give "HeadsetUlvoGlintra". Four members and five endpoints make 20 pages, and each needs
        // a handler row and a document.
        const char* member;
        std::vector<std::u16string> controls;
    } enhancers[] = {
        {"UlvoGlintra", {u"BtnEnableGlintra", u"Glintra_Logo", u"MainContent", u"GlintraLevel", u"LevelTextBox", u"ResetGlintra"}},
        {"UlvoDynamicBass",
         {u"BtnEnableDynamicBass", u"DynamicBass_Logo", u"MainContent", u"BassLevel", u"LevelTextBox", u"ResetBassLevel",
          u"CutoffFrequency", u"FrequencyTextBox", u"ResetFrequency"}},
        {"UlvoSmartVolume", {u"BtnEnableSmartVol", u"SmartVol_Logo", u"MainContent", u"VolumeLevel", u"LevelTextBox", u"Mode"}},
        {"UlvoVoiceClarity",
         {u"BtnEnableVoiceClarity", u"VoiceClarity_Logo", u"MainContent", u"VoiceClarityLevel", u"LevelTextBox",
          u"ResetVoiceLevel", u"SuppLevel", u"SuppLevelTextBox", u"ResetSuppLevel"}},
    };
    for (const auto& member : enhancers) {
        for (const char* endpoint : {"Speaker", "SpeakerQuarter", "HeadPhone", "SPDIFOut", "Headset"}) {
            const std::string page = std::string(endpoint) + member.member;
            SCOPED_TRACE(page);
            const HandlerRow* handler = FindHandlerRow(base::Utf8ToUtf16(page));
            ASSERT_NE(handler, nullptr);
            EXPECT_NE(handler->make, nullptr);
            ASSERT_NE(LoadPage("apo" + page + ".kvl"), nullptr);
            for (const std::u16string& control : member.controls)
                EXPECT_NE(Find(control), nullptr) << base::Utf16ToUtf8(control);
        }
    }
}

// The device list: every entry with its radio and its default mark, the
// outputs' marks one group, the inputs' another and the lighting's (no
// endpoint, no default of either direction) a group of its own, so that
// choosing it moves neither direction's mark; each entry's first child
// carrying a tooltip, the scrolling list and its buttons. Every
// entry's jack menu loads from the document named after its radio, and each
// item is a page the factory serves with its document in the skin, or one of
// the two outside programs. The tray's right-click menu holds only the items
// its handler knows.
TEST_F(DefaultSkinTest, TheDeviceListAndItsJackMenusHoldWhatTheirHandlersLookUp) {
    ASSERT_TRUE(installed_);
    // The menus further down take this window as their owner, so it has to stay loaded to the end
    // of the test; another LoadWindow would delete it.
    ASSERT_TRUE(LoadWindow("MainWindow.kvl"));
    for (const std::u16string name : {u"PanelDeviceIconList", u"ScrollUp", u"ScrollDown"})
        EXPECT_NE(Find(name), nullptr) << base::Utf16ToUtf8(name);
    EXPECT_NE(dynamic_cast<CxSkinPanel*>(Find(u"PanelDeviceIconList")), nullptr);
    for (const DeviceListRow& row : kDeviceListRows) {
        SCOPED_TRACE(base::Utf16ToUtf8(row.endpoint));
        CxSkinCtrl* entry = Find(row.panel);
        ASSERT_NE(entry, nullptr);
        // The tooltip is read from the first child, which makes the order of the children in the
        // document matter: an element put before it would be asked instead.
        auto* first = dynamic_cast<CxSkinCtrl*>(entry->GetFirstChild());
        ASSERT_NE(first, nullptr);
        EXPECT_FALSE(first->GetToolTipText().empty());
        // The document's tooltip has to be the bare text without an opening bracket.
        EXPECT_EQ(first->GetToolTipText().find(u'('), std::u16string::npos);
        EXPECT_NE(dynamic_cast<CxSkinRadioButton*>(Find(row.radio)), nullptr);
        EXPECT_NE(dynamic_cast<CxSkinRadioButton*>(Find(row.mark)), nullptr);
    }
    // The rows of each mark's group, by their direction: 0 output, 1 input,
    // 2 the lighting.
    std::map<std::u16string, std::set<int>> groups;
    // Maps each group name to the kinds of rows found in it. The lighting row is tested for first,
    // so that it is not counted as an output or an input by its place in the table.
    for (size_t index = 0; index < kDeviceListRows.size(); ++index)
        if (auto* mark = dynamic_cast<CxSkinRadioButton*>(Find(kDeviceListRows[index].mark)))
            groups[mark->GetGroupName()].insert(index == kDeviceListLightingRow ? 2
                                                : index < kDeviceListOutputRows ? 0
                                                                                : 1);
    std::vector<std::set<int>> kinds;
    for (const auto& [group, rows] : groups) kinds.push_back(rows);
    // The map is ordered by group name, which does not matter here, so the sets are sorted before
    // the comparison. Three groups of one kind each give {0}, {1}, {2}. If the lighting shared the
    // outputs' group, {0, 2} and {1} would come out instead.
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<std::set<int>>{{0}, {1}, {2}}));
    const std::set<std::u16string> outsidePrograms = {u"NahimicAudioEffects", u"NahimicMicEffects"};
    for (const DeviceListRow& row : kDeviceListRows) {
        SCOPED_TRACE(base::Utf16ToUtf8(row.radio));
        // A new menu for each entry, so its items come from one document. It is loaded through the
        // controller and owned by the main window, which stays in place.
        CxSkinMenu menu;
        ASSERT_TRUE(menu.CreateWindowFor(dialog_));
        const std::u16string path = panel_machine::kSkinFolder + std::u16string(row.radio) + u".kvl";
        ASSERT_TRUE(controller_->LoadWindow(path.c_str(), static_cast<CxSkinObject*>(&menu), nullptr));
        for (int i = 0; CxSkinMenuItem* item = menu.GetItem(i); ++i) {
            const std::u16string name = item->GetName();
            SCOPED_TRACE(base::Utf16ToUtf8(name));
            // The two outside programs have no page in the skin, so the checks that follow do not
            // apply to them.
            if (outsidePrograms.count(name) != 0) continue;
            // The item's name is the name of the page it opens and must begin with the endpoint's,
            // so that an entry's menu leads to pages of its own device.
            EXPECT_EQ(name.rfind(row.endpoint, 0), 0u);
            EXPECT_NE(FindHandlerRow(name), nullptr);
            // Looked for on the host's side of the drive, under the file name the main handler
            // would load: "apo", the page name and ".kvl".
            EXPECT_TRUE(std::filesystem::exists(SkinHostFolder() / ("apo" + base::Utf16ToUtf8(name) + ".kvl")));
        }
    }
    const std::set<std::u16string> trayItems = {u"OpenMainWnd", u"VolumeControl", u"WindowMediaPlayer",
                                                u"SoundRecorder", u"MultimediaProperties", u"ASIO",
                                                u"Settings", u"AppClose"};
    CxSkinMenu tray;
    ASSERT_TRUE(tray.CreateWindowFor(dialog_));
    const std::u16string trayPath = panel_machine::kSkinFolder + std::u16string(u"SystemTrayRClick.kvl");
    ASSERT_TRUE(controller_->LoadWindow(trayPath.c_str(), static_cast<CxSkinObject*>(&tray), nullptr));
    std::set<std::u16string> seen;
    for (int i = 0; CxSkinMenuItem* item = tray.GetItem(i); ++i) seen.insert(item->GetName());
    // Whole sets are compared, so an item the handler does not know fails just as a missing one
    // does. The order in the menu is left open.
    EXPECT_EQ(seen, trayItems);
}

// The status bar and the information windows: every control their
// handlers look up stands in the installed documents, the legal window
// carries the detail window's name (the factory knows no other for it), and
// the program folder's module list is Windows-1252 text with CRLF line ends
// that the reader takes module by module.
TEST_F(DefaultSkinTest, TheStatusBarHoldsEveryNameItsHandlerLooksUp) {
    ASSERT_TRUE(installed_);
    ASSERT_TRUE(LoadWindow("MainWindow.kvl"));
    CxSkinCtrl* bar = Find(u"PanelStatus");
    ASSERT_NE(bar, nullptr);
    std::vector<std::u16string> names = {u"Render_Method", u"Capture_Method", u"2",   u"2/",  u"4",   u"4/",
                                         u"5.1",           u"5.1/",           u"7.1", u"KHzVaule", u"KHz", u"KHz2",
                                         u"KHz3",          u"Out",            u"In",  u"Dolby",    u"dts", u"OutWrapPanel",
                                         u"InWrapPanel",   u"DolbyWrapPanel", u"DTSWrapPanel"};
    // The icons are taken from the table itself, so a row added there is checked without a change
    // here.
    for (const EffectStatusRow& row : EffectStatusTable()) names.emplace_back(row.icon);
    for (const std::u16string& name : names) {
        SCOPED_TRACE(base::Utf16ToUtf8(name));
        CxSkinCtrl* control = FindControlByName(bar, name.c_str());
        ASSERT_NE(control, nullptr);
        // Short names such as "2" or "In" could easily stand elsewhere in the window as well.
        // Searching from the bar and from the root must end at the same control, or a search of
        // the whole window would get the wrong one.
        EXPECT_EQ(control, Find(name)) << "found first elsewhere in the main window";
    }
    // Three slots a column in each wrap panel.
    for (const char16_t* panel : {u"OutWrapPanel", u"InWrapPanel", u"DolbyWrapPanel", u"DTSWrapPanel"}) {
        // The icon of the equaliser is the measure for all panels. Whole-number division rounds
        // the slot down: a panel 50 high has slots of 16, which hold an icon 16 high but not one
        // of 17.
        RECT rect{};
        Find(panel)->GetRect(&rect);
        RECT icon{};
        Find(u"EQ")->GetRect(&icon);
        EXPECT_GE((rect.bottom - rect.top) / 3, icon.bottom - icon.top) << base::Utf16ToUtf8(panel);
    }
}

// Builds the information window, the detail window and the legal window one after another. Each
// load replaces the dialog, so a control found in one window must not be used once the next is
// loaded.
TEST_F(DefaultSkinTest, TheInformationWindowsHoldEveryNameTheirHandlerLooksUp) {
    ASSERT_TRUE(installed_);
    ASSERT_TRUE(LoadWindow("DialogInfo.kvl"));
    EXPECT_EQ(dialog_->GetName(), u"DialogInfo");
    for (const std::u16string& name : std::vector<std::u16string>{u"AudioCodec", u"DriverVer", u"FirmwareVer", u"DirectXVer", u"CPLVer", u"LogoCanvas", u"BtnUrl",
                    u"BtnExit", u"BtnClose", u"BtnDetail", u"BtnLegal"})
        EXPECT_NE(Find(name), nullptr) << base::Utf16ToUtf8(name);
    for (const FeatureLogoRow& row : FeatureLogoTable()) {
        SCOPED_TRACE(base::Utf16ToUtf8(row.logo));
        // The search starts at LogoCanvas and not at the window, so a logo placed outside the
        // canvas does not count. As no handler has run, a logo must be hidden by the document
        // itself.
        CxSkinCtrl* logo = FindControlByName(Find(u"LogoCanvas"), row.logo);
        ASSERT_NE(logo, nullptr);
        EXPECT_FALSE(logo->IsVisible());
    }
    // Fifteen logos fit the canvas.
    RECT canvas{}, logo{};
    Find(u"LogoCanvas")->GetRect(&canvas);
    Find(FeatureLogoTable().front().logo)->GetRect(&logo);
    // The first logo stands for the size of all. Each takes its width and the gap, the last in a
    // row included: five logos 60 wide with a gap of 4, for instance, would need 5 * 64 = 320.
    // Rows are counted without a gap between them.
    EXPECT_GE(canvas.right - canvas.left, kLogosPerRow * (logo.right - logo.left + kLogoGap));
    EXPECT_GE(canvas.bottom - canvas.top, kMaxLogoRows * (logo.bottom - logo.top));
    // The link is a web address in English.
    EXPECT_TRUE(Find(u"BtnUrl")->GetTag().starts_with(u"https://"));

    ASSERT_TRUE(LoadWindow("DialogInfo_DetailWindow.kvl"));
    EXPECT_EQ(dialog_->GetName(), u"DialogInfo_DetailWindow");
    for (const std::u16string& name : std::vector<std::u16string>{u"PanelDetailList", u"item", u"itemVer", u"itemDate", u"ArrowUp", u"ArrowDown", u"DetailWindowExit",
                    u"DetailWindowClose"})
        EXPECT_NE(Find(name), nullptr) << base::Utf16ToUtf8(name);
    auto* list = dynamic_cast<IxSkinPanel*>(Find(u"PanelDetailList"));
    ASSERT_NE(list, nullptr);
    // The list moves up and down by its arrows and is asked with TRUE; the profile strip, which
    // moves left and right, is asked with FALSE in its own test.
    EXPECT_EQ(list->GetPageSize(TRUE), 80);
    // The columns have to be direct children of the list. One nested a level deeper would still be
    // found by name, but fails here.
    for (const char16_t* column : {u"item", u"itemVer", u"itemDate"})
        EXPECT_EQ(Find(column)->GetParent(), Find(u"PanelDetailList")) << base::Utf16ToUtf8(column);

    ASSERT_TRUE(LoadWindow("DialogInfo_Legal.kvl"));
    EXPECT_EQ(dialog_->GetName(), u"DialogInfo_DetailWindow");
    for (const std::u16string& name : std::vector<std::u16string>{u"DetailWindowExit", u"DetailWindowClose"})
        EXPECT_NE(Find(name), nullptr) << base::Utf16ToUtf8(name);
    // Both windows carry the name DialogInfo_DetailWindow, so the missing item column is what
    // tells the legal window from the detail window.
    EXPECT_EQ(Find(u"item"), nullptr);
}

// Looks at the module list from two sides: at its raw bytes on the host, to see the line ends, and
// then through the program's own reader, to see what the modules become.
TEST_F(DefaultSkinTest, TheModuleListIsWindows1252WithCrlfLineEnds) {
    ASSERT_TRUE(installed_);
    const std::filesystem::path path = folder_ / "C" / panel_machine::kProgramHost / "Information.info";
    // Opened in binary mode, because text mode may turn CRLF into a single line feed on some hosts
    // and the check below would then have nothing to see.
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    for (size_t i = bytes.find('\n'); i != std::string::npos; i = bytes.find('\n', i + 1)) {
        // Checked before bytes[i - 1] is read: for a line feed at position 0 the unsigned index
        // would wrap round to a huge number.
        ASSERT_GT(i, 0u);
        EXPECT_EQ(bytes[i - 1], '\r') << "line end at " << i;
    }
    const std::vector<InformationModule> modules = ReadInformationInfo(panel_machine::kProgramFolder);
    // Five is a lower limit, so more modules may be added to the list without touching the test.
    ASSERT_GE(modules.size(), 5u);
    bool accented = false;
    for (const InformationModule& module : modules) {
        EXPECT_FALSE(module.name.empty());
        EXPECT_FALSE(module.version.empty());
        EXPECT_FALSE(module.date.empty());
        // The letter U+00E9 is the single byte E9 in Windows-1252 but two bytes, C3 A9, in UTF-8.
        // A module name that holds it after reading shows that the byte was taken as that
        // character; names in plain ASCII would look the same either way.
        accented = accented || module.name.find(u'\u00E9') != std::u16string::npos;
    }
    EXPECT_TRUE(accented);
}

// The add dialog's entry template, the built-in profiles and the factory
// settings lie where the program looks for them.
TEST_F(DefaultSkinTest, TheProfileTemplateAndTheFactorySettingsAreInstalled) {
    ASSERT_TRUE(installed_);
    const std::filesystem::path program = folder_ / "C" / panel_machine::kProgramHost;
    for (const char* file : {"profile/UserDefineFormwork.kvl", "FactoryDefault.xml"})
        EXPECT_TRUE(std::filesystem::is_regular_file(program / file)) << file;
    // Here the folder of built-in profiles just has to exist. What lies in it is read by the test
    // of the profile strip.
    EXPECT_TRUE(std::filesystem::is_directory(program / "profile" / "default"));
}

// The add and delete profile dialogs: the list is a combo box, and every
// message their handlers show has its text.
TEST_F(DefaultSkinTest, TheProfileDialogsListInAComboAndHaveTheirMessages) {
    ASSERT_TRUE(installed_);
    ASSERT_TRUE(LoadWindow("Dialog_DelProFile.kvl"));
    // The control is asked for as a combo box, since a plain control under this name would pass
    // the name test of the window table.
    EXPECT_NE(dynamic_cast<IxSkinComboBox*>(Find(u"DelProfileBox")), nullptr);
    // These keys are listed by hand, because the scan of the documents finds a key only where a
    // document mentions it.
    for (const char16_t* key :
         {u"ml_PanelProfile_ProfileName_Prompt", u"ml_PanelProfile_ProfileName_Invalid",
          u"ml_PanelProfile_HasTheSameUserDefineName", u"ml_PanelProfile_ProfileName_SaveError",
          u"ml_PanelProfile_ProfileName_DeleteConfirm", u"ml_PanelProfile_ProfileName_DeleteError",
          u"ml_DialogMsgBox_Error", u"ml_DialogMsgBox_Warning", u"ml_DialogMsgBox_Confirm"})
        EXPECT_FALSE(language_.GetLanguageString(key).empty()) << base::Utf16ToUtf8(key);
}

// A combo box shows its chosen item only inside its label area, which is
// empty unless the markup gives it; without a background it is not seen at
// all. So every combo of the skin names both, and its label keeps clear of
// the drop arrow the face draws in its right slice.
TEST_F(DefaultSkinTest, EveryComboBoxHasALabelAreaAndABackground) {
    // The width the arrow takes at the right end of the box. A box 120 wide leaves the label room
    // up to 105, so a label at 5 may be 100 wide but not 101.
    constexpr int kComboArrowSlice = 15;
    ASSERT_TRUE(installed_);
    // Works on the tag's text, since the question is what the document names and not what the
    // built control ends up with. The tag is taken to end at its first ">", so an attribute's
    // value must not contain one; line breaks inside the tag do no harm.
    const std::regex combo("<ComboBox [^>]*>");
    const std::regex name("Name=\"([^\"]*)\"");
    // Accepts a quoted whole number above zero and nothing else: "12" fits, while "0" and "012" do
    // not.
    const std::regex positive("=\"[1-9][0-9]*\"");
    int combos = 0;
    for (const auto& file : std::filesystem::directory_iterator(SkinHostFolder())) {
        if (file.path().extension() != ".kvl") continue;
        std::ifstream in(file.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (auto found = std::sregex_iterator(text.begin(), text.end(), combo); found != std::sregex_iterator();
             ++found) {
            ++combos;
            const std::string tag = found->str();
            std::smatch named;
            std::regex_search(tag, named, name);
            // For a tag without a Name, named[1] is an unmatched group whose text is empty, and
            // the trace then shows just the file.
            SCOPED_TRACE(file.path().filename().string() + " " + named[1].str());
            for (const char* attribute : {"Label.Width", "Label.Height"}) {
                const size_t at = tag.find(std::string(" ") + attribute + "=");
                ASSERT_NE(at, std::string::npos) << attribute;
                // The offset steps over the blank and the attribute's name to the equals sign, and
                // match_continuous makes the pattern begin right there. Without it, a positive
                // number in a later attribute would pass for a label whose own width is 0.
                EXPECT_TRUE(std::regex_search(tag.substr(at + 1 + std::string(attribute).size()), positive,
                                              std::regex_constants::match_continuous))
                    << attribute;
            }
            EXPECT_NE(tag.find(" Image.Background=\""), std::string::npos);
            // Reads an attribute as a whole number and gives -1 when it is missing or not made of
            // digits alone. The blank in front keeps "Width" from being found inside
            // "Label.Width". A box without a Width yields -1 - 15 = -16, which no label that got
            // this far can meet.
            const auto number = [&](const char* attribute) {
                std::smatch value;
                const std::regex pattern(std::string(" ") + attribute + "=\"([0-9]+)\"");
                return std::regex_search(tag, value, pattern) ? std::stoi(value[1].str()) : -1;
            };
            EXPECT_LE(number("Label.Left") + number("Label.Width"), number("Width") - kComboArrowSlice)
                << "the label runs under the drop arrow";
        }
    }
    EXPECT_GT(combos, 0);
}

}  // namespace

namespace {

// Returns the file's bytes unchanged, with no conversion of line ends, and an empty string if the
// file cannot be opened.
std::string ReadProfileSkinFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// What a profile document may hold (the words its readers know).
struct ProfileVocabularyCheck final : IProfileControllerListener {
    // The root arrives with a reference that the listener has to release, and that happens after
    // the walk. A null root leaves loaded false and is neither walked nor released.
    void OnDocumentLoaded(IXmlObject* root) override {
        loaded = root != nullptr && root->GetName() == u"Profile";
        if (root != nullptr) Walk(root, 0);
        if (root != nullptr) root->Release();
    }
    void OnParseError(LPCWSTR) override { loaded = false; }
    // The depth fixes the element's name: Profile at 0, Endpoint at 1, ApoEffect at 2 and Property
    // at 3; min(depth, 3) asks for Property at any deeper level too. An Endpoint inside another
    // Endpoint is thus noted as strange.
    void Walk(IXmlObject* node, int depth) {
        static const char16_t* const kElements[] = {u"Profile", u"Endpoint", u"ApoEffect", u"Property"};
        if (node->GetName() != kElements[std::min(depth, 3)]) strange.push_back(base::Utf16ToUtf8(node->GetName()));
        if (node->GetName() == u"Property") {
            ++properties;
            std::u16string name, value;
            // The count is tested first, so the first attribute is asked for only when all six are
            // there. That one must be called Name.
            if (node->GetAttributeCount() != 6 || node->GetAttribute(0, name, value) == 0 || name != u"Name")
                strange.push_back("a Property without its six attributes");
        }
        for (int i = 0; i < node->GetChildCount(); ++i) Walk(node->GetChild(i), depth + 1);
    }
    bool loaded = false;
    int properties = 0;
    // What was out of place is collected here and not reported at once, so the walk goes on to the
    // end and the test can report it under the document's name.
    std::vector<std::string> strange;
};

}  // namespace

// The profile strip of the main window, its entries and the profiles and
// factory settings the program folder ships.
TEST_F(DefaultSkinTest, TheProfileStripAndItsShippedProfilesHoldWhatTheStripReads) {
    ASSERT_TRUE(installed_);
    ASSERT_TRUE(LoadWindow("MainWindow.kvl"));
    for (const char16_t* name : {u"PanelProfileList", u"ScrollLeft", u"ScrollRight", u"AddProfile", u"DeleteProfile"})
        EXPECT_NE(Find(name), nullptr) << base::Utf16ToUtf8(name);
    auto* list = dynamic_cast<IxSkinPanel*>(Find(u"PanelProfileList"));
    ASSERT_NE(list, nullptr);
    // A page size of 0 would give a scroll by one page no distance to cover.
    EXPECT_GT(list->GetPageSize(FALSE), 0);
    const std::filesystem::path profiles = folder_ / "C" / panel_machine::kProgramHost / "profile";
    const std::regex key("ml_[A-Za-z0-9_]+");
    std::vector<std::string> entries;
    // directory_iterator does not enter sub-folders, so going through profiles does not meet the
    // files of default a second time.
    for (const std::filesystem::path& folder : {profiles / "default", profiles}) {
        for (const auto& file : std::filesystem::directory_iterator(folder)) {
            if (file.path().extension() != ".kvl") continue;
            const std::string name = file.path().filename().string();
            SCOPED_TRACE(name);
            const std::string text = ReadProfileSkinFile(file.path());
            // The add dialog fills the template: no comment, no text between elements.
            EXPECT_EQ(text.find("<!--"), std::string::npos);
            // Looks for a ">" that is followed, after any blanks and line ends, by something other
            // than "<". "<A> <B>" passes and "<A>x<B>" does not. The last class excludes white
            // space too, or the blanks themselves would count as text.
            EXPECT_FALSE(std::regex_search(text, std::regex(">[ \t\r\n]*[^< \t\r\n]")));
            for (auto match = std::sregex_iterator(text.begin(), text.end(), key); match != std::sregex_iterator(); ++match)
                EXPECT_FALSE(language_.GetLanguageString(base::Utf8ToUtf16(match->str())).empty()) << match->str();
            // Each builds one radio button of the strip's group in the list.
            const std::u16string path = base::Utf8ToUtf16(std::string("C:\\Program Files\\Orvanta RGB 7.1\\profile\\") +
                                                          (folder == profiles ? "" : "default\\") + name);
            // The wrapper stands for the list as the parent to build into. Nothing takes the
            // entries of earlier rounds out of the list again, which does no harm, as just the
            // type and group of the new one are read.
            IKvlObject* wrapper = CKvlCanvas::CreateInstance(controller_->Context(), dynamic_cast<IxSkinObject*>(list));
            ASSERT_NE(wrapper, nullptr);
            // LoadInto returns the document's root, so that element must itself be a radio button,
            // not merely contain one. The rectangle gives it 72 by 24 pixels.
            auto* entry = dynamic_cast<CxSkinRadioButton*>(controller_->LoadInto(path.c_str(), wrapper, RECT{0, 2, 72, 26}));
            wrapper->Release();
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->GetGroupName(), u"ProfileEntries");
            entries.push_back(name);
            // An entry from the default folder must have its settings beside it under the same
            // name, Name.profile for Name.kvl. The documents of the folder above are counted in
            // entries but end their round here.
            if (folder == profiles) continue;
            EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(file.path()).replace_extension(".profile")));
        }
    }
    std::sort(entries.begin(), entries.end());
    // The whole sorted list is compared, so a document too many fails as well as a missing one.
    EXPECT_EQ(entries, (std::vector<std::string>{"Gaming.kvl", "Movie.kvl", "Music.kvl", "UserDefine.kvl",
                                                 "UserDefineFormwork.kvl"}));
    // Every shipped document reads, in the profile words only.
    std::vector<std::filesystem::path> documents = {folder_ / "C" / panel_machine::kProgramHost / "FactoryDefault.xml"};
    for (const auto& file : std::filesystem::directory_iterator(profiles / "default"))
        if (file.path().extension() == ".profile") documents.push_back(file.path());
    for (const std::filesystem::path& document : documents) {
        SCOPED_TRACE(document.filename().string());
        // A new check for each document, since its counter and its list of strange words add up
        // over a walk.
        ProfileVocabularyCheck check;
        CProfileControl* reader = CProfileControl::GetInstance();
        ASSERT_NE(reader, nullptr);
        // The reader now holds a pointer to a local variable. Nothing up to SetListener(nullptr)
        // may leave the loop, which is why Load is checked with EXPECT: a fatal assertion there
        // would leave the shared reader with a dangling pointer.
        reader->SetListener(&check);
        // Turns the host's path into the machine's: the part below folder_/C is put after "C:\\"
        // and its slashes become backslashes, so folder_/C/x/FactoryDefault.xml is loaded as
        // C:\x\FactoryDefault.xml.
        const std::string relative = std::filesystem::relative(document, folder_ / "C").generic_string();
        std::string windowsPath = "C:\\" + relative;
        std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
        EXPECT_EQ(reader->Load(base::Utf8ToUtf16(windowsPath).c_str()), 1);
        reader->SetListener(nullptr);
        EXPECT_TRUE(check.loaded);
        // A document of the right root but without a single Property would otherwise pass, as
        // nothing in it is strange.
        EXPECT_GT(check.properties, 0);
        // The message is evaluated when the expectation fails, and the list then has at least one
        // entry, so front() is not called on an empty one.
        EXPECT_TRUE(check.strange.empty()) << check.strange.front();
    }
    // Released once after the last document and not within the loop, where the next round still
    // needs the reader.
    CProfileControl::GetInstance()->Release();
}
