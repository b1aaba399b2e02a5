#pragma once
// A window the size of a text box on the test's X server, for the rows of
// the X keyboard road. Include the machine's headers before this one:
// Xlib's macros (Status, None) would trip them.
#include "platform/ui/input_keys.h"
#include "platform/ui/window_system.h"
#include "tests/platform/ui/window/layered_picture.h"
#include "tests/platform/ui/window/x11_keyboard.h"
#include "tests/platform/ui/window/x11_machine_test.h"

#include <string>
#include <vector>

namespace x11_test {

// A window the size of a text box, active and focused, with the X keyboard
// focus; what it hears is read from the fixture's log.
class X11TextWindow : public X11MachineTest {
public:
    void SetUp() override {
        StartScreen();
        if (!ScreenStarted()) return;
        ShowFocused();
    }

protected:
    void ShowFocused() {
        box_ = Popup(kRect, WS_EX_LAYERED);
        ui::testing::Picture picture(kRect.right - kRect.left, kRect.bottom - kRect.top, 0xFFF0F0F0u);
        picture.Publish(box_, POINT{kRect.left, kRect.top});
        SetActiveWindow(box_);
        SetFocus(box_);
        Pump();
        // The presenter gives the X keyboard focus to the active window.
        ASSERT_TRUE(Eventually([&] {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(display(), &focus, &revert);
            return focus != 0 && focus != PointerRoot && StateOf(display(), focus).viewable &&
                   StateOf(display(), focus).x == kRect.left && StateOf(display(), focus).y == kRect.top;
        })) << "the window never had the X keyboard focus";
    }

    // Types the keysym; one on no key of the layout's is bound to a spare
    // key, which is freed once the presenter has read the press.
    void Type(KeySym keysym, KeySym held = NoSymbol) {
        if (held == NoSymbol && TypeKeysym(display(), keysym)) return;
        if (TypeOnLayout(display(), keysym, held)) return;
        const KeyCode spare = BindSpareKey(display(), keysym);
        ASSERT_NE(spare, 0) << "no key for keysym 0x" << std::hex << keysym;
        TypeKey(display(), spare, false);
        ui::AwaitScreenInput(machine_);
        UnbindKey(display(), spare);
    }

    // What the window heard once the presenter has read all the server sent.
    void Hear(std::u16string& characters, std::vector<int>& virtualKeys) {
        ui::AwaitScreenInput(machine_);
        Pump();
        for (const ui::testing::Delivered& entry : Log().Entries()) {
            if (entry.hwnd != box_) continue;
            if (entry.message == WM_CHAR) characters += static_cast<char16_t>(entry.wParam);
            const int key = static_cast<int>(entry.wParam);
            if (entry.message == WM_KEYDOWN && key != VK_SHIFT && key != VK_NUMLOCK) virtualKeys.push_back(key);
        }
    }

    static constexpr RECT kRect{100, 100, 400, 140};

    HWND box_ = nullptr;
};

}  // namespace x11_test
