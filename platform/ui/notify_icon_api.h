#pragma once
// The shell's notification area: every Shell_NotifyIconW call is kept in
// the machine's record with a copy of the icon record, and the icons
// present are tracked by (window, id) as the shell tracks them. Headless it
// shows nothing; the X11 presenter shows each icon in the X system tray (or
// a small window of its own) and turns clicks on it into the icon's
// callback messages. A test clicks an icon by posting its callback message,
// as the shell would (NotificationArea::Notify).
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/guid.h"
#include "platform/base/hresult.h"
#include "platform/base/windows_types.h"
#include "platform/kernel/machine.h"
#include "platform/ui/window_types.h"

constexpr DWORD NIM_ADD = 0x00000000;
constexpr DWORD NIM_MODIFY = 0x00000001;
constexpr DWORD NIM_DELETE = 0x00000002;

constexpr UINT NIF_MESSAGE = 0x00000001;
constexpr UINT NIF_ICON = 0x00000002;
constexpr UINT NIF_TIP = 0x00000004;

// The full-size record of 64-bit Windows (the shell takes only this size).
struct NOTIFYICONDATAW {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    WCHAR szTip[128];
    DWORD dwState;
    DWORD dwStateMask;
    WCHAR szInfo[256];
    union {
        UINT uTimeout;
        UINT uVersion;
    };
    WCHAR szInfoTitle[64];
    DWORD dwInfoFlags;
    GUID guidItem;
    HICON hBalloonIcon;
};
using PNOTIFYICONDATAW = NOTIFYICONDATAW*;
static_assert(sizeof(NOTIFYICONDATAW) == 976);
static_assert(offsetof(NOTIFYICONDATAW, hWnd) == 8);
static_assert(offsetof(NOTIFYICONDATAW, uCallbackMessage) == 24);
static_assert(offsetof(NOTIFYICONDATAW, hIcon) == 32);
static_assert(offsetof(NOTIFYICONDATAW, szTip) == 40);
static_assert(offsetof(NOTIFYICONDATAW, hBalloonIcon) == 968);

// TRUE on success. Refused (FALSE) when the record's size is not the
// full-size record's, adding an icon that is present, changing or deleting
// one that is not, and other messages.
BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data);

// Names one icon: by its window and identifier (the panel names none by
// GUID).
struct NOTIFYICONIDENTIFIER {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    GUID guidItem;
};
static_assert(sizeof(NOTIFYICONIDENTIFIER) == 40);
static_assert(offsetof(NOTIFYICONIDENTIFIER, uID) == 16);

// The icon's rectangle on the screen: S_OK; E_INVALIDARG for a missing or
// wrongly sized identifier or rectangle; E_FAIL when no such icon is shown,
// or the area does not know where it stands (nothing shows it headless).
HRESULT Shell_NotifyIconGetRect(const NOTIFYICONIDENTIFIER* identifier, RECT* iconLocation);

namespace ui {

struct NotifyIconCall {
    DWORD message;
    NOTIFYICONDATAW data;  // as passed
    BOOL result;
};

// An icon as the notification area shows it.
struct NotifyIcon {
    HWND window;
    UINT id;
    UINT callbackMessage;
    HICON icon;
    std::u16string tip;  // up to the record's terminator
    std::optional<RECT> screenRect;  // where the presenter shows it, once it has said
};

class NotificationArea {
public:
    std::vector<NotifyIconCall> Calls() const;
    std::vector<NotifyIcon> Icons() const;
    std::optional<NotifyIcon> FindIcon(HWND window, UINT id) const;
    void Clear();
    // Posts the icon's callback message (id, mouse message) to its window,
    // as the shell does for mouse input on the icon; FALSE when no such icon.
    BOOL Notify(HWND window, UINT id, UINT mouseMessage) const;

    BOOL Record(DWORD message, const NOTIFYICONDATAW& data);
    // The presenter says where it shows an icon (on the screen), before it
    // passes on a click on it; FALSE when no such icon.
    BOOL SetIconRect(HWND window, UINT id, const RECT& rect);

    // Told whenever an icon comes, changes or goes, with the area's lock
    // held: it may only take note (the presenter wakes its thread). Null
    // to stop.
    void SetChangeListener(std::function<void()> listener);

private:
    void ChangedLocked();
    std::function<void()> changed_;
    mutable std::mutex lock_;
    std::vector<NotifyIconCall> calls_;
    std::vector<NotifyIcon> icons_;
};

NotificationArea& MachineNotificationArea(kernel::Machine& machine);

}  // namespace ui
