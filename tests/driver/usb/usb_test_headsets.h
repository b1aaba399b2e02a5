#pragma once
// Small 1.0 headsets written for the tests: one render path IT 1 (USB) ->
// FU 2 -> OT 3 (speaker), with a stereo streaming interface, and the
// feature unit's bmaControls (and, where a chip layer chooses its class by
// it, the unit's id) as the test gives them. Plugged under customer
// B's listed product, which needs no model string.
#include <vector>

#include "driver/adapter/usb_device_ids.h"
#include "sim/models.h"

namespace usb_test {

constexpr std::uint16_t kMute = 0x0001, kVolume = 0x0002, kBass = 0x0004, kMid = 0x0008, kTreble = 0x0010,
                        kAgc = 0x0040, kLoudness = 0x0200;

inline sim::Bytes RenderPath(std::uint8_t controlSize, const std::vector<std::uint16_t>& controls,
                             const std::vector<std::uint32_t>& rates = {48000}, std::uint8_t unitId = 2) {
    sim::ConfigurationBuilder b;
    b.Interface(0, 0, sim::uac::kAudioClass, sim::uac::kAudioControl, sim::uac::kProtocolUac1)
        .Uac1Header({1})
        .Uac1InputTerminal(1, 0x0101, 2, 0x0003)
        .Uac1FeatureUnit(unitId, 1, controlSize, controls)
        .Uac1OutputTerminal(3, 0x0301, unitId);
    b.Interface(1, 0, sim::uac::kAudioClass, sim::uac::kAudioStreaming, 0)
        .Interface(1, 1, sim::uac::kAudioClass, sim::uac::kAudioStreaming, 0)
        .Uac1AsGeneral(1, 0x0001)
        .Uac1FormatTypeI(2, 2, 16, rates)
        .AudioEndpoint(0x01, 0x09, 192, 1)
        .Uac1AsEndpoint(0x01);
    return b.Finish();
}

inline sim::HeadsetModel TestHeadset(sim::Bytes configuration) {
    return sim::FixtureHeadset(std::move(configuration), sim::UsbSpeed::Full,
                               {device_ids::kVendorB, 0xD957});
}

}  // namespace usb_test
