// The test-sound sequencer and the handler base's stop: which files play,
// what the listening page hears and on which thread, and a stop that hangs.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "panel/framework/sound_play_listener.h"
#include "panel/shell/sound_player.h"
#include "platform/ui/sync_api.h"
#include "platform/ui/timer_api.h"
#include "tests/fakes/machine_modes.h"
#include "tests/panel/shell/handlers/main_window_fixture.h"

namespace shell_test {
namespace {

// What a page hears: "started <id>" / "ended <id>", with "(idle)" when the
// sequencer no longer plays at that moment and "(worker)" off the test thread.
class SoundLog final : public ISoundPlayListener {
public:
    explicit SoundLog(const CSoundPlayer* player = nullptr) : player_(player) {}
    void OnSoundPlayStarted(int id) override { Add("started " + std::to_string(id)); }
    void OnSoundPlayEnded(int id) override { Add("ended " + std::to_string(id)); }
    void Watch(const CSoundPlayer* player) { player_ = player; }
    std::vector<std::string> heard;

private:
    void Add(std::string line) {
        if (player_ != nullptr && !player_->IsPlaying()) line += " (idle)";
        if (std::this_thread::get_id() != owner_) line += " (worker)";
        heard.push_back(std::move(line));
    }
    const CSoundPlayer* player_;
    std::thread::id owner_ = std::this_thread::get_id();
};

class SoundPlayerTest : public MainWindowTest {
protected:
    SoundPlayerTest() {
        for (const char* file : {"L-Front.wav", "R-Front.wav", "L-BackSurround.wav", "R-BackSurround.wav",
                                 "Center.wav", "Subwoofer.wav", "L-Surround.wav", "R-Surround.wav"})
            WriteSound(file);
        app_->driver.playResult = 1;
    }
    void WriteSound(const std::string& name) {
        const auto folder = folder_ / "C" / "Program Files" / "Orvanta" / "sound";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / name, std::ios::binary) << "RIFF";
    }
    void RemoveSound(const std::string& name) {
        std::filesystem::remove(folder_ / "C" / "Program Files" / "Orvanta" / "sound" / name);
    }
    std::vector<std::string> DeviceSoundCalls() const {
        std::vector<std::string> calls;
        for (const std::string& line : app_->driver.Calls())
            if (line.find("TestSound") != std::string::npos) calls.push_back(line);
        return calls;
    }
};

TEST_F(SoundPlayerTest, OnlyIdsWithAFileHaveAPath) {
    const struct {
        int id;
        bool hasPath;
    } rows[] = {{0, true}, {7, true}, {8, false}, {9, false}, {10, false}, {20, false}, {-1, false}};
    for (const auto& row : rows) EXPECT_EQ(!GetTestSoundPath(row.id).empty(), row.hasPath) << row.id;
    EXPECT_EQ(GetTestSoundPath(4), u"C:\\Program Files\\Orvanta\\sound\\Center.wav");
}

TEST_F(SoundPlayerTest, ASingleSoundReplacesASingleAfterAPauseAndItsLateEndIsSwallowed) {
    CSoundPlayer player;
    SoundLog page(&player);
    player.SetListener(&page);
    EXPECT_TRUE(player.PlaySingle(1));
    EXPECT_FALSE(player.PlaySingle(1));  // the same id again does nothing
    const ULONGLONG before = GetTickCount64();
    EXPECT_TRUE(player.PlaySingle(0));
    EXPECT_EQ(GetTickCount64() - before, 100u);
    EXPECT_EQ(page.heard, (std::vector<std::string>{"started 1", "ended 1 (idle)", "started 0"}));
    EXPECT_EQ(DeviceSoundCalls(), (std::vector<std::string>{"CloseTestSound", "PlayTestSound R-Front.wav 1",
                                                            "StopTestSound", "CloseTestSound",
                                                            "PlayTestSound L-Front.wav 0"}));
    // The device tells of the end of 1 late: the page must not hear that 0 ended.
    player.OnSoundEnded();
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(page.heard.size(), 3u);
    player.OnSoundEnded();
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(page.heard.back(), "ended 0 (idle)");
    EXPECT_EQ(player.CurrentId(), -1);
}

TEST_F(SoundPlayerTest, SequencesPlayInTurnSkipWhatCannotPlayAndEndIdle) {
    const struct {
        const char* name;
        std::vector<int> ids;
        const char* missing;
        std::vector<std::string> heard;
    } rows[] = {
        {"three sounds", {0, 4, 1}, nullptr,
         {"started 0", "ended 0", "started 4", "ended 4", "started 1", "ended 1 (idle)"}},
        {"the second file missing", {0, 4, 1}, "Center.wav", {"started 0", "ended 0", "started 1", "ended 1 (idle)"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.missing != nullptr) RemoveSound(row.missing);
        CSoundPlayer player;
        SoundLog page(&player);
        player.SetListener(&page);
        EXPECT_TRUE(player.PlaySequence(row.ids));
        EXPECT_FALSE(player.PlaySequence({5}));  // dropped while the sequence plays
        for (int i = 0; i < 4 && player.IsPlaying(); ++i) player.OnSoundEnded();
        EXPECT_EQ(page.heard, row.heard);
        EXPECT_FALSE(player.InSequence());
        EXPECT_EQ(player.CurrentId(), -1);
        if (row.missing != nullptr) WriteSound(row.missing);
    }
}

TEST_F(SoundPlayerTest, AnEmptySequenceStopsASingleSoundAndNothingStartsWithoutFiles) {
    CSoundPlayer player;
    SoundLog page(&player);
    player.SetListener(&page);
    ASSERT_TRUE(player.PlaySingle(3));
    EXPECT_FALSE(player.PlaySequence({}));
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(page.heard, (std::vector<std::string>{"started 3", "ended 3 (idle)"}));
    EXPECT_FALSE(player.PlaySingle(8));
    EXPECT_FALSE(player.PlaySequence({8, 9, 25}));
    EXPECT_FALSE(player.PlaySequence({9, 2}));  // a sequence starts with its first id or not at all
    app_->driver.playResult = 0;  // the device refuses
    EXPECT_FALSE(player.PlaySingle(2));
    EXPECT_FALSE(player.IsPlaying());
}

TEST_F(SoundPlayerTest, APageThatGoesIsNoLongerTold) {
    CSoundPlayer player;
    auto* page = new LoggingHandler(u"SpeakerUlvoSurroundSpeakersHandler", log_);
    player.SetListener(page);
    ASSERT_TRUE(player.PlaySingle(0));
    page->Release();
    EXPECT_EQ(player.GetListener(), nullptr);
    player.OnSoundEnded();  // would reach freed memory if the page were still the listener
    EXPECT_FALSE(player.IsPlaying());
}

TEST_F(SoundPlayerTest, StoppingWithNothingPlayingStartsNoWorker) {
    ASSERT_TRUE(OpenMainWindow());
    app_->driver.Clear();
    const ULONGLONG before = GetTickCount64();
    main_->StopTestSound(false);
    EXPECT_EQ(GetTickCount64(), before);
    EXPECT_TRUE(DeviceSoundCalls().empty());
}

TEST_F(SoundPlayerTest, TheStopRunsOnAWorkerAndThePageHearsOnTheUIThreadUnlessItLetGo) {
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "listener kept" : "listener cleared");
        ASSERT_TRUE(OpenMainWindow());
        CSoundPlayer& player = main_->SoundPlayer();
        SoundLog page(&player);
        player.SetListener(&page);
        ASSERT_TRUE(player.PlaySequence({0, 1}));
        std::thread::id stopper;
        app_->driver.onStopTestSound = [&] { stopper = std::this_thread::get_id(); };
        main_->StopTestSound(keep);
        EXPECT_NE(stopper, std::this_thread::get_id());
        EXPECT_FALSE(player.IsPlaying());
        const std::vector<std::string> heard =
            keep ? std::vector<std::string>{"started 0", "ended 0 (idle)"} : std::vector<std::string>{"started 0"};
        EXPECT_EQ(page.heard, heard);
        EXPECT_EQ(player.GetListener(), keep ? &page : nullptr);
        app_->driver.onStopTestSound = nullptr;
        TearDown();
    }
}

