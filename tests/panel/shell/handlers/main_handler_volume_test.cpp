// The main window's master volume, mute and quick switches, over every
// output endpoint type of the device.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "panel/skin/ix_skin_button.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/skin_ctrl.h"
#include "platform/ui/window_api.h"
#include "tests/panel/shell/handlers/main_window_fixture.h"
#include "tests/panel/shell/handlers/master_controls_cases.h"

namespace shell_test {
namespace {

using shell_fake::RecordingDriverInstance;

// Runs the master controls on a plain CMainHandler, with a recording driver beneath it. Each test
// plants driver values before it opens the window, because the buttons and the slider take their
// first state during opening.
class MasterControlsTest : public MainWindowTest {
protected:
    // The base constructor has already set a skin and a handler factory under these names. Both
    // are replaced here, before a window exists; its page documents and panel handlers stay in
    // use.
    MasterControlsTest() {
        WriteSkin("MainWindow.kvl", MasterControlsMainWindow());
        // The real master volume, not the fixture's stand-in.
        app_->handlers[u"MainWindow"] = [] { return new CMainHandler(); };
    }
    // Adds to what byType already holds, so a test that needs an exact set of endpoints must clear
    // the map first.
    void SetVolumes(std::initializer_list<std::pair<LONG, float>> volumes) {
        for (const auto& [type, level] : volumes)
            app_->driver.byType[type][u"VolumeScalarControl"] = RecordingDriverInstance::Bits(level);
    }
    // A missing control, or one that is not a button, also gives false, so a false result alone
    // does not prove that the button exists.
    bool Checked(const char16_t* name) {
        auto* button = dynamic_cast<IxSkinButton*>(main_->FindControl(name));
        return button != nullptr && button->GetCheck() != FALSE;
    }
    std::vector<std::string> WritesByType() const { return app_->driver.Lines("SetByType"); }
};

// The state before the click decides what is written: with type 7 muted and type 1 not, allMuted
// is false, so next is 1 and five writes of 1 are expected, also for types the row gives no
// endpoint. In the row whose mute cannot be read, the button must end up checked although reads
// are still refused.
TEST_F(MasterControlsTest, TheMuteButtonShowsWhetherEveryOutputIsMutedAndAClickMutesThemAll) {
    for (const OutputMuteCase& row : kOutputMuteCases) {
        SCOPED_TRACE(row.name);
        PlantOutputMutes(app_->driver, row);
        ASSERT_TRUE(OpenMainWindow());
        EXPECT_EQ(Checked(u"SpeakerMute"), row.allMuted);
        // Drops what opening the window recorded, so that the comparison sees the click's writes
        // alone.
        app_->driver.Clear();
        main_->Click(u"SpeakerMute");
        const int next = row.allMuted ? 0 : 1;
        EXPECT_EQ(WritesByType(), OutputMuteWrites(next));
        EXPECT_EQ(Checked(u"SpeakerMute"), next == 1);
        // gtest calls TearDown once per test, so each row has to close its own window before the
        // next one opens.
        TearDown();
    }
}

TEST_F(MasterControlsTest, WithoutAMainEndpointTheMasterControlsAreDisabled) {
    app_->driver.hasMainEndpoint = 0;
    ASSERT_TRUE(OpenMainWindow());
    EXPECT_FALSE(main_->FindControl(u"SpeakerMute")->IsEnabled(FALSE));
    EXPECT_FALSE(main_->FindControl(u"SpeakerVol")->IsEnabled(FALSE));
    // A later refresh must not turn the controls back on while the endpoint is still missing, so
    // the same two checks follow it.
    main_->SyncSpeakerMuteButton();
    main_->SyncSpeakerVolumeSlider();
    EXPECT_FALSE(main_->FindControl(u"SpeakerMute")->IsEnabled(FALSE));
    EXPECT_FALSE(main_->FindControl(u"SpeakerVol")->IsEnabled(FALSE));
}

TEST_F(MasterControlsTest, TheMasterVolumeIsTheLargestVolumeThatReads) {
    // Comparisons such as greater-than with a NaN are false, so a maximum that began with type 7's
    // value would stay NaN and hide the 0.25 of type 4.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        std::vector<std::pair<LONG, float>> volumes;
        float master;
    } rows[] = {
        {"speaker and headphone", {{1, 0.5f}, {7, 0.3f}}, 0.5f},
        {"quarter speaker loudest", {{1, 0.2f}, {12, 0.9f}}, 0.9f},
        {"no output type", {}, 0.0f},
        {"a value that is not a number does not count", {{7, nan}, {4, 0.25f}}, 0.25f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this the row with no output type would still find the 0.9 left by the row before
        // it.
        app_->driver.byType.clear();
        // SetVolumes takes an initializer_list, which cannot be built from a vector, hence one
        // call for each pair.
        for (const auto& [type, level] : row.volumes) SetVolumes({{type, level}});
        ASSERT_TRUE(OpenMainWindow());
        EXPECT_FLOAT_EQ(main_->GetMasterVolume(), row.master);
        auto* slider = dynamic_cast<IxSkinSlider*>(main_->FindControl(u"SpeakerVol"));
        ASSERT_NE(slider, nullptr);
        // The slider runs from 0 to 100 and the volume from 0 to 1, so 0.9 must stand at 90.
        EXPECT_NEAR(slider->GetPos(), row.master * 100.0f, 0.01f);
        TearDown();
    }
}

TEST_F(MasterControlsTest, TheMasterSliderMovesEveryOutputThatReadByTheSameStepWithinRange) {
    const struct {
        const char* name;
        std::vector<std::pair<LONG, float>> volumes;
        std::set<std::u16string> unreadable;
        float slider;
        std::vector<std::string> writes;
    } rows[] = {
        {"50 to 60", {{1, 0.5f}, {7, 0.3f}}, {}, 60.0f,
         {"SetByType 1 VolumeScalarControl=0.6", "SetByType 7 VolumeScalarControl=0.4"}},
        {"up to the top", {{1, 0.95f}, {4, 0.5f}}, {}, 105.0f,
         {"SetByType 1 VolumeScalarControl=1", "SetByType 4 VolumeScalarControl=0.6"}},
        {"down to the bottom", {{13, 0.4f}, {12, 0.1f}}, {}, 0.0f,
         {"SetByType 13 VolumeScalarControl=0", "SetByType 12 VolumeScalarControl=0"}},
        // A type whose volume did not read would be set to about the step.
        {"a type that did not read is left alone", {{1, 0.5f}, {7, 0.3f}}, {u"VolumeScalarControl"}, 60.0f, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        app_->driver.byType.clear();
        for (const auto& [type, level] : row.volumes) SetVolumes({{type, level}});
        ASSERT_TRUE(OpenMainWindow());
        // Set after opening, so the window starts with readable volumes and the refusal meets only
        // the move.
        app_->driver.unreadableByType = row.unreadable;
        app_->driver.Clear();
        EXPECT_EQ(main_->ValueChanged(u"SpeakerVol", row.slider, FALSE), TRUE);
        EXPECT_EQ(WritesByType(), row.writes);
        app_->driver.unreadableByType.clear();
        TearDown();
    }
    // The loop closed its last window, so the check that a control of another name is not handled
    // needs a new one.
    ASSERT_TRUE(OpenMainWindow());
    EXPECT_EQ(main_->ValueChanged(u"Other", 10.0f, TRUE), FALSE);
}

TEST_F(MasterControlsTest, EveryMoveWithAVolumePageShownAsksTheWindowToRefreshIt) {
    SetVolumes({{7, 0.5f}});
    ASSERT_TRUE(OpenMainWindow());
    main_->ShowPage(u"HeadPhoneVol", true);
    ASSERT_EQ(ShownPage(), "HeadPhoneVol");
    // Delivers what opening and the page change left in the queue, so that none of it lands in the
    // log after the clear.
    Pump();
    log_.clear();
    main_->ValueChanged(u"SpeakerVol", 55.0f, FALSE);
    // The last argument differs between the two moves, and each must bring its own refresh: two
    // moves before one Pump still give two log lines.
    main_->ValueChanged(u"SpeakerVol", 56.0f, TRUE);
    Pump();
    EXPECT_EQ(LogLines("HeadPhoneVolHandler.RefreshPage"), (std::vector<std::string>(2, "HeadPhoneVolHandler.RefreshPage")));
}

TEST_F(MasterControlsTest, QuickSwitchesInvertTheirEndpointsSwitchAndReportIt) {
    app_->driver.supported = {u"HeadPhoneEX", u"HeadPhoneSVN"};
    app_->driver.byType[7] = {{u"EXControl", 0}, {u"Enable_SMART_VOLUME_GFX", 1}};
    app_->driver.defaultRender = {{u"Enable_SMART_VOLUME_GFX", 1}};
    app_->driver.byType[2] = {{u"Enable_ENC_LFX", 0}};
    ASSERT_TRUE(OpenMainWindow());
    // The profile panel must be the shown one for its handler to receive the reports checked
    // below; with the status panel shown it gets none.
    main_->ShowSidePanel(CMainHandler::kSidePanelProfile, false);
    EXPECT_TRUE(Checked(u"EnableSmartVol"));
    EXPECT_FALSE(Checked(u"EnableGX"));
    const struct {
        const char16_t* button;
        const char* write;
        const char* key;
        bool checked;
    } rows[] = {
        {u"EnableGX", "SetByType 7 EXControl=1", "HeadPhone.EXControl", true},
        {u"EnableSmartVol", "SetByType 7 Enable_SMART_VOLUME_GFX=0", "HeadPhone.Enable_SMART_VOLUME_GFX", false},
        {u"EnableENC", "SetByType 2 Enable_ENC_LFX=1", "MicIn.Enable_ENC_LFX", true},
    };
    // One window serves the three rows, since each button works a different property and starts
    // from its planted value.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        app_->driver.Clear();
        log_.clear();
        main_->Click(row.button);
        EXPECT_EQ(WritesByType(), std::vector<std::string>{row.write});
        EXPECT_EQ(Checked(row.button), row.checked);
        EXPECT_EQ(LogLines("PanelProfile.OnPropertyChanged"),
                  std::vector<std::string>{std::string("PanelProfile.OnPropertyChanged ") + row.key});
    }
}

// The prompt needs three things together: the switch goes from 0 to 1, the write succeeds and
// encPrompt is on. With encPrompt at 0 the switch still turns on, just without a prompt; with a
// failed write the button stays unchecked.
TEST_F(MasterControlsTest, TheNoiseCancellationPromptFollowsOnlyASwitchOnThatReachedTheDevice) {
    const struct {
        const char* name;
        LONG before;
        bool writable;
        int promptSetting;
        int prompts;
        bool checked;
    } rows[] = {
        {"switched on", 0, true, 1, 1, true},
        {"switched off", 1, true, 1, 0, false},
        {"the write failed", 0, false, 1, 0, false},
        {"the prompt turned off", 0, true, 0, 0, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        app_->driver.byType[2] = {{u"Enable_ENC_LFX", row.before}};
        // The row with the failed write leaves its entry behind, which would make the next row's
        // write fail too.
        app_->driver.unwritable.clear();
        if (!row.writable) app_->driver.unwritable.insert(u"Enable_ENC_LFX");
        app_->settings.encPrompt = row.promptSetting;
        app_->encPrompts = 0;
        ASSERT_TRUE(OpenMainWindow());
        main_->Click(u"EnableENC");
        EXPECT_EQ(app_->encPrompts, row.prompts);
        EXPECT_EQ(Checked(u"EnableENC"), row.checked);
        TearDown();
    }
}

TEST_F(MasterControlsTest, AnUnsupportedQuickSwitchIsHiddenAndOneThatCannotBeReadIsWrittenOff) {
    app_->driver.supported = {u"HeadPhoneEX"};
    // The endpoint exists but holds no values, so reading EXControl fails while the switch itself
    // is supported.
    app_->driver.byType[7] = {};
    ASSERT_TRUE(OpenMainWindow());
    EXPECT_FALSE(main_->FindControl(u"EnableSmartVol")->IsVisible());
    EXPECT_TRUE(main_->FindControl(u"EnableGX")->IsVisible());
    // No click has happened, so this single write of 0 comes from opening the window.
    EXPECT_EQ(app_->driver.Lines("SetByType 7 EXControl"), std::vector<std::string>{"SetByType 7 EXControl=0"});
}

// A quick switch reports with flag 0: the status panel is not refreshed for
// it; only the noise cancellation switch tells the status panel itself.
TEST_F(MasterControlsTest, QuickSwitchesLeaveTheStatusPanelToTheNoiseCancellationSwitch) {
    app_->driver.supported = {u"HeadPhoneEX", u"HeadPhoneSVN"};
    app_->driver.byType[7] = {{u"EXControl", 0}, {u"Enable_SMART_VOLUME_GFX", 1}};
    app_->driver.defaultRender = {{u"Enable_SMART_VOLUME_GFX", 1}};
    // Starts at 1, so the click switches it off; the status panel must be told in that direction
    // as well.
    app_->driver.byType[2] = {{u"Enable_ENC_LFX", 1}};
    ASSERT_TRUE(OpenMainWindow());
    main_->ShowSidePanel(CMainHandler::kSidePanelStatus, false);
    const struct {
        const char16_t* button;
        std::vector<std::string> status;
    } rows[] = {
        {u"EnableGX", {}},
        {u"EnableSmartVol", {}},
        {u"EnableENC", {"PanelStatus.UpdateStatus Enable_ENC_LFX"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Narrow(row.button));
        log_.clear();
        main_->Click(row.button);
        EXPECT_EQ(LogLines("PanelStatus.UpdateStatus"), row.status);
        EXPECT_TRUE(LogLines("PanelProfile.OnPropertyChanged").empty());
    }
}

}  // namespace
}  // namespace shell_test
