#pragma once
// The headset's isochronous endpoints as the bus services them, one packet
// per bus interval:
// - IsochronousSink (OUT): keeps every packet it received with its frame and
//   microframe number, and can give the samples back per channel or as a
//   WAV file. It keeps its storage across Clear and grows it by whole chunks,
//   so receiving a packet allocates nothing once a stream has run.
// - IsochronousSource (IN): plays a generator (silence, ramp, sine) or WAV
//   samples at the endpoint's current rate, paced per interval the way a
//   device's clock paces them; a test can ask for short or empty packets.
// - FeedbackEndpoint (explicit feedback IN): reports the device's rate in
//   samples per interval (10.14 in 3 bytes at full speed, 16.16 in 4 at
//   high speed); the rate is settable and may drift, as a real crystal does.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/usb/usb_function.h"
#include "sim/stream_format.h"
#include "sim/wav_file.h"

namespace sim {

class IsochronousSink {
public:
    struct Packet {
        usb::BusInterval when;
        StreamFormat format;
        std::span<const std::uint8_t> bytes;  // in the sink's storage, until Clear
    };

    void Receive(usb::BusInterval when, StreamFormat format, std::span<const std::uint8_t> bytes);
    const std::vector<Packet>& Packets() const { return packets_; }
    // Whole sample frames received (every packet's bytes / its block size).
    std::uint64_t FrameCount() const { return frames_; }
    // One channel's samples, sign-extended, in arrival order.
    std::vector<std::int32_t> Channel(std::uint8_t channel) const;
    // The frame number each received sample frame arrived in.
    std::vector<std::uint32_t> FrameNumbers() const;
    bool WriteWav(const std::string& path, std::uint32_t sampleRate) const;
    void Clear();

private:
    // Packet bytes go into chunks that never move, so a packet's span stays
    // valid while later packets arrive; a packet never straddles two chunks.
    static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
    struct Chunk {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t size = 0;
    };
    std::span<std::uint8_t> Store(std::size_t bytes);

    std::vector<Packet> packets_;
    std::vector<Chunk> chunks_;
    std::size_t chunk_ = 0;      // the chunk being filled
    std::size_t chunkUsed_ = 0;  // its bytes taken
    std::uint64_t frames_ = 0;
};

enum class Waveform { Silence, Ramp, Sine };

class IsochronousSource {
public:
    // Ramp: sample frame n carries n + channel (wrapping at the sample width);
    // sine: `frequencyHz` at half scale on every channel.
    void Generate(Waveform waveform, double frequencyHz = 1000.0);
    // Plays WAV frames (looping); the WAV's channel count and width must be
    // the setting's.
    void Play(WavData wav);
    // The next `count` packets are empty; the next `count` carry `frames` frames.
    void SendEmptyPackets(std::uint32_t count) { empty_ += count; }
    void SendShortPackets(std::uint32_t count, std::uint32_t frames);

    // Fills one packet for `interval`; returns the bytes written.
    std::uint32_t Produce(StreamFormat format, std::uint32_t rate, std::uint32_t intervalsPerSecond,
                          std::span<std::uint8_t> out);
    std::uint64_t FramesSent() const { return next_; }
    // What the source sends as sample frame `index` on `channel`.
    std::int32_t SampleAt(std::uint64_t index, std::uint8_t channel, StreamFormat format) const;
    void Restart();

private:
    Waveform waveform_ = Waveform::Silence;
    double frequencyHz_ = 1000.0;
    std::optional<WavData> wav_;
    std::uint64_t next_ = 0;
    std::uint64_t pacing_ = 0;  // fractional frames carried between intervals (in 1/intervalsPerSecond)
    std::uint32_t empty_ = 0;
    std::uint32_t short_ = 0;
    std::uint32_t shortFrames_ = 0;
    std::uint32_t lastRate_ = 0;
};

class FeedbackEndpoint {
public:
    void SetDeviceRate(double hz) { rateHz_ = hz; }
    // Parts per million per second the rate moves by while streaming.
    void SetDrift(double ppmPerSecond) { driftPpmPerSecond_ = ppmPerSecond; }
    double DeviceRate() const { return rateHz_; }
    bool HasRate() const { return rateHz_ > 0; }
    // Writes the value reported in `when` (3 bytes at full speed, 4 at high
    // speed); returns its size.
    std::uint32_t Produce(bool highSpeed, usb::BusInterval when, std::span<std::uint8_t> out);
    std::uint32_t LastValue() const { return reported_; }

private:
    double rateHz_ = 0;
    double driftPpmPerSecond_ = 0;
    std::uint32_t reported_ = 0;
    std::optional<std::uint32_t> lastFrame_;
};

}  // namespace sim
