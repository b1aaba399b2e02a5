// The main window's device list over a recording driver instance: the
// entries follow the endpoints' states, stack at the entry step and centre
// while they fit; the radios make defaults and show pages; the marks follow
// the defaults; the tooltips carry the device's name once; the jack menus
// hold only what the device offers and go with their handlers.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "panel/panels/device_list_handler.h"
#include "panel/panels/jack_menu_handler.h"
#include "panel/shell/live_handlers.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/skin/skin_dialog.h"
#include "panel/skin/skin_menu.h"
#include "panel/skin/skin_menu_item.h"
#include "panel/skin/skin_panel.h"
#include "panel/skin/skin_tooltip.h"
#include "tests/panel/panels/device_list_markup.h"
#include "tests/panel/shell/handlers/main_window_fixture.h"

namespace shell_test {
namespace {

using device_list_test::DeviceListMarkup;

// Fixture for the list over the recording driver. A test picks endpoint states, and sometimes its
// own window markup, before OpenMainWindow, because opening the window already runs the list's
// first refresh. After that it calls the handler directly and reads the result from the controls,
// the driver's recorded calls and log_.
class DeviceListTest : public MainWindowTest {
protected:
    DeviceListTest() {
        WriteMainWindow(DeviceListMarkup());
        // The real list, as the factory makes it.
        app_->handlers.erase(u"PanelDeviceList");
        // The pages that the output and input radios, and the SpeakerEQ item of a jack menu, bring
        // up in these tests; ShownPage is compared with these names.
        for (const char* page : {"HDMIVol", "MicInVol", "SpeakerVol", "SpeakerEQ"}) WritePage(page);
        // Start with no endpoint state at all, so that an entry is shown only if the test itself
        // gives its endpoint a state.
        app_->driver.endpointStates.clear();
    }
    // Writes the whole window document around the given list markup. A test may call it again
    // before OpenMainWindow to replace the document the constructor wrote. PanelStatus and
    // PanelProfile share one rectangle, with the second hidden at the start.
    void WriteMainWindow(const std::string& deviceList) {
        WriteSkin("MainWindow.kvl",
                  "<Window Name=\"MainWindow\" Width=\"400\" Height=\"300\">"
                  "<Canvas Name=\"PanelStatus\" Left=\"300\" Top=\"0\" Width=\"100\" Height=\"100\"/>"
                  "<Canvas Name=\"PanelProfile\" Left=\"300\" Top=\"0\" Width=\"100\" Height=\"100\" "
                  "Visibility=\"Hidden\"/>" +
                      deviceList +
                      "<Embed Name=\"FrameContent\" Left=\"150\" Top=\"0\" Width=\"150\" Height=\"300\"/>"
                      "</Window>");
    }
    // Looks the handler up afresh on each call, since a test that reopens the window gets a new
    // one. The result is null if the canvas is missing or carries a handler of another type; main_
    // must already be set.
    CPanelDeviceListHandler* List() const {
        auto* canvas = dynamic_cast<CxSkinObject*>(main_->FindControl(u"PanelDeviceList"));
        return canvas != nullptr ? dynamic_cast<CPanelDeviceListHandler*>(canvas->GetAttachedHandler()) : nullptr;
    }
    CxSkinCtrl* Control(const char16_t* name) const { return main_->FindControl(name); }
    // A name that is missing, or is no button, reads as unchecked, because the cast then gives
    // null.
    bool Checked(const char16_t* name) const {
        auto* button = dynamic_cast<IxSkinButton*>(Control(name));
        return button != nullptr && button->GetCheck() != FALSE;
    }
    // The control must exist. Tops are compared within the 200 pixel high list, so two centred
    // entries begin at 60; the menu test uses GetRectInRoot where it needs window coordinates.
    RECT RectOf(const char16_t* name) const {
        RECT rect{};
        Control(name)->GetRect(&rect);
        return rect;
    }
    // The tooltip the window shows for the control, empty without an entry.
    std::u16string ShownTip(const char16_t* name) const {
        // Entries are matched by control, not by text, so the result is what the tooltip window
        // holds, which can differ from the control's own GetToolTipText.
        CxSkinToolTip* tips = dialog_->GetToolTip();
        CLayerWnd* control = Control(name);
        for (int i = 0; tips != nullptr && i < tips->GetEntryCount(); ++i)
            if (tips->GetEntry(i)->control == control) return tips->GetEntry(i)->text;
        return {};
    }
    // Replaces the whole map instead of merging into it: an endpoint left out loses the state an
    // earlier call gave it.
    void SetStates(const std::map<std::u16string, LONG>& states) { app_->driver.endpointStates = states; }
};

// Each row opens its own window, lays the list out and compares position, visibility and enabled
// state. Of the states used here only 1 gives an enabled entry; 2, 3, 4 and 8 show it disabled.
TEST_F(DeviceListTest, EntriesFollowTheirEndpointsStatesAndStackCentredAtTheEntryStep) {
    const struct {
        const char* name;
        std::map<std::u16string, LONG> states;
        // Shown entries in order with their enabled state; the others hidden.
        std::vector<std::pair<const char16_t*, bool>> shown;
        // Top of the first shown entry: (200 - n * 40) / 2 while n entries fit, so 60 for two and
        // 40 for three. Six need 240, and the list then starts at 0 instead of at a negative top.
        int firstTop;
        bool scrolls;
    } rows[] = {
        {"speakers active, headphone unplugged, no HDMI",
         {{u"Speaker", 1}, {u"HeadPhone", 8}},
         {{u"PanelSpeaker", true}, {u"PanelHeadPhone", false}},
         (200 - 2 * 40) / 2,
         false},
        {"three entries of 40 in 200 start at 40",
         {{u"Speaker", 1}, {u"MicIn", 1}, {u"StereoMix", 2}},
         {{u"PanelSpeaker", true}, {u"PanelMicIn", true}, {u"PanelStereoMixer", false}},
         40,
         false},
        {"states 2, 3 and 4 show a disabled entry; 0, 5 and -1 hide it",
         {{u"Speaker", 3}, {u"HDMI", 4}, {u"SPDIFOut", 0}, {u"LineIn", 5}, {u"SPDIFIn", -1}, {u"DesktopMic", 2}},
         {{u"PanelSpeaker", false}, {u"PanelHDMI", false}, {u"PanelDesktopMic", false}},
         40,
         false},
        {"six entries (240 from 200) start at the top and scroll",
         {{u"Speaker", 1}, {u"SpeakerQuarter", 1}, {u"HeadPhone", 1}, {u"Headset", 1}, {u"MicIn", 1},
          {u"LineIn", 1}},
         {{u"PanelSpeaker", true}, {u"PanelSpeakerQuarter", true}, {u"PanelHeadPhone", true},
          {u"PanelHeadset", true}, {u"PanelMicIn", true}, {u"PanelLineIn", true}},
         0,
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SetStates(row.states);
        ASSERT_TRUE(OpenMainWindow());
        ASSERT_NE(List(), nullptr);
        List()->RefreshPage();
        EXPECT_EQ(CPanelDeviceListHandler::EntryStep(), 40);
        int top = row.firstTop;
        // The shown entries must follow each other without holes: a hidden entry takes up no step,
        // so the microphone comes 40 below the speakers even though other rows lie between them in
        // the table.
        for (const auto& [panel, enabled] : row.shown) {
            SCOPED_TRACE(Narrow(panel));
            EXPECT_TRUE(Control(panel)->IsVisible());
            EXPECT_EQ(Control(panel)->GetEnabledFlag() != FALSE, enabled);
            EXPECT_EQ(RectOf(panel).top, top);
            // An entry is 36 high in a step of 40, which leaves 4 pixels between neighbours.
            EXPECT_EQ(RectOf(panel).bottom - RectOf(panel).top, 36);
            top += 40;
        }
        // The loop above looks only at the entries that should be there. Counting the visible ones
        // over the whole table catches an entry that should have been hidden.
        int visible = 0;
        for (const DeviceListRow& entry : kDeviceListRows) visible += Control(entry.panel)->IsVisible() ? 1 : 0;
        EXPECT_EQ(static_cast<size_t>(visible), row.shown.size());
        // The lighting shows only where the lighting library says so.
        EXPECT_FALSE(Control(u"PanelLEDLight")->IsVisible());
        // Both buttons come and go together with the need to scroll, whichever end the list is at;
        // being at an end only disables one of them.
        EXPECT_EQ(Control(u"ScrollUp")->IsVisible() != FALSE, row.scrolls);
        EXPECT_EQ(Control(u"ScrollDown")->IsVisible() != FALSE, row.scrolls);
        auto* list = dynamic_cast<CxSkinPanel*>(Control(u"PanelDeviceIconList"));
        // The content runs to the last mark's bottom: 6 pixels of the last entry are spare.
        EXPECT_EQ(list->GetScrollSize(TRUE), row.scrolls ? 240 - 6 - 200 : 0);
        // A second refresh lays the entries out where the first did.
        List()->RefreshPage();
        EXPECT_EQ(RectOf(row.shown.front().first).top, row.firstTop);
        // Closes this row's window so the next row can open its own. The test framework calls
        // TearDown once more after the last row, so it has to bear a second call.
        TearDown();
    }
}

// No RefreshPage here: the layout and the marks have to come from opening the window alone.
TEST_F(DeviceListTest, TheMainWindowsFirstRefreshLaysTheListOut) {
    SetStates({{u"HeadPhone", 1}, {u"MicIn", 1}});
    ASSERT_TRUE(OpenMainWindow());
    EXPECT_FALSE(Control(u"PanelSpeaker")->IsVisible());
    EXPECT_TRUE(Control(u"PanelHeadPhone")->IsVisible());
    EXPECT_EQ(RectOf(u"PanelHeadPhone").top, (200 - 2 * 40) / 2);
    // The test sets no default devices, so these two marks rest on the defaults the recording
    // driver starts with.
    EXPECT_TRUE(Checked(u"DefaultHeadPhone"));
    EXPECT_TRUE(Checked(u"DefaultMicIn"));
}

TEST_F(DeviceListTest, WithoutAnyEndpointTheEntriesStayAsTheMarkupPutThem) {
    SetStates({{u"Speaker", 1}});
    // The speakers keep their active state, but the endpoint count is zero. With a count, the
    // headphone entry would be hidden for want of a state; without one the refresh leaves it
    // visible at its markup top of 80.
    app_->driver.endpoints = 0;
    ASSERT_TRUE(OpenMainWindow());
    List()->RefreshPage();
    EXPECT_EQ(RectOf(u"PanelHeadPhone").top, 80);
    EXPECT_TRUE(Control(u"PanelHeadPhone")->IsVisible());
    EXPECT_FALSE(Control(u"ScrollUp")->IsVisible());
}

// Eight entries make 320 pixels of steps. Less the 6 spare ones and the 200 in view, the list can
// travel 114, which is more than one page of 100 and less than two.
TEST_F(DeviceListTest, TheScrollButtonsPageTheListAndAreOffAtItsEnds) {
    SetStates({{u"Speaker", 1}, {u"SpeakerQuarter", 1}, {u"HeadPhone", 1}, {u"Headset", 1}, {u"HDMI", 1},
               {u"SPDIFOut", 1}, {u"MicIn", 1}, {u"LineIn", 1}});
    // Page.cy sets how far one click moves. At 100 the first click lands between the ends, where
    // both buttons must be on.
    WriteMainWindow(DeviceListMarkup("Width=\"120\" Height=\"200\" Page.cy=\"100\""));
    ASSERT_TRUE(OpenMainWindow());
    CPanelDeviceListHandler* list = List();
    list->RefreshPage();
    auto* panel = dynamic_cast<CxSkinPanel*>(Control(u"PanelDeviceIconList"));
    ASSERT_EQ(panel->GetScrollSize(TRUE), 8 * 40 - 6 - 200);
    const auto enabled = [&](const char16_t* name) { return Control(name)->GetEnabledFlag() != FALSE; };
    EXPECT_FALSE(enabled(u"ScrollUp"));
    EXPECT_TRUE(enabled(u"ScrollDown"));
    // Only the two scroll buttons depend on the position; another element's name is reported as
    // enabled.
    EXPECT_TRUE(list->IsElementEnabled(u"PanelSpeaker"));
    // Opening and refreshing have already logged calls. Without the clear, the check below would
    // pass even if the click refreshed nothing.
    log_.clear();
    EXPECT_TRUE(list->Click(u"ScrollDown"));
    EXPECT_EQ(panel->GetScrollPos(TRUE), 100);
    EXPECT_TRUE(enabled(u"ScrollUp"));
    EXPECT_TRUE(enabled(u"ScrollDown"));
    // Each page refreshes the whole window.
    EXPECT_FALSE(log_.empty());
    EXPECT_TRUE(list->Click(u"ScrollDown"));
    // The second page would reach 200, but the position is held at the end of the travel, 114, and
    // that turns ScrollDown off.
    EXPECT_EQ(panel->GetScrollPos(TRUE), 114);
    EXPECT_FALSE(enabled(u"ScrollDown"));
    // The wheel moved the list: the buttons follow.
    panel->SetScrollPos(0, TRUE, FALSE);
    list->PanelScrolled(TRUE, 0);
    EXPECT_FALSE(enabled(u"ScrollUp"));
    EXPECT_TRUE(enabled(u"ScrollDown"));
    EXPECT_TRUE(list->Click(u"ScrollDown"));
    EXPECT_TRUE(list->Click(u"ScrollUp"));
    // One page down and one up cancel out: 0 to 100 and back to 0.
    EXPECT_EQ(panel->GetScrollPos(TRUE), 0);
    // Once everything fits again the list goes back to the top and the buttons hide.
    panel->SetScrollPos(50, TRUE, FALSE);
    SetStates({{u"Speaker", 1}});
    list->RefreshPage();
    // One entry needs no scrolling, yet the panel was left at 50. If the refresh did not reset the
    // position, the centred entry would appear shifted with no button left to bring it back.
    EXPECT_EQ(panel->GetScrollPos(TRUE), 0);
    EXPECT_FALSE(Control(u"ScrollUp")->IsVisible());
    EXPECT_FALSE(Control(u"ScrollDown")->IsVisible());
}

TEST_F(DeviceListTest, WithoutTheScrollingPanelTheButtonsAreOnAndOnlyRefresh) {
    // A list canvas with only its two buttons: no icon panel, no entries, radios or marks, so the
    // handler's lookups for those find nothing.
    WriteMainWindow("<Canvas Name=\"PanelDeviceList\" Left=\"0\" Top=\"0\" Width=\"140\" Height=\"300\">"
                    "<Button Name=\"ScrollUp\" Left=\"0\" Top=\"0\" Width=\"120\" Height=\"20\"/>"
                    "<Button Name=\"ScrollDown\" Left=\"0\" Top=\"220\" Width=\"120\" Height=\"20\"/></Canvas>");
    ASSERT_TRUE(OpenMainWindow());
    CPanelDeviceListHandler* list = List();
    ASSERT_NE(list, nullptr);
    list->RefreshPage();
    // Visibility and enabling are decided separately. Nothing can scroll, so the buttons are
    // hidden, while IsElementEnabled still answers yes because there is no position to be at the
    // end of.
    EXPECT_FALSE(Control(u"ScrollUp")->IsVisible());
    EXPECT_TRUE(list->IsElementEnabled(u"ScrollUp"));
    EXPECT_TRUE(list->IsElementEnabled(u"ScrollDown"));
    EXPECT_TRUE(list->Click(u"ScrollUp"));
    EXPECT_TRUE(list->Click(u"ScrollDown"));
    // Names it does not know, and the radios the markup lacks, change nothing.
    app_->driver.Clear();
    // The markup has no such radio, yet its name is in the handler's table, so the click is taken
    // and the default still moves to the HDMI endpoint.
    EXPECT_TRUE(list->Click(u"MenuHDMI"));
    EXPECT_EQ(app_->driver.Lines("DefaultRender"), std::vector<std::string>{"DefaultRender HDMI"});
    // These calls have no result to compare. They must simply get through with the controls
    // missing.
    list->MarkDefaultDevices(1);
    list->MarkSelectedDevice();
    list->UpdateEntryTexts();
    list->CheckLedEntry();
}

// Clicks the radios one after another in a single window, so the marks build up from row to row
// and the checks after the loop depend on the order of the rows.
TEST_F(DeviceListTest, ARadioMakesItsEndpointTheDefaultAndShowsItsPage) {
    SetStates({{u"Speaker", 1}, {u"HDMI", 1}, {u"MicIn", 1}});
    const struct {
        const char16_t* radio;
        std::vector<std::string> defaults;  // the driver's default and listening calls
        const char16_t* mark;
        std::string page;
    } rows[] = {
        {u"MenuHDMI", {"DefaultRender HDMI", "RestoreListenToDevice"}, u"DefaultHDMI", "HDMIVol"},
        {u"MenuMicIn", {"DefaultCapture MicIn"}, u"DefaultMicIn", "MicInVol"},
        // The lighting is no endpoint: no default moves.
        {u"MenuLEDLight", {}, u"DefaultLEDLight", "PanelLEDLight"},
        {u"MenuSpeakers", {"DefaultRender Speaker", "RestoreListenToDevice"}, u"DefaultSpeakers", "SpeakerVol"},
    };
    ASSERT_TRUE(OpenMainWindow());
    CPanelDeviceListHandler* list = List();
    list->RefreshPage();
    for (const auto& row : rows) {
        SCOPED_TRACE(Narrow(row.radio));
        // Forget the calls of opening and of the previous row, so the comparison sees what this
        // click caused.
        app_->driver.Clear();
        log_.clear();
        EXPECT_TRUE(list->Click(row.radio));
        std::vector<std::string> defaults;
        // Keeps only the calls that set a default or restore listening, in their order; the
        // queries a refresh makes are left out. An output's click must set the default first and
        // then restore listening, while an input's sets the default alone.
        for (const std::string& call : app_->driver.Calls())
            if (call.rfind("Default", 0) == 0 || call == "RestoreListenToDevice") defaults.push_back(call);
        EXPECT_EQ(defaults, row.defaults);
        EXPECT_TRUE(Checked(row.mark));
        EXPECT_EQ(ShownPage(), row.page);
        // Then the whole window is refreshed.
        EXPECT_FALSE(LogLines("PanelStatus.RefreshPage").empty() && LogLines("PanelProfile.ResetSelection").empty());
    }
    // The marks of one direction are one group; the lighting's is an input's.
    EXPECT_FALSE(Checked(u"DefaultHDMI"));
    // The lighting's click took the mark from the microphone, and the speakers' click after it
    // left the lighting's alone, since that one belongs to the outputs.
    EXPECT_TRUE(Checked(u"DefaultLEDLight"));
    EXPECT_FALSE(Checked(u"DefaultMicIn"));
    // A click is taken only for the exact name of a radio or scroll button. An entry's panel, the
    // wrong letter case and null are all refused.
    EXPECT_FALSE(list->Click(u"PanelSpeaker"));
    EXPECT_FALSE(list->Click(u"menuhdmi"));
    EXPECT_FALSE(list->Click(nullptr));
}

// Two separate markings: the default marks follow the driver's default types, one for each
// direction, and the radio follows its current type.
TEST_F(DeviceListTest, TheMarksFollowTheDefaultsAndTheRadioTheCurrentEndpoint) {
    SetStates({{u"Speaker", 1}, {u"HeadPhone", 1}, {u"MicIn", 1}, {u"LineIn", 1}});
    ASSERT_TRUE(OpenMainWindow());
    CPanelDeviceListHandler* list = List();
    const struct {
        const char16_t* render;
        const char16_t* capture;
        std::vector<const char16_t*> marked;
    } rows[] = {
        {u"HeadPhone", u"MicIn", {u"DefaultHeadPhone", u"DefaultMicIn"}},
        {u"Speaker", u"LineIn", {u"DefaultSpeakers", u"DefaultLineIn"}},
        // A default of no listed type clears its direction's marks.
        {u"Unknown", u"", {}},
        {u"SpeakerQuarter", u"LEDLight", {u"DefaultSpeakersQuarter", u"DefaultLEDLight"}},
    };
    // One window serves all rows, so each call must also remove the marks left by the row before.
    for (const auto& row : rows) {
        SCOPED_TRACE(Narrow(row.render));
        app_->driver.defaultRenderType = row.render;
        app_->driver.defaultCaptureType = row.capture;
        list->MarkDefaultDevices(1);
        for (const DeviceListRow& entry : kDeviceListRows) {
            bool expected = false;
            // Compares the text, not the pointers, as equal literals need not share an address.
            for (const char16_t* mark : row.marked) expected = expected || std::u16string(mark) == entry.mark;
            EXPECT_EQ(Checked(entry.mark), expected) << Narrow(entry.mark);
        }
    }
    for (const char16_t* type : {u"MicIn", u"Speaker", u"StereoMix"}) {
        app_->driver.currentType = type;
        list->MarkSelectedDevice();
        // Going over the whole table shows that the matching radio is checked and that the one
        // chosen before has been released.
        for (const DeviceListRow& entry : kDeviceListRows)
            EXPECT_EQ(Checked(entry.radio), entry.endpoint == std::u16string(type)) << Narrow(entry.radio);
    }
    // No row of that name leaves the radios alone.
    app_->driver.currentType = u"speaker";
    // The match is case sensitive: "speaker" finds no row, so the stereo mixer's radio, checked in
    // the last round of the loop, stays.
    list->MarkSelectedDevice();
    EXPECT_TRUE(Checked(u"MenuStereoMixer"));
    // The lighting has no current endpoint to follow, so it gets its own call. Its radio shares
    // the group with the others, which is why the stereo mixer's goes off.
    list->CheckLedEntry();
    EXPECT_TRUE(Checked(u"MenuLEDLight"));
    EXPECT_FALSE(Checked(u"MenuStereoMixer"));
}

TEST_F(DeviceListTest, EachShownEntryShowsTheDevicesNameInItsTooltipOnce) {
    SetStates({{u"Speaker", 1}, {u"MicIn", 1}});
    // Set before the window opens, so the first refresh already sees the name.
    app_->settings.audioDevice = u"Orvanta USB";
    // A tooltip that already holds a parenthesis stays as it is.
    WriteSkin("MainWindow.kvl", [] {
        std::string text = DeviceListMarkup();
        const std::string plain = "ToolTip=\"MicIn\"";
        // If the markup no longer held this text, find would give npos and replace would throw, so
        // the test cannot go on quietly with an unchanged tooltip.
        text.replace(text.find(plain), plain.size(), "ToolTip=\"Mic (front)\"");
        return "<Window Name=\"MainWindow\" Width=\"400\" Height=\"300\">" + text + "</Window>";
    }());
    ASSERT_TRUE(OpenMainWindow());
    CPanelDeviceListHandler* list = List();
    list->RefreshPage();
    // Opening, the refresh and this call can each write the text. The name must still appear once,
    // not as "Speaker(Orvanta USB)(Orvanta USB)".
    list->UpdateEntryTexts();
    EXPECT_EQ(ShownTip(u"MenuSpeakers"), u"Speaker(Orvanta USB)");
    // The control keeps its plain text and only the tooltip window's entry gets the name. The text
    // can thus be built afresh from "Speaker" each time, and a new device name replaces the old
    // one below.
    EXPECT_EQ(Control(u"MenuSpeakers")->GetToolTipText(), u"Speaker");
    EXPECT_EQ(ShownTip(u"MenuMicIn"), u"Mic (front)");
    // Hidden entries keep their own text.
    EXPECT_EQ(ShownTip(u"MenuHDMI"), u"HDMI");
    app_->settings.audioDevice = u"Second";
    list->UpdateEntryTexts();
    EXPECT_EQ(ShownTip(u"MenuSpeakers"), u"Speaker(Second)");
}

// Adds jack menu documents, each named after the radio that opens it. Only three radios get one,
// which leaves MenuHDMI as the case of a radio without a menu.
class JackMenuTest : public DeviceListTest {
protected:
    JackMenuTest() {
        // Mixes items that depend on the device with one for an outside program placed among them,
        // so the tests also see that removing items keeps the order of the rest.
        WriteSkin("MenuMicIn.kvl",
                  "<SkinMenu Name=\"MenuMicIn\" Margin.Item=\"4,4,4,4\">"
                  "<SkinMenuItem Name=\"MicInVol\" Content=\"Volume\" Height=\"22\" TitleWidth=\"100\"/>"
                  "<SkinMenuItem Name=\"MicInKaraoke\" Content=\"Karaoke\" Height=\"22\" TitleWidth=\"100\"/>"
                  "<SkinMenuItem Name=\"MicInAEC\" Content=\"Echo\" Height=\"22\" TitleWidth=\"100\"/>"
                  "<SkinMenuItem Name=\"NahimicMicEffects\" Content=\"Effects\" Height=\"22\" TitleWidth=\"100\"/>"
                  "<SkinMenuItem Name=\"MicInBoost\" Content=\"Boost\" Height=\"22\" TitleWidth=\"100\"/>"
                  "</SkinMenu>");
        WriteSkin("MenuSpeakers.kvl",
                  "<SkinMenu Name=\"MenuSpeakers\">"
                  "<SkinMenuItem Name=\"SpeakerEQ\" Content=\"EQ\" Height=\"22\" TitleWidth=\"100\"/>"
                  "<SkinMenuItem Name=\"SpeakerKaraoke\" Content=\"Karaoke\" Height=\"22\" TitleWidth=\"100\"/>"
                  "<SkinMenuItem Name=\"NahimicAudioEffects\" Content=\"Effects\" Height=\"22\" TitleWidth=\"100\"/>"
                  "</SkinMenu>");
        // Its single item depends on the device, so this menu can end up with no items.
        WriteSkin("MenuHeadPhone.kvl",
                  "<SkinMenu Name=\"MenuHeadPhone\">"
                  "<SkinMenuItem Name=\"HeadPhoneKaraoke\" Content=\"Karaoke\" Height=\"22\" TitleWidth=\"100\"/>"
                  "</SkinMenu>");
        SetStates({{u"Speaker", 1}, {u"HeadPhone", 1}, {u"MicIn", 1}});
    }
    // Walks the open menu until GetItem returns null. No menu and an empty menu both give an empty
    // list, so a test that must tell them apart also checks GetJackMenu.
    std::vector<std::string> Items() const {
        std::vector<std::string> names;
        CxSkinMenu* menu = List()->GetJackMenu();
        for (int i = 0; menu != nullptr && menu->GetItem(i) != nullptr; ++i)
            names.push_back(Narrow(menu->GetItem(i)->GetName()));
        return names;
    }
};

TEST_F(JackMenuTest, TheMenuHoldsOnlyWhatTheDeviceOffersAndTheOutsidePrograms) {
    const struct {
        const char16_t* radio;
        std::set<std::u16string> supported;
        std::vector<std::string> items;
    } rows[] = {
        {u"MenuSpeakers", {u"SpeakerEQ"}, {"SpeakerEQ", "NahimicAudioEffects"}},
        {u"MenuMicIn", {u"MicInVol", u"MicInBoost"}, {"MicInVol", "NahimicMicEffects", "MicInBoost"}},
        {u"MenuMicIn", {u"MicInKaraoke", u"MicInAEC"}, {"MicInKaraoke", "MicInAEC", "NahimicMicEffects"}},
        // Nothing offered: the menu still opens, empty.
        {u"MenuHeadPhone", {}, {}},
    };
    ASSERT_TRUE(OpenMainWindow());
    CPanelDeviceListHandler* list = List();
    list->RefreshPage();
    for (const auto& row : rows) {
        SCOPED_TRACE(Narrow(row.radio));
        // Set before the click, because the items are sorted out when the menu is opened; each row
        // opens a new menu over the previous one.
        app_->driver.supported = row.supported;
        EXPECT_TRUE(list->RightClick(row.radio));
        ASSERT_NE(list->GetJackMenu(), nullptr);
        EXPECT_EQ(Items(), row.items);
    }
    // A double click opens it too; other names open nothing.
    app_->driver.supported = {u"SpeakerKaraoke"};
    EXPECT_TRUE(list->DoubleClick(u"MenuSpeakers"));
    const std::vector<std::string> speakers = {"SpeakerKaraoke", "NahimicAudioEffects"};
    EXPECT_EQ(Items(), speakers);
    // A refused name also leaves the open menu as it was, as the unchanged items below show.
    EXPECT_FALSE(list->RightClick(u"DefaultSpeakers"));
    EXPECT_FALSE(list->DoubleClick(u"ScrollUp"));
    EXPECT_FALSE(list->RightClick(nullptr));
    EXPECT_EQ(Items(), speakers);
    // A radio without its document leaves no menu.
    EXPECT_TRUE(list->RightClick(u"MenuHDMI"));
    // The click counts as handled although nothing opened, and the speakers' menu that was up
    // before is gone as well.
    EXPECT_EQ(list->GetJackMenu(), nullptr);
}

// Works out the radio's centre in screen coordinates and looks for a corner of the menu's outline
// at exactly that place.
TEST_F(JackMenuTest, TheMenuOpensAtTheRadiosCentreOnTheScreen) {
    app_->driver.supported = {u"MicInVol"};
    ASSERT_TRUE(OpenMainWindow());
    CPanelDeviceListHandler* list = List();
    list->RefreshPage();
    ASSERT_TRUE(list->RightClick(u"MenuMicIn"));
    CxSkinMenu* menu = list->GetJackMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->m_hWnd, nullptr);
    RECT radio{};
    Control(u"MenuMicIn")->GetRectInRoot(&radio);
    POINT centre{(radio.left + radio.right) / 2, (radio.top + radio.bottom) / 2};
    // The CWnd version is named explicitly, so the plain Windows conversion is used whatever the
    // dialog class declares under the same name.
    dialog_->CWnd::ClientToScreen(&centre);
    // The callout's beak points at the place the menu was opened at.
    RECT window{};
    menu->GetWindowRect(&window);
    // Outline points are offset by the menu's shift, so a corner's screen position is corner +
    // window - shift: with a corner at 10, the window at 200 and a shift of 4 it is 206.
    const POINT shift{menu->GetShift().x, menu->GetShift().y};
    bool beakAtCentre = false;
    // The beak's tip is just one of the outline's points, so any corner may match, but x and y
    // have to agree on the same one.
    for (const POINT& corner : menu->GetOutline())
        beakAtCentre = beakAtCentre || (corner.x + window.left - shift.x == centre.x &&
                                        corner.y + window.top - shift.y == centre.y);
    EXPECT_TRUE(beakAtCentre) << "centre " << centre.x << "," << centre.y << " window " << window.left << ","
                              << window.top;
}

TEST_F(JackMenuTest, EachMenusHandlerGoesWithItsMenu) {
    app_->driver.supported = {u"MicInVol", u"SpeakerEQ"};
    ASSERT_TRUE(OpenMainWindow());
    CPanelDeviceListHandler* list = List();
    list->RefreshPage();
    ASSERT_TRUE(list->RightClick(u"MenuMicIn"));
    // Kept as a bare pointer. Once the menu is closed it may no longer be followed, and the test
    // then only asks IsLiveHandler about it.
    const IHandler* made = list->GetJackMenu()->GetAttachedHandler();
    ASSERT_NE(dynamic_cast<const CPanelJackMenuHandler*>(made), nullptr);
    EXPECT_EQ(made->GetName(), u"PanelJackMenuHandler");
    // Moved off the screen, the main window closes the menu, and its handler goes.
    list->CloseJackMenu();
    EXPECT_EQ(list->GetJackMenu(), nullptr);
    EXPECT_FALSE(IsLiveHandler(made));
    // A menu opened over another, and the list's own end, release theirs too.
    app_->handlers[u"PanelJackMenu"] = [this] { return new LoggingHandler(u"Jack", log_); };
    // From here on the log should hold only the lifetimes of the handlers made by the replaced
    // factory entry.
    log_.clear();
    ASSERT_TRUE(list->RightClick(u"MenuMicIn"));
    ASSERT_TRUE(list->DoubleClick(u"MenuSpeakers"));
    // The handler logs other calls as well; only creation and release are kept, in order, so a
    // leak, a double release or a wrong order shows up as a different list.
    const auto lifetimes = [this] {
        std::vector<std::string> lines;
        for (const std::string& line : LogLines("Jack."))
            if (line == "Jack.Created" || line == "Jack.Release") lines.push_back(line);
        return lines;
    };
    // The order matters: the first menu's handler is released before the second one is made, so
    // two are never alive together.
    EXPECT_EQ(lifetimes(), (std::vector<std::string>{"Jack.Created", "Jack.Release", "Jack.Created"}));
    // Called early so that the end of the window, and of the list with its open menu, happens
    // while the log can still be compared.
    TearDown();
    EXPECT_EQ(lifetimes(), (std::vector<std::string>{"Jack.Created", "Jack.Release", "Jack.Created", "Jack.Release"}));
}

// Calls the menu's handler directly with the notices a menu sends, so no real choice has to be
// made in the menu window.
TEST_F(JackMenuTest, AChosenItemShowsItsPageAndTheTooltipsRestWhileTheMenuIsUp) {
    app_->driver.supported = {u"MicInVol", u"SpeakerEQ"};
    ASSERT_TRUE(OpenMainWindow());
    CPanelDeviceListHandler* list = List();
    list->RefreshPage();
    ASSERT_TRUE(list->RightClick(u"MenuSpeakers"));
    auto* handler = dynamic_cast<CPanelJackMenuHandler*>(list->GetJackMenu()->GetAttachedHandler());
    ASSERT_NE(handler, nullptr);
    // Showing the menu turns the main window's tooltips off and hiding it turns them on again;
    // without the second notice they would stay off.
    handler->ShowChanged(u"MenuSpeakers", TRUE);
    EXPECT_FALSE(dialog_->GetToolTipsEnabled());
    handler->ShowChanged(u"MenuSpeakers", FALSE);
    EXPECT_TRUE(dialog_->GetToolTipsEnabled());
    handler->ItemChosen(u"MenuSpeakers", 1, u"SpeakerEQ");
    EXPECT_EQ(ShownPage(), "SpeakerEQ");
    // Closed without a choice: the page stays.
    handler->ItemChosen(u"MenuSpeakers", 0, u"");
    // An empty name and a null one both mean that nothing was chosen, so the handler must test the
    // pointer before reading it.
    handler->ItemChosen(u"MenuSpeakers", 0, nullptr);
    EXPECT_EQ(ShownPage(), "SpeakerEQ");
    // The outside program's item starts that program; it is no page.
    handler->ItemChosen(u"MenuSpeakers", 3, u"NahimicAudioEffects");
    // The page chosen earlier is still there, so the item's name was not treated as a page to
    // load.
    EXPECT_EQ(ShownPage(), "SpeakerEQ");
}

}  // namespace
}  // namespace shell_test
