/*
 * Assembles the parts that headset models share. BaseModel starts a HeadsetModel with its name,
 * speed, device descriptor and three strings; a model then adds configuration bytes, model strings
 * and vendor rows to it. The descriptor bytes are fixed before a device exists, whereas the answer
 * made by ChipByteRead and the jack setup work on a device's live state. Ids and keys join the two
 * sides: jacks refer to terminal ids in the configuration, and a byte is found just under the key
 * it was stored with.
 */
#include "sim/model_common.h"

namespace sim {

HeadsetModel BaseModel(std::string name, UsbSpeed speed, ModelIds ids) {
    HeadsetModel model;
    model.name = std::move(name);
    model.speed = speed;
    DeviceDescriptorFields fields;
    fields.bcdUSB = speed == UsbSpeed::High ? 0x0200 : 0x0110;
    fields.vendorId = ids.vendorId;
    fields.productId = ids.productId;
    fields.iManufacturer = kManufacturerIndex;
    fields.iProduct = kProductIndex;
    fields.iSerialNumber = kSerialIndex;
    model.deviceDescriptor = BuildDeviceDescriptor(fields);
    model.strings[kManufacturerIndex] = std::u16string(ids::kManufacturer);
    model.strings[kProductIndex] = std::u16string(ids::kProduct);
    model.strings[kSerialIndex] = u"SIM-000001";
    return model;
}

// Assignment replaces a text already held at this index, so indexes 1 to 3 would overwrite the
// strings BaseModel set.
void AddModelString(HeadsetModel& model, std::uint8_t index, std::u16string_view text) {
    model.strings[index] = std::u16string(text);
}

HeadsetModel FixtureHeadset(Bytes configuration, UsbSpeed speed, ModelIds ids) {
    HeadsetModel model = BaseModel("fixture headset", speed, ids);
    model.configuration = std::move(configuration);
    return model;
}

VendorRow ChipByteRead(std::uint8_t request) {
    return {0xC3, request,
            [request](HeadsetDevice& device, const SetupPacket& setup,
                      std::span<const std::uint8_t>) -> std::optional<ControlAnswer> {
                const auto& bytes = device.Chip().vendorBytes;
                auto it = bytes.find(ChipState::Key(request, setup.wValue, setup.wIndex));
                // A stall is itself an answer, so an unknown key ends here and does not pass on to
                // the standard requests as nullopt would. A zero wLength stalls even when the byte
                // exists.
                if (it == bytes.end() || setup.wLength == 0) return ControlAnswer::Stall();
                return ControlAnswer::Reply({it->second}, setup);
            }};
}

}  // namespace sim

namespace sim {

Bytes ChipAudioConfiguration() {
    using namespace uac::uac1_control;
    ConfigurationBuilder b;
    b.Interface(0, 0, uac::kAudioClass, uac::kAudioControl, uac::kProtocolUac1)
        .Uac1Header({1, 2})
        .Uac1InputTerminal(1, uac::kUsbStreaming, 2, 0x0003)
        .Uac1FeatureUnit(kChipOutputUnit, 1, 1, {kMute, kVolume | kBass, kVolume | kBass})
        .Uac1InputTerminal(4, uac::kMicrophone, 1, 0x0000)
        .Uac1FeatureUnit(kChipMicUnit, 4, 1, {kMute | kVolume, 0})
        .Uac1FeatureUnit(kChipSideToneUnit, 4, 1, {kMute | kVolume, 0})
        .Uac1MixerUnit(7, {kChipOutputUnit, kChipSideToneUnit}, 2, 0x0003, 1)
        .Uac1OutputTerminal(3, uac::kHeadphones, 7)
        .Uac1OutputTerminal(6, uac::kUsbStreaming, kChipMicUnit)
        .Endpoint(0x83, 0x03, 2, 32);
    // Terminals 1 and 6 are the USB streaming terminals declared above, and the interfaces added
    // here are the 1 and 2 that the header lists.
    AddStereoStreamingUac1(b, 1, 6);
    return b.Finish();
}

// Packets hold 49 frames, one more than the 48 that 48000 Hz needs in a 1 ms full-speed frame: 196
// bytes for 16-bit stereo, 98 for mono. A higher rate needs larger packets.
void AddStereoStreamingUac1(ConfigurationBuilder& b, std::uint8_t renderTerminal, std::uint8_t captureTerminal) {
    const std::vector<std::uint32_t> rates = {44100, 48000};
    b.Interface(1, 0, uac::kAudioClass, uac::kAudioStreaming, 0)
        .Interface(1, 1, uac::kAudioClass, uac::kAudioStreaming, 0)
        .Uac1AsGeneral(renderTerminal, 0x0001)
        .Uac1FormatTypeI(2, 2, 16, rates)
        .AudioEndpoint(0x01, 0x09, 49 * 4, 1)
        .Uac1AsEndpoint(0x01)
        .Interface(2, 0, uac::kAudioClass, uac::kAudioStreaming, 0)
        .Interface(2, 1, uac::kAudioClass, uac::kAudioStreaming, 0)
        .Uac1AsGeneral(captureTerminal, 0x0001)
        .Uac1FormatTypeI(1, 2, 16, rates)
        .AudioEndpoint(0x82, 0x05, 49 * 2, 1)
        .Uac1AsEndpoint(0x01);
}

void AddHeadsetJacks(AudioFunction& audio, std::uint8_t outputTerminal, std::uint8_t microphoneTerminal) {
    // Jack configuration word: location (bits 24-27), connection type (16-23), colour (12-15).
    constexpr std::uint32_t kGreenJack = (1u << 24) | (1u << 16) | (4u << 12);
    // Differs from the green word in the colour bits alone: 0x01019000 against 0x01014000.
    constexpr std::uint32_t kPinkJack = (1u << 24) | (1u << 16) | (9u << 12);
    TerminalState& out = audio.ExtendTerminal(outputTerminal);
    out.offeredTypes = {uac::kHeadphones, uac::kSpeaker};
    out.selectedType = uac::kHeadphones;
    out.jacks = {{0x3, kGreenJack}};
    out.connectedMask = 0x3;
    TerminalState& mic = audio.ExtendTerminal(microphoneTerminal);
    mic.channels = 1;
    mic.jacks = {{0x1, kPinkJack}};
    mic.connectedMask = 0x1;
}

}  // namespace sim
