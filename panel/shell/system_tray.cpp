#include "panel/shell/system_tray.h"

#include <cstring>

#include "panel/framework/ihandler.h"
#include "panel/markup/kvl_controller_interface.h"
#include "panel/shell/dialog_templates.h"
#include "panel/shell/main_window_messages.h"
#include "panel/skin/skin_dialog.h"
#include "panel/skin/skin_menu.h"
#include "panel/skin/skin_menu_item.h"
#include "platform/ui/window_api.h"
#include "platform/ui/system_info.h"
#include "platform/ui/version_api.h"

NotifyIconRecord::NotifyIconRecord() { std::memset(&data_, 0, sizeof(data_)); }

void NotifyIconRecord::Fill(HWND window, UINT id, UINT callbackMessage, HICON icon, const std::u16string& tip) {
    std::memset(&data_, 0, sizeof(data_));
    data_.cbSize = sizeof(data_);
    data_.hWnd = window;
    data_.uID = id;
    data_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data_.uCallbackMessage = callbackMessage;
    data_.hIcon = icon;
    const std::u16string cut = CutTrayTip(tip);
    std::char_traits<char16_t>::copy(data_.szTip, cut.c_str(), cut.size());
    data_.szTip[cut.size()] = u'\0';
}

CSystemTray::CSystemTray(ITrayHost& host) : host_(host) {}

CSystemTray::~CSystemTray() {
    RemoveIcon();
    if (m_hWnd != nullptr) DestroyWindow();
    CloseRightClickMenu();
    CloseLeftClickPopup();
}

BOOL CSystemTray::Create(CWnd* owner, UINT callbackMessage, const std::u16string& tip, HICON icon, UINT id) {
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    // The notification area came with major version 4.
    if (!GetVersionExW(&version) || (version.dwMajorVersion & 0xFF) < 4) return FALSE;
    if (m_hWnd == nullptr &&
        !CreateEx(0, AfxRegisterWndClass(0), u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr))
        return FALSE;
    record_.Fill(owner != nullptr ? owner->m_hWnd : m_hWnd, id, callbackMessage, icon, tip);
    added_ = Shell_NotifyIconW(NIM_ADD, record_.get());
    hidden_ = FALSE;
    return added_;
}

void CSystemTray::RemoveIcon() {
    if (!added_) return;
    if (!hidden_) Shell_NotifyIconW(NIM_DELETE, record_.get());
    added_ = FALSE;
    hidden_ = FALSE;
}

void CSystemTray::HideIcon() {
    if (!added_ || hidden_) return;
    Shell_NotifyIconW(NIM_DELETE, record_.get());
    hidden_ = TRUE;
}

void CSystemTray::ShowIcon() {
    if (!added_ || !hidden_) return;
    Shell_NotifyIconW(NIM_ADD, record_.get());
    hidden_ = FALSE;
}

void CSystemTray::RefreshPopup() {
    if (leftPopup_ == nullptr) return;
    if (IHandler* handler = leftPopup_->GetAttachedHandler()) handler->RefreshPage();
}

void CSystemTray::PostClosePopups() {
    if (m_hWnd != nullptr) PostMessage(kMsgClosePopups);
}

void CSystemTray::CloseLeftClickPopup() {
    CxSkinDialog* popup = leftPopup_;
    leftPopup_ = nullptr;
    delete popup;  // destroys its window and releases its handler
}

void CSystemTray::CloseRightClickMenu() {
    CxSkinMenu* menu = rightMenu_;
    rightMenu_ = nullptr;
    delete menu;  // destroys its window and releases its handler
}

void CSystemTray::RemoveAsioItem() {
    if (rightMenu_ == nullptr || host_.TrayAsioSupported()) return;
    for (int index = 0; CxSkinMenuItem* item = rightMenu_->GetItem(index); ++index) {
        if (item->GetName() == u"ASIO") {
            rightMenu_->RemoveItem(index);
            return;
        }
    }
}

void CSystemTray::OpenRightClickMenu() {
    CloseRightClickMenu();
    CWnd* main = host_.TrayMainWindow();
    auto* menu = new CxSkinMenu();
    rightMenu_ = menu;
    if (IHandler* handler = host_.CreateTrayHandler()) {
        // Attached to the main window: the menu only routes its items to the
        // handler, which reaches the main handler and window through it.
        auto* skinnedMain = dynamic_cast<CxSkinDialog*>(main);
        handler->Attach(skinnedMain != nullptr ? static_cast<CLayerWnd*>(skinnedMain->GetRoot()) : menu->GetRoot());
        menu->AttachHandler(handler);
    }
    menu->SetAutoHidden(TRUE);
    IKvlController* markup = host_.TrayMarkupController();
    const std::u16string path = host_.ResolveTrayMarkup(u"SystemTrayRClick.kvl");
    const bool loaded = menu->CreateWindowFor(main) && markup != nullptr &&
                        markup->LoadWindow(path.c_str(), static_cast<CxSkinObject*>(menu), nullptr);
    if (!loaded) {
        CloseRightClickMenu();
        return;
    }
    RemoveAsioItem();
    edge_ = TaskbarEdge::Other;
    RECT icon{};
    const bool found = GetTrayIconRect(host_.TrayTitle(), icon, edge_) ||
                       GetShellIconRect(record_.data().hWnd, record_.data().uID, icon, edge_);
    POINT cursor{};
    GetCursorPos(&cursor);
    const TrayMenuPlacement placement = PlaceTrayMenu(found, icon, edge_, cursor);
    if (placement.align) menu->SetTrackingAlign(*placement.align);
    menu->TrackPopup(placement.at.x, placement.at.y);
}

