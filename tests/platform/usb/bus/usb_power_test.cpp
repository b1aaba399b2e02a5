// The hub's PDO keeps its device's power state: outside D0 the device is
// suspended and no URB reaches it; the hub may suspend an idle device on its
// own; back in D0 it ends the idle notification it held; and a headset whose
// port lost power in D3 can come back without its control values.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/io/irp.h"
#include "platform/io/power_manager.h"
#include "platform/kernel/clock.h"
#include "platform/usb/usb_bus.h"
#include "platform/usb/usb_ioctl.h"
#include "platform/usb/usb_standard.h"
#include "sim/bus_headset.h"
#include "sim/models.h"
#include "bus_fixture.h"

namespace {

using usbtest::PendingIrp;

class UsbPowerTest : public usbtest::BusFixture {
protected:
    // The PDO has no stack above it here: the request reaches it at once.
    void SetPower(DEVICE_POWER_STATE state) {
        POWER_STATE power{};
        power.DeviceState = state;
        struct Done {
            int calls = 0;
            NTSTATUS status = STATUS_PENDING;
        } done;
        auto complete = [](PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID context, PIO_STATUS_BLOCK status) {
            auto* d = static_cast<Done*>(context);
            ++d->calls;
            d->status = status->Status;
        };
        ASSERT_EQ(PoRequestPowerIrp(pdo_, IRP_MN_SET_POWER, power, complete, &done, nullptr), STATUS_PENDING);
        clock().Settle();
        EXPECT_EQ(done.calls, 1);
        EXPECT_EQ(done.status, STATUS_SUCCESS);
        EXPECT_EQ(bus().PowerStateOf(pdo_), state);
    }
};

struct IdleCalls {
    std::atomic<int> calls{0};
    static VOID Callback(PVOID context) { ++static_cast<IdleCalls*>(context)->calls; }
};

TEST_F(UsbPowerTest, UrbsOutsideD0AreRefusedCountedAndNeverReachTheDevice) {
    Plug(sim::Uac1Headset());
    ASSERT_EQ(client_->SelectConfiguration(), STATUS_SUCCESS);
    EXPECT_EQ(bus().PowerStateOf(pdo_), PowerDeviceD0);
    std::vector<UCHAR> descriptor;
    ULONG refused = 0;
    for (DEVICE_POWER_STATE state : {PowerDeviceD1, PowerDeviceD2, PowerDeviceD3}) {
        SCOPED_TRACE(state);
        SetPower(state);
        EXPECT_TRUE(headset_->Suspended());
        const auto requests = headset_->Device().RequestCount();
        EXPECT_EQ(client_->GetDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, 18, &descriptor),
                  STATUS_POWER_STATE_INVALID);
        EXPECT_EQ(client_->LastUrbStatus(), USBD_STATUS_NOT_ACCESSED);
        EXPECT_EQ(headset_->Device().RequestCount(), requests);
        EXPECT_EQ(bus().UrbsRefusedOutsideD0(pdo_), ++refused);
        // Nor does the hub take an idle notification from a device already down.
        IdleCalls idle;
        USB_IDLE_CALLBACK_INFO info{&IdleCalls::Callback, &idle};
        EXPECT_EQ(client_->InternalControl(IOCTL_INTERNAL_USB_SUBMIT_IDLE_NOTIFICATION, &info),
                  STATUS_POWER_STATE_INVALID);
        SetPower(PowerDeviceD0);
        EXPECT_FALSE(headset_->Suspended());
        EXPECT_EQ(client_->GetDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, 18, &descriptor), STATUS_SUCCESS);
        EXPECT_EQ(bus().UrbsRefusedOutsideD0(pdo_), refused);
    }
}

// The hub that suspends as soon as it may calls the callback of the idle
// notification it was given; the device's return to D0 ends the
// notification with success, as the hub does once its device is back.
TEST_F(UsbPowerTest, TheHubSuspendsAnIdleDeviceItselfAndD0EndsTheNotification) {
    Plug(sim::Uac1Headset());
    bus().SuspendWhenIdle(pdo_, true);
    IdleCalls idle;
    USB_IDLE_CALLBACK_INFO info{&IdleCalls::Callback, &idle};
    PendingIrp notification;
    notification.Send(pdo_, IOCTL_INTERNAL_USB_SUBMIT_IDLE_NOTIFICATION, &info);
    EXPECT_EQ(notification.callStatus, STATUS_PENDING);
    clock().Settle();
    EXPECT_EQ(idle.calls, 1);
    EXPECT_FALSE(bus().InvokeIdleCallback(pdo_));  // once per notification
    SetPower(PowerDeviceD2);
    EXPECT_FALSE(notification.done);
    SetPower(PowerDeviceD0);
    clock().Settle();
    EXPECT_TRUE(notification.done);
    EXPECT_EQ(notification.irp->IoStatus.Status, STATUS_SUCCESS);
}

// A headset may lose its feature-unit and selector values with its port's
// power (D3 only, and only when its model says so).
TEST_F(UsbPowerTest, AHeadsetCanForgetItsControlsInD3) {
    struct Row {
        const char* name;
        bool forgets;
        DEVICE_POWER_STATE state;
        bool kept;
    };
    const Row rows[] = {
        {"a model that keeps them, D3", false, PowerDeviceD3, true},
        {"a model that forgets them, D2", true, PowerDeviceD2, true},
        {"a model that forgets them, D3", true, PowerDeviceD3, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim::HeadsetModel model = sim::Uac1Headset();
        model.forgetsControlsInD3 = row.forgets;
        Plug(std::move(model));
        sim::AudioFunction& audio = headset_->Device().Audio();
        const auto madeWith = audio.Value(2, 2, 1);
        audio.SetValue(2, 2, 1, -0x0300);
        audio.Selector(6)->current = 2;
        SetPower(row.state);
        SetPower(PowerDeviceD0);
        EXPECT_EQ(audio.Value(2, 2, 1), row.kept ? std::optional<std::int32_t>(-0x0300) : madeWith);
        EXPECT_EQ(audio.Selector(6)->current, row.kept ? 2 : 1);
        bus().Unplug(pdo_);
        clock().Settle();
        client_.reset();
    }
}

}  // namespace
