#pragma once
// A hardware layer for the device object's own tests: it answers the HAL
// interface and the power interface with the base's behaviour, builds
// nothing, and writes what it is asked to the machine's VariantLog. Each
// variant's creator allocates it under a tag of its own, so a test sees in
// the pool ledger which layer the device chose.
#include <string>
#include <vector>

#include "driver/adapter/audio_hal.h"
#include "driver/adapter/usb_device_io.h"
#include "platform/kernel/pool.h"

namespace usb_device_test {

constexpr ULONG kUac1Tag = kernel::PoolTag("tU1 ");
constexpr ULONG kHva1Tag = kernel::PoolTag("tH1 ");
constexpr ULONG kHva2Tag = kernel::PoolTag("tH2 ");
constexpr ULONG kHva3Tag = kernel::PoolTag("tH3 ");
constexpr ULONG kHvb1Tag = kernel::PoolTag("tHB1");
constexpr ULONG kUac2Tag = kernel::PoolTag("tU2 ");
constexpr ULONG kVariantTags[] = {kUac1Tag, kHva1Tag, kHva2Tag, kHva3Tag, kHvb1Tag, kUac2Tag};

struct VariantLog {
    std::vector<std::string> calls;
    IUsbDeviceIo* usbDevice = nullptr;  // what the creator was given
    USHORT vendorId = 0;
    USHORT productId = 0;
};

class CTestVariantHal : public CAudioHal {
public:
    using CAudioHal::CAudioHal;
    NTSTATUS DetectCapabilities() override;
    void PowerChangeState(POWER_STATE newState) override;
};

// Puts the test layers in the machine's AudioHalCreators.
void InstallTestVariants();

}  // namespace usb_device_test
