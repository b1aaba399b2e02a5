#pragma once
// The steps a panel run follows once its main window stands, one per line:
//   page NAME            show that page, as the device list does
//   second [SWITCHES]    start the program again with those switches; it
//                        hands them to the running panel and ends
//   snapshot FILE.png    save the main window's picture
//   click NAME           click the control of that name as a person would:
//                        in the dialog open over the main window when it
//                        holds one, else in the main window (its page too)
//   slide NAME POSITION  drag that slider's thumb until it stands at the
//                        position (a whole number in the slider's range)
//   type TEXT            type the text, a character at a time, into the
//                        control that has the keyboard (a text box clicked)
//   wait MILLISECONDS    let the panel run that long
//   await FILE           let the panel run until that file exists (the
//                        go-ahead of whoever watches the panel)
//   exit                 close the panel as its exit command does
// A '#' at the start of a line or after a blank starts a comment, which
// runs to the line's end; a '#' inside a word ("shot#2.png") is the
// word's. Blank lines and comment lines are skipped.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace panel_machine {

enum class StepKind { Page, Second, Snapshot, Wait, Await, Exit, Click, Slide, Type };

struct PanelStep {
    StepKind kind;
    std::string text;  // the page, the switches, the file or the control
    int milliseconds = 0;
    int position = 0;  // where a slide step leaves its slider
    bool operator==(const PanelStep&) const = default;
};

// False, with the line number and the reason in `error` and `steps` left
// as it was, for a script it cannot follow. `isPage`, when given, tells
// the pages the panel has: a page step naming another is such a line.
bool ParsePanelScript(const std::string& script, std::vector<PanelStep>& steps, std::string& error,
                      const std::function<bool(std::string_view)>& isPage = {});

}  // namespace panel_machine
