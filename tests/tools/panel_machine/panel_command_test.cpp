// `orvhost panel` with inputs it cannot use: a script that is a folder, a
// file it may not read or one it cannot follow ends with status 2 and one
// line; a picture it cannot write ends with status 1 and one line, and
// leaves no file, not even a part of one. The effect pages' script it
// ships clicks and drags as a person does.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "host_commands.h"
#include "platform/ui/layered_snapshot.h"
#include "tests/fakes/golden_image.h"
#include "panel_command.h"
#include "tools/panel_machine/panel_script.h"

namespace {

namespace fs = std::filesystem;

class PanelCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::path(testing::TempDir()) / ("panel_command_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(folder_ / "locked", fs::perms::owner_all, ignored);
        fs::remove_all(folder_, ignored);
    }
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(Path(name), std::ios::binary) << text;
    }
    // Runs a script the host ships, its pictures sent to the test's folder,
    // and expects a line "panel: <step>: <outcome>" for each of `said`; what
    // the run printed, or empty when it failed. `pictures`: how many
    // pictures the script takes.
    std::string RunShippedScript(const char* shipped, std::initializer_list<const char*> said,
                                 int* pictures = nullptr, const std::string& model = "") {
        std::ifstream file(shipped, std::ios::binary);
        std::string script, line;
        while (std::getline(file, line)) {
            if (line.starts_with("snapshot ")) {
                line = "snapshot " + Path(line.substr(9));
                if (pictures != nullptr) ++*pictures;
            }
            script += line + "\n";
        }
        Write("shipped.script", script);
        orvhost::HostOptions options;
        options.model = model;
        options.script = Path("shipped.script");
        testing::internal::CaptureStdout();
        const auto [status, err] = Run(options);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, orvhost::kExitOk) << err << out;
        if (status != orvhost::kExitOk) return {};
        for (const char* step : said)
            EXPECT_NE(out.find(std::string("panel: ") + step), std::string::npos) << step << "\n" << out;
        return out;
    }
    // How many pixels two pictures of the folder differ in; -1 when either
    // cannot be read or their sizes differ.
    int DifferingPixels(const std::string& first, const std::string& second) const {
        const std::optional<ui::Snapshot> a = golden::LoadPng(Path(first));
        const std::optional<ui::Snapshot> b = golden::LoadPng(Path(second));
        if (!a.has_value() || !b.has_value() || a->width != b->width || a->height != b->height) return -1;
        int differing = 0;
        for (int y = 0; y < a->height; ++y)
            for (int x = 0; x < a->width; ++x)
                if (a->At(x, y) != b->At(x, y)) ++differing;
        return differing;
    }
    // The command's status and what it wrote to stderr. Headless whatever
    // screen the test program was started from: these rows mean a run that
    // ends after its steps, with the headless machine's pictures.
    std::pair<int, std::string> Run(orvhost::HostOptions options) {
        options.headless = true;
        testing::internal::CaptureStderr();
        const int status = orvhost::RunPanelCommand(options);
        return {status, testing::internal::GetCapturedStderr()};
    }

    fs::path folder_;
};

