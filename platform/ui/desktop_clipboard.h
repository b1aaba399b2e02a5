#pragma once
// The desktop's clipboard behind the machine's. A machine whose screen is
// a desktop of other programs shares its clipboard text (CF_UNICODETEXT)
// with them: the machine's clipboard hands its text over at CloseClipboard
// and asks for theirs at GetClipboardData and IsClipboardFormatAvailable.
// Without one (headless) the machine's clipboard is its own. The machine's
// clipboard never holds its lock while it calls in here: an answer can wait
// on another program.
#include <memory>
#include <string>

#include "platform/kernel/machine.h"

namespace ui {

enum class DesktopAnswer {
    Ours,     // the machine owns the desktop's clipboard: its own copy is the text
    Text,     // another program's text (or, when only asked whether there is text, that it has some)
    NoText,   // nobody offers text
    Refused,  // the owner did not answer in time, or its text was too large or malformed
};

struct DesktopRead {
    DesktopAnswer answer = DesktopAnswer::Refused;
    std::u16string text;  // Text, when the text was wanted
};

class DesktopClipboard {
public:
    virtual ~DesktopClipboard() = default;
    // The machine's new clipboard text; returns once the desktop took it (or gave up).
    virtual void Offer(std::u16string text) = 0;
    // The desktop's text when `textWanted`, else only whether there is some.
    virtual DesktopRead Read(bool textWanted) = 0;
};

// Puts `desktop` behind the machine's clipboard (null: the machine's own again).
void ConnectDesktopClipboard(kernel::Machine& machine, std::shared_ptr<DesktopClipboard> desktop);

}  // namespace ui
