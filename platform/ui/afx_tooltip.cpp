/*
 * Implements the tooltip window class as a store of tools and an active flag per control, with no
 * drawing. The control object's methods pack their arguments into a tool structure and send it as
 * a message; the window procedure then updates maps held by the current machine, under one lock.
 * Creation registers the class first, and the final destroy message drops the control's entries.
 * The active state is read straight from the map instead of by message.
 */
#include "platform/ui/afx_tooltip.h"

#include <map>
#include <mutex>
#include <string>

#include "platform/kernel/machine.h"

namespace {

struct Tool {
    RECT rect;
    std::u16string text;
};

// Every tooltip control's tools and state, by control window.
struct ToolTipControls {
    std::mutex lock;
    // The outer key is the tooltip control; the inner key is the tool's owner window with its id,
    // so one id can serve in several windows.
    std::map<HWND, std::map<std::pair<HWND, UINT_PTR>, Tool>> tools;
    std::map<HWND, bool> active;
};

ToolTipControls& Controls() { return kernel::CurrentMachine().Get<ToolTipControls>(); }

LRESULT ToolTipProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* info = reinterpret_cast<const TTTOOLINFOW*>(lParam);
    ToolTipControls& controls = Controls();
    switch (message) {
        case TTM_ACTIVATE: {
            std::lock_guard guard(controls.lock);
            controls.active[hwnd] = wParam != 0;
            return 0;
        }
        case TTM_ADDTOOLW:
        case TTM_UPDATETIPTEXTW: {
            // Only the fields before lParam are needed, so a caller with a shorter structure that
            // ends there is accepted.
            if (info == nullptr || info->cbSize < offsetof(TTTOOLINFOW, lParam)) return FALSE;
            std::lock_guard guard(controls.lock);
            auto& tools = controls.tools[hwnd];
            const auto key = std::make_pair(info->hwnd, info->uId);
            // Checked before the lookup below, which would otherwise create a tool with no
            // rectangle.
            if (message == TTM_UPDATETIPTEXTW && tools.count(key) == 0) return 0;
            Tool& tool = tools[key];
            // A text update leaves the stored rectangle alone; adding an existing key replaces
            // both rectangle and text.
            if (message == TTM_ADDTOOLW) tool.rect = info->rect;
            // The text is copied, so the caller's buffer need not outlive the message.
            tool.text = info->lpszText == nullptr ? std::u16string() : std::u16string(info->lpszText);
            return TRUE;
        }
        case TTM_DELTOOLW: {
            if (info == nullptr) return 0;
            std::lock_guard guard(controls.lock);
            controls.tools[hwnd].erase(std::make_pair(info->hwnd, info->uId));
            return 0;
        }
        case TTM_GETTOOLCOUNT: {
            std::lock_guard guard(controls.lock);
            return static_cast<LRESULT>(controls.tools[hwnd].size());
        }
        case TTM_RELAYEVENT: return 0;
        // Entries go with the window, so a later control given the same handle value does not
        // inherit old tools.
        case WM_NCDESTROY: {
            std::lock_guard guard(controls.lock);
            controls.tools.erase(hwnd);
            controls.active.erase(hwnd);
            return 0;
        }
        default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

void RegisterToolTipClass() {
    WNDCLASSEXW existing{};
    // The class may already exist from an earlier control, so registration is skipped then.
    if (GetClassInfoExW(nullptr, TOOLTIPS_CLASSW, &existing)) return;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_DBLCLKS | CS_SAVEBITS;
    windowClass.lpfnWndProc = &ToolTipProc;
    windowClass.lpszClassName = TOOLTIPS_CLASSW;
    RegisterClassExW(&windowClass);
}

TTTOOLINFOW InfoFor(CWnd* wnd, UINT_PTR id, LPCWSTR text, LPCRECT rect) {
    TTTOOLINFOW info{};
    info.cbSize = sizeof(info);
    info.hwnd = wnd == nullptr ? nullptr : wnd->m_hWnd;
    info.uId = id;
    if (rect != nullptr) info.rect = *rect;
    // The cast only satisfies the structure's field type; the procedure above reads the text and
    // does not write to it.
    info.lpszText = const_cast<LPWSTR>(text);
    return info;
}

}  // namespace

IMPLEMENT_DYNAMIC(CToolTipCtrl, CWnd)

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
    RegisterToolTipClass();
    return CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, TOOLTIPS_CLASSW, nullptr, WS_POPUP | style, 0, 0,
                    0, 0, parent == nullptr ? nullptr : parent->m_hWnd, nullptr);
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, LPCWSTR text, LPCRECT rect, UINT_PTR id) {
    TTTOOLINFOW info = InfoFor(wnd, id, text, rect);
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
}

void CToolTipCtrl::DelTool(CWnd* wnd, UINT_PTR id) {
    TTTOOLINFOW info = InfoFor(wnd, id, nullptr, nullptr);
    SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTipCtrl::UpdateTipText(LPCWSTR text, CWnd* wnd, UINT_PTR id) {
    TTTOOLINFOW info = InfoFor(wnd, id, text, nullptr);
    SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

BOOL CToolTipCtrl::IsActive() const {
    ToolTipControls& controls = Controls();
    std::lock_guard guard(controls.lock);
    // Uses find rather than indexing so that a query adds no entry; a control that was never
    // activated reports FALSE.
    auto found = controls.active.find(m_hWnd);
    return found != controls.active.end() && found->second ? TRUE : FALSE;
}
