// The headset host as its users run it: the program itself, on the default
// USB Audio Class 1.0 headset, in its own process. What it lists, a setting
// that survives into the next run and reaches the headset, bad input that
// ends with status 2, one line on stderr and no file, and the streams: an
// unplug mid-play ends with status 1, and the default run passes its own
// match check; the streams also in race-hunting time (--race-seed).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "audio_file.h"
#include "model_table.h"
#include "second_start_channel.h"
#include "signals.h"
#include "state_lock.h"
#include "tests/fakes/machine_modes.h"
#include "tools/panel_machine/panel_machine.h"
#include "tools/panel_machine/panel_run.h"
#include "tools/panel_machine/panel_script.h"

extern char** environ;

namespace host_road {
namespace {

namespace fs = std::filesystem;
using orvhost::AudioClip;
using orvhost::CountingSignal;
using orvhost::PcmFormat;

constexpr auto kRunLimit = std::chrono::seconds(90);

struct HostRun {
    int status = -1;  // the exit status; -1 when killed at the limit
    std::string out, err;
    size_t ErrLines() const { return static_cast<size_t>(std::count(err.begin(), err.end(), '\n')); }
};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class HostRoad : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps two builds' runs of one test (or two
        // checkouts' on one machine) out of each other's folders.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');  // a parameterised case's
        folder_ = fs::path(testing::TempDir()) / ("host_road_" + name + "_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    // A run of the program started and not yet waited for, with the files
    // its stdout and stderr go to.
    struct Started {
        pid_t pid = 0;  // 0: it did not start
        std::string outPath, errPath;
    };

    // Runs the program in the test's folder; sends it a Ctrl-C (SIGINT) once
    // its stderr holds `interruptOn`, when given; kills it when it runs past
    // the limit.
    HostRun Host(std::vector<std::string> args, std::optional<std::string> interruptOn = {}) {
        return Finish(Start(std::move(args), ""), std::move(interruptOn));
    }

    // Starts the program in the test's folder; `name` keeps the output files
    // of runs that go at once apart.
    Started Start(std::vector<std::string> args, const std::string& name) {
        args.insert(args.begin(), ORVHOST_PROGRAM);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        Started started{0, Path(name + ".stdout"), Path(name + ".stderr")};
        const std::string& outPath = started.outPath;
        const std::string& errPath = started.errPath;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());
        pid_t pid = 0;
        // Headless whatever screen the tests run on: the demo's panel then
        // writes its picture and ends instead of waiting for its window.
        std::vector<char*> headless;
        for (char** each = environ; *each != nullptr; ++each)
            if (std::string_view(*each).rfind("DISPLAY=", 0) != 0) headless.push_back(*each);
        headless.push_back(nullptr);
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), headless.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) ADD_FAILURE() << "cannot start " << argv[0];
        else started.pid = pid;
        return started;
    }

    // Waits for a started run to end, as Host describes.
    HostRun Finish(const Started& started, std::optional<std::string> interruptOn = {}) {
        HostRun run;
        if (started.pid == 0) return run;
        const pid_t pid = started.pid;
        const std::string& outPath = started.outPath;
        const std::string& errPath = started.errPath;
        const auto giveUp = std::chrono::steady_clock::now() + kRunLimit;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (interruptOn && ReadAll(errPath).find(*interruptOn) != std::string::npos) {
                kill(pid, SIGINT);
                interruptOn.reset();
            }
            if (std::chrono::steady_clock::now() > giveUp) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "the host did not end within the limit";
                status = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        run.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = ReadAll(outPath);
        run.err = ReadAll(errPath);
        fs::remove(outPath);
        fs::remove(errPath);
        return run;
    }

    void WriteClip(const std::string& name, const AudioClip& clip) {
        std::string error;
        ASSERT_TRUE(orvhost::WriteAudioFile(Path(name), clip, error)) << error;
    }
    // The HVB1 headset with its machine in `state`, the (control, value)
    // settings made a run each, then `clip` played: what reached its ears.
    void PlayOnHvb1(const std::string& state, std::initializer_list<std::pair<std::string, std::string>> settings,
                    const std::string& clip, AudioClip& ears) {
        for (const auto& [control, value] : settings)
            ASSERT_EQ(Host({"--model", "hvb1", "--state", state, "set", control, value}).status, 0) << control;
        const HostRun play = Host({"--model", "hvb1", "--state", state, "play", clip, "--out", "ears.wav"});
        ASSERT_EQ(play.status, 0) << play.err;
        std::string error;
        ASSERT_TRUE(orvhost::ReadAudioFile(Path("ears.wav"), ears, error)) << error;
        ASSERT_EQ(ears.format.channels, 2u);
    }

    fs::path folder_;
};

