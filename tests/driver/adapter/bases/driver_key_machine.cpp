#include "tests/driver/adapter/bases/driver_key_machine.h"

#include <vector>

#include "platform/io/device_object.h"
#include "platform/kernel/rtl_string.h"
#include "platform/kernel/zw_registry.h"

namespace registry_test {

namespace {

NTSTATUS OpenPath(const std::u16string& path, HANDLE* handle, bool create) {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, path.c_str());
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    if (create) return ZwCreateKey(handle, KEY_ALL_ACCESS, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, nullptr);
    return ZwOpenKey(handle, KEY_ALL_ACCESS, &attributes);
}

// The adapter's device object, as AddDevice saw it.
struct AdapterDevice {
    PDEVICE_OBJECT device = nullptr;
};

NTSTATUS StartAdapter(PDEVICE_OBJECT, PIRP, PRESOURCELIST) { return STATUS_SUCCESS; }

NTSTATUS AddAdapter(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
    const NTSTATUS status = PcAddAdapterDevice(driver, pdo, &StartAdapter, 1, PORT_CLASS_DEVICE_EXTENSION_SIZE);
    if (NT_SUCCESS(status)) kernel::CurrentMachine().Get<AdapterDevice>().device = IoGetAttachedDevice(pdo);
    return status;
}

NTSTATUS AdapterEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
    return PcInitializeAdapterDriver(driver, registryPath, &AddAdapter);
}

}  // namespace

std::u16string DriverKeyMachine::DriverKeyPath(const std::u16string& keyBelowDriver) {
    std::u16string path = u"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Control\\Class\\" + pnp().DriverKeyNameOf(pdo_);
    if (!keyBelowDriver.empty()) path += u"\\" + keyBelowDriver;
    return path;
}

void DriverKeyMachine::SetUp() {
    io::DeviceIdentity identity;
    identity.hardwareIds = {u"ROOT\\BASESAUDIO"};
    identity.deviceId = u"ROOT\\BASESAUDIO";
    pdo_ = pnp().CreateRootDevice(identity);
    ASSERT_EQ(pnp().LoadDriver(u"basesaudio", &AdapterEntry, &driver_), STATUS_SUCCESS);
    ASSERT_EQ(pnp().StartDevice(pdo_, driver_), STATUS_SUCCESS);
    device_ = machine_.Get<AdapterDevice>().device;
    ASSERT_NE(device_, nullptr);
    handlesAfterStart_ = machine_.Handles().Count();
}

void DriverKeyMachine::TearDown() {
    // Every key the driver opened was released, on every path.
    EXPECT_EQ(machine_.Handles().Count(), handlesAfterStart_);
    if (pdo_ != nullptr && pnp().StateOf(pdo_) != io::DeviceState::Removed) pnp().SurpriseRemove(pdo_);
    if (driver_ != nullptr) pnp().UnloadDriver(driver_);
    node_test::PoolCheckedTest::TearDown();
}

std::string DriverKeyMachine::ReadValue(const std::u16string& keyBelowDriver, const std::u16string& value,
                                        ULONG* type) {
    HANDLE handle = nullptr;
    const std::u16string path = DriverKeyPath(keyBelowDriver);
    if (!NT_SUCCESS(OpenPath(path, &handle, false))) return {};
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, value.c_str());
    std::vector<UCHAR> record(4096);
    ULONG length = 0;
    const NTSTATUS status = ZwQueryValueKey(handle, &name, KeyValuePartialInformation, record.data(),
                                            static_cast<ULONG>(record.size()), &length);
    ZwClose(handle);
    if (!NT_SUCCESS(status)) return {};
    const auto* information = reinterpret_cast<const KEY_VALUE_PARTIAL_INFORMATION*>(record.data());
    if (type != nullptr) *type = information->Type;
    return std::string(reinterpret_cast<const char*>(information->Data), information->DataLength);
}

void DriverKeyMachine::WriteValue(const std::u16string& keyBelowDriver, const std::u16string& value, ULONG type,
                                  const std::string& bytes) {
    HANDLE handle = nullptr;
    const std::u16string path = DriverKeyPath(keyBelowDriver);
    ASSERT_EQ(OpenPath(path, &handle, true), STATUS_SUCCESS);
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, value.c_str());
    EXPECT_EQ(ZwSetValueKey(handle, &name, 0, type, const_cast<char*>(bytes.data()), static_cast<ULONG>(bytes.size())),
              STATUS_SUCCESS);
    ZwClose(handle);
}

bool DriverKeyMachine::KeyExists(const std::u16string& keyBelowDriver) {
    HANDLE handle = nullptr;
    const std::u16string path = DriverKeyPath(keyBelowDriver);
    if (!NT_SUCCESS(OpenPath(path, &handle, false))) return false;
    ZwClose(handle);
    return true;
}

}  // namespace registry_test