TEST_F(SoundPlayerTest, AStopThatHangsIsWaitedForFiveSecondsAndThenLeftToItself) {
    ASSERT_TRUE(OpenMainWindow());
    CSoundPlayer& player = main_->SoundPlayer();
    ASSERT_TRUE(player.PlaySingle(5));
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    app_->driver.onStopTestSound = [gate] { WaitForSingleObject(gate, INFINITE); };
    const ULONGLONG before = GetTickCount64();
    main_->StopTestSound(false);
    EXPECT_EQ(GetTickCount64() - before, 5000u);
    EXPECT_FALSE(player.IsPlaying());
    // The worker still holds the device; once it is let go it ends on its own.
    SetEvent(gate);
    EXPECT_TRUE(fakes::AdvanceUntil(Clock(), [&] { return app_->driver.Count("StopTestSound") == 1; }));
    app_->driver.onStopTestSound = nullptr;
    CloseHandle(gate);
}

TEST_F(SoundPlayerTest, TheMainWindowAdvancesTheSequenceAndStopsItWithTheRotations) {
    ASSERT_TRUE(OpenMainWindow());
    CSoundPlayer& player = main_->SoundPlayer();
    SoundLog page(&player);
    player.SetListener(&page);
    ASSERT_TRUE(player.PlaySequence({0, 1, 2}));
    // The device tells the main window that the sound ended.
    main_->OnTestSoundEvent(0, 0, 0);
    EXPECT_EQ(player.CurrentId(), 1);
    main_->StopRotationsAndSound();
    EXPECT_FALSE(player.IsPlaying());
    // The page hears that its sound ended, so it can put out what it lit.
    EXPECT_EQ(player.GetListener(), &page);
    EXPECT_EQ(page.heard, (std::vector<std::string>{"started 0", "ended 0", "started 1", "ended 1 (idle)"}));
    EXPECT_EQ(app_->driver.Count("StopTestSound"), 1u);
}

}  // namespace
}  // namespace shell_test
