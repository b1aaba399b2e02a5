/*
 * Emulates the input-method calls on a store kept per machine. KeepImeResult puts a window's
 * composed text there and ImmGetCompositionStringW reads it back, while the composition point
 * lives on the Window itself under the window system's lock. Where both locks are held, the window
 * system's is taken first and InputMethods' second; keep that order, or two threads can deadlock.
 */
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/ui/ime_api.h"
#include "platform/ui/window_api.h"
#include "platform/ui/window_system.h"

namespace {

struct InputMethods {
    // Guards all the members below, which any thread of the machine may reach.
    std::mutex lock;
    std::map<HWND, std::u16string> results;
    std::vector<HKL> activated;
    // What the first ActivateKeyboardLayout call returns as the previous layout.
    HKL current = reinterpret_cast<HKL>(0x04090409);  // English (United States)
};

// A window's input context is the window itself, seen through another handle type.
HIMC ContextOf(HWND hwnd) { return reinterpret_cast<HIMC>(hwnd); }
HWND WindowOf(HIMC context) { return reinterpret_cast<HWND>(context); }

}  // namespace

HIMC ImmGetContext(HWND hwnd) { return IsWindow(hwnd) ? ContextOf(hwnd) : nullptr; }
BOOL ImmReleaseContext(HWND hwnd, HIMC context) { return context == ContextOf(hwnd) ? TRUE : FALSE; }

LONG ImmGetCompositionStringW(HIMC context, DWORD index, LPVOID buffer, DWORD bufferBytes) {
    if (context == nullptr || !IsWindow(WindowOf(context))) return IMM_ERROR_GENERAL;
    // No text in progress is kept, only finished results, so this reads as an empty string and not
    // as an error.
    if (index == GCS_COMPSTR) return 0;
    if (index != GCS_RESULTSTR) return IMM_ERROR_NODATA;
    auto& methods = kernel::CurrentMachine().Get<InputMethods>();
    std::lock_guard guard(methods.lock);
    auto found = methods.results.find(WindowOf(context));
    const std::u16string text = found == methods.results.end() ? std::u16string() : found->second;
    const DWORD bytes = static_cast<DWORD>(text.size() * sizeof(WCHAR));
    // Reading does not remove the result, so a caller can ask for the size first and then fetch
    // the same text.
    if (bufferBytes == 0) return static_cast<LONG>(bytes);
    // Rounded down to whole UTF-16 units: for a 6-byte text, a 5-byte buffer gets 4 bytes, never
    // half a unit.
    const DWORD copied = std::min(bytes, bufferBytes / 2 * 2);
    if (buffer != nullptr) std::memcpy(buffer, text.data(), copied);
    return static_cast<LONG>(copied);
}

BOOL ImmSetCompositionWindow(HIMC context, const COMPOSITIONFORM* form) {
    if (context == nullptr || form == nullptr) return FALSE;
    ui::WindowSystem& system = ui::Windows();
    std::lock_guard guard(system.lock());
    ui::Window* window = system.Find(WindowOf(context));
    if (window == nullptr) return FALSE;
    // Either flag stores the point, which CompositionSpotIn later reads; any other style clears an
    // earlier one.
    if ((form->dwStyle & (CFS_POINT | CFS_FORCE_POSITION)) != 0) window->compositionSpot = form->ptCurrentPos;
    else window->compositionSpot.reset();
    // The screen shows the composition of the top-level window's keyboard
    // where it is asked.
    if (system.windowChanged) system.windowChanged(system.TopLevelOf(WindowOf(context)));
    return TRUE;
}

// The flags are ignored. Activating the current layout again still adds an entry to the record.
HKL ActivateKeyboardLayout(HKL layout, UINT) {
    auto& methods = kernel::CurrentMachine().Get<InputMethods>();
    std::lock_guard guard(methods.lock);
    methods.activated.push_back(layout);
    HKL previous = methods.current;
    methods.current = layout;
    return previous;
}

namespace ui {

void KeepImeResult(WindowSystem& system, HWND hwnd, std::u16string text) {
    auto& methods = kernel::CurrentMachine().Get<InputMethods>();
    std::lock_guard guard(methods.lock);
    // A window's context goes with it: the results of windows gone since are
    // let go, or a machine that makes and ends windows would keep them all.
    std::erase_if(methods.results,
                  [&](const auto& result) { return result.first != hwnd && system.Find(result.first) == nullptr; });
    // Replaces an earlier result that was not read yet; a window holds one result at a time.
    methods.results[hwnd] = std::move(text);
}

void SetImeResultString(kernel::Machine& machine, HWND hwnd, std::u16string text) {
    // Entered first, because KeepImeResult finds its store through the current machine.
    kernel::MachineScope scope(machine);
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    KeepImeResult(system, hwnd, std::move(text));
}

std::optional<POINT> CompositionSpotIn(WindowSystem& system, HWND top) {
    const HWND keyboard = KeyboardWindow(system.input);
    const Window* typing = system.Find(keyboard);
    const Window* topWindow = system.Find(top);
    if (typing == nullptr || topWindow == nullptr || !typing->compositionSpot || system.TopLevelOf(keyboard) != top)
        return std::nullopt;
    const POINT origin = ClientOriginOnScreen(system, *typing);
    // Client point to screen, then to the top-level window's corner: a client origin of (110,
    // 130), a window at (100, 100) and a spot of (5, 7) give (15, 37).
    return POINT{origin.x - topWindow->rect.left + typing->compositionSpot->x,
                 origin.y - topWindow->rect.top + typing->compositionSpot->y};
}

std::vector<HKL> ActivatedKeyboardLayouts(kernel::Machine& machine) {
    auto& methods = machine.Get<InputMethods>();
    std::lock_guard guard(methods.lock);
    return methods.activated;
}

}  // namespace ui
