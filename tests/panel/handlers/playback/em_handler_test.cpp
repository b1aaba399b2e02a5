// The environment effects page: list and shortcuts, rooms, the switch and
// the refused writes that show the device's values again, the change test
// and the defaults.
#include <gtest/gtest.h>

#include "panel/handlers/playback/em_handler.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/ix_skin_combo_box.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/skin/skin_radio_button.h"
#include "tests/panel/handlers/playback/effect_page_fixture.h"

namespace effect_test {
namespace {

// The control names must match the ones the handler and the tests look up. Rooms and shortcuts get
// separate group names, so that checking a shortcut never clears the room.
std::string EMPageMarkup() {
    std::string markup = "<Button Name=\"BtnEnableEM\" Width=\"20\" Height=\"20\"/>";
    for (const char* room : {"BtnSmallRoom", "BtnMediumRoom", "BtnLargeRoom"})
        markup += std::string("<RadioButton Name=\"") + room + "\" GroupName=\"Room\" Width=\"20\" Height=\"20\"/>";
    for (const char* shortcut : {"BtnBathroom", "BtnConcertHall", "BtnUnderWater", "BtnPsychotic"})
        markup += std::string("<RadioButton Name=\"") + shortcut + "\" GroupName=\"Shortcut\" Width=\"20\" Height=\"20\"/>";
    for (const char* text : {"TextRoomSize", "TextEM", "EM_Logo", "BtnEffectInCombox"})
        markup += std::string("<TextBlock Name=\"") + text + "\" Width=\"20\" Height=\"20\" Text=\"x\"/>";
    markup += "<ComboBox Name=\"EffectList\" Width=\"100\" Height=\"20\">";
    // Item indices are one below the environment values, so 26 items cover the values 1 to 26. The
    // last one, index 25, is the psychotic environment 26, and with fewer items that row could not
    // be selected.
    for (int item = 0; item < 26; ++item)
        markup += "<ComboBoxItem Name=\"Env" + std::to_string(item) + "\" Content=\"e" + std::to_string(item) + "\"/>";
    return markup + "</ComboBox>";
}

class EMPageTest : public EffectPageTest {
protected:
    // googletest builds a new fixture for each test, so every test starts here: effect on, medium
    // room (1), concert hall (8). Tests that need another state change the map before calling
    // Open().
    EMPageTest() {
        app_->driver.device = {{u"Enable_RFX_GFX", 1}, {u"RFX_ROOMSIZE", 1}, {u"RFX_ENVIRONMENT", 8}};
    }
    // Gives null when the opened page is not a CEMHandler, which is why callers assert on the
    // result before they use page_. The helpers below all go through page_, so none of them may be
    // called before Open().
    CEMHandler* Open(const std::string& page = "SpeakerEM") {
        page_ = dynamic_cast<CEMHandler*>(OpenPage(page, EMPageMarkup()));
        return page_;
    }
    CxSkinCtrl* Control(const char16_t* name) { return page_->FindControl(name); }
    // The name must belong to a control in the markup that offers the button interface, because
    // the cast result is used without a check. Radio buttons are read through this same interface.
    bool Checked(const char16_t* name) { return dynamic_cast<IxSkinButton*>(Control(name))->GetCheck() != FALSE; }
    int Selected() { return dynamic_cast<IxSkinComboBox*>(Control(u"EffectList"))->GetCurSel(); }
    // The checked shortcuts, in the page's order.
    std::vector<std::string> Shortcuts() {
        // The names are collected in a fixed order, so tests can compare the whole vector. That
        // also catches a second shortcut left checked, which a test of one button would miss.
        std::vector<std::string> checked;
        for (const char16_t* name : {u"BtnBathroom", u"BtnConcertHall", u"BtnUnderWater", u"BtnPsychotic"})
            if (Checked(name)) checked.push_back(shell_test::Narrow(name));
        return checked;
    }

