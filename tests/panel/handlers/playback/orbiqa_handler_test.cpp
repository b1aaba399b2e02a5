// The Orbiqa page: the shared switch, "GFSControl" in step with the
// surround, the gate and diagrams by channel count, and the change test.
#include <gtest/gtest.h>

#include "panel/handlers/playback/orbiqa_handler.h"
#include "panel/shell/main_window_messages.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/skin_ctrl.h"
#include "platform/ui/window_api.h"
#include "tests/panel/handlers/playback/effect_page_fixture.h"

namespace effect_test {
namespace {

// Checks how the Orbiqa page's switch, "GFSControl", the surround switch and the channel count act
// on each other. Each test sets the fake driver's values, opens a page under one of several names
// and then compares driver calls, reports or control visibility. The pages share one static switch
// value, which opening a page loads again from the device. RefreshPage also moves the baseline
// that the change test compares with.
const char kOrbiqaMarkup[] =
    "<Canvas Name=\"GreyMainContent\" Width=\"400\" Height=\"300\">"
    "<Button Name=\"BtnEnableOQ\" Width=\"20\" Height=\"20\"/><Button Name=\"ChannelsSetting\" Width=\"20\" Height=\"20\"/>"
    "<Image Name=\"Diagram_OQ_Off\" Width=\"20\" Height=\"20\"/><Image Name=\"Diagram_OQ_4\" Width=\"20\" Height=\"20\"/>"
    "<Image Name=\"Diagram_OQ_6\" Width=\"20\" Height=\"20\"/><Image Name=\"Diagram_OQ_8\" Width=\"20\" Height=\"20\"/>"
    "<Image Name=\"Orbiqa_Logo_Image\" Width=\"20\" Height=\"20\"/></Canvas>"
    "<Canvas Name=\"WarningContent\" Width=\"100\" Height=\"20\" Visibility=\"Hidden\"/>";

class OrbiqaPageTest : public EffectPageTest {
protected:
    OrbiqaPageTest() {
        // The switch starts off and the surround on, with "GFSControl" at 1, so switching on has a
        // value to take away. At two channels the surround also keeps the page from being greyed.
        app_->driver.device = {{u"Enable_Channel_COPY_LFX", 0}, {u"GFSControl", 1}, {u"Enable_TOVREN_HPSPK_LFX", 1},
                               {u"Enable_SS_LFX", 0},            {u"DevChannelNumControl", 2}};
    }
    COrbiqaHandler* Open(const std::string& page = "HeadPhoneOrbiqa") {
        page_ = dynamic_cast<COrbiqaHandler*>(OpenPage(page, kOrbiqaMarkup));
        return page_;
    }
    // Unlike a null-checked lookup, this needs the control to exist: a name missing from the
    // markup would dereference null instead of answering false.
    bool Visible(const char16_t* name) { return page_->FindControl(name)->IsVisible() != FALSE; }

