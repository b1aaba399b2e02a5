// A recording holds whole frames: asked for less than one frame, record is
// bad input (status 2, one line on stderr, no file), checked before anything
// streams; one frame is a recording.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>

#include "audio_file.h"
#include "host_commands.h"

namespace {

namespace fs = std::filesystem;

TEST(RecordLength, ARecordShorterThanOneFrameIsRefusedAndWritesNothing) {
    const fs::path folder = fs::path(testing::TempDir()) / ("record_length_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    // The default headset's microphone records at 48 kHz.
    const struct {
        double seconds;
        int status;
    } rows[] = {
        {1e-9, orvhost::kExitBadInput},
        {0.9 / 48000, orvhost::kExitBadInput},
        {1.0 / 48000 * 1.001, orvhost::kExitOk},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.seconds);
        const fs::path out = folder / "recorded.wav";
        fs::remove(out);
        orvhost::HostOptions options;
        options.command = orvhost::Command::Record;
        options.arguments = {out.string()};
        options.seconds = row.seconds;
        std::atomic<bool> stop{false};
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        const int status = orvhost::RunHost(options, stop);
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, row.status) << err;
        if (row.status == orvhost::kExitOk) {
            orvhost::AudioClip recorded;
            std::string error;
            ASSERT_TRUE(orvhost::ReadAudioFile(out.string(), recorded, error)) << error;
            EXPECT_EQ(recorded.data.size(), recorded.format.BlockBytes());
            continue;
        }
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("shorter than one frame at 48000 Hz"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(out));
    }
    fs::remove_all(folder);
}

}  // namespace
