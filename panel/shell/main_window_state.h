#pragma once
// What the main window shares, per process, with the library callbacks that
// run on the libraries' own threads: the window to post to, the exiting and
// refresh-requested flags, and the headset presses on their way to the UI
// thread. The callbacks read only these.
#include <atomic>

#include "panel/device/button_queue.h"
#include "platform/ui/window_types.h"

class IMainWindow;

struct MainWindowState {
    // Set once by the exit command; device events are dropped afterwards.
    std::atomic<bool> exiting{false};
    // Set by device events; consumed by the refresh tick.
    std::atomic<bool> refreshRequested{false};
    // The main window while it exists.
    std::atomic<HWND> window{nullptr};
    std::atomic<IMainWindow*> object{nullptr};
    std::atomic<bool> win7OrLater{false};
    // The lighting library's feedback function, filled when the button
    // device starts; the UI thread reads it.
    KvhidFeedbackFunction feedback = nullptr;
    CHeadsetButtonQueue presses;
};

// The calling thread's process's state.
MainWindowState& GetMainWindowState();

// The two callbacks the main window registers with the driver instance;
// they run on the libraries' threads and only post.
void OnDriverEvent(void* context, ULONG endpointId, LONG eventType, LONG eventKind);
void OnHeadsetButtonEvent(ButtonDescription* button);
