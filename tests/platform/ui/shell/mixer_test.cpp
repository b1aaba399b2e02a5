#include "platform/ui/mixer_api.h"

#include <gtest/gtest.h>

#include "tests/platform/ui/window/window_test_support.h"

namespace ui::testing {
namespace {

class MixerTest : public WindowTest {};

TEST_F(MixerTest, AMachineWithoutMixersOpensNone) {
    EXPECT_EQ(mixerGetNumDevs(), 0u);
    HMIXER mixer = reinterpret_cast<HMIXER>(0x1);
    EXPECT_EQ(mixerOpen(&mixer, 0, 0, 0, 0), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(mixer, nullptr);
    MIXERCAPSW caps{};
    EXPECT_EQ(mixerGetDevCapsW(0, &caps, sizeof(caps)), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(mixerClose(reinterpret_cast<HMIXER>(0x5000)), MMSYSERR_INVALHANDLE);
}

TEST_F(MixerTest, AnOpenMixerTellsItsCallbackWindowOfChanges) {
    MachineMixers(machine_).SetDevices({u"Orvanta RGB 7.1 Headset mixer with a name longer than the field"});
    HWND window = Popup({0, 0, 10, 10});
    ASSERT_EQ(mixerGetNumDevs(), 1u);
    HMIXER mixer = nullptr;
    ASSERT_EQ(mixerOpen(&mixer, 0, reinterpret_cast<DWORD_PTR>(window), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    MIXERCAPSW caps{};
    EXPECT_EQ(mixerGetDevCapsW(0, &caps, sizeof(caps) - 1), MMSYSERR_INVALPARAM);
    ASSERT_EQ(mixerGetDevCapsW(0, &caps, sizeof(caps)), MMSYSERR_NOERROR);
    EXPECT_EQ(std::u16string(caps.szPname).size(), MAXPNAMELEN - 1);
    MachineMixers(machine_).NotifyLineChange(3);
    MachineMixers(machine_).NotifyControlChange(9);
    Pump();
    EXPECT_EQ(Log().Sequence({MM_MIXM_LINE_CHANGE, MM_MIXM_CONTROL_CHANGE}).size(), 2u);
    EXPECT_EQ(Log().Of(MM_MIXM_CONTROL_CHANGE)[0].lParam, 9);
    EXPECT_EQ(mixerClose(mixer), MMSYSERR_NOERROR);
    EXPECT_EQ(mixerClose(mixer), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(MachineMixers(machine_).OpenCount(), 0u);
}

}  // namespace
}  // namespace ui::testing
