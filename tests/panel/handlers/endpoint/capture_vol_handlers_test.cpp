// The line-in and microphone volume pages over the real device road: the
// second level set shown or hidden with the main group moved only when that
// changes, the microphone's balance lock in its order (a left level that
// cannot be read is not copied), and the mono layout for a microphone whose
// second channel alone does not answer.
#include <gtest/gtest.h>

#include "panel/handlers/endpoint/capture_vol_handlers.h"
#include "tests/panel/handlers/endpoint/volume_page_fixture.h"

namespace volume_test {
namespace {

class CaptureVolumePageTest : public VolumePageTest {
protected:
    template <typename Handler>
    Handler* Open(const std::string& page, const VolumeModelOptions& options = {},
                  const std::string& markup = VolumePageMarkup()) {
        if (driver_ == nullptr && StartDevice(VolumeDeviceModel(options)) == nullptr) return nullptr;
        return dynamic_cast<Handler*>(OpenPage(page, markup));
    }
};

TEST_F(CaptureVolumePageTest, TheSecondSetIsShownWithItsLevelsAndHidesTheListenBox) {
    auto* page = Open<CLineInVolHandler>("LineInVol");
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(Shown(u"AAGroup"));
    EXPECT_FALSE(page->AAVisibilityChanged());
    EXPECT_EQ(RectOf(u"MainGroup").left, 20);  // nothing moved
    EXPECT_FALSE(Shown(u"ListenToDevice"));
    EXPECT_EQ(BoxText(u"AARdB"), u"5.00");
    EXPECT_TRUE(Checked(u"AABalance"));
    EXPECT_EQ(page->AAShift(), 100);
}

TEST_F(CaptureVolumePageTest, WithoutTheSecondSetTheMainGroupMovesOnceToTheMiddle) {
    auto* page = Open<CMicrophoneVolHandler>("MicInVol", {.micAA = false});
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(Shown(u"AAGroup"));
    EXPECT_TRUE(page->AAVisibilityChanged());
    EXPECT_EQ(RectOf(u"MainGroup").left, 120);
    EXPECT_TRUE(Shown(u"ListenToDevice"));
    page->RefreshPage();
    EXPECT_FALSE(page->AAVisibilityChanged());
    EXPECT_EQ(RectOf(u"MainGroup").left, 120);
    EXPECT_EQ(RectOf(u"MainGroup").right, 270);
}

TEST_F(CaptureVolumePageTest, APageWithoutItsGroupsSkipsTheLayout) {
    // The sliders straight on the page: the page itself is never moved.
    const std::string flat =
        "<Slider Name=\"LeftChannel\" Tag=\"0\" Left=\"10\" Top=\"10\" Width=\"20\" Height=\"100\" Minimum=\"0\" "
        "Maximum=\"100\"/><Slider Name=\"AALeft\" Tag=\"0\" Left=\"200\" Top=\"10\" Width=\"20\" Height=\"100\" "
        "Minimum=\"0\" Maximum=\"100\"/>";
    auto* page = Open<CMicrophoneVolHandler>("MicInVol", {.micAA = false}, flat);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->AAShift(), 0);
    RECT pageRect{};
    Control(u"MicInVol")->GetRect(&pageRect);
    EXPECT_EQ(pageRect.left, 0);
    EXPECT_TRUE(Shown(u"AALeft"));
}

struct BalanceLockCase {
    const char* name;
    unsigned features;
    const char16_t* switchName;  // set to `switchValue` before the refresh (null: none)
    const char16_t* switchValue;
    bool failLeftRead;
    bool balanceEnabled;
    bool linked;
    const char* right;  // the right channel's fraction after the refresh
};

class MicrophoneBalanceLockTest : public CaptureVolumePageTest,
                                  public ::testing::WithParamInterface<BalanceLockCase> {};

// Left at 0.4, right at 0.7, the pair unlinked before the page opens.
TEST_P(MicrophoneBalanceLockTest, TheBalanceLocksWhileAnEffectRunsAndCopiesOnlyAReadLeftLevel) {
    const BalanceLockCase& row = GetParam();
    ASSERT_NE(StartDevice(VolumeDeviceModel({.micFeatures = row.features})), nullptr);
    if (row.switchName != nullptr) SetDeviceValue(kVolMicrophone, row.switchName, row.switchValue);
    SetLevel(kVolMicrophone, "VolumeScalarControl", 0, "0.4");
    SetLevel(kVolMicrophone, "VolumeScalarControl", 1, "0.7");
    driver_->SelectEndpoint(u"MicInVol");
    const LONG unlinked = 0;
    driver_->SetProperty(u"__Balance", &unlinked, 0, 4, nullptr, 0, 0);
    if (row.failLeftRead) FailProperty(u"VolumeScalarControl", 1, 0, 1);
    auto* page = Open<CMicrophoneVolHandler>("MicInVol");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Enabled(u"Balance"), row.balanceEnabled);
    EXPECT_EQ(page->GetBalance(u"Balance"), row.linked);
    EXPECT_EQ(Level(kVolMicrophone, "VolumeScalarControl", 1), row.right);
    EXPECT_EQ(Level(kVolMicrophone, "VolumeScalarControl", 0), "0.4");
}

