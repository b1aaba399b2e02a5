// The speaker shifter page: conversions, the panel filled from the device,
// rotation modes and their flags, level steps, reset, defaults, the
// channel-copy rule, the change test, and the rotation on virtual time.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "panel/handlers/playback/virtual_handler.h"
#include "panel/shell/main_window_messages.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/panel_virtual_speaker.h"
#include "panel/skin/skin_ctrl.h"
#include "platform/ui/window_api.h"
#include "tests/panel/handlers/playback/effect_page_fixture.h"

namespace effect_test {
namespace {

using namespace std::chrono_literals;
using speaker_shifter::kChannels;

// The device's two conversions: a straight line from distance 19 at +4 dB
// to distance 50 at -13 dB, rounded, each the other's inverse on levels.
std::optional<LONG> ShifterCurve(const std::u16string& name, LONG argument) {
    // The clamp keeps the argument on the line, so a distance beyond either end gives that end's
    // level. Distance 34 gives 4 - 15 * 17 / 31 = -4.2, rounded to -4, and 30 gives -2.03, rounded
    // to -2. The expected levels in the tests below come from this formula.
    if (name == u"GetSpeakerShiftVolumeLevel") {
        const double distance = std::clamp<double>(argument, 19, 50);
        return std::lround(4.0 - (distance - 19.0) * 17.0 / 31.0);
    }
    // The inverse line is 31 / 17, about 1.82 distance units per dB, so whole levels come back
    // unchanged but most distances do not. -4 dB gives 33.6, stored as 34; -3 gives 31.8, stored
    // as 32; -12 gives 48.2, stored as 48.
    if (name == u"GetSpeakerShiftDistanceByDB") {
        const double level = std::clamp<double>(argument, -13, 4);
        return std::lround(19.0 + (4.0 - level) * 31.0 / 17.0);
    }
    // An empty result stands for a device that cannot answer. Tests return the same from their own
    // lambdas to check that the page leaves a distance alone when its conversion fails.
    return std::nullopt;
}

// Builds the skin in which the page finds its controls by name. The names must match those the
// handler and kChannels look up; the positions just have to keep the controls apart, since one
// test presses a button by its coordinates.
std::string ShifterPageMarkup() {
    std::string markup =
        "<CheckBox Name=\"BtnEnableSpeakerVirtual\" Left=\"0\" Top=\"0\" Width=\"20\" Height=\"20\"/>"
        "<PanelVS Name=\"PanelVSRoom\" Left=\"300\" Top=\"20\" Width=\"260\" Height=\"260\"/>";
    // The four radios land at 30, 60, 90 and 120, which leaves 150 free for Reset in the same row.
    int left = 30;
    for (const char* radio : {"Clockwise", "CounterClockwise", "WiseArround", "Manual"}) {
        markup += std::string("<RadioButton Name=\"") + radio + "\" GroupName=\"Rotation\" RepeatClick=\"True\" Left=\"" +
                  std::to_string(left) + "\" Top=\"0\" Width=\"20\" Height=\"20\"/>";
        left += 30;
    }
    markup += "<Button Name=\"Reset\" Left=\"150\" Top=\"0\" Width=\"20\" Height=\"20\"/>"
              "<RepeatButton Name=\"BtnSubdB\" Left=\"180\" Top=\"0\" Width=\"20\" Height=\"20\"/>"
              "<RepeatButton Name=\"BtnAdddB\" Left=\"210\" Top=\"0\" Width=\"20\" Height=\"20\"/>"
              "<CheckBox Name=\"ChannelCopy\" Left=\"240\" Top=\"0\" Width=\"20\" Height=\"20\"/>"
              "<TextBlock Name=\"ChannelCopyTB\" Left=\"270\" Top=\"0\" Width=\"20\" Height=\"20\" Text=\"t\"/>"
              "<Image Name=\"IMG_VOLUME\" Left=\"0\" Top=\"300\" Width=\"20\" Height=\"20\"/>"
              "<Image Name=\"VSS_Logo\" Left=\"30\" Top=\"300\" Width=\"20\" Height=\"20\"/>";
    // The channel rows run from 30 down to 240 in steps of 30, clear of the button row at 0 and
    // the images at 300. Controls are looked up by name, so the order here need not follow the
    // channel indexes.
    int top = 30;
    for (const char* channel : {"LF", "RF", "C", "W", "LB", "RB", "LS", "RS"}) {
        const std::string at = "Top=\"" + std::to_string(top) + "\"";
        // The slider's range is the same -13 to 4 that ShifterCurve clamps to, so a level the
        // curve returns always fits on the bar.
        markup += std::string("<TextBlock Name=\"") + channel + "_title\" Left=\"0\" " + at +
                  " Width=\"20\" Height=\"20\" Text=\"t\"/><Slider Name=\"" + channel + "_dB_Bar\" Left=\"30\" " + at +
                  " Width=\"100\" Height=\"20\" Orientation=\"Horizontal\" Minimum=\"-13\" Maximum=\"4\"/>"
                  "<TextBlock Name=\"" + channel + "_dB\" Left=\"140\" " + at + " Width=\"40\" Height=\"20\" Text=\"0\"/>"
                  "<TextBlock Name=\"" + channel + "_dB_text\" Left=\"190\" " + at +
                  " Width=\"20\" Height=\"20\" Text=\"dB\"/>";
        top += 30;
    }
    return markup;
}

// Fixture for one shifter page over a fake driver. Tests change the driver's maps to play the
// device, then open or refresh the page and compare the panel, the controls, the driver's call
// lines and the reports. The driver's lines and log_ are separate records, so a test that counts
// both has to clear both.
class ShifterPageTest : public EffectPageTest {
protected:
    ShifterPageTest() {
        auto& device = app_->driver.device;
        // The starting state is shifter on, channel copy off, eight channels and Manual stored, so
        // nothing turns until a test asks for it.
        device = {{u"Enable_SS_LFX", 1},           {u"Enable_Channel_COPY_LFX", 0}, {u"DevChannelNumControl", 8},
                  {u"Enable_TOVREN_HPSPK_LFX", 0}, {u"__Clockwise", 0},             {u"__CounterClockwise", 0},
                  {u"__WiseArround", 0},           {u"__Manual", 1}};
        // Distance 34 sits at ratio 34 / 50 = 0.68 on the panel. It is also what the curve gives
        // for -4 dB, so a level step up and down again returns to the same number.
        for (const speaker_shifter::Channel& channel : kChannels) {
            device[channel.angle] = channel.defaultDegrees;
            device[channel.distance] = 34;  // -4 dB
        }
        // The cache starts equal to the device because the change test compares the enable switch
        // with it; a difference here would make a fresh page look modified.
        app_->driver.cache = device;
        app_->driver.query = ShifterCurve;
        // Type 7 is the one the default HeadPhoneVirtual page writes its rotation angles to.
        app_->driver.byType[7] = device;
        // With this entry the channel-copy controls are shown; clearing the set hides them.
        app_->driver.supported = {u"Orbiqa"};
    }
    // Loads the shared markup under the given page name. The result is null when the page is not a
    // CVirtualHandler, so tests assert on it before they use page_, which the helpers below
    // dereference unchecked.
    CVirtualHandler* Open(const std::string& page = "HeadPhoneVirtual") {
        page_ = dynamic_cast<CVirtualHandler*>(OpenPage(page, ShifterPageMarkup()));
        return page_;
    }
    CxSkinCtrl* Control(const char16_t* name) { return page_->FindControl(name); }
    CPanelVirtualSpeaker* Panel() { return dynamic_cast<CPanelVirtualSpeaker*>(Control(u"PanelVSRoom")); }
    // A missing control, or one that is not a button, reads as unchecked, so a true result also
    // proves that the control exists.
    bool Checked(const char16_t* name) {
        auto* button = dynamic_cast<IxSkinButton*>(Control(name));
        return button != nullptr && button->GetCheck() != FALSE;
    }
    // The argument is an index into kChannels, not a row of the markup. The tests rely on 0 being
    // C, 1 LF, 2 LB, 4 RF, 5 RB, 6 RS and 7 LFE.
    float BarOf(int channel) { return dynamic_cast<IxSkinSlider*>(Control(kChannels[channel].levelBar))->GetPos(); }
    std::u16string TextOf(int channel) { return Control(kChannels[channel].levelText)->GetText(); }
    // Moves virtual time on `stepMs` at a time, handling what is posted.
    void Run(int ms, int stepMs = 1) {
        // Posted work is handled after each advance, so a timer's effects are seen close to the
        // virtual moment they fall due. When stepMs does not divide ms, the last step runs past
        // the end.
        for (int i = 0; i < ms; i += stepMs) {
            Clock().Advance(std::chrono::milliseconds(stepMs));
            Pump();
        }
    }
    // Changes the device alone. The panel follows when the page is next opened or refreshed, which
    // lets a test prepare combinations the page itself would not write, such as two flags at once.
    void SetFlags(LONG clockwise, LONG counter, LONG around, LONG manual) {
        auto& device = app_->driver.device;
        device[u"__Clockwise"] = clockwise;
        device[u"__CounterClockwise"] = counter;
        device[u"__WiseArround"] = around;
        device[u"__Manual"] = manual;
    }
    // Returns the rotation flag writes since the driver was last cleared, in order. Cutting the
    // four characters of "Set " leaves entries such as "__Clockwise=1".
    std::vector<std::string> Flags() {
        std::vector<std::string> flags;
        for (const std::string& line : app_->driver.Lines("Set __")) flags.push_back(line.substr(4));
        return flags;
    }

