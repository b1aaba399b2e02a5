#pragma once
// Synthesised user input for tests and presenters: the pointer, its buttons
// and wheel, and the keyboard, at screen points. Each event is routed as the
// window system routes real input: to the capture window, else to the
// window under the point through the z-order (layered windows let the mouse
// through where they show nothing); keys and the wheel go to the focus
// window. Activation on click, the cursor shape and dragging follow when
// the owner thread takes the message from its queue.
#include <string>

#include "platform/kernel/machine.h"
#include "platform/ui/window_types.h"

namespace ui {

enum class MouseButton { Left, Right, Middle };

class InputDriver {
public:
    explicit InputDriver(kernel::Machine& machine) : machine_(machine) {}

    void MoveTo(POINT screen);
    void Press(MouseButton button, POINT screen);
    void Release(MouseButton button, POINT screen);
    void Click(MouseButton button, POINT screen);
    void Wheel(int delta, POINT screen);
    void KeyDown(int virtualKey);
    void KeyUp(int virtualKey);
    void PressKey(int virtualKey);      // down and up
    void TypeCharacter(WCHAR character);  // WM_CHAR to the focus window
    // An input method composing `text`: the focus window's context reports it
    // as the result, between WM_IME_STARTCOMPOSITION and WM_IME_ENDCOMPOSITION
    // around a WM_IME_COMPOSITION with GCS_RESULTSTR.
    void ComposeIme(const std::u16string& text);
    // The screen's foreground moved: to another program (null), or to this
    // top-level window while none of the machine's is active (a window
    // manager gave it the keyboard). The owner thread hears it as it takes
    // its next input, as WM_ACTIVATE and WM_ACTIVATEAPP.
    void MoveForeground(HWND topLevel);

private:
    void Button(MouseButton button, bool down, POINT screen);
    kernel::Machine& machine_;
};

}  // namespace ui
