// The volume page base and the simple pages over the real device road:
// typed dB levels (locale-free, refused when not finite or beyond the
// limits), linked pairs by slider and by dB, failed reads and writes, mute,
// listen-to-device, the range message, the change test and the S/PDIF
// pages' greyed channels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "panel/handlers/endpoint/simple_vol_handlers.h"
#include "panel/program/handler_factory.h"
#include "platform/base/text_conversion.h"
#include "tests/panel/handlers/endpoint/volume_page_fixture.h"

namespace volume_test {
namespace {

// Shared helpers of the page tests. A test opens a page, changes the device or fails a property
// behind it, drives the handler directly, then compares what the device holds with what the
// controls show.
class BaseVolumePageTest : public VolumePageTest {
protected:
    // The model is started while driver_ is still null, so a second Open in the same test keeps
    // the first model and its options have no effect. The result is null when the device does not
    // start or the page is not a CVolHandler, hence the ASSERT after the calls.
    CVolHandler* Open(const std::string& page = "HeadPhoneVol", const VolumeModelOptions& options = {},
                      const std::string& listenTag = "MicIn") {
        if (driver_ == nullptr && StartDevice(VolumeDeviceModel(options)) == nullptr) return nullptr;
        return dynamic_cast<CVolHandler*>(OpenPage(page, VolumePageMarkup(listenTag)));
    }
    // Empties the three records a table row is judged by: device writes, logged calls and message
    // boxes. Without it the counts of one row would include those of the rows before.
    void Clean() {
        ClearDeviceLog();
        log_.clear();
        app_->boxes.clear();
    }
    // The slider moved to `position`, as a drag moves it, and reported.
    void Drag(CVolHandler& page, const char16_t* slider, float position) {
        // ValueChanged receives the position as an argument, so the control has to be moved
        // separately. If it stayed at 50, the refused-write row would find 50 on screen without
        // the page having put anything back.
        if (auto* control = dynamic_cast<IxSkinSlider*>(Control(slider))) control->SetPos(position, FALSE);
        page.ValueChanged(slider, position, FALSE);
    }
};

// Several page names may share a handler: both speaker pages report SpeakerVolHandler, and
// MicInVol and DesktopMicVol both report MicrophoneVolHandler. The handler name therefore cannot
// be derived from the page name.
TEST(VolumeFactoryTest, EachVolumePageGetsItsClassUnderItsHandlerName) {
    const struct {
        const char16_t* page;
        const char16_t* handlerName;
    } rows[] = {
        {u"HDMIVol", u"HDMIVolHandler"},         {u"HeadPhoneVol", u"HeadPhoneVolHandler"},
        {u"HeadsetVol", u"HeadsetVolHandler"},   {u"SPDIFInVol", u"SPDIFInVolHandler"},
        {u"SPDIFOutVol", u"SPDIFOutVolHandler"}, {u"StereoMixVol", u"StereoMixVolHandler"},
        {u"SpeakerVol", u"SpeakerVolHandler"},   {u"SpeakerQuarterVol", u"SpeakerVolHandler"},
        {u"LineInVol", u"LineInVolHandler"},     {u"MicInVol", u"MicrophoneVolHandler"},
        {u"DesktopMicVol", u"MicrophoneVolHandler"},
    };
    for (const auto& row : rows) {
        IHandler* handler = CreateHandler(row.page);
        ASSERT_NE(handler, nullptr);
        EXPECT_NE(dynamic_cast<CVolHandler*>(handler), nullptr);
        EXPECT_EQ(handler->GetName(), row.handlerName);
        // The main window asks only pages whose handler name says so.
        EXPECT_NE(handler->GetName().find(u"VolHandler"), std::u16string::npos);
        // The handler is created directly here and no page takes it over, so the test gives its
        // reference back itself.
        handler->Release();
    }
    // Page names are matched with their case: the lower-case spelling of a known page yields no
    // handler.
    EXPECT_EQ(CreateHandler(u"headphonevol"), nullptr);
}

// The character check and the reader are separate gates, and neither covers the other. "nan"
// passes the check but gives no value, while "-" fails the check yet reads as 0, so a caller has
// to ask both.
TEST(VolumedBTextTest, TypedLevelsAreReadWithoutTheLocaleAndNeverAsNonFinite) {
    // Reading takes the leading number and drops the rest: "12x" gives 12, "1,5" gives 1 and
    // "0x10" gives 0. A leading blank or plus sign already ends the number, so " 5" and "+5" give
    // 0. Where `read` is false the value column is not compared.
    const struct {
        const char16_t* text;
        bool passesCheck;
        bool read;
        float value;
    } rows[] = {
        {u"-12.5", true, true, -12.5f}, {u"-0", true, true, 0.0f},   {u"", true, true, 0.0f},
        {u"12x", true, true, 12.0f},    {u"1e3", true, true, 1.0f},  {u"0x10", true, true, 0.0f},
        {u".5", true, true, 0.5f},      {u"5.", true, true, 5.0f},   {u" 5", true, true, 0.0f},
        {u"+5", true, true, 0.0f},      {u"abc", true, true, 0.0f},  {u"1,5", true, true, 1.0f},
        {u"nan", true, false, 0.0f},    {u"NaN", true, false, 0.0f}, {u"inf", true, false, 0.0f},
        {u"-Infinity", true, false, 0.0f},
        {u"999999999999999999999999999999999999999999", true, false, 0.0f},
        {u"-", false, true, 0.0f},      {u".", false, true, 0.0f},   {u"1.2.3", false, true, 1.2f},
        {u"5-", false, true, 5.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(shell_test::Narrow(row.text));
        EXPECT_EQ(PassesdBCharacterCheck(row.text), row.passesCheck);
        const std::optional<float> read = ReaddBText(row.text);
        // An empty optional means non-finite or too large for a float, which differs from a text
        // without digits: that one reads as 0.
        ASSERT_EQ(read.has_value(), row.read);
        if (read) {
            EXPECT_FLOAT_EQ(*read, row.value);
        }
    }
    // Two decimals are kept, and a value that rounds to zero loses its sign: -0.001 becomes
    // "0.00", while -0.006 rounds to -0.01 and stays negative.
    EXPECT_EQ(FormatdBText(-0.001f), u"0.00");
    EXPECT_EQ(FormatdBText(-0.006f), u"-0.01");
    // The comparison in the table treats 0 and -0 as equal, so the sign bit has to be tested
    // apart.
    EXPECT_FALSE(std::signbit(*ReaddBText(u"-0")));
    EXPECT_EQ(FormatdBText(12.345f), u"12.35");
    // Fractions are held to 0..1: beyond either end they take that end, and inside they pass
    // unchanged.
    EXPECT_EQ(ClampUnit(1.5f), 1.0f);
    EXPECT_EQ(ClampUnit(-0.1f), 0.0f);
    EXPECT_EQ(ClampUnit(0.25f), 0.25f);
}

TEST_F(BaseVolumePageTest, ATypedLevelIsWrittenOnlyWhenItIsANumberWithinTheLimits) {
    CVolHandler* page = Open();
    ASSERT_NE(page, nullptr);
    // Unlinked first, so an accepted entry makes exactly one write and the right channel can be
    // checked as untouched.
    ASSERT_TRUE(page->SetBalance(u"Balance", false));
    // A message box needs a dictionary text. Without this entry the refused rows would leave no
    // box to compare.
    app_->dictionary[u"ml_HeadPhoneVol_VoldB_Range_Error"] = u"From {0:F2} to {1:F2} dB.";
    // The rows run in order on one open page, so the device level carries over. The row "-40" is
    // the last one taken, which is why each refused row after it expects -40 on the device and in
    // the box.
    const struct {
        const char16_t* text;
        bool taken;
        const char* deviceAfter;  // "VolumeControl@0"
        const char16_t* shown;
    } rows[] = {
        {u"-12.5", true, "-12.5", u"-12.50"},
        {u"-0", true, "0", u"0.00"},
        {u"1e3", true, "1", u"1.00"},  // no exponent: the leading 1 counts
        {u"5x", true, "5", u"5.00"},
        {u"", true, "0", u"0.00"},
        {u"6", true, "6", u"6.00"},  // the limits are taken
        {u"-40", true, "-40", u"-40.00"},
        {u"nan", false, "-40", u"-40.00"},
        {u"inf", false, "-40", u"-40.00"},
        {u"-inf", false, "-40", u"-40.00"},
        {u"6.01", false, "-40", u"-40.00"},
        {u"-40.01", false, "-40", u"-40.00"},
        {u"-", false, "-40", u"-40.00"},
        {u".", false, "-40", u"-40.00"},
        {u"1.2.3", false, "-40", u"-40.00"},
        {u"5-", false, "-40", u"-40.00"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(shell_test::Narrow(row.text));
        Clean();
        // The headphone page answers every entry as handled.
        EXPECT_EQ(page->Enter(u"LdB", row.text), TRUE);
        EXPECT_EQ(Level(kVolHeadphone, "VolumeControl", 0), row.deviceAfter);
        EXPECT_EQ(BoxText(u"LdB"), row.shown);
        EXPECT_EQ(WritesOf("VolumeControl"), row.taken ? 1u : 0u);
        // A refused entry gives one box with both limits filled in at two decimals, and an
        // accepted entry gives none.
        EXPECT_EQ(app_->boxes, row.taken ? std::vector<std::string>{}
                                         : std::vector<std::string>{" | From -40.00 to 6.00 dB. | 16"});
        // The unlinked right channel never moves.
        EXPECT_EQ(Level(kVolHeadphone, "VolumeScalarControl", 1), "0.5");
    }
    // The slider follows the fraction the device reports for the dB.
    page->Enter(u"LdB", u"-17");
    // -17 dB lies 23 dB above the lower limit of -40 in a range of 46, which is the fraction 0.5
    // and so slider position 50.
    EXPECT_FLOAT_EQ(SliderPos(u"LeftChannel"), 50.0f);
}

TEST_F(BaseVolumePageTest, ALinkedPairKeepsItsScalarOffsetBySliderAndItsdBOffsetByText) {
    CVolHandler* page = Open();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->GetBalance(u"Balance"));  // linked from the start
    // By slider: left 0.50, right 0.95; left to 60 puts right at 1.00.
    SetLevel(kVolHeadphone, "VolumeScalarControl", 1, "0.95");
    // The left channel rises by 0.10, from 0.50 to 0.60. The peer would reach 1.05 and is clamped
    // to 1.
    EXPECT_EQ(page->ValueChanged(u"LeftChannel", 60.0f, FALSE), TRUE);
    EXPECT_EQ(Level(kVolHeadphone, "VolumeScalarControl", 0), "0.6");
    EXPECT_EQ(Level(kVolHeadphone, "VolumeScalarControl", 1), "1");
    EXPECT_FLOAT_EQ(SliderPos(u"RightChannel"), 100.0f);
    // The dB boxes follow the coupled view: -40 + 0.6 * 46 = -12.4 on the left, and the upper
    // limit of 6 for the right channel at 1.
    EXPECT_EQ(BoxText(u"LdB"), u"-12.40");
    EXPECT_EQ(BoxText(u"RdB"), u"6.00");
    // By dB: left -20, right -25; -10 typed moves right to -15.
    SetLevel(kVolHeadphone, "VolumeControl", 0, "-20");
    SetLevel(kVolHeadphone, "VolumeControl", 1, "-25");
    // The typed change is 10 dB up, and the peer moves by the same 10 dB from -25. The offset kept
    // here is in dB, not in slider fractions.
    EXPECT_EQ(page->Enter(u"LdB", u"-10"), TRUE);
    EXPECT_EQ(Level(kVolHeadphone, "VolumeControl", 1), "-15");
    EXPECT_EQ(BoxText(u"RdB"), u"-15.00");
    // Clamped to the peer's own limits: left -20, right -15, upper 0.
    SetDeviceValue(kVolHeadphone, u"GetMaxVol", u"0");
    SetLevel(kVolHeadphone, "VolumeControl", 0, "-20");
    SetLevel(kVolHeadphone, "VolumeControl", 1, "-15");
    // The change is 17 dB, which would take the peer from -15 to 2, so it stops at the lowered
    // limit of 0. The typed channel itself is within the limits and gets its full value.
    EXPECT_EQ(page->Enter(u"LdB", u"-3"), TRUE);
    EXPECT_EQ(Level(kVolHeadphone, "VolumeControl", 0), "-3");
    EXPECT_EQ(Level(kVolHeadphone, "VolumeControl", 1), "0");
    // Unlinked: the peer stays.
    page->Click(u"Balance");
    EXPECT_FALSE(page->GetBalance(u"Balance"));
    EXPECT_FALSE(Checked(u"Balance"));
    page->ValueChanged(u"RightChannel", 10.0f, TRUE);
    EXPECT_EQ(Level(kVolHeadphone, "VolumeControl", 0), "-3");
}

// A linked move needs the old levels of both channels to work out the peer's new one. If either
// cannot be read, the dragged channel is still written but the peer stays put. If the write fails,
// the slider goes back to the device's level.
TEST_F(BaseVolumePageTest, AReadOrWriteTheDeviceRefusesNeitherMovesThePeerNorStaysOnScreen) {
    CVolHandler* page = Open();
    ASSERT_NE(page, nullptr);
    // `access` selects what fails, 1 for reads and 2 for writes, and `skip` lets that many
    // accesses through first. A skip of 1 therefore spares the old level and hits the peer's. The
    // last row's skip of 99 is not reached, so it shows the normal move: both channels go from 0.5
    // to 0.8.
    const struct {
        const char* name;
        LONG access;
        LONG skip;
        bool leftWritten;
        const char* rightAfter;
        float leftShown;
    } rows[] = {
        // The reads before the write: the old level, then the peer's.
        {"the old level unread", 1, 0, true, "0.5", 80.0f},
        {"the peer's old level unread", 1, 1, true, "0.5", 80.0f},
        {"the write refused", 2, 0, false, "0.5", 50.0f},
        {"both taken", 1, 99, true, "0.8", 80.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SetLevel(kVolHeadphone, "VolumeScalarControl", 0, "0.5");
        SetLevel(kVolHeadphone, "VolumeScalarControl", 1, "0.5");
        // Refreshed before the failure is armed, so that the page starts from 0.5 on both channels
        // and its own reads do not use up the skip count.
        page->RefreshPage();
        FailProperty(u"VolumeScalarControl", row.access, row.skip, 1);
        Drag(*page, u"LeftChannel", 80.0f);
        // Disarms what is left of the failure before the checks. The last row still has an unused
        // one pending.
        FailProperty(u"VolumeScalarControl", 3, 0, 0);
        EXPECT_EQ(Level(kVolHeadphone, "VolumeScalarControl", 0), row.leftWritten ? "0.8" : "0.5");
        EXPECT_EQ(Level(kVolHeadphone, "VolumeScalarControl", 1), row.rightAfter);
        EXPECT_FLOAT_EQ(SliderPos(u"LeftChannel"), row.leftShown);
        EXPECT_FLOAT_EQ(SliderPos(u"RightChannel"), row.rightAfter == std::string("0.8") ? 80.0f : 50.0f);
    }
    // A typed level the device refuses: the box and its peer show the
    // device's levels, which changed behind the page.
    SetLevel(kVolHeadphone, "VolumeScalarControl", 1, "0.25");
    FailProperty(u"VolumeControl", 2, 0, 1);
    EXPECT_EQ(page->Enter(u"LdB", u"-3"), TRUE);
    // The left channel is still at 0.8 from the last row, and -40 + 0.8 * 46 = -3.2. The right one
    // at 0.25 gives -40 + 0.25 * 46 = -28.5. The typed -3 appears nowhere.
    EXPECT_EQ(BoxText(u"LdB"), u"-3.20");
    EXPECT_EQ(BoxText(u"RdB"), u"-28.50");
    EXPECT_FLOAT_EQ(SliderPos(u"RightChannel"), 25.0f);
}

TEST_F(BaseVolumePageTest, MuteInvertsTheDeviceAndTheMainButtonFollowsOnTheHeadphonePage) {
    CVolHandler* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(Checked(u"Mute"));
    // Changed on the device without telling the page, so the check box and the device disagree
    // before the click.
    SetDeviceValue(kVolHeadphone, u"MuteControl", u"1");
    // The box shows unmuted but the device is muted: the click unmutes, and
    // the box keeps the check its own click gave it.
    ASSERT_TRUE(ClickControl(u"Mute"));
    // The new state comes from inverting the device's value, not from the check box. Taking the
    // box's new check would have left the device muted.
    EXPECT_EQ(DeviceValue(kVolHeadphone, u"MuteControl"), "0");
    EXPECT_TRUE(Checked(u"Mute"));
    EXPECT_FALSE(Checked(u"SpeakerMute"));
    page->Click(u"Mute");
    EXPECT_EQ(DeviceValue(kVolHeadphone, u"MuteControl"), "1");
    // Every output the headset has is muted now but the speaker and S/PDIF.
    for (ULONG other : {kVolSpeaker, kVolSpdifOut}) SetDeviceValue(other, u"MuteControl", u"1");
    // Two clicks take the headphone from muted to unmuted and back, so the page looks at the other
    // outputs again now that they are muted as well.
    page->Click(u"Mute");
    page->Click(u"Mute");
    EXPECT_TRUE(Checked(u"SpeakerMute"));
    // A mute that cannot be read mutes.
    SetDeviceValue(kVolHeadphone, u"MuteControl", u"0");
    // Only the next read fails. The device holds 0 here, and the click still writes 1, because an
    // unreadable state counts as unmuted.
    FailProperty(u"MuteControl", 1, 0, 1);
    page->Click(u"Mute");
    EXPECT_EQ(DeviceValue(kVolHeadphone, u"MuteControl"), "1");
}

TEST_F(BaseVolumePageTest, TheMainSliderFollowsTheHeadphonesLevelsButNotTheStereoMixs) {
    for (const char* pageName : {"HeadPhoneVol", "StereoMixVol"}) {
        SCOPED_TRACE(pageName);
        CVolHandler* page = Open(pageName);
        ASSERT_NE(page, nullptr);
        // Opening the page may log calls too, so the log is emptied to count just the two actions
        // below.
        log_.clear();
        page->ValueChanged(u"LeftChannel", 30.0f, FALSE);
        page->Enter(u"LdB", u"nan");
        // Two actions are made. The headphone page adds one call after each, even after the
        // refused "nan", and the base adds one in total: 2 + 1 = 3. The stereo mix page has the
        // base's one alone.
        const size_t follows = std::count(log_.begin(), log_.end(), "SyncSpeakerVolumeSlider");
        // The base's own step, then the headphone page's after each.
        EXPECT_EQ(follows, std::string(pageName) == "HeadPhoneVol" ? 3u : 1u);
    }
}

TEST_F(BaseVolumePageTest, ListenToDeviceTogglesTheSettingAndSavesItAtEveryClick) {
    const auto ini = folder_ / "C" / "ProgramData" / "Orvanta" / "setting.ini";
    const struct {
        const char* tag;
        int afterClick;
    } rows[] = {
        {"MicIn", 1},
        {"LineIn", 1},
        // Another type changes no setting, yet the file is written.
        {"Speaker", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tag);
        // Without the second set, which would hide the box.
        CVolHandler* page = Open("MicInVol", {.micAA = false}, row.tag);
        ASSERT_NE(page, nullptr);
        // Removed before the click, so that finding the file afterwards proves this click wrote
        // it.
        std::filesystem::remove(ini);
        ClearDeviceLog();
        ASSERT_TRUE(ClickControl(u"ListenToDevice"));
        EXPECT_TRUE(std::filesystem::exists(ini));
        // The sum shows that one setting at most was switched on, and ListenFlag below shows it is
        // the one belonging to the page's endpoint type.
        EXPECT_EQ(app_->settings.micInListenToDevice + app_->settings.lineInListenToDevice, row.afterClick);
        EXPECT_EQ(page->ListenFlag(driver_->EndpointTypeFromName(base::Utf8ToUtf16(row.tag))), row.afterClick);
        // Both settings go back to 0 for the next row. A microphone setting left at 1 would make
        // the line-in row's sum 2.
        app_->settings.micInListenToDevice = app_->settings.lineInListenToDevice = 0;
    }
}

TEST_F(BaseVolumePageTest, TheRangeMessageTakesItsTypesKeyAndFillsTheLimitsInOrder) {
    // The placeholders are filled one after the other, once each. A text without {0:F2} keeps its
    // {1:F2} unfilled, and a second {0:F2} stays as it is. In reversed order both are still filled
    // with the right limit.
    const struct {
        const char* name;
        const char* page;
        std::u16string key;
        std::u16string text;
        std::vector<std::string> boxes;
    } rows[] = {
        {"the headphone's own key", "HeadPhoneVol", u"ml_HeadPhoneVol_VoldB_Range_Error", u"{0:F2}..{1:F2}",
         {" | -40.00..6.00 | 16"}},
        {"the headphone's other spelling", "HeadPhoneVol", u"ml_HeadphoneVol_VoldB_Range_Error", u"at most {1:F2}",
         {" | at most {1:F2} | 16"}},
        {"the microphone's", "MicInVol", u"ml_MicInVol_VoldB_Range_Error", u"{1:F2} {0:F2} {0:F2}",
         {" | 30.00 -20.00 {0:F2} | 16"}},
        {"no text, no box", "MicInVol", u"ml_Other", u"x", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        app_->dictionary.clear();
        // The dictionary holds just this row's key, so a box proves that the page looked up
        // exactly that spelling.
        app_->dictionary[row.key] = row.text;
        CVolHandler* page = Open(row.page);
        ASSERT_NE(page, nullptr);
        app_->boxes.clear();
        // A refused entry is not handled (the headphone page alone answers
        // every entry as handled).
        EXPECT_EQ(page->Enter(u"LdB", u"99"), std::string(row.page) == "HeadPhoneVol" ? TRUE : FALSE);
        EXPECT_EQ(app_->boxes, row.boxes);
        // The box returns to the device's level, the middle of the range: -20 + 25 = 5 for the
        // microphone and -40 + 23 = -17 for the headphone.
        EXPECT_EQ(BoxText(u"LdB"), row.page == std::string("MicInVol") ? u"5.00" : u"-17.00");
    }
}

TEST_F(BaseVolumePageTest, AFocusLossDropsAnUnenteredValue) {
    CVolHandler* page = Open();
    ASSERT_NE(page, nullptr);
    // -3 is a valid level, so what drops it is the missing Enter and not the range check.
    EXPECT_EQ(page->FocusLost(u"LdB", u"-3"), TRUE);
    EXPECT_EQ(BoxText(u"LdB"), u"-17.00");
    EXPECT_EQ(WritesOf("VolumeControl"), 0u);
    // A device level a thousandth below zero never shows "-0.00".
    SetLevel(kVolHeadphone, "VolumeControl", 0, "-0.001");
    page->FocusLost(u"LdB", u"x");
    EXPECT_EQ(BoxText(u"LdB"), u"0.00");
}

TEST_F(BaseVolumePageTest, TheChangeTestCountsAScalarDifferenceOf0point0019AndKeepsAALevelsPerChannel) {
    CVolHandler* page = Open("LineInVol");
    ASSERT_NE(page, nullptr);
    const struct {
        const char* property;
        int channel;
        const char* device;
        bool modified;
    } rows[] = {
        {"VolumeScalarControl", 0, "0.0018", false},
        {"VolumeScalarControl", 0, "0.0019", true},
        {"AAVolumeScalarControl", 1, "0.0018", false},
        {"AAVolumeScalarControl", 1, "0.0019", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.property) + " " + row.device);
        // Both level sets start from 0 on both channels, so the value a row sets is itself the
        // difference from what the page last read.
        for (const char* property : {"VolumeScalarControl", "AAVolumeScalarControl"})
            for (int channel : {0, 1}) SetLevel(kVolLineIn, property, channel, "0");
        page->RefreshPage();
        EXPECT_FALSE(page->IsModified());
        SetLevel(kVolLineIn, row.property, row.channel, row.device);
        EXPECT_EQ(page->IsModified(), row.modified);
    }
    // Unequal AA levels are seen once and stay quiet for ten ticks.
    SetLevel(kVolLineIn, "AAVolumeScalarControl", 0, "0.3");
    SetLevel(kVolLineIn, "AAVolumeScalarControl", 1, "0.7");
    EXPECT_TRUE(page->IsModified());
    // The refresh takes the new levels over as the ones to compare with. The ten checks after it
    // must find no difference.
    page->RefreshPage();
    for (int tick = 0; tick < 10; ++tick) EXPECT_FALSE(page->IsModified()) << tick;
}

TEST_F(BaseVolumePageTest, SpdifOutShowsFixedLevelsWhileItsMasterIsUnreadAndComesBackAfter) {
    CVolHandler* page = Open("SPDIFOutVol");
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(Enabled(u"LeftChannel"));
    // The page's own read and each channel's.
    FailProperty(u"VolumeScalarControl", 1, 0, 3);
    page->RefreshPage();
    for (const char16_t* control : {u"LeftChannel", u"RightChannel", u"Balance", u"LdB", u"RdB"})
        EXPECT_FALSE(Enabled(control)) << shell_test::Narrow(control);
    // The fixed display is a full slider and 0 dB, whatever the device holds.
    EXPECT_FLOAT_EQ(SliderPos(u"LeftChannel"), 100.0f);
    EXPECT_EQ(BoxText(u"RdB"), u"0.00");
    page->RefreshPage();
    for (const char16_t* control : {u"LeftChannel", u"RightChannel", u"Balance", u"LdB", u"RdB"})
        EXPECT_TRUE(Enabled(control)) << shell_test::Narrow(control);
    // Back to the real levels: the fraction 0.5 is position 50, and -40 + 0.5 * 40 = -20 dB.
    EXPECT_FLOAT_EQ(SliderPos(u"LeftChannel"), 50.0f);
    EXPECT_EQ(BoxText(u"RdB"), u"-20.00");
}

TEST_F(BaseVolumePageTest, SpdifInBeforeVistaShowsFixedGreyedLevelsAndFromVistaOnTheDevices) {
    CVolHandler* page = Open("SPDIFInVol");
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(Enabled(u"LeftChannel"));
    EXPECT_EQ(BoxText(u"LdB"), u"-20.00");
    app_->vistaOrLater = FALSE;  // after the library was found where Vista keeps it
    page->RefreshPage();
    for (const char16_t* control : {u"LeftChannel", u"RightChannel", u"Balance", u"LdB", u"RdB"})
        EXPECT_FALSE(Enabled(control)) << shell_test::Narrow(control);
    // The device still holds 0.5 and -20 dB. The page shows the fixed 100 and 0 in their place.
    EXPECT_FLOAT_EQ(SliderPos(u"RightChannel"), 100.0f);
    EXPECT_EQ(BoxText(u"LdB"), u"0.00");
}

TEST_F(BaseVolumePageTest, BeforeVistaSliderPositionsAreRoundedAtTheRefreshOnly) {
    CVolHandler* page = Open();
    ASSERT_NE(page, nullptr);
    app_->vistaOrLater = FALSE;  // after the library was found where Vista keeps it
    SetLevel(kVolHeadphone, "VolumeScalarControl", 0, "0.4999");
    page->RefreshPage();
    // 0.4999 is position 49.99, which rounds to 50.
    EXPECT_FLOAT_EQ(SliderPos(u"LeftChannel"), 50.0f);
    app_->vistaOrLater = TRUE;
    page->RefreshPage();
    // The tolerance of 0.001 is tighter than the 0.01 that rounding would add, so a rounded 50
    // would not pass.
    EXPECT_NEAR(SliderPos(u"LeftChannel"), 49.99f, 0.001f);
}

}  // namespace
}  // namespace volume_test
