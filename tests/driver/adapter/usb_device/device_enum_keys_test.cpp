// The device's keys under the Enum tree, as the device object finds them
// for its names and its selective-suspend setting: each hardware id up to
// its first comma, the instance key's name, either Enum root.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/adapter/device_enum_keys.h"
#include "platform/io/pnp_manager.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/rtl_string.h"
#include "platform/kernel/zw_registry.h"
#include "tests/fakes/registry_value.h"

namespace {

const std::u16string kInstance = u"5&1a2b3c4d&0&1";

// The 4-byte value "Which" of `key`, closing it; 0 when it has none.
ULONG WhichOf(HANDLE key) {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"Which");
    UCHAR buffer[sizeof(KEY_VALUE_PARTIAL_INFORMATION) + sizeof(ULONG)] = {};
    ULONG length = 0;
    const NTSTATUS status = ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer, sizeof(buffer), &length);
    ZwClose(key);
    ULONG value = 0;
    if (NT_SUCCESS(status))
        std::memcpy(&value, reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(buffer)->Data, sizeof(value));
    return value;
}

NTSTATUS WriteWhich(const std::u16string& root, const std::u16string& id, UCHAR which) {
    return fakes::WriteRegistryValue(root + id + u"\\" + kInstance + u"\\Device Parameters", u"Which", REG_DWORD,
                                     {which, 0, 0, 0});
}

TEST(DeviceEnumKeys, EachHardwareIdUpToItsCommaUnderTheInstanceInEitherRoot) {
    kernel::Machine machine;
    kernel::MachineScope scope(machine);
    io::DeviceIdentity identity;
    identity.enumerator = u"USB";
    identity.hardwareIds = {u"USB\\VID_1234&PID_5678&REV_0100,Toy headset", u"USB\\VID_1234&PID_5678"};
    identity.deviceId = u"USB\\VID_1234&PID_5678";
    identity.instanceId = kInstance;
    PDEVICE_OBJECT pdo = machine.Get<io::PnpManager>().CreateRootDevice(identity);
    // The first id names no key under the current control set: the older
    // root holds it, under the id cut at its comma.
    ASSERT_EQ(WriteWhich(u"\\Registry\\Machine\\Enum\\", u"USB\\VID_1234&PID_5678&REV_0100", 1), STATUS_SUCCESS);
    ASSERT_EQ(WriteWhich(u"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Enum\\", u"USB\\VID_1234&PID_5678", 2),
              STATUS_SUCCESS);

    DeviceEnumKeys keys;
    ASSERT_EQ(keys.Read(pdo), STATUS_SUCCESS);
    ASSERT_EQ(keys.IdCount(), 2u);
    HANDLE key = nullptr;
    ASSERT_EQ(keys.Open(0, u"Device Parameters", KEY_READ, &key), STATUS_SUCCESS);
    EXPECT_EQ(WhichOf(key), 1u);
    ASSERT_EQ(keys.Open(1, u"Device Parameters", KEY_READ, &key), STATUS_SUCCESS);
    EXPECT_EQ(WhichOf(key), 2u);
    EXPECT_EQ(keys.Open(0, u"Nothing Here", KEY_READ, &key), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(keys.Open(2, nullptr, KEY_READ, &key), STATUS_INVALID_PARAMETER);
}

}  // namespace
