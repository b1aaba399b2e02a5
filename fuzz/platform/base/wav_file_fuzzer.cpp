// WAV files come from users: whatever parses must write back and parse to
// the same audio.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/base/wav_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    base::WavAudio audio;
    if (base::ParseWav(std::span(data, size), audio) != base::WavStatus::Ok) return 0;
    base::WavAudio again;
    if (base::ParseWav(base::BuildWav(audio.format, audio.data), again) != base::WavStatus::Ok ||
        again.data != audio.data)
        std::abort();
    return 0;
}
