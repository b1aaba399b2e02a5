// One run at a time per state folder: while the test itself holds the
// folder's lock, as a running host does, every command that takes a
// --state folder ends at once with status 1 and one line naming the folder,
// and leaves the folder as it was; once the holder lets go, the next run
// takes the folder. A folder marked read-only is refused the same way (for
// root too, as the host honours the mark), with the host's own message, the
// panel's run too.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "audio_file.h"
#include "host_commands.h"
#include "signals.h"
#include "state_lock.h"

namespace {

namespace fs = std::filesystem;

// Every file below the folder with its bytes.
std::map<std::string, std::string> Contents(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) {
            files[fs::relative(entry.path(), folder).string()] = "<folder>";
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        files[fs::relative(entry.path(), folder).string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

class StateLockTest : public ::testing::Test {
public:
    void SetUp() override {
        folder_ = fs::path(testing::TempDir()) / ("state_lock_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "state");
        std::ofstream(folder_ / "state" / "registry.txt") << "";
        std::string error;
        ASSERT_TRUE(orvhost::WriteAudioFile(Path("ok.wav"), {{2, 48000, 16}, std::vector<UCHAR>(48000 * 4 / 10, 0)},
                                            error))
            << error;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(folder_ / "state", fs::perms::owner_all, ignored);
        fs::remove_all(folder_, ignored);
    }
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    // The command's status and what it wrote to stderr.
    std::pair<int, std::string> Run(orvhost::HostOptions options) {
        options.stateFolder = Path("state");
        std::atomic<bool> stop{false};
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        const int status = orvhost::RunHost(options, stop);
        testing::internal::GetCapturedStdout();
        return {status, testing::internal::GetCapturedStderr()};
    }

private:
    fs::path folder_;
};

struct CommandRow {
    const char* name;
    orvhost::Command command;
    std::vector<std::string> arguments;
};

// Every command that takes a state folder ends with status 1 and the one
// line `says`, and the folder's files stay as they were.
void ExpectEveryCommandRefused(StateLockTest& test, const std::string& says) {
    const auto before = Contents(test.Path("state"));
    const CommandRow rows[] = {
        {"list", orvhost::Command::List, {}},
        {"get", orvhost::Command::Get, {"volume"}},
        {"set", orvhost::Command::Set, {"volume", "-10"}},
        {"play", orvhost::Command::Play, {test.Path("ok.wav")}},
        {"record", orvhost::Command::Record, {test.Path("recorded.wav")}},
        {"panel", orvhost::Command::Panel, {}},
        {"the demo", orvhost::Command::Demo, {}},
    };
    for (const CommandRow& row : rows) {
        SCOPED_TRACE(row.name);
        orvhost::HostOptions options;
        options.command = row.command;
        options.arguments = row.arguments;
        if (row.command == orvhost::Command::Record) options.seconds = 0.1;
        const auto [status, err] = test.Run(options);
        EXPECT_EQ(status, orvhost::kExitDevice) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("orvhost: state folder " + test.Path("state") + says), std::string::npos) << err;
        EXPECT_EQ(Contents(test.Path("state")), before);
        EXPECT_FALSE(fs::exists(test.Path("recorded.wav")));
    }
}

TEST_F(StateLockTest, ASecondRunOnAFolderInUseEndsWithStatusOneAndChangesNothing) {
    orvhost::StateFolderLock holder;
    std::string error;
    ASSERT_EQ(holder.Take(Path("state"), error), orvhost::StateFolderLock::Outcome::Held) << error;
    ExpectEveryCommandRefused(*this, " is in use by another run: nothing was changed");
}

// The lock is the holder's while it lives: released, the folder is free
// for the next run.
TEST_F(StateLockTest, TheFolderIsFreeOnceItsHolderHasGone) {
    std::string error;
    {
        orvhost::StateFolderLock holder;
        ASSERT_EQ(holder.Take(Path("state"), error), orvhost::StateFolderLock::Outcome::Held) << error;
        orvhost::StateFolderLock second;
        EXPECT_EQ(second.Take(Path("state"), error), orvhost::StateFolderLock::Outcome::InUse);
    }
    orvhost::StateFolderLock next;
    EXPECT_EQ(next.Take(Path("state"), error), orvhost::StateFolderLock::Outcome::Held) << error;
}

TEST_F(StateLockTest, AReadOnlyFolderIsRefusedWithTheHostsMessageForEveryCommand) {
    constexpr fs::perms kWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(Path("state"), kWrite, fs::perm_options::remove);
    ExpectEveryCommandRefused(*this, " is read-only: nothing was changed");
}

}  // namespace
