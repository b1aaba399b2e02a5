// The USB Audio Class 2.0 headset through the whole road: plugged under
// PnP, its filters found by the KS client, a ramp played at 96 kHz/24-bit
// and at 48 kHz/16-bit while the device's crystal drifts from 500 ppm slow
// to 500 ppm fast (each open setting the clock before the alternate
// setting), the microphone's ramp captured, and the headset pulled out or
// lost by its port while it plays; a headset whose format descriptors run
// past their fields plays too. Deterministic and race-hunting time;
// every pool block, IRP and system thread comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "platform/portcls/ks_guids.h"
#include "platform/usb/usb_bus.h"
#include "sim/format_type_edits.h"
#include "tests/e2e/uac2_road/uac2_road_fixture.h"

namespace uac2_road {
namespace {

using std::chrono::milliseconds;

// The KS client finds the topology filter and one wave filter per stream,
// named by the output's type; the driver asked the clock and the units for
// their ranges the 2.0 way, never with the 1.0 MIN/MAX/RES requests, and
// never sent an endpoint a rate.
TEST_P(Uac2Road, TheClientFindsTheFiltersAndTheDriverAskedForRanges) {
    std::vector<std::u16string> names;
    for (const std::u16string& link : client_.ListFilters(GUID_DriverEnumerationInterface))
        names.push_back(link.substr(link.rfind(u'\\') + 1));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"GlobalTopo", u"HPOut00Wave", u"KVEnumPrivateInterface", u"MicIn00Wave"}));
    size_t clockRanges = 0, unitRanges = 0;
    for (const auto& logged : RequestLog()) {
        const sim::SetupPacket& s = logged.setup;
        const bool classRequest = (s.bmRequestType & 0x60) == 0x20;
        EXPECT_FALSE(classRequest && (s.bRequest == 0x82 || s.bRequest == 0x83 || s.bRequest == 0x84))
            << "a 1.0 range request";
        EXPECT_NE(s.bmRequestType, 0x22) << "an endpoint request";
        if (s.bmRequestType == 0xA1 && s.bRequest == 0x02) (s.IndexHigh() == kClockId ? clockRanges : unitRanges)++;
    }
    EXPECT_GE(clockRanges, 1u);
    EXPECT_GE(unitRanges, 1u);
}

// Ten seconds at 96 kHz/24-bit, then ten at 48 kHz/16-bit, while the
// device's crystal moves from 500 ppm slow to 500 ppm fast: every frame once
// and in order, the device's buffer never dry nor over 2 ms, and the stream
// paced at the rate the device reports where it ended.
TEST_P(Uac2Road, RampsAt96And48WhileTheCrystalDriftsFromSlowToFast) {
    for (const auto& [rate, bits] : {std::pair{96000u, 24u}, std::pair{48000u, 16u}}) {
        SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(bits) + " bits");
        {
            std::lock_guard guard(headset().Lock());
            sim::FeedbackEndpoint& feedback = headset().Feedback(kFeedbackEndpoint);
            feedback.SetDrift(-500);
            feedback.SetDriftRate(100);
        }
        PlayRamp(u"HPOut00Wave", rate, bits, 10);
        CUac2RenderStream* render = RenderEngine();
        ASSERT_NE(render, nullptr);
        double deviceRate = 0;
        {
            // The sweep is over; race-hunting time runs on after it, and the
            // crystal with it, so the stream is held to the rate the device
            // last reported rather than to the sweep's end.
            std::lock_guard guard(headset().Lock());
            const sim::FeedbackEndpoint& feedback = headset().Feedback(kFeedbackEndpoint);
            EXPECT_GE(feedback.Drift(), 450);
            deviceRate = feedback.DeviceRate();
        }
        EXPECT_NEAR(render->FeedbackRate(), deviceRate, rate * 150e-6);
    }
}

// Five seconds of the microphone's ramp (sample n is n) come back to the
// client without a gap.
TEST_P(Uac2Road, AFiveSecondCaptureRampComesBackContiguous) {
    CaptureContiguousRamp(u"MicIn00Wave", kCaptureEndpoint, 48000, 5);
}

// Pulled out while it plays: data and feedback requests end, the engine
// knows its device gone and its worker leaves, the pin stops and closes,
// and no system thread is left (the ledger checks follow in TearDown).
TEST_P(Uac2Road, UnpluggedWhilePlaying) {
    Playing playing;
    ASSERT_NO_FATAL_FAILURE(StartPlaying(&playing));
    driver_.Unplug();
    ASSERT_TRUE(AdvanceUntil([&] { return playing.render->DeviceGone(); }, milliseconds(2000))) << EngineState(0);
    EXPECT_EQ(playing.render->Submit(), STATUS_DEVICE_NOT_CONNECTED);
    EndPlaying(playing);
}

// A whole request fails, then the port answers that no device is there: the
// recovery finds the device gone instead of resetting its pipes, the worker
// ends, the port is cycled and the device leaves the bus; the pin stops and
// closes without a hang.
TEST_P(Uac2Road, APortThatLostItsDeviceEndsTheStream) {
    Playing playing;
    ASSERT_NO_FATAL_FAILURE(StartPlaying(&playing));
    usb::UsbBus& bus = machine_.Get<usb::UsbBus>();
    PDEVICE_OBJECT pdo = driver_.Pdo();
    bus.FailPortStatus(pdo, STATUS_NO_SUCH_DEVICE, 2);
    {
        std::lock_guard guard(headset().Lock());
        headset().Faults().FailTransfers(kRenderEndpoint, 2 * 10 * 8);  // a whole request's packets, wherever it starts
    }
    ASSERT_TRUE(AdvanceUntil([&] { return playing.render->DeviceGone(); }, milliseconds(2000))) << EngineState(0);
    EXPECT_EQ(playing.render->Submit(), STATUS_DEVICE_NOT_CONNECTED);
    ASSERT_TRUE(AdvanceUntil([&] { return !bus.IsPresent(pdo); }, milliseconds(1000)));
    EndPlaying(playing);
}

INSTANTIATE_TEST_SUITE_P(Modes, Uac2Road, ::testing::ValuesIn(fakes::EveryMachineMode()),
                         [](const auto& param) { return param.param.Name(); });

// A headset whose every FORMAT_TYPE descriptor runs three bytes past its
// fields (USB has a host pass over them): it starts with the formats the
// fields give and plays a ramp from each render setting bit for bit.
class PaddedFormatUac2Road : public Uac2Road {
protected:
    void SetUp() override {
        ASSERT_EQ(driver_.PlugHeadset(sim::EditFormatTypes(sim::Uac2Headset(), sim::FormatTypeEdit::Padded)),
                  STATUS_SUCCESS);
    }
};

TEST_P(PaddedFormatUac2Road, StartsAndPlaysARampFromEachSetting) {
    for (const auto& [rate, bits] : {std::pair{48000u, 16u}, std::pair{96000u, 24u}}) {
        SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(bits) + " bits");
        PlayRamp(u"HPOut00Wave", rate, bits, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, PaddedFormatUac2Road, ::testing::ValuesIn(fakes::EveryMachineMode()),
                         [](const auto& param) { return param.param.Name(); });

}  // namespace
}  // namespace uac2_road
