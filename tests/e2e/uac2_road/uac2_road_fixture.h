#pragma once
// The 2.0 headset's road fixture: the headset plugged under PnP on a
// machine in the case's virtual-time mode (deterministic or race-hunting),
// the KS client, the headset's request log and values read under its lock,
// and a ramp played through a wave filter with every check the road makes
// of the sink: each frame once and in order, bit for bit, silence after
// it, and the device's own buffer within 0 to 2 ms. TearDown also finds no
// system thread left.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "driver/usb/uac2_streams.h"
#include "sim/models.h"
#include "tests/e2e/uac2_road/ramp_frames.h"
#include "tests/fakes/ks_road_fixture.h"
#include "tests/fakes/machine_modes.h"

namespace uac2_road {

// The headset's entities and endpoints (sim/model_uac2_headset.cpp).
constexpr UCHAR kRenderEndpoint = 0x01, kFeedbackEndpoint = 0x81, kCaptureEndpoint = 0x82;
constexpr UCHAR kClockId = 10, kOutputFeature = 2, kHeadphoneOut = 3;
constexpr UCHAR kMuteControl = 1, kVolumeControl = 2;
constexpr USHORT kRenderInterface = 1;
// Output types as the configuration node takes them.
constexpr ULONG kSpeakers = 1, kHeadphones = 2;

// `frames` frames of the stereo ramp (ramp_frames.h).
std::vector<UCHAR> StereoRamp(ULONG frames, ULONG bytes);

class Uac2Road : public fakes::KsRoad<::testing::TestWithParam<fakes::MachineMode>> {
protected:
    Uac2Road() { GetParam().Apply(machine_); }
    void SetUp() override;
    void TearDown() override;

    sim::BusHeadset& headset() { return *driver_.Headset(); }
    std::deque<sim::HeadsetDevice::LoggedRequest> RequestLog();
    void ClearRequestLog();
    std::optional<std::int32_t> HeadsetValue(UCHAR unit, UCHAR control, UCHAR channel);
    CUac2RenderStream* RenderEngine() { return dynamic_cast<CUac2RenderStream*>(EngineAt(0)); }

    // Plays `seconds` of the ramp through `filter` at `rate` and `bits` and
    // checks what the headset received; the filter and pin are closed after.
    void PlayRamp(const std::u16string& filter, ULONG rate, ULONG bits, ULONG seconds);

    // A ramp playing at 48 kHz through HPOut00Wave, 300 ms in.
    struct Playing {
        HANDLE filter = nullptr;
        HANDLE pin = nullptr;
        ClientBuffer* write = nullptr;
        CUac2RenderStream* render = nullptr;
    };
    void StartPlaying(Playing* playing);
    // After the device went: the pin stops (whatever its filter answers now)
    // and closes, its buffer ends, the stream is closed with no data or
    // feedback request out, the filter closes, and no system thread is left.
    void EndPlaying(const Playing& playing);

    std::list<std::vector<UCHAR>> data_;  // the client's buffers outlive their pins
};

}  // namespace uac2_road