    CVirtualHandler* page_ = nullptr;
};

// The scale is 0.0175 per degree rather than pi / 180, so 45 degrees is 0.7875 and a half turn is
// 3.15. -3.2 is -182.9 degrees, rounded down to -183; AngleToDegrees leaves that below -180, while
// WrittenDegrees adds a turn and gives 177. Likewise -9.4 is -537.1, so -538, written as -178. NaN
// counts as 0.
TEST(ShifterConversions, AnglesDegreesAndDistancesConvertAsStored) {
    const struct {
        float radians;
        int degrees;
        int written;
    } rows[] = {
        {0.0f, 0, 0},          {0.7875f, 45, 45},    {-0.7875f, -45, -45}, {3.15f, -180, -180},
        {6.3f, 0, 0},          {-3.2f, -183, 177},   {-9.4f, -538, -178},  {std::numeric_limits<float>::quiet_NaN(), 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.radians);
        EXPECT_EQ(speaker_shifter::AngleToDegrees(row.radians), row.degrees);
        EXPECT_EQ(speaker_shifter::WrittenDegrees(row.radians), row.written);
    }
    // For values this large the exact degree means nothing, so the test asks just that the written
    // number stays within -180 to 179.
    for (float wild : {1e30f, -1e30f, std::numeric_limits<float>::infinity()}) {
        EXPECT_GE(speaker_shifter::WrittenDegrees(wild), -180) << wild;
        EXPECT_LE(speaker_shifter::WrittenDegrees(wild), 179) << wild;
    }
    // Stored degrees must survive the trip through the panel's float angle unchanged, or loading
    // and saving would make a speaker creep. Folding is checked one turn below and two turns above
    // the range.
    for (int degrees = -180; degrees <= 179; ++degrees) {
        ASSERT_EQ(speaker_shifter::AngleToDegrees(speaker_shifter::DegreesToAngle(degrees)), degrees);
        ASSERT_EQ(speaker_shifter::FoldDegrees(degrees), degrees);
        ASSERT_EQ(speaker_shifter::FoldDegrees(degrees - 360), degrees);
        ASSERT_EQ(speaker_shifter::FoldDegrees(degrees + 720), degrees);
    }
    EXPECT_FLOAT_EQ(speaker_shifter::DegreesToAngle(45), 0.7875f);
    const struct {
        float ratio;
        // The distance is the ratio times 50, so 0.7 gives 35, and 0.2 would give 10 but is raised
        // to the lower limit of 19. There is no upper limit of 50 here: 1e30 stops at 2147483520,
        // the largest float below 2^31, so the conversion to int cannot overflow.
        int distance;
    } distances[] = {{0.38f, 19}, {1.0f, 50}, {0.2f, 19}, {0.0f, 19}, {0.7f, 35},
                     {std::numeric_limits<float>::quiet_NaN(), 19}, {1e30f, 2147483520}};
    for (const auto& row : distances) EXPECT_EQ(speaker_shifter::RatioToDistance(row.ratio), row.distance) << row.ratio;
    EXPECT_FLOAT_EQ(speaker_shifter::DistanceToRatio(50), 1.0f);
    EXPECT_FLOAT_EQ(speaker_shifter::DistanceToRatio(19), 0.38f);
}

// The page name alone selects both the handler's own name and the endpoint type used for rotation
// writes.
TEST_F(ShifterPageTest, EachEndpointPageNamesItselfAndWritesRotationsToItsType) {
    const struct {
        const char* page;
        const char16_t* name;
        LONG type;
    } rows[] = {
        {"SpeakerVirtual", u"SpeakerVirtualHandler", 1},
        {"SpeakerQuarterVirtual", u"SpeakerQuarterVirtualHandler", 12},
        {"HeadPhoneVirtual", u"HeadPhoneVirtualHandler", 7},
        {"SPDIFOutVirtual", u"SPDIFOutVirtualHandler", 4},
        {"HeadsetVirtual", u"HeadsetVirtualHandler", 13},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.page);
        ASSERT_NE(Open(row.page), nullptr);
        EXPECT_EQ(page_->GetName(), row.name);
        EXPECT_TRUE(page_->KeepPageCached());
        app_->driver.Clear();
        // With zero for all angles, the expected lines differ just in type and channel name. Eight
        // writes come out, from C at index 0 to LFE at index 7.
        float speakers[16] = {};
        page_->OnSpeakersRotated(speakers, 0);
        const auto writes = app_->driver.Lines("SetByType ");
        ASSERT_EQ(writes.size(), 8u);
        EXPECT_EQ(writes[0], "SetByType " + std::to_string(row.type) + " SS_C_ANGLE=0");
        EXPECT_EQ(writes[7], "SetByType " + std::to_string(row.type) + " SS_LFE_ANGLE=0");
    }
}

TEST_F(ShifterPageTest, RefreshShowsLevelsAndPlacesSpeakersFromTheDevice) {
    auto& device = app_->driver.device;
    // The two ends of the curve: distance 19 is +4 dB at ratio 0.38, distance 50 is -13 dB at
    // ratio 1.0.
    device[u"SS_LF_DIST"] = 19;
    device[u"SS_RS_DIST"] = 50;
    device[u"SS_RB_ANGLE"] = 100;
    app_->driver.unreadable = {u"SS_C_DIST", u"SS_LB_ANGLE"};
    ASSERT_NE(Open(), nullptr);
    EXPECT_FLOAT_EQ(BarOf(1), 4.0f);
    EXPECT_EQ(TextOf(1), u"4");
    EXPECT_FLOAT_EQ(BarOf(6), -13.0f);
    EXPECT_EQ(TextOf(6), u"-13");
    // An unreadable distance counts 30; an unreadable angle is the default.
    EXPECT_FLOAT_EQ(Panel()->GetSpeakerRatio(0), 0.6f);
    // The fallback distance goes through the same conversion as a real one: 30 gives 4 - 11 * 17 /
    // 31 = -2.03, shown as -2.
    EXPECT_EQ(TextOf(0), u"-2");
    EXPECT_FLOAT_EQ(Panel()->GetSpeakerAngle(2), speaker_shifter::DegreesToAngle(-135));
    EXPECT_FLOAT_EQ(Panel()->GetSpeakerAngle(5), speaker_shifter::DegreesToAngle(100));
    EXPECT_FLOAT_EQ(Panel()->GetSpeakerRatio(1), 0.38f);
    EXPECT_FLOAT_EQ(Panel()->GetSpeakerRatio(6), 1.0f);
    // The level queries carry {28, distance}, parameter type 4, 8 bytes.
    EXPECT_EQ(app_->driver.Lines("Query GetSpeakerShiftVolumeLevel").at(1), "Query GetSpeakerShiftVolumeLevel 28,19 4 8");
    // A wild distance stays inside the circle.
    device[u"SS_LF_DIST"] = 2147483647;
    page_->RefreshPage();
    EXPECT_FLOAT_EQ(Panel()->GetSpeakerRatio(1), 1.0f);
}

TEST_F(ShifterPageTest, ChannelCopyShowsOnlyWithTheFeature) {
    app_->driver.device[u"Enable_Channel_COPY_LFX"] = 1;
    ASSERT_NE(Open(), nullptr);
    EXPECT_TRUE(Control(u"ChannelCopy")->IsVisible());
    EXPECT_TRUE(Control(u"ChannelCopyTB")->IsVisible());
    EXPECT_TRUE(Checked(u"ChannelCopy"));
    // The copy flag stays set in the device while the feature goes away, which shows that
    // visibility follows the feature and not the flag.
    app_->driver.supported.clear();
    page_->RefreshPage();
    EXPECT_FALSE(Control(u"ChannelCopy")->IsVisible());
    EXPECT_FALSE(Control(u"ChannelCopyTB")->IsVisible());
}

// Flags are applied in the order clockwise, counter-clockwise, around, manual, and the last one
// set decides. With the shifter off, the two turning modes fall back to 0, but mode 3 is kept
// because it does not turn the speakers.
TEST_F(ShifterPageTest, TheStoredFlagsSetThePanelsModeTurningOnlyWhileOn) {
    const struct {
        LONG shifter;
        LONG clockwise, counter, around, manual;
        int mode;
        const char16_t* radio;  // checked, or null when the shifter is off
    } rows[] = {
        {1, 1, 0, 0, 0, 1, u"Clockwise"},
        {1, 0, 1, 0, 0, 2, u"CounterClockwise"},
        {1, 0, 0, 1, 0, 3, u"WiseArround"},
        {1, 0, 0, 0, 1, 0, u"Manual"},
        {1, 1, 1, 0, 0, 2, u"CounterClockwise"},  // a later flag wins
        {1, 1, 0, 0, 1, 0, u"Manual"},
        {0, 1, 0, 0, 0, 0, nullptr},
        {0, 0, 1, 0, 0, 0, nullptr},
        {0, 0, 0, 1, 0, 3, nullptr},
        {0, 0, 0, 0, 0, 0, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.shifter) + " " + std::to_string(row.clockwise) + std::to_string(row.counter) +
                     std::to_string(row.around) + std::to_string(row.manual));
        // The page reads the switch and the flags while it opens, so they are set first. Closing
        // at the end of the row gives the next one a fresh page.
        app_->driver.device[u"Enable_SS_LFX"] = row.shifter;
        SetFlags(row.clockwise, row.counter, row.around, row.manual);
        ASSERT_NE(Open(), nullptr);
        EXPECT_EQ(Panel()->GetMode(), row.mode);
        EXPECT_EQ(Panel()->IsRotating() != FALSE, row.mode == 1 || row.mode == 2);
        EXPECT_EQ(Checked(u"BtnEnableSpeakerVirtual"), row.shifter != 0);
        if (row.radio != nullptr) {
            EXPECT_TRUE(Checked(row.radio));
        }
        EXPECT_EQ(Control(u"PanelVSRoom")->GetEnabledFlag() != FALSE, row.shifter != 0);
        EXPECT_EQ(Control(u"RS_dB_text")->GetEnabledFlag() != FALSE, row.shifter != 0);
        EXPECT_EQ(page_->IsElementEnabled(u"VSS_Logo"), row.shifter != 0);
        // The switch itself stays enabled while the shifter is off; otherwise it could not be
        // turned on again.
        EXPECT_TRUE(page_->IsElementEnabled(u"BtnEnableSpeakerVirtual"));
        EXPECT_TRUE(page_->IsElementVisible(u"anything"));
        Close();
    }
}

