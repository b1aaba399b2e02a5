#include "tests/driver/adapter/bases/driver_key_machine.h"

#include <vector>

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

}  // namespace

std::u16string DriverKeyMachine::PathBelowDriverKey(const std::u16string& keyBelowDriver) {
    std::u16string path = kDriverKeyPath;
    if (!keyBelowDriver.empty()) path += u"\\" + keyBelowDriver;
    return path;
}

void DriverKeyMachine::SetUp() {
    // Each level of the class key, as the PnP manager leaves it for an
    // installed device.
    std::u16string path;
    const std::u16string full = kDriverKeyPath;
    size_t start = 0;
    while (start < full.size()) {
        size_t end = full.find(u'\\', start + 1);
        if (end == std::u16string::npos) end = full.size();
        path = full.substr(0, end);
        start = end;
        if (path == u"\\Registry" || path == u"\\Registry\\Machine") continue;
        HANDLE handle = nullptr;
        ASSERT_EQ(OpenPath(path, &handle, true), STATUS_SUCCESS) << std::string(path.begin(), path.end());
        ZwClose(handle);
    }
    machine_.Get<DriverKeys>().paths[device_] = full;
    handlesAtStart_ = machine_.Handles().Count();
}

void DriverKeyMachine::TearDown() {
    EXPECT_EQ(machine_.Get<DriverKeys>().liveKeyObjects, 0);
    EXPECT_EQ(machine_.Handles().Count(), handlesAtStart_);
    node_test::PoolCheckedTest::TearDown();
}

std::string DriverKeyMachine::ReadValue(const std::u16string& keyBelowDriver, const std::u16string& value,
                                        ULONG* type) {
    HANDLE handle = nullptr;
    const std::u16string path = PathBelowDriverKey(keyBelowDriver);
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
    const std::u16string path = PathBelowDriverKey(keyBelowDriver);
    ASSERT_EQ(OpenPath(path, &handle, true), STATUS_SUCCESS);
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, value.c_str());
    EXPECT_EQ(ZwSetValueKey(handle, &name, 0, type, const_cast<char*>(bytes.data()), static_cast<ULONG>(bytes.size())),
              STATUS_SUCCESS);
    ZwClose(handle);
}

bool DriverKeyMachine::KeyExists(const std::u16string& keyBelowDriver) {
    HANDLE handle = nullptr;
    const std::u16string path = PathBelowDriverKey(keyBelowDriver);
    if (!NT_SUCCESS(OpenPath(path, &handle, false))) return false;
    ZwClose(handle);
    return true;
}

}  // namespace registry_test