TEST_F(PanelCommandTest, AScriptItCannotUseEndsWithStatusTwoAndOneLine) {
    fs::create_directories(Path("folder"));
    Write("binary", std::string("\x7f" "ELF\0\x01\n\x02 page\r\n", 13));
    Write("unknown", "page SpeakerVol\nfly away\n");
    Write("private", "exit\n");
    Write("nopage", "page HeadPhoneEQ\npage NoSuchPage\n");
    Write("pathpage", "page ../apoHeadPhoneEQ\n");
    fs::permissions(Path("private"), fs::perms::none);
    const bool rootReadsAnything = ::geteuid() == 0;
    const struct {
        const char* name;
        std::string script;
        const char* says;
    } rows[] = {
        {"a folder", Path("folder"), "not a file"},
        {"no file", Path("none"), "no such file"},
        {"binary", Path("binary"), "line 1: unknown step"},
        {"an unknown step", Path("unknown"), "line 2: unknown step 'fly'"},
        {"an unknown page", Path("nopage"), "line 2: no page 'NoSuchPage' in the skin"},
        {"a page name that is a path", Path("pathpage"), "line 1: no page '../apoHeadPhoneEQ' in the skin"},
        {"no read permission", Path("private"), "cannot read the script"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (std::string(row.name) == "no read permission" && rootReadsAnything) continue;
        orvhost::HostOptions options;
        options.script = row.script;
        const auto [status, err] = Run(options);
        EXPECT_EQ(status, orvhost::kExitBadInput);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_TRUE(err.starts_with("orvhost: ")) << err;
        EXPECT_NE(err.find(row.says), std::string::npos) << err;
    }
}

TEST_F(PanelCommandTest, APictureItCannotWriteEndsWithStatusOneAndLeavesNoFile) {
    fs::create_directories(Path("locked"));
    fs::permissions(Path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    const struct {
        const char* name;
        std::string picture;
    } rows[] = {
        {"a folder that does not exist", Path("nowhere/main.png")},
        {"a folder it may not write", Path("locked/main.png")},
        {"a folder in the picture's place", Path("locked")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (::geteuid() == 0 && std::string(row.name) == "a folder it may not write") continue;
        orvhost::HostOptions options;
        options.snapshot = row.picture;
        testing::internal::CaptureStdout();
        const auto [status, err] = Run(options);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, orvhost::kExitDevice);
        // The last line says how the run ended: with its own status.
        EXPECT_NE(out.find("panel: ended (1)\n"), std::string::npos) << out;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("orvhost: cannot write the picture"), std::string::npos) << err;
    }
    EXPECT_FALSE(fs::exists(Path("nowhere")));
    EXPECT_TRUE(fs::is_empty(Path("locked")));
    // Only what the test made.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

// Without a display the picture is what a person would see: at the first
// start the welcome message stands over the main window (the headless
// road's start picture, taken of the main window alone, has none).
TEST_F(PanelCommandTest, TheHeadlessPictureShowsTheWelcomeMessageOverTheMainWindow) {
    orvhost::HostOptions options;
    options.snapshot = Path("main.png");
    testing::internal::CaptureStdout();
    const auto [status, err] = Run(options);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, orvhost::kExitOk) << err;
    const std::optional<ui::Snapshot> picture = golden::LoadPng(Path("main.png"));
    const std::optional<ui::Snapshot> alone =
        golden::LoadPng((fs::path(ORV_PANEL_ROAD_GOLDENS) / "start.png").string());
    ASSERT_TRUE(picture.has_value() && alone.has_value());
    ASSERT_EQ(picture->width, alone->width);
    ASSERT_EQ(picture->height, alone->height);
    // Colours as far apart as `tolerance` in some channel (the screen's
    // composition rounds a unit or two).
    auto apart = [](std::uint32_t a, std::uint32_t b, int tolerance) {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
                return true;
        return false;
    };
    // Around the window's middle, where the welcome message is centred.
    int differing = 0;
    for (int y = alone->height / 2 - 80; y < alone->height / 2 + 80; y += 4)
        for (int x = alone->width / 2 - 180; x < alone->width / 2 + 180; x += 4)
            if (apart(picture->At(x, y), alone->At(x, y), 24)) ++differing;
    EXPECT_GT(differing, 100);
    // The edges show the main window as the road's picture does.
    EXPECT_FALSE(apart(picture->At(5, 5), alone->At(5, 5), 3));
    EXPECT_FALSE(apart(picture->At(alone->width - 5, alone->height - 5), alone->At(alone->width - 5, alone->height - 5), 3));
}

// On a fresh state the welcome message opens over the main window, as a
// modal dialog; whatever step comes first (the dialog may open inside it,
// as a click lets the program handle what it had posted), the run ends
// after its steps with its status, and the next step is told that the
// dialog stands in the way.
TEST_F(PanelCommandTest, EveryStepKindAsAFreshStatesFirstStepEnds) {
    Write("exists", "");
    const struct {
        std::string first;
        bool welcomeStays;  // the next step finds the welcome message over the main window
    } rows[] = {
        {"page HeadPhoneEQ", true},
        {"second", true},
        {"snapshot " + Path("first.png"), true},
        {"wait 600", true},
        {"await " + Path("exists"), true},
        {"click BtnSetting", true},
        {"click SpeakerMute", true},
        {"slide SpeakerVol 30", true},
        {"type abc", true},
        {"exit", false},
    };
    std::vector<panel_machine::StepKind> covered;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.first);
        std::vector<panel_machine::PanelStep> steps;
        std::string error;
        ASSERT_TRUE(panel_machine::ParsePanelScript(row.first, steps, error)) << error;
        covered.push_back(steps.at(0).kind);
        Write("first.script", row.first + "\nslide SpeakerVol 20\n");
        orvhost::HostOptions options;
        options.stateFolder = Path("fresh-" + std::to_string(i));
        options.script = Path("first.script");
        testing::internal::CaptureStdout();
        const auto [status, err] = Run(options);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, orvhost::kExitOk) << err << out;
        EXPECT_NE(out.find("panel: ended (0)\n"), std::string::npos) << out;
        if (row.welcomeStays) {
            EXPECT_NE(out.find("panel: slide SpeakerVol 20: SpeakerVol stands behind a dialog\n"), std::string::npos)
                << out;
        }
    }
    for (panel_machine::StepKind kind :
         {panel_machine::StepKind::Page, panel_machine::StepKind::Second, panel_machine::StepKind::Snapshot,
          panel_machine::StepKind::Wait, panel_machine::StepKind::Await, panel_machine::StepKind::Exit,
          panel_machine::StepKind::Click, panel_machine::StepKind::Slide, panel_machine::StepKind::Type})
        EXPECT_NE(std::find(covered.begin(), covered.end(), kind), covered.end()) << static_cast<int>(kind);
}

