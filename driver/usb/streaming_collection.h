#pragma once
// Which AudioStreaming interfaces belong to the audio function the HAL
// drives. A configuration may carry several audio functions (a headset and
// a second device behind one connector); each 1.0 AudioControl header lists
// its own streaming interfaces, and an interface of another function links
// to terminals of that function, whose ids mean nothing here. With one
// function in the configuration every streaming interface is its own, as
// before: a header that lists its interfaces wrongly then changes nothing.
#include "platform/base/windows_types.h"

class StreamingCollection {
public:
    // Reads bInCollection and baInterfaceNr of a 1.0 header descriptor; only
    // the entries its bLength covers are taken.
    void ReadHeader(const UCHAR* header) {
        constexpr ULONG kCountOffset = 7;
        listed_ = true;
        const ULONG length = header[0];
        if (length <= kCountOffset) return;
        const ULONG count = header[kCountOffset];
        for (ULONG i = 0; i < count && kCountOffset + 1 + i < length; ++i) Add(header[kCountOffset + 1 + i]);
    }
    // Another AudioControl interface shares the configuration.
    void SetShared() { shared_ = true; }

    bool Holds(UCHAR interfaceNumber) const {
        if (!shared_ || !listed_) return true;
        return (bits_[interfaceNumber / 32] & (1UL << (interfaceNumber % 32))) != 0;
    }

private:
    void Add(UCHAR interfaceNumber) { bits_[interfaceNumber / 32] |= 1UL << (interfaceNumber % 32); }

    ULONG bits_[8] = {};
    bool listed_ = false;
    bool shared_ = false;
};
