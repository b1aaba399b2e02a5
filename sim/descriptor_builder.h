/*
 * Offers the means to compose USB descriptors as plain byte vectors: free functions for the device
 * and string descriptors, and a chained builder for a configuration with its interfaces, endpoints
 * and audio or HID parts. The constants in uac supply the class, subtype and terminal codes that
 * callers pass in and the builder writes. Builder calls append in the order they are made, so an
 * interface comes before its endpoints and an audio header before its terminals and units. Ids and
 * links between units are written as given, without a check that they match.
 */
#pragma once
// Writes a headset's descriptors the way its firmware would hold them, from
// readable calls: one call per descriptor, lengths and counts filled in by
// Finish() (wTotalLength, bNumInterfaces, bNumEndpoints, the class-specific
// AudioControl header's total length where the builder wrote the header).
// What a caller gives whole (Raw, ConfigurationString) stays as given.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace sim {

using Bytes = std::vector<std::uint8_t>;

// The defaults describe a USB 2.0 device whose class is stated by its interfaces (deviceClass 0).
// A device that uses InterfaceAssociation conventionally announces 0xEF, 0x02, 0x01 here instead.
struct DeviceDescriptorFields {
    // Binary-coded decimal: 0x0200 reads as 2.00, and bcdDevice 0x0100 as 1.00.
    std::uint16_t bcdUSB = 0x0200;
    std::uint8_t deviceClass = 0;
    std::uint8_t deviceSubClass = 0;
    std::uint8_t deviceProtocol = 0;
    std::uint8_t maxPacketSize0 = 64;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t bcdDevice = 0x0100;
    // String indexes; 0 means that the device has no such string.
    std::uint8_t iManufacturer = 0;
    std::uint8_t iProduct = 0;
    std::uint8_t iSerialNumber = 0;
};
// Returned on its own, not as part of a configuration, since the host requests the two separately.
Bytes BuildDeviceDescriptor(const DeviceDescriptorFields& fields);

// String descriptor 0 (language ids) or a UTF-16 string.
Bytes BuildLanguageIdDescriptor(std::span<const std::uint16_t> languages);
Bytes BuildStringDescriptor(std::u16string_view text);

// Audio Class codes used by the builder and the device model.
namespace uac {
// Class and subclass codes overlap in value, kAudioClass and kAudioControl both being 0x01, so
// only the argument position in Interface() gives them their meaning.
inline constexpr std::uint8_t kAudioClass = 0x01;
inline constexpr std::uint8_t kAudioControl = 0x01;
inline constexpr std::uint8_t kAudioStreaming = 0x02;
// Passed as an interface's protocol to announce the audio version. The builder does not compare it
// with the Uac1 or Uac2 calls that follow, and Finish goes by the version inside the header
// instead.
inline constexpr std::uint8_t kProtocolUac1 = 0x00;
inline constexpr std::uint8_t kProtocolUac2 = 0x20;
inline constexpr std::uint8_t kHidClass = 0x03;
// The descriptor type whose unbroken run after an audio header makes up that header's total.
inline constexpr std::uint8_t kCsInterface = 0x24;
inline constexpr std::uint8_t kCsEndpoint = 0x25;
// A descriptor type, not to be confused with the interface class kHidClass.
inline constexpr std::uint8_t kHidDescriptor = 0x21;
// AudioControl subtypes (2.0 shares 1 to 6 and renumbers from 7).
inline constexpr std::uint8_t kHeader = 0x01;
inline constexpr std::uint8_t kInputTerminal = 0x02;
inline constexpr std::uint8_t kOutputTerminal = 0x03;
inline constexpr std::uint8_t kMixerUnit = 0x04;
inline constexpr std::uint8_t kSelectorUnit = 0x05;
inline constexpr std::uint8_t kFeatureUnit = 0x06;
// The same number means different units in the two versions: 0x07 is processing in 1.0 and effect
// in 2.0, 0x08 is extension in 1.0 and processing in 2.0. The audio version has to be known before
// a subtype is interpreted.
inline constexpr std::uint8_t kUac1ProcessingUnit = 0x07;
inline constexpr std::uint8_t kUac1ExtensionUnit = 0x08;
inline constexpr std::uint8_t kUac2EffectUnit = 0x07;
inline constexpr std::uint8_t kUac2ProcessingUnit = 0x08;
inline constexpr std::uint8_t kUac2ExtensionUnit = 0x09;
inline constexpr std::uint8_t kUac2ClockSource = 0x0A;
inline constexpr std::uint8_t kUac2ClockSelector = 0x0B;
inline constexpr std::uint8_t kUac2ClockMultiplier = 0x0C;
// AudioStreaming subtypes.
inline constexpr std::uint8_t kAsGeneral = 0x01;
inline constexpr std::uint8_t kFormatType = 0x02;
// Format type codes go in the byte after the kFormatType subtype, and in 2.0 also in the general
// descriptor, where formatType should name the same type.
inline constexpr std::uint8_t kFormatTypeI = 0x01;
inline constexpr std::uint8_t kFormatTypeII = 0x02;
inline constexpr std::uint8_t kFormatTypeIII = 0x03;
// Terminal types.
inline constexpr std::uint16_t kUsbStreaming = 0x0101;
// The high byte gives the family: 0x02 input, 0x03 output, 0x04 bidirectional, 0x06 external.
// kUsbStreaming marks the end of a path that meets the USB stream.
inline constexpr std::uint16_t kMicrophone = 0x0201;
inline constexpr std::uint16_t kSpeaker = 0x0301;
inline constexpr std::uint16_t kHeadphones = 0x0302;
inline constexpr std::uint16_t kHeadset = 0x0402;
inline constexpr std::uint16_t kLineConnector = 0x0603;
inline constexpr std::uint16_t kSpdifInterface = 0x0605;
// A 1.0 feature unit's control bits (bmaControls).
namespace uac1_control {
// One bit per control, combined with OR: mute and volume give 0x0003. These four fit in one byte,
// so controlSize 1 is enough. A 2.0 feature unit uses two bits per control, where 0x0003 would
// mean mute alone, readable and writable.
inline constexpr std::uint16_t kMute = 0x0001, kVolume = 0x0002, kBass = 0x0004, kTreble = 0x0010;
}  // namespace uac1_control
}  // namespace uac