// The effect pages' script as it is shipped, headless, its pictures sent
// to the test's folder: the welcome message closed, the equaliser switched
// on, two bands dragged, "Rock" chosen, the surround switched on, the master
// slider dragged and the mute pressed, each as a person's pointer does it,
// and a picture written at each point.
TEST_F(PanelCommandTest, TheEffectPagesScriptDrivesThePagesAsAPersonWould) {
    int pictures = 0;
    const std::string out = RunShippedScript(
        ORV_EFFECT_PAGES_SCRIPT,
        {"page HeadPhoneEQ: shown", "click BtnExit: clicked", "click BtnEnableEQ: clicked, checked",
         "slide Hz1K 6: at 6", "slide Hz60 -8: at -8", "click BtnRock: clicked, checked",
         "page HeadPhoneUlvoSurroundHeadPhone: shown", "click BtnEnableUlvoSurroundHeadPhone: clicked, checked",
         "slide SpeakerVol 30: at 30", "click SpeakerMute: clicked, checked"},
        &pictures);
    ASSERT_GT(pictures, 0);
    size_t written = 0;
    for (size_t at = out.find(": written\n"); at != std::string::npos; at = out.find(": written\n", at + 1)) ++written;
    EXPECT_EQ(written, static_cast<size_t>(pictures)) << out;
    for (const auto& entry : fs::directory_iterator(folder_)) {
        if (entry.path().extension() != ".png") continue;
        EXPECT_TRUE(golden::LoadPng(entry.path().string()).has_value()) << entry.path();
    }
}

// The speaker shifter's script as it is shipped, headless: the shifter on,
// then clockwise for a second and a half; the second picture shows the
// speakers turned away from where the first shows them.
TEST_F(PanelCommandTest, TheSpeakerShifterScriptShowsTheSpeakersTurned) {
    RunShippedScript(ORV_SPEAKER_SHIFTER_SCRIPT, {"page HeadPhoneVirtual: shown",
                                                  "click BtnEnableSpeakerVirtual: clicked, checked",
                                                  "click Clockwise: clicked, checked"});
    // Seven speakers moved half a radian: hundreds of pixels, not a caret.
    EXPECT_GT(DifferingPixels("shifter_still.png", "shifter_turned.png"), 400);
}

