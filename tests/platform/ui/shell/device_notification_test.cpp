/*
 * Checks that registering a window for a device interface class is recorded by the machine, and
 * that refused calls leave no record. The tests go through the Win32 calls, then read the
 * machine's own list, which is also where a failure can be scripted for the next call.
 */
#include "platform/ui/device_notification_api.h"

#include <gtest/gtest.h>

#include "platform/ui/sync_errors.h"
#include "tests/platform/ui/window/window_test_support.h"

namespace ui::testing {
namespace {

constexpr GUID kAudioClass = base::GuidFromText("{6994AD04-93EF-11D0-A3CC-00A0C9223196}");

class DeviceNotificationTest : public WindowTest {
protected:
    // Gives a filter that registers as it stands; a test spoils one field to have it refused.
    DEV_BROADCAST_DEVICEINTERFACE_W Filter() {
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof(filter);
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = kAudioClass;
        return filter;
    }
};

TEST_F(DeviceNotificationTest, AWindowRegistersForAnInterfaceClassUntilItUnregisters) {
    HWND window = Popup({0, 0, 10, 10});
    DEV_BROADCAST_DEVICEINTERFACE_W filter = Filter();
    HDEVNOTIFY handle = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    ASSERT_NE(handle, nullptr);
    const auto registrations = MachineDeviceNotifications(machine_).Registrations();
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_EQ(registrations[0].window, window);
    EXPECT_EQ(registrations[0].classGuid, kAudioClass);
    EXPECT_TRUE(UnregisterDeviceNotification(handle));
    // The handle died with the first call, so a second one fails and sets the error.
    EXPECT_FALSE(UnregisterDeviceNotification(handle));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(DeviceNotificationTest, BadFiltersAndScriptedFailuresRegisterNothing) {
    HWND window = Popup({0, 0, 10, 10});
    DEV_BROADCAST_DEVICEINTERFACE_W wrongType = Filter();
    wrongType.dbcc_devicetype = 2;
    EXPECT_EQ(RegisterDeviceNotificationW(window, &wrongType, DEVICE_NOTIFY_WINDOW_HANDLE), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    DEV_BROADCAST_DEVICEINTERFACE_W filter = Filter();
    // Arms a single failure: the next registration returns null with this error, and the one at
    // the end of the test succeeds again.
    MachineDeviceNotifications(machine_).FailNextRegistration(1066);
    EXPECT_EQ(RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE), nullptr);
    EXPECT_EQ(GetLastError(), 1066u);
    // Checked before the last registration, which is meant to succeed.
    EXPECT_TRUE(MachineDeviceNotifications(machine_).Registrations().empty());
    EXPECT_NE(RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE), nullptr);
}

}  // namespace
}  // namespace ui::testing