TEST_F(ShifterPageTest, ASecondClickOnTheRunningDirectionStopsItAndStoresManual) {
    ASSERT_NE(Open(), nullptr);
    app_->driver.Clear();
    EXPECT_EQ(page_->Click(u"Clockwise"), TRUE);
    // A mode change writes all four flags in a fixed order, not just the ones that differ, so no
    // stale flag can outrank the new mode on the next load.
    EXPECT_EQ(Flags(), (std::vector<std::string>{"__Clockwise=1", "__CounterClockwise=0", "__WiseArround=0",
                                                 "__Manual=0"}));
    EXPECT_TRUE(Panel()->IsRotating());
    app_->driver.Clear();
    page_->Click(u"Clockwise");
    EXPECT_EQ(Panel()->GetMode(), 0);
    EXPECT_FALSE(Panel()->IsRotating());
    EXPECT_TRUE(Checked(u"Manual"));
    EXPECT_EQ(Flags(), (std::vector<std::string>{"__Clockwise=0", "__CounterClockwise=0", "__WiseArround=0",
                                                 "__Manual=1"}));
    // The other direction while one runs simply changes it.
    page_->Click(u"Clockwise");
    // Just a click on the direction already running means stop; a click on the other one goes
    // straight to mode 2 without passing through Manual.
    page_->Click(u"CounterClockwise");
    EXPECT_EQ(Panel()->GetMode(), 2);
    EXPECT_EQ(app_->driver.device[u"__CounterClockwise"], 1);
}