// The endpoint pages' script as it is shipped, headless, on the 2.0
// headset (the one that plays 96 kHz): each step is done as the script
// says, every picture is written, and the headphone's levels moved by the
// slide show in the picture after it.
TEST_F(PanelCommandTest, TheEndpointPagesScriptShowsAndChangesTheLevels) {
    RunShippedScript(ORV_ENDPOINT_PAGES_SCRIPT,
                     {"page HeadPhoneVol: shown", "slide LeftChannel 30: at 30", "page HeadPhoneSetting: shown",
                      "page HeadPhoneSamplingRate: shown", "click Hz96000: clicked, checked", "slide Boost 20: at 20",
                      "click BtnEnableAEC: clicked, checked"},
                     nullptr, "uac2");
    for (const char* picture :
         {"endpoint_headphone_levels.png", "endpoint_headphone_setting.png", "endpoint_headphone_96khz.png",
          "endpoint_microphone_boost.png", "endpoint_microphone_echo_cancellation.png"})
        EXPECT_TRUE(golden::LoadPng(Path(picture)).has_value()) << picture;
    // Both channels' thumbs and their dB texts moved: far more than a caret.
    EXPECT_GT(DifferingPixels("endpoint_headphone_levels.png", "endpoint_headphone_levels_moved.png"), 200);
}

}  // namespace

namespace {

// What the installed stand-ins answer the panel from, read back from the
// state folder's panel machine: the codec name its information shows and
// the render formats (channels, bits, rate) it plays.
struct PanelReads {
    std::string codecName;
    std::vector<std::string> renderFormats;
};

PanelReads ReadInstalledModel(const fs::path& state) {
    std::ifstream file(state / "panel-machine/C/Program Files/Orvanta RGB 7.1/Driver/x64/vista/Headset.model");
    PanelReads reads;
    std::string line;
    bool render = false;
    while (std::getline(file, line)) {
        if (line.starts_with("endpoint ")) render = line.starts_with("endpoint 1 ");
        if (render && line.starts_with("format ")) reads.renderFormats.push_back(line.substr(7));
        const std::string codec = "property GetAudioCodecName text \"";
        if (line.starts_with(codec)) reads.codecName = line.substr(codec.size(), line.find('"', codec.size()) - codec.size());
    }
    return reads;
}

TEST_F(PanelCommandTest, ThePanelDescribesTheHeadsetOfTheModelOption) {
    Write("rates.script", "page HeadPhoneSamplingRate\nclick BtnExit\nclick Hz96000\n");
    const struct {
        const char* model;
        const char* codecName;
        const char* aFormat;       // one it plays
        const char* notAFormat;    // one it does not
        const char* clickOn96kHz;  // the 96 kHz choice as the panel offers it
    } rows[] = {
        // The 1.0 default plays 16 bits at 44.1 and 48 kHz, in stereo and
        // 7.1: the panel does not take 96 kHz.
        {"", "SN31 Audio Codec", "8 16 48000", "2 16 96000", "clicked, unchecked"},
        {"uac1", "SN31 Audio Codec", "2 16 44100", "2 24 48000", "clicked, unchecked"},
        {"uac2", "Orvanta USB Audio 2.0", "2 24 96000", "8 16 48000", "clicked, checked"},
        // Eight channels made into two ears by the chip's effect units.
        {"hvb1", "TRN880 Surround Audio", "8 16 48000", "2 16 96000", "clicked, unchecked"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.model);
        const std::string state = Path(std::string("state-") + row.model);
        orvhost::HostOptions options;
        options.model = row.model;
        options.stateFolder = state;
        options.script = Path("rates.script");
        testing::internal::CaptureStdout();
        const auto [status, err] = Run(options);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(status, orvhost::kExitOk) << err << out;
        EXPECT_NE(out.find(std::string("panel: click Hz96000: ") + row.clickOn96kHz), std::string::npos) << out;
        const PanelReads reads = ReadInstalledModel(state);
        EXPECT_EQ(reads.codecName, row.codecName);
        const auto has = [&reads](const char* format) {
            return std::find(reads.renderFormats.begin(), reads.renderFormats.end(), format) != reads.renderFormats.end();
        };
        EXPECT_TRUE(has(row.aFormat)) << row.aFormat;
        EXPECT_FALSE(has(row.notAFormat)) << row.notAFormat;
    }
    // A model no headset has is bad input, said in one line.
    orvhost::HostOptions unknown;
    unknown.model = "hv9";
    const auto [status, err] = Run(unknown);
    EXPECT_EQ(status, orvhost::kExitBadInput);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("unknown model 'hv9'"), std::string::npos) << err;
}

