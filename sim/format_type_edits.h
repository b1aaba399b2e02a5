#pragma once
// A headset's AudioStreaming FORMAT_TYPE descriptors changed in its
// configuration bytes as an unusual or a broken device would send them. The
// chain stays whole: the descriptors after an edited one move with it and
// wTotalLength follows, so only a reader of the format descriptor can tell.
#include <cstdint>

#include "sim/descriptor_builder.h"
#include "sim/headset_device.h"

namespace sim {

enum class FormatTypeEdit {
    Padded,            // three bytes past its fields, bLength with them: USB has a host pass over them
    CutShort,          // its last two bytes cut off, bLength with them
    // Of a 1.0 descriptor (a 2.0 one holds no rates and stays as it is):
    CountBeyondBytes,  // bSamFreqType one more than its bytes hold
    ZeroRates,         // bSamFreqType 0 (a continuous range) and no bytes after it
    ForeignType,       // bDescriptorType kForeignDescriptorType: no class defines it
    ForeignSubtype,    // bDescriptorSubtype kForeignFormatSubtype: no AudioStreaming subtype
    Removed,           // the descriptor left out
};
inline constexpr std::uint8_t kForeignDescriptorType = 0x64;
inline constexpr std::uint8_t kForeignFormatSubtype = 0x42;

// Which FORMAT_TYPE descriptors: those of a streaming interface's setting
// (kAny: every interface, every setting), or only the first that matches.
struct FormatTypesAt {
    static constexpr std::uint8_t kAny = 0xFF;
    std::uint8_t interfaceNumber = kAny;
    std::uint8_t alternateSetting = kAny;
    bool firstOnly = false;
};

// `configuration` with the chosen FORMAT_TYPE descriptors edited; unchanged
// when none matches.
Bytes EditFormatTypes(Bytes configuration, FormatTypeEdit edit, FormatTypesAt at = {});
// `model` sending its configuration so edited.
HeadsetModel EditFormatTypes(HeadsetModel model, FormatTypeEdit edit, FormatTypesAt at = {});

}  // namespace sim
