/*
 * Stores, generates and paces the audio of isochronous packets. Received bytes are copied into
 * retained chunks, and the packet list points into them, so samples, frame numbers and WAV data
 * are rebuilt only when asked for. With a feedback endpoint attached, each received packet also
 * moves a running count of the frames the device holds. That count and the reported feedback value
 * draw on one drifting clock, which either path may move on first. In the other direction, a rate
 * is split into whole frames per interval and each sample is computed from its running index.
 */
#include "sim/streaming_endpoints.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numbers>

namespace sim {
namespace {

std::int32_t ReadSample(const std::uint8_t* p, std::uint8_t bytes) {
    // Tests read every sample of minutes of a channel: the usual widths are
    // one load each (one checked access under the sanitizers, not one a byte).
    static_assert(std::endian::native == std::endian::little, "samples are little-endian, as the host");
    if (bytes == 2) {
        std::int16_t sample;
        std::memcpy(&sample, p, sizeof(sample));
        return sample;
    }
    if (bytes == 4) {
        std::int32_t sample;
        std::memcpy(&sample, p, sizeof(sample));
        return sample;
    }
    std::uint32_t value = 0;
    for (std::uint8_t i = 0; i < bytes; ++i) value |= std::uint32_t(p[i]) << (8 * i);
    // The shift puts the sample's top bit at bit 31, so the arithmetic shift back extends its
    // sign: three bytes FF FF FF become 0x00FFFFFF, then 0xFFFFFF00, then -1. It needs a width of
    // 1 to 4 bytes, as a width of 0 would shift by 32.
    const unsigned shift = 32 - 8 * bytes;
    return std::int32_t(value << shift) >> shift;
}

void WriteSample(std::uint8_t* p, std::uint8_t bytes, std::int32_t value) {
    for (std::uint8_t i = 0; i < bytes; ++i) p[i] = std::uint8_t(std::uint32_t(value) >> (8 * i));
}

// Microframes from one bus interval to another (negative when `to` is
// earlier); a full-speed interval is a whole frame, microframe 0.
std::int64_t MicroframesBetween(usb::BusInterval from, usb::BusInterval to) {
    const auto frames = static_cast<std::int32_t>(to.frame - from.frame);  // frame numbers wrap
    // From frame 5, microframe 6 to frame 7, microframe 1 this gives 2 * 8 + (1 - 6) = 11.
    return std::int64_t{frames} * 8 + (std::int64_t{to.microframe} - from.microframe);
}

constexpr double kMicroframesPerSecond = 8000;
// The device starts playing a stream this long after its first packet.
constexpr std::int64_t kPrerollMicroframes = 8;

}  // namespace

// ---- sink ----

void IsochronousSink::FreeChunk::operator()(std::uint8_t* bytes) const { std::free(bytes); }

std::span<std::uint8_t> IsochronousSink::Store(std::size_t bytes) {
    if (bytes == 0) return {};
    // After Clear the existing chunks are filled again in order. A packet that does not fit leaves
    // the rest of its chunk unused and moves on to the next.
    while (chunk_ < chunks_.size() && chunkUsed_ + bytes > chunks_[chunk_].size) {
        ++chunk_;
        chunkUsed_ = 0;
    }
    if (chunk_ == chunks_.size()) {
        // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded
        // up: a 3 MiB packet gets a 4 MiB chunk.
        const std::size_t size = (std::max(bytes, kChunkBytes) + kChunkBytes - 1) / kChunkBytes * kChunkBytes;
        auto* made = static_cast<std::uint8_t*>(std::aligned_alloc(kChunkBytes, size));
        if (made == nullptr) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
        madvise(made, size, MADV_HUGEPAGE);  // a hint: small pages serve as well
#endif
        chunks_.push_back({std::unique_ptr<std::uint8_t[], FreeChunk>(made), size});
        chunkUsed_ = 0;
    }
    std::span<std::uint8_t> stored(chunks_[chunk_].bytes.get() + chunkUsed_, bytes);
    chunkUsed_ += bytes;
    return stored;
}

void IsochronousSink::Receive(usb::BusInterval when, StreamFormat format, std::span<const std::uint8_t> bytes) {
    const std::span<std::uint8_t> stored = Store(bytes.size());
    std::copy(bytes.begin(), bytes.end(), stored.begin());
    packets_.push_back({when, format, stored});
    // Division rounds down: a trailing partial block stays in the packet's bytes but counts as no
    // frame. An empty packet is still listed and still reaches Play, so the device's clock runs on
    // through it.
    const std::uint64_t frames = format.BlockBytes() != 0 ? bytes.size() / format.BlockBytes() : 0;
    frames_ += frames;
    if (pacedBy_ != nullptr) Play(when, frames);
}

// The device plays what it holds from 1 ms after the stream's first packet,
// at its clock's rate, up to this packet's interval; then the packet lands.
void IsochronousSink::Play(usb::BusInterval when, std::uint64_t frames) {
    // A new stream starts with an empty buffer, but the lowest and highest marks carry over from
    // earlier streams. Setting playedTo_ to the preroll's end keeps the first millisecond from
    // being counted as played.
    if (!streaming_) {
        streaming_ = true;
        fill_.frames = 0;
        sinceFirst_ = 0;
        playedTo_ = kPrerollMicroframes;
    } else {
        sinceFirst_ += MicroframesBetween(last_, when);
    }
    last_ = when;
    // The drift must be brought up to this interval before the rate is read; the whole gap since
    // the last packet is then played at that one rate.
    pacedBy_->Advance(when);
    const double rate = pacedBy_->DeviceRate();
    const auto milliseconds = [rate](double buffered) { return rate > 0 ? buffered * 1000 / rate : 0; };
    if (sinceFirst_ >= kPrerollMicroframes) {
        if (sinceFirst_ > playedTo_) {
            // At 48000 Hz, 8 microframes take 48 frames out of the buffer.
            fill_.frames -= rate * static_cast<double>(sinceFirst_ - playedTo_) / kMicroframesPerSecond;
            playedTo_ = sinceFirst_;
        }
        const double now = milliseconds(fill_.frames);
        // The first reading replaces the initial 0, which would otherwise remain the minimum for a
        // buffer that never ran low. With 6 frames per microframe at 48 kHz, the ninth packet
        // finds 48 frames held, so the first reading is 1 ms.
        fill_.lowestMs = fill_.playing ? std::min(fill_.lowestMs, now) : now;
        fill_.playing = true;
    }
    fill_.frames += static_cast<double>(frames);
    fill_.highestMs = std::max(fill_.highestMs, milliseconds(fill_.frames));
}

std::vector<std::int32_t> IsochronousSink::Channel(std::uint8_t channel) const {
    // Sized once for every frame and written through a pointer: tests read
    // minutes of a channel, and in the unoptimised sanitizer builds a
    // push_back a sample was a good part of a road's time.
    std::vector<std::int32_t> samples(frames_);
    std::int32_t* out = samples.data();
    std::size_t count = 0;
    for (const Packet& packet : packets_) {
        const std::uint32_t block = packet.format.BlockBytes();
        if (block == 0 || channel >= packet.format.channels) continue;
        const std::size_t offset = std::size_t{channel} * packet.format.bytesPerSample;
        for (std::size_t at = 0; at + block <= packet.bytes.size(); at += block)
            out[count++] = ReadSample(packet.bytes.data() + at + offset, packet.format.bytesPerSample);
    }
    // frames_ is an upper bound, since packets without this channel add nothing; the unused tail
    // is cut here.
    samples.resize(count);
    return samples;
}

std::vector<std::uint32_t> IsochronousSink::FrameNumbers() const {
    std::vector<std::uint32_t> frames;
    for (const Packet& packet : packets_) {
        const std::uint32_t block = packet.format.BlockBytes();
        if (block == 0) continue;
        // One entry per whole sample frame, so the entries line up with Channel's samples as long
        // as each packet with a format carries that channel.
        frames.insert(frames.end(), packet.bytes.size() / block, packet.when.frame);
    }
    return frames;
}

bool IsochronousSink::WriteWav(const std::string& path, std::uint32_t sampleRate) const {
    WavData wav;
    wav.sampleRate = sampleRate;
    for (const Packet& packet : packets_) {
        if (packet.format.BlockBytes() == 0) continue;
        if (wav.channels == 0) {
            wav.channels = packet.format.channels;
            wav.bytesPerSample = packet.format.bytesPerSample;
        }
        // One layout per file: packets of another setting are left out.
        if (packet.format.channels != wav.channels || packet.format.bytesPerSample != wav.bytesPerSample) continue;
        wav.frames.insert(wav.frames.end(), packet.bytes.begin(), packet.bytes.end());
    }
    return sim::WriteWav(path, wav);
}

// The chunks and the packet list keep their capacity for the next stream.
void IsochronousSink::Clear() {
    packets_.clear();
    // Rewinding makes later packets overwrite the same chunks, so spans taken before Clear must
    // not be used after it. The stream's timing fields need no reset: Play sets them again when
    // streaming_ is false.
    chunk_ = 0;
    chunkUsed_ = 0;
    frames_ = 0;
    fill_ = {};
    streaming_ = false;
}

// ---- source ----

void IsochronousSource::Generate(Waveform waveform, double frequencyHz) {
    waveform_ = waveform;
    frequencyHz_ = frequencyHz;
    // SampleAt prefers WAV samples, so they must go for the generator to be heard. The frame index
    // runs on until Restart.
    wav_.reset();
}

void IsochronousSource::Play(WavData wav) { wav_ = std::move(wav); }

void IsochronousSource::SendShortPackets(std::uint32_t count, std::uint32_t frames) {
    // Counts add up but the length is replaced: asking for 3 packets of 10 frames, then 2 of 4,
    // leaves five packets of at most 4.
    short_ += count;
    shortFrames_ = frames;
}

void IsochronousSource::Restart() {
    // Empty and short packets still pending stay pending.
    next_ = 0;
    pacing_ = 0;
}

std::int32_t IsochronousSource::SampleAt(std::uint64_t index, std::uint8_t channel, StreamFormat format) const {
    if (wav_ && !wav_->frames.empty()) {
        const std::size_t block = std::size_t(wav_->channels) * wav_->bytesPerSample;
        const std::size_t frames = wav_->frames.size() / block;
        if (channel >= wav_->channels) return 0;
        // The modulus loops the WAV, and the WAV's own width is used for reading, whatever the
        // setting's format says.
        return ReadSample(&wav_->frames[(index % frames) * block + channel * wav_->bytesPerSample],
                          std::uint8_t(wav_->bytesPerSample));
    }
    const unsigned bits = 8u * format.bytesPerSample;
    switch (waveform_) {
    case Waveform::Silence: return 0;
    case Waveform::Ramp: {
        const std::uint32_t value = std::uint32_t(index + channel);
        const unsigned shift = 32 - bits;
        // Wraps at the sample width: with 16 bits, index 32768 on channel 0 reads as -32768.
        return std::int32_t(value << shift) >> shift;
    }
    case Waveform::Sine: {
        // Uses the rate of the latest Produce call, so the same index can give another value once
        // the rate has changed.
        const double rate = lastRate_ == 0 ? 48000.0 : double(lastRate_);
        const double amplitude = std::ldexp(0.5, int(bits) - 1);
        return std::int32_t(std::lround(amplitude * std::sin(2 * std::numbers::pi * frequencyHz_ * double(index) / rate)));
    }
    }
    return 0;
}

std::uint32_t IsochronousSource::Produce(StreamFormat format, std::uint32_t rate, std::uint32_t intervalsPerSecond,
                                         std::span<std::uint8_t> out) {
    const std::uint32_t block = format.BlockBytes();
    if (block == 0 || intervalsPerSecond == 0) return 0;
    lastRate_ = rate;
    // The device's clock decides how many frames each interval carries.
    pacing_ += rate;
    // The remainder carries over: 44100 Hz at 1000 intervals per second gives nine packets of 44
    // frames, then one of 45.
    std::uint64_t frames = pacing_ / intervalsPerSecond;
    pacing_ %= intervalsPerSecond;
    // Pacing has already moved on, so frames withheld by an empty or short packet are not made up
    // later. next_ counts only frames written, so the samples themselves continue without a gap.
    // Empty packets go out before short ones.
    if (empty_ > 0) {
        --empty_;
        return 0;
    }
    if (short_ > 0) {
        --short_;
        frames = std::min<std::uint64_t>(frames, shortFrames_);
    }
    frames = std::min<std::uint64_t>(frames, out.size() / block);
    for (std::uint64_t f = 0; f < frames; ++f, ++next_)
        for (std::uint8_t c = 0; c < format.channels; ++c)
            WriteSample(&out[f * block + c * format.bytesPerSample], format.bytesPerSample, SampleAt(next_, c, format));
    return std::uint32_t(frames * block);
}

// ---- feedback ----

void FeedbackEndpoint::Advance(usb::BusInterval when) {
    // The first call only sets the starting point, so no drift builds up before it.
    if (!latest_) {
        latest_ = when;
        return;
    }
    const std::int64_t step = MicroframesBetween(*latest_, when);
    if (step <= 0) return;
    // At 2 ppm per second, a step of 4000 microframes adds 1 ppm. The sink and Produce both call
    // this, and a repeated interval has step 0, so its drift is counted once.
    driftPpm_ += driftPpmPerSecond_ * static_cast<double>(step) / kMicroframesPerSecond;
    latest_ = when;
}

double FeedbackEndpoint::DeviceRate() const { return fixedHz_.value_or(nominalHz_) * (1.0 + driftPpm_ * 1e-6); }

std::uint32_t FeedbackEndpoint::Produce(bool highSpeed, usb::BusInterval when, std::span<std::uint8_t> out) {
    Advance(when);
    const std::uint32_t size = highSpeed ? 4 : 3;
    // A buffer that is too small leaves the last reported value as it was, though the clock has
    // already moved on.
    if (out.size() < size) return 0;
    // Samples per interval: 10.14 at full speed, 16.16 at high speed.
    const double intervalsPerSecond = highSpeed ? 8000.0 : 1000.0;
    const double scale = highSpeed ? 65536.0 : 16384.0;
    // 48000 Hz gives 6 * 65536 = 393216 at high speed and 48 * 16384 = 786432 at full speed, which
    // fits the three bytes.
    reported_ = static_cast<std::uint32_t>(std::lround(DeviceRate() / intervalsPerSecond * scale));
    WriteSample(out.data(), static_cast<std::uint8_t>(size), static_cast<std::int32_t>(reported_));
    return size;
}

}  // namespace sim
