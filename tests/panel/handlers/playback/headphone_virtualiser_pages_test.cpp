// The headphone / virtual-speaker virtualiser's pages and the second
// headphone virtualiser's: the visibility and enable matrix, the one
// channel read behind the gate and the stereo flag, the switch with its
// exclusions and refusals, the settings, the reduced pages and the change
// tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/handlers/playback/headphone_virtualiser_v2_handler.h"
#include "panel/handlers/playback/headphone_virtualiser_handler.h"
#include "panel/shell/main_window_messages.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/skin_ctrl.h"
#include "platform/ui/window_api.h"
#include "tests/panel/handlers/playback/effect_page_fixture.h"

namespace effect_test {
namespace {

// The full page's 23 controls in their order, and which of them belong to a
// renderer group.
struct VirtualiserControlCase {
    const char* name;
    bool inGroup;
};
const VirtualiserControlCase kVirtualiserControlCases[] = {
    {"WarningContent", false}, {"MainContent", false}, {"TitleDolbyHPVS", false}, {"TitleCheckDolbyHPVS", false},
    {"BtnEnableDolbySurroundEffect", false}, {"BtnEnableHP", true}, {"TitleCheckDolbyHP", true},
    {"BtnEnableVS", true}, {"TitleCheckDolbyVS", true}, {"BSDHP", false}, {"LogoHP", true},
    {"BtnHPDH1", true}, {"ImgHPDH1", true}, {"BtnHPDH2", true}, {"ImgHPDH2", true}, {"BtnHPDH3", true},
    {"ImgHPDH3", true}, {"BSDVS", false}, {"LogoVS", true}, {"BtnVSSmall", true}, {"BtnVSLarge", true},
    {"ImgVSSmall", true}, {"ImgVSLarge", true},
};

// Flat, so each control's own flags are what the page set.
std::string VirtualiserPageMarkup() {
    std::string markup;
    for (const VirtualiserControlCase& control : kVirtualiserControlCases) {
        const std::string name = control.name;
        const bool button = name.rfind("Btn", 0) == 0;
        markup += std::string(button ? "<Button" : "<TextBlock") + " Name=\"" + name +
                  "\" Width=\"20\" Height=\"20\"" + (button ? "" : " Text=\"t\"") + "/>";
    }
    return markup + "<Button Name=\"ChannelsSetting\" Width=\"20\" Height=\"20\"/>";
}

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

class VirtualiserPageTest : public shell_test::ShellTest {
protected:
    VirtualiserPageTest()
        : host_(*app_, HostFileOf("DesignDictResource.kvl").parent_path(), log_,
                [this](const std::u16string&) { return describe_ ? describe_() : std::string(); }) {
        app_->driver.device = {{u"Enable_DHDVS_LFX", 0},     {u"DHDVS_USEDH", 1},
                               {u"DH_Mode", 0},              {u"DVS_Mode", 0},
                               {u"DevChannelNumControl", 2}, {u"Enable_SURRSENS_LFX", 1},
                               {u"Enable_TOVREN_HPSPK_LFX", 1}, {u"GFSControl", 1},
                               {u"Enable_DHV2_LFX", 0},      {u"EnableVirtualSurroundEffect", 0},
                               {u"VirtualSurroundRoomSize", 0}};
        app_->driver.defaultRender = {{u"DevChannelNumControl", 2}};
    }
    ~VirtualiserPageTest() override { host_.Close(); }

    template <typename Handler>
    Handler* Open(const std::string& page, const std::string& markup) {
        page_ = host_.Open(page, markup);
        dialog_ = host_.Dialog();
        return dynamic_cast<Handler*>(page_);
    }
    CDolbyHPVSHandler* OpenFull(const std::string& page = "HeadPhoneDolbyHPVS") {
        return Open<CDolbyHPVSHandler>(page, VirtualiserPageMarkup());
    }
    CxSkinCtrl* Control(const char16_t* name) { return dynamic_cast<CBaseHandler*>(page_)->FindControl(name); }
    bool Visible(const char16_t* name) { return Control(name)->IsVisible() != FALSE; }
    bool Enabled(const char16_t* name) { return Control(name)->GetEnabledFlag() != FALSE; }
    bool Checked(const char16_t* name) {
        auto* button = dynamic_cast<IxSkinButton*>(Control(name));
        return button != nullptr && button->GetCheck() != FALSE;
    }
    void Restart() {
        app_->driver.Clear();
        log_.clear();
    }
    std::vector<std::string> Writes() const { return app_->driver.Lines("Set "); }
    std::vector<std::string> Reports() const { return LogLines("report "); }