// The headset keeps its values as a device does: what one run left on the
// equaliser, surround and volume pages is what the next start on the same
// state folder shows, and not what a new headset (a fresh folder) shows;
// a restore of the factory values ("/i") brings back the effects a new one
// shows.
TEST_F(PanelCommandTest, ASecondStartOnTheStateShowsTheValuesTheFirstLeft) {
    const auto look = [this](const std::string& tag) {
        return "click BtnExit\npage HeadPhoneEQ\nwait 600\nsnapshot " + Path(tag + "_eq.png") +
               "\npage HeadPhoneUlvoSurroundHeadPhone\nwait 600\nsnapshot " + Path(tag + "_surround.png") +
               "\npage HeadPhoneVol\nwait 600\nsnapshot " + Path(tag + "_volume.png") + "\n";
    };
    Write("change.script", "page HeadPhoneEQ\nclick BtnExit\nclick BtnEnableEQ\nslide Hz1K 6\n"
                           "page HeadPhoneUlvoSurroundHeadPhone\nclick BtnEnableUlvoSurroundHeadPhone\n"
                           "page HeadPhoneVol\nslide LeftChannel 30\npage HeadPhoneSetting\n" + look("left"));
    Write("kept.script", look("kept"));
    Write("fresh.script", look("fresh"));
    // The factory values come back with "/i", and are then what is kept.
    Write("factory.script", "second /i\nwait 2000\nexit\n");
    Write("restored.script", look("restored"));
    const struct {
        const char* script;
        const char* state;
    } runs[] = {{"change.script", "state"}, {"kept.script", "state"},     {"fresh.script", "fresh"},
                {"factory.script", "state"}, {"restored.script", "state"}};
    for (const auto& run : runs) {
        orvhost::HostOptions options;
        options.stateFolder = Path(run.state);
        options.script = Path(run.script);
        testing::internal::CaptureStdout();
        const auto [status, err] = Run(options);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(status, orvhost::kExitOk) << run.script << ": " << err << out;
    }
    for (const char* page : {"eq", "surround", "volume"}) {
        SCOPED_TRACE(page);
        const std::string left = std::string("left_") + page + ".png";
        EXPECT_EQ(DifferingPixels(left, std::string("kept_") + page + ".png"), 0);
        EXPECT_GT(DifferingPixels(left, std::string("fresh_") + page + ".png"), 50);
    }
    // The factory document holds the effects, not the levels.
    for (const char* page : {"eq", "surround"}) {
        SCOPED_TRACE(page);
        EXPECT_EQ(DifferingPixels(std::string("restored_") + page + ".png", std::string("fresh_") + page + ".png"), 0);
    }
}

}  // namespace

namespace {

// A fresh state's first step finds the welcome message open, as a person
// does, and the run says it opened as the panel started, at every start
// until its box is ticked; the box keeps it shut from the next start, whose
// BtnExit then finds no dialog and says so.
TEST_F(PanelCommandTest, TheFirstStepMeetsTheWelcomeMessageAndItsBoxKeepsItShut) {
    const struct {
        const char* script;
        bool openedAtStart;
        std::vector<const char*> said;
    } runs[] = {
        // Typing with the welcome message standing and no text box of its
        // own focused types nothing and says so; its push button's click
        // says nothing of a checked state.
        {"type hello\nclick BtnExit\n", true,
         {"type hello: not typed: the text box stands behind a dialog", "click BtnExit: clicked"}},
        {"click BtnDisableWelcomeMsg\nclick BtnExit\n", true,
         {"click BtnDisableWelcomeMsg: clicked, checked", "click BtnExit: clicked"}},
        {"click BtnExit\n", false, {"click BtnExit: no control BtnExit in the main window (no dialog stands over it)"}},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.script);
        Write("welcome.script", run.script);
        orvhost::HostOptions options;
        options.stateFolder = Path("state");
        options.script = Path("welcome.script");
        testing::internal::CaptureStdout();
        const auto [status, err] = Run(options);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, orvhost::kExitOk) << err << out;
        EXPECT_EQ(out.find("panel: start: a dialog opened; it stands for the next steps\n") != std::string::npos,
                  run.openedAtStart)
            << out;
        for (const char* line : run.said)
            EXPECT_NE(out.find(std::string("panel: ") + line + "\n"), std::string::npos) << line << "\n" << out;
    }
}

