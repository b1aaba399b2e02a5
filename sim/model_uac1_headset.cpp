// Audio Class 1.0 full-speed headset.
//
//   render:  IT 1 (USB, 8 ch) -> FU 2 (mute; volume, bass, treble per channel) -> OT 3 (headphones)
//   capture: IT 4 (microphone, mono) -> FU 5 -> SU 6 <- FU 8 <- IT 7 (line in); SU 6 -> OT 9 (USB)
#include "sim/model_common.h"

namespace sim {
// The model's unit ids and helpers.
namespace uac1_model {
namespace {

// The descriptors and Prepare share these ids, so a range or jack set on the device lands on the
// entity the configuration declares.
enum : std::uint8_t { kStreamIn = 1, kOutputFeature = 2, kHeadphoneOut = 3, kMic = 4, kMicFeature = 5,
                      kRecordSelector = 6, kLineIn = 7, kLineFeature = 8, kStreamOut = 9 };

using namespace uac::uac1_control;

Bytes Configuration(const Uac1Options& options) {
    const std::vector<std::uint32_t>& rates = options.rates;
    // Mute sits on the master channel and these three controls on each of the eight others, which
    // gives the output unit nine bitmaps. That unit is built with control size 2 where the other
    // feature units use 1.
    const std::uint16_t perChannel = kVolume | kBass | kTreble;
    ConfigurationBuilder b;
    b.Interface(0, 0, uac::kAudioClass, uac::kAudioControl, uac::kProtocolUac1)
        .Uac1Header({1, 2})
        .Uac1InputTerminal(kStreamIn, uac::kUsbStreaming, 8, 0x063F)
        .Uac1FeatureUnit(kOutputFeature, kStreamIn, 2, std::vector<std::uint16_t>{kMute, perChannel, perChannel,
                                                                                  perChannel, perChannel, perChannel,
                                                                                  perChannel, perChannel, perChannel})
        .Uac1OutputTerminal(kHeadphoneOut, uac::kHeadphones, kOutputFeature)
        .Uac1InputTerminal(kMic, uac::kMicrophone, 1, 0x0000)
        .Uac1FeatureUnit(kMicFeature, kMic, 1, {kMute | kVolume, 0})
        .Uac1InputTerminal(kLineIn, uac::kLineConnector, 2, 0x0003)
        .Uac1FeatureUnit(kLineFeature, kLineIn, 1, {kMute, kVolume, kVolume})
        .Uac1SelectorUnit(kRecordSelector, {kMicFeature, kLineFeature})
        .Uac1OutputTerminal(kStreamOut, uac::kUsbStreaming, kRecordSelector)
        .Endpoint(0x83, 0x03, 2, 32);  // status interrupt
    // Render: stereo on 1, 7.1 on 2; adaptive OUT with the rate set on the endpoint.
    b.Interface(1, 0, uac::kAudioClass, uac::kAudioStreaming, 0);
    // Each format gets its own alternate setting on the same endpoint. Packets hold 49 frames of
    // 16-bit samples: 196 bytes for two channels, 784 for eight, which fits the 1023 bytes a
    // full-speed isochronous packet may carry. The size does not follow options.rates.
    for (std::uint8_t channels : {2, 8}) {
        b.Interface(1, channels == 2 ? 1 : 2, uac::kAudioClass, uac::kAudioStreaming, 0)
            .Uac1AsGeneral(kStreamIn, 0x0001)
            .Uac1FormatTypeI(channels, 2, 16, rates)
            .AudioEndpoint(0x01, 0x09, std::uint16_t(49 * 2 * channels), 1)
            .Uac1AsEndpoint(0x01);
    }
    // Capture: mono microphone, asynchronous IN.
    b.Interface(2, 0, uac::kAudioClass, uac::kAudioStreaming, 0)
        .Interface(2, 1, uac::kAudioClass, uac::kAudioStreaming, 0)
        .Uac1AsGeneral(kStreamOut, 0x0001)
        .Uac1FormatTypeI(1, 2, 16, rates)
        .AudioEndpoint(0x82, 0x05, options.microphonePacketBytes, 1)
        .Uac1AsEndpoint(0x01);
    return b.Finish();
}

void Prepare(HeadsetDevice& device) {
    AudioFunction& audio = device.Audio();
    // Levels count in 1/256 dB: -0x3C00 is -15360, and -15360 / 256 = -60 dB; the step 0x0100 is 1
    // dB.
    audio.SetRange(kOutputFeature, 2, {-0x3C00, 0, 0x0100});  // -60 .. 0 dB in 1 dB steps
    audio.SetRange(kMicFeature, 2, {-0x0C00, 0x1E00, 0x0080});  // -12 .. +30 dB in 0.5 dB steps
    // Starts each channel at -0x1400, that is -5120 / 256 = -20 dB, inside the range set above.
    // Channel 0 is left out because the master bitmap has no volume bit.
    for (std::uint8_t channel = 1; channel <= 8; ++channel) audio.SetValue(kOutputFeature, 2, channel, -0x1400);
    AddHeadsetJacks(audio, kHeadphoneOut, kMic);
}

}  // namespace
}  // namespace uac1_model

HeadsetModel Uac1Headset(Uac1Options options) {
    using namespace uac1_model;
    HeadsetModel model = BaseModel("UAC1 headset", options.speed, options.ids);
    model.configuration = Configuration(options);
    // Both rows are present whatever the codec. Where prepare stores no byte for a request, the
    // read stalls, so a host probing for the other codec gets a stall and not a zero.
    model.vendorRows = {ChipByteRead(2), ChipByteRead(0)};
    switch (options.codec) {
    case Uac1Codec::Model1: AddModelString(model, ids::kModelStringIndex, ids::kModel1); break;
    case Uac1Codec::Model3: AddModelString(model, ids::kModelStringIndex, ids::kModel3); break;
    // Without a codec no text is added at the model string index, and prepare stores no vendor
    // bytes either.
    case Uac1Codec::None: break;
    }
    // The options are captured by value because prepare runs on a device made later, when this
    // function's parameter no longer exists.
    model.prepare = [options](HeadsetDevice& device) {
        Prepare(device);
        auto& bytes = device.Chip().vendorBytes;
        // The key must match what ChipByteRead builds from the setup packet: request 2, value
        // 0x0051 and index 0 give 0x02000051. A change to the request number here needs the same
        // change in vendorRows.
        if (options.codec == Uac1Codec::Model1) bytes[ChipState::Key(2, 0x0051, 0)] = options.chipIdentification;
        if (options.codec == Uac1Codec::Model3) {
            bytes[ChipState::Key(0, 0x001A, 0)] = options.register1A;
            bytes[ChipState::Key(0, 0x0020, 0)] = options.register20;
        }
    };
    return model;
}

}  // namespace sim
