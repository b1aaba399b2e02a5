// HVB1 chip headset.
//
//   render:  IT 1 (USB, stereo) -> FU 2 (mute, volume; effect switches 139, 140) -> OT 3 (headphones)
//   capture: IT 4 (microphone) -> FU 5 -> OT 6 (USB)
// The host renders eight channels and sends the first two; the device's
// descriptors announce the stereo stream it really takes.
#include "sim/model_common.h"

namespace sim {
namespace {

constexpr std::uint8_t kOutputUnit = 2, kMicUnit = 5;
constexpr std::uint8_t kHeadphoneEffect = 139, kSurroundEffect = 140;

Bytes Configuration() {
    ConfigurationBuilder b;
    b.Interface(0, 0, uac::kAudioClass, uac::kAudioControl, uac::kProtocolUac1)
        .Uac1Header({1, 2})
        .Uac1InputTerminal(1, uac::kUsbStreaming, 2, 0x0003)
        .Uac1FeatureUnit(kOutputUnit, 1, 1, {0x01, 0x02, 0x02})
        .Uac1OutputTerminal(3, uac::kHeadphones, kOutputUnit)
        .Uac1InputTerminal(4, uac::kMicrophone, 1, 0x0000)
        .Uac1FeatureUnit(kMicUnit, 4, 1, {0x03, 0x00})
        .Uac1OutputTerminal(6, uac::kUsbStreaming, kMicUnit)
        .Endpoint(0x83, 0x03, 2, 32);
    AddStereoStreamingUac1(b, 1, 6);
    return b.Finish();
}

// The output unit's memory: 16 bytes the host does not read, the total
// length, the control size (2), then one 16-bit vendor bitmap per channel,
// master first, with the two effect switches on the master.
Bytes OutputUnitMemory() {
    const std::uint16_t master = (1u << (kHeadphoneEffect - 128 - 1)) | (1u << (kSurroundEffect - 128 - 1));
    Bytes memory(16, 0);
    for (std::uint8_t byte : {std::uint8_t(25), std::uint8_t(0), std::uint8_t(2), std::uint8_t(master),
                              std::uint8_t(master >> 8), std::uint8_t(0), std::uint8_t(0), std::uint8_t(0),
                              std::uint8_t(0)})
        memory.push_back(byte);
    return memory;
}

}  // namespace

HeadsetModel Hvb1Headset(ModelIds ids) {
    HeadsetModel model = BaseModel("HVB1 headset", UsbSpeed::Full, ids);
    model.configuration = Configuration();
    // Only at the fallback index: the read at the first index stalls.
    AddModelString(model, ids::kModelStringFallbackIndex, ids::kModelD);
    model.prepare = [](HeadsetDevice& device) {
        AudioFunction& audio = device.Audio();
        audio.SetMemory(kOutputUnit, OutputUnitMemory());
        audio.AddVendorControl(kOutputUnit, kHeadphoneEffect, 1, false, {0, 1, 1}, 1);
        audio.AddVendorControl(kOutputUnit, kSurroundEffect, 1, false, {0, 1, 1}, 0);
    };
    return model;
}

}  // namespace sim
