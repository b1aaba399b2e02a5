#include "signals.h"

#include <algorithm>
#include <cstring>

namespace orvhost {
namespace {

uint16_t Sample16(const UCHAR* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

}  // namespace

AudioClip CountingSignal(const PcmFormat& format, double seconds) {
    AudioClip clip{format, {}};
    const uint64_t frames = static_cast<uint64_t>(seconds * format.rate);
    const ULONG sampleBytes = format.bits / 8;
    clip.data.assign(frames * format.BlockBytes(), 0);
    for (uint64_t n = 0; n < frames; ++n) {
        UCHAR* frame = clip.data.data() + n * format.BlockBytes();
        const uint16_t words[2] = {static_cast<uint16_t>(n), static_cast<uint16_t>(0x8000 | (n >> 16))};
        // The top bytes of each sample carry the word, so every width keeps it.
        for (ULONG channel = 0; channel < format.channels; ++channel) {
            UCHAR* sample = frame + channel * sampleBytes;
            const uint16_t word = words[std::min<ULONG>(channel, 1)];
            if (sampleBytes == 1) sample[0] = static_cast<UCHAR>(word);
            else std::memcpy(sample + sampleBytes - 2, &word, 2);
        }
    }
    return clip;
}

bool ContainsInOrder(const AudioClip& received, const AudioClip& played) {
    const ULONG block = played.format.BlockBytes();
    if (block == 0 || played.data.empty() || received.format.BlockBytes() != block) return false;
    for (size_t start = 0; start + played.data.size() <= received.data.size(); start += block) {
        if (std::memcmp(received.data.data() + start, played.data.data(), block) != 0) continue;
        return std::equal(played.data.begin(), played.data.end(), received.data.begin() + start);
    }
    return false;
}

bool IsContiguousRamp(const AudioClip& recorded) {
    const PcmFormat& format = recorded.format;
    const ULONG block = format.BlockBytes();
    if (format.bits != 16 || block == 0 || recorded.data.size() < block) return false;
    const size_t frames = recorded.data.size() / block;
    const uint16_t first = Sample16(recorded.data.data());
    for (size_t n = 0; n < frames; ++n) {
        for (ULONG channel = 0; channel < format.channels; ++channel) {
            const uint16_t expected = static_cast<uint16_t>(first + n + channel);
            if (Sample16(recorded.data.data() + n * block + channel * 2) != expected) return false;
        }
    }
    return true;
}

}  // namespace orvhost
