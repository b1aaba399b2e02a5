/*
 * Builds a machine's taskbar out of windows plus an accessible tree attached to one of them, and
 * keeps the list of application bars to notify. SHAppBarMessage edits that list and TaskbarProc
 * feeds the paint count, both through the current machine's Taskbar object. One mutex guards the
 * window handles, the count and the list. Windows are created, destroyed and posted to with the
 * mutex released, because TaskbarProc takes it while handling WM_PAINT.
 */
#include <cassert>
#include <memory>

#include "platform/ui/accessibility_api.h"
#include "platform/ui/app_bar_api.h"
#include "platform/ui/window_api.h"

namespace {

// Place creates windows of these classes by literal name, so a name used there has to be listed
// here too.
constexpr const char16_t* kTaskbarClasses[] = {u"Shell_TrayWnd", u"TrayNotifyWnd", u"SysPager", u"ToolbarWindow32"};

// Serves all four classes, so each taskbar window reports its paints and CountPaint picks out the
// ones that matter.
LRESULT TaskbarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) ui::MachineTaskbar(kernel::CurrentMachine()).CountPaint(hwnd);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void RegisterTaskbarClasses() {
    for (const char16_t* name : kTaskbarClasses) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = TaskbarProc;
        windowClass.lpszClassName = name;
        RegisterClassExW(&windowClass);  // already registered on a second placing
    }
}

// Only the size of `rect` is used: the child sits at 0,0 of its parent and covers it. A rect of
// 0,1040,1920,1080 gives a child of 1920 by 40.
HWND MakeChild(const char16_t* className, HWND parent, const RECT& rect) {
    return CreateWindowExW(0, className, u"", WS_CHILD | WS_VISIBLE, 0, 0, rect.right - rect.left,
                           rect.bottom - rect.top, parent, nullptr, nullptr, nullptr);
}

// A node with `count` unnamed children.
ui::AccessibleNode Filler(size_t count) {
    ui::AccessibleNode node;
    node.children.resize(count);
    return node;
}

}  // namespace

namespace ui {

void Taskbar::Place(const TaskbarLayout& layout) {
    Remove();
    RegisterTaskbarClasses();
    const RECT& r = layout.rect;
    HWND tray = CreateWindowExW(WS_EX_TOPMOST, u"Shell_TrayWnd", u"", WS_POPUP | WS_VISIBLE, r.left, r.top,
                                r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    HWND notification = MakeChild(u"TrayNotifyWnd", tray, r);
    // Without a pager the notification window itself hosts the toolbar.
    HWND host = layout.pager ? MakeChild(u"SysPager", notification, r) : notification;
    HWND toolbar = MakeChild(u"ToolbarWindow32", host, r);

    AccessibleNode buttons;
    for (const TaskbarButton& button : layout.buttons) buttons.children.push_back({button.name, button.location, {}});
    // A window object's fourth child is its client area.
    auto tree = std::make_shared<AccessibleNode>(Filler(4));
    // The pager's single child stands for the toolbar's window object, which again has its client
    // area fourth; that gives the path 3, 0, 3 down to the buttons.
    if (layout.pager) {
        AccessibleNode pagerClient = Filler(1);
        pagerClient.children[0] = Filler(4);
        pagerClient.children[0].children[3] = std::move(buttons);
        tree->children[3] = std::move(pagerClient);
        MachineAccessibility(machine_).Place(host, tree);
    } else {
        tree->children[3] = std::move(buttons);
        MachineAccessibility(machine_).Place(toolbar, tree);
    }
    // The handles are published last. A paint handled during creation meets a null notification_
    // and is not counted.
    std::lock_guard guard(lock_);
    tray_ = tray;
    notification_ = notification;
    paints_ = 0;
}

// Clears the handles under the lock and destroys afterwards, so a second call finds null and does
// nothing. Destroying the tray window takes its child windows along. Registered bars stay
// registered.
void Taskbar::Remove() {
    HWND tray = nullptr;
    {
        std::lock_guard guard(lock_);
        tray = tray_;
        tray_ = notification_ = nullptr;
    }
    if (tray != nullptr) DestroyWindow(tray);
}

HWND Taskbar::TrayWindow() const {
    std::lock_guard guard(lock_);
    return tray_;
}

HWND Taskbar::NotificationWindow() const {
    std::lock_guard guard(lock_);
    return notification_;
}

int Taskbar::NotificationPaints() const {
    std::lock_guard guard(lock_);
    return paints_;
}

void Taskbar::CountPaint(HWND window) {
    std::lock_guard guard(lock_);
    if (window == notification_) ++paints_;
}

std::vector<AppBar> Taskbar::AppBars() const {
    std::lock_guard guard(lock_);
    return bars_;
}

// Works on the copy AppBars returns, so the lock is not held while posting.
void Taskbar::SetFullScreenApp(bool entered) const {
    for (const AppBar& bar : AppBars())
        PostMessageW(bar.window, bar.callbackMessage, ABN_FULLSCREENAPP, entered ? 1 : 0);
}

// One entry per window: registering again with another callback message is refused and the first
// message stays in force.
BOOL Taskbar::Register(const APPBARDATA& data) {
    std::lock_guard guard(lock_);
    for (const AppBar& bar : bars_)
        if (bar.window == data.hWnd) return FALSE;
    bars_.push_back({data.hWnd, data.uCallbackMessage});
    return TRUE;
}

// TRUE even when the window was not registered.
BOOL Taskbar::Unregister(HWND window) {
    std::lock_guard guard(lock_);
    std::erase_if(bars_, [&](const AppBar& bar) { return bar.window == window; });
    return TRUE;
}

Taskbar& MachineTaskbar(kernel::Machine& machine) { return machine.Get<Taskbar>(); }

}  // namespace ui

UINT_PTR SHAppBarMessage(DWORD message, PAPPBARDATA data) {
    if (data == nullptr || data->cbSize != sizeof(APPBARDATA)) return FALSE;
    ui::Taskbar& taskbar = ui::MachineTaskbar(kernel::CurrentMachine());
    switch (message) {
        case ABM_NEW: return taskbar.Register(*data);
        case ABM_REMOVE: return taskbar.Unregister(data->hWnd);
        default: assert(!"application-bar message not served"); return FALSE;
    }
}
