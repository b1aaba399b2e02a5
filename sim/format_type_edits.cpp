/*
 * Rewrites chosen FORMAT_TYPE descriptors inside a configuration's bytes. The offsets are all
 * collected first, then edited from last to first so that those still waiting stay valid, and the
 * total length is written once at the end.
 */
#include "sim/format_type_edits.h"

#include <algorithm>
#include <utility>

namespace sim {
namespace {

constexpr std::uint8_t kInterfaceType = 0x04;
// Offsets within a 1.0 FORMAT_TYPE descriptor: the rate count, then the first three-byte rate.
constexpr std::size_t kRateCount = 7, kFirstRate = 8;
constexpr std::uint8_t kPaddingBytes = 3, kCutBytes = 2;

// The offsets of the FORMAT_TYPE descriptors `at` chooses, first to last.
std::vector<std::size_t> ChosenFormatTypes(const Bytes& b, const FormatTypesAt& at) {
    std::vector<std::size_t> chosen;
    bool streaming = false, matches = false;
    // Needs three readable bytes for length, type and subtype; a length below 2 ends the walk, as
    // it could not move on.
    for (std::size_t offset = 0; offset + 2 < b.size() && b[offset] >= 2; offset += b[offset]) {
        const std::uint8_t* d = &b[offset];
        // What is decided here holds for the descriptors that follow, until the next interface
        // descriptor.
        if (d[1] == kInterfaceType && offset + 7 <= b.size()) {
            streaming = d[5] == uac::kAudioClass && d[6] == uac::kAudioStreaming;
            matches = (at.interfaceNumber == FormatTypesAt::kAny || d[2] == at.interfaceNumber) &&
                      (at.alternateSetting == FormatTypesAt::kAny || d[3] == at.alternateSetting);
        }
        if (streaming && matches && d[1] == uac::kCsInterface && d[2] == uac::kFormatType) {
            chosen.push_back(offset);
            if (at.firstOnly) break;
        }
    }
    return chosen;
}

void Edit(Bytes& b, std::size_t at, FormatTypeEdit edit) {
    const auto begin = b.begin() + static_cast<Bytes::difference_type>(at);
    const auto end = begin + b[at];
    // No descriptor is longer than 255 bytes: padding stops there.
    const std::uint8_t padding = std::uint8_t(std::min<unsigned>(kPaddingBytes, 0xFFu - b[at]));
    switch (edit) {
    case FormatTypeEdit::Padded:
        b.insert(end, padding, 0xA5);
        b[at] = std::uint8_t(b[at] + padding);
        break;
    case FormatTypeEdit::CutShort:
        b.erase(end - kCutBytes, end);
        b[at] = std::uint8_t(b[at] - kCutBytes);
        break;
    case FormatTypeEdit::CountBeyondBytes:
        // With one rate in 11 bytes the count goes from 1 to 2, and the second rate would lie past
        // the end.
        if (b[at] > kRateCount) b[at + kRateCount] = std::uint8_t(b[at + kRateCount] + 1);
        break;
    case FormatTypeEdit::ZeroRates:
        // Leaves alone a descriptor too short to hold a rate count. One with two rates, 14 bytes,
        // shrinks to 8.
        if (b[at] < kFirstRate) break;
        b.erase(begin + kFirstRate, end);
        b[at] = kFirstRate;
        b[at + kRateCount] = 0;
        break;
    case FormatTypeEdit::ForeignType: b[at + 1] = kForeignDescriptorType; break;
    case FormatTypeEdit::ForeignSubtype: b[at + 2] = kForeignFormatSubtype; break;
    case FormatTypeEdit::Removed: b.erase(begin, end); break;
    }
}

}  // namespace

Bytes EditFormatTypes(Bytes configuration, FormatTypeEdit edit, FormatTypesAt at) {
    const std::vector<std::size_t> chosen = ChosenFormatTypes(configuration, at);
    // Last first: an edit moves only what follows it.
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) Edit(configuration, *it, edit);
    // Low byte first: 300 bytes are written as 0x2C 0x01.
    if (configuration.size() >= 4) {
        configuration[2] = static_cast<std::uint8_t>(configuration.size());
        configuration[3] = static_cast<std::uint8_t>(configuration.size() >> 8);
    }
    return configuration;
}

HeadsetModel EditFormatTypes(HeadsetModel model, FormatTypeEdit edit, FormatTypesAt at) {
    model.configuration = EditFormatTypes(std::move(model.configuration), edit, at);
    return model;
}

}  // namespace sim