// Each step after the panel has ended (an exit step, a second start with
// "/q") is told as not run, one line each; a picture so left untaken ends
// the run with status 1 and says why. The host's own closing of a headless
// run is no step of the script and is not told.
TEST_F(PanelCommandTest, EachStepAfterThePanelHasEndedIsToldAsNotRun) {
    const struct {
        std::string script;
        std::vector<std::string> notRun;
        int status;
        const char* err;
    } rows[] = {
        {"exit\npage HeadPhoneEQ\nwait 100\n", {"page HeadPhoneEQ", "wait 100"}, orvhost::kExitOk, ""},
        {"second /q\nclick BtnExit\nexit\n", {"click BtnExit", "exit"}, orvhost::kExitOk, ""},
        {"wait 100\nsecond /q\nsnapshot " + Path("late.png") + "\n", {"snapshot " + Path("late.png")},
         orvhost::kExitDevice, "was not taken: the panel had ended before it"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.script);
        Write("ended.script", row.script);
        orvhost::HostOptions options;
        options.script = Path("ended.script");
        testing::internal::CaptureStdout();
        const auto [status, err] = Run(options);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, row.status) << err << out;
        for (const std::string& step : row.notRun)
            EXPECT_NE(out.find("panel: " + step + ": not run: the panel has ended\n"), std::string::npos) << step << "\n" << out;
        size_t told = 0;
        for (size_t at = out.find(": not run: "); at != std::string::npos; at = out.find(": not run: ", at + 1)) ++told;
        EXPECT_EQ(told, row.notRun.size()) << out;
        EXPECT_EQ(out.find("panel: exit: closing\n") != std::string::npos, row.script.starts_with("exit\n")) << out;
        if (*row.err == '\0') {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            EXPECT_NE(err.find(row.err), std::string::npos) << err;
        }
    }
    EXPECT_FALSE(fs::exists(Path("late.png")));
}

}  // namespace

namespace {

// A kept-values file beside a library that a start would not read whole is
// named on stderr as the panel starts, in one line: the file, why, where its
// copy went, and that the panel's own settings are kept; the copy holds it
// as it was, and the run goes on. A file that reads whole (kept for another
// headset too) is not broken and says nothing.
TEST_F(PanelCommandTest, ABrokenKeptValuesFileIsNamedOnceAsThePanelStartsAndKeptAside) {
    const std::string vista = "panel-machine/C/Program Files/Orvanta RGB 7.1/Driver/x64/vista";
    const std::string lighting = "panel-machine/C/Program Files/Orvanta RGB 7.1/Driver/KVHID";
    const std::string header = "orvanta-kept-values 1 0123456789abcdef\n";
    const struct {
        const char* name;
        std::string folder;
        std::string text;  // empty: a folder in the file's place
        const char* why;   // empty: nothing said
    } rows[] = {
        {"no kept file's first line", vista, "volume 7\n", "its first line is not"},
        {"a line that does not read", vista, header + "1 EQ_Slider1 -\t7\nno tab here\n", "line 3 does not read"},
        {"the lighting's, broken", lighting, "\x01\x02\x03", "its first line is not"},
        {"the lighting's, cut inside a value", lighting, header + "colour\tff8000\ninterval\t5",
         "it ends inside line 3 (cut short"},
        {"larger than the reader takes", vista, header + std::string((1 << 20) + 1, 'x'), "larger than 1 MiB"},
        {"a folder in its place", vista, "", "cannot be read; cannot copy it aside"},
        {"kept for another headset", vista, header + "1 EQ_Slider1 -\t7\n", ""},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.name);
        const fs::path state = Path("kept-" + std::to_string(i));
        const fs::path kept = state / row.folder / "Headset.values";
        fs::create_directories(kept.parent_path());
        if (row.text.empty()) {
            fs::create_directories(kept);
        } else {
            std::ofstream(kept, std::ios::binary) << row.text;
        }
        Write("exit.script", "exit\n");
        orvhost::HostOptions options;
        options.stateFolder = state.string();
        options.script = Path("exit.script");
        testing::internal::CaptureStdout();
        const auto [status, err] = Run(options);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, orvhost::kExitOk) << err << out;
        if (*row.why == '\0') {
            EXPECT_EQ(err, "");
            EXPECT_FALSE(fs::exists(kept.string() + ".broken"));
            continue;
        }
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_TRUE(err.starts_with("orvhost: " + kept.string() + ": " + row.why)) << err;
        EXPECT_NE(err.find("the panel's own settings are kept"), std::string::npos) << err;
        if (!row.text.empty()) {
            std::ifstream copy(kept.string() + ".broken", std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), std::istreambuf_iterator<char>()), row.text);
            EXPECT_NE(err.find("copied to Headset.values.broken"), std::string::npos) << err;
        }
    }
}

