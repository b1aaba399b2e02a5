#pragma once
// A walk over a run of USB descriptors (a configuration, or part of one).
// Descriptors come from the device and are treated as hostile: every length
// is checked against what remains before the descriptor is handed on, so a
// visitor sees only whole descriptors and reads no further than bLength.
#include <cstdint>

#include "platform/usb/usb_standard.h"

namespace usb {

enum class Walk { Continue, Stop };

// Visits each descriptor of the totalLength bytes at `buffer` in turn, with
// its offset, until the visitor says Stop. Returns false when a descriptor
// whose bLength is below 2 or runs past the end ended the walk.
template <typename Visit>
bool WalkDescriptors(const UCHAR* buffer, ULONG totalLength, Visit&& visit) {
    std::uint64_t offset = 0;
    while (offset < totalLength) {
        const std::uint64_t remaining = totalLength - offset;
        if (remaining < sizeof(USB_COMMON_DESCRIPTOR)) return false;
        const UCHAR length = buffer[offset];
        if (length < sizeof(USB_COMMON_DESCRIPTOR) || length > remaining) return false;
        if (visit(offset, reinterpret_cast<const USB_COMMON_DESCRIPTOR*>(buffer + offset)) == Walk::Stop)
            return true;
        offset += length;
    }
    return true;
}

}  // namespace usb
