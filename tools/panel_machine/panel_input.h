#pragma once
// What a script's click and slide steps do: a person's pointer on a named
// control of the running panel, through the machine's input (the events
// routed as the window system routes them), each handled before the step
// ends. The control is looked for in the dialog open over the main window
// when it holds one (the welcome message, a message box), else in the main
// window and its page. UI thread only.
#include <string>

class CLumivaneDlg;

namespace panel_machine {

// "clicked", with ", checked" or ", unchecked" afterwards for a check box, a
// radio button or a toggle button (checked before or after the click; a
// push button never is), or why nothing was clicked.
std::string ClickControl(CLumivaneDlg& main, const std::string& name);

// Presses the slider's thumb, moves the pointer along the slider until the
// thumb stands at `position` (or the slider's end), and lets go: "at N"
// where the slider stands then, or why nothing was dragged.
std::string SlideControl(CLumivaneDlg& main, const std::string& name, int position);

// Types the text (UTF-8) a character at a time to the window that has the
// keyboard, each handled before the next: "typed". While a dialog stands
// over the main window with no text box of its own focused, nothing is
// typed and that is said, as click and slide say it.
std::string TypeText(CLumivaneDlg& main, const std::string& text);

}  // namespace panel_machine
