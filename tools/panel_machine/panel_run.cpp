#include "tools/panel_machine/panel_run.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>

#include "panel/shell/lumivane_dlg.h"
#include "platform/kernel/clock.h"
#include "panel/shell/main_dialog_handler.h"
#include "panel/shell/main_window_messages.h"
#include "panel/program/panel_windows.h"
#include "platform/base/text_conversion.h"
#include "platform/ui/afx_dialog.h"
#include "platform/ui/layered_snapshot.h"
#include "platform/ui/presenter.h"
#include "platform/ui/process.h"
#include "platform/ui/system_info_command_line.h"
#include "platform/ui/sync_api.h"
#include "platform/ui/timer_api.h"
#include "platform/ui/window_api.h"
#include "tools/panel_machine/panel_input.h"
#include "tools/panel_machine/panel_machine.h"

namespace panel_machine {
namespace {

// How often a real-time run looks whether a wait has ended.
constexpr DWORD kRealTimePollMs = 20;

// How many times a virtual-time wait lets the program's queue go first
// before it moves the clock anyway: a program that posts to itself for
// ever must not hold the script.
constexpr int kMaxQueueRounds = 64;

// True while the UI thread's queue holds messages posted or input for it,
// looked for around paint and timers: those come only when the queue is
// empty, and a timer is what a wait makes due.
bool HasQueuedMessages() {
    constexpr UINT kRanges[][2] = {{0, WM_PAINT - 1}, {WM_PAINT + 1, WM_TIMER - 1}, {WM_TIMER + 1, 0xFFFFFFFFu}};
    MSG queued{};
    for (const auto& range : kRanges)
        if (PeekMessageW(&queued, nullptr, range[0], range[1], PM_NOREMOVE)) return true;
    return false;
}

// The process's executable, command line and the environment every
// Windows process inherits.
void StartAsTheShellDoes(ui::Process& process, const std::u16string& switches) {
    process.SetImagePath(kExecutable);
    process.SetCommandLine(CommandLine(switches));
    process.SetEnvironmentVariable(u"ProgramFiles", kProgramFiles);
}

// Starts the program in a process of its own on this machine, as a second
// start of it does; its exit code.
int StartAgain(const std::u16string& switches) {
    ui::Process other(kernel::CurrentMachine());
    ui::ProcessScope scope(other);
    other.StartProgram();  // a new process: nothing runs there yet
    StartAsTheShellDoes(other, switches);
    CPanelWindows windows;
    CLumivaneApp app(&windows);
    return AfxWinMain(nullptr, nullptr, GetCommandLineW(), SW_SHOWNORMAL);
}

bool IsModalDialog(HWND window) {
    auto* dialog = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(window));
    return dialog != nullptr && ::IsWindow(window) && dialog->ContinueModal();
}

// Every dialog of the thread that runs its modal loop now (the main
// window's own among them).
BOOL CollectModalDialog(HWND window, LPARAM found) {
    if (IsModalDialog(window)) reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
    return TRUE;
}

std::vector<HWND> ModalDialogs() {
    std::vector<HWND> found;
    EnumWindows(&CollectModalDialog, reinterpret_cast<LPARAM>(&found));
    return found;
}


// The program's windows, and the steps run inside the main window's modal
// loop. Each step comes with a timer message to the UI thread itself (the
// loop hands it to its procedure), one at a time until the steps are done.
// A wait moves a virtual clock at once, after the program has handled what
// it had queued (the timers it made due fire before the next step), and
// lets real time pass otherwise.
//
// A step may open a modal dialog (a click on a button that opens one, or
// input that lets a message the program had posted be handled): that
// dialog's loop then holds the step. A watcher timer that lives while the
// step runs finds the new dialog from inside its loop; the step is told as
// done, and the next steps run there, over the dialog, until one of them
// closes it (or the exit step closes it with the program). A dialog that
// opens between two steps (a message the first left behind) is found when
// the second is about to run, and told for the first. Nothing waits for a
// person.
class ScriptedWindows final : public CPanelWindows {
public:
    explicit ScriptedWindows(const PanelRun& run) : run_(run) {}

    void RunMainDialog(CLumivaneApp& app) override {
        app_ = &app;
        running_ = this;
        // The first step waits until the program has gone idle: what its
        // start posted (the welcome message, at every start until its box is ticked) is handled
        // first, as it is before a person can act on the window.
        if (!run_.steps.empty() || run_.exitAfterSteps) Schedule(When::WhenIdle);
        if (run_.secondStarts != nullptr) run_.secondStarts->Open(&StartAgain);
        CLumivaneDlg::Run(app);
        if (run_.secondStarts != nullptr) run_.secondStarts->Close();
        running_ = nullptr;
        for (; next_ < run_.steps.size(); ++next_)
            if (run_.report) run_.report(run_.steps[next_], kPanelEnded);
        app_ = nullptr;
    }

private:
    enum class When { AtOnce, WhenIdle, AfterPoll };

