#include "panel/shell/main_window_state.h"

#include "panel/shell/driver_event_routes.h"
#include "panel/shell/main_window.h"
#include "panel/shell/main_window_messages.h"
#include "platform/ui/process.h"
#include "platform/ui/window_api.h"

MainWindowState& GetMainWindowState() { return ui::CurrentProcess().Get<MainWindowState>(); }

IMainWindow* GetMainWindow() { return GetMainWindowState().object.load(); }

void OnDriverEvent(void*, ULONG, LONG eventType, LONG eventKind) {
    MainWindowState& state = GetMainWindowState();
    const HWND window = state.window.load();
    if (state.exiting.load() || window == nullptr) return;
    const DriverEventRoute route = RouteDriverEvent(eventType, eventKind, state.win7OrLater.load());
    if (route.message == 0) return;
    // On this thread a post can remove no earlier copy (they wait in the UI
    // thread's queue): unique posts are plain posts here.
    PostMessageW(window, route.message, route.first, 0);
    if (route.requestRefresh) state.refreshRequested.store(true);
}

void OnHeadsetButtonEvent(ButtonDescription* button) {
    MainWindowState& state = GetMainWindowState();
    const HWND window = state.window.load();
    if (button == nullptr || state.exiting.load() || window == nullptr) return;
    // The library's record lives only for this call: a copy waits.
    if (state.presses.Push(*button)) PostMessageW(window, kMsgHeadsetButtons, 0, 0);
}