// StopSpeakerTest stops the panel without touching the stored flags, so a refresh brings the
// rotation back. StopRotation(0, 1) also stores Manual, so a later refresh finds nothing to
// resume.
TEST_F(ShifterPageTest, StoppingForATestKeepsTheModeAndPersistingStoresManual) {
    SetFlags(1, 0, 0, 0);
    ASSERT_NE(Open(), nullptr);
    ASSERT_TRUE(Panel()->IsRotating());
    app_->driver.Clear();
    page_->StopSpeakerTest();
    EXPECT_EQ(Panel()->GetMode(), 0);
    EXPECT_TRUE(Checked(u"Manual"));
    EXPECT_TRUE(Flags().empty());
    page_->RefreshPage();  // the stored mode comes back
    EXPECT_EQ(Panel()->GetMode(), 1);
    page_->StopRotation(0, 1);
    EXPECT_EQ(Panel()->GetMode(), 0);
    EXPECT_EQ(app_->driver.device[u"__Manual"], 1);
    EXPECT_EQ(app_->driver.device[u"__Clockwise"], 0);
    page_->RefreshPage();
    EXPECT_EQ(Panel()->GetMode(), 0);
    // Nothing turns: nothing is stopped or written.
    app_->driver.Clear();
    page_->StopRotation(0, 1);
    EXPECT_TRUE(Flags().empty());
}

