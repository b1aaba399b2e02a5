#pragma once
// RIFF/WAVE files of integer PCM: a bounds-first reader for files from
// outside and an exact writer. Used by the KS client (play a file into a
// render pin, record a capture pin) and by simulated devices' sinks and
// sources, so it depends on nothing but the standard library.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace base {

struct WavFormat {
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSecond = 0;
    std::uint16_t bitsPerSample = 0;  // 8, 16, 24 or 32; whole bytes only
    std::uint16_t BlockAlign() const { return static_cast<std::uint16_t>(channels * (bitsPerSample / 8)); }
};

struct WavAudio {
    WavFormat format;
    std::vector<std::uint8_t> data;  // whole frames, little-endian, as in the file
};

enum class WavStatus {
    Ok,
    CannotOpen,         // the file could not be read or written
    NotRiffWave,        // no "RIFF" ... "WAVE" header
    Truncated,          // a chunk runs past the end of the file
    NoFormat,           // no "fmt " chunk before "data"
    BadFormat,          // "fmt " too short, or its fields disagree with each other
    UnsupportedFormat,  // not integer PCM, or a sample size we do not carry
    NoData,             // no "data" chunk
    PartialFrame,       // "data" is not a whole number of frames
    TooLarge,           // more data than a RIFF file can hold
};

const char* WavStatusText(WavStatus status);

// Parses a whole file image. Chunks other than "fmt " and "data" are skipped;
// the result is untouched unless the status is Ok.
WavStatus ParseWav(std::span<const std::uint8_t> file, WavAudio& out);
// The 44-byte canonical header (a WAVE_FORMAT_PCM "fmt " chunk) and the data;
// empty when the data does not fit in a RIFF file.
std::vector<std::uint8_t> BuildWav(const WavFormat& format, std::span<const std::uint8_t> data);

WavStatus ReadWavFile(const std::string& path, WavAudio& out);
WavStatus WriteWavFile(const std::string& path, const WavFormat& format, std::span<const std::uint8_t> data);

}  // namespace base