    // A step in progress: the modal dialogs that stood when it began, its
    // watcher, and the dialog whose loop now holds it, when one opened.
    struct StepInProgress {
        std::vector<HWND> modalAtStart;
        UINT_PTR watcher = 0;
        HWND heldBy = nullptr;
        size_t step = 0;
    };

    static void OnTick(HWND, UINT, UINT_PTR timer, DWORD) {
        if (running_ != nullptr) running_->Tick(timer);
    }

    void Tick(UINT_PTR timer) {
        if (timer == 0) {
            posted_ = false;
        } else if (timer == timer_) {
            KillTimer(nullptr, timer_);
            timer_ = 0;
        } else if (!IsWatcher(timer)) {
            KillTimer(nullptr, timer);  // a timer of a step that has ended
            return;
        }
        Step();
    }

    bool IsWatcher(UINT_PTR timer) const {
        for (const StepInProgress& each : inProgress_)
            if (each.watcher == timer) return true;
        return false;
    }

    // One tick at a time: a tick already on its way drives the next step.
    // At once: posted, ahead of what comes later; when idle: a timer, which
    // comes only once the queue is empty (a modal dialog shows then); after
    // a poll: a real-time wait looks again.
    void Schedule(When when) {
        if (posted_ || timer_ != 0) return;
        if (when == When::AtOnce) {
            posted_ = PostThreadMessageW(GetCurrentThreadId(), WM_TIMER, 0,
                                         reinterpret_cast<LPARAM>(&ScriptedWindows::OnTick)) != FALSE;
            return;
        }
        timer_ = SetTimer(nullptr, 0, when == When::WhenIdle ? 1 : kRealTimePollMs, &ScriptedWindows::OnTick);
    }

    // False while a step in progress holds the thread in its own handling
    // of input (a tick that comes then is not for the next step), and while
    // the dialog that holds a step has not shown yet.
    bool NextStepMayRun() {
        if (inProgress_.empty()) return true;
        StepInProgress& current = inProgress_.back();
        if (current.heldBy == nullptr) {
            for (HWND dialog : ModalDialogs())
                if (std::find(current.modalAtStart.begin(), current.modalAtStart.end(), dialog) ==
                    current.modalAtStart.end())
                    current.heldBy = dialog;
            if (current.heldBy == nullptr) return false;
            KillTimer(nullptr, current.watcher);
            current.watcher = 0;
            told_.push_back(current.heldBy);
            if (run_.report) run_.report(run_.steps[current.step], kDialogOpened);
        }
        // Closed again: the held step goes on, and schedules the next.
        if (!IsModalDialog(current.heldBy)) return false;
        // The next step acts on what a person sees: the dialog shows once
        // its loop has gone idle.
        if (!::IsWindowVisible(current.heldBy)) {
            Schedule(When::AfterPoll);
            return false;
        }
        return true;
    }