TEST_F(ShifterPageTest, LevelStepsLeaveAChannelAtItsLimitAndOneTheDeviceCannotPlace) {
    auto& device = app_->driver.device;
    device[u"SS_C_DIST"] = 19;   // +4
    device[u"SS_LFE_DIST"] = 50;  // -13
    ASSERT_NE(Open(), nullptr);
    app_->driver.Clear();
    // C is already at +4 and gets no write, which leaves seven of the eight channels. LF goes from
    // -4 to -3, distance 32; LFE goes from -13 to -12, distance 48.
    EXPECT_EQ(page_->LevelUp(), 0);
    auto writes = app_->driver.Lines("Set ");
    ASSERT_EQ(writes.size(), 7u);
    EXPECT_EQ(writes.front(), "Set SS_LF_DIST=32");  // -3 dB
    EXPECT_EQ(writes.back(), "Set SS_LFE_DIST=48");  // -12 dB
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 7u);
    EXPECT_EQ(reports.front(), "report SS_LF_DIST 0");
    EXPECT_FLOAT_EQ(BarOf(0), 4.0f);
    EXPECT_FLOAT_EQ(BarOf(1), -3.0f);
    EXPECT_EQ(TextOf(7), u"-12");
    // The speaker on the panel moves with the level: 32 / 50 = 0.64.
    EXPECT_FLOAT_EQ(Panel()->GetSpeakerRatio(1), 0.64f);
    // The device cannot say where -2 dB lies: the Part's literal rule would
    // write distance 0; the channels stay as they were.
    app_->driver.query = [](const std::u16string& name, LONG argument) -> std::optional<LONG> {
        if (name == u"GetSpeakerShiftDistanceByDB" && argument == -2) return std::nullopt;
        return ShifterCurve(name, argument);
    };
    app_->driver.Clear();
    log_.clear();
    page_->Click(u"BtnAdddB");
    for (const std::string& write : app_->driver.Lines("Set ")) EXPECT_EQ(write.find("=0"), std::string::npos) << write;
    EXPECT_EQ(device[u"SS_LF_DIST"], 32);
    EXPECT_FLOAT_EQ(BarOf(1), -3.0f);
    EXPECT_EQ(device[u"SS_LFE_DIST"], 46);
    // A refused write is not reported.
    app_->driver.query = ShifterCurve;
    app_->driver.unwritable = {u"SS_RF_DIST"};
    log_.clear();
    page_->Click(u"BtnSubdB");
    for (const std::string& report : Reports()) EXPECT_NE(report, "report SS_RF_DIST 0");
    // The centre leaves +4 and the subwoofer goes from -11 to -12; of the
    // six at -3 the refused one goes unreported.
    EXPECT_EQ(Reports().size(), 7u);
}

TEST_F(ShifterPageTest, ResetPutsEverySpeakerBackAndKeepsADistanceTheDeviceCannotGive) {
    auto& device = app_->driver.device;
    // Angle 7 and distance 40 differ from what Reset stores, so a channel that was skipped would
    // show. The clockwise flag adds a rotation that Reset has to stop as well.
    for (const speaker_shifter::Channel& channel : kChannels) {
        device[channel.angle] = 7;
        device[channel.distance] = 40;
    }
    SetFlags(1, 0, 0, 0);
    ASSERT_NE(Open(), nullptr);
    app_->driver.Clear();
    log_.clear();
    page_->Click(u"Reset");
    EXPECT_EQ(Panel()->GetMode(), 0);
    EXPECT_TRUE(Checked(u"Manual"));
    for (int channel = 0; channel < speaker_shifter::kChannelCount; ++channel) {
        SCOPED_TRACE(channel);
        EXPECT_EQ(device[kChannels[channel].angle], kChannels[channel].defaultDegrees);
        EXPECT_EQ(device[kChannels[channel].distance], 34);
        EXPECT_FLOAT_EQ(BarOf(channel), -4.0f);
        EXPECT_FLOAT_EQ(Panel()->GetSpeakerAngle(channel), speaker_shifter::DegreesToAngle(kChannels[channel].defaultDegrees));
        EXPECT_FLOAT_EQ(Panel()->GetSpeakerRatio(channel), 0.68f);
    }
    // Two reports per channel, the angle before the distance, in channel order starting with C.
    EXPECT_EQ(Reports().size(), 16u);
    EXPECT_EQ(Reports()[0], "report SS_C_ANGLE 0");
    EXPECT_EQ(Reports()[1], "report SS_C_DIST 0");
    // Without the -4 dB distance only the angles go back.
    for (const speaker_shifter::Channel& channel : kChannels) device[channel.distance] = 40;
    app_->driver.query = [](const std::u16string& name, LONG argument) -> std::optional<LONG> {
        if (name == u"GetSpeakerShiftDistanceByDB") return std::nullopt;
        return ShifterCurve(name, argument);
    };
    // Refreshing first brings distance 40 into the panel, so the ratio of 40 / 50 = 0.8 at the end
    // proves that Reset left it alone.
    page_->RefreshPage();
    app_->driver.Clear();
    EXPECT_EQ(page_->Reset(), 1);
    // Eight writes are the angles alone. The rotation was already stopped by the first Reset, so
    // no flags are written either.
    EXPECT_EQ(app_->driver.Lines("Set ").size(), 8u);
    EXPECT_EQ(device[u"SS_RB_DIST"], 40);
    EXPECT_FLOAT_EQ(Panel()->GetSpeakerRatio(5), 0.8f);
}