// Collects one configuration. The calls return the builder itself for chaining, and the bytes are
// usable only after Finish, because the counts and totals are still zero in the buffer until then.
class ConfigurationBuilder {
public:
    // Power is in units of 2 mA, so the default 50 asks for 100 mA. Bit 7 of attributes is
    // reserved and must be set, which is why a bus-powered device has 0x80; self-powered adds
    // 0x40.
    explicit ConfigurationBuilder(std::uint8_t configurationValue = 1, std::uint8_t attributes = 0x80,
                                  std::uint8_t maxPower2mA = 50);

    // iConfiguration: the string that names the configuration.
    ConfigurationBuilder& ConfigurationString(std::uint8_t index);

    // Standard descriptors.
    ConfigurationBuilder& InterfaceAssociation(std::uint8_t firstInterface, std::uint8_t count, std::uint8_t cls,
                                               std::uint8_t subclass, std::uint8_t protocol);
    // Call it once per alternate setting, repeating the number, and follow each call with the
    // endpoints of that setting.
    ConfigurationBuilder& Interface(std::uint8_t number, std::uint8_t alternate, std::uint8_t cls,
                                    std::uint8_t subclass, std::uint8_t protocol);
    // Bit 7 of address gives the direction: 0x81 is endpoint 1 towards the host, 0x01 the same
    // number from the host.
    ConfigurationBuilder& Endpoint(std::uint8_t address, std::uint8_t attributes, std::uint16_t maxPacket,
                                   std::uint8_t interval);
    // The 9-byte endpoint of Audio Class 1.0 streaming interfaces.
    ConfigurationBuilder& AudioEndpoint(std::uint8_t address, std::uint8_t attributes, std::uint16_t maxPacket,
                                        std::uint8_t interval, std::uint8_t refresh = 0,
                                        std::uint8_t synchAddress = 0);
    ConfigurationBuilder& Hid(std::uint16_t reportDescriptorLength);
    // Any descriptor as given; its first byte must be its length.
    ConfigurationBuilder& Raw(const Bytes& descriptor);

    // Audio Class 1.0, AudioControl.
    ConfigurationBuilder& Uac1Header(std::initializer_list<std::uint8_t> streamingInterfaces);
    // channelConfig has one bit per speaker position, so stereo is 2 channels with 0x0003.
    ConfigurationBuilder& Uac1InputTerminal(std::uint8_t id, std::uint16_t type, std::uint8_t channels,
                                            std::uint16_t channelConfig, std::uint8_t assocTerminal = 0);
    ConfigurationBuilder& Uac1OutputTerminal(std::uint8_t id, std::uint16_t type, std::uint8_t sourceId,
                                             std::uint8_t assocTerminal = 0);
    // bmaControls master first; controlSize 1 or 2.
    ConfigurationBuilder& Uac1FeatureUnit(std::uint8_t id, std::uint8_t sourceId, std::uint8_t controlSize,
                                          const std::vector<std::uint16_t>& controls);
    // controlBitmapBytes needs one bit per input and output channel pair, rounded up to whole
    // bytes.
    ConfigurationBuilder& Uac1MixerUnit(std::uint8_t id, const std::vector<std::uint8_t>& sources,
                                        std::uint8_t channels, std::uint16_t channelConfig,
                                        std::size_t controlBitmapBytes);
    ConfigurationBuilder& Uac1SelectorUnit(std::uint8_t id, const std::vector<std::uint8_t>& sources);
    ConfigurationBuilder& Uac1ProcessingUnit(std::uint8_t id, std::uint16_t processType,
                                             const std::vector<std::uint8_t>& sources, std::uint8_t channels);
    ConfigurationBuilder& Uac1ExtensionUnit(std::uint8_t id, std::uint16_t extensionCode,
                                            const std::vector<std::uint8_t>& sources, std::uint8_t channels);
    // Audio Class 1.0, AudioStreaming.
    ConfigurationBuilder& Uac1AsGeneral(std::uint8_t terminalLink, std::uint16_t formatTag, std::uint8_t delay = 1);
    // subframeSize is in bytes and bits counts those in use: 24-bit samples may travel in 3 or 4
    // bytes.
    ConfigurationBuilder& Uac1FormatTypeI(std::uint8_t channels, std::uint8_t subframeSize, std::uint8_t bits,
                                          const std::vector<std::uint32_t>& rates);
    // Bounds are in Hz, lower first, and both must fit in 24 bits.
    ConfigurationBuilder& Uac1FormatTypeIContinuous(std::uint8_t channels, std::uint8_t subframeSize,
                                                    std::uint8_t bits, std::uint32_t lower, std::uint32_t upper);
    ConfigurationBuilder& Uac1FormatTypeIII(std::uint8_t subframeSize, std::uint8_t bits,
                                            const std::vector<std::uint32_t>& rates);
    ConfigurationBuilder& Uac1FormatTypeII(std::uint16_t maxBitRateKbps, std::uint16_t samplesPerFrame,
                                           const std::vector<std::uint32_t>& rates);
    // bmAttributes bit 0: sampling frequency control.
    ConfigurationBuilder& Uac1AsEndpoint(std::uint8_t attributes);

