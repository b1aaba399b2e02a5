#pragma once
// The input-method calls the text box makes, and the keyboard layout. No
// input method composes here: a test sets the result string a window's
// context reports, and layout activations are recorded.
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
// Every layout activated so far, oldest first.
std::vector<HKL> ActivatedKeyboardLayouts(kernel::Machine& machine);

}  // namespace ui
