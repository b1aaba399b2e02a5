/*
 * Gives each test a started device and a way to look at its registry keys without going through
 * the driver under test. The helpers turn a name below the driver key into a full kernel path,
 * open it, do one operation and close the handle again. Closing matters because the handle count
 * taken after the start is compared at the end.
 */
#include "tests/driver/adapter/bases/driver_key_machine.h"

#include <vector>

#include "platform/kernel/rtl_string.h"
#include "platform/kernel/zw_registry.h"

namespace registry_test {

namespace {

// RtlInitUnicodeString only points at the characters, so the path must live until the call
// returns.
NTSTATUS OpenPath(const std::u16string& path, HANDLE* handle, bool create) {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, path.c_str());
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    if (create) return ZwCreateKey(handle, KEY_ALL_ACCESS, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, nullptr);
    return ZwOpenKey(handle, KEY_ALL_ACCESS, &attributes);
}

}  // namespace

void DriverKeyMachine::SetUp() {
    ASSERT_EQ(adapter_test::StartAdapterDevice(&adapter_), STATUS_SUCCESS);
    device_ = adapter_.device;
    handlesAfterStart_ = machine_.Handles().Count();
}

void DriverKeyMachine::TearDown() {
    // Every key the driver opened was released, on every path.
    EXPECT_EQ(machine_.Handles().Count(), handlesAfterStart_);
    // Comes after the handle count, since removing the device could change the number of open
    // handles.
    adapter_test::RemoveAdapterDevice(adapter_);
    node_test::PoolCheckedTest::TearDown();
}

std::string DriverKeyMachine::ReadValue(const std::u16string& keyBelowDriver, const std::u16string& value,
                                        ULONG* type) {
    HANDLE handle = nullptr;
    const std::u16string path = DriverKeyPath(keyBelowDriver);
    if (!NT_SUCCESS(OpenPath(path, &handle, false))) return {};
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, value.c_str());
    // Holds the record header as well as the data. A value that does not fit makes the query fail
    // and reads as empty.
    std::vector<UCHAR> record(4096);
    ULONG length = 0;
    const NTSTATUS status = ZwQueryValueKey(handle, &name, KeyValuePartialInformation, record.data(),
                                            static_cast<ULONG>(record.size()), &length);
    ZwClose(handle);
    if (!NT_SUCCESS(status)) return {};
    const auto* information = reinterpret_cast<const KEY_VALUE_PARTIAL_INFORMATION*>(record.data());
    // Written only on success; otherwise the caller's variable keeps its old content.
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
    // A failure here does not end the function, so the handle is still closed and cannot upset the
    // count in TearDown.
    EXPECT_EQ(ZwSetValueKey(handle, &name, 0, type, const_cast<char*>(bytes.data()), static_cast<ULONG>(bytes.size())),
              STATUS_SUCCESS);
    ZwClose(handle);
}

bool DriverKeyMachine::KeyExists(const std::u16string& keyBelowDriver) {
    HANDLE handle = nullptr;
    const std::u16string path = DriverKeyPath(keyBelowDriver);
    // Any failure to open counts as a missing key.
    if (!NT_SUCCESS(OpenPath(path, &handle, false))) return false;
    ZwClose(handle);
    return true;
}

}  // namespace registry_test
