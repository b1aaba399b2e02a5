#pragma once
// One emulated machine on virtual time with one simulated headset plugged
// into its USB bus and a test client on its PDO; the pool ledger must be
// back to zero once the headset is unplugged.
#include <gtest/gtest.h>

#include <memory>

#include "platform/kernel/clock.h"
#include "platform/kernel/pool.h"
#include "platform/usb/usb_bus.h"
#include "sim/bus_headset.h"
#include "usb_test_client.h"

namespace usbtest {

class BusFixture : public ::testing::Test {
protected:
    void Plug(sim::HeadsetModel model) {
        headset_ = sim::BusHeadset::Create(std::move(model));
        ASSERT_NE(headset_, nullptr);
        pdo_ = bus().Plug(headset_);
        client_ = std::make_unique<UsbTestClient>(pdo_);
    }
    void TearDown() override {
        if (pdo_ != nullptr && bus().IsPresent(pdo_)) bus().Unplug(pdo_);
        clock().Settle();
        client_.reset();
        EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
    }
    usb::UsbBus& bus() { return machine_.Get<usb::UsbBus>(); }
    kernel::Clock& clock() { return machine_.Get<kernel::Clock>(); }

    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    std::shared_ptr<sim::BusHeadset> headset_;
    PDEVICE_OBJECT pdo_ = nullptr;
    std::unique_ptr<UsbTestClient> client_;
};

}  // namespace usbtest
