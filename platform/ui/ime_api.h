#pragma once
// The input-method calls the text box makes, and the keyboard layout. A
// window's context reports the result an input method last composed for it
// (a screen's input-method server, InputDriver::ComposeIme, or a test's
// string); layout activations are recorded.
#include <string>
#include <vector>

#include "platform/kernel/machine.h"
#include "platform/ui/window_types.h"

constexpr DWORD GCS_COMPSTR = 0x0008;
constexpr DWORD GCS_RESULTSTR = 0x0800;
constexpr LONG IMM_ERROR_NODATA = -1;
constexpr LONG IMM_ERROR_GENERAL = -2;

HIMC ImmGetContext(HWND hwnd);
BOOL ImmReleaseContext(HWND hwnd, HIMC context);
// Bytes copied; with a zero-byte buffer the bytes needed. The text is not terminated.
LONG ImmGetCompositionStringW(HIMC context, DWORD index, LPVOID buffer, DWORD bufferBytes);

HKL ActivateKeyboardLayout(HKL layout, UINT flags);

namespace ui {

// What the input method of the window's context reports as its result.
void SetImeResultString(kernel::Machine& machine, HWND hwnd, std::u16string text);
class WindowSystem;
// The same, in the machine's scope with the window system's lock held.
void KeepImeResult(WindowSystem& system, HWND hwnd, std::u16string text);
// Every layout activated so far, oldest first.
std::vector<HKL> ActivatedKeyboardLayouts(kernel::Machine& machine);

}  // namespace ui
