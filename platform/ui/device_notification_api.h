#pragma once
// Device-change broadcasts for device interfaces: the window registration
// and the broadcast records that come with WM_DEVICECHANGE. Registrations
// are kept per machine; a test can make the next registration fail with an
// error code of its choice.
#include <mutex>
#include <vector>

#include "platform/base/guid.h"
#include "platform/base/windows_types.h"
#include "platform/kernel/machine.h"
#include "platform/ui/window_types.h"

using HDEVNOTIFY = PVOID;

constexpr WPARAM DBT_DEVICEARRIVAL = 0x8000;
constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;
constexpr DWORD DBT_DEVTYP_DEVICEINTERFACE = 5;
constexpr DWORD DEVICE_NOTIFY_WINDOW_HANDLE = 0;
constexpr WPARAM PBT_APMRESUMESUSPEND = 7;

struct DEV_BROADCAST_HDR {
    DWORD dbch_size;
    DWORD dbch_devicetype;
    DWORD dbch_reserved;
};

struct DEV_BROADCAST_DEVICEINTERFACE_W {
    DWORD dbcc_size;
    DWORD dbcc_devicetype;
    DWORD dbcc_reserved;
    GUID dbcc_classguid;
    WCHAR dbcc_name[1];
};

// Only window recipients and device-interface filters are served; null
// with the scripted error when a failure was scripted.
HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, LPVOID filter, DWORD flags);
BOOL UnregisterDeviceNotification(HDEVNOTIFY handle);

namespace ui {

struct DeviceNotificationRegistration {
    HDEVNOTIFY handle;
    HWND window;
    GUID classGuid;
};

class DeviceNotifications {
public:
    void FailNextRegistration(DWORD error);
    std::vector<DeviceNotificationRegistration> Registrations() const;

    HDEVNOTIFY Register(HWND window, const GUID& classGuid, DWORD& error);
    bool Unregister(HDEVNOTIFY handle);

private:
    mutable std::mutex lock_;
    std::vector<DeviceNotificationRegistration> registrations_;
    DWORD failNext_ = 0;
    ULONG_PTR next_ = 0x6000;
};

DeviceNotifications& MachineDeviceNotifications(kernel::Machine& machine);

}  // namespace ui
