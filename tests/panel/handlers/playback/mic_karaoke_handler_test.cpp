// The microphone's karaoke page: echo and voice morphing excluding each
// other, the preview sound, hidden parts, the change test and defaults.
#include <gtest/gtest.h>

#include <fstream>

#include "panel/handlers/playback/mic_karaoke_handler.h"
#include "panel/shell/sound_player.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/skin_ctrl.h"
#include "tests/panel/handlers/playback/effect_page_fixture.h"

namespace effect_test {
namespace {

// Drives the microphone karaoke page against a fake driver and checks the property writes, reports
// and control states that each action leaves. The fixture seeds the driver's values and support
// list first, Open then builds the page from this markup, and a test acts through Click,
// ValueChanged or RefreshPage. Driver calls and reports are kept in two separate logs, so clearing
// the driver's log leaves earlier reports standing. The helpers go through page_, so a test has to
// open the page before it uses them. The defaults test needs no page, because it calls a static
// function.
const char kMicKaraokeMarkup[] =
    "<Canvas Name=\"CanvasMicEcho\" Left=\"0\" Top=\"40\" Width=\"300\" Height=\"100\">"
    "<Button Name=\"BtnEnableMircophoneEffects\" Width=\"20\" Height=\"20\"/>"
    "<Slider Name=\"EchoLevel\" Left=\"30\" Width=\"100\" Height=\"16\" Orientation=\"Horizontal\" Minimum=\"0\" "
    "Maximum=\"10\"/>"
    "<Button Name=\"BtnMEReset\" Left=\"140\" Width=\"20\" Height=\"20\"/>"
    "<TextBlock Name=\"Defaul\" Left=\"170\" Width=\"20\" Height=\"20\" Text=\"5\"/></Canvas>"
    "<Canvas Name=\"CanvasMimicra\" Left=\"10\" Top=\"160\" Width=\"300\" Height=\"100\">"
    "<Button Name=\"BtnEnableMimicra\" Width=\"20\" Height=\"20\"/>"
    "<RadioButton Name=\"BtnMonster\" Left=\"30\" Width=\"20\" Height=\"20\" GroupName=\"Voices\"/>"
    "<RadioButton Name=\"BtnCartoon\" Left=\"60\" Width=\"20\" Height=\"20\" GroupName=\"Voices\"/>"
    "<RadioButton Name=\"BtnMan\" Left=\"90\" Width=\"20\" Height=\"20\" GroupName=\"Voices\"/>"
    "<RadioButton Name=\"BtnWoman\" Left=\"120\" Width=\"20\" Height=\"20\" GroupName=\"Voices\"/></Canvas>"
    "<Image Name=\"MicEcho_Logo\" Left=\"320\" Width=\"20\" Height=\"20\"/>"
    "<Image Name=\"Mimicra_Logo\" Left=\"340\" Width=\"20\" Height=\"20\"/>";

class MicKaraokePageTest : public EffectPageTest {
protected:
    MicKaraokePageTest() {
        // The voice starts on with selection 1 and the echo starts off. The first echo click
        // therefore has a rival to switch off, and a first voice click switches the voice off.
        // These values must be in place before Open, which shows them.
        app_->driver.device = {{u"Enable_MICECHO", 0},
                               {u"MICECHO_Level", 4},
                               {u"Enable_MIMICRA", 1},
                               {u"Mimicra_Selection", 1}};
        app_->driver.supported = {u"SingingEcho", u"Mimicra"};
        app_->driver.playResult = 1;
        const auto sounds = folder_ / "C" / "Program Files" / "Orvanta" / "sound" / "Cantrix";
        // The preview test expects normal.wav to be played from this folder. The file holds just
        // the four letters RIFF, so it is there to be found and contains no sound. The temporary
        // stream closes at the end of its statement, before any page opens.
        std::filesystem::create_directories(sounds);
        std::ofstream(sounds / "normal.wav") << "RIFF";
    }
    CMicInKaraokeHandler* Open() {
        // The cast gives null when the page is of another type, so tests assert on the result
        // before they touch page_.
        page_ = dynamic_cast<CMicInKaraokeHandler*>(OpenPage("MicInKaraoke", kMicKaraokeMarkup));
        return page_;
    }
    CxSkinCtrl* Control(const char16_t* name) { return page_->FindControl(name); }
    // A missing control, or one that is no button, also counts as unchecked. A false answer alone
    // therefore does not prove that the button exists.
    bool Checked(const char16_t* name) {
        auto* button = dynamic_cast<IxSkinButton*>(Control(name));
        return button != nullptr && button->GetCheck() != FALSE;
    }
    std::vector<std::string> Writes() { return app_->driver.Lines("Set "); }

