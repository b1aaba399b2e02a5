#include "panel_command.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include "end_deadline.h"
#include "host_commands.h"
#include "model_table.h"
#include "second_start_channel.h"
#include "panel/shell/main_window_messages.h"
#include "panel/shell/main_window_state.h"
#include "panel/shell/user_settings.h"
#include "platform/base/text_conversion.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/file_system.h"
#include "platform/kernel/machine.h"
#include "platform/ui/presenter.h"
#include "platform/ui/process.h"
#include "platform/ui/window_api.h"
#include "tools/headset_model/headset_model_text.h"
#include "tools/panel_machine/panel_machine.h"
#include "tools/panel_machine/panel_run.h"

namespace orvhost {
namespace {

namespace fs = std::filesystem;

// Long enough for the first refresh tick after the window stands.
constexpr int kSettleMs = 600;

struct PanelPlan {
    std::string headsetModel;  // the stand-ins' model of the headset the host runs
    std::string modelName;     // its name, as --model gives it
    std::u16string switches;   // the program's command line after its executable
    std::vector<panel_machine::PanelStep> steps;
    std::optional<fs::path> stateFolder;  // the machine's drive lives in "<state>/panel-machine"
    bool headless = false;  // no window even where $DISPLAY names a screen (--headless)
    // Without a display: the main window's picture, written after the steps,
    // and then its picture with the profile strip in the side panel.
    std::optional<fs::path> headlessPicture;
    std::optional<fs::path> headlessStripPicture;
    // The pictures show what a person would see there: the welcome message
    // or a message box over the main window included.
    bool picturesShowDialogs = false;
    bool ownsProcess = false;  // as HostOptions::ownsProcess
};

// A script's size beyond which it is no plan but a wrong file.
constexpr std::uintmax_t kLongestScript = 1 << 20;

// The script's text; false with the reason when it is no readable file of
// a script's size (a folder, a device, a file without read permission).
bool ReadScript(const std::string& path, std::string& text, std::string& error) {
    std::error_code failed;
    const fs::file_status status = fs::status(path, failed);
    if (failed || !fs::exists(status)) {
        error = "cannot read the script " + path + ": no such file";
        return false;
    }
    if (!fs::is_regular_file(status)) {
        error = "cannot read the script " + path + ": not a file";
        return false;
    }
    const std::uintmax_t size = fs::file_size(path, failed);
    if (failed || size > kLongestScript) {
        error = "cannot read the script " + path + ": larger than " + std::to_string(kLongestScript) + " bytes";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    std::string read(static_cast<size_t>(size), '\0');
    if (!file || !file.read(read.data(), static_cast<std::streamsize>(size))) {
        error = "cannot read the script " + path;
        return false;
    }
    text = std::move(read);
    return true;
}

// The machine's drive C lies in the state folder, so the panel's settings
// survive between runs; without one in a temporary folder removed at the end.
class PanelFolder {
public:
    explicit PanelFolder(const std::optional<fs::path>& state) {
        std::error_code failed;
        if (state) {
            root_ = *state / "panel-machine";
        } else {
            std::string pattern = (fs::temp_directory_path(failed) / "orv-panel-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr) return;
            root_ = pattern;
            temporary_ = true;
        }
        fs::create_directories(root_ / "C", failed);
        if (failed) root_.clear();
    }
    ~PanelFolder() {
        std::error_code ignored;
        if (temporary_) fs::remove_all(root_, ignored);
    }
    const fs::path& Root() const { return root_; }

private:
    fs::path root_;
    bool temporary_ = false;
};

// How long a run may take to end once its end is asked for: the program's
// own exit (its settings written) and then the threads of its machine; and
// of that, how long those threads may take after the program has ended.
constexpr auto kEndBound = std::chrono::milliseconds(4500);
constexpr auto kThreadsEndBound = std::chrono::milliseconds(3000);

// SIGINT and SIGTERM end a running panel at once and cleanly: they are
// blocked before the run starts any thread (so no thread takes them), and a
// thread of their own waits for them and sends the main window the exit
// command, so the program leaves as its own exit does, its settings written.
// The run's status is then 128 and the signal's number. Only a signal the
// program handles itself (the host's main does) is taken so: one it leaves
// at its default still ends the whole program at once, the run with it, as
// a test program must end when a time limit sends it SIGTERM. The loss of
// the X screen (its server ended, as at a logout) ends the run the same way,
// with status 1. When several come (a logout sends SIGTERM and takes the
// server away at once) the first decides the status, and from it the
// process ends within kEndBound whatever its threads are doing.
class EndOnSignals {
public:
    explicit EndOnSignals(EndDeadline& deadline) : deadline_(deadline) {
        sigemptyset(&signals_);
        for (const int signal : {SIGINT, SIGTERM}) {
            struct sigaction current {};
            if (sigaction(signal, nullptr, &current) != 0) continue;
            if (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN) sigaddset(&signals_, signal);
        }
        pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
        // A thread that was there before the run does not block them: one
        // it takes is kept for the watcher all the same. Only the signals
        // the program handles itself are taken over: where they end the
        // program (a test program), they still do.
        struct sigaction keep {};
        keep.sa_handler = &EndOnSignals::Keep;
        sigemptyset(&keep.sa_mask);
        if (sigismember(&signals_, SIGINT) == 1) interruptKept_ = sigaction(SIGINT, &keep, &previousInterrupt_) == 0;
        if (sigismember(&signals_, SIGTERM) == 1) terminateKept_ = sigaction(SIGTERM, &keep, &previousTerminate_) == 0;
    }
    ~EndOnSignals() {
        Stop();
        if (interruptKept_) sigaction(SIGINT, &previousInterrupt_, nullptr);
        if (terminateKept_) sigaction(SIGTERM, &previousTerminate_, nullptr);
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    EndOnSignals(const EndOnSignals&) = delete;
    EndOnSignals& operator=(const EndOnSignals&) = delete;

    // Waits for the signals while the panel runs on `machine`.
    void Start(kernel::Machine& machine) {
        watcher_ = std::thread([this, &machine] { Watch(machine); });
    }
    // Before the machine goes.
    void Stop() {
        stopping_ = true;
        if (watcher_.joinable()) watcher_.join();
    }
    // The signal that ended the run, or 0.
    int Caught() const { return std::max(caught_.load(), 0); }
    // The X screen's loss ended the run.
    bool ScreenLost() const { return caught_.load() == kScreenLost; }
    // From the presenter: the X screen is gone.
    void OnScreenLost() {
        if (stopping_) return;  // the run is over
        Note(kScreenLost);
        std::printf("panel: the X screen went away\n");
        std::fflush(stdout);
    }
    // The program's process has started afresh: the main window's state is
    // this run's from now on (the start clears what an earlier run left, so
    // reading it before would race with that clearing).
    void ProgramStarted() { started_ = true; }

private:
    // A signal that comes before the main window stands (the start line is
    // out, the window not yet made) is kept until there is a window to end.
    void Watch(kernel::Machine& machine) {
        kernel::MachineScope scope(machine);
        const timespec poll{0, 100'000'000};
        bool sent = false;
        while (!stopping_) {
            int signal = sigtimedwait(&signals_, nullptr, &poll);
            if (signal <= 0) signal = kept_.exchange(0);
            if (signal > 0) Note(signal);
            if (sent || caught_.load() == 0 || !started_.load()) continue;
            ui::ProcessScope process(ui::DefaultProcess(machine));
            if (HWND main = GetMainWindowState().window.load()) sent = PostMessageW(main, WM_COMMAND, kCmdExit, 0) != FALSE;
        }
    }

    // A cause that comes while the first is handled changes nothing.
    void Note(int cause) {
        int none = 0;
        if (!caught_.compare_exchange_strong(none, cause)) return;
        const int status = cause == kScreenLost ? kExitDevice : 128 + cause;
        const std::string asked = cause == kScreenLost ? "the X screen went away" : sigabbrev_np(cause);
        deadline_.Arm(EndDeadline::Clock::now() + kEndBound, status, "panel: ended (" + std::to_string(status) + ")\n",
                      "orvhost: the panel did not end within " + std::to_string(kEndBound.count()) + " ms after " +
                          (cause == kScreenLost ? asked : "SIG" + asked) +
                          ": the process ends without it (its settings may be unwritten)\n");
    }

    static void Keep(int signal) { kept_.store(signal); }

    static constexpr int kScreenLost = -1;
    static inline std::atomic<int> kept_{0};  // lock-free, so a handler may store into it
    EndDeadline& deadline_;
    sigset_t signals_{};
    sigset_t previous_{};
    struct sigaction previousInterrupt_ {};
    struct sigaction previousTerminate_ {};
    bool interruptKept_ = false;
    bool terminateKept_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> started_{false};
    std::atomic<int> caught_{0};  // the first signal, kScreenLost, or 0
    std::thread watcher_;
};

// The start line's ways to end the program on the X screen: with the tray
// on (the setting as this start reads it) its close button only hides the
// window, and the tray menu's Exit ends it; without the tray the close
// button ends it.
std::string WaysToEnd() {
    const CUserSettings settings(std::u16string(panel_machine::kAppDataFolder) + u"setting.ini", u"");
    return std::string("X screen (") + (settings.systemTray != 0 ? "the tray menu's Exit" : "its close button") +
           ", Ctrl-C or SIGTERM ends it)";
}

// The panel describes the headset the host runs (--model): the stand-ins
// answer from that headset's model. kExitOk, or the status after one line.
int PlanHeadset(const HostOptions& options, PanelPlan& plan) {
    const ModelRow* row = options.model.empty() ? &DefaultModel() : FindModel(options.model);
    if (row == nullptr) return Complain(kExitBadInput, "unknown model '" + options.model + "' (see 'orvhost models')");
    headset_model::HeadsetFacts facts;
    std::string error;
    if (!headset_model::FactsOf(row->make(), facts, error)) return Complain(kExitDevice, error);
    plan.headsetModel = headset_model::ModelText(facts);
    plan.modelName = std::string(row->name);
    return kExitOk;
}

int RunPlannedWithin(const PanelPlan& plan, bool& onDisplay, EndDeadline& deadline) {
    EndOnSignals signals(deadline);
    kernel::Machine machine;
    // A person at the screen needs real time; a headless run is on virtual
    // time, which moves on whenever the panel waits.
    const bool display = !plan.headless && std::getenv("DISPLAY") != nullptr;
    if (display) machine.Get<kernel::Clock>().UseRealTime();
    kernel::MachineScope scope(machine);
    onDisplay = ui::StartPresenter(machine, display ? ui::PresenterKind::X11 : ui::PresenterKind::Headless,
                                   [&signals] { signals.OnScreenLost(); }) == ui::PresenterKind::X11;
    PanelFolder folder(plan.stateFolder);
    if (folder.Root().empty()) return Complain(kExitDevice, "cannot make the panel machine's folder");
    machine.Get<kernel::FileSystem>().SetRoot(folder.Root());
    std::string error;
    if (!panel_machine::InstallPanel(machine, plan.headsetModel, error)) return Complain(kExitDevice, error);
    for (const std::string& line : panel_machine::SetBrokenKeptValuesAside(machine))
        Complain(kExitOk, line + "; the headset starts with the values it reads there, the panel's own settings are kept");

    // A second start from another host process on the same state folder
    // comes to this run's machine.
    SecondStartListener listener;
    panel_machine::SecondStartInbox inbox;
    // Without its socket the panel still runs: one line says it takes no
    // second starts from the host, and why.
    if (plan.stateFolder && !listener.Open(*plan.stateFolder, plan.modelName, error)) Complain(kExitOk, error);

    panel_machine::PanelRun run;
    run.switches = plan.switches;
    run.secondStarts = &inbox;
    run.steps = plan.steps;
    if (plan.picturesShowDialogs) run.pictures = panel_machine::PictureScope::ScreenOverMainWindow;
    if (!onDisplay && plan.headlessPicture) {
        run.steps.push_back({panel_machine::StepKind::Wait, "", kSettleMs});
        run.steps.push_back({panel_machine::StepKind::Snapshot, plan.headlessPicture->string()});
    }
    if (!onDisplay && plan.headlessStripPicture) {
        // As a person would: the welcome message (when it stands) closed,
        // then the side panel switched to the strip.
        run.steps.push_back({panel_machine::StepKind::Click, "BtnExit"});
        run.steps.push_back({panel_machine::StepKind::Click, "PanelSwitchButton"});
        run.steps.push_back({panel_machine::StepKind::Wait, "", kSettleMs});
        run.steps.push_back({panel_machine::StepKind::Snapshot, plan.headlessStripPicture->string()});
    }
    // Without a display nobody closes the window: the run ends after its steps.
    run.exitAfterSteps = !onDisplay;
    std::optional<std::string> unwritten;  // why the first picture asked for is not there
    run.report = [&unwritten](const panel_machine::PanelStep& step, const std::string& outcome) {
        std::printf("panel: %s: %s\n", panel_machine::StepText(step).c_str(), outcome.c_str());
        std::fflush(stdout);
        if (step.kind == panel_machine::StepKind::Snapshot && outcome != panel_machine::kSnapshotWritten && !unwritten)
            unwritten = outcome == panel_machine::kPanelEnded
                            ? "the picture " + step.text + " was not taken: the panel had ended before it"
                            : "cannot write the picture " + step.text;
    };
    run.dialogOpened = [](const panel_machine::PanelStep* after) {
        std::printf("panel: %s: %s\n", after != nullptr ? panel_machine::StepText(*after).c_str() : "start",
                    panel_machine::kDialogOpened);
        std::fflush(stdout);
    };
    run.started = [&signals] { signals.ProgramStarted(); };
    std::printf("panel: started on the %s\n", onDisplay ? WaysToEnd().c_str() : "headless machine");
    std::fflush(stdout);
    signals.Start(machine);
    listener.Start(machine, inbox);
    const int code = panel_machine::RunPanel(run);
    // The program has ended, its settings written: what is left gets a
    // bound (its threads: the listener, the watcher, the machine's).
    const auto statusNow = [&] {
        const int caught = signals.Caught();
        return caught != 0 ? 128 + caught : signals.ScreenLost() || code != 0 || unwritten ? kExitDevice : kExitOk;
    };
    const auto armThreadsEnd = [&deadline](int status, const std::string& outLine) {
        // Appended piece by piece: g++'s -O3 misreads a literal + string
        // chain here as writing past a short string's buffer.
        std::string errLine = "orvhost: a thread of the panel's machine did not end within ";
        errLine += std::to_string(kThreadsEndBound.count());
        errLine += " ms after the panel ended: the process ends without it (the panel's settings are written)\n";
        deadline.Arm(EndDeadline::Clock::now() + kThreadsEndBound, status, outLine, errLine);
    };
    armThreadsEnd(statusNow(), "panel: ended (" + std::to_string(statusNow()) + ")\n");
    listener.Stop();
    signals.Stop();
    const int status = statusNow();
    std::printf("panel: ended (%d)\n", status);
    std::fflush(stdout);
    armThreadsEnd(status, "");
    if (signals.Caught() == 0 && !signals.ScreenLost() && unwritten) return Complain(kExitDevice, *unwritten);
    return status;
}

// The panel's run, then its machine's end, within the bounds above.
int RunPlanned(const PanelPlan& plan, bool& onDisplay) {
    EndDeadline deadline(plan.ownsProcess);
    const int status = RunPlannedWithin(plan, onDisplay, deadline);
    deadline.Disarm();
    return status;
}

}  // namespace

int RunPanelCommand(const HostOptions& options) {
    StateFolderLock lock;
    return RunPanelCommand(options, lock);
}

int RunPanelCommand(const HostOptions& options, StateFolderLock& lock) {
    PanelPlan plan;
    plan.ownsProcess = options.ownsProcess;
    if (options.stateFolder) plan.stateFolder = fs::path(*options.stateFolder);
    plan.headless = options.headless;
    if (options.script) {
        std::string text, error;
        if (!ReadScript(*options.script, text, error)) return Complain(kExitBadInput, error);
        if (!panel_machine::ParsePanelScript(text, plan.steps, error, &panel_machine::IsSkinPage))
            return Complain(kExitBadInput, *options.script + ": " + error);
    }
    if (int code = PlanHeadset(options, plan); code != kExitOk) return code;
    // A panel already running on the folder takes this start as a second
    // start of its program.
    bool secondStart = false;
    const auto inUse = [&options, &secondStart](const std::string& refusal) {
        secondStart = true;
        return StartInRunningPanel(options, refusal);
    };
    if (int code = HoldStateFolder(options, lock, inUse); code != kExitOk || secondStart) return code;
    plan.switches = base::Utf8ToUtf16(SwitchesLine(options.arguments));
    if (options.snapshot) {
        plan.picturesShowDialogs = true;
        plan.steps.push_back({panel_machine::StepKind::Wait, "", kSettleMs});
        plan.steps.push_back({panel_machine::StepKind::Snapshot, *options.snapshot});
        plan.steps.push_back({panel_machine::StepKind::Exit, ""});
    }
    bool onDisplay = false;
    return RunPlanned(plan, onDisplay);
}

int ShowPanelAfterDemo(const HostOptions& options, const fs::path& folder) {
    PanelPlan plan;
    plan.ownsProcess = options.ownsProcess;
    if (int code = PlanHeadset(options, plan); code != kExitOk) return code;
    if (options.stateFolder) plan.stateFolder = fs::path(*options.stateFolder);
    plan.headless = options.headless;
    const fs::path picture = fs::absolute(folder) / "panel-main-window.png";
    const fs::path stripPicture = fs::absolute(folder) / "panel-profile-strip.png";
    // A picture left by an earlier run must not pass for this run's.
    std::error_code ignored;
    fs::remove(picture, ignored);
    fs::remove(stripPicture, ignored);
    // On a display the window stays until it is closed; the pictures are
    // for a run without one.
    plan.headlessPicture = picture;
    plan.headlessStripPicture = stripPicture;
    plan.picturesShowDialogs = true;
    std::printf("\n");
    bool onDisplay = false;
    const int code = RunPlanned(plan, onDisplay);
    if (!onDisplay && fs::exists(picture)) std::printf("wrote the panel's main window to %s\n", picture.c_str());
    if (!onDisplay && fs::exists(stripPicture))
        std::printf("wrote the panel's main window with its profile strip to %s\n", stripPicture.c_str());
    return code;
}

}  // namespace orvhost
