#pragma once
// The data range the audio stack asks a pin for: PCM of exactly `channels`
// channels, `bits` bits and `rate` frames a second.
#include "platform/portcls/ks_guids.h"
#include "platform/portcls/ks_types.h"

namespace fakes {

inline KSDATARANGE_AUDIO PcmRange(ULONG channels, ULONG bits, ULONG rate) {
    KSDATARANGE_AUDIO range{};
    range.DataRange.FormatSize = sizeof(range);
    range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    range.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    range.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    range.MaximumChannels = channels;
    range.MinimumBitsPerSample = range.MaximumBitsPerSample = bits;
    range.MinimumSampleFrequency = range.MaximumSampleFrequency = rate;
    return range;
}

}  // namespace fakes
