// A bus ending while one of its frame events runs on another thread (the
// clock's ticker in race-hunting time): the event holds the bus's core while
// it runs, so a bus that let go of the core at once left it to end on that
// thread later, after the machine's object manager was gone. The bus must
// not end before the event has returned.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "bus_fixture.h"
#include "platform/usb/usb_ioctl.h"
#include "sim/bus_headset.h"
#include "sim/models.h"

namespace {

using namespace std::chrono_literals;

// The headset, except that its first poll of an interrupt endpoint is held
// until the test lets it go.
class HeldPoll : public usb::UsbFunction {
public:
    explicit HeldPoll(std::shared_ptr<sim::BusHeadset> headset) : headset_(std::move(headset)) {}
    std::span<const UCHAR> DeviceDescriptor() const override { return headset_->DeviceDescriptor(); }
    std::span<const UCHAR> ConfigurationDescriptor() const override { return headset_->ConfigurationDescriptor(); }
    bool IsHighSpeed() const override { return headset_->IsHighSpeed(); }
    usb::TransferResult Control(const usb::SetupPacket& setup, std::span<UCHAR> data) override {
        return headset_->Control(setup, data);
    }
    usb::TransferResult Isochronous(UCHAR endpoint, usb::BusInterval when, std::span<UCHAR> data) override {
        return headset_->Isochronous(endpoint, when, data);
    }
    usb::TransferResult BulkOrInterrupt(UCHAR, std::span<UCHAR>) override {
        if (!held_) {
            held_ = true;
            inside.set_value();
            release.get_future().wait();
        }
        return usb::TransferResult::Nak();
    }

    std::promise<void> inside;
    std::promise<void> release;

private:
    std::shared_ptr<sim::BusHeadset> headset_;
    bool held_ = false;
};

class BusTeardownTest : public usbtest::BusFixture {};

TEST_F(BusTeardownTest, ABusEndsOnlyOnceItsRunningFrameEventHasReturned) {
    std::optional<usb::UsbBus> bus(std::in_place, machine_);
    auto held = std::make_shared<HeldPoll>(sim::BusHeadset::Create(sim::Uac1Headset()));
    PDEVICE_OBJECT pdo = bus->Plug(held);
    {
        usbtest::UsbTestClient client(pdo);
        ASSERT_EQ(client.SelectConfiguration(), STATUS_SUCCESS);
        UCHAR status[2] = {};
        PURB urb = usbtest::AllocateUrb(sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER));
        auto& transfer = urb->UrbBulkOrInterruptTransfer;
        transfer.Hdr = {sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER};
        transfer.PipeHandle = client.Pipe(0x83);
        transfer.TransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
        transfer.TransferBuffer = status;
        transfer.TransferBufferLength = 2;
        usbtest::PendingIrp interrupt;
        interrupt.Send(pdo, IOCTL_INTERNAL_USB_SUBMIT_URB, urb);

        // The poll's frame event runs on a thread of its own and is held there.
        std::thread poller([&] {
            kernel::MachineScope scope(machine_);
            clock().Advance(10ms);
        });
        held->inside.get_future().wait();
        std::promise<void> ended;
        std::future<void> busEnded = ended.get_future();
        std::thread ender([&] {
            kernel::MachineScope scope(machine_);
            bus.reset();
            ended.set_value();
        });
        // A bounded look: the bus must still be waiting for the event.
        EXPECT_EQ(busEnded.wait_for(200ms), std::future_status::timeout) << "the bus ended under a running event";
        held->release.set_value();
        poller.join();
        ender.join();
        clock().Settle();
        usbtest::FreeUrb(urb);
    }
}

}  // namespace