TEST_F(ShifterPageTest, ADraggedSpeakerWritesItsAngleAndDistanceAndReportsTheDistance) {
    ASSERT_NE(Open(), nullptr);
    app_->driver.Clear();
    log_.clear();
    // Channel 4 is RF. The angle 0.7875 / 0.0175 gives 45 and the ratio 0.38 * 50 gives 19, which
    // is +4 dB on the label. Both values are written, but one report goes out, for the distance.
    EXPECT_EQ(page_->OnSpeakerMoved(4, 0.7875f, 0.38f, 1), 1);
    EXPECT_EQ(app_->driver.Lines("Set "), (std::vector<std::string>{"Set SS_RF_ANGLE=45", "Set SS_RF_DIST=19"}));
    EXPECT_EQ(Reports(), std::vector<std::string>{"report SS_RF_DIST 0"});
    EXPECT_EQ(TextOf(4), u"4");
    app_->driver.Clear();
    // -3.2 is -183 degrees, beyond the stored range, so a drag writes it folded to 177, just as a
    // rotation step does.
    page_->OnSpeakerMoved(2, -3.2f, 1.0f, 0);
    EXPECT_EQ(app_->driver.Lines("Set "), (std::vector<std::string>{"Set SS_LB_ANGLE=177", "Set SS_LB_DIST=50"}));
    // Channels beyond the eight are ignored.
    app_->driver.Clear();
    // An index outside 0 to 7 returns the same 1 as a move that was carried out; the missing
    // writes are what tells them apart.
    EXPECT_EQ(page_->OnSpeakerMoved(8, 0.0f, 1.0f, 1), 1);
    EXPECT_EQ(page_->OnSpeakerMoved(-1, 0.0f, 1.0f, 1), 1);
    EXPECT_TRUE(app_->driver.Lines("Set ").empty());
}

// Copy is switched off along with the shifter when three things hold together: two channels, no
// surround, and the shifter going from on to off. Each other row breaks one of these, and the last
// shows that switching on leaves copy alone.
TEST_F(ShifterPageTest, SwitchingOffOnTwoChannelsWithoutTheSurroundAlsoTurnsCopyOff) {
    const struct {
        LONG channels;
        LONG surround;
        LONG shifter;
        bool copyWritten;
    } rows[] = {
        {2, 0, 1, true}, {2, 1, 1, false}, {8, 0, 1, false}, {6, 0, 1, false}, {2, 0, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.channels) + " " + std::to_string(row.surround) + " " + std::to_string(row.shifter));
        auto& device = app_->driver.device;
        device[u"DevChannelNumControl"] = row.channels;
        device[u"Enable_TOVREN_HPSPK_LFX"] = row.surround;
        device[u"Enable_SS_LFX"] = row.shifter;
        device[u"Enable_Channel_COPY_LFX"] = 1;
        ASSERT_NE(Open(), nullptr);
        app_->driver.Clear();
        log_.clear();
        app_->driver.unwritable = {u"Enable_Channel_COPY_LFX"};  // reported whatever the result
        EXPECT_EQ(page_->Click(u"BtnEnableSpeakerVirtual"), TRUE);
        app_->driver.unwritable.clear();
        // The shifter is written before copy, while the reports come in the reverse order. A
        // refused write still appears among the driver's lines, so the copy line is expected
        // although the write fails.
        std::vector<std::string> writes = {std::string("Set Enable_SS_LFX=") + (row.shifter ? "0" : "1")};
        if (row.copyWritten) writes.push_back("Set Enable_Channel_COPY_LFX=0");
        const std::vector<std::string> reports =
            row.copyWritten ? std::vector<std::string>{"report Enable_Channel_COPY_LFX 1", "report Enable_SS_LFX 1"}
                            : std::vector<std::string>{"report Enable_SS_LFX 1"};
        // The prefix "Set E" picks the Enable_ settings and leaves out any rotation flags written
        // by the same click.
        EXPECT_EQ(app_->driver.Lines("Set E"), writes);
        EXPECT_EQ(Reports(), reports);
        EXPECT_EQ(Checked(u"BtnEnableSpeakerVirtual"), row.shifter == 0);
        Close();
    }
}

// Enable toggles the switch. Switching off must stop the panel without storing Manual, because
// switching on again takes the mode from the flags still in the device.
TEST_F(ShifterPageTest, SwitchingOffStopsARotationAndSwitchingOnResumesIt) {
    SetFlags(1, 0, 0, 0);
    ASSERT_NE(Open(), nullptr);
    ASSERT_EQ(Panel()->GetMode(), 1);
    page_->Enable();
    EXPECT_EQ(Panel()->GetMode(), 0);
    EXPECT_FALSE(Panel()->IsRotating());
    EXPECT_FALSE(Control(u"Clockwise")->GetEnabledFlag());
    page_->Enable();
    EXPECT_EQ(Panel()->GetMode(), 1);
    EXPECT_TRUE(Checked(u"Clockwise"));
}

