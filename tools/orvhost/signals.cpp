#include "signals.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace orvhost {
namespace {

uint16_t Sample16(const UCHAR* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

UCHAR SilentByte(const PcmFormat& format) { return format.bits == 8 ? 0x80 : 0; }

bool Fail(std::string* why, std::string text) {
    if (why != nullptr) *why = std::move(text);
    return false;
}

}  // namespace

AudioClip CountingSignal(const PcmFormat& format, double seconds, ULONG counted, ULONG leftBits) {
    AudioClip clip{format, {}};
    const uint64_t frames = format.FramesIn(seconds);
    const ULONG sampleBytes = format.bits / 8;
    clip.data.assign(frames * format.BlockBytes(), SilentByte(format));
    for (uint64_t n = 0; n < frames; ++n) {
        UCHAR* frame = clip.data.data() + n * format.BlockBytes();
        const uint16_t words[2] = {static_cast<uint16_t>(n & ((1u << leftBits) - 1)),
                                   static_cast<uint16_t>(0x8000 | (n >> leftBits))};
        // The top bytes of each sample carry the word, so every width keeps it.
        for (ULONG channel = 0; channel < std::min(format.channels, counted); ++channel) {
            UCHAR* sample = frame + channel * sampleBytes;
            const uint16_t word = words[std::min<ULONG>(channel, 1)];
            if (sampleBytes == 1) sample[0] = static_cast<UCHAR>(word);
            else std::memcpy(sample + sampleBytes - 2, &word, 2);
        }
    }
    return clip;
}

AudioClip FirstChannels(const AudioClip& clip, ULONG channels) {
    const ULONG block = clip.format.BlockBytes();
    AudioClip kept{{std::min(channels, clip.format.channels), clip.format.rate, clip.format.bits}, {}};
    const ULONG keptBlock = kept.format.BlockBytes();
    if (block == 0) return kept;
    kept.data.reserve(clip.data.size() / block * keptBlock);
    for (size_t at = 0; at + block <= clip.data.size(); at += block)
        kept.data.insert(kept.data.end(), clip.data.begin() + at, clip.data.begin() + at + keptBlock);
    return kept;
}

bool PlayedFromFirstFrame(const AudioClip& received, const AudioClip& played, ULONG latencyFrames, std::string* why) {
    const auto fail = [why](std::string text) { return Fail(why, std::move(text)); };
    const ULONG block = played.format.BlockBytes();
    if (block == 0 || received.format.BlockBytes() != block || received.format.bits != played.format.bits)
        return fail("the received format is not the played one");
    const UCHAR silence = SilentByte(played.format);
    const auto firstSound = [&](const std::vector<UCHAR>& data) {
        const auto at = std::find_if(data.begin(), data.end(), [silence](UCHAR b) { return b != silence; });
        return static_cast<size_t>(at - data.begin()) / block;
    };
    // The received silence before its first sound, less the played
    // signal's own leading silence, is the lead the device added.
    const size_t playedFrames = played.data.size() / block, receivedFrames = received.data.size() / block;
    const size_t soundAt = firstSound(received.data), playedSoundAt = std::min(firstSound(played.data), playedFrames);
    if (soundAt >= receivedFrames && playedSoundAt < playedFrames) return fail("nothing but silence was received");
    if (soundAt < playedSoundAt && soundAt < receivedFrames)
        return fail("sound before the signal's first frame, at frame " + std::to_string(soundAt));
    const size_t lead = soundAt > playedSoundAt ? soundAt - playedSoundAt : 0;
    if (lead > latencyFrames)
        return fail("the signal starts " + std::to_string(lead) + " frames late (at most " +
                    std::to_string(latencyFrames) + " frames of silence allowed)");
    const size_t start = lead * block;
    if (received.data.size() - start < played.data.size())
        return fail("the received audio ends before the signal's frame " +
                    std::to_string((received.data.size() - start) / block));
    const auto differ = std::mismatch(played.data.begin(), played.data.end(), received.data.begin() + start);
    if (differ.first != played.data.end())
        return fail("the signal's frame " + std::to_string((differ.first - played.data.begin()) / block) +
                    " differs (received frame " + std::to_string(lead + (differ.first - played.data.begin()) / block) +
                    ")");
    return true;
}

bool SoundedFromFirstFrame(const AudioClip& received, size_t signalFrames, ULONG latencyFrames, size_t gapFrames,
                           std::string* why) {
    const ULONG block = received.format.BlockBytes();
    if (block == 0) return Fail(why, "nothing was received");
    const UCHAR silence = SilentByte(received.format);
    const size_t frames = received.data.size() / block;
    const auto silent = [&](size_t frame) {
        const auto at = received.data.begin() + static_cast<std::ptrdiff_t>(frame * block);
        return std::all_of(at, at + block, [silence](UCHAR b) { return b == silence; });
    };
    size_t first = 0;
    while (first < frames && silent(first)) ++first;
    if (first == frames) return Fail(why, "nothing but silence was received");
    if (first > latencyFrames)
        return Fail(why, "the sound starts " + std::to_string(first) + " frames late (at most " +
                             std::to_string(latencyFrames) + " frames of silence allowed)");
    if (frames - first < signalFrames)
        return Fail(why, "the sound ends at the signal's frame " + std::to_string(frames - first) + " of " +
                             std::to_string(signalFrames));
    for (size_t frame = first, quiet = 0; frame < first + signalFrames; ++frame) {
        quiet = silent(frame) ? quiet + 1 : 0;
        if (quiet >= gapFrames)
            return Fail(why, "silence from the signal's frame " + std::to_string(frame + 1 - quiet - first) + " for " +
                                 std::to_string(quiet) + " frames");
    }
    return true;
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
