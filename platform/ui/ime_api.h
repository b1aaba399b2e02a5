#pragma once
// The input-method calls the text box makes, and the keyboard layout. A
// window's context reports the result an input method last composed for it
// (a screen's input-method server, InputDriver::ComposeIme, or a test's
// string); layout activations are recorded.
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/machine.h"
#include "platform/ui/window_types.h"

constexpr DWORD GCS_COMPSTR = 0x0008;
constexpr DWORD GCS_RESULTSTR = 0x0800;
constexpr LONG IMM_ERROR_NODATA = -1;
constexpr LONG IMM_ERROR_GENERAL = -2;

// Where a context's composition is drawn: at a point of its window's
// client area (the caret), or where the input method likes.
constexpr DWORD CFS_DEFAULT = 0x0000;
constexpr DWORD CFS_POINT = 0x0002;
constexpr DWORD CFS_FORCE_POSITION = 0x0020;
struct COMPOSITIONFORM {
    DWORD dwStyle = CFS_DEFAULT;
    POINT ptCurrentPos{};
    RECT rcArea{};
};

HIMC ImmGetContext(HWND hwnd);
BOOL ImmReleaseContext(HWND hwnd, HIMC context);
// Bytes copied; with a zero-byte buffer the bytes needed. The text is not terminated.
LONG ImmGetCompositionStringW(HIMC context, DWORD index, LPVOID buffer, DWORD bufferBytes);

// A point style places the composition at ptCurrentPos; the default style
// lets the input method choose. FALSE for a context of no window.
BOOL ImmSetCompositionWindow(HIMC context, const COMPOSITIONFORM* form);

HKL ActivateKeyboardLayout(HKL layout, UINT flags);

namespace ui {

// What the input method of the window's context reports as its result.
void SetImeResultString(kernel::Machine& machine, HWND hwnd, std::u16string text);
class WindowSystem;
// The same, in the machine's scope with the window system's lock held.
void KeepImeResult(WindowSystem& system, HWND hwnd, std::u16string text);
// Where the window that has the keyboard asked its composition drawn, in
// the coordinates of the top-level window `top` (its window rectangle's
// corner is 0, 0); none when the keyboard is in another top-level window or
// its window asked no point. With the window system's lock held.
std::optional<POINT> CompositionSpotIn(WindowSystem& system, HWND top);
// Every layout activated so far, oldest first.
std::vector<HKL> ActivatedKeyboardLayouts(kernel::Machine& machine);

}  // namespace ui
