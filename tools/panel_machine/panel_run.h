#pragma once
// Runs the panel program on the current machine (the panel installed) as
// the framework runs it, in the machine's first process: its application
// object with the program's real windows, its modal main window as the
// main loop. Once the main window stands and the program has handled what
// its start posted (as a person first acts on it), the steps run on the UI
// thread, one each tick, and the run ends when the program does. Every step
// ends: a modal dialog that opens during one (a dialog a click opens) or
// right after it is told as its outcome, one that opened as the program
// started (the welcome message) is told before the first step, and such a
// dialog stands for the next steps, which run over it until one of them
// closes it. Steps the program ended before are told as not run.
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/window_types.h"
#include "tools/panel_machine/panel_script.h"
#include "tools/panel_machine/second_start_inbox.h"

namespace panel_machine {

// What a snapshot step pictures: the main window's own picture, or the
// screen where the main window stands (the dialogs open over it included).
enum class PictureScope { MainWindow, ScreenOverMainWindow };

struct PanelRun {
    std::u16string switches;  // the command line after the executable
    std::vector<PanelStep> steps;
    PictureScope pictures = PictureScope::MainWindow;
    // Told each step as it is done (or why it could not be), on the UI thread.
    std::function<void(const PanelStep& step, const std::string& outcome)> report;
    // Told once the program's process has started afresh: from then on its
    // process-wide values are this run's, and another thread may read them.
    std::function<void()> started;
    // Told when a modal dialog opened after a step had ended, before the
    // next one (a message the step left behind, handled in between), with
    // that step; with none when it opened as the program started (the
    // welcome message, at every start until its box is ticked). It stands
    // for the next steps.
    std::function<void(const PanelStep* after)> dialogOpened;
    // Close the program, as the exit step does, once the steps are done
    // (nobody is there to close it). The closing is no step: it is not told.
    bool exitAfterSteps = false;
    // Second starts asked for from outside the run, when given: carried out
    // on the UI thread while the main window's loop runs, as the `second`
    // step does (the inbox is opened and closed by the run).
    SecondStartInbox* secondStarts = nullptr;
};

// A step's outcome when a modal dialog opened during it; what the run says
// of one that opened after it.
inline constexpr const char* kDialogOpened = "a dialog opened; it stands for the next steps";

// The outcome of each step the program ended before (after an exit step,
// a second start with "/q", a signal).
inline constexpr const char* kPanelEnded = "not run: the panel has ended";

// A snapshot step's outcome when the picture stands complete in its file.
inline constexpr const char* kSnapshotWritten = "written";

// The main window's picture, written beside `path` and renamed over it: a
// write that fails leaves no file and an older picture as it was.
bool SavePictureWhole(HWND window, const std::string& path, PictureScope scope = PictureScope::MainWindow);

// RunPanel's answer when a program still runs in the machine's first
// process (a run started from inside another): none is started.
inline constexpr int kProgramStillRunning = -1;

// The program's exit code. Each run starts the program afresh in the
// machine's first process, as a new process would: nothing the previous
// run left in its process-wide values remains. The values the run leaves
// stay readable after it until the next run.
int RunPanel(const PanelRun& run);

// The step's line as a script holds it.
std::string StepText(const PanelStep& step);

}  // namespace panel_machine
