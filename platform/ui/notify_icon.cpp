/*
 * Keeps the notification area's icons and a log of the calls made on them. Shell_NotifyIconW hands
 * its record to Record, which adds, changes or removes the icon with that window and id, logs the
 * call and, on success, tells the change listener. Lookups return copies made under the same
 * mutex, so a caller's result stays valid when the icons change. An icon's screen rectangle
 * arrives separately, through SetIconRect, and Shell_NotifyIconGetRect fails until it has.
 */
#include <algorithm>

#include "platform/ui/notify_icon_api.h"
#include "platform/ui/window_api.h"

namespace {

// A tip that fills all 128 places has no terminator; the search then ends at the array's end and
// the whole array is taken.
std::u16string TipText(const NOTIFYICONDATAW& data) {
    const WCHAR* end = std::find(std::begin(data.szTip), std::end(data.szTip), u'\0');
    return std::u16string(data.szTip, end);
}

// A field whose flag is not set keeps its value, so NIM_MODIFY with NIF_TIP alone leaves the
// picture and the callback message as they were.
void ApplyFields(ui::NotifyIcon& icon, const NOTIFYICONDATAW& data) {
    if ((data.uFlags & NIF_MESSAGE) != 0) icon.callbackMessage = data.uCallbackMessage;
    if ((data.uFlags & NIF_ICON) != 0) icon.icon = data.hIcon;
    if ((data.uFlags & NIF_TIP) != 0) icon.tip = TipText(data);
}

}  // namespace

namespace ui {

std::vector<NotifyIconCall> NotificationArea::Calls() const {
    std::lock_guard guard(lock_);
    return calls_;
}

std::vector<NotifyIcon> NotificationArea::Icons() const {
    std::lock_guard guard(lock_);
    return icons_;
}

std::optional<NotifyIcon> NotificationArea::FindIcon(HWND window, UINT id) const {
    std::lock_guard guard(lock_);
    for (const NotifyIcon& icon : icons_)
        if (icon.window == window && icon.id == id) return icon;
    return std::nullopt;
}

void NotificationArea::Clear() {
    std::lock_guard guard(lock_);
    calls_.clear();
    icons_.clear();
    ChangedLocked();
}

void NotificationArea::SetChangeListener(std::function<void()> listener) {
    std::lock_guard guard(lock_);
    changed_ = std::move(listener);
}

// The caller holds lock_, which is not recursive: a listener that called Icons() from here would
// lock it a second time.
void NotificationArea::ChangedLocked() {
    if (changed_) changed_();
}

BOOL NotificationArea::Notify(HWND window, UINT id, UINT mouseMessage) const {
    // FindIcon takes and releases the lock itself, so the message is posted from a copy with the
    // lock free.
    const std::optional<NotifyIcon> icon = FindIcon(window, id);
    if (!icon) return FALSE;
    return PostMessageW(icon->window, icon->callbackMessage, icon->id, static_cast<LPARAM>(mouseMessage));
}

BOOL NotificationArea::Record(DWORD message, const NOTIFYICONDATAW& data) {
    std::lock_guard guard(lock_);
    auto found = std::find_if(icons_.begin(), icons_.end(),
                              [&](const NotifyIcon& icon) { return icon.window == data.hWnd && icon.id == data.uID; });
    BOOL result = FALSE;
    if (data.cbSize != sizeof(NOTIFYICONDATAW)) {
        result = FALSE;
    } else if (message == NIM_ADD && found == icons_.end()) {
        NotifyIcon icon{data.hWnd, data.uID, 0, nullptr, {}};
        ApplyFields(icon, data);
        icons_.push_back(std::move(icon));
        result = TRUE;
    } else if (message == NIM_MODIFY && found != icons_.end()) {
        ApplyFields(*found, data);
        result = TRUE;
    } else if (message == NIM_DELETE && found != icons_.end()) {
        icons_.erase(found);
        result = TRUE;
    }
    // Refused calls are logged too, with FALSE, but do not reach the listener. The iterator found
    // must not be used from here on, since push_back or erase may have invalidated it.
    calls_.push_back({message, data, result});
    if (result) ChangedLocked();
    return result;
}

// The rectangle outlasts NIM_MODIFY but goes with the icon on NIM_DELETE, so an icon added again
// has none until the next call. The listener is not told.
BOOL NotificationArea::SetIconRect(HWND window, UINT id, const RECT& rect) {
    std::lock_guard guard(lock_);
    for (NotifyIcon& icon : icons_) {
        if (icon.window != window || icon.id != id) continue;
        icon.screenRect = rect;
        return TRUE;
    }
    return FALSE;
}

NotificationArea& MachineNotificationArea(kernel::Machine& machine) { return machine.Get<NotificationArea>(); }

}  // namespace ui

BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data) {
    if (data == nullptr) return FALSE;
    return ui::MachineNotificationArea(kernel::CurrentMachine()).Record(message, *data);
}

HRESULT Shell_NotifyIconGetRect(const NOTIFYICONIDENTIFIER* identifier, RECT* iconLocation) {
    if (identifier == nullptr || iconLocation == nullptr || identifier->cbSize != sizeof(NOTIFYICONIDENTIFIER))
        return E_INVALIDARG;
    const std::optional<ui::NotifyIcon> icon =
        ui::MachineNotificationArea(kernel::CurrentMachine()).FindIcon(identifier->hWnd, identifier->uID);
    if (!icon || !icon->screenRect) return E_FAIL;
    *iconLocation = *icon->screenRect;
    return S_OK;
}