const BalanceLockCase kMicrophoneBalanceLocks[] = {
    // Noise suppression locks by its presence alone, levels untouched.
    {"NoiseSuppressionOffered", 0x1000 | 0x800, u"Enable_AEC_LFX", u"1", false, false, true, "0.7"},
    {"EchoCancellationOn", 0x800, u"Enable_AEC_LFX", u"1", false, false, true, "0.4"},
    {"EchoCancellationOnLeftUnread", 0x800, u"Enable_AEC_LFX", u"1", true, false, true, "0.7"},
    {"BeamFormingOn", 0x400, u"Enable_MICARRAY_LFX", u"1", false, false, true, "0.4"},
    {"NoiseReductionReadingTwo", 0x200, u"Enable_NOISEREDUCTION_LFX", u"2", false, false, false, "0.7"},
    // A switch on whose feature the device does not offer counts not.
    {"EchoCancellationOnNotOffered", 0, u"Enable_AEC_LFX", u"1", false, true, false, "0.7"},
    {"AllOff", 0x800 | 0x400 | 0x200, nullptr, nullptr, false, true, false, "0.7"},
};
INSTANTIATE_TEST_SUITE_P(Rows, MicrophoneBalanceLockTest, ::testing::ValuesIn(kMicrophoneBalanceLocks),
                         [](const ::testing::TestParamInfo<BalanceLockCase>& lock) { return std::string(lock.param.name); });

TEST_F(CaptureVolumePageTest, AMicrophoneWhoseSecondChannelAloneIsSilentShowsTheMonoLayout) {
    auto* page = Open<CMicrophoneVolHandler>("MicInVol", {.micChannels = 1});
    ASSERT_NE(page, nullptr);
    for (const char16_t* hidden : {u"RightChannel", u"RdB", u"Balance", u"AARight", u"AARdB", u"AABalance"})
        EXPECT_FALSE(Shown(hidden)) << shell_test::Narrow(hidden);
    const struct {
        const char16_t* control;
        LONG x, y;
    } moved[] = {{u"LeftChannel", 90, 31}, {u"LdB", 85, 251}, {u"Mute", 95, 275},
                 {u"AALeft", 90, 31},      {u"AALdB", 85, 251}, {u"AAMute", 95, 275}};
    for (const auto& row : moved) {
        EXPECT_EQ(RectOf(row.control).left, row.x) << shell_test::Narrow(row.control);
        EXPECT_EQ(RectOf(row.control).top, row.y) << shell_test::Narrow(row.control);
    }
}

TEST_F(CaptureVolumePageTest, AMicrophoneThatAnswersNeitherChannelIsNotMadeMono) {
    auto* page = Open<CMicrophoneVolHandler>("MicInVol");
    ASSERT_NE(page, nullptr);
    FailProperty(u"VolumeControl", 1, 0, 1);  // channel 0 silent: channel 1 is not asked
    page->UpdateChannelLayout();
    EXPECT_TRUE(Shown(u"RightChannel"));
    FailProperty(u"VolumeControl", 1, 1, 1);  // channel 0 answers, channel 1 not
    page->UpdateChannelLayout();
    EXPECT_FALSE(Shown(u"RightChannel"));
}

TEST_F(CaptureVolumePageTest, TheMicrophonesChangeTestAsksItsEffectSwitchesFirst) {
    auto* page = Open<CMicrophoneVolHandler>("MicInVol", {.micFeatures = 0x800});
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->IsModified());
    for (const char16_t* effect : {u"Enable_NOISEREDUCTION_LFX", u"Enable_MICARRAY_LFX", u"Enable_AEC_LFX"}) {
        SCOPED_TRACE(shell_test::Narrow(effect));
        page->RefreshPage();
        SetDeviceValue(kVolMicrophone, effect, u"1");
        EXPECT_TRUE(page->IsModified());
        SetDeviceValue(kVolMicrophone, effect, u"0");
    }
}

}  // namespace
}  // namespace volume_test
