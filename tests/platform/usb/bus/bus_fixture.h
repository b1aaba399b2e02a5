#pragma once
// One emulated machine on virtual time with one simulated headset plugged
// into its USB bus and a test client on its PDO; the pool ledger must be
// back to zero once the headset is unplugged.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "platform/io/irp.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/pool.h"
#include "platform/usb/usb_bus.h"
#include "sim/bus_headset.h"
#include "usb_test_client.h"

namespace usbtest {

// An IRP sent without waiting, to see when it completes.
struct PendingIrp {
    PIRP irp = nullptr;
    std::atomic<bool> done{false};
    NTSTATUS callStatus = STATUS_SUCCESS;

    static NTSTATUS OnComplete(PDEVICE_OBJECT, PIRP, PVOID context) {
        static_cast<PendingIrp*>(context)->done = true;
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    void Send(PDEVICE_OBJECT pdo, ULONG code, PVOID argument1) {
        irp = IoAllocateIrp(pdo->StackSize, FALSE);
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        next->Parameters.Others.Argument1 = argument1;
        next->Parameters.DeviceIoControl.IoControlCode = code;
        IoSetCompletionRoutine(irp, &OnComplete, this, TRUE, TRUE, TRUE);
        callStatus = IoCallDriver(pdo, irp);
    }
    ~PendingIrp() {
        if (irp != nullptr) IoFreeIrp(irp);
    }
};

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
