// Audio files through libsndfile: what is written reads back sample for
// sample in every width and container the host writes; a file that is cut
// short, holds no integer PCM or is no audio file at all is refused with a
// message; a failed write leaves nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "audio_file.h"
#include "signals.h"

namespace orvhost {
namespace {

namespace fs = std::filesystem;

class AudioFile : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::path(testing::TempDir()) / ("audio_file_" + std::string(
            ::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    fs::path folder_;
};

struct RoundTripCase {
    const char* name;
    PcmFormat format;
};

TEST_F(AudioFile, WhatIsWrittenReadsBackSampleForSample) {
    const RoundTripCase cases[] = {
        {"a.wav", {2, 48000, 16}}, {"b.wav", {1, 44100, 24}}, {"c.wav", {8, 48000, 32}},
        {"d.wav", {2, 8000, 8}},   {"e.flac", {2, 96000, 24}}, {"f.aiff", {1, 22050, 8}},
    };
    for (const RoundTripCase& row : cases) {
        const AudioClip clip = CountingSignal(row.format, 0.05);
        std::string error;
        ASSERT_TRUE(WriteAudioFile(Path(row.name), clip, error)) << row.name << ": " << error;
        AudioClip back;
        ASSERT_TRUE(ReadAudioFile(Path(row.name), back, error)) << row.name << ": " << error;
        EXPECT_EQ(back.format.channels, row.format.channels) << row.name;
        EXPECT_EQ(back.format.rate, row.format.rate) << row.name;
        EXPECT_EQ(back.format.bits, row.format.bits) << row.name;
        EXPECT_EQ(back.data, clip.data) << row.name;
    }
    // Only the files themselves: no temporary stays.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 6);
}

TEST_F(AudioFile, BadFilesAreRefusedWithAMessage) {
    std::string error;
    ASSERT_TRUE(WriteAudioFile(Path("whole.wav"), CountingSignal({2, 48000, 16}, 0.1), error));
    const auto size = fs::file_size(Path("whole.wav"));
    fs::copy_file(Path("whole.wav"), Path("cut.wav"));
    fs::resize_file(Path("cut.wav"), size / 2);
    std::ofstream(Path("text.wav")) << "not a sound file";
    // A FLAC file cut inside its metadata, past its stream information.
    ASSERT_TRUE(WriteAudioFile(Path("whole.flac"), CountingSignal({2, 48000, 16}, 0.1), error));
    fs::copy_file(Path("whole.flac"), Path("cut.flac"));
    fs::resize_file(Path("cut.flac"), 60);

    struct Case {
        const char* name;
        const char* says;
    };
    const Case cases[] = {
        {"missing.wav", "missing.wav: "},
        {"cut.wav", "shorter than its header says"},
        {"cut.flac", "cut.flac: the file begins as FLAC but its header does not read: it is cut short or damaged"},
        {"text.wav", "text.wav: "},
    };
    for (const Case& row : cases) {
        AudioClip clip;
        error.clear();
        EXPECT_FALSE(ReadAudioFile(Path(row.name), clip, error)) << row.name;
        EXPECT_NE(error.find(row.says), std::string::npos) << row.name << ": " << error;
    }
}

TEST_F(AudioFile, AnUnknownContainerOrFolderIsRefusedBeforeAnythingIsWritten) {
    std::string error;
    EXPECT_FALSE(CheckWritable(Path("x.mp9"), {2, 48000, 16}, error));
    EXPECT_NE(error.find("use .wav"), std::string::npos) << error;
    EXPECT_FALSE(CheckWritable(Path("no/such/x.wav"), {2, 48000, 16}, error));
    EXPECT_FALSE(WriteAudioFile(Path("x.mp9"), CountingSignal({2, 48000, 16}, 0.01), error));
    EXPECT_TRUE(fs::is_empty(folder_));
}

}  // namespace
}  // namespace orvhost