TEST_F(HostRoad, ListShowsTheFiltersPinsFormatsAndControls) {
    const HostRun text = Host({"list"});
    ASSERT_EQ(text.status, 0) << text.err;
    for (const char* line : {"filter GlobalTopo\n", "filter HPOut00Wave\n", "filter RecIn00Wave\n",
                             "format 44100-48000 Hz, 16-bit, 2 channels\n", "  control volume.",
                             "headset controls"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << " not in\n" << text.out;

    const HostRun json = Host({"list", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_TRUE(json.out.starts_with("{\"model\":\"uac1\",\"filters\":[{\"name\":\"GlobalTopo\"")) << json.out;
    for (const char* piece : {"\"name\":\"HPOut00Wave\",\"pins\":[", "\"maxChannels\":2,\"channels\":[2],",
                              "\"kind\":\"volume\"", "\"headset\":[{\"unit\":"})
        EXPECT_NE(json.out.find(piece), std::string::npos) << piece;
    EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1);
}

// The headphone path's volume: feature unit 2 of this headset, eight
// channels, in 1/256 dB. A control takes the channels it reports for its
// output (two on headphones), and those are what a restart brings back: the
// set, the next run's get and the headset agree on two channels, and the
// other six keep the headset's own -20 dB.
TEST_F(HostRoad, AVolumeSetInOneRunIsThereInTheNextAndOnTheHeadset) {
    const std::string state = Path("state");
    const std::string reportedChannels = "  -10 dB, -10 dB  (";
    const HostRun set = Host({"--state", state, "set", "volume", "-10"});
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_TRUE(set.out.starts_with("volume.")) << set.out;
    EXPECT_NE(set.out.find(reportedChannels), std::string::npos) << set.out;

    const HostRun get = Host({"get", "volume", "--state", state});
    ASSERT_EQ(get.status, 0) << get.err;
    EXPECT_NE(get.out.find(reportedChannels), std::string::npos) << get.out;
    const HostRun list = Host({"--state", state, "list", "--json"});
    for (int channel = 1; channel <= 8; ++channel) {
        const std::string value = "{\"unit\":2,\"control\":\"volume\",\"channel\":" + std::to_string(channel) +
                                  ",\"value\":" + (channel <= 2 ? "-2560" : "-5120") + "}";
        EXPECT_NE(list.out.find(value), std::string::npos) << value << " not in " << list.out;
    }

    const HostRun fresh = Host({"get", "volume"});  // no state: the headset's own value
    EXPECT_EQ(fresh.out.find("  -10 dB"), std::string::npos) << fresh.out;
}

struct BadInputCase {
    const char* name;
    std::vector<std::string> args;
    const char* says;
    const char* noFile;  // the file the run must not leave, if any
};

TEST_F(HostRoad, BadInputEndsWithStatusTwoOneLineAndNoFile) {
    WriteClip("ok.wav", CountingSignal({2, 48000, 16}, 0.2));
    WriteClip("mono.wav", CountingSignal({1, 48000, 16}, 0.2));
    WriteClip("twelve.wav", CountingSignal({12, 48000, 16}, 0.2));
    fs::create_directories(Path("outdir.wav"));
    fs::create_directories(Path("adir"));
    std::ofstream(Path("afile")) << "not a folder\n";
    WriteClip("slow.wav", CountingSignal({2, 22050, 16}, 0.2));
    fs::create_directories(Path("badstate"));
    std::ofstream(Path("badstate/registry.txt")) << "this is no registry\n";
    fs::copy_file(Path("ok.wav"), Path("cut.wav"));
    fs::resize_file(Path("cut.wav"), fs::file_size(Path("ok.wav")) / 2);
    const BadInputCase cases[] = {
        {"unknown model", {"--model", "hv9", "list"}, "unknown model 'hv9'", nullptr},
        {"unknown control", {"get", "loudest"}, "unknown control 'loudest'", nullptr},
        {"unreadable state", {"--state", "badstate", "list"}, "registry.txt:1: ", nullptr},
        {"a file as the state folder", {"--state", "afile", "list"}, "state folder afile is not a folder", nullptr},
        {"value not taken", {"set", "volume", "loud"}, "is not a value volume.", nullptr},
        {"value outside the range", {"set", "volume", "+300"}, "outside volume.", nullptr},
        {"missing file", {"play", "none.wav", "--out", "got.wav"}, "none.wav: ", "got.wav"},
        {"truncated WAV", {"play", "cut.wav", "--out", "got.wav"}, "shorter than its header says", "got.wav"},
        {"12 channels", {"play", "twelve.wav", "--out", "got.wav"},
         "HPOut00Wave does not offer 48000 Hz, 16-bit, 12 channels; it offers 44100-48000 Hz, 16-bit", "got.wav"},
        {"unoffered rate", {"play", "slow.wav"}, "does not offer 22050 Hz", nullptr},
        {"unknown endpoint", {"play", "ok.wav", "--endpoint", "Nowhere"}, "no render endpoint 'Nowhere'", nullptr},
        {"unoffered source", {"record", "rec.wav", "--seconds", "1", "--source", "twelve.wav"},
         "RecIn00Wave does not offer 48000 Hz, 16-bit, 12 channels; it offers", "rec.wav"},
        {"unknown container", {"record", "rec.mp9", "--seconds", "1"}, "rec.mp9: cannot write", "rec.mp9"},
        // Channel counts inside a range's "up to N" that the engine does not take.
        {"mono on a stereo endpoint", {"play", "mono.wav", "--out", "got.wav"},
         "HPOut00Wave does not offer 48000 Hz, 16-bit, 1 channel; it offers 44100-48000 Hz, 16-bit, 2 channels",
         "got.wav"},
        {"mono on the HVA1 speaker", {"--model", "hva1", "play", "mono.wav"},
         "SPKOut00Wave does not offer 48000 Hz, 16-bit, 1 channel; it offers ", nullptr},
        {"stereo on the HVB1 headphones", {"--model", "hvb1", "play", "ok.wav", "--out", "got.wav"},
         "HPOut00Wave does not offer 48000 Hz, 16-bit, 2 channels; it offers ", "got.wav"},
        // Outputs are checked before anything streams.
        {"--out names a folder", {"play", "ok.wav", "--out", "outdir.wav"}, "outdir.wav: is a folder", nullptr},
        {"--out names a folder without an extension", {"play", "ok.wav", "--out", "adir"}, "adir: is a folder", nullptr},
        {"record into a folder", {"record", "outdir.wav", "--seconds", "1"}, "outdir.wav: is a folder", nullptr},
        // The effects take their own values.
        {"a room the virtualiser lacks", {"--model", "hvb1", "set", "surround-room", "3"},
         "'3' is not a value surround-room.", nullptr},
        {"an angle it lacks", {"--model", "hvb1", "set", "surround-angle", "30"},
         "'30' is not a value surround-angle.", nullptr},
        {"a switch that is no switch", {"--model", "hvb1", "set", "room-model", "loud"},
         "'loud' is not a value room-model.", nullptr},
    };
    for (const BadInputCase& row : cases) {
        const HostRun run = Host(row.args);
        EXPECT_EQ(run.status, 2) << row.name << ": " << run.err;
        EXPECT_EQ(run.ErrLines(), 1u) << row.name << ": " << run.err;
        EXPECT_TRUE(run.err.starts_with("orvhost: ")) << row.name << ": " << run.err;
        EXPECT_NE(run.err.find(row.says), std::string::npos) << row.name << ": " << run.err;
        if (row.noFile != nullptr) {
            EXPECT_FALSE(fs::exists(Path(row.noFile))) << row.name;
        }
        // Refused before anything streamed.
        EXPECT_EQ(run.out.find("played "), std::string::npos) << row.name << ": " << run.out;
        EXPECT_EQ(run.out.find("recorded "), std::string::npos) << row.name << ": " << run.out;
    }
    // Nothing but the inputs and no temporary files.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 9);
    EXPECT_TRUE(fs::is_empty(Path("outdir.wav")));
    EXPECT_TRUE(fs::is_empty(Path("adir")));
    EXPECT_EQ(ReadAll(Path("afile")), "not a folder\n");
}

// Every model `models` offers either runs (the driver starts it and lists
// its filters) or is marked with what the driver lacks, and then ends with
// status 1 and one line that says so. The marks follow the driver: a model
// whose hardware layer lands makes this test fail until its mark goes.
TEST_F(HostRoad, EveryModelRunsOrIsMarkedWithWhatTheDriverLacks) {
    const HostRun models = Host({"models"});
    ASSERT_EQ(models.status, 0) << models.err;
    for (const orvhost::ModelRow& row : orvhost::Models()) {
        SCOPED_TRACE(std::string(row.name));
        const std::string mark = "[not yet: the driver lacks " + std::string(row.driverLacks) + "]";
        EXPECT_EQ(models.out.find(mark) != std::string::npos, !row.driverLacks.empty()) << models.out;
        const HostRun run = Host({"--model", std::string(row.name), "list"});
        if (row.driverLacks.empty()) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_NE(run.out.find("Out00Wave\n"), std::string::npos) << run.out;
            continue;
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.ErrLines(), 1u) << run.err;
        EXPECT_NE(run.err.find("cannot run the " + std::string(row.name) + " headset yet: it lacks " +
                               std::string(row.driverLacks) + " (STATUS_NOT_IMPLEMENTED"),
                  std::string::npos)
            << run.err;
    }
}

// The HVA1 chip's headset over the same commands: its speaker filter takes
// 2 or 6 channels beside the microphone's; a 6-channel clip reaches the
// headset whole and in order; a recording comes back as the headset's
// gapless ramp; and the output unit's level set in one run is what the next
// run reads, on the headset as well.
TEST_F(HostRoad, TheHva1HeadsetListsPlaysRecordsAndKeepsAChipLevel) {
    const HostRun list = Host({"--model", "hva1", "list"});
    ASSERT_EQ(list.status, 0) << list.err;
    for (const char* line : {"filter SPKOut00Wave\n", "filter MicIn00Wave\n",
                             "format 44100-48000 Hz, 16-bit, 2 or 6 channels\n"})
        EXPECT_NE(list.out.find(line), std::string::npos) << line << " not in\n" << list.out;

    const AudioClip six = CountingSignal({6, 48000, 16}, 0.5);
    WriteClip("six.wav", six);
    const HostRun play = Host({"--model", "hva1", "play", "six.wav", "--out", "got.wav"});
    ASSERT_EQ(play.status, 0) << play.err;
    AudioClip received;
    std::string error;
    ASSERT_TRUE(orvhost::ReadAudioFile(Path("got.wav"), received, error)) << error;
    EXPECT_TRUE(orvhost::PlayedFromFirstFrame(received, six, orvhost::FindModel("hva1")->outputDelayFrames, &error))
        << error;

    const HostRun record = Host({"--model", "hva1", "record", "rec.wav", "--seconds", "1", "--source", "ramp"});
    ASSERT_EQ(record.status, 0) << record.err;
    AudioClip recorded;
    ASSERT_TRUE(orvhost::ReadAudioFile(Path("rec.wav"), recorded, error)) << error;
    EXPECT_TRUE(orvhost::IsContiguousRamp(recorded));

    // The output unit (13) is the one control of the chip's -38 dB range.
    const std::string range = "  (-38 to 0 dB, step 0.25)\n";
    const size_t rangeAt = list.out.find(range);
    ASSERT_NE(rangeAt, std::string::npos) << list.out;
    const size_t nameAt = list.out.rfind("control ", rangeAt) + 8;
    const std::string control = list.out.substr(nameAt, list.out.find(' ', nameAt) - nameAt);
    const std::string state = Path("state");
    const HostRun set = Host({"--model", "hva1", "--state", state, "set", control, "-10"});
    ASSERT_EQ(set.status, 0) << set.err;
    const HostRun get = Host({"--model", "hva1", "--state", state, "get", control});
    ASSERT_EQ(get.status, 0) << get.err;
    EXPECT_TRUE(get.out.starts_with(control + "  -10 dB, -10 dB")) << get.out;
    const HostRun again = Host({"--model", "hva1", "--state", state, "list"});
    EXPECT_EQ(again.out.find("  13/volume/1 = 0\n"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("  13/volume/1 = "), std::string::npos) << again.out;
}

// The HVB1 headset's effects under names a user understands: listed with
// their values and choices, set in one run and there in the next (the
// driver keeps them in its registry), in the JSON and in set's help.
TEST_F(HostRoad, TheEffectsAreControlsThatStayBetweenRuns) {
    const std::string state = Path("state");
    const HostRun list = Host({"--model", "hvb1", "--state", state, "list"});
    ASSERT_EQ(list.status, 0) << list.err;
    for (const char* line : {"  control surround.", "  control surround-room.", "  control surround-angle.",
                             "  control room-model.", "(one of 0, 1, 2)", "(one of 39, 40)"})
        EXPECT_NE(list.out.find(line), std::string::npos) << line << " not in\n" << list.out;
    struct EffectSetCase {
        const char* control;
        const char* value;
        const char* shown;  // what set prints after the control's name, and get in the next run
    };
    const EffectSetCase sets[] = {
        {"surround", "on", "  on"},
        {"surround-room", "2", "  2  (one of 0, 1, 2)"},
        {"surround-angle", "40", "  40  (one of 39, 40)"},
        {"room-model", "off", "  off"},
    };
    for (const EffectSetCase& row : sets) {
        SCOPED_TRACE(row.control);
        const HostRun set = Host({"--model", "hvb1", "--state", state, "set", row.control, row.value});
        ASSERT_EQ(set.status, 0) << set.err;
        EXPECT_TRUE(set.out.starts_with(std::string(row.control) + ".")) << set.out;
        EXPECT_NE(set.out.find(std::string(row.shown) + "\n"), std::string::npos) << set.out;
    }
    for (const EffectSetCase& row : sets) {
        SCOPED_TRACE(row.control);
        const HostRun get = Host({"--model", "hvb1", "--state", state, "get", row.control});
        ASSERT_EQ(get.status, 0) << get.err;
        EXPECT_NE(get.out.find(std::string(row.shown) + "\n"), std::string::npos) << get.out;
    }
    const HostRun json = Host({"--model", "hvb1", "--state", state, "list", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    for (const char* piece : {"\"kind\":\"surround\",", "\"unit\":\"switch\",\"values\":[1]",
                              "\"kind\":\"surround-room\",", "\"values\":[2],\"choices\":[\"0\",\"1\",\"2\"]",
                              "\"values\":[1],\"choices\":[\"39\",\"40\"]", "\"kind\":\"room-model\","})
        EXPECT_NE(json.out.find(piece), std::string::npos) << piece << " not in " << json.out;
    // Without the state the virtualiser has its own room again.
    const HostRun fresh = Host({"--model", "hvb1", "get", "surround-room"});
    EXPECT_NE(fresh.out.find("  1  (one of"), std::string::npos) << fresh.out;
    const HostRun help = Host({"set", "--help"});
    EXPECT_NE(help.out.find("surround-room 0|1|2"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("room-model on|off"), std::string::npos) << help.out;
}

// A state folder the run could read but not save into: refused before the
// headset is plugged, status 1, one line, nothing printed as done, the
// registry as it was.
TEST_F(HostRoad, AReadOnlyStateFolderChangesNothing) {
    const std::string state = Path("state");
    ASSERT_EQ(Host({"--state", state, "set", "volume", "-10"}).status, 0);
    const fs::path registry = fs::path(state) / "registry.txt";
    const std::string before = ReadAll(registry);
    constexpr fs::perms kWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(state, kWrite, fs::perm_options::remove);
    const HostRun run = Host({"--state", state, "set", "volume", "-20"});
    fs::permissions(state, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.ErrLines(), 1u) << run.err;
    EXPECT_NE(run.err.find("state folder " + state + " is read-only: nothing was changed"), std::string::npos)
        << run.err;
    EXPECT_EQ(ReadAll(registry), before);
}

// A run on a state folder another run holds: the test holds the folder's
// lock as a running host does; the program ends with status 1 and one line
// naming the folder, and the registry stays as it was. Once the holder lets
// go, the next run takes the folder.
TEST_F(HostRoad, ARunOnAStateFolderInUseEndsWithStatusOneAndChangesNothing) {
    const std::string state = Path("state");
    ASSERT_EQ(Host({"--state", state, "set", "volume", "-10"}).status, 0);
    const fs::path registry = fs::path(state) / "registry.txt";
    const std::string before = ReadAll(registry);
    {
        orvhost::StateFolderLock holder;
        std::string error;
        ASSERT_EQ(holder.Take(state, error), orvhost::StateFolderLock::Outcome::Held) << error;
        const HostRun run = Host({"--state", state, "set", "volume", "-20"});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.ErrLines(), 1u) << run.err;
        EXPECT_NE(run.err.find("state folder " + state + " is in use by another run: nothing was changed"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(ReadAll(registry), before);
    }
    const HostRun after = Host({"--state", state, "get", "volume"});
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_NE(after.out.find("-10"), std::string::npos) << after.out;
}

// A play ends once the headset's output has died away, not at a fixed time
// after the signal: with the HVB1 room model on, its reverberation rings on
// for hundreds of milliseconds after a loud burst and the received file
// keeps all of it, down to silence; with the effects off the output stops
// with the signal (after the stated delay) and the play ends soon after.
TEST_F(HostRoad, APlayEndsWhenTheOutputHasDiedAway) {
    constexpr ULONG kRate = 48000, kChannels = 8, kFrames = kRate / 5;
    AudioClip burst{{kChannels, kRate, 16}, std::vector<UCHAR>(size_t{kFrames} * kChannels * 2)};
    uint32_t seed = 0xB0057;
    for (size_t n = 0; n < burst.data.size() / 2; ++n) {
        seed = seed * 1664525u + 1013904223u;
        const auto sample = static_cast<int16_t>((static_cast<int32_t>(seed >> 16) - 32768) * 7 / 8);  // -1 dBFS
        std::memcpy(burst.data.data() + n * 2, &sample, 2);
    }
    WriteClip("burst.wav", burst);
    const ULONG delay = orvhost::FindModel("hvb1")->outputDelayFrames;
    struct TailCase {
        const char* roomModel;
        size_t soundPastEndAtLeast;  // frames of the tail past the burst's end
        size_t soundPastEndAtMost;
    };
    const TailCase cases[] = {
        {"on", kRate * 3 / 10, kRate * orvhost::FindModel("hvb1")->longestTailMs / 1000},
        {"off", 0, 0},
    };
    for (const TailCase& row : cases) {
        SCOPED_TRACE(std::string("room model ") + row.roomModel);
        AudioClip got;
        ASSERT_NO_FATAL_FAILURE(PlayOnHvb1(Path(std::string("state-") + row.roomModel),
                                           {{"surround", "off"}, {"room-model", row.roomModel}}, "burst.wav", got));
        const size_t frames = got.data.size() / 4;
        size_t lastSound = 0;
        for (size_t n = 0; n < frames; ++n)
            if (std::any_of(got.data.begin() + n * 4, got.data.begin() + n * 4 + 4, [](UCHAR b) { return b != 0; }))
                lastSound = n;
        const size_t end = delay + kFrames;  // the burst's last frame at the ears, and one
        ASSERT_GE(lastSound + 1, end) << "the burst did not reach the ears whole";
        const size_t tail = lastSound + 1 - end;
        EXPECT_GE(tail, row.soundPastEndAtLeast);
        EXPECT_LE(tail, row.soundPastEndAtMost);
        // Played out: the file ends in silence, and not much of it.
        EXPECT_GE(frames - lastSound - 1, kRate / 50) << "the tail was cut";
        EXPECT_LE(frames - lastSound - 1, kRate / 10);
    }
}

// A 7.1 file of broadband noise on one channel at a time, played through
// the HVB1 headset with its virtualiser switched on by `set`: in the WAV the
// headset received, each left channel is louder in the left ear and each
// right one in the right ear, and heard in the other ear as well; and the
// last channel's noise reaches the ears to the file's last frame.
TEST_F(HostRoad, SurroundOnRendersEachSideLouderInItsOwnEar) {
    constexpr ULONG kRate = 48000, kChannels = 8;
    constexpr size_t kSegment = kRate * 4 / 10;  // 0.4 s per channel
    AudioClip seven{{kChannels, kRate, 16}, std::vector<UCHAR>(kSegment * kChannels * kChannels * 2, 0)};
    uint32_t seed = 0x5EED;
    for (size_t n = 0; n < kSegment * kChannels; ++n) {
        seed = seed * 1664525u + 1013904223u;
        const auto sample = static_cast<int16_t>((static_cast<int32_t>(seed >> 16) - 32768) / 8);  // -18 dBFS peaks
        const size_t channel = n / kSegment;
        std::memcpy(seven.data.data() + (n * kChannels + channel) * 2, &sample, 2);
    }
    WriteClip("seven.wav", seven);
    // The room model off, so that the ears get the virtualiser alone.
    AudioClip ears;
    ASSERT_NO_FATAL_FAILURE(PlayOnHvb1(Path("state"), {{"room-model", "off"}, {"surround", "on"}}, "seven.wav", ears));
    const size_t frames = ears.data.size() / 4;
    const auto ear = [&](size_t frame, size_t side) {
        int16_t sample = 0;
        std::memcpy(&sample, ears.data.data() + frame * 4 + side * 2, 2);
        return static_cast<double>(sample);
    };
    size_t lead = 0;  // silence before the first channel's noise arrives
    while (lead < frames && ear(lead, 0) == 0 && ear(lead, 1) == 0) ++lead;
    ASSERT_GE(frames, lead + kChannels * kSegment) << "the end of the file did not reach the ears";
    const auto energy = [&](size_t from, size_t count, size_t side) {
        double sum = 0;
        for (size_t n = from; n < from + count; ++n) sum += ear(n, side) * ear(n, side);
        return sum;
    };
    // Left, right, centre, LFE, back left, back right, side left, side right.
    const int side[kChannels] = {-1, 1, 0, 0, -1, 1, -1, 1};
    for (size_t channel = 0; channel < kChannels; ++channel) {
        if (side[channel] == 0) continue;
        SCOPED_TRACE("channel " + std::to_string(channel));
        const size_t middle = lead + channel * kSegment + kSegment / 4;
        const double left = energy(middle, kSegment / 2, 0), right = energy(middle, kSegment / 2, 1);
        ASSERT_GT(left + right, 0.0);
        const double near = side[channel] < 0 ? left : right, far = side[channel] < 0 ? right : left;
        EXPECT_GT(near, 1.4 * far);  // louder by 1.5 dB at least
        // The far ear hears it too, as from a loudspeaker: the plain fold
        // would give it nothing.
        EXPECT_GT(far, 0.01 * near);
    }
    // The last 10 ms of the last channel carry its noise as its middle does.
    const size_t end = lead + kChannels * kSegment;
    const size_t tail = kRate / 100;
    const double last = energy(end - tail, tail, 1) / tail;
    const double middle = energy(end - kSegment / 2, kSegment / 4, 1) / (kSegment / 4);
    EXPECT_GT(last, 0.25 * middle);
}

// One 7.1 file played three times through the HVB1 headset with its effects
// as `set` left them gives the same bits each run: each unit takes the
// enable it starts with in the stream's first block, whatever block the
// driver's own threads have reached meanwhile.
struct RepeatedPlayCase {
    const char* name;
    const char* surround;
    const char* roomModel;
};

const RepeatedPlayCase kRepeatedPlays[] = {
    {"effects off", "off", "off"},
    {"surround on", "on", "off"},
    {"room model on", "off", "on"},
    {"both on", "on", "on"},
};

TEST_F(HostRoad, OnePlayGivesTheSameBitsEveryRunEffectsOffOrOn) {
    WriteClip("seven.wav", CountingSignal({8, 48000, 16}, 0.5));
    for (const RepeatedPlayCase& row : kRepeatedPlays) {
        SCOPED_TRACE(row.name);
        const std::string state = Path(std::string("state-") + row.surround + "-" + row.roomModel);
        ASSERT_EQ(Host({"--model", "hvb1", "--state", state, "set", "surround", row.surround}).status, 0);
        ASSERT_EQ(Host({"--model", "hvb1", "--state", state, "set", "room-model", row.roomModel}).status, 0);
        std::string first;
        for (int run = 0; run < 3; ++run) {
            const HostRun play =
                Host({"--model", "hvb1", "--state", state, "play", "seven.wav", "--out", "ears.wav"});
            ASSERT_EQ(play.status, 0) << play.err;
            const std::string ears = ReadAll(Path("ears.wav"));
            ASSERT_FALSE(ears.empty());
            if (run == 0) first = ears;
            EXPECT_TRUE(ears == first) << "run " << run + 1 << " gave other bits than the first";
        }
    }
}

// The streams in deterministic time and in race-hunting time: the host's
// machine then runs its DPCs on several processors, with late timers.
class HostRoadInEveryMode : public HostRoad, public ::testing::WithParamInterface<fakes::MachineMode> {
protected:
    // The arguments that choose the case's time, then `args`.
    HostRun HostInMode(std::vector<std::string> args) {
        if (GetParam().raceHunting) args.insert(args.begin(), {"--race-seed", std::to_string(GetParam().seed)});
        return Host(std::move(args));
    }
};

TEST_P(HostRoadInEveryMode, AnUnplugDuringPlayEndsWithStatusOne) {
    WriteClip("long.wav", CountingSignal({2, 48000, 16}, 3));
    const HostRun run = HostInMode({"play", "long.wav", "--unplug-after", "1", "--out", "got.wav"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("the headset went away during play"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(Path("got.wav")));
}

TEST_P(HostRoadInEveryMode, TheDefaultRunPassesItsOwnMatchCheck) {
    const HostRun run = HostInMode({"--state", Path("state")});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("played:   match"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("recorded: match"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::exists(Path("state/demo-received.wav")));
    EXPECT_TRUE(fs::exists(Path("state/demo-recorded.wav")));
    // Then the panel, headless here: its main window's picture beside them.
    EXPECT_NE(run.out.find("wrote the panel's main window to"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::exists(Path("state/panel-main-window.png")));
    EXPECT_NE(run.out.find("wrote the panel's main window with its profile strip to"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::exists(Path("state/panel-profile-strip.png")));
}

INSTANTIATE_TEST_SUITE_P(Modes, HostRoadInEveryMode, ::testing::ValuesIn(fakes::EveryMachineMode()),
                         [](const auto& param) { return param.param.Name(); });

// The main job on the HVB1 headset, whose endpoint takes only 8 channels
// and whose driver folds all of them into its 2 ears: it ends in a match as
// it starts (the room model on, said so) and with the effects off (every
// frame compared), and its play line says what it sends there and why.
TEST_F(HostRoad, TheMainJobOnTheHvb1HeadsetEndsInAMatchEffectsOnOrOff) {
    const std::string state = Path("state");
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> settings;
        const char* said;
    } rows[] = {
        {"as it starts", {}, "played:   match (the room model is on and changes the signal"},
        {"effects off", {{"room-model", "off"}, {"surround", "off"}},
         "played:   match (the headset holds the whole signal on the 2 channels it keeps"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const auto& [control, value] : row.settings)
            ASSERT_EQ(Host({"--model", "hvb1", "--state", state, "set", control, value}).status, 0) << control;
        const HostRun run = Host({"--model", "hvb1", "--state", state});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find(row.said), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("format 44100-48000 Hz, 16-bit, 8 channels\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("counting on the first 2, the ears, the others silent) through"), std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("the driver folds all 8 channels into the 2 ears"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("the left counts in 15 bits (0 to 32767"), std::string::npos) << run.out;
    }
}

// Whether the run's stdout holds `line` before it ends (false once it has
// ended without, or at the limit). It waits for the file to be written or
// the run to end, never for a fixed time: the watch is set before the
// first look, so no write between a look and the wait is missed.
bool AwaitLine(pid_t pid, const std::string& outPath, const std::string& line) {
    const int written = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (written < 0 || ended < 0 || inotify_add_watch(written, outPath.c_str(), IN_MODIFY | IN_CLOSE_WRITE) < 0) {
        ADD_FAILURE() << "cannot watch the run: " << std::strerror(errno);
        if (written >= 0) close(written);
        if (ended >= 0) close(ended);
        return false;
    }
    const auto giveUp = std::chrono::steady_clock::now() + kRunLimit;
    const auto holds = [&] { return ReadAll(outPath).find(line) != std::string::npos; };
    bool found = holds();
    while (!found) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
        pollfd waits[2] = {{written, POLLIN, 0}, {ended, POLLIN, 0}};
        if (left.count() <= 0 || poll(waits, 2, static_cast<int>(left.count())) <= 0) break;
        char drained[4096];
        while (read(written, drained, sizeof(drained)) > 0) {
        }
        found = holds();
        if ((waits[1].revents & POLLIN) != 0) break;  // ended: what it wrote is all there is
    }
    close(written);
    close(ended);
    return found;
}

// A socket file as a run that crashed leaves it: bound, nobody listening.
void LeaveStaleSocket(const fs::path& folder, const char* name) {
    const int directory = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "/proc/self/fd/%d/%s", directory, name);
    const int stale = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << std::strerror(errno);
    close(stale);
    close(directory);
}

// `orvhost --state DIR panel` while a panel runs on DIR (headless, its
// script awaiting a file that never comes) starts the program a second
// time inside that running machine: one line, status 0, and the running
// panel tells the second start it took. With /q the second start closes
// the first, whose steps left are not run, and which ends with status 0
// and its socket gone. Another command on the folder is refused as before
// (status 1), and so are a script with a second start (status 2). The
// folder lies deeper than a socket's address holds, and a socket a crashed
// run left there does not stop the first run.
TEST_F(HostRoad, APanelStartOnAFolderAPanelRunsOnStartsTheProgramASecondTimeThere) {
    fs::path deep = folder_;
    while (deep.string().size() <= sizeof(sockaddr_un::sun_path)) deep /= "a-folder-deeper-than-a-socket-address";
    const std::string state = (deep / "state").string();
    fs::create_directories(state);
    LeaveStaleSocket(state, orvhost::kSecondStartSocket);
    std::ofstream(Path("steps.txt")) << "await go\nwait 100\n";
    const Started first = Start({"--state", state, "panel", "--script", "steps.txt"}, "first");
    ASSERT_NE(first.pid, 0);
    const bool awaiting = AwaitLine(first.pid, first.outPath, "panel: await go: awaiting\n");
    if (!awaiting) kill(first.pid, SIGKILL);
    ASSERT_TRUE(awaiting) << ReadAll(first.outPath) << ReadAll(first.errPath);

    const HostRun list = Host({"--state", state, "list"});
    EXPECT_EQ(list.status, 1) << list.err;
    EXPECT_EQ(list.err, "orvhost: state folder " + state + " is in use by another run: nothing was changed\n");
    const HostRun script = Host({"--state", state, "panel", "--script", "steps.txt"});
    EXPECT_EQ(script.status, 2) << script.err;
    EXPECT_NE(script.err.find("--script and --snapshot start a new run"), std::string::npos) << script.err;

    const auto told = [&state](const std::string& effect) {
        return "panel: started a second time in the panel running on " + state + ": " + effect +
               " (the second start ended with 0)\n";
    };
    const HostRun plain = Host({"--state", state, "panel"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, told("it comes forward"));
    EXPECT_EQ(plain.err, "");
    const HostRun quit = Host({"--state", state, "panel", "/q"});
    EXPECT_EQ(quit.status, 0) << quit.err;
    EXPECT_EQ(quit.out, told("it closes"));

    const HostRun ran = Finish(first);
    EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
    for (const char* line : {"panel: second (from another orvhost): ended with 0\n",
                             "panel: second /q (from another orvhost): ended with 0\n",
                             "panel: wait 100: not run: the panel has ended\n", "panel: ended (0)\n"})
        EXPECT_NE(ran.out.find(line), std::string::npos) << line << ran.out;
    EXPECT_FALSE(fs::exists(fs::path(state) / orvhost::kSecondStartSocket));
}

// A connection to the running panel's socket in `folder`, or -1.
int Dial(const fs::path& folder) {
    const int directory = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "/proc/self/fd/%d/%s", directory,
                  orvhost::kSecondStartSocket);
    int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        close(connection);
        connection = -1;
    }
    close(directory);
    return connection;
}

// Clients that mean to hold the panel's socket: more idle ones than it
// serves at once, and one that sends a request a byte at a time, each next
// byte once the panel has not answered for a while. They let go as the
// value goes.
class HoldingClients {
public:
    explicit HoldingClients(const fs::path& state) {
        for (size_t each = 0; each < 3 * orvhost::kMostSecondStartConnections; ++each)
            if (const int connection = Dial(state); connection >= 0) idle_.push_back(connection);
        dripping_ = Dial(state);
        dripper_ = std::thread([this] {
            const std::string bytes = "orvhost second start 1\n";
            for (char byte : bytes) {
                if (send(dripping_, &byte, 1, MSG_NOSIGNAL) != 1) return;
                pollfd answered{dripping_, POLLIN, 0};
                if (poll(&answered, 1, 700) != 0) return;
            }
        });
    }
    ~HoldingClients() {
        dripper_.join();
        close(dripping_);
        for (int each : idle_) close(each);
    }
    HoldingClients(const HoldingClients&) = delete;
    HoldingClients& operator=(const HoldingClients&) = delete;
    bool AllConnected() const { return dripping_ >= 0 && idle_.size() == 3 * orvhost::kMostSecondStartConnections; }

private:
    std::vector<int> idle_;
    int dripping_ = -1;
    std::thread dripper_;
};

// Whether the run ends within `bound`, waited for through a pidfd; its
// status then, or -1.
bool EndsWithin(pid_t pid, std::chrono::milliseconds bound, int& status) {
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    pollfd done{ended, POLLIN, 0};
    const bool inTime = ended >= 0 && poll(&done, 1, static_cast<int>(bound.count())) == 1;
    if (ended >= 0) close(ended);
    if (!inTime) return false;
    int raw = 0;
    waitpid(pid, &raw, 0);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return true;
}

// Beside clients that hold the panel's socket (idle ones, more than it
// serves at once, and one that drips its request), a real second start is
// answered at once and runs in the panel; SIGTERM while another such crowd
// holds the socket ends the panel within 5 s, with status 143 and its
// settings written.
TEST_F(HostRoad, SlowAndIdleClientsHoldNoSecondStartAndSigtermStillEndsThePanel) {
    const std::string state = Path("state");
    std::ofstream(Path("steps.txt")) << "await go\n";
    const Started first = Start({"--state", state, "panel", "--script", "steps.txt"}, "first");
    ASSERT_NE(first.pid, 0);
    const bool awaiting = AwaitLine(first.pid, first.outPath, "panel: await go: awaiting\n");
    if (!awaiting) kill(first.pid, SIGKILL);
    ASSERT_TRUE(awaiting) << ReadAll(first.outPath) << ReadAll(first.errPath);
    const fs::path settings = fs::path(state) / "panel-machine/C" / panel_machine::kAppDataHost / "setting.ini";
    fs::remove(settings);
    {
        const HoldingClients crowd(state);
        EXPECT_TRUE(crowd.AllConnected());
        const HostRun plain = Host({"--state", state, "panel"});
        EXPECT_EQ(plain.status, 0) << plain.err;
        EXPECT_EQ(plain.out, "panel: started a second time in the panel running on " + state +
                                 ": it comes forward (the second start ended with 0)\n");
        EXPECT_EQ(plain.err, "");
    }
    const HoldingClients crowd(state);
    EXPECT_TRUE(crowd.AllConnected());
    kill(first.pid, SIGTERM);
    int status = -1;
    const bool ended = EndsWithin(first.pid, std::chrono::seconds(5), status);
    if (!ended) kill(first.pid, SIGKILL);
    const HostRun ran = Finish(first);
    ASSERT_TRUE(ended) << "the panel did not end within 5 s of SIGTERM\n" << ran.out << ran.err;
    EXPECT_EQ(status, 143) << ran.out << ran.err;
    EXPECT_NE(ran.out.find("panel: second (from another orvhost): ended with 0\n"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("panel: ended (143)\n"), std::string::npos) << ran.out;
    EXPECT_EQ(ran.err, "");
    EXPECT_TRUE(fs::exists(settings));
    EXPECT_FALSE(fs::exists(fs::path(state) / orvhost::kSecondStartSocket));
}

// What stands where the panel's socket goes (its own user's: a folder, a
// file, a FIFO, a symbolic link) stops no panel and is left as it was: the
// panel runs, says in one line that it takes no second starts from the host
// and why, and a second start meanwhile is refused with that reason. A
// socket a run that crashed left is replaced, and gone after the run.
TEST_F(HostRoad, WhateverStandsWhereTheSocketGoesThePanelRunsAndLeavesIt) {
    const struct {
        const char* name;
        std::function<void(const fs::path& place)> make;
        const char* kind;  // how the lines name it; none: the panel listens there
    } rows[] = {
        {"a socket a crashed run left",
         [](const fs::path& place) { LeaveStaleSocket(place.parent_path(), orvhost::kSecondStartSocket); }, nullptr},
        {"a folder", [](const fs::path& place) { fs::create_directories(place / "kept"); }, "a folder"},
        {"a file", [](const fs::path& place) { std::ofstream(place) << "the user's words"; }, "a file"},
        {"a FIFO", [](const fs::path& place) { ASSERT_EQ(mkfifo(place.c_str(), 0600), 0); }, "a FIFO"},
        {"a symbolic link",
         [](const fs::path& place) {
             std::ofstream(place.string() + ".target") << "kept";
             fs::create_symlink(place.string() + ".target", place);
         },
         "a symbolic link"},
    };
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string state = Path("state" + std::to_string(index));
        const std::string go = "go" + std::to_string(index++);
        const fs::path place = fs::path(state) / orvhost::kSecondStartSocket;
        fs::create_directories(state);
        row.make(place);
        struct stat before {};
        ASSERT_EQ(lstat(place.c_str(), &before), 0);
        std::ofstream(Path("steps.txt")) << "await " << go << "\n";
        const Started first = Start({"--state", state, "panel", "--script", "steps.txt"}, "first");
        ASSERT_NE(first.pid, 0);
        const bool awaiting = AwaitLine(first.pid, first.outPath, "panel: await " + go + ": awaiting\n");
        if (!awaiting) kill(first.pid, SIGKILL);
        ASSERT_TRUE(awaiting) << ReadAll(first.outPath) << ReadAll(first.errPath);
        const HostRun second = Host({"--state", state, "panel"});
        std::ofstream(Path(go)) << "";
        const HostRun ran = Finish(first);
        EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
        if (row.kind == nullptr) {
            EXPECT_EQ(ran.err, "");
            EXPECT_EQ(second.status, 0) << second.err;
            EXPECT_FALSE(fs::exists(fs::symlink_status(place)));
            continue;
        }
        const std::string standing =
            std::string(row.kind) + " stands at " + place.string() + ", where its socket goes";
        EXPECT_EQ(ran.err, "orvhost: the panel takes no second starts from the host: " + standing + " (left as it is)\n");
        EXPECT_EQ(second.status, 1) << second.err;
        EXPECT_EQ(second.err, "orvhost: state folder " + state + " is in use by another run: nothing was changed " +
                                  "(no panel there takes second starts: " + standing + ")\n");
        struct stat after {};
        ASSERT_EQ(lstat(place.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (S_ISREG(after.st_mode)) {
            EXPECT_EQ(ReadAll(place), "the user's words");
        }
        if (S_ISLNK(after.st_mode)) {
            EXPECT_EQ(ReadAll(place.string() + ".target"), "kept");
        }
        if (S_ISDIR(after.st_mode)) {
            EXPECT_TRUE(fs::is_directory(place / "kept"));
        }
    }
}

// Ctrl-C mid-record (after its first progress line): status 130, no file,
// and the machine's registry saved.
TEST_F(HostRoad, CtrlCEndsARecordingCleanly) {
    const HostRun run = Host({"--realtime", "--state", "state", "record", "rec.wav", "--seconds", "20"},
                             std::string("recording: 1.0 / 20.0 s"));
    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_NE(run.err.find("record interrupted"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(Path("rec.wav")));
    EXPECT_TRUE(fs::exists(Path("state/registry.txt")));
}


// The step script the README shows runs as written: its block, read from the
// README itself, is the script of a headless panel run started in a folder
// where the file its `await` step waits for stands. Every line of it that is
// no comment is a step, each is done (none refused, none left unrun), its
// pictures are written, and the run ends with status 0 and nothing on stderr.
TEST_F(HostRoad, TheReadmesStepScriptRunsAsWritten) {
    const std::string readme = ReadAll(ORV_README);
    const std::string opening = "```\n# steps.txt\n";
    const size_t start = readme.find(opening);
    ASSERT_NE(start, std::string::npos) << "no block beginning with '# steps.txt' in " << ORV_README;
    const size_t from = start + 4;
    const size_t end = readme.find("```", from);
    ASSERT_NE(end, std::string::npos);
    const std::string block = readme.substr(from, end - from);
    std::ofstream(Path("steps.txt"), std::ios::binary) << block;
    std::vector<panel_machine::PanelStep> steps;
    std::string error;
    ASSERT_TRUE(panel_machine::ParsePanelScript(block, steps, error)) << error;
    size_t stepLines = 0;
    std::istringstream lines(block);
    for (std::string line; std::getline(lines, line);) {
        const size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] != '#') ++stepLines;
    }
    EXPECT_EQ(steps.size(), stepLines) << block;
    for (const panel_machine::PanelStep& step : steps)
        if (step.kind == panel_machine::StepKind::Await) std::ofstream(Path(step.text)) << "";
    const HostRun run = Host({"--state", "state", "panel", "--script", "steps.txt"});
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(run.err, "");
    for (const panel_machine::PanelStep& step : steps) {
        const std::string told = "panel: " + panel_machine::StepText(step) + ": ";
        const size_t at = run.out.find(told);
        ASSERT_NE(at, std::string::npos) << told << "\n" << run.out;
        const std::string outcome = run.out.substr(at + told.size(), run.out.find('\n', at) - at - told.size());
        EXPECT_NE(outcome, panel_machine::kPanelEnded) << told;
        EXPECT_FALSE(outcome.starts_with("no ")) << told << outcome;
        if (step.kind == panel_machine::StepKind::Snapshot) {
            EXPECT_EQ(outcome, panel_machine::kSnapshotWritten) << told;
            EXPECT_TRUE(fs::is_regular_file(Path(step.text))) << step.text;
        }
    }
    EXPECT_NE(run.out.find("panel: ended (0)\n"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace host_road