    PageHost host_;
    CUIDialog* dialog_ = nullptr;
    IHandler* page_ = nullptr;
    std::function<std::string()> describe_;
};

// Every (renderer, room, speaker room, switch): each control is shown by its
// rule and, only when shown, enabled as the switch says if it is in a group.
TEST_F(VirtualiserPageTest, TheVisibilityAndEnableMatrixOverEveryControl) {
    CDolbyHPVSHandler* page = OpenFull();
    ASSERT_NE(page, nullptr);
    for (LONG useHeadphone : {0, 1})
        for (LONG room : {0, 1, 2})
            for (LONG speakerRoom : {0, 1})
                for (LONG on : {0, 1}) {
                    SCOPED_TRACE("USEDH " + std::to_string(useHeadphone) + ", DH " + std::to_string(room) + ", DVS " +
                                 std::to_string(speakerRoom) + ", switch " + std::to_string(on));
                    app_->driver.device[u"DHDVS_USEDH"] = useHeadphone;
                    app_->driver.device[u"DH_Mode"] = room;
                    app_->driver.device[u"DVS_Mode"] = speakerRoom;
                    app_->driver.device[u"Enable_DHDVS_LFX"] = on;
                    // A hidden control keeps whatever enabling it had.
                    for (const VirtualiserControlCase& control : kVirtualiserControlCases)
                        Control(Wide(control.name).c_str())->EnableWindow(TRUE, FALSE);
                    page->RefreshPage();
                    for (const VirtualiserControlCase& control : kVirtualiserControlCases) {
                        const std::string name = control.name;
                        bool shown = name != "WarningContent";
                        if (name == "BSDHP") shown = useHeadphone == 1;
                        if (name.rfind("ImgHPDH", 0) == 0) shown = useHeadphone == 1 && room == name.back() - '1';
                        if (name == "BSDVS") shown = useHeadphone == 0;
                        if (name == "ImgVSSmall") shown = useHeadphone == 0 && speakerRoom == 0;
                        if (name == "ImgVSLarge") shown = useHeadphone == 0 && speakerRoom == 1;
                        const std::u16string wide = Wide(name);
                        EXPECT_EQ(Visible(wide.c_str()), shown) << name;
                        EXPECT_EQ(Enabled(wide.c_str()), !shown || !control.inGroup || on == 1) << name;
                    }
                    EXPECT_EQ(Checked(u"BtnEnableDolbySurroundEffect"), on == 1);
                    EXPECT_EQ(Checked(u"BtnEnableHP"), useHeadphone == 1);
                    EXPECT_EQ(Checked(u"BtnEnableVS"), useHeadphone == 0);
                    EXPECT_EQ(Checked(u"BtnHPDH1"), room == 0);
                    EXPECT_EQ(Checked(u"BtnHPDH2"), room == 1);
                    EXPECT_EQ(Checked(u"BtnHPDH3"), room == 2);
                    EXPECT_EQ(Checked(u"BtnVSSmall"), speakerRoom == 0);
                    EXPECT_EQ(Checked(u"BtnVSLarge"), speakerRoom == 1);
                }
}

// The gate and the stereo flag come from one read of the current endpoint:
// the default render endpoint's count never hides what the gate showed.
TEST_F(VirtualiserPageTest, TheGateAndTheStereoFlagReadTheCurrentEndpointOnce) {
    const struct {
        const char* what;
        LONG current;  // -1: unreadable
        LONG defaultRender;
        bool stereo;
    } rows[] = {
        {"stereo current, eight-channel default render", 2, 8, true},
        {"eight-channel current, stereo default render", 8, 2, false},
        {"six channels", 6, 2, false},
        {"unreadable current", -1, 2, false},
        {"stereo current, unreadable default render", 2, -1, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        app_->driver.device[u"Enable_DHDVS_LFX"] = 1;
        app_->driver.device.erase(u"DevChannelNumControl");
        app_->driver.defaultRender.erase(u"DevChannelNumControl");
        if (row.current >= 0) app_->driver.device[u"DevChannelNumControl"] = row.current;
        if (row.defaultRender >= 0) app_->driver.defaultRender[u"DevChannelNumControl"] = row.defaultRender;
        CDolbyHPVSHandler* page = OpenFull();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->IsStereo(), row.stereo);
        EXPECT_EQ(Visible(u"MainContent"), row.stereo);
        EXPECT_EQ(Visible(u"WarningContent"), !row.stereo);
        // Without two channels the page's controls stay as the markup made them.
        EXPECT_EQ(Checked(u"BtnEnableDolbySurroundEffect"), row.stereo);
        // A later switch keeps the same answer.
        app_->driver.device[u"Enable_DHDVS_LFX"] = 0;
        page->Enable();
        EXPECT_EQ(Visible(u"MainContent"), row.stereo);
    }
}

TEST_F(VirtualiserPageTest, SwitchingOnTurnsTheRivalsOffBeforeThePageIsUpdated) {
    CDolbyHPVSHandler* page = OpenFull();
    ASSERT_NE(page, nullptr);
    ASSERT_FALSE(Enabled(u"BtnHPDH1"));
    describe_ = [this] { return Enabled(u"BtnHPDH1") ? std::string("groups on") : std::string("groups off"); };
    Restart();
    EXPECT_EQ(page->Click(u"BtnEnableDolbySurroundEffect"), TRUE);
    EXPECT_EQ(Writes(), (std::vector<std::string>{"Set Enable_DHDVS_LFX=1", "Set Enable_SURRSENS_LFX=0",
                                                  "Set Enable_TOVREN_HPSPK_LFX=0", "Set GFSControl=0"}));
    EXPECT_EQ(Reports(), (std::vector<std::string>{"report Enable_SURRSENS_LFX 1 = groups off",
                                                   "report Enable_TOVREN_HPSPK_LFX 1 = groups off",
                                                   "report Enable_DHDVS_LFX 1 = groups on"}));
    EXPECT_TRUE(Checked(u"BtnEnableDolbySurroundEffect"));
    // Off: no exclusions.
    Restart();
    page->Enable();
    EXPECT_EQ(Writes(), std::vector<std::string>{"Set Enable_DHDVS_LFX=0"});
    EXPECT_EQ(Reports(), std::vector<std::string>{"report Enable_DHDVS_LFX 1 = groups off"});
    EXPECT_FALSE(Checked(u"BtnEnableDolbySurroundEffect"));
}

// A refused switch shows the value the device kept: a refused switch-off
// leaves the effect running, so the check stays on.
TEST_F(VirtualiserPageTest, ARefusedSwitchShowsTheValueReadAndNothingElseHappens) {
    const struct {
        const char* what;
        LONG device;  // -1: unreadable
        const char* write;
        bool checked;
    } rows[] = {
        {"refused switch-off", 1, "Set Enable_DHDVS_LFX=0", true},
        {"refused switch-off at 2", 2, "Set Enable_DHDVS_LFX=0", true},
        {"refused switch-on", 0, "Set Enable_DHDVS_LFX=1", false},
        {"unreadable, refused switch-on", -1, "Set Enable_DHDVS_LFX=1", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        app_->driver.device[u"Enable_DHDVS_LFX"] = row.device < 0 ? 0 : row.device;
        CDolbyHPVSHandler* page = OpenFull();
        ASSERT_NE(page, nullptr);
        if (row.device < 0) app_->driver.unreadable.insert(u"Enable_DHDVS_LFX");
        dynamic_cast<IxSkinButton*>(Control(u"BtnEnableDolbySurroundEffect"))->SetCheck(!row.checked, FALSE);
        app_->driver.unwritable = {u"Enable_DHDVS_LFX"};
        Restart();
        EXPECT_EQ(page->Enable(), 1);
        EXPECT_EQ(Writes(), std::vector<std::string>{row.write});
        EXPECT_TRUE(Reports().empty());
        EXPECT_EQ(Checked(u"BtnEnableDolbySurroundEffect"), row.checked);
        app_->driver.unwritable.clear();
        app_->driver.unreadable.clear();
    }
}

TEST_F(VirtualiserPageTest, EveryButtonWritesItsSettingRefreshesAndReportsWithFlagZero) {
    app_->driver.device[u"Enable_DHDVS_LFX"] = 1;
    CDolbyHPVSHandler* page = OpenFull();
    ASSERT_NE(page, nullptr);
    const struct {
        const char16_t* button;
        const char* write;
        const char* report;
    } rows[] = {
        {u"BtnEnableVS", "Set DHDVS_USEDH=0", "report DHDVS_USEDH 0"},
        {u"BtnVSLarge", "Set DVS_Mode=1", "report DVS_Mode 0"},
        {u"BtnVSSmall", "Set DVS_Mode=0", "report DVS_Mode 0"},
        {u"BtnEnableHP", "Set DHDVS_USEDH=1", "report DHDVS_USEDH 0"},
        {u"BtnHPDH3", "Set DH_Mode=2", "report DH_Mode 0"},
        {u"BtnHPDH2", "Set DH_Mode=1", "report DH_Mode 0"},
        {u"BtnHPDH1", "Set DH_Mode=0", "report DH_Mode 0"},
    };
    for (const auto& row : rows) {
        Restart();
        EXPECT_EQ(page->Click(row.button), TRUE);
        EXPECT_EQ(Writes(), std::vector<std::string>{row.write});
        EXPECT_EQ(Reports(), std::vector<std::string>{row.report});
        EXPECT_TRUE(Checked(row.button));
    }
    // Choosing the virtual speaker hides the headphone backdrop and images
    // and shows the speaker backdrop and exactly one speaker room image.
    page->SetVSMode(1);
    page->SetUseDH(0);
    EXPECT_FALSE(Visible(u"BSDHP"));
    EXPECT_FALSE(Visible(u"ImgHPDH1") || Visible(u"ImgHPDH2") || Visible(u"ImgHPDH3"));
    EXPECT_TRUE(Visible(u"BSDVS"));
    EXPECT_FALSE(Visible(u"ImgVSSmall"));
    EXPECT_TRUE(Visible(u"ImgVSLarge"));
    // A refused setting is reported all the same; the page shows the device.
    app_->driver.unwritable = {u"DVS_Mode"};
    Restart();
    EXPECT_EQ(page->SetVSMode(0), 1);
    EXPECT_EQ(Reports(), std::vector<std::string>{"report DVS_Mode 0"});
    EXPECT_TRUE(Checked(u"BtnVSLarge"));
    EXPECT_TRUE(Visible(u"ImgVSLarge"));
    // Names not its own answer 0.
    EXPECT_EQ(page->Click(u"btnenablehp"), FALSE);
    EXPECT_EQ(page->Click(u"Other"), FALSE);
}

TEST_F(VirtualiserPageTest, ChannelsSettingOpensTheEndpointsSettingPage) {
    CDolbyHPVSHandler* page = OpenFull();
    ASSERT_NE(page, nullptr);
    Pump();
    EXPECT_EQ(page->Click(u"ChannelsSetting"), TRUE);
    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, dialog_->m_hWnd, kMsgOpenSettingPage, kMsgOpenSettingPage, PM_REMOVE));
}

TEST_F(VirtualiserPageTest, TheChangeTestStopsAtASwitchOffOnBothSides) {
    CDolbyHPVSHandler* page = OpenFull();
    ASSERT_NE(page, nullptr);
    const struct {
        const char* what;
        const char16_t* property;
        LONG device, cached;
        LONG switchDevice, switchCached;
        bool modified;
    } rows[] = {
        {"nothing differs", u"DH_Mode", 0, 0, 1, 1, false},
        {"the switch differs", u"DH_Mode", 0, 0, 1, 0, true},
        {"room differs, switch off on both sides", u"DH_Mode", 2, 0, 0, 0, false},
        {"room differs, switch on", u"DH_Mode", 2, 0, 1, 1, true},
        {"speaker room differs, switch on", u"DVS_Mode", 1, 0, 1, 1, true},
        {"renderer differs, switch on", u"DHDVS_USEDH", 0, 1, 1, 1, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        app_->driver.device = app_->driver.cache = {{u"Enable_DHDVS_LFX", 0}, {u"DHDVS_USEDH", 1},
                                                    {u"DH_Mode", 0}, {u"DVS_Mode", 0}};
        app_->driver.device[u"Enable_DHDVS_LFX"] = row.switchDevice;
        app_->driver.cache[u"Enable_DHDVS_LFX"] = row.switchCached;
        app_->driver.device[row.property] = row.device;
        app_->driver.cache[row.property] = row.cached;
        EXPECT_EQ(page->IsModified(), row.modified);
    }
}

TEST_F(VirtualiserPageTest, DefaultsAreWrittenOnlyWhenTheSwitchCannotBeRead) {
    app_->driver.byType[7] = {{u"Enable_DHDVS_LFX", 1}, {u"DH_Mode", 2}};
    app_->driver.byType[1] = {};
    CDolbyHPVSHandler::InitEndpointDefaults(7);
    EXPECT_TRUE(app_->driver.Lines("SetByType ").empty());
    CDolbyHPVSHandler::InitEndpointDefaults(1);
    EXPECT_EQ(app_->driver.Lines("SetByType "),
              (std::vector<std::string>{"SetByType 1 Enable_DHDVS_LFX=0", "SetByType 1 DH_Mode=0",
                                        "SetByType 1 DVS_Mode=0", "SetByType 1 DHDVS_USEDH=0"}));
}

// --- The reduced page ---

std::string ReducedPageMarkup() {
    std::string markup;
    for (const char* button : {"BtnEnableDolbySurroundEffect", "BtnHPDH1", "BtnHPDH2", "BtnHPDH3"})
        markup += std::string("<Button Name=\"") + button + "\" Width=\"20\" Height=\"20\"/>";
    for (const char* label : {"TitleCheckDolbyHPVS", "BSDHP", "ImgHPDH1", "ImgHPDH2", "ImgHPDH3"})
        markup += std::string("<TextBlock Name=\"") + label + "\" Width=\"20\" Height=\"20\" Text=\"t\"/>";
    return markup;
}

TEST_F(VirtualiserPageTest, TheReducedPageShowsItsSwitchOnOnlyAtOneAndItsRoom) {
    const struct {
        LONG on, room;
        bool checked;
        int roomShown;  // -1: none
    } rows[] = {{1, 0, true, 0}, {1, 2, true, 2}, {2, 1, false, 1}, {0, 3, false, -1}, {1, -1, true, -1}};
    for (const auto& row : rows) {
        SCOPED_TRACE("switch " + std::to_string(row.on) + ", room " + std::to_string(row.room));
        app_->driver.device[u"EnableVirtualSurroundEffect"] = row.on;
        app_->driver.device[u"VirtualSurroundRoomSize"] = row.room;
        app_->driver.device[u"DevChannelNumControl"] = 8;  // no gate
        auto* page = Open<CVirtualDolbyHPVSHandler>("SpeakerVirtualDolbyHPVS", ReducedPageMarkup());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->GetName(), u"SpeakerVirtualDolbyHPVSHandler");
        EXPECT_EQ(Checked(u"BtnEnableDolbySurroundEffect"), row.checked);
        EXPECT_EQ(Enabled(u"TitleCheckDolbyHPVS"), row.checked);
        EXPECT_EQ(Enabled(u"BSDHP"), row.checked);
        const char16_t* buttons[] = {u"BtnHPDH1", u"BtnHPDH2", u"BtnHPDH3"};
        const char16_t* images[] = {u"ImgHPDH1", u"ImgHPDH2", u"ImgHPDH3"};
        for (int room = 0; room < 3; ++room) {
            EXPECT_EQ(Checked(buttons[room]), room == row.roomShown);
            EXPECT_EQ(Visible(images[room]), room == row.roomShown);
        }
        EXPECT_FALSE(page->IsModified());
    }
}

TEST_F(VirtualiserPageTest, TheReducedPageTogglesWritesTheRoomAndIgnoresTheRenderer) {
    app_->driver.device[u"EnableVirtualSurroundEffect"] = 2;
    auto* page = Open<CVirtualDolbyHPVSHandler>("SpeakerVirtualDolbyHPVS", ReducedPageMarkup());
    ASSERT_NE(page, nullptr);
    Restart();
    EXPECT_EQ(page->Click(u"BtnEnableDolbySurroundEffect"), TRUE);
    EXPECT_EQ(Writes(), std::vector<std::string>{"Set EnableVirtualSurroundEffect=1"});
    EXPECT_EQ(Reports(), std::vector<std::string>{"report EnableVirtualSurroundEffect 1"});
    EXPECT_TRUE(Checked(u"BtnEnableDolbySurroundEffect"));
    Restart();
    EXPECT_EQ(page->Click(u"BtnHPDH3"), TRUE);
    EXPECT_EQ(Writes(), std::vector<std::string>{"Set VirtualSurroundRoomSize=2"});
    EXPECT_EQ(Reports(), std::vector<std::string>{"report VirtualSurroundRoomSize 1"});
    EXPECT_TRUE(Visible(u"ImgHPDH3"));
    Restart();
    EXPECT_EQ(page->SetUseDH(1), 1);
    EXPECT_EQ(page->SetVSMode(1), 1);
    EXPECT_EQ(page->Click(u"BtnEnableHP"), FALSE);
    EXPECT_EQ(page->Click(u"ChannelsSetting"), FALSE);
    EXPECT_TRUE(Writes().empty());
    EXPECT_TRUE(Reports().empty());
    // Kept: its writes are reported untested; the page shows the device.
    app_->driver.unwritable = {u"EnableVirtualSurroundEffect"};
    page->Enable();
    EXPECT_EQ(Reports(), std::vector<std::string>{"report EnableVirtualSurroundEffect 1"});
    EXPECT_TRUE(Checked(u"BtnEnableDolbySurroundEffect"));
}

// --- The second headphone virtualiser ---

std::string Hpv2PageMarkup() {
    return "<Button Name=\"BtnEnableDolbySurroundEffect\" Width=\"20\" Height=\"20\"/>"
           "<TextBlock Name=\"TitleCheckDolbyHP\" Width=\"20\" Height=\"20\" Text=\"t\"/>"
           "<TextBlock Name=\"BSDHP\" Width=\"20\" Height=\"20\" Text=\"t\"/>"
           "<Button Name=\"ChannelsSetting\" Width=\"20\" Height=\"20\"/>";
}

TEST_F(VirtualiserPageTest, TheSecondVirtualiserIsOneSwitchReportedWhetherTakenOrNot) {
    const struct {
        const char* page;
        const char16_t* property;
        const char* name;
    } pages[] = {{"HeadPhoneDolbyHPV2", u"Enable_DHV2_LFX", "HeadPhoneDolbyHPV2Handler"},
                 {"SpeakerVirtualDolbyHPV2", u"EnableVirtualSurroundEffect", "SpeakerVirtualDolbyHPV2Handler"}};
    for (const auto& shown : pages) {
        SCOPED_TRACE(shown.page);
        const std::string property(std::u16string_view(shown.property).begin(), std::u16string_view(shown.property).end());
        app_->driver.device[shown.property] = 2;         // off: on only at 1
        app_->driver.device[u"DevChannelNumControl"] = 6;  // no gate
        auto* page = Open<CDolbyHPV2Page>(shown.page, Hpv2PageMarkup());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->GetName(), Wide(shown.name));
        EXPECT_FALSE(Checked(u"BtnEnableDolbySurroundEffect"));
        EXPECT_FALSE(Enabled(u"BSDHP"));
        Restart();
        EXPECT_EQ(page->Click(u"BtnEnableDolbySurroundEffect"), TRUE);
        // No rival is written.
        EXPECT_EQ(Writes(), std::vector<std::string>{"Set " + property + "=1"});
        EXPECT_EQ(Reports(), std::vector<std::string>{"report " + property + " 1"});
        EXPECT_TRUE(Checked(u"BtnEnableDolbySurroundEffect"));
        EXPECT_TRUE(Enabled(u"TitleCheckDolbyHP"));
        // Refused: reported all the same, the page shows the device's value.
        app_->driver.unwritable = {shown.property};
        Restart();
        EXPECT_EQ(page->Enable(), 1);
        EXPECT_EQ(Writes(), std::vector<std::string>{"Set " + property + "=0"});
        EXPECT_EQ(Reports(), std::vector<std::string>{"report " + property + " 1"});
        EXPECT_TRUE(Checked(u"BtnEnableDolbySurroundEffect"));
        app_->driver.unwritable.clear();
        EXPECT_EQ(page->Click(u"ChannelsSetting"), FALSE);
    }
}

TEST_F(VirtualiserPageTest, OnlyTheFullSecondVirtualiserPageCanBeModified) {
    auto* full = Open<CDolbyHPV2Page>("SpeakerDolbyHPV2", Hpv2PageMarkup());
    ASSERT_NE(full, nullptr);
    app_->driver.device[u"Enable_DHV2_LFX"] = 1;
    app_->driver.cache[u"Enable_DHV2_LFX"] = 0;
    EXPECT_TRUE(full->IsModified());
    app_->driver.cache[u"Enable_DHV2_LFX"] = 1;
    EXPECT_FALSE(full->IsModified());
    auto* reduced = Open<CDolbyHPV2Page>("SpeakerQuarterVirtualDolbyHPV2", Hpv2PageMarkup());
    ASSERT_NE(reduced, nullptr);
    app_->driver.device[u"EnableVirtualSurroundEffect"] = 1;
    app_->driver.cache[u"EnableVirtualSurroundEffect"] = 0;
    EXPECT_FALSE(reduced->IsModified());
}

}  // namespace
}  // namespace effect_test