LRESULT CSystemTray::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == record_.data().uCallbackMessage && message != 0) {
        OnTrayNotification(wParam, lParam);
        return 0;
    }
    if (message == kMsgClosePopups) {
        // The objects stay for the next click; only their windows go.
        if (leftPopup_ != nullptr && leftPopup_->m_hWnd != nullptr) leftPopup_->DestroyWindow();
        if (rightMenu_ != nullptr && rightMenu_->m_hWnd != nullptr) rightMenu_->DestroyWindow();
        return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

void CSystemTray::OnTrayNotification(WPARAM id, LPARAM mouseMessage) {
    if (id != record_.data().uID || busy_) return;
    busy_ = TRUE;
    switch (static_cast<UINT>(mouseMessage)) {
        case WM_LBUTTONDOWN: leftButtonDown_ = TRUE; break;
        case WM_LBUTTONUP:
            if (leftButtonDown_) {
                leftButtonDown_ = FALSE;
                // Without the taskbar's tree the shell may still know where
                // the icon stands; else the popup opens around the cursor,
                // not at a rectangle left from an earlier click.
                if (!GetTrayIconRect(host_.TrayTitle(), iconRect_, edge_) &&
                    !GetShellIconRect(record_.data().hWnd, record_.data().uID, iconRect_, edge_)) {
                    iconRect_ = CursorIconRect();
                    edge_ = TaskbarEdge::Other;
                }
                clickTimer_ = SetTimer(kClickTimer, kClickTimeMs, nullptr);
            }
            break;
        case WM_LBUTTONDBLCLK:
            KillClickTimer();
            if (CWnd* main = host_.TrayMainWindow()) {
                main->SendMessage(WM_COMMAND, kCmdRestore, 0);
                main->SetForegroundWindow();
            }
            break;
        case WM_RBUTTONDOWN: KillClickTimer(); break;
        case WM_RBUTTONUP: OpenRightClickMenu(); break;
        default: break;
    }
    busy_ = FALSE;
}

void CSystemTray::KillClickTimer() {
    if (clickTimer_ != 0) KillTimer(kClickTimer);
    clickTimer_ = 0;
}

void CSystemTray::OnTimer(UINT_PTR id) {
    if (id != kClickTimer) {
        CWnd::OnTimer(id);
        return;
    }
    KillClickTimer();
    CloseLeftClickPopup();
    OpenLeftClickPopup();
}

void CSystemTray::OpenLeftClickPopup() {
    CWnd* main = host_.TrayMainWindow();
    auto* popup = new CxSkinDialog(kPopupDialogTemplate, main);
    leftPopup_ = popup;
    if (IHandler* handler = host_.CreateTrayHandler()) {
        handler->Attach(popup->GetRoot());
        popup->AttachHandler(handler);
    }
    // A popup that hides itself when it loses activation, and that a press
    // on its background does not drag.
    popup->SetAutoHidden(TRUE);
    popup->SetMovable(FALSE);
    IKvlController* markup = host_.TrayMarkupController();
    const std::u16string path = host_.ResolveTrayMarkup(u"SystemTrayLClick.kvl");
    const bool loaded = popup->Create(kPopupDialogTemplate, main) && markup != nullptr &&
                        markup->LoadWindow(path.c_str(), static_cast<CxSkinObject*>(popup), nullptr);
    if (!loaded) {
        CloseLeftClickPopup();
        return;
    }
    if (IHandler* handler = popup->GetAttachedHandler()) handler->RefreshPage();
    RECT window{};
    popup->GetWindowRect(&window);
    const SIZE size{window.right - window.left, window.bottom - window.top};
    const POINT corner = PlaceTrayPopup(iconRect_, edge_, size, GetSystemMetrics(SM_CXSCREEN));
    popup->SetWindowPos(nullptr, corner.x, corner.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
    popup->ShowWindow(SW_SHOW);
}

void CSystemTray::OnDestroy() {
    CWnd::OnDestroy();
    CloseRightClickMenu();
    CloseLeftClickPopup();
}