    void Step() {
        if (!NextStepMayRun() || exiting_ || (next_ >= run_.steps.size() && !run_.exitAfterSteps)) return;
        auto* dialog = dynamic_cast<CLumivaneDlg*>(app_->m_pMainWnd);
        if (GetTickCount() < resumeAt_ || StillAwaiting()) {
            // A timer, not a post: the queue goes idle while the wait lasts,
            // so the main window shows (a modal loop shows it when idle).
            Schedule(When::AfterPoll);
            return;
        }
        if (dialog == nullptr || dialog->m_hWnd == nullptr) {
            Sleep(kRealTimePollMs);
            Schedule(When::AtOnce);
            return;
        }
        if (next_ < run_.steps.size() && LetsTheQueueGoFirst(run_.steps[next_])) {
            Schedule(When::AtOnce);
            return;
        }
        TellDialogsOpenedMeanwhile(dialog->m_hWnd);
        // The next step acts on what a person sees: a dialog that opened
        // meanwhile (the welcome message at the start) shows once its loop
        // has gone idle, which a timer due at once can come before.
        if (next_ < run_.steps.size() && ADialogOpenedIsYetToShow()) {
            Schedule(When::AfterPoll);
            return;
        }
        if (next_ >= run_.steps.size()) {
            dialog->PostMessage(WM_COMMAND, kCmdExit, 0);
            exiting_ = true;
            return;
        }
        const size_t index = next_++;
        const PanelStep& step = run_.steps[index];
        inProgress_.push_back({ModalDialogs(), SetTimer(nullptr, 0, 1, &ScriptedWindows::OnTick), nullptr, index});
        const std::string outcome = Do(*dialog, step);
        const StepInProgress ended = inProgress_.back();
        inProgress_.pop_back();
        if (ended.watcher != 0) KillTimer(nullptr, ended.watcher);
        // Held by a dialog, the step was told as done when the dialog opened.
        if (ended.heldBy == nullptr && run_.report) run_.report(step, outcome);
        told_ = ModalDialogs();
        // A step held by a dialog ends after the steps run over it.
        lastStep_ = lastStep_ == kNoStep ? index : std::max(lastStep_, index);
        if (step.kind == StepKind::Exit) exiting_ = true;
        if (exiting_) return;
        if (next_ >= run_.steps.size()) {
            if (run_.exitAfterSteps) Schedule(When::AtOnce);
            return;
        }
        // A picture of what a person would see, and a person's click, wait
        // for the program to go idle first: a modal dialog (the welcome
        // message) shows only then. So does any step after a second start:
        // what it handed the running program (come forward, or close with
        // "/q") is done before anyone acts again.
        const StepKind coming = run_.steps[next_].kind;
        const bool asPersonSees = run_.pictures == PictureScope::ScreenOverMainWindow && coming == StepKind::Snapshot;
        Schedule(asPersonSees || coming == StepKind::Click || coming == StepKind::Slide || step.kind == StepKind::Second
                     ? When::WhenIdle
                     : When::AtOnce);
    }

    // A modal dialog that opened since the last step ended, outside any
    // step (a message that step or the program's start had posted, handled
    // before this tick), stands for the steps to come: told for that step,
    // or for the start.
    void TellDialogsOpenedMeanwhile(HWND mainWindow) {
        const std::vector<HWND> now = ModalDialogs();
        bool opened = false;
        for (HWND each : now) {
            if (each == mainWindow || std::find(told_.begin(), told_.end(), each) != told_.end()) continue;
            opened = true;
            yetToShow_.push_back(each);
        }
        told_ = now;
        if (!opened) return;
        if (run_.dialogOpened) run_.dialogOpened(lastStep_ != kNoStep ? &run_.steps[lastStep_] : nullptr);
    }

    // Whether a modal dialog told as opened between steps stands and has
    // not shown yet (one shown once, or gone, is not waited for again).
    bool ADialogOpenedIsYetToShow() {
        std::erase_if(yetToShow_, [](HWND each) { return !IsModalDialog(each) || ::IsWindowVisible(each); });
        return !yetToShow_.empty();
    }

    // A wait on virtual time moves the clock at once, inside one message;
    // in a real run the program would handle what it had queued (the
    // messages an input before the wait posted, such as a page asking the
    // main window for another page) long before the time was up. So the
    // wait's tick goes behind them, round after round while they post more.
    bool LetsTheQueueGoFirst(const PanelStep& coming) {
        const bool virtualWait = coming.kind == StepKind::Wait &&
                                 kernel::CurrentMachine().Get<kernel::Clock>().Mode() == kernel::ClockMode::Virtual;
        if (!virtualWait || queueRounds_ >= kMaxQueueRounds || !HasQueuedMessages()) {
            queueRounds_ = 0;
            return false;
        }
        ++queueRounds_;
        return true;
    }

    // True while the awaited file is missing. On virtual time the poll's
    // timer comes due at once: the host's time passes between looks instead.
    // Once it is there, whatever its writer did on the screen before (a
    // test's clicks and keys) is taken first: the screen hands the machine
    // all it sent so far, and the next step waits for the queue to go idle.
    bool StillAwaiting() {
        if (awaited_.empty()) return false;
        std::error_code failed;
        if (std::filesystem::exists(awaited_, failed)) {
            awaited_.clear();
            ui::AwaitScreenInput(kernel::CurrentMachine());
            Schedule(When::WhenIdle);
            return true;
        }
        if (kernel::CurrentMachine().Get<kernel::Clock>().Mode() == kernel::ClockMode::Virtual)
            std::this_thread::sleep_for(std::chrono::milliseconds(kRealTimePollMs));
        return true;
    }

