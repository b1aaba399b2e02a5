// HVA1 chip headset. The chip reports one fixed descriptor layout that the
// host trims in place by offset, so the order and length of every descriptor
// below is part of the model (offsets in the comments):
//
//   0   configuration, AudioControl interface, header (streaming 1 and 2)
//   28  IT 1 USB 8 ch        40  IT 4 microphone      52  FU 8 mic record
//   62  FU 9 mic through     72  MU 12 output mixer {1, 9, 11}
//   97  FU 13 output, 8 ch  113  OT 3 speaker         122 MU 7 stereo-mix feed
//   135 OT 10 USB record    144  SU 14 {8, 15, 16, 2} 154 IT 5 line in
//   166 FU 15 line record   176  FU 11 line through   186 IT 6 S/PDIF in
//   198 FU 2 stereo mix     208  FU 16 S/PDIF in
//   218 render interface: alternate 0, then 1 (8 ch), 2 (2 ch), 3 (4 ch),
//       4 (6 ch) of 46 bytes, 5 (2 ch, 96 kHz) of 43 bytes
//   454 record interface (55 bytes)   509 HID interface 3 (chip registers)
#include "sim/model_common.h"

namespace sim {
namespace {

using uac::uac1_control::kMute;
using uac::uac1_control::kVolume;

void RenderAlternate(ConfigurationBuilder& b, std::uint8_t alternate, std::uint8_t channels,
                     const std::vector<std::uint32_t>& rates) {
    b.Interface(1, alternate, uac::kAudioClass, uac::kAudioStreaming, 0)
        .Uac1AsGeneral(1, 0x0001)
        .Uac1FormatTypeI(channels, 2, 16, rates)
        .AudioEndpoint(0x01, 0x09, std::uint16_t((rates.back() / 1000 + 1) * 2 * channels), 1)
        .Uac1AsEndpoint(0x01);
}

}  // namespace

Bytes Hva1Configuration(const Hva1Layout& layout) {
    const std::vector<std::uint32_t> rates = {44100, 48000};
    const std::vector<std::uint16_t> stereoUnit = {kMute, kVolume, kVolume};
    const std::uint8_t channels = layout.sixChannels ? 6 : 8;
    const std::uint16_t channelConfig = layout.sixChannels ? 0x003F : 0x063F;
    // One control bit for each input channel to each output channel.
    const std::size_t mixerInputChannels = channels + 2 * (layout.mixerInputs.size() - 1);
    std::vector<std::uint16_t> outputUnit(std::size_t(channels) + 1, kVolume);
    outputUnit[0] = kMute;
    ConfigurationBuilder b;
    b.Interface(0, 0, uac::kAudioClass, uac::kAudioControl, uac::kProtocolUac1)
        .Uac1Header({1, 2})
        .Uac1InputTerminal(1, uac::kUsbStreaming, channels, channelConfig);
    if (layout.micTerminal) b.Uac1InputTerminal(4, uac::kMicrophone, 2, 0x0003);
    if (layout.micRecordUnit) b.Uac1FeatureUnit(8, 4, 1, stereoUnit);
    if (layout.micThroughUnit) b.Uac1FeatureUnit(9, 4, 1, stereoUnit);
    if (layout.mixerInputs.size() > 1)
        b.Uac1MixerUnit(12, layout.mixerInputs, channels, channelConfig,
                        (channels * mixerInputChannels + 7) / 8);
    b.Uac1FeatureUnit(13, layout.mixerInputs.size() > 1 ? 12 : 1, 1, outputUnit)
        .Uac1OutputTerminal(3, uac::kSpeaker, 13);
    if (layout.stereoMixFeed) b.Uac1MixerUnit(7, {13}, 2, 0x0003, 2);
    if (layout.recordSource != 0) b.Uac1OutputTerminal(10, uac::kUsbStreaming, layout.recordSource);
    if (layout.selectorInputs.size() > 1) b.Uac1SelectorUnit(14, layout.selectorInputs);
    if (layout.lineTerminal) b.Uac1InputTerminal(5, uac::kLineConnector, 2, 0x0003);
    if (layout.lineRecordUnit) b.Uac1FeatureUnit(15, 5, 1, stereoUnit);
    if (layout.lineThroughUnit) b.Uac1FeatureUnit(11, 5, 1, stereoUnit);
    if (layout.spdifTerminal) b.Uac1InputTerminal(6, uac::kSpdifInterface, 2, 0x0003);
    if (layout.stereoMixUnit) b.Uac1FeatureUnit(2, 7, 1, stereoUnit);
    if (layout.spdifTerminal) b.Uac1FeatureUnit(16, 6, 1, {kMute, 0, 0});
    b.Interface(1, 0, uac::kAudioClass, uac::kAudioStreaming, 0);
    const struct {
        std::uint8_t alternate, channels;
        bool present;
    } alternates[] = {{1, 8, layout.render8}, {2, 2, layout.render2}, {3, 4, layout.render4}, {4, 6, layout.render6}};
    for (const auto& alternate : alternates)
        if (alternate.present) RenderAlternate(b, alternate.alternate, alternate.channels, rates);
    RenderAlternate(b, 5, 2, {96000});
    if (layout.recordInterface)
        b.Interface(2, 0, uac::kAudioClass, uac::kAudioStreaming, 0)
            .Interface(2, 1, uac::kAudioClass, uac::kAudioStreaming, 0)
            .Uac1AsGeneral(10, 0x0001)
            .Uac1FormatTypeI(2, 2, 16, rates)
            .AudioEndpoint(0x82, 0x05, 196, 1)
            .Uac1AsEndpoint(0x01);
    if (layout.hidInterface) b.Interface(3, 0, uac::kHidClass, 0, 0).Hid(34).Endpoint(0x83, 0x03, 8, 32);
    Bytes bytes = b.Finish();
    bytes[4] = layout.interfaceCount;
    return bytes;
}

namespace {

constexpr std::uint16_t kHidInterface = 3;

// HID SET_REPORT (output report 0) on interface 3: {0x20, value low, value
// high, register 0..5} writes a chip register.
std::optional<ControlAnswer> WriteRegister(HeadsetDevice& device, const SetupPacket& setup,
                                           std::span<const std::uint8_t> data) {
    if (setup.wIndex != kHidInterface) return std::nullopt;
    if (setup.wValue != 0x0200 || data.size() != 4 || data[0] != 0x20 || data[3] > 5) return ControlAnswer::Stall();
    const auto value = std::uint16_t(data[1] | (data[2] << 8));
    if (device.Chip().beforeRegisterWrite) device.Chip().beforeRegisterWrite(data[3], value);
    device.Chip().registers[data[3]] = value;
    return ControlAnswer::Ack();
}

// HID GET_REPORT (input report 0) on interface 3: the jack report.
std::optional<ControlAnswer> ReadReport(HeadsetDevice& device, const SetupPacket& setup,
                                        std::span<const std::uint8_t>) {
    if (setup.wIndex != kHidInterface) return std::nullopt;
    if (setup.wValue != 0x0100) return ControlAnswer::Stall();
    return ControlAnswer::Reply(device.Chip().report, setup);
}

}  // namespace

HeadsetModel Hva1Headset(Hva1Options options) {
    HeadsetModel model = BaseModel("HVA1 headset", UsbSpeed::Full, options.ids);
    // The chip's layout never changes: built once for every headset made.
    static const Bytes kChipLayout = Hva1Configuration();
    model.configuration = kChipLayout;
    AddModelString(model, ids::kModelStringIndex, ids::kModelA);
    model.vendorRows = {ChipByteRead(0x81), {0x21, 0x09, WriteRegister}, {0xA1, 0x01, ReadReport}};
    model.prepare = [options](HeadsetDevice& device) {
        ChipState& chip = device.Chip();
        chip.vendorBytes[ChipState::Key(0x81, 0, 9)] = options.identificationX;
        chip.vendorBytes[ChipState::Key(0x81, 0, 8)] = options.identificationY;
        chip.report = {0x10, 0, 0};  // bit 4 set: nothing in the jack
        for (const Hva1Range& row : options.ranges) device.Audio().SetRange(row.unitId, row.selector, row.range);
    };
    return model;
}

}  // namespace sim
