#pragma once
// CSystemTray: the panel's icon in the notification area. A hidden window
// of its own receives the icon's mouse notifications: a single left click
// (one that no second click follows within 300 ms) opens the skinned
// "SystemTrayLClick" popup beside the icon, a double click restores the
// main window, a right click opens the skinned "SystemTrayRClick" menu at
// the icon (its "ASIO" item taken out when the device has none). UI thread
// only.
#include <string>

#include "panel/shell/notify_icon_record.h"
#include "panel/shell/tray_geometry.h"
#include "platform/ui/afx_wnd.h"

class CxSkinDialog;
class CxSkinMenu;
class IHandler;
class IKvlController;

// What the tray asks of the program.
class ITrayHost {
public:
    // The application's title: the icon button's accessible name.
    virtual std::u16string TrayTitle() = 0;
    // The main window (the popup's parent and the restore command's target).
    virtual CWnd* TrayMainWindow() = 0;
    virtual IHandler* CreateTrayHandler() = 0;
    virtual IKvlController* TrayMarkupController() = 0;
    virtual std::u16string ResolveTrayMarkup(const std::u16string& document) = 0;
    // The driver instance's answer; false without one.
    virtual bool TrayAsioSupported() = 0;

protected:
    ~ITrayHost() = default;
};

class CSystemTray : public CWnd {
public:
    static constexpr UINT_PTR kClickTimer = 3456;
    static constexpr UINT kClickTimeMs = 300;

    explicit CSystemTray(ITrayHost& host);
    // Removes the icon, then the window.
    ~CSystemTray() override;

    using CWnd::Create;
    // Adds the icon; `owner` null makes the tray's own window the icon's.
    BOOL Create(CWnd* owner, UINT callbackMessage, const std::u16string& tip, HICON icon, UINT id);
    void RemoveIcon();
    void HideIcon();
    void ShowIcon();
    // After volume and mute events: the left popup's handler refreshes.
    void RefreshPopup();
    void PostClosePopups();
    void CloseLeftClickPopup();
    void CloseRightClickMenu();
    // Takes the menu's first item named exactly "ASIO" out when the device
    // offers no ASIO.
    void RemoveAsioItem();

    BOOL IsAdded() const { return added_; }
    BOOL IsHidden() const { return hidden_; }
    CxSkinDialog* LeftClickPopup() const { return leftPopup_; }
    CxSkinMenu* RightClickMenu() const { return rightMenu_; }
    const RECT& IconRect() const { return iconRect_; }
    TaskbarEdge Edge() const { return edge_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;

private:
    void OnTrayNotification(WPARAM id, LPARAM mouseMessage);
    void KillClickTimer();
    void OpenLeftClickPopup();
    void OpenRightClickMenu();

    ITrayHost& host_;
    NotifyIconRecord record_;
    BOOL added_ = FALSE;
    BOOL hidden_ = FALSE;
    UINT_PTR clickTimer_ = 0;
    BOOL leftButtonDown_ = FALSE;
    CxSkinDialog* leftPopup_ = nullptr;
    CxSkinMenu* rightMenu_ = nullptr;
    RECT iconRect_{};
    TaskbarEdge edge_ = TaskbarEdge::Other;
    BOOL busy_ = FALSE;
};