TEST_F(ShifterPageTest, ChannelCopyTogglesAndTurnsItsRivalsOffWhenOn) {
    ASSERT_NE(Open(), nullptr);
    app_->driver.Clear();
    log_.clear();
    EXPECT_EQ(page_->Click(u"ChannelCopy"), TRUE);
    // Turning copy on also writes 0 to the two other effects, even though this device map holds no
    // value for them. Turning it off writes just its own flag.
    EXPECT_EQ(app_->driver.Lines("Set "), (std::vector<std::string>{"Set Enable_Channel_COPY_LFX=1",
                                                                    "Set Enable_PLIIX_LFX=0", "Set Enable_NEOPC_LFX=0"}));
    EXPECT_EQ(Reports().front(), "report Enable_Channel_COPY_LFX 0");
    app_->driver.Clear();
    page_->ToggleChannelCopy();
    EXPECT_EQ(app_->driver.Lines("Set "), std::vector<std::string>{"Set Enable_Channel_COPY_LFX=0"});
}

// While the speakers turn, their angles change all the time, so the change test leaves angles out;
// distances and the copy flag still count.
TEST_F(ShifterPageTest, TheChangeTestSkipsAnglesWhileTurningAndShowsAChangedDistance) {
    ASSERT_NE(Open(), nullptr);
    EXPECT_FALSE(page_->IsModified());
    auto& device = app_->driver.device;
    device[u"SS_RF_ANGLE"] = 50;
    EXPECT_TRUE(page_->IsModified());
    page_->Click(u"Clockwise");
    EXPECT_FALSE(page_->IsModified());
    device[u"SS_RS_DIST"] = 50;
    EXPECT_TRUE(page_->IsModified());
    // IsModified does more than answer: on finding a changed distance it also moves the speaker on
    // the panel, here to 50 / 50 = 1.0.
    EXPECT_FLOAT_EQ(Panel()->GetSpeakerRatio(6), 1.0f);
    // Putting the distance back leaves the copy flag as the one difference that can make the next
    // check true.
    device[u"SS_RS_DIST"] = 34;
    device[u"Enable_Channel_COPY_LFX"] = 1;
    EXPECT_TRUE(page_->IsModified());
    // A switched-off shifter hides the rest; a changed switch is a change.
    device[u"Enable_SS_LFX"] = 0;
    EXPECT_TRUE(page_->IsModified());
    // The switch is compared with the cached value, so the change disappears once the cache
    // agrees. The copy flag still differs, but with the shifter off it is not looked at.
    app_->driver.cache[u"Enable_SS_LFX"] = 0;
    EXPECT_FALSE(page_->IsModified());
}

// Defaults are written by a static call without a page, and just for an endpoint type that cannot
// be read yet. The -4 dB distance is asked once, from the same type that gets the writes, and then
// used for all channels.
TEST_F(ShifterPageTest, DefaultsAskTheWrittenTypeForTheDistance) {
    auto& types = app_->driver.byType;
    types.clear();
    // An empty map makes type 13 exist without any readable setting, which is the state that
    // triggers the defaults.
    types[13] = {};
    app_->driver.Clear();
    CVirtualHandler::InitEndpointDefaults(13);
    EXPECT_EQ(app_->driver.Lines("Query"),
              std::vector<std::string>{"QueryByType 13 GetSpeakerShiftDistanceByDB 28,-4 4 8"});
    const auto writes = app_->driver.Lines("SetByType ");
    // One switch plus an angle and a distance for eight channels makes 17 writes; without a
    // distance it is 1 + 8 = 9.
    ASSERT_EQ(writes.size(), 17u);
    EXPECT_EQ(writes[0], "SetByType 13 Enable_SS_LFX=0");
    EXPECT_EQ(writes[1], "SetByType 13 SS_C_ANGLE=0");
    EXPECT_EQ(writes[2], "SetByType 13 SS_C_DIST=34");
    EXPECT_EQ(writes[15], "SetByType 13 SS_LFE_ANGLE=15");
    EXPECT_EQ(writes[16], "SetByType 13 SS_LFE_DIST=34");
    // Readable: nothing more happens.
    app_->driver.Clear();
    CVirtualHandler::InitEndpointDefaults(13);
    EXPECT_TRUE(app_->driver.Lines("SetByType ").empty());
    // No distance for -4 dB: the angles alone, never distance 0.
    types[1] = {};
    app_->driver.query = {};
    app_->driver.Clear();
    CVirtualHandler::InitEndpointDefaults(1);
    EXPECT_EQ(app_->driver.Lines("SetByType ").size(), 9u);
    for (const std::string& write : app_->driver.Lines("SetByType ")) EXPECT_EQ(write.find("_DIST"), std::string::npos);
}

