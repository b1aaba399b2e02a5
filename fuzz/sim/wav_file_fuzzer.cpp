// Arbitrary bytes as a WAV file for a simulated IN source: the reader must
// refuse or accept them without reading past the end.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/wav_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    if (auto wav = sim::ParseWav(bytes)) {
        const std::size_t block = std::size_t(wav->channels) * wav->bytesPerSample;
        if (block == 0 || wav->frames.size() % block != 0) __builtin_trap();
    }
    return 0;
}
