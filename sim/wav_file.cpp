/*
 * Turns PCM audio into the bytes of a RIFF file and back, one field at a time and low byte first,
 * so the result does not depend on the host's byte order or struct layout. Writing builds the
 * whole file in memory before it touches the disk. Reading loads the whole file and then walks its
 * chunks, so the parser also works on bytes alone. The small readers check no bounds; the parser
 * does that before it calls them.
 */
#include "sim/wav_file.h"

#include <fstream>
#include <iterator>

#include <algorithm>

namespace sim {
namespace {

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    PutU16(out, std::uint16_t(v));
    PutU16(out, std::uint16_t(v >> 16));
}
void PutTag(std::vector<std::uint8_t>& out, const char (&tag)[5]) { out.insert(out.end(), tag, tag + 4); }

std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) { return std::uint16_t(b[at] | (b[at + 1] << 8)); }
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(U16(b, at)) | (std::uint32_t(U16(b, at + 2)) << 16);
}
bool Tag(const std::vector<std::uint8_t>& b, std::size_t at, const char (&tag)[5]) {
    return std::equal(tag, tag + 4, b.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

bool WriteWav(const std::string& path, const WavData& wav) {
    const std::uint32_t block = std::uint32_t(wav.channels) * wav.bytesPerSample;
    std::vector<std::uint8_t> out;
    PutTag(out, "RIFF");
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36.
    PutU32(out, std::uint32_t(36 + wav.frames.size()));
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    PutU32(out, 16);
    PutU16(out, 1);  // integer PCM
    PutU16(out, wav.channels);
    PutU32(out, wav.sampleRate);
    PutU32(out, wav.sampleRate * block);
    PutU16(out, std::uint16_t(block));
    PutU16(out, std::uint16_t(wav.bytesPerSample * 8));
    PutTag(out, "data");
    PutU32(out, std::uint32_t(wav.frames.size()));
    out.insert(out.end(), wav.frames.begin(), wav.frames.end());
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return bool(file);
}

std::optional<WavData> ParseWav(const std::vector<std::uint8_t>& b) {
    if (b.size() < 12 || !Tag(b, 0, "RIFF") || !Tag(b, 8, "WAVE")) return std::nullopt;
    WavData wav;
    bool haveFormat = false;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::uint64_t size = U32(b, at + 4);
        // The loop condition keeps at + 8 within the buffer, so this subtraction cannot wrap below
        // zero.
        if (size > b.size() - at - 8) return std::nullopt;
        if (Tag(b, at, "fmt ")) {
            // Sixteen bytes reach to at + 23, the last byte read below.
            if (size < 16 || U16(b, at + 8) != 1) return std::nullopt;
            wav.channels = U16(b, at + 10);
            wav.sampleRate = U32(b, at + 12);
            const std::uint16_t bits = U16(b, at + 22);
            if (wav.channels == 0 || bits == 0 || bits > 32 || bits % 8 != 0) return std::nullopt;
            wav.bytesPerSample = std::uint16_t(bits / 8);
            haveFormat = true;
        } else if (Tag(b, at, "data")) {
            if (!haveFormat) return std::nullopt;
            const std::size_t block = std::size_t(wav.channels) * wav.bytesPerSample;
            // A trailing partial frame is dropped: 10 bytes at a block of 4 keep 8. The format
            // check has ruled out a block of zero.
            const std::size_t whole = std::size_t(size) - std::size_t(size) % block;
            wav.frames.assign(b.begin() + std::ptrdiff_t(at + 8), b.begin() + std::ptrdiff_t(at + 8 + whole));
            return wav;
        }
        // Chunks start on even offsets, so an odd size is followed by a pad byte: size 5 moves on
        // by 14.
        at += 8 + std::size_t(size) + (size & 1);
    }
    return std::nullopt;
}

std::optional<WavData> ReadWav(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return ParseWav(bytes);
}

}  // namespace sim