    std::string Do(CLumivaneDlg& dialog, const PanelStep& step) {
        switch (step.kind) {
            case StepKind::Page:
                if (dialog.MainHandler() == nullptr) return "no main handler";
                dialog.MainHandler()->ShowPage(base::Utf8ToUtf16(step.text), false);
                return "shown";
            case StepKind::Second: return "ended with " + std::to_string(StartAgain(base::Utf8ToUtf16(step.text)));
            case StepKind::Snapshot:
                return SavePictureWhole(dialog.m_hWnd, step.text, run_.pictures) ? kSnapshotWritten : "cannot write it";
            case StepKind::Wait: {
                kernel::Clock& clock = kernel::CurrentMachine().Get<kernel::Clock>();
                if (clock.Mode() != kernel::ClockMode::Virtual) {
                    resumeAt_ = GetTickCount() + static_cast<DWORD>(step.milliseconds);
                    return "waiting";
                }
                clock.Advance(std::chrono::milliseconds(step.milliseconds));
                // The time that passed hands out the window's timers that
                // came due before the next step runs: the steps are posted
                // messages, which a queue hands out ahead of any timer.
                MSG due;
                while (PeekMessageW(&due, dialog.m_hWnd, WM_TIMER, WM_TIMER, PM_REMOVE)) DispatchMessageW(&due);
                return "waited";
            }
            case StepKind::Await: awaited_ = step.text; return "awaiting";
            case StepKind::Exit: dialog.PostMessage(WM_COMMAND, kCmdExit, 0); return "closing";
            case StepKind::Click: return ClickControl(dialog, step.text);
            case StepKind::Slide: return SlideControl(dialog, step.text, step.position);
            case StepKind::Type: return TypeText(dialog, step.text);
        }
        return "unknown step";
    }

    static inline ScriptedWindows* running_ = nullptr;
    const PanelRun& run_;
    CLumivaneApp* app_ = nullptr;
    size_t next_ = 0;
    DWORD resumeAt_ = 0;
    std::filesystem::path awaited_;
    std::vector<StepInProgress> inProgress_;
    // The modal dialogs the steps have been told of (or that stood when the
    // last one ended), and the index of the last step that ended.
    static constexpr size_t kNoStep = SIZE_MAX;
    std::vector<HWND> told_;
    std::vector<HWND> yetToShow_;  // dialogs opened between steps, not shown yet
    size_t lastStep_ = kNoStep;
    bool posted_ = false;  // a posted tick is on its way
    UINT_PTR timer_ = 0;   // the timer of the next tick
    bool exiting_ = false;
    int queueRounds_ = 0;
};

}  // namespace

bool SavePictureWhole(HWND window, const std::string& path, PictureScope scope) {
    namespace fs = std::filesystem;
    if (path.empty()) return false;
    const fs::path target(path);
    fs::path partial = target;
    partial += ".partial-" + std::to_string(::getpid());
    std::error_code failed;
    RECT area{};
    const bool saved = scope == PictureScope::MainWindow
                           ? ui::SaveWindowPng(window, partial.string())
                           : GetWindowRect(window, &area) && ui::SaveScreenAreaPng(area, partial.string());
    if (!saved) {
        fs::remove(partial, failed);
        return false;
    }
    fs::rename(partial, target, failed);
    if (!failed) return true;
    std::error_code ignored;
    fs::remove(partial, ignored);
    return false;
}

std::string StepText(const PanelStep& step) {
    switch (step.kind) {
        case StepKind::Page: return "page " + step.text;
        case StepKind::Second: return step.text.empty() ? "second" : "second " + step.text;
        case StepKind::Snapshot: return "snapshot " + step.text;
        case StepKind::Wait: return "wait " + std::to_string(step.milliseconds);
        case StepKind::Await: return "await " + step.text;
        case StepKind::Exit: return "exit";
        case StepKind::Click: return "click " + step.text;
        case StepKind::Slide: return "slide " + step.text + " " + std::to_string(step.position);
        case StepKind::Type: return "type " + step.text;
    }
    return "";
}

int RunPanel(const PanelRun& run) {
    ui::Process& process = ui::DefaultProcess(kernel::CurrentMachine());
    ui::ProcessScope scope(process);
    // Each run is a new start of the program: what an earlier run left in
    // the process's values (its exit flag above all, which would drop this
    // run's exit command) must not reach it.
    if (!process.StartProgram()) return kProgramStillRunning;
    if (run.started) run.started();
    StartAsTheShellDoes(process, run.switches);
    ScriptedWindows windows(run);
    CLumivaneApp app(&windows);
    return AfxWinMain(nullptr, nullptr, GetCommandLineW(), SW_SHOWNORMAL);
}

}  // namespace panel_machine
