// The WAV reader and writer: a written file reads back exactly, extra chunks
// and the extensible header are understood, and every malformed file gives
// its own status without touching the result.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "platform/base/little_endian.h"
#include "platform/base/wav_file.h"

namespace base {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One frame is 2 * 16 / 8 = 4 bytes and the byte rate is 48000 * 4 = 192000; kFrames and the edits
// below rest on these numbers.
const WavFormat kStereo16{2, 48000, 16};
const Bytes kFrames = {1, 2, 3, 4, 5, 6, 7, 8};  // two frames

// The edits below index into this layout: RIFF size at 4, "WAVE" at 8, "fmt " at 12 with its size
// at 16, format tag at 20, channels at 22, sample rate at 24, byte rate at 28, block align at 32,
// bits at 34, "data" at 36 with its size at 40, and samples from 44.
Bytes Canonical() { return BuildWav(kStereo16, kFrames); }

// The canonical file with an edit applied.
Bytes Edited(const std::function<void(Bytes&)>& edit) {
    // A fresh copy for each call, so edits from different rows never add up.
    Bytes file = Canonical();
    edit(file);
    return file;
}

// A "fmt " chunk in the extensible layout with the given sub-format's first byte.
Bytes Extensible(std::uint8_t subFormatTag) {
    // The RIFF size stays 0 until the whole file is put together; 40 is the size of the format
    // chunk.
    Bytes file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 40, 0, 0, 0};
    Bytes format(40, 0);
    // This tag sends the reader to the sub-format for the real one.
    WriteLe16(&format[0], 0xFFFE);
    WriteLe16(&format[2], 2);
    WriteLe32(&format[4], 48000);
    WriteLe32(&format[8], 192000);
    WriteLe16(&format[12], 4);
    WriteLe16(&format[14], 16);
    // 22 more bytes follow this field: 18 + 22 = 40, the size of the chunk.
    WriteLe16(&format[16], 22);
    WriteLe16(&format[18], 16);
    const Bytes subFormat = {subFormatTag, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    // The 16 bytes of the sub-format fill 24 to 39, the end of the chunk; bytes 20 to 23 stay
    // zero.
    std::copy(subFormat.begin(), subFormat.end(), format.begin() + 24);
    file.insert(file.end(), format.begin(), format.end());
    const Bytes data = {'d', 'a', 't', 'a', 4, 0, 0, 0, 9, 9, 9, 9};
    file.insert(file.end(), data.begin(), data.end());
    // The RIFF size leaves out the first 8 bytes, the tag and the size field itself.
    WriteLe32(&file[4], static_cast<std::uint32_t>(file.size() - 8));
    return file;
}

TEST(WavFile, WrittenFileReadsBackExactly) {
    const Bytes file = Canonical();
    // 44 is 12 bytes of RIFF header, 24 of format chunk and 8 of data chunk header.
    ASSERT_EQ(file.size(), 44u + kFrames.size());
    WavAudio audio;
    ASSERT_EQ(ParseWav(file, audio), WavStatus::Ok);
    EXPECT_EQ(audio.format.channels, 2);
    EXPECT_EQ(audio.format.samplesPerSecond, 48000u);
    EXPECT_EQ(audio.format.bitsPerSample, 16);
    EXPECT_EQ(audio.data, kFrames);
}

TEST(WavFile, SkipsUnknownChunksIncludingTheirPadByte) {
    Bytes file = Canonical();
    // The size of 3 does not count the pad byte, so the chunk takes 8 + 3 + 1 = 12 bytes. A reader
    // that stepped over 11 would look for "data" one byte early.
    const Bytes list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    // Offset 36 is where the data chunk starts, so the new chunk lands between format and data.
    file.insert(file.begin() + 36, list.begin(), list.end());
    // The old RIFF size would now end 12 bytes before the end of the file.
    WriteLe32(&file[4], static_cast<std::uint32_t>(file.size() - 8));
    WavAudio audio;
    ASSERT_EQ(ParseWav(file, audio), WavStatus::Ok);
    EXPECT_EQ(audio.data, kFrames);
}

TEST(WavFile, ReadsTheExtensibleLayoutOfPcmOnly) {
    WavAudio audio;
    ASSERT_EQ(ParseWav(Extensible(1), audio), WavStatus::Ok);
    EXPECT_EQ(audio.data, (Bytes{9, 9, 9, 9}));
    EXPECT_EQ(ParseWav(Extensible(3), audio), WavStatus::UnsupportedFormat);  // float
}

// Three one-byte samples need a pad byte, 44 + 3 + 1 = 48, and the reader must return the three
// without it.
TEST(WavFile, OddDataIsPaddedAndStillExact) {
    const Bytes mono8 = {10, 20, 30};
    const Bytes file = BuildWav({1, 8000, 8}, mono8);
    EXPECT_EQ(file.size() % 2, 0u);
    WavAudio audio;
    ASSERT_EQ(ParseWav(file, audio), WavStatus::Ok);
    EXPECT_EQ(audio.data, mono8);
}

struct BadWavCase {
    const char* name;
    Bytes file;
    WavStatus expected;
};

TEST(WavFile, MalformedFilesGiveAClearStatus) {
    // The statuses also fix how damage is classed. A chunk whose name is changed counts as
    // unknown, so losing "fmt " gives NoFormat when the data comes up, and losing "data" gives
    // NoData at the end. A data size of 6 is one frame of 4 bytes and half of another.
    const BadWavCase cases[] = {
        {"empty", {}, WavStatus::NotRiffWave},
        {"not RIFF", Edited([](Bytes& f) { f[0] = 'X'; }), WavStatus::NotRiffWave},
        {"not WAVE", Edited([](Bytes& f) { f[8] = 'X'; }), WavStatus::NotRiffWave},
        {"RIFF size short of WAVE", Edited([](Bytes& f) { WriteLe32(&f[4], 1); }), WavStatus::NotRiffWave},
        {"RIFF size past end", Edited([](Bytes& f) { WriteLe32(&f[4], 0xFFFFFFF0u); }), WavStatus::Truncated},
        {"file cut in the data", Edited([](Bytes& f) { f.resize(f.size() - 2); }), WavStatus::Truncated},
        {"data size past end", Edited([](Bytes& f) { WriteLe32(&f[40], 0xFFFFFFFFu); }), WavStatus::Truncated},
        {"fmt size past end", Edited([](Bytes& f) { WriteLe32(&f[16], 0x7FFFFFFFu); }), WavStatus::Truncated},
        {"fmt too short", Edited([](Bytes& f) { WriteLe32(&f[16], 14); }), WavStatus::BadFormat},
        {"no fmt before data", Edited([](Bytes& f) { f[12] = 'X'; }), WavStatus::NoFormat},
        {"no data chunk", Edited([](Bytes& f) { f[36] = 'X'; }), WavStatus::NoData},
        {"float tag", Edited([](Bytes& f) { WriteLe16(&f[20], 3); }), WavStatus::UnsupportedFormat},
        {"12-bit samples", Edited([](Bytes& f) { WriteLe16(&f[34], 12); }), WavStatus::UnsupportedFormat},
        {"zero channels", Edited([](Bytes& f) { WriteLe16(&f[22], 0); }), WavStatus::BadFormat},
        {"zero rate", Edited([](Bytes& f) { WriteLe32(&f[24], 0); }), WavStatus::BadFormat},
        {"block align disagrees", Edited([](Bytes& f) { WriteLe16(&f[32], 3); }), WavStatus::BadFormat},
        {"byte rate disagrees", Edited([](Bytes& f) { WriteLe32(&f[28], 1); }), WavStatus::BadFormat},
        {"partial frame", Edited([](Bytes& f) { WriteLe32(&f[40], 6); }), WavStatus::PartialFrame},
    };
    for (const BadWavCase& c : cases) {
        WavAudio audio;
        // Content set beforehand, which a failed parse must leave in place; an empty vector could
        // not show that it had been cleared.
        audio.data = {42};
        EXPECT_EQ(ParseWav(c.file, audio), c.expected) << c.name;
        EXPECT_EQ(audio.data, Bytes{42}) << c.name;
        // The status must have a text of its own, not the fallback.
        EXPECT_STRNE(WavStatusText(c.expected), "unknown") << c.name;
    }
}

TEST(WavFile, FilesRoundTripAndMissingFilesAreReported) {
    const std::string path = ::testing::TempDir() + "wav_file_test_roundtrip.wav";
    ASSERT_EQ(WriteWavFile(path, kStereo16, kFrames), WavStatus::Ok);
    WavAudio audio;
    ASSERT_EQ(ReadWavFile(path, audio), WavStatus::Ok);
    EXPECT_EQ(audio.data, kFrames);
    // Removed before the second read, so that the same path now leads to no file.
    std::remove(path.c_str());
    EXPECT_EQ(ReadWavFile(path, audio), WavStatus::CannotOpen);
}

}  // namespace
}  // namespace base
