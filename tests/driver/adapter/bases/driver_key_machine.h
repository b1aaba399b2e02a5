#pragma once
// A test machine with one device that the PnP manager made and started
// under a minimal port-class adapter driver, so the device has its driver
// (software) key and port class's registry key objects reach it.
#include <string>

#include "tests/driver/adapter/bases/adapter_device.h"
#include "tests/driver/adapter/bases/node_test_support.h"

namespace registry_test {

class DriverKeyMachine : public node_test::PoolCheckedTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The stored bytes of a value in a key below the driver key, read apart
    // from the driver through the registry; empty when missing.
    std::string ReadValue(const std::u16string& keyBelowDriver, const std::u16string& value, ULONG* type = nullptr);
    void WriteValue(const std::u16string& keyBelowDriver, const std::u16string& value, ULONG type,
                    const std::string& bytes);
    bool KeyExists(const std::u16string& keyBelowDriver);

    // The kernel path of a key below the driver key (u"": the driver key).
    std::u16string DriverKeyPath(const std::u16string& keyBelowDriver) {
        return adapter_test::DriverKeyPath(adapter_, keyBelowDriver);
    }

    adapter_test::AdapterDevice adapter_;
    PDEVICE_OBJECT device_ = nullptr;  // the adapter's device, as port class hands it to the driver

private:
    size_t handlesAfterStart_ = 0;
};

}  // namespace registry_test