    CEMHandler* page_ = nullptr;
};

TEST_F(EMPageTest, EachEndpointsPageHasItsName) {
    // The key says which endpoint's page is opened. The quarter speaker page shares the plain
    // speaker page's name, so five keys lead to four names.
    const std::pair<const char*, std::u16string> rows[] = {{"SpeakerEM", u"SpeakerEMHandler"},
                                                           {"SpeakerQuarterEM", u"SpeakerEMHandler"},
                                                           {"HeadPhoneEM", u"HeadPhoneEMHandler"},
                                                           {"SPDIFOutEM", u"SPDIFOutEMHandler"},
                                                           {"HeadsetEM", u"HeadsetEMHandler"}};
    for (const auto& [page, name] : rows) {
        ASSERT_NE(Open(page), nullptr) << page;
        EXPECT_EQ(page_->GetName(), name);
        Close();
    }
}

TEST_F(EMPageTest, ThePageShowsTheDevicesEnvironmentRoomAndSwitch) {
    // The expected item is the environment minus one: 8 gives item 7, 23 gives item 22.
    // Environment 1 is a valid list item without a shortcut, so its shortcut list is empty while
    // item 0 is selected.
    const struct {
        const char* name;
        LONG environment;
        bool readable;
        int item;
        std::vector<std::string> shortcuts;
    } rows[] = {
        {"concert hall", 8, true, 7, {"BtnConcertHall"}},
        {"bathroom", 4, true, 3, {"BtnBathroom"}},
        {"underwater", 23, true, 22, {"BtnUnderWater"}},
        {"psychotic", 26, true, 25, {"BtnPsychotic"}},
        {"generic", 1, true, 0, {}},
        {"unreadable: item -1", 8, false, -1, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        app_->driver.device[u"RFX_ENVIRONMENT"] = row.environment;
        // The map still holds 8 here and only the read fails. Item -1 therefore means no
        // selection, with no shortcut checked, while room and switch are still shown from their
        // own reads.
        if (!row.readable) app_->driver.unreadable.insert(u"RFX_ENVIRONMENT");
        ASSERT_NE(Open(), nullptr);
        EXPECT_EQ(Selected(), row.item);
        EXPECT_EQ(Shortcuts(), row.shortcuts);
        EXPECT_TRUE(Checked(u"BtnEnableEM"));
        EXPECT_TRUE(Checked(u"BtnMediumRoom"));
        EXPECT_FALSE(Checked(u"BtnSmallRoom"));
        // The driver outlives the page, so a read failure left in place would carry over into any
        // row added after this one.
        app_->driver.unreadable.clear();
        Close();
    }
}

TEST_F(EMPageTest, WithTheEffectOffOnlyTheSwitchIsEnabled) {
    // Set before Open(), because the page takes its enabled state from the device while it is
    // being opened.
    app_->driver.device[u"Enable_RFX_GFX"] = 0;
    ASSERT_NE(Open(), nullptr);
    EXPECT_TRUE(Control(u"BtnEnableEM")->GetEnabledFlag());
    // The rooms, the shortcuts, the list and their labels must all be disabled. The switch stays
    // enabled, or the effect could not be turned on again from the page.
    for (const char16_t* name : {u"BtnSmallRoom", u"BtnMediumRoom", u"BtnLargeRoom", u"TextRoomSize", u"EM_Logo",
                                 u"EffectList", u"TextEM", u"BtnBathroom", u"BtnConcertHall", u"BtnUnderWater",
                                 u"BtnPsychotic"})
        EXPECT_FALSE(Control(name)->GetEnabledFlag()) << shell_test::Narrow(name);
    EXPECT_TRUE(Control(u"BtnEffectInCombox")->IsVisible());
}

TEST_F(EMPageTest, TheListAndTheShortcutsChooseTogether) {
    ASSERT_NE(Open(), nullptr);
    // The rows share one open page and run in order, each starting from the selection the last one
    // left. The second row depends on this: item 10 has no shortcut, so the underwater button
    // checked by the first row must be cleared.
    const struct {
        const char* name;
        bool list;  // else a shortcut click
        int index;
        const char16_t* shortcut;
        const char* write;
        int item;
        std::vector<std::string> shortcuts;
    } rows[] = {
        {"list item 22", true, 22, nullptr, "Set RFX_ENVIRONMENT=23", 22, {"BtnUnderWater"}},
        {"an item without a shortcut", true, 10, nullptr, "Set RFX_ENVIRONMENT=11", 10, {}},
        {"bathroom clicked", false, 0, u"BtnBathroom", "Set RFX_ENVIRONMENT=4", 3, {"BtnBathroom"}},
        {"psychotic clicked", false, 0, u"BtnPsychotic", "Set RFX_ENVIRONMENT=26", 25, {"BtnPsychotic"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the recorded calls but not the device's values, so the checks below see only what
        // this row's choice wrote.
        app_->driver.Clear();
        log_.clear();
        // Where the person's choice leaves the list or the radio.
        if (row.list) {
            dynamic_cast<IxSkinComboBox*>(Control(u"EffectList"))->SetCurSel(row.index, FALSE);
            // The name passed is not the list's, and the choice must still be taken: this page
            // does not tell lists apart by name.
            page_->SelectionChanged(u"AnyName", row.index);
        } else {
            dynamic_cast<CxSkinRadioButton*>(Control(row.shortcut))->CheckInGroup(FALSE);
            EXPECT_EQ(page_->Click(row.shortcut), TRUE);
        }
        // Exactly one write is expected. The handler also moves the other control to match, and
        // that must not come back as a second choice and write again.
        EXPECT_EQ(app_->driver.Lines("Set "), std::vector<std::string>{row.write});
        EXPECT_EQ(Reports(), std::vector<std::string>{"report RFX_ENVIRONMENT 0"});
        EXPECT_EQ(Selected(), row.item);
        EXPECT_EQ(Shortcuts(), row.shortcuts);
    }
}

// A refused environment would leave the list on a value the device lacks:
// list and shortcuts show the device's environment again.
TEST_F(EMPageTest, ARefusedEnvironmentShowsTheDevicesOneAgain) {
    // Opened while the property can still be written; the refusal is set up afterwards and stays
    // for both passes.
    ASSERT_NE(Open(), nullptr);  // concert hall
    app_->driver.unwritable.insert(u"RFX_ENVIRONMENT");
    for (int how = 0; how < 2; ++how) {
        SCOPED_TRACE(how == 0 ? "list" : "shortcut");
        log_.clear();
        if (how == 0) page_->SelectionChanged(u"EffectList", 22);
        else page_->Click(u"BtnBathroom");
        // Only a value the device accepted is reported, so a refusal must leave the log without a
        // report.
        EXPECT_TRUE(Reports().empty());
        EXPECT_EQ(Selected(), 7);
        EXPECT_EQ(Shortcuts(), std::vector<std::string>{"BtnConcertHall"});
    }
}

TEST_F(EMPageTest, RoomsWriteAndARefusedOneShowsTheDevicesRoom) {
    ASSERT_NE(Open(), nullptr);
    // The order matters: large and small are accepted, which leaves the device at 0, and only then
    // is medium refused. The refused write still appears among the driver's lines, because the
    // attempt is recorded.
    const struct {
        const char16_t* button;
        bool refused;
        const char* write;
        std::vector<std::string> reports;
    } rows[] = {
        {u"BtnLargeRoom", false, "Set RFX_ROOMSIZE=2", {"report RFX_ROOMSIZE 0"}},
        {u"BtnSmallRoom", false, "Set RFX_ROOMSIZE=0", {"report RFX_ROOMSIZE 0"}},
        {u"BtnMediumRoom", true, "Set RFX_ROOMSIZE=1", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(shell_test::Narrow(row.button));
        app_->driver.Clear();
        log_.clear();
        if (row.refused) app_->driver.unwritable.insert(u"RFX_ROOMSIZE");
        // The click handler expects the button to be checked already. Without this step the
        // refused row would have no wrong check to take back.
        dynamic_cast<IxSkinButton*>(Control(row.button))->SetCheck(TRUE, FALSE);  // as the click leaves it
        EXPECT_EQ(page_->Click(row.button), TRUE);
        EXPECT_EQ(app_->driver.Lines("Set "), std::vector<std::string>{row.write});
        EXPECT_EQ(Reports(), row.reports);
    }
    // The device still holds the small room.
    EXPECT_TRUE(Checked(u"BtnSmallRoom"));
    // The loop checked this button before the refused click, so the handler has to clear it as
    // well as check the small room again.
    EXPECT_FALSE(Checked(u"BtnMediumRoom"));
}

// A refused switch shows the switch as the device holds it: a refused
// switch-off leaves it on.
TEST_F(EMPageTest, ARefusedSwitchShowsTheValueRead) {
    // Both directions are tried. With 1 held, the button is first unchecked and must come back
    // checked; with 0 held, it is the other way round.
    for (LONG before : {1, 0}) {
        SCOPED_TRACE(before);
        app_->driver.device[u"Enable_RFX_GFX"] = before;
        ASSERT_NE(Open(), nullptr);
        app_->driver.unwritable.insert(u"Enable_RFX_GFX");
        log_.clear();
        dynamic_cast<IxSkinButton*>(Control(u"BtnEnableEM"))->SetCheck(before == 0, FALSE);  // as the click leaves it
        // The result is 1 although the write was refused, so the return value says nothing about
        // success. The button's state and the missing report do.
        EXPECT_EQ(page_->Enable(), 1);
        EXPECT_EQ(Checked(u"BtnEnableEM"), before != 0);
        EXPECT_TRUE(Reports().empty());
        app_->driver.unwritable.clear();
        Close();
    }
}

TEST_F(EMPageTest, TheSwitchsRefillLeavesTheRoomsButSetsTheShortcuts) {
    app_->driver.device[u"Enable_RFX_GFX"] = 0;
    ASSERT_NE(Open(), nullptr);
    // Room and environment change on the device while the page is open and the effect is off. The
    // page still shows the medium room it read on opening.
    app_->driver.device[u"RFX_ROOMSIZE"] = 2;
    app_->driver.device[u"RFX_ENVIRONMENT"] = 23;
    log_.clear();
    EXPECT_EQ(page_->Click(u"BtnEnableEM"), TRUE);
    EXPECT_EQ(app_->driver.device[u"Enable_RFX_GFX"], 1);
    EXPECT_TRUE(Checked(u"BtnEnableEM"));
    // Turning the effect on reads the environment again, so 23 checks the underwater shortcut. The
    // room buttons are not refilled and stay on medium although the device now holds 2.
    EXPECT_TRUE(Checked(u"BtnMediumRoom"));
    EXPECT_FALSE(Checked(u"BtnLargeRoom"));
    EXPECT_EQ(Shortcuts(), std::vector<std::string>{"BtnUnderWater"});
    EXPECT_TRUE(Control(u"EffectList")->GetEnabledFlag());
    EXPECT_EQ(Reports(), std::vector<std::string>{"report Enable_RFX_GFX 1"});
}

TEST_F(EMPageTest, TheChangeTestIgnoresRoomAndEnvironmentWhileOff) {
    // Each row gives the switch's state, the property that changes, its new value and whether the
    // page should notice. The fixture starts with room 1 and environment 8, so 2 and 3 are real
    // changes in both states.
    const ChangeRow rows[] = {
        {"off, room changed", 0, u"RFX_ROOMSIZE", 2, false},
        {"off, environment changed", 0, u"RFX_ENVIRONMENT", 3, false},
        {"on, room changed", 1, u"RFX_ROOMSIZE", 2, true},
        {"on, environment changed", 1, u"RFX_ENVIRONMENT", 3, true},
        {"switch changed", 1, u"Enable_RFX_GFX", 0, true},
    };
    ExpectChangeRows(u"Enable_RFX_GFX", rows, [this] { return Open(); });
}

TEST_F(EMPageTest, DefaultsAreWrittenOnlyWhenTheSwitchIsUnread) {
    // An empty map makes every read for this endpoint fail, the switch included, so all three
    // defaults are expected, the switch first.
    app_->driver.byType[7] = {};
    CEMHandler::InitEndpointDefaults(7);
    EXPECT_EQ(app_->driver.Lines("SetByType "),
              (std::vector<std::string>{"SetByType 7 Enable_RFX_GFX=0", "SetByType 7 RFX_ROOMSIZE=0",
                                        "SetByType 7 RFX_ENVIRONMENT=1"}));
    app_->driver.Clear();
    // The first call stored the switch, so this one finds it readable and writes nothing at all.
    CEMHandler::InitEndpointDefaults(7);
    EXPECT_TRUE(app_->driver.Lines("SetByType ").empty());
}

}  // namespace
}  // namespace effect_test
