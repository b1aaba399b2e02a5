#pragma once
// The headset's isochronous endpoints as the bus services them, one packet
// per bus interval:
// - IsochronousSink (OUT): keeps every packet it received with its frame and
//   microframe number, and can give the samples back per channel or as a
//   WAV file. It keeps its storage across Clear and grows it by whole chunks,
//   so receiving a packet allocates nothing once a stream has run. On an
//   asynchronous endpoint it also keeps the device's own buffer: what arrived
//   minus what the device's clock, its FeedbackEndpoint's rate, has played.
// - IsochronousSource (IN): plays a generator (silence, ramp, sine) or WAV
//   samples at the endpoint's current rate, paced per interval the way a
//   device's clock paces them; a test can ask for short or empty packets.
// - FeedbackEndpoint (explicit feedback IN): reports the device's rate in
//   samples per interval (10.14 in 3 bytes at full speed, 16.16 in 4 at
//   high speed): the rate its clock was set to, off by the crystal's
//   deviation, which may move while streaming as a warming crystal's does.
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

class FeedbackEndpoint;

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
    // Forgets every packet and the fill; keeps the pacing link.
    void Clear();

    // The device's buffer ahead of its DAC, for an asynchronous endpoint
    // paced by `feedback` (null: no buffer is kept). Playing starts 1 ms
    // after a stream's first packet and goes on at the feedback endpoint's
    // rate over the packets' bus intervals, so a host that sends more or
    // fewer frames than the device plays moves the fill. The fill is not
    // clamped: a negative lowest fill says by how much the device ran dry.
    void PaceBy(FeedbackEndpoint* feedback) { pacedBy_ = feedback; }
    struct Fill {
        double frames = 0;     // buffered now, in the current stream
        double lowestMs = 0;   // since Clear, over every stream, taken while playing, before a packet lands
        double highestMs = 0;  // since Clear, over every stream, after a packet landed
        bool playing = false;  // some stream has played since Clear
    };
    const Fill& DeviceFill() const { return fill_; }
    // The host selected another setting of the endpoint's interface: the
    // device drops what it buffered, and the next packet starts a stream.
    void EndStream() { streaming_ = false; }

private:
    // Packet bytes go into chunks that never move, so a packet's span stays
    // valid while later packets arrive; a packet never straddles two chunks.
    // A chunk is one large page of the host where it offers them: a minute
    // of 7.1 is tens of megabytes, and faulting them in a small page at a
    // time cost a quarter of a whole road's play.
    static constexpr std::size_t kChunkBytes = std::size_t{2} << 20;
    struct FreeChunk {
        void operator()(std::uint8_t* bytes) const;
    };
    struct Chunk {
        std::unique_ptr<std::uint8_t[], FreeChunk> bytes;
        std::size_t size = 0;
    };
    std::span<std::uint8_t> Store(std::size_t bytes);

    std::vector<Packet> packets_;
    std::vector<Chunk> chunks_;
    std::size_t chunk_ = 0;      // the chunk being filled
    std::size_t chunkUsed_ = 0;  // its bytes taken
    std::uint64_t frames_ = 0;

    void Play(usb::BusInterval when, std::uint64_t frames);
    FeedbackEndpoint* pacedBy_ = nullptr;
    Fill fill_;
    bool streaming_ = false;
    usb::BusInterval last_;             // the stream's last packet
    std::int64_t sinceFirst_ = 0;       // microframes from the stream's first packet to the last
    std::int64_t playedTo_ = 0;         // microframes from the first packet the device has played up to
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
    // The rate the device's clock was set to (the bus sets it from the
    // clock or the endpoint the stream runs at).
    void SetNominalRate(double hz) { nominalHz_ = hz; }
    // A rate of its own in place of the nominal one.
    void SetDeviceRate(double hz) { fixedHz_ = hz; }
    // The crystal runs `ppm` parts per million off the rate set ...
    void SetDrift(double ppm) { driftPpm_ = ppm; }
    // ... and that deviation moves by `ppmPerSecond` each second of bus time.
    void SetDriftRate(double ppmPerSecond) { driftPpmPerSecond_ = ppmPerSecond; }
    double Drift() const { return driftPpm_; }
    // Moves the deviation on to `when`; an instant before the latest one
    // seen changes nothing (the bus services endpoints frame by frame, not
    // in strict time order).
    void Advance(usb::BusInterval when);
    // Samples per second the device plays now.
    double DeviceRate() const;
    // Writes the value reported in `when` (3 bytes at full speed, 4 at high
    // speed); returns its size.
    std::uint32_t Produce(bool highSpeed, usb::BusInterval when, std::span<std::uint8_t> out);
    std::uint32_t LastValue() const { return reported_; }

private:
    double nominalHz_ = 0;
    std::optional<double> fixedHz_;
    double driftPpm_ = 0;
    double driftPpmPerSecond_ = 0;
    std::uint32_t reported_ = 0;
    std::optional<usb::BusInterval> latest_;
};

}  // namespace sim
