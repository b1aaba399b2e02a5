#include "sim/streaming_endpoints.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sim {
namespace {

std::int32_t ReadSample(const std::uint8_t* p, std::uint8_t bytes) {
    std::uint32_t value = 0;
    for (std::uint8_t i = 0; i < bytes; ++i) value |= std::uint32_t(p[i]) << (8 * i);
    const unsigned shift = 32 - 8 * bytes;
    return std::int32_t(value << shift) >> shift;
}

void WriteSample(std::uint8_t* p, std::uint8_t bytes, std::int32_t value) {
    for (std::uint8_t i = 0; i < bytes; ++i) p[i] = std::uint8_t(std::uint32_t(value) >> (8 * i));
}

}  // namespace

// ---- sink ----

std::span<std::uint8_t> IsochronousSink::Store(std::size_t bytes) {
    if (bytes == 0) return {};
    while (chunk_ < chunks_.size() && chunkUsed_ + bytes > chunks_[chunk_].size) {
        ++chunk_;
        chunkUsed_ = 0;
    }
    if (chunk_ == chunks_.size()) {
        const std::size_t size = std::max(bytes, kChunkBytes);
        chunks_.push_back({std::make_unique_for_overwrite<std::uint8_t[]>(size), size});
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
    if (format.BlockBytes() != 0) frames_ += bytes.size() / format.BlockBytes();
}

std::vector<std::int32_t> IsochronousSink::Channel(std::uint8_t channel) const {
    std::vector<std::int32_t> samples;
    for (const Packet& packet : packets_) {
        const std::uint32_t block = packet.format.BlockBytes();
        if (block == 0 || channel >= packet.format.channels) continue;
        for (std::size_t at = 0; at + block <= packet.bytes.size(); at += block)
            samples.push_back(ReadSample(&packet.bytes[at + channel * packet.format.bytesPerSample],
                                         packet.format.bytesPerSample));
    }
    return samples;
}

std::vector<std::uint32_t> IsochronousSink::FrameNumbers() const {
    std::vector<std::uint32_t> frames;
    for (const Packet& packet : packets_) {
        const std::uint32_t block = packet.format.BlockBytes();
        if (block == 0) continue;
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
    chunk_ = 0;
    chunkUsed_ = 0;
    frames_ = 0;
}

// ---- source ----

void IsochronousSource::Generate(Waveform waveform, double frequencyHz) {
    waveform_ = waveform;
    frequencyHz_ = frequencyHz;
    wav_.reset();
}

void IsochronousSource::Play(WavData wav) { wav_ = std::move(wav); }

void IsochronousSource::SendShortPackets(std::uint32_t count, std::uint32_t frames) {
    short_ += count;
    shortFrames_ = frames;
}

void IsochronousSource::Restart() {
    next_ = 0;
    pacing_ = 0;
}

std::int32_t IsochronousSource::SampleAt(std::uint64_t index, std::uint8_t channel, StreamFormat format) const {
    if (wav_ && !wav_->frames.empty()) {
        const std::size_t block = std::size_t(wav_->channels) * wav_->bytesPerSample;
        const std::size_t frames = wav_->frames.size() / block;
        if (channel >= wav_->channels) return 0;
        return ReadSample(&wav_->frames[(index % frames) * block + channel * wav_->bytesPerSample],
                          std::uint8_t(wav_->bytesPerSample));
    }
    const unsigned bits = 8u * format.bytesPerSample;
    switch (waveform_) {
    case Waveform::Silence: return 0;
    case Waveform::Ramp: {
        const std::uint32_t value = std::uint32_t(index + channel);
        const unsigned shift = 32 - bits;
        return std::int32_t(value << shift) >> shift;
    }
    case Waveform::Sine: {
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
    std::uint64_t frames = pacing_ / intervalsPerSecond;
    pacing_ %= intervalsPerSecond;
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

std::uint32_t FeedbackEndpoint::Produce(bool highSpeed, usb::BusInterval when, std::span<std::uint8_t> out) {
    const double intervalsPerSecond = highSpeed ? 8000.0 : 1000.0;
    if (lastFrame_) rateHz_ *= 1.0 + driftPpmPerSecond_ * 1e-6 * double(when.frame - *lastFrame_) / 1000.0;
    lastFrame_ = when.frame;
    const std::uint32_t size = highSpeed ? 4 : 3;
    if (out.size() < size) return 0;
    // Samples per interval: 10.14 at full speed, 16.16 at high speed.
    const double scale = highSpeed ? 65536.0 : 16384.0;
    reported_ = std::uint32_t(std::lround(rateHz_ / intervalsPerSecond * scale));
    WriteSample(out.data(), std::uint8_t(size), std::int32_t(reported_));
    return size;
}

}  // namespace sim
