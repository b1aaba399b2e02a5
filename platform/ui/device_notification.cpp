#include <cassert>

#include "platform/ui/device_notification_api.h"
#include "platform/ui/sync_errors.h"
#include "platform/ui/window_api.h"

namespace ui {

void DeviceNotifications::FailNextRegistration(DWORD error) {
    std::lock_guard guard(lock_);
    failNext_ = error;
}

std::vector<DeviceNotificationRegistration> DeviceNotifications::Registrations() const {
    std::lock_guard guard(lock_);
    return registrations_;
}

HDEVNOTIFY DeviceNotifications::Register(HWND window, const GUID& classGuid, DWORD& error) {
    std::lock_guard guard(lock_);
    if (failNext_ != 0) {
        error = failNext_;
        failNext_ = 0;
        return nullptr;
    }
    HDEVNOTIFY handle = reinterpret_cast<HDEVNOTIFY>(next_);
    next_ += 4;
    registrations_.push_back({handle, window, classGuid});
    return handle;
}

bool DeviceNotifications::Unregister(HDEVNOTIFY handle) {
    std::lock_guard guard(lock_);
    return std::erase_if(registrations_, [&](const auto& each) { return each.handle == handle; }) > 0;
}

DeviceNotifications& MachineDeviceNotifications(kernel::Machine& machine) {
    return machine.Get<DeviceNotifications>();
}

}  // namespace ui

HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, LPVOID filter, DWORD flags) {
    // Services and handle filters are not the panel's.
    assert(flags == DEVICE_NOTIFY_WINDOW_HANDLE);
    const auto* header = static_cast<const DEV_BROADCAST_HDR*>(filter);
    HWND window = static_cast<HWND>(recipient);
    if (flags != DEVICE_NOTIFY_WINDOW_HANDLE || header == nullptr ||
        header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
        header->dbch_size < sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) || !IsWindow(window)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto* interfaceFilter = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(filter);
    DWORD error = 0;
    HDEVNOTIFY handle = ui::MachineDeviceNotifications(kernel::CurrentMachine())
                            .Register(window, interfaceFilter->dbcc_classguid, error);
    if (handle == nullptr) SetLastError(error);
    return handle;
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY handle) {
    if (!ui::MachineDeviceNotifications(kernel::CurrentMachine()).Unregister(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