    // Audio Class 2.0, AudioControl.
    ConfigurationBuilder& Uac2Header(std::uint8_t category, std::uint8_t controls = 0);
    // The id given here is the clockId that terminals refer to, directly or through a selector or
    // multiplier.
    ConfigurationBuilder& Uac2ClockSource(std::uint8_t id, std::uint8_t attributes, std::uint8_t controls,
                                          std::uint8_t assocTerminal = 0);
    ConfigurationBuilder& Uac2ClockSelector(std::uint8_t id, const std::vector<std::uint8_t>& sources,
                                            std::uint8_t controls);
    ConfigurationBuilder& Uac2ClockMultiplier(std::uint8_t id, std::uint8_t sourceId, std::uint8_t controls);
    ConfigurationBuilder& Uac2InputTerminal(std::uint8_t id, std::uint16_t type, std::uint8_t clockId,
                                            std::uint8_t channels, std::uint32_t channelConfig,
                                            std::uint16_t controls = 0, std::uint8_t assocTerminal = 0);
    ConfigurationBuilder& Uac2OutputTerminal(std::uint8_t id, std::uint16_t type, std::uint8_t sourceId,
                                             std::uint8_t clockId, std::uint16_t controls = 0,
                                             std::uint8_t assocTerminal = 0);
    // Master first, then one entry per channel, as in 1.0, but with two bits for each control.
    ConfigurationBuilder& Uac2FeatureUnit(std::uint8_t id, std::uint8_t sourceId,
                                          const std::vector<std::uint32_t>& controls);
    // The default 0x03 lets the host both read and set the selection.
    ConfigurationBuilder& Uac2SelectorUnit(std::uint8_t id, const std::vector<std::uint8_t>& sources,
                                           std::uint8_t controls = 0x03);
    // bmMixerControls takes `mixerControlBytes` bytes (one bit per input
    // channel and output channel pair, rounded up), all clear.
    ConfigurationBuilder& Uac2MixerUnit(std::uint8_t id, const std::vector<std::uint8_t>& sources,
                                        std::uint8_t channels, std::uint32_t channelConfig,
                                        std::size_t mixerControlBytes, std::uint8_t controls = 0);
    ConfigurationBuilder& Uac2ExtensionUnit(std::uint8_t id, std::uint16_t extensionCode,
                                            const std::vector<std::uint8_t>& sources, std::uint8_t channels,
                                            std::uint32_t channelConfig);
    // Audio Class 2.0, AudioStreaming.
    ConfigurationBuilder& Uac2AsGeneral(std::uint8_t terminalLink, std::uint8_t formatType, std::uint32_t formats,
                                        std::uint8_t channels, std::uint32_t channelConfig,
                                        std::uint8_t controls = 0);
    // subslotSize is in bytes; the channel count belongs in Uac2AsGeneral.
    ConfigurationBuilder& Uac2FormatTypeI(std::uint8_t subslotSize, std::uint8_t bits);
    ConfigurationBuilder& Uac2AsEndpoint(std::uint8_t attributes = 0, std::uint8_t controls = 0);

    // Returns a complete, independent copy, so later calls on the builder do not alter bytes
    // already handed out.
    Bytes Finish() const;

private:
    ConfigurationBuilder& Add(Bytes descriptor);
    // Grows only at its end, which keeps the absolute offsets in headerTotals_ valid.
    Bytes bytes_;
    // Where the headers this builder wrote keep their total, which Finish
    // fills in; a header given Raw is left as it was given.
    std::vector<std::size_t> headerTotals_;
};

}  // namespace sim
