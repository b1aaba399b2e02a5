/*
 * Turns typed calls into the raw bytes of USB descriptors. Device and string descriptors come back
 * complete from free functions, while a configuration grows at the end of one buffer, bytes_. The
 * calls that compose a descriptor leave its length byte at zero and hand it to Add, which sets the
 * length and appends it. Finish then walks a copy of the buffer from length to length and fills in
 * what depends on neighbours: the overall size, the interface and endpoint counts and the audio
 * header totals. Call order is therefore meaningful, since an endpoint belongs to the interface
 * added last before it.
 */
#include "sim/descriptor_builder.h"

#include <algorithm>
#include <cassert>
#include <set>
#include <string_view>

#include "platform/base/little_endian.h"

namespace sim {
namespace {

// USB multi-byte fields go out low byte first, so 0x0111 becomes 11 01.
void Put16(Bytes& out, std::uint16_t v) { out.push_back(std::uint8_t(v)), out.push_back(std::uint8_t(v >> 8)); }
// Keeps the low 24 bits, the width of a sampling rate in Audio Class 1.0, and drops the rest.
// 96000 is 0x017700 and goes out as 00 77 01.
void Put24(Bytes& out, std::uint32_t v) { Put16(out, std::uint16_t(v)), out.push_back(std::uint8_t(v >> 16)); }
// The low half goes first and Put16 orders the bytes inside each half, so a channel mask of
// 0x00000003 becomes 03 00 00 00.
void Put32(Bytes& out, std::uint32_t v) { Put16(out, std::uint16_t(v)), Put16(out, std::uint16_t(v >> 16)); }
// A brace list at a call site becomes a temporary vector, so fixed bytes and a caller's source
// list take the same path. An empty list adds nothing.
void PutAll(Bytes& out, const std::vector<std::uint8_t>& values) { out.insert(out.end(), values.begin(), values.end()); }

// A class-specific descriptor: length placeholder, type, subtype.
Bytes ClassSpecific(std::uint8_t type, std::uint8_t subtype) { return {0, type, subtype}; }

}  // namespace

// This result does not pass through Add, so the length 18 is written by hand and must match the
// fields: 2 + 2 + 4 + 2 + 2 + 2 + 4. Adding or removing a field means changing that literal too.
Bytes BuildDeviceDescriptor(const DeviceDescriptorFields& f) {
    Bytes out = {18, 0x01};
    Put16(out, f.bcdUSB);
    PutAll(out, {f.deviceClass, f.deviceSubClass, f.deviceProtocol, f.maxPacketSize0});
    Put16(out, f.vendorId);
    Put16(out, f.productId);
    Put16(out, f.bcdDevice);
    // The closing 1 is the number of configurations, so the device announces exactly one.
    PutAll(out, {f.iManufacturer, f.iProduct, f.iSerialNumber, 1});
    return out;
}

// Two header bytes plus two per language: the single language 0x0409 gives 04 03 09 04. It shares
// type 0x03 with ordinary strings; the host tells them apart by asking for index 0.
Bytes BuildLanguageIdDescriptor(std::span<const std::uint16_t> languages) {
    Bytes out = {std::uint8_t(2 + 2 * languages.size()), 0x03};
    for (std::uint16_t language : languages) Put16(out, language);
    return out;
}

// Writes the UTF-16 code units with no terminator, since the length byte already bounds the text.
// A character outside the basic plane is two units and takes four bytes. Empty text gives a bare
// two-byte header.
Bytes BuildStringDescriptor(std::u16string_view text) {
    // The length is one byte: 126 units make 2 + 252 = 254, while 127 would make 256 and wrap to
    // 0.
    assert(text.size() <= 126);
    Bytes out = {std::uint8_t(2 + 2 * text.size()), 0x03};
    for (char16_t c : text) Put16(out, std::uint16_t(c));
    return out;
}

// The 9-byte configuration descriptor is in the buffer from the start, so bytes_.size() is already
// the final offset of whatever is appended next. The zeros at offsets 2 to 4 are the total length
// and interface count, which Finish sets; offset 6 is the string index.
ConfigurationBuilder::ConfigurationBuilder(std::uint8_t configurationValue, std::uint8_t attributes,
                                           std::uint8_t maxPower2mA)
    : bytes_{9, 0x02, 0, 0, 0, configurationValue, 0, attributes, maxPower2mA} {}

// Takes its argument by value so that it can overwrite the placeholder in byte 0 without touching
// the caller's copy. A descriptor must have at least length and type, and no more than one length
// byte can express. Finish steps through the buffer by these lengths, so a wrong one would make it
// read the following descriptors out of place.
ConfigurationBuilder& ConfigurationBuilder::Add(Bytes descriptor) {
    assert(descriptor.size() >= 2 && descriptor.size() <= 255);
    descriptor[0] = std::uint8_t(descriptor.size());
    bytes_.insert(bytes_.end(), descriptor.begin(), descriptor.end());
    return *this;
}

// Checks the length byte instead of setting it, because Finish relies on it to find the next
// descriptor. No offset goes into headerTotals_, which is how Finish recognises an audio header
// whose total it must leave alone.
ConfigurationBuilder& ConfigurationBuilder::Raw(const Bytes& descriptor) {
    assert(!descriptor.empty() && descriptor[0] == descriptor.size());
    bytes_.insert(bytes_.end(), descriptor.begin(), descriptor.end());
    return *this;
}

// Writes to a fixed offset inside the configuration descriptor, so it can be called at any point
// before Finish, and a later call replaces the earlier index.
ConfigurationBuilder& ConfigurationBuilder::ConfigurationString(std::uint8_t index) {
    bytes_[6] = index;
    return *this;
}

// Finish does not derive anything here: the caller must keep firstInterface and count in step with
// the interfaces added. Functions are grouped by consecutive numbers, so first 0 and count 2 cover
// interfaces 0 and 1.
ConfigurationBuilder& ConfigurationBuilder::InterfaceAssociation(std::uint8_t firstInterface, std::uint8_t count,
                                                                 std::uint8_t cls, std::uint8_t subclass,
                                                                 std::uint8_t protocol) {
    return Add({0, 0x0B, firstInterface, count, cls, subclass, protocol, 0});
}

// Number, class and subclass land at offsets 2, 5 and 6, where Finish reads them back to count
// interfaces and to recognise AudioControl. Changing this layout means changing Finish as well.
ConfigurationBuilder& ConfigurationBuilder::Interface(std::uint8_t number, std::uint8_t alternate, std::uint8_t cls,
                                                      std::uint8_t subclass, std::uint8_t protocol) {
    return Add({0, 0x04, number, alternate, 0 /* endpoints: Finish */, cls, subclass, protocol, 0});
}

// Comes to 7 bytes. No interface number is stored, so the position after an Interface call is what
// ties the endpoint to its owner.
ConfigurationBuilder& ConfigurationBuilder::Endpoint(std::uint8_t address, std::uint8_t attributes,
                                                     std::uint16_t maxPacket, std::uint8_t interval) {
    Bytes out = {0, 0x05, address, attributes};
    Put16(out, maxPacket);
    out.push_back(interval);
    return Add(out);
}

// The same type 0x05 as a plain endpoint with two more bytes, 9 in all, so Finish counts both
// forms alike.
ConfigurationBuilder& ConfigurationBuilder::AudioEndpoint(std::uint8_t address, std::uint8_t attributes,
                                                          std::uint16_t maxPacket, std::uint8_t interval,
                                                          std::uint8_t refresh, std::uint8_t synchAddress) {
    Bytes out = {0, 0x05, address, attributes};
    Put16(out, maxPacket);
    PutAll(out, {interval, refresh, synchAddress});
    return Add(out);
}

// Announces HID 1.11, country code 0 and one subordinate descriptor, of type 0x22 (report). Only
// the report descriptor's length is recorded; its bytes are not part of the configuration.
ConfigurationBuilder& ConfigurationBuilder::Hid(std::uint16_t reportDescriptorLength) {
    Bytes out = {0, uac::kHidDescriptor};
    Put16(out, 0x0111);
    PutAll(out, {0, 1, 0x22});
    Put16(out, reportDescriptorLength);
    return Add(out);
}

// Takes 8 bytes plus one for each streaming interface listed. The list should name the
// AudioStreaming interfaces added later, as nothing here compares the two.
ConfigurationBuilder& ConfigurationBuilder::Uac1Header(std::initializer_list<std::uint8_t> streamingInterfaces) {
    Bytes out = ClassSpecific(uac::kCsInterface, uac::kHeader);
    Put16(out, 0x0100);
    Put16(out, 0);  // wTotalLength: Finish
    out.push_back(std::uint8_t(streamingInterfaces.size()));
    out.insert(out.end(), streamingInterfaces.begin(), streamingInterfaces.end());
    // Must run before Add, while bytes_.size() is still the offset at which this header will
    // start. The total sits 5 bytes in: after a 9-byte configuration and a 9-byte interface, the
    // stored offset is 18 + 5 = 23.
    headerTotals_.push_back(bytes_.size() + 5);
    return Add(out);
}

// Comes to 12 bytes. The associated terminal is written before the channel count although it is
// the last parameter; the two closing zeros are string indexes, meaning no names.
ConfigurationBuilder& ConfigurationBuilder::Uac1InputTerminal(std::uint8_t id, std::uint16_t type,
                                                              std::uint8_t channels, std::uint16_t channelConfig,
                                                              std::uint8_t assocTerminal) {
    Bytes out = ClassSpecific(uac::kCsInterface, uac::kInputTerminal);
    out.push_back(id);
    Put16(out, type);
    PutAll(out, {assocTerminal, channels});
    Put16(out, channelConfig);
    PutAll(out, {0, 0});
    return Add(out);
}

// Comes to 9 bytes. sourceId is the id of the unit or terminal that feeds this one, so the signal
// path is described backwards, from output to input.
ConfigurationBuilder& ConfigurationBuilder::Uac1OutputTerminal(std::uint8_t id, std::uint16_t type,
                                                               std::uint8_t sourceId, std::uint8_t assocTerminal) {
    Bytes out = ClassSpecific(uac::kCsInterface, uac::kOutputTerminal);
    out.push_back(id);
    Put16(out, type);
    PutAll(out, {assocTerminal, sourceId, 0});
    return Add(out);
}

// Takes 7 bytes plus controlSize for each entry. No channel count is stored, so a reader works it
// out from the length: master plus two channels at size 1 gives 10 bytes, and (10 - 7) / 1 - 1 = 2
// channels.
ConfigurationBuilder& ConfigurationBuilder::Uac1FeatureUnit(std::uint8_t id, std::uint8_t sourceId,
                                                            std::uint8_t controlSize,
                                                            const std::vector<std::uint16_t>& controls) {
    assert(controlSize == 1 || controlSize == 2);
    Bytes out = ClassSpecific(uac::kCsInterface, uac::kFeatureUnit);
    PutAll(out, {id, sourceId, controlSize});
    for (std::uint16_t c : controls) {
        // One byte keeps only bits 0 to 7 of an entry, so a control at bit 8 or above needs
        // controlSize 2.
        if (controlSize == 1) out.push_back(std::uint8_t(c));
        else Put16(out, c);
    }
    out.push_back(0);
    return Add(out);
}

// Takes 10 bytes plus the sources and the bitmap: two sources and one bitmap byte make 13. The
// bitmap is written clear, which declares no programmable mixing control.
ConfigurationBuilder& ConfigurationBuilder::Uac1MixerUnit(std::uint8_t id, const std::vector<std::uint8_t>& sources,
                                                          std::uint8_t channels, std::uint16_t channelConfig,
                                                          std::size_t controlBitmapBytes) {
    Bytes out = ClassSpecific(uac::kCsInterface, uac::kMixerUnit);
    PutAll(out, {id, std::uint8_t(sources.size())});
    PutAll(out, sources);
    out.push_back(channels);
    Put16(out, channelConfig);
    out.push_back(0);
    out.insert(out.end(), controlBitmapBytes, 0);
    out.push_back(0);
    return Add(out);
}

// Takes 6 bytes plus one per source. The order of sources matters, because a selector's position
// is a 1-based index into this list.
ConfigurationBuilder& ConfigurationBuilder::Uac1SelectorUnit(std::uint8_t id,
                                                             const std::vector<std::uint8_t>& sources) {
    Bytes out = ClassSpecific(uac::kCsInterface, uac::kSelectorUnit);
    PutAll(out, {id, std::uint8_t(sources.size())});
    PutAll(out, sources);
    out.push_back(0);
    return Add(out);
}

namespace {
// Processing and extension units of 1.0 share one shape.
Bytes Uac1CodedUnit(std::uint8_t subtype, std::uint8_t id, std::uint16_t code,
                    const std::vector<std::uint8_t>& sources, std::uint8_t channels) {
    // Returns the bytes with the length still 0, so the result has to go through Add. The size is
    // 14 plus one per source. The control bitmap is one byte long, as the 1 before it says.
    Bytes out = ClassSpecific(uac::kCsInterface, subtype);
    out.push_back(id);
    Put16(out, code);
    out.push_back(std::uint8_t(sources.size()));
    PutAll(out, sources);
    out.push_back(channels);
    Put16(out, 0);
    PutAll(out, {0, 1, 0x01 /* enable */, 0});
    return out;
}
}  // namespace

ConfigurationBuilder& ConfigurationBuilder::Uac1ProcessingUnit(std::uint8_t id, std::uint16_t processType,
                                                               const std::vector<std::uint8_t>& sources,
                                                               std::uint8_t channels) {
    return Add(Uac1CodedUnit(uac::kUac1ProcessingUnit, id, processType, sources, channels));
}

ConfigurationBuilder& ConfigurationBuilder::Uac1ExtensionUnit(std::uint8_t id, std::uint16_t extensionCode,
                                                              const std::vector<std::uint8_t>& sources,
                                                              std::uint8_t channels) {
    return Add(Uac1CodedUnit(uac::kUac1ExtensionUnit, id, extensionCode, sources, channels));
}

// Comes to 7 bytes, with delay ahead of the format tag, unlike the parameter order. Link 1, tag
// 0x0001 and delay 1 give 07 24 01 01 01 01 00.
ConfigurationBuilder& ConfigurationBuilder::Uac1AsGeneral(std::uint8_t terminalLink, std::uint16_t formatTag,
                                                          std::uint8_t delay) {
    Bytes out = ClassSpecific(uac::kCsInterface, uac::kAsGeneral);
    PutAll(out, {terminalLink, delay});
    Put16(out, formatTag);
    return Add(out);
}

// Takes 8 bytes plus 3 per rate, so two rates make 14. The list should not be empty, because a
// rate count of 0 announces the continuous form, which is followed by two bounds.
ConfigurationBuilder& ConfigurationBuilder::Uac1FormatTypeI(std::uint8_t channels, std::uint8_t subframeSize,
                                                            std::uint8_t bits,
                                                            const std::vector<std::uint32_t>& rates) {
    Bytes out = ClassSpecific(uac::kCsInterface, uac::kFormatType);
    PutAll(out, {uac::kFormatTypeI, channels, subframeSize, bits, std::uint8_t(rates.size())});
    for (std::uint32_t rate : rates) Put24(out, rate);
    return Add(out);
}

ConfigurationBuilder& ConfigurationBuilder::Uac1FormatTypeIContinuous(std::uint8_t channels,
                                                                      std::uint8_t subframeSize, std::uint8_t bits,
                                                                      std::uint32_t lower, std::uint32_t upper) {
    Bytes out = ClassSpecific(uac::kCsInterface, uac::kFormatType);
    // The 0 in the rate count's place tells the reader that a lower and an upper bound follow. The
    // result is 14 bytes, the same length as two discrete rates, so only this byte separates the
    // two meanings.
    PutAll(out, {uac::kFormatTypeI, channels, subframeSize, bits, 0});
    Put24(out, lower);
    Put24(out, upper);
    return Add(out);
}

// Laid out like type I, with the channel count fixed at 2 because type III carries encoded data in
// frames shaped like stereo PCM.
ConfigurationBuilder& ConfigurationBuilder::Uac1FormatTypeIII(std::uint8_t subframeSize, std::uint8_t bits,
                                                              const std::vector<std::uint32_t>& rates) {
    Bytes out = ClassSpecific(uac::kCsInterface, uac::kFormatType);
    PutAll(out, {uac::kFormatTypeIII, 2, subframeSize, bits, std::uint8_t(rates.size())});
    for (std::uint32_t rate : rates) Put24(out, rate);
    return Add(out);
}

ConfigurationBuilder& ConfigurationBuilder::Uac1FormatTypeII(std::uint16_t maxBitRateKbps,
                                                             std::uint16_t samplesPerFrame,
                                                             const std::vector<std::uint32_t>& rates) {
    Bytes out = ClassSpecific(uac::kCsInterface, uac::kFormatType);
    out.push_back(uac::kFormatTypeII);
    Put16(out, maxBitRateKbps);
    Put16(out, samplesPerFrame);
    out.push_back(std::uint8_t(rates.size()));
    for (std::uint32_t rate : rates) Put24(out, rate);
    return Add(out);
}

// Add it right after the endpoint it qualifies. Its type is 0x25, so Finish neither counts it as
// an endpoint nor adds it to a header total. The zeros are the lock delay's unit and value.
ConfigurationBuilder& ConfigurationBuilder::Uac1AsEndpoint(std::uint8_t attributes) {
    Bytes out = ClassSpecific(uac::kCsEndpoint, 0x01);
    PutAll(out, {attributes, 0});
    Put16(out, 0);
    return Add(out);
}

// Comes to 9 bytes and, unlike the 1.0 header, lists no streaming interfaces.
ConfigurationBuilder& ConfigurationBuilder::Uac2Header(std::uint8_t category, std::uint8_t controls) {
    Bytes out = ClassSpecific(uac::kCsInterface, uac::kHeader);
    Put16(out, 0x0200);
    out.push_back(category);
    Put16(out, 0);  // wTotalLength: Finish
    out.push_back(controls);
    // Here the category byte comes before the total, so the field is 6 bytes in, not 5. As in
    // Uac1Header, the offset has to be taken before Add grows the buffer.
    headerTotals_.push_back(bytes_.size() + 6);
    return Add(out);
}

ConfigurationBuilder& ConfigurationBuilder::Uac2ClockSource(std::uint8_t id, std::uint8_t attributes,
                                                            std::uint8_t controls, std::uint8_t assocTerminal) {
    Bytes out = ClassSpecific(uac::kCsInterface, uac::kUac2ClockSource);
    PutAll(out, {id, attributes, controls, assocTerminal, 0});
    return Add(out);
}

// Takes 7 bytes plus one per source. The sources are ids of clock entities, not of audio units.
ConfigurationBuilder& ConfigurationBuilder::Uac2ClockSelector(std::uint8_t id,
                                                              const std::vector<std::uint8_t>& sources,
                                                              std::uint8_t controls) {
    Bytes out = ClassSpecific(uac::kCsInterface, uac::kUac2ClockSelector);
    PutAll(out, {id, std::uint8_t(sources.size())});
    PutAll(out, sources);
    PutAll(out, {controls, 0});
    return Add(out);
}

ConfigurationBuilder& ConfigurationBuilder::Uac2ClockMultiplier(std::uint8_t id, std::uint8_t sourceId,
                                                                std::uint8_t controls) {
    Bytes out = ClassSpecific(uac::kCsInterface, uac::kUac2ClockMultiplier);
    PutAll(out, {id, sourceId, controls, 0});
    return Add(out);
}

// Comes to 17 bytes. Compared with 1.0 it names the clock that drives the terminal, widens the
// channel mask to 32 bits and adds a control field.
ConfigurationBuilder& ConfigurationBuilder::Uac2InputTerminal(std::uint8_t id, std::uint16_t type,
                                                              std::uint8_t clockId, std::uint8_t channels,
                                                              std::uint32_t channelConfig, std::uint16_t controls,
                                                              std::uint8_t assocTerminal) {
    Bytes out = ClassSpecific(uac::kCsInterface, uac::kInputTerminal);
    out.push_back(id);
    Put16(out, type);
    PutAll(out, {assocTerminal, clockId, channels});
    Put32(out, channelConfig);
    out.push_back(0);
    Put16(out, controls);
    out.push_back(0);
    return Add(out);
}

// Comes to 12 bytes. sourceId follows the audio path and clockId the clock path; the ids are
// adjacent bytes, so swapping them still yields a well-formed descriptor with the wrong topology.
ConfigurationBuilder& ConfigurationBuilder::Uac2OutputTerminal(std::uint8_t id, std::uint16_t type,
                                                               std::uint8_t sourceId, std::uint8_t clockId,
                                                               std::uint16_t controls, std::uint8_t assocTerminal) {
    Bytes out = ClassSpecific(uac::kCsInterface, uac::kOutputTerminal);
    out.push_back(id);
    Put16(out, type);
    PutAll(out, {assocTerminal, sourceId, clockId});
    Put16(out, controls);
    out.push_back(0);
    return Add(out);
}

// Entries are 4 bytes wide in 2.0, so no size byte is written. Master plus two channels give 6 + 3
// * 4 = 18 bytes.
ConfigurationBuilder& ConfigurationBuilder::Uac2FeatureUnit(std::uint8_t id, std::uint8_t sourceId,
                                                            const std::vector<std::uint32_t>& controls) {
    Bytes out = ClassSpecific(uac::kCsInterface, uac::kFeatureUnit);
    PutAll(out, {id, sourceId});
    for (std::uint32_t c : controls) Put32(out, c);
    out.push_back(0);
    return Add(out);
}

ConfigurationBuilder& ConfigurationBuilder::Uac2SelectorUnit(std::uint8_t id,
                                                             const std::vector<std::uint8_t>& sources,
                                                             std::uint8_t controls) {
    Bytes out = ClassSpecific(uac::kCsInterface, uac::kSelectorUnit);
    PutAll(out, {id, std::uint8_t(sources.size())});
    PutAll(out, sources);
    PutAll(out, {controls, 0});
    return Add(out);
}

// Takes 13 bytes plus the sources and the control bytes. Two stereo sources mixed to stereo need 4
// * 2 = 8 bits, so one control byte and 16 bytes in all.
ConfigurationBuilder& ConfigurationBuilder::Uac2MixerUnit(std::uint8_t id, const std::vector<std::uint8_t>& sources,
                                                          std::uint8_t channels, std::uint32_t channelConfig,
                                                          std::size_t mixerControlBytes, std::uint8_t controls) {
    Bytes out = ClassSpecific(uac::kCsInterface, uac::kMixerUnit);
    PutAll(out, {id, std::uint8_t(sources.size())});
    PutAll(out, sources);
    out.push_back(channels);
    Put32(out, channelConfig);
    out.push_back(0);  // iChannelNames
    out.insert(out.end(), mixerControlBytes, 0);
    PutAll(out, {controls, 0});
    return Add(out);
}

// Takes 15 bytes plus one per source. It is written separately from Uac1CodedUnit because the
// channel mask is 32 bits wide and no control size byte is present.
ConfigurationBuilder& ConfigurationBuilder::Uac2ExtensionUnit(std::uint8_t id, std::uint16_t extensionCode,
                                                              const std::vector<std::uint8_t>& sources,
                                                              std::uint8_t channels, std::uint32_t channelConfig) {
    Bytes out = ClassSpecific(uac::kCsInterface, uac::kUac2ExtensionUnit);
    out.push_back(id);
    Put16(out, extensionCode);
    out.push_back(std::uint8_t(sources.size()));
    PutAll(out, sources);
    out.push_back(channels);
    Put32(out, channelConfig);
    PutAll(out, {0, 0x03 /* enable, read-write */, 0});
    return Add(out);
}

// Comes to 16 bytes. controls is written second although it is the last parameter, and the channel
// layout is stated here where 1.0 puts the channel count in the format descriptor.
ConfigurationBuilder& ConfigurationBuilder::Uac2AsGeneral(std::uint8_t terminalLink, std::uint8_t formatType,
                                                          std::uint32_t formats, std::uint8_t channels,
                                                          std::uint32_t channelConfig, std::uint8_t controls) {
    Bytes out = ClassSpecific(uac::kCsInterface, uac::kAsGeneral);
    PutAll(out, {terminalLink, controls, formatType});
    Put32(out, formats);
    out.push_back(channels);
    Put32(out, channelConfig);
    out.push_back(0);
    return Add(out);
}

// Carries no rates: a 2.0 host asks the clock entity for them with control requests. The result is
// 6 bytes.
ConfigurationBuilder& ConfigurationBuilder::Uac2FormatTypeI(std::uint8_t subslotSize, std::uint8_t bits) {
    Bytes out = ClassSpecific(uac::kCsInterface, uac::kFormatType);
    PutAll(out, {uac::kFormatTypeI, subslotSize, bits});
    return Add(out);
}

ConfigurationBuilder& ConfigurationBuilder::Uac2AsEndpoint(std::uint8_t attributes, std::uint8_t controls) {
    Bytes out = ClassSpecific(uac::kCsEndpoint, 0x01);
    PutAll(out, {attributes, controls, 0});
    Put16(out, 0);
    return Add(out);
}

// Works on a copy and leaves the builder unchanged, so more descriptors can be added afterwards
// and Finish called again.
Bytes ConfigurationBuilder::Finish() const {
    Bytes out = bytes_;
    // Includes the 9-byte configuration descriptor itself. The steps below change values but not
    // the size, so this can be written first. The field has 16 bits, so the configuration must
    // stay within 65535 bytes.
    base::WriteLe16(&out[2], std::uint16_t(out.size()));
    std::set<std::uint8_t> interfaces;
    // Offset 0 is the configuration descriptor and can never be an interface, so 0 serves as "no
    // interface yet".
    std::size_t currentInterface = 0;  // offset of the interface that owns the endpoints met
    bool inAudioControl = false;
    // Starts at 9, just past the configuration descriptor, and moves by each descriptor's own
    // length. A length of 0 would keep the loop in place forever.
    for (std::size_t offset = out[0]; offset < out.size(); offset += out[offset]) {
        const std::uint8_t type = out[offset + 1];
        if (type == 0x04) {
            interfaces.insert(out[offset + 2]);
            currentInterface = offset;
            out[offset + 4] = 0;  // counted below, also for an interface given Raw
            // The subclass has to be remembered because subtype 0x01 is ambiguous: it is kHeader
            // under AudioControl but kAsGeneral under AudioStreaming, and both have type 0x24.
            inAudioControl = out[offset + 5] == uac::kAudioClass && out[offset + 6] == uac::kAudioControl;
        } else if (type == 0x05 && currentInterface != 0) {
            // Alternate settings are separate descriptors, so each keeps its own count: a setting
            // 0 without endpoints stays at 0 while setting 1 gets its own.
            ++out[currentInterface + 4];
        } else if (type == uac::kCsInterface && inAudioControl && out[offset + 2] == uac::kHeader) {
            // The total of a header this builder wrote covers it and the
            // class-specific descriptors after it; a header given whole keeps
            // the total it was given, right or wrong.
            const bool version2 = base::ReadLe16(&out[offset + 3]) == 0x0200;
            // These offsets must agree with the ones Uac1Header and Uac2Header store, or the
            // lookup below misses and the total stays 0.
            const std::size_t field = offset + (version2 ? 6 : 5);
            // continue still runs the loop's step, so the walk goes on with the next descriptor.
            if (std::find(headerTotals_.begin(), headerTotals_.end(), field) == headerTotals_.end()) continue;
            std::size_t total = 0;
            // Stops at the first descriptor of another type, normally the next interface or an
            // endpoint. A 9-byte header, a 12-byte input terminal and a 9-byte output terminal
            // give 30, written as 1E 00.
            for (std::size_t at = offset; at < out.size() && out[at + 1] == uac::kCsInterface; at += out[at])
                total += out[at];
            base::WriteLe16(&out[field], std::uint16_t(total));
        }
    }
    // The set holds distinct numbers, so interface 1 with alternate settings 0 and 1 counts once.
    out[4] = std::uint8_t(interfaces.size());
    return out;
}

}  // namespace sim
