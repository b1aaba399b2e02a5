#include "platform/ui/afx_dialog.h"

#include <mutex>
#include <vector>

#include "platform/kernel/machine.h"
#include "platform/ui/afx_app.h"

namespace {

struct DialogResources {
    std::mutex lock;
    std::vector<ui::DialogResource> resources;
};

bool FindResource(UINT id, ui::DialogResource& out) {
    auto& table = kernel::CurrentMachine().Get<DialogResources>();
    std::lock_guard guard(table.lock);
    for (const ui::DialogResource& resource : table.resources) {
        if (resource.id == id) {
            out = resource;
            return true;
        }
    }
    return false;
}

constexpr WCHAR kDialogClass[] = u"#32770";

void RegisterDialogClass() {
    WNDCLASSEXW existing{};
    if (::GetClassInfoExW(nullptr, kDialogClass, &existing)) return;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_DBLCLKS | CS_SAVEBITS;
    windowClass.lpfnWndProc = &AfxWndProc;
    windowClass.cbWndExtra = DWLP_USER + sizeof(LONG_PTR);
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kDialogClass;
    ::RegisterClassExW(&windowClass);
}

}  // namespace

namespace ui {

void RegisterDialogResources(std::span<const DialogResource> resources) {
    auto& table = kernel::CurrentMachine().Get<DialogResources>();
    std::lock_guard guard(table.lock);
    table.resources.insert(table.resources.end(), resources.begin(), resources.end());
}

}  // namespace ui

BOOL IsDialogMessageW(HWND dialog, LPMSG msg) {
    if (msg == nullptr || (msg->hwnd != dialog && !::IsChild(dialog, msg->hwnd))) return FALSE;
    const bool key = msg->message == WM_KEYDOWN || msg->message == WM_CHAR;
    if (key) {
        const LRESULT code = ::SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
        const bool wantsKey = (code & (DLGC_WANTALLKEYS | DLGC_WANTCHARS)) != 0;
        if (!wantsKey && msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) {
            ::SendMessageW(dialog, WM_COMMAND, msg->wParam == VK_RETURN ? IDOK : IDCANCEL, 0);
            return TRUE;
        }
        if (!wantsKey && msg->message == WM_CHAR && (msg->wParam == u'\r' || msg->wParam == 0x1B)) return TRUE;
    }
    ::TranslateMessage(msg);
    ::DispatchMessageW(msg);
    return TRUE;
}

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BOOL CDialog::CreateFromResource(UINT templateId, HWND owner, bool& visible) {
    ui::DialogResource resource{};
    if (!FindResource(templateId, resource)) {
        SetLastError(1814);  // ERROR_RESOURCE_NAME_NOT_FOUND
        return FALSE;
    }
    RegisterDialogClass();
    visible = (resource.style & WS_VISIBLE) != 0;
    const RECT& rect = resource.rect;
    if (!CreateEx(resource.exStyle, kDialogClass, u"", resource.style & ~WS_VISIBLE, rect.left, rect.top,
                  rect.right - rect.left, rect.bottom - rect.top, owner, nullptr)) {
        return FALSE;
    }
    SendMessage(WM_INITDIALOG, 0, 0);
    return ::IsWindow(m_hWnd);
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    m_nIDHelp = templateId;
    m_pParentWnd = parent;
    bool visible = false;
    if (!CreateFromResource(templateId, parent == nullptr ? nullptr : parent->m_hWnd, visible)) return FALSE;
    if (visible) ShowWindow(SW_SHOWNORMAL);
    return TRUE;
}

INT_PTR CDialog::DoModal() {
    // The owner is the parent's top-level window, else the main window.
    CWnd* ownerWnd = m_pParentWnd != nullptr ? m_pParentWnd : AfxGetMainWnd();
    HWND owner = ownerWnd == nullptr || ownerWnd == this ? nullptr : ownerWnd->GetTopLevelParent()->m_hWnd;
    const bool disableOwner = owner != nullptr && ::IsWindowEnabled(owner);
    if (disableOwner) ::EnableWindow(owner, FALSE);
    modal_ = true;
    continueModal_ = true;
    m_nModalResult = -1;
    bool visible = false;
    if (CreateFromResource(m_nIDHelp, owner, visible)) {
        // A template that asks to be visible shows once WM_INITDIALOG has
        // returned, as Windows shows such a dialog; any other shows when its
        // loop first goes idle (the framework's show-on-idle), so a dialog
        // that a nested modal loop follows at once is still seen.
        if (visible && continueModal_) ShowWindow(SW_SHOWNORMAL);
        RunModalLoop(!visible);
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    }
    if (disableOwner) ::EnableWindow(owner, TRUE);
    if (owner != nullptr && ::GetActiveWindow() == m_hWnd) ::SetActiveWindow(owner);
    DestroyWindow();
    modal_ = false;
    return m_nModalResult;
}

void CDialog::RunModalLoop(bool showWhenIdle) {
    MSG msg{};
    while (continueModal_) {
        if (showWhenIdle && !::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            ShowWindow(SW_SHOWNORMAL);
            UpdateWindow();
            showWhenIdle = false;
        }
        if (!::GetMessageW(&msg, nullptr, 0, 0)) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));  // the outer loop ends too
            m_nModalResult = -1;
            return;
        }
        if (!AfxPreTranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
}

void CDialog::EndDialog(int result) {
    m_nModalResult = result;
    if (modal_) {
        continueModal_ = false;
        PostMessage(WM_NULL);  // wakes the loop should it be waiting
    } else {
        ShowWindow(SW_HIDE);
    }
}

BOOL CDialog::OnInitDialog() { return TRUE; }
void CDialog::OnOK() { EndDialog(IDOK); }
void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::PreTranslateMessage(MSG* msg) {
    if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST) return IsDialogMessageW(m_hWnd, msg);
    return FALSE;
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM) {
    switch (LOWORD(wParam)) {
        case IDOK: OnOK(); return TRUE;
        case IDCANCEL: OnCancel(); return TRUE;
        default: return FALSE;
    }
}

BOOL CDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_INITDIALOG) {
        *result = OnInitDialog();
        return TRUE;
    }
    return CWnd::OnWndMsg(message, wParam, lParam, result);
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE: ::SendMessageW(m_hWnd, WM_COMMAND, IDCANCEL, 0); return 0;
        case WM_ERASEBKGND: return TRUE;
        default: return CWnd::DefWindowProc(message, wParam, lParam);
    }
}
