#pragma once
// One machine on virtual time with the driver loaded under its PnP manager
// and the test hardware layers in place of the real ones; a simulated
// headset is plugged by each test. The pool ledger must be back to zero once
// the headset is unplugged and the driver unloaded.
#include <gtest/gtest.h>

#include "driver/adapter/adapter_driver.h"
#include "driver/adapter/usb_audio_device.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "sim/models.h"
#include "test_variant_hal.h"
#include "tests/fakes/driver_under_pnp.h"

namespace usb_device_test {

class UsbDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { InstallTestVariants(); }
    void TearDown() override {
        driver_.Remove();
        clock().Settle();
        EXPECT_EQ(pool_.LeakReport(), "");
        EXPECT_EQ(clock().TimerResolution(), kDefaultTimerResolution);
    }

    kernel::Clock& clock() { return machine_.Get<kernel::Clock>(); }
    VariantLog& log() { return machine_.Get<VariantLog>(); }
    // The started device's interfaces; no reference is kept.
    IAdapterCommon* Adapter() { return AdapterRecordOf(driver_.Fdo())->adapter; }
    IUsbDeviceIo* Io() {
        PVOID io = nullptr;
        if (!NT_SUCCESS(Adapter()->QueryInterface(IID_IUsbDeviceIo, &io))) return nullptr;
        static_cast<IUsbDeviceIo*>(io)->Release();
        return static_cast<IUsbDeviceIo*>(io);
    }

    static constexpr ULONG kDefaultTimerResolution = 156250;

    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    kernel::PoolLedger& pool_ = machine_.Get<kernel::PoolLedger>();
    fakes::DriverUnderPnp driver_{machine_};
};

}  // namespace usb_device_test
