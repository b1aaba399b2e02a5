#pragma once
// A test machine with one device whose driver (software) key exists, as the
// PnP manager makes it, and the port-class registry key objects over it.
//
// Until platform/portcls offers PcNewRegistryKey, registry_key_stand_in.cpp
// defines it for these tests over the machine's Zw* registry calls: only
// DriverRegistryKey, for the device objects registered here.
#include <map>
#include <string>

#include "driver/adapter/port_class.h"
#include "platform/kernel/device_object_fwd.h"
#include "tests/driver/adapter/bases/node_test_support.h"

namespace registry_test {

// The machine's device objects and the kernel path of each one's driver key.
struct DriverKeys {
    std::map<PVOID, std::u16string> paths;
    int liveKeyObjects = 0;
};

class DriverKeyMachine : public node_test::PoolCheckedTest {
protected:
    // The class key path of the one device.
    static constexpr const char16_t* kDriverKeyPath =
        u"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Control\\Class\\"
        u"{4d36e96c-e325-11ce-bfc1-08002be10318}\\0000";

    void SetUp() override;
    void TearDown() override;

    static std::u16string PathBelowDriverKey(const std::u16string& keyBelowDriver);
    // The stored bytes of a value in a key below the driver key (u"" is the
    // driver key itself); empty when missing.
    std::string ReadValue(const std::u16string& keyBelowDriver, const std::u16string& value, ULONG* type = nullptr);
    void WriteValue(const std::u16string& keyBelowDriver, const std::u16string& value, ULONG type,
                    const std::string& bytes);
    bool KeyExists(const std::u16string& keyBelowDriver);

    PDEVICE_OBJECT device_ = reinterpret_cast<PDEVICE_OBJECT>(&deviceStorage_);
    size_t handlesAtStart_ = 0;

private:
    alignas(16) char deviceStorage_[64] = {};
};

}  // namespace registry_test
