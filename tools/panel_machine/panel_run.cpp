#include "tools/panel_machine/panel_run.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "panel/shell/lumivane_dlg.h"
#include "platform/kernel/clock.h"
#include "panel/shell/main_dialog_handler.h"
#include "panel/shell/main_window_messages.h"
#include "panel/program/panel_windows.h"
#include "platform/base/text_conversion.h"
#include "platform/ui/layered_snapshot.h"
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

// Starts the program in a process of its own on this machine, as a second
// start of it does; its exit code.
int StartAgain(const std::u16string& switches) {
    ui::Process other(kernel::CurrentMachine());
    ui::ProcessScope scope(other);
    other.SetImagePath(kExecutable);
    other.SetCommandLine(CommandLine(switches));
    CPanelWindows windows;
    CLumivaneApp app(&windows);
    return AfxWinMain(nullptr, nullptr, GetCommandLineW(), SW_SHOWNORMAL);
}

// The program's windows, and the steps run inside the main window's modal
// loop. Each step is a timer message posted to the UI thread itself (the
// loop hands it to its procedure), posted again until the steps are done.
// A wait moves a virtual clock at once, after the program has handled what
// it had queued (the timers it made due fire before the next step), and
// lets real time pass otherwise.
class ScriptedWindows final : public CPanelWindows {
public:
    explicit ScriptedWindows(const PanelRun& run) : run_(run) {}

    void RunMainDialog(CLumivaneApp& app) override {
        app_ = &app;
        running_ = this;
        if (!run_.steps.empty()) PostTick();
        CLumivaneDlg::Run(app);
        running_ = nullptr;
        app_ = nullptr;
    }

private:
    static void OnTick(HWND, UINT, UINT_PTR timer, DWORD) {
        // A real-time wait comes back through a one-shot thread timer.
        if (timer != 0) KillTimer(nullptr, timer);
        if (running_ != nullptr) running_->Step();
    }
    static void PostTick() {
        PostThreadMessageW(GetCurrentThreadId(), WM_TIMER, 0, reinterpret_cast<LPARAM>(&ScriptedWindows::OnTick));
    }

    void Step() {
        // A step that pumps messages (a second start) must not start another.
        if (busy_ || next_ >= run_.steps.size()) return;
        auto* dialog = dynamic_cast<CLumivaneDlg*>(app_->m_pMainWnd);
        if (GetTickCount() < resumeAt_ || StillAwaiting()) {
            // A timer, not a post: the queue goes idle while the wait lasts,
            // so the main window shows (a modal loop shows it when idle).
            SetTimer(nullptr, 0, kRealTimePollMs, &ScriptedWindows::OnTick);
            return;
        }
        if (dialog == nullptr || dialog->m_hWnd == nullptr) {
            Sleep(kRealTimePollMs);
            PostTick();
            return;
        }
        if (LetsTheQueueGoFirst(run_.steps[next_])) {
            PostTick();
            return;
        }
        busy_ = true;
        const PanelStep& step = run_.steps[next_++];
        const std::string outcome = Do(*dialog, step);
        if (run_.report) run_.report(step, outcome);
        busy_ = false;
        if (next_ >= run_.steps.size() || step.kind == StepKind::Exit) return;
        // A picture of what a person would see, and a person's click, wait
        // for the program to go idle first: a modal dialog (the welcome
        // message) shows only then.
        const StepKind coming = run_.steps[next_].kind;
        const bool asPersonSees = run_.pictures == PictureScope::ScreenOverMainWindow && coming == StepKind::Snapshot;
        if (asPersonSees || coming == StepKind::Click || coming == StepKind::Slide)
            SetTimer(nullptr, 0, 1, &ScriptedWindows::OnTick);
        else
            PostTick();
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
    bool StillAwaiting() {
        if (awaited_.empty()) return false;
        std::error_code failed;
        if (std::filesystem::exists(awaited_, failed)) {
            awaited_.clear();
            return false;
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
            case StepKind::Type: return TypeText(step.text);
        }
        return "unknown step";
    }

    static inline ScriptedWindows* running_ = nullptr;
    const PanelRun& run_;
    CLumivaneApp* app_ = nullptr;
    size_t next_ = 0;
    DWORD resumeAt_ = 0;
    std::filesystem::path awaited_;
    bool busy_ = false;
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
    process.SetImagePath(kExecutable);
    process.SetCommandLine(CommandLine(run.switches));
    ScriptedWindows windows(run);
    CLumivaneApp app(&windows);
    return AfxWinMain(nullptr, nullptr, GetCommandLineW(), SW_SHOWNORMAL);
}

}  // namespace panel_machine
