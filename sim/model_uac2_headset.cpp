// Audio Class 2.0 high-speed headset.
//
//   clock:   CS 10 (internal, programmable: 44.1, 48, 88.2, 96 kHz)
//   render:  IT 1 (USB, stereo) -> FU 2 (mute, volume; vendor switch 0x90) -> OT 3 (headphones)
//   capture: IT 4 (microphone, mono) -> FU 5 (mute, volume) -> OT 6 (USB)
//   or, with the stereo mix: FU 2 -> MU 7 (what plays, to mono); FU 5, MU 7 -> SU 8 -> OT 6 (USB)
#include "sim/model_common.h"

namespace sim {
// The model's unit ids and helpers.
namespace uac2_model {
namespace {

enum : std::uint8_t { kClock = 10, kStreamIn = 1, kOutputFeature = 2, kHeadphoneOut = 3, kMic = 4,
                       kMicFeature = 5, kStreamOut = 6, kStereoMix = 7, kRecordSelector = 8 };

// Two bits per control: readable, host-programmable.
constexpr std::uint32_t kMuteRw = 0x03, kVolumeRw = 0x0C;
constexpr std::uint16_t kConnectorReadable = 0x0004;
constexpr std::uint8_t kVendorSwitch = 0x90;

Bytes Configuration(Uac2Capture capture) {
    const bool stereoMix = capture == Uac2Capture::MicrophoneOrStereoMix;
    ConfigurationBuilder b;
    b.InterfaceAssociation(0, 3, uac::kAudioClass, 0x00, uac::kProtocolUac2)
        .Interface(0, 0, uac::kAudioClass, uac::kAudioControl, uac::kProtocolUac2)
        .Uac2Header(0x04 /* headset */)
        .Uac2ClockSource(kClock, 0x03, 0x07)
        .Uac2InputTerminal(kStreamIn, uac::kUsbStreaming, kClock, 2, 0x3)
        .Uac2FeatureUnit(kOutputFeature, kStreamIn, {kMuteRw | kVolumeRw, kVolumeRw, kVolumeRw})
        .Uac2OutputTerminal(kHeadphoneOut, uac::kHeadphones, kOutputFeature, kClock, kConnectorReadable)
        .Uac2InputTerminal(kMic, uac::kMicrophone, kClock, 1, 0x0, kConnectorReadable)
        .Uac2FeatureUnit(kMicFeature, kMic, {kMuteRw | kVolumeRw, 0});
    if (stereoMix) {
        // Two input channels to one output channel: two mixer control bits.
        b.Uac2MixerUnit(kStereoMix, {kOutputFeature}, 1, 0x0, 1)
            .Uac2SelectorUnit(kRecordSelector, {kMicFeature, kStereoMix});
    }
    b.Uac2OutputTerminal(kStreamOut, uac::kUsbStreaming, stereoMix ? kRecordSelector : kMicFeature, kClock)
        .Endpoint(0x83, 0x03, 6, 4)     // interrupt, every 8 microframes
        .Endpoint(0x84, 0x02, 512, 0);  // bulk IN the host keeps drained
    // Render: 16-bit on 1, 24-bit on 2; asynchronous OUT with explicit feedback.
    b.Interface(1, 0, uac::kAudioClass, uac::kAudioStreaming, uac::kProtocolUac2);
    for (std::uint8_t subslot : {2, 3}) {
        b.Interface(1, subslot - 1, uac::kAudioClass, uac::kAudioStreaming, uac::kProtocolUac2)
            .Uac2AsGeneral(kStreamIn, uac::kFormatTypeI, 0x1, 2, 0x3)
            .Uac2FormatTypeI(subslot, std::uint8_t(subslot * 8))
            .Endpoint(0x01, 0x05, std::uint16_t(13 * 2 * subslot), 1)
            .Uac2AsEndpoint()
            .Endpoint(0x81, 0x11, 4, 4);  // feedback, 16.16 samples per microframe
    }
    b.Interface(2, 0, uac::kAudioClass, uac::kAudioStreaming, uac::kProtocolUac2);
    for (std::uint8_t subslot : {2, 3}) {
        b.Interface(2, subslot - 1, uac::kAudioClass, uac::kAudioStreaming, uac::kProtocolUac2)
            .Uac2AsGeneral(kStreamOut, uac::kFormatTypeI, 0x1, 1, 0x0)
            .Uac2FormatTypeI(subslot, std::uint8_t(subslot * 8))
            .Endpoint(0x82, 0x05, std::uint16_t(13 * subslot), 1)
            .Uac2AsEndpoint();
    }
    return b.Finish();
}

// The output unit's memory: 16 bytes the host does not read, the total
// length, then one 32-bit control bitmap (the master's) with the vendor
// switch readable and programmable.
Bytes OutputFeatureMemory() {
    Bytes memory(16, 0);
    memory.push_back(22);
    memory.push_back(0);
    const std::uint32_t bits = 3u << (2 * (kVendorSwitch - 128) - 2);
    for (int i = 0; i < 4; ++i) memory.push_back(std::uint8_t(bits >> (8 * i)));
    return memory;
}

void Prepare(HeadsetDevice& device) {
    AudioFunction& audio = device.Audio();
    ClockState& clock = *audio.Clock(kClock);
    clock.rates = {44100, 48000, 88200, 96000};
    clock.current = 48000;
    audio.SetRange(kOutputFeature, 2, {-0x6000, 0, 0x0080});  // -96 .. 0 dB in 0.5 dB steps
    audio.SetRange(kMicFeature, 2, {-0x0C00, 0x1E00, 0x0100});
    audio.AddVendorControl(kOutputFeature, kVendorSwitch, 1, false, {0, 1, 1}, 0);
    audio.SetMemory(kOutputFeature, OutputFeatureMemory());
    AddHeadsetJacks(audio, kHeadphoneOut, kMic);
}

}  // namespace
}  // namespace uac2_model

HeadsetModel Uac2Headset(Uac2Options options) {
    using namespace uac2_model;
    HeadsetModel model = BaseModel("UAC2 headset", UsbSpeed::High, options.ids);
    model.configuration = Configuration(options.capture);
    model.prepare = Prepare;
    return model;
}

}  // namespace sim
