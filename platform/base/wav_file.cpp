/*
 * Reads and writes RIFF/WAVE images of integer PCM, with file functions wrapped around an
 * in-memory parser and builder. ParseWav checks the outer header, then walks the chunks through a
 * shrinking span, and ReadFormat validates the format chunk. That chunk must precede the data,
 * whose length is checked against the frame size. Failures come back as a WavStatus, and the
 * caller's WavAudio is filled only after the last check.
 */
#include "platform/base/wav_file.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "platform/base/little_endian.h"

namespace base {
namespace {

constexpr std::uint16_t kFormatPcm = 0x0001;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr std::size_t kChunkHeaderBytes = 8;
constexpr std::size_t kPcmFormatBytes = 16;
// The 16 basic bytes, a 2-byte extension size and 22 bytes of extension.
constexpr std::size_t kExtensibleFormatBytes = 40;
constexpr std::uint16_t kMaxChannels = 32;
// KSDATAFORMAT_SUBTYPE_PCM from its 2nd byte on: the first two bytes hold the format tag.
constexpr std::uint8_t kPcmSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

constexpr struct {
    WavStatus status;
    const char* text;
} kStatusTexts[] = {
    {WavStatus::Ok, "ok"},
    {WavStatus::CannotOpen, "the file cannot be opened"},
    {WavStatus::NotRiffWave, "not a RIFF/WAVE file"},
    {WavStatus::Truncated, "a chunk runs past the end of the file"},
    {WavStatus::NoFormat, "no format chunk before the data"},
    {WavStatus::BadFormat, "the format chunk is malformed"},
    {WavStatus::UnsupportedFormat, "not integer PCM of 8, 16, 24 or 32 bits"},
    {WavStatus::NoData, "no data chunk"},
    {WavStatus::PartialFrame, "the data ends within a frame"},
    {WavStatus::TooLarge, "too much data for a RIFF file"},
};

// The caller must have made sure that four bytes are readable.
bool SameFourCc(const std::uint8_t* at, const char* fourCc) { return std::memcmp(at, fourCc, 4) == 0; }

// Fills in the format before validating it, so its contents count only when the result is Ok.
WavStatus ReadFormat(std::span<const std::uint8_t> chunk, WavFormat& format) {
    if (chunk.size() < kPcmFormatBytes) return WavStatus::BadFormat;
    const std::uint8_t* p = chunk.data();
    std::uint16_t tag = ReadLe16(p);
    format.channels = ReadLe16(p + 2);
    format.samplesPerSecond = ReadLe32(p + 4);
    const std::uint32_t bytesPerSecond = ReadLe32(p + 8);
    const std::uint16_t blockAlign = ReadLe16(p + 12);
    format.bitsPerSample = ReadLe16(p + 14);
    if (tag == kFormatExtensible) {
        // Offset 16 holds the extension's size; its 22 bytes run from 18 to 39 and include the
        // subformat read below.
        if (chunk.size() < kExtensibleFormatBytes || ReadLe16(p + 16) < 22) return WavStatus::BadFormat;
        if (std::memcmp(p + 26, kPcmSubFormatTail, sizeof(kPcmSubFormatTail)) != 0)
            return WavStatus::UnsupportedFormat;
        // The subformat starts at offset 24 with the real format tag, so plain and extensible
        // files meet in the same test below.
        tag = ReadLe16(p + 24);
    }
    if (tag != kFormatPcm) return WavStatus::UnsupportedFormat;
    if (format.bitsPerSample % 8 != 0 || format.bitsPerSample == 0 || format.bitsPerSample > 32)
        return WavStatus::UnsupportedFormat;
    // Rejecting zero channels, after zero bits above, guarantees a nonzero BlockAlign for the
    // division in ParseWav. Stereo 16-bit at 48000 Hz must state a block of 4 and 192000 bytes per
    // second. The product is taken in 64 bits so that a huge rate cannot wrap round to a matching
    // value.
    if (format.channels == 0 || format.channels > kMaxChannels || format.samplesPerSecond == 0 ||
        blockAlign != format.BlockAlign() ||
        bytesPerSecond != static_cast<std::uint64_t>(format.samplesPerSecond) * blockAlign)
        return WavStatus::BadFormat;
    return WavStatus::Ok;
}

}  // namespace

const char* WavStatusText(WavStatus status) {
    // A status without a row in the table reads as "unknown", so a new one needs a row too.
    for (const auto& row : kStatusTexts)
        if (row.status == status) return row.text;
    return "unknown";
}

WavStatus ParseWav(std::span<const std::uint8_t> file, WavAudio& out) {
    if (file.size() < 12 || !SameFourCc(file.data(), "RIFF") || !SameFourCc(file.data() + 8, "WAVE"))
        return WavStatus::NotRiffWave;
    // The size field counts the bytes after itself, hence the 8; the 64-bit sum keeps a size near
    // 4 GiB from wrapping.
    const std::uint64_t riffEnd = 8 + static_cast<std::uint64_t>(ReadLe32(file.data() + 4));
    if (riffEnd < 12) return WavStatus::NotRiffWave;  // the size must at least cover "WAVE"
    if (riffEnd > file.size()) return WavStatus::Truncated;
    // Bytes beyond the declared RIFF size are ignored.
    std::span<const std::uint8_t> rest = file.subspan(12, riffEnd - 12);
    WavFormat format;
    bool haveFormat = false;
    // Fewer than eight bytes left cannot hold a chunk header and end the walk quietly.
    while (rest.size() >= kChunkHeaderBytes) {
        const std::uint64_t size = ReadLe32(rest.data() + 4);
        // The loop condition keeps this subtraction from going below zero.
        if (size > rest.size() - kChunkHeaderBytes) return WavStatus::Truncated;
        const std::span<const std::uint8_t> body = rest.subspan(kChunkHeaderBytes, size);
        if (SameFourCc(rest.data(), "fmt ")) {
            const WavStatus status = ReadFormat(body, format);
            if (status != WavStatus::Ok) return status;
            haveFormat = true;
        } else if (SameFourCc(rest.data(), "data")) {
            if (!haveFormat) return WavStatus::NoFormat;
            if (size % format.BlockAlign() != 0) return WavStatus::PartialFrame;
            out.format = format;
            out.data.assign(body.begin(), body.end());
            // Parsing ends at the first data chunk; whatever follows it is not examined.
            return WavStatus::Ok;
        }
        // Chunks are padded to an even size; a missing last pad byte is tolerated.
        const std::uint64_t step = kChunkHeaderBytes + size + (size & 1);
        // A chunk of 5 bytes steps 8 + 5 + 1 = 14. The clamp covers the absent pad byte, since
        // subspan must not start past the end.
        rest = rest.subspan(step < rest.size() ? step : rest.size());
    }
    return WavStatus::NoData;
}

std::vector<std::uint8_t> BuildWav(const WavFormat& format, std::span<const std::uint8_t> data) {
    // Leaves room for the header and a pad byte, so both 32-bit size fields can hold their values.
    if (data.size() > std::numeric_limits<std::uint32_t>::max() - 44ull) return {};
    // The zero fill also supplies the pad byte after odd-sized data.
    std::vector<std::uint8_t> file(44 + data.size() + (data.size() & 1), 0);
    std::uint8_t* p = file.data();
    std::memcpy(p, "RIFF", 4);
    // Counts all bytes after this field, pad included, while the data size below leaves the pad
    // out: 3 data bytes make a 48-byte file with sizes 40 and 3.
    WriteLe32(p + 4, static_cast<std::uint32_t>(file.size() - 8));
    // Writes the form type and the first chunk's id in one copy.
    std::memcpy(p + 8, "WAVEfmt ", 8);
    WriteLe32(p + 16, kPcmFormatBytes);
    WriteLe16(p + 20, kFormatPcm);
    WriteLe16(p + 22, format.channels);
    WriteLe32(p + 24, format.samplesPerSecond);
    WriteLe32(p + 28, format.samplesPerSecond * format.BlockAlign());
    WriteLe16(p + 32, format.BlockAlign());
    WriteLe16(p + 34, format.bitsPerSample);
    std::memcpy(p + 36, "data", 4);
    WriteLe32(p + 40, static_cast<std::uint32_t>(data.size()));
    // An empty span may have a null pointer, which memcpy must not be given.
    if (!data.empty()) std::memcpy(p + 44, data.data(), data.size());
    return file;
}

WavStatus ReadWavFile(const std::string& path, WavAudio& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return WavStatus::CannotOpen;
    in.seekg(0, std::ios::end);
    // A failed seek or tell gives -1, reported below as CannotOpen.
    const std::streamoff length = in.tellg();
    // A RIFF file cannot exceed 4 GiB plus its 8-byte header.
    if (length < 0 || static_cast<std::uint64_t>(length) > std::numeric_limits<std::uint32_t>::max() + 8ull)
        return length < 0 ? WavStatus::CannotOpen : WavStatus::NotRiffWave;
    // The position is at the end after measuring; without this the read would get nothing.
    in.seekg(0);
    std::vector<std::uint8_t> file(static_cast<std::size_t>(length));
    // A read that falls short of the measured length fails as a whole, so no partial image is
    // parsed.
    if (!in.read(reinterpret_cast<char*>(file.data()), length)) return WavStatus::CannotOpen;
    return ParseWav(file, out);
}

WavStatus WriteWavFile(const std::string& path, const WavFormat& format, std::span<const std::uint8_t> data) {
    const std::vector<std::uint8_t> file = BuildWav(format, data);
    // A built image has at least 44 bytes, so empty can only mean that the data was refused.
    // Testing this before opening leaves an existing file untouched.
    if (file.empty()) return WavStatus::TooLarge;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size())))
        return WavStatus::CannotOpen;
    return WavStatus::Ok;
}

}  // namespace base
