#pragma once
// PCM WAV files for the streaming endpoints: what an OUT sink received, and
// what an IN source plays. Little-endian integer PCM, 8 to 32 bits.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct WavData {
    std::uint16_t channels = 0;
    std::uint16_t bytesPerSample = 0;
    std::uint32_t sampleRate = 0;
    std::vector<std::uint8_t> frames;  // interleaved samples as they are stored
};

bool WriteWav(const std::string& path, const WavData& wav);
// Reads the first "fmt " and "data" chunks, bounds first; nullopt for a file
// that is not integer PCM or is cut short.
std::optional<WavData> ReadWav(const std::string& path);
std::optional<WavData> ParseWav(const std::vector<std::uint8_t>& bytes);

}  // namespace sim
