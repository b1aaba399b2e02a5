#pragma once
// Application bars and the taskbar they are told about. The machine's
// taskbar is a stand-in a test places: the "Shell_TrayWnd" window with its
// notification area ("TrayNotifyWnd", then "SysPager" and its
// "ToolbarWindow32", or the toolbar alone) and the accessible tree of the
// icons' buttons, as the shell lays them out. Registered application bars
// hear of full-screen applications through their callback message.
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/windows_types.h"
#include "platform/kernel/machine.h"
#include "platform/ui/window_types.h"

constexpr DWORD ABM_NEW = 0x00000000;
constexpr DWORD ABM_REMOVE = 0x00000001;
constexpr UINT ABN_FULLSCREENAPP = 0x00000002;

struct APPBARDATA {
    DWORD cbSize;
    HWND hWnd;
    UINT uCallbackMessage;
    UINT uEdge;
    RECT rc;
    LPARAM lParam;
};
using PAPPBARDATA = APPBARDATA*;
static_assert(sizeof(APPBARDATA) == 48);

// ABM_NEW: TRUE when the window was registered (FALSE when it already is);
// ABM_REMOVE: TRUE. Other messages are not served (a loud failure).
UINT_PTR SHAppBarMessage(DWORD message, PAPPBARDATA data);

namespace ui {

struct TaskbarButton {
    std::u16string name;  // the icon's tooltip, as the shell names its button
    RECT location{};      // on the screen
};

struct TaskbarLayout {
    RECT rect{};          // the taskbar on the screen
    bool pager = true;    // the notification area's toolbar sits in a pager
    std::vector<TaskbarButton> buttons;
};

struct AppBar {
    HWND window;
    UINT callbackMessage;
};

class Taskbar {
public:
    explicit Taskbar(kernel::Machine& machine) : machine_(machine) {}

    // Makes the taskbar's windows on the calling thread (which then owns
    // them) and places the buttons' accessible tree: from the pager's window
    // object through children 3, 0 and 3, from a lone toolbar's through
    // child 3, to an object whose elements are the buttons.
    void Place(const TaskbarLayout& layout);
    // Destroys the taskbar's windows.
    void Remove();
    HWND TrayWindow() const;
    HWND NotificationWindow() const;
    // WM_PAINT messages the notification area has handled.
    int NotificationPaints() const;

    std::vector<AppBar> AppBars() const;
    // Posts ABN_FULLSCREENAPP with `entered` to every registered bar.
    void SetFullScreenApp(bool entered) const;

    BOOL Register(const APPBARDATA& data);
    BOOL Unregister(HWND window);
    void CountPaint(HWND window);

private:
    kernel::Machine& machine_;
    mutable std::mutex lock_;
    HWND tray_ = nullptr;
    HWND notification_ = nullptr;
    int paints_ = 0;
    std::vector<AppBar> bars_;
};

Taskbar& MachineTaskbar(kernel::Machine& machine);

}  // namespace ui