    CMicInKaraokeHandler* page_ = nullptr;
};

TEST_F(MicKaraokePageTest, SwitchingOneEffectOnSwitchesTheOtherOffFirst) {
    ASSERT_NE(Open(), nullptr);
    ASSERT_TRUE(Checked(u"BtnCartoon"));
    EXPECT_TRUE(Control(u"Mimicra_Logo")->IsVisible());
    EXPECT_FALSE(Control(u"MicEcho_Logo")->IsVisible());
    // Drops the driver calls made while opening, so that the exact list below holds the click's
    // writes alone.
    app_->driver.Clear();
    EXPECT_EQ(page_->Click(u"BtnEnableMircophoneEffects"), TRUE);
    // The rival goes off before the new effect comes on, so the two are not on together even
    // between the writes.
    EXPECT_EQ(Writes(), (std::vector<std::string>{"Set Enable_MIMICRA=0", "Set Enable_MICECHO=1"}));
    EXPECT_TRUE(Control(u"MicEcho_Logo")->IsVisible());
    EXPECT_FALSE(Control(u"Mimicra_Logo")->IsVisible());
    EXPECT_FALSE(Checked(u"BtnEnableMimicra"));
    // Switched off for the echo, the voice plays no preview.
    EXPECT_EQ(app_->driver.Count("PlayTestSound"), 0u);
    app_->driver.Clear();
    page_->Click(u"BtnEnableMimicra");
    EXPECT_EQ(Writes(), (std::vector<std::string>{"Set Enable_MICECHO=0", "Set Enable_MIMICRA=1"}));
    EXPECT_EQ(page_->GetEchoEnabled(), 0);
    // The reports were not cleared between the clicks, so both pairs are here. Each click reports
    // the voice and then the echo, whichever was written first. The number stays 1 although the
    // voice was written as 0 and then as 1, so it is not the switch's value.
    EXPECT_EQ(Reports(), (std::vector<std::string>{"report Enable_MIMICRA 1", "report Enable_MICECHO 1",
                                                   "report Enable_MIMICRA 1", "report Enable_MICECHO 1"}));
}

TEST_F(MicKaraokePageTest, SwitchingTheVoiceOffPlaysTheNormalVoice) {
    ASSERT_NE(Open(), nullptr);
    page_->Click(u"BtnEnableMimicra");
    EXPECT_EQ(app_->driver.Lines("PlayTestSound"), std::vector<std::string>{"PlayTestSound normal.wav 10"});
    // The page goes while the preview plays: it stops and no longer hears.
    page_->StopSpeakerTest();
    EXPECT_EQ(app_->driver.Count("StopTestSound"), 1u);
}

TEST_F(MicKaraokePageTest, ARefusedSwitchKeepsWhatTheDeviceRuns) {
    // Each row names the property that refuses its write. In the first, the voice goes 1 to 0, the
    // echo's 1 is refused, and a third write puts the voice back to 1. In the second, the refused
    // 0 is the single write and the voice stays 1.
    const struct {
        const char* name;
        const char16_t* button;
        const char16_t* refused;
        std::vector<std::string> writes;
        int echo, voice;
    } rows[] = {
        // The voice was switched off for the echo: it comes back.
        {"echo on refused", u"BtnEnableMircophoneEffects", u"Enable_MICECHO",
         {"Set Enable_MIMICRA=0", "Set Enable_MICECHO=1", "Set Enable_MIMICRA=1"}, 0, 1},
        {"voice off refused", u"BtnEnableMimicra", u"Enable_MIMICRA", {"Set Enable_MIMICRA=0"}, 0, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(Open(), nullptr);
        // The refusal is set after the page has opened and before the click, so it meets the
        // click's own writes.
        app_->driver.unwritable = {row.refused};
        app_->driver.Clear();
        log_.clear();
        EXPECT_EQ(page_->Click(row.button), FALSE);
        EXPECT_EQ(Writes(), row.writes);
        EXPECT_EQ(page_->GetEchoEnabled(), row.echo);
        EXPECT_EQ(page_->GetVoiceEnabled(), row.voice);
        EXPECT_EQ(Checked(u"BtnEnableMimicra"), row.voice == 1);
        // Both switches are reported even though the click failed and answered FALSE.
        EXPECT_EQ(Reports(), (std::vector<std::string>{"report Enable_MIMICRA 1", "report Enable_MICECHO 1"}));
        app_->driver.unwritable.clear();
        // The next row must open with the voice on again and every write accepted. The echo needs
        // no reset, since both rows leave it at 0.
        app_->driver.device[u"Enable_MIMICRA"] = 1;
    }
}

TEST_F(MicKaraokePageTest, TheEchoLevelWritesEveryStepAndReportsAtRelease) {
    ASSERT_NE(Open(), nullptr);
    app_->driver.Clear();
    // Positions are cut to whole steps: 2.7 gives 2, while 3.2 and 3.9 both give 3. The repeated 3
    // is written again, not skipped. The last argument marks the release, and only that call adds
    // a report. The level is written although the echo switch is off.
    page_->ValueChanged(u"EchoLevel", 2.7f, FALSE);
    page_->ValueChanged(u"EchoLevel", 3.2f, FALSE);
    page_->ValueChanged(u"EchoLevel", 3.9f, TRUE);
    EXPECT_EQ(Writes(), (std::vector<std::string>{"Set MICECHO_Level=2", "Set MICECHO_Level=3", "Set MICECHO_Level=3"}));
    EXPECT_EQ(Reports(), std::vector<std::string>{"report MICECHO_Level 0"});
    app_->driver.Clear();
    EXPECT_EQ(page_->Click(u"BtnWoman"), TRUE);
    EXPECT_EQ(Writes(), std::vector<std::string>{"Set Mimicra_Selection=3"});
    EXPECT_EQ(page_->GetVoiceSelection(), 3);
}

// The markup puts the echo canvas at top 40 and the voice canvas at top 160. With the echo
// unsupported, the voice moves up to 40 and keeps its left edge of 10 and its height of 100.
TEST_F(MicKaraokePageTest, APartTheDeviceLacksIsHiddenAndTheVoiceTakesTheEchosPlace) {
    app_->driver.supported = {u"Mimicra"};
    ASSERT_NE(Open(), nullptr);
    EXPECT_FALSE(Control(u"CanvasMicEcho")->IsVisible());
    RECT voice{};
    Control(u"CanvasMimicra")->GetRect(&voice);
    EXPECT_EQ(voice.top, 40);
    EXPECT_EQ(voice.left, 10);  // its own size and left edge
    EXPECT_EQ(voice.bottom - voice.top, 100);
    app_->driver.supported = {u"SingingEcho"};
    page_->RefreshPage();
    EXPECT_FALSE(Control(u"CanvasMimicra")->IsVisible());
    EXPECT_FALSE(Control(u"Mimicra_Logo")->IsVisible());
    EXPECT_FALSE(Control(u"Mimicra_Logo")->GetEnabledFlag());
    // The echo's switch is still 0 here, yet its logo shows, because the voice is no longer
    // supported.
    EXPECT_TRUE(Control(u"MicEcho_Logo")->IsVisible());
}

TEST_F(MicKaraokePageTest, TheChangeTestLooksAtALevelOnlyWhileItsSwitchIsOn) {
    ASSERT_NE(Open(), nullptr);
    // The echo is off, so moving its level from 4 to 9 is no change. The voice is on, so moving
    // its selection from 1 to 2 is one. Both differences remain when support for the voice is
    // withdrawn, and then neither counts.
    app_->driver.device[u"MICECHO_Level"] = 9;
    EXPECT_FALSE(page_->IsModified());
    app_->driver.device[u"Mimicra_Selection"] = 2;
    EXPECT_TRUE(page_->IsModified());
    app_->driver.supported = {u"SingingEcho"};
    EXPECT_FALSE(page_->IsModified());
}

TEST_F(MicKaraokePageTest, DefaultsFollowEachFeatureAndAnUnreadSwitch) {
    // A stored 0 counts as read, so the voice gets no defaults, and its missing selection is not
    // filled in either. The echo's switch is absent, so the echo gets both of its zeros.
    app_->driver.byType[2] = {{u"Enable_MIMICRA", 0}};
    CMicInKaraokeHandler::InitEndpointDefaults(2, 1, 1);
    EXPECT_EQ(app_->driver.Lines("SetByType"),
              (std::vector<std::string>{"SetByType 2 Enable_MICECHO=0", "SetByType 2 MICECHO_Level=0"}));
    app_->driver.Clear();
    app_->driver.byType[2] = {};
    // Now neither switch can be read. The second argument, 0, keeps the echo out, and the third,
    // 1, lets the voice's defaults through.
    CMicInKaraokeHandler::InitEndpointDefaults(2, 0, 1);
    EXPECT_EQ(app_->driver.Lines("SetByType"),
              (std::vector<std::string>{"SetByType 2 Enable_MIMICRA=0", "SetByType 2 Mimicra_Selection=0"}));
}

}  // namespace
}  // namespace effect_test