TEST_F(ShifterPageTest, ClockwiseTurnsAStepEvery150MsWritingThePanelsAnglesOnTheUIThread) {
    ASSERT_NE(Open(), nullptr);
    CPanelVirtualSpeaker* panel = Panel();
    app_->driver.Clear();
    log_.clear();
    page_->Click(u"Clockwise");
    Pump();  // the first step comes at once
    std::vector<std::vector<std::string>> steps;
    // Checks at most one new step per call, comparing the last eight writes with the angles now on
    // the panel. It must therefore run before the panel can turn again, which is why the loop
    // below calls it after each millisecond.
    auto collect = [&] {
        const auto writes = app_->driver.Lines("SetByType ");
        ASSERT_EQ(writes.size() % 8, 0u);
        if (writes.size() / 8 == steps.size()) return;
        std::vector<std::string> expected;
        for (int channel = 0; channel < speaker_shifter::kChannelCount; ++channel)
            expected.push_back(std::string("SetByType 7 ") +
                               std::string(kChannels[channel].angle, kChannels[channel].angle +
                                                                         std::char_traits<char16_t>::length(kChannels[channel].angle)) +
                               "=" + std::to_string(speaker_shifter::WrittenDegrees(panel->GetSpeakerAngle(channel))));
        ASSERT_EQ(std::vector<std::string>(writes.end() - 8, writes.end()), expected);
        steps.push_back(expected);
    };
    collect();
    ASSERT_EQ(steps.size(), 1u);
    for (int ms = 0; ms < 1500; ++ms) {
        Run(1);
        collect();
        // A failed ASSERT inside the lambda leaves just the lambda, so the loop has to look for
        // the failure itself.
        ASSERT_FALSE(HasFatalFailure());
    }
    EXPECT_EQ(steps.size(), 11u);  // at once, then every 150 ms
    // Reports in index order, one per written angle, none from another thread.
    const auto reports = Reports();
    // 11 steps of eight angles each.
    ASSERT_EQ(reports.size(), 88u);
    for (size_t i = 0; i < reports.size(); ++i) {
        const char16_t* angle = kChannels[i % 8].angle;
        EXPECT_EQ(reports[i], "report " + std::string(angle, angle + std::char_traits<char16_t>::length(angle)) + " 0");
    }
    // Each step asks the dialog to redraw the live panel.
    EXPECT_EQ(LogLines("post 1126").size(), 11u);
    // Counter-clockwise turns below -180: written folded.
    page_->Click(u"CounterClockwise");
    Run(6000, 10);
    // The driver was not cleared after the clockwise part, so this range check covers the writes
    // of both directions.
    for (const std::string& write : app_->driver.Lines("SetByType ")) {
        const int degrees = std::stoi(write.substr(write.find('=') + 1));
        ASSERT_GE(degrees, -180);
        ASSERT_LE(degrees, 179);
    }
    // The panel's own angle is not folded: it runs on below -3.15, which is -180 degrees, while
    // the written values stay in range.
    EXPECT_LT(panel->GetSpeakerAngle(2), -3.2f);
    // Manual mid-rotation: nothing more comes and the lock is free.
    Clock().Advance(75ms);
    page_->SetRotationMode(0);
    app_->driver.Clear();
    Run(1000, 10);
    EXPECT_TRUE(app_->driver.Lines("SetByType ").empty());
    EXPECT_FALSE(panel->IsRotating());
    bool free = false;
    // The lock is tried from a second thread because a recursive lock would look free to the
    // thread that holds it. The join comes before the read of the result, so the two threads do
    // not race on it.
    std::thread([&] { free = page_->LockIsFree(); }).join();
    EXPECT_TRUE(free);
}

// Runs the rotation, the level repeat, refreshes and change checks against each other on virtual
// time, so that a deadlock or a report from the wrong thread would show up.
TEST_F(ShifterPageTest, TenSecondsOfRotationAgainstRefreshesChecksAndAHeldLevelButton) {
    ASSERT_NE(Open(), nullptr);
    page_->Click(u"Clockwise");
    CxSkinCtrl* up = Control(u"BtnAdddB");
    RECT at{};
    up->GetRectInRoot(&at);
    // Mouse messages take the button's centre in the root's coordinates, while the cursor is set
    // in screen coordinates; both have to name the same spot on the button.
    const LPARAM point = MAKELPARAM((at.left + at.right) / 2, (at.top + at.bottom) / 2);
    // The button repeats only while the pointer stays on it.
    CRect screen(0, 0, at.right - at.left, at.bottom - at.top);
    up->RectToScreen(&screen);
    SetCursorPos((screen.left + screen.right) / 2, (screen.top + screen.bottom) / 2);
    dialog_->SendMessage(WM_MOUSEMOVE, 0, point);
    dialog_->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, point);
    for (int ms = 0; ms < 10000; ms += 50) {
        Run(50, 25);
        // Refreshes 20 times over the ten seconds. Each one reads the stored flags again, and as
        // clockwise is still set there the rotation goes on.
        if (ms % 500 == 0) page_->RefreshPage();
        // The answer is ignored; the call is made to read the device and the panel while the
        // speakers turn.
        page_->IsModified();
    }
    dialog_->SendMessage(WM_LBUTTONUP, 0, point);
    EXPECT_TRUE(Panel()->IsRotating());
    // Held long enough, every level reached the top.
    for (int channel = 0; channel < speaker_shifter::kChannelCount; ++channel) EXPECT_FLOAT_EQ(BarOf(channel), 4.0f);
    for (const std::string& report : Reports()) EXPECT_EQ(report.find("(worker)"), std::string::npos) << report;
    page_->SetRotationMode(0);
    EXPECT_FALSE(Panel()->IsRotating());
}

// Calls the step handler directly instead of waiting for the timer. The log is not cleared in
// between, so a count that stays at 1 means the hidden page posted nothing.
TEST_F(ShifterPageTest, ARotationStepPostsNothingWhileThePageIsHidden) {
    ASSERT_NE(Open(), nullptr);
    log_.clear();
    page_->OnRotationStep();
    Pump();
    EXPECT_EQ(LogLines("post 1126").size(), 1u);
    page_->GetAttachedWindow()->SetVisible(FALSE, FALSE);
    page_->OnRotationStep();
    Pump();
    EXPECT_EQ(LogLines("post 1126").size(), 1u);
}

}  // namespace
}  // namespace effect_test