// What a panel run leaves in its state folder is what its help says: its
// settings (setting.ini) and the headset's values beside each stand-in
// library (Headset.values), and no registry.
TEST_F(PanelCommandTest, WhatAPanelRunWritesIsWhatItsHelpSays) {
    Write("change.script", "click BtnExit\npage HeadPhoneVol\nslide LeftChannel 30\n");
    orvhost::HostOptions options;
    options.stateFolder = Path("state");
    options.script = Path("change.script");
    testing::internal::CaptureStdout();
    const auto [status, err] = Run(options);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, orvhost::kExitOk) << err;
    std::vector<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(Path("state"))) {
        const std::string name = entry.path().filename().string();
        if (name == "setting.ini" || name == "Headset.values" || name.starts_with("registry"))
            written.push_back(fs::relative(entry.path(), Path("state")).string());
    }
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{
                           "panel-machine/C/Program Files/Orvanta RGB 7.1/Driver/KVHID/Headset.values",
                           "panel-machine/C/Program Files/Orvanta RGB 7.1/Driver/x64/vista/Headset.values",
                           "panel-machine/C/ProgramData/Orvanta RGB 7.1/setting.ini"}));
    const std::string help = orvhost::HelpText(orvhost::Command::Panel, false);
    for (const char* said : {"writes its settings (setting.ini)", "(Headset.values beside each)", "writes no registry"})
        EXPECT_NE(help.find(said), std::string::npos) << said << "\n" << help;
    const std::string whole = orvhost::HelpText(orvhost::Command::Demo, true);
    EXPECT_EQ(whole.find("the registry written"), std::string::npos) << whole;
}

}  // namespace

namespace {

// Not a row of its own: the program a test program's SIGTERM is sent to
// (panel_command_desktop_test.cpp starts it). It holds a headless panel run
// awaiting a file that never comes, in the state folder ORV_HELD_PANEL_STATE
// names, as a row's run that does not end would; the signal must end the
// whole program, the run inside it too.
TEST(PanelCommandChild, DISABLED_HoldsAPanelRunAwaitingAFile) {
    const char* state = std::getenv("ORV_HELD_PANEL_STATE");
    ASSERT_NE(state, nullptr) << "started by hand: set ORV_HELD_PANEL_STATE to a folder";
    const fs::path script = fs::path(state).parent_path() / "held.script";
    std::ofstream(script) << "await " << (fs::path(state).parent_path() / "never").string() << "\n";
    orvhost::HostOptions options;
    options.headless = true;
    options.stateFolder = state;
    options.script = script.string();
    orvhost::RunPanelCommand(options);
    ADD_FAILURE() << "the panel run ended without its file";
}

}  // namespace
