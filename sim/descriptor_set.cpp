/*
 * Turns the raw bytes of a USB configuration into checked lists of interfaces, endpoints and audio
 * entities. One forward walk steps from descriptor to descriptor by the length byte, attaching
 * endpoints and class descriptors to the interface that precedes them; counts that are only known
 * at the end are compared after the walk. The lookups search the finished lists in descriptor
 * order and hand out pointers into the set, or null, so a result is good only while the set lives.
 * Loading from a file goes through the same walk.
 */
#include "sim/descriptor_set.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/base/little_endian.h"

namespace sim {
namespace {

// Smallest length of each AudioControl descriptor: a fixed part plus, where
// the unit has input pins, one byte per pin counted at pinCountOffset.
struct EntityShape {
    std::uint16_t version;
    std::uint8_t subtype;
    std::uint8_t fixedLength;
    std::uint8_t pinCountOffset;  // 0: no pins
};
// A 2.0 extension unit has a one-byte bmControls: 15 + p bytes in all.
constexpr EntityShape kEntityShapes[] = {
    {0x0100, uac::kInputTerminal, 12, 0},  {0x0100, uac::kOutputTerminal, 9, 0},
    {0x0100, uac::kMixerUnit, 10, 4},      {0x0100, uac::kSelectorUnit, 6, 4},
    {0x0100, uac::kFeatureUnit, 8, 0},     {0x0100, uac::kUac1ProcessingUnit, 13, 6},
    {0x0100, uac::kUac1ExtensionUnit, 13, 6},
    {0x0200, uac::kInputTerminal, 17, 0},  {0x0200, uac::kOutputTerminal, 12, 0},
    {0x0200, uac::kMixerUnit, 13, 4},      {0x0200, uac::kSelectorUnit, 7, 4},
    {0x0200, uac::kFeatureUnit, 10, 0},    {0x0200, uac::kUac2EffectUnit, 6, 0},
    {0x0200, uac::kUac2ProcessingUnit, 17, 6}, {0x0200, uac::kUac2ExtensionUnit, 15, 6},
    {0x0200, uac::kUac2ClockSource, 8, 0}, {0x0200, uac::kUac2ClockSelector, 7, 4},
    {0x0200, uac::kUac2ClockMultiplier, 7, 0},
};

// The span must hold at least three bytes, because the subtype is read before any length test. The
// needed length is the fixed part plus the pin count: a 1.0 mixer unit with d[4] = 2 needs 10 + 2
// = 12 bytes. Longer descriptors pass.
bool EntityLengthOk(std::uint16_t adcVersion, std::span<const std::uint8_t> d) {
    // Anything but 2.0 is read as 1.0, as the device model reads it.
    const std::uint16_t version = adcVersion == 0x0200 ? 0x0200 : 0x0100;
    for (const auto& shape : kEntityShapes) {
        if (shape.version != version || shape.subtype != d[2]) continue;
        std::size_t needed = shape.fixedLength;
        if (shape.pinCountOffset != 0) {
            // The pin count must itself lie inside the descriptor before it can be read.
            if (d.size() <= shape.pinCountOffset) return false;
            needed += d[shape.pinCountOffset];
        }
        if (d.size() < needed) return false;
        // A 1.0 feature unit needs a whole master control entry.
        if (version == 0x0100 && d[2] == uac::kFeatureUnit) return d[5] != 0 && d.size() >= 7u + d[5];
        return true;
    }
    // Parse reads the id from d[3] after this check, so four bytes are the least that can pass
    // here.
    return d.size() >= 4;  // unknown subtype: id only
}

struct Failure {
    DescriptorError error;
    std::size_t offset;
};

}  // namespace

// The offset must be the start of a descriptor that Parse walked, such as one kept in an
// InterfaceInfo or EntityInfo; there is no check here. The span borrows from bytes_.
std::span<const std::uint8_t> DescriptorSet::At(std::size_t offset) const {
    return std::span<const std::uint8_t>(bytes_).subspan(offset, bytes_[offset]);
}

const InterfaceInfo* DescriptorSet::FindInterface(std::uint8_t number, std::uint8_t alternate) const {
    for (const auto& i : interfaces_)
        if (i.number == number && i.alternate == alternate) return &i;
    return nullptr;
}

// Searches only interfaces at the given alternate setting; should two of them carry the same
// endpoint address, the first in descriptor order wins.
const InterfaceInfo* DescriptorSet::FindEndpointInterface(std::uint8_t endpointAddress,
                                                          std::uint8_t alternate) const {
    for (const auto& i : interfaces_) {
        if (i.alternate != alternate) continue;
        for (const auto& e : i.endpoints)
            if (e.address == endpointAddress) return &i;
    }
    return nullptr;
}

bool DescriptorSet::IsFeedbackEndpoint(const InterfaceInfo& setting, const EndpointInfo& endpoint) {
    constexpr std::uint8_t kUsageMask = 0x30, kUsageFeedback = 0x10;
    if ((endpoint.attributes & kUsageMask) == kUsageFeedback) return true;
    // The endpoint is told from its neighbours by its place in memory, so callers should pass the
    // element of setting.endpoints itself and not a copy.
    for (const EndpointInfo& data : setting.endpoints)
        if (&data != &endpoint && data.synchAddress != 0 && data.synchAddress == endpoint.address) return true;
    return false;
}

const EntityInfo* AudioControlInfo::FindEntity(std::uint8_t id) const {
    for (const auto& e : entities)
        if (e.id == id) return &e;
    return nullptr;
}

std::optional<std::uint8_t> DescriptorSet::AudioControlInterface() const {
    if (functions_.empty()) return std::nullopt;
    return functions_.front().interfaceNumber;
}

const std::vector<EntityInfo>& DescriptorSet::Entities() const {
    // Gives the reference something lasting to bind to when the configuration has no audio
    // function.
    static const std::vector<EntityInfo> kNone;
    return functions_.empty() ? kNone : functions_.front().entities;
}

const EntityInfo* DescriptorSet::FindEntity(std::uint8_t id) const {
    return functions_.empty() ? nullptr : functions_.front().FindEntity(id);
}

// The error is set to None at the start and so is valid either way, while errorOffset is written
// only on failure. The checks stop at the first broken rule.
std::optional<DescriptorSet> DescriptorSet::Parse(Bytes configuration, DescriptorError* error,
                                                  std::size_t* errorOffset, HeaderTotalRule rule) {
    DescriptorSet set;
    set.bytes_ = std::move(configuration);
    const Bytes& b = set.bytes_;
    auto fail = [&](DescriptorError e, std::size_t offset) -> std::optional<DescriptorSet> {
        if (error) *error = e;
        if (errorOffset) *errorOffset = offset;
        return std::nullopt;
    };
    if (error) *error = DescriptorError::None;
    if (b.size() < 9) return fail(DescriptorError::Truncated, 0);
    if (b[0] != 9 || b[1] != 0x02) return fail(DescriptorError::BadConfiguration, 0);
    // The total is a little-endian 16-bit field: bytes 2 and 3 holding 0x2C 0x01 announce 300
    // bytes, and exactly 300 must have been given.
    if (base::ReadLe16(&b[2]) != b.size()) return fail(DescriptorError::TotalLengthMismatch, 2);

    // A set, because several alternate settings share one interface number and bNumInterfaces
    // counts that number once.
    std::set<std::uint8_t> interfaceNumbers;
    InterfaceInfo* current = nullptr;
    AudioControlInfo* function = nullptr;  // the one whose descriptors are being read
    std::size_t headerOffset = 0, headerTotal = 0, classBytes = 0;
    std::vector<std::size_t> declaredEndpoints;  // per interface, bNumEndpoints
    // A function's header total against its descriptors, checked when the
    // walk leaves the function.
    bool headerOpen = false;
    // Keeps only the first mismatch, so with several functions the report names the earliest.
    // Clearing headerOpen makes a second call harmless.
    auto closeHeader = [&] {
        if (headerOpen && headerTotal != classBytes && !set.headerTotalMismatch_)
            set.headerTotalMismatch_ = HeaderTotalMismatch{headerOffset, headerTotal, classBytes};
        headerOpen = false;
    };

    for (std::uint64_t offset = 9; offset < b.size();) {
        const std::uint64_t remaining = b.size() - offset;
        if (remaining < 2) return fail(DescriptorError::Truncated, offset);
        const std::uint8_t length = b[offset];
        // A length below 2 could not cover the type byte, and a length of 0 would keep the walk in
        // place forever.
        if (length < 2 || length > remaining) return fail(DescriptorError::BadLength, offset);
        const auto d = std::span<const std::uint8_t>(b).subspan(offset, length);
        const std::uint8_t type = d[1];
        if (type == 0x04) {
            if (length < 9) return fail(DescriptorError::BadInterface, offset);
            set.interfaces_.push_back({offset, d[2], d[3], d[5], d[6], d[7], {}, {}});
            declaredEndpoints.push_back(d[4]);
            // Taken afresh after every push_back, since growing the vector may move its elements.
            current = &set.interfaces_.back();
            interfaceNumbers.insert(d[2]);
            // Must run before classBytes starts over for another function's header; any interface
            // descriptor, audio or not, ends the current function.
            closeHeader();
            function = nullptr;
            if (d[5] == uac::kAudioClass && d[6] == uac::kAudioControl) {
                // A later setting of a known AudioControl interface leaves function null, so its
                // entities are not read again and cannot be refused as duplicates.
                for (auto& known : set.functions_)
                    if (known.interfaceNumber == d[2]) function = &known;
                if (function == nullptr) function = &set.functions_.emplace_back(AudioControlInfo{d[2], 0, {}});
                else function = nullptr;  // another setting of a function already read
            }
        } else if (type == 0x05) {
            if (length < 7) return fail(DescriptorError::BadInterface, offset);
            if (current == nullptr) return fail(DescriptorError::EndpointCount, offset);
            // Only the 9-byte audio form has a d[8]; the usual 7-byte endpoint gets synchAddress
            // 0, which IsFeedbackEndpoint takes as naming none.
            current->endpoints.push_back({d[2], d[3], base::ReadLe16(&d[4]), d[6], 0, length >= 9 ? d[8] : std::uint8_t(0)});
        } else if (type == uac::kCsEndpoint && current != nullptr && !current->endpoints.empty()) {
            if (length >= 4) current->endpoints.back().classAttributes = d[3];
        } else if (type == uac::kCsInterface && current != nullptr) {
            if (length < 3) return fail(DescriptorError::BadEntity, offset);
            current->classDescriptors.push_back(offset);
            if (function != nullptr) {
                if (d[2] == uac::kHeader) {
                    // Eight bytes cover the total in both layouts: at d[5] and d[6] in 1.0, at
                    // d[6] and d[7] in 2.0.
                    if (length < 8) return fail(DescriptorError::BadEntity, offset);
                    closeHeader();
                    function->version = base::ReadLe16(&d[3]);
                    headerOffset = offset;
                    headerTotal = base::ReadLe16(&d[function->version == 0x0200 ? 6 : 5]);
                    // Counting starts at the header, whose own length is added below, as the
                    // announced total includes it.
                    classBytes = 0;
                    headerOpen = true;
                } else {
                    // The version comes from the header; entities placed before one are measured
                    // by the 1.0 lengths, as version is still 0.
                    if (!EntityLengthOk(function->version, d)) return fail(DescriptorError::BadEntity, offset);
                    if (function->FindEntity(d[3]) != nullptr) return fail(DescriptorError::DuplicateEntity, offset);
                    function->entities.push_back({offset, length, d[2], d[3]});
                }
                classBytes += length;
            }
        }
        offset += length;
    }
    closeHeader();
    if (b[4] != interfaceNumbers.size()) return fail(DescriptorError::InterfaceCount, 4);
    // Endpoints follow their interface, so the counts can only be compared now. Offset + 4 points
    // at bNumEndpoints itself.
    for (std::size_t i = 0; i < set.interfaces_.size(); ++i)
        if (declaredEndpoints[i] != set.interfaces_[i].endpoints.size())
            return fail(DescriptorError::EndpointCount, set.interfaces_[i].offset + 4);
    // Tested last, so any other broken rule is reported ahead of a header total.
    if (set.headerTotalMismatch_ && rule == HeaderTotalRule::Exact)
        return fail(DescriptorError::ClassTotalLength, set.headerTotalMismatch_->headerOffset);
    return set;
}

std::optional<DescriptorSet> DescriptorSet::LoadFile(const std::string& path, DescriptorError* error,
                                                     HeaderTotalRule rule) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = DescriptorError::Truncated;
        return std::nullopt;
    }
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // wTotalLength has 16 bits, so no larger file could match it.
    if (bytes.size() > 0xFFFF) {
        if (error) *error = DescriptorError::TotalLengthMismatch;
        return std::nullopt;
    }
    return Parse(std::move(bytes), error, nullptr, rule);
}

}  // namespace sim