    COrbiqaHandler* page_ = nullptr;
};

TEST_F(OrbiqaPageTest, SwitchingOnTakesGFSOffAndSwitchingOffGivesItToTheSurround) {
    ASSERT_NE(Open(), nullptr);
    app_->driver.Clear();
    page_->Click(u"BtnEnableOQ");
    EXPECT_EQ(app_->driver.Lines("Set "), (std::vector<std::string>{"Set Enable_Channel_COPY_LFX=1", "Set GFSControl=0"}));
    // Only the switch is reported. The write to "GFSControl" that goes with it makes no report.
    EXPECT_EQ(Reports(), std::vector<std::string>{"report Enable_Channel_COPY_LFX 1"});
    EXPECT_TRUE(Visible(u"Diagram_OQ_8"));  // two channels show the eight-speaker diagram
    EXPECT_FALSE(Visible(u"Diagram_OQ_Off"));
    app_->driver.Clear();
    page_->Click(u"BtnEnableOQ");
    EXPECT_EQ(app_->driver.Lines("Set "), (std::vector<std::string>{"Set Enable_Channel_COPY_LFX=0", "Set GFSControl=1"}));
    // With the surround off, "GFSControl" stays as it is.
    app_->driver.device[u"Enable_TOVREN_HPSPK_LFX"] = 0;
    // At two channels the page needs the surround or the shifter on, as the gate table in this
    // file shows. With the surround now off, the shifter keeps it open.
    app_->driver.device[u"Enable_SS_LFX"] = 1;
    page_->RefreshPage();
    // Enable toggles. This call switches on and its writes are then cleared, so the list below
    // holds only the second call, which switches off without giving "GFSControl" back.
    page_->Enable();
    app_->driver.Clear();
    page_->Enable();
    EXPECT_EQ(app_->driver.Lines("Set "), std::vector<std::string>{"Set Enable_Channel_COPY_LFX=0"});
}

TEST_F(OrbiqaPageTest, OneSwitchServesEveryOrbiqaPage) {
    app_->driver.device[u"Enable_Channel_COPY_LFX"] = 1;
    ASSERT_NE(Open("SpeakerOrbiqa"), nullptr);
    EXPECT_EQ(COrbiqaHandler::SharedSwitch(), 1);
    app_->driver.device[u"Enable_Channel_COPY_LFX"] = 0;
    // The second page has another name, yet opening it replaces the shared 1 with the device's 0.
    ASSERT_NE(Open("HeadsetOrbiqa"), nullptr);
    EXPECT_EQ(COrbiqaHandler::SharedSwitch(), 0);
}

TEST_F(OrbiqaPageTest, TheGateAndTheDiagramFollowTheChannelCount) {
    app_->driver.device[u"Enable_Channel_COPY_LFX"] = 1;
    // Only two channels with both effects off grey the page, and the eight-speaker diagram is
    // still chosen there. Four, six and eight channels pass without either effect. Five passes too
    // but has no diagram, so null means that all three stay hidden.
    const struct {
        LONG channels;
        LONG surround, shifter;
        bool greyed;
        const char16_t* diagram;
    } rows[] = {
        {2, 0, 0, true, u"Diagram_OQ_8"}, {2, 1, 0, false, u"Diagram_OQ_8"}, {2, 0, 1, false, u"Diagram_OQ_8"},
        {4, 0, 0, false, u"Diagram_OQ_4"}, {6, 0, 0, false, u"Diagram_OQ_6"}, {8, 0, 0, false, u"Diagram_OQ_8"},
        {5, 0, 0, false, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.channels);
        app_->driver.device[u"DevChannelNumControl"] = row.channels;
        app_->driver.device[u"Enable_TOVREN_HPSPK_LFX"] = row.surround;
        app_->driver.device[u"Enable_SS_LFX"] = row.shifter;
        // The page is opened anew for each row, so it reads that row's values from the device.
        ASSERT_NE(Open(), nullptr);
        EXPECT_EQ(Visible(u"WarningContent"), row.greyed);
        // The names are compared by their characters, because equal literals need not share an
        // address. The null test comes first, since a string view must not be built from null.
        for (const char16_t* diagram : {u"Diagram_OQ_4", u"Diagram_OQ_6", u"Diagram_OQ_8"})
            EXPECT_EQ(Visible(diagram), row.diagram != nullptr && std::u16string_view(diagram) == row.diagram);
    }
}

TEST_F(OrbiqaPageTest, ARefreshedPageIsUnchangedUntilTheDeviceChanges) {
    ASSERT_NE(Open(), nullptr);
    EXPECT_FALSE(page_->IsModified());
    // The surround is not this page's own switch, but a change to it still counts as a
    // modification. After the refresh the same value 0 is the new baseline.
    app_->driver.device[u"Enable_TOVREN_HPSPK_LFX"] = 0;
    EXPECT_TRUE(page_->IsModified());
    page_->RefreshPage();
    EXPECT_FALSE(page_->IsModified());
}

TEST_F(OrbiqaPageTest, ChannelsSettingOpensTheSurroundPageOfTheShownEndpoint) {
    app_->driver.currentType = u"Speaker";
    ASSERT_NE(Open("SpeakerOrbiqa"), nullptr);
    Pump();
    page_->Click(u"ChannelsSetting");
    MSG msg{};
    // The click must post its message: PeekMessageW takes posted messages from the queue, while a
    // sent one would go straight to the window procedure. Giving the same message as both ends of
    // the filter passes over other queued messages, and PM_REMOVE takes it out. For the speaker
    // endpoint, wParam is 1.
    ASSERT_TRUE(PeekMessageW(&msg, dialog_->m_hWnd, kMsgOpenSurroundPage, kMsgOpenSurroundPage, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 1u);
}

}  // namespace
}  // namespace effect_test
