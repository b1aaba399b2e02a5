#pragma once
// Synthesised user input for tests and presenters: the pointer, its buttons
// and wheel, and the keyboard, at screen points. Each event is routed as the
// window system routes real input: to the capture window, else to the
// window under the point through the z-order (layered windows let the mouse
// through where they show nothing); keys and the wheel go to the focus
// window. Activation on click, the cursor shape and dragging follow when
// the owner thread takes the message from its queue.
//
// A presenter hands over what its screen delivered with Deliver instead:
// routed later, in order, as described there.
#include <string>

#include "platform/kernel/machine.h"
#include "platform/ui/window_types.h"

namespace ui {

enum class MouseButton { Left, Right, Middle };

// One event of the pointer, the wheel, the keyboard or the foreground as a
// screen reports it, before the machine has said which window gets it.
struct ScreenInput {
    enum class Kind { Move, ButtonDown, ButtonUp, Wheel, KeyDown, KeyUp, Foreground, ImeResult };
    Kind kind = Kind::Move;
    POINT screen{};                          // Move, ButtonDown, ButtonUp, Wheel
    MouseButton button = MouseButton::Left;  // ButtonDown, ButtonUp
    int value = 0;                           // Wheel: its delta; KeyDown, KeyUp: the virtual key
    // KeyDown: what the screen's keyboard layout types with the key (UTF-16,
    // a surrogate pair outside the BMP), which TranslateMessage gives as its
    // characters; none (0): the virtual key's own character, if any.
    char16_t typed[2] = {};
    // KeyDown: typed is all the layout types with the key; none: the key
    // types no character (only Backspace's, Tab's, Return's, Escape's and
    // Control's with a letter come from the virtual key).
    bool layoutTyped = false;
    // Foreground: as MoveForeground's. ImeResult: the top-level window whose
    // input context composed it (null: the keyboard's), which a result the
    // screen delivers through a window gets from that window.
    HWND topLevel = nullptr;
    DWORD time = 0;                          // the machine's tick count when the screen gave it
    std::u16string text;                     // ImeResult: what the input method composed
};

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
    // A screen's input-method server delivers its results so (ImeResult).
    void ComposeIme(const std::u16string& text);
    // The screen's foreground moved: to another program (null), or to this
    // top-level window while none of the machine's is active (a window
    // manager gave it the keyboard). The owner thread hears it as it takes
    // its next input, as WM_ACTIVATE and WM_ACTIVATEAPP.
    void MoveForeground(HWND topLevel);

    // What a screen delivered to `received`, one of the machine's windows,
    // while the thread that owns it may still be busy with what came
    // before: it waits in that thread's queue behind everything already
    // there (the window manager's restore posted a moment before, earlier
    // clicks and keys), and is routed as above only when that thread comes
    // to it, so that it meets the windows, the capture and the focus as the
    // thread's handling of all that left them. Nothing is routed against a
    // state the machine has not reached yet. Input for a window that is
    // gone by then, or already gone as it comes, goes nowhere, as on
    // Windows: never to a window that lay beneath (the second click of a
    // quick double click on a dialog's OK is not the main window's). The
    // keys and buttons it pressed or let go are so all the same; the
    // foreground leaving for another program is heard by the thread of the
    // active window. Taken without waiting, never blocks the caller.
    void Deliver(HWND received, const ScreenInput& input);

private:
    void Route(const ScreenInput& input);
    kernel::Machine& machine_;
};

}  // namespace ui
