// The host controller's cost per isochronous URB: one URB of 8 one-frame
// packets submitted, serviced in its 8 virtual frames by the simulated
// headset's sink, and completed from the bus DPC, on virtual time: argument
// 0 deterministic, 1 race-hunting (the test thread then waits for the
// completion, which DPCs on other processors deliver).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

#include "platform/io/irp.h"
#include "platform/kernel/clock.h"
#include "platform/usb/usb_bus.h"
#include "platform/usb/usb_ioctl.h"
#include "sim/bus_headset.h"
#include "sim/models.h"
#include "usb_test_client.h"

namespace {

std::atomic<bool> g_done;

NTSTATUS OnComplete(PDEVICE_OBJECT, PIRP, PVOID) {
    g_done = true;
    return STATUS_MORE_PROCESSING_REQUIRED;
}

void BM_IsochronousUrbRoundTrip(benchmark::State& state) {
    const bool raceHunting = state.range(0) != 0;
    kernel::Machine machine;
    kernel::MachineScope scope(machine);
    if (raceHunting) machine.Get<kernel::Clock>().UseContendedTime(1);
    auto headset = sim::BusHeadset::Create(sim::Uac1Headset());
    usb::UsbBus& bus = machine.Get<usb::UsbBus>();
    PDEVICE_OBJECT pdo = bus.Plug(headset);
    {
        usbtest::UsbTestClient client(pdo);
        if (!NT_SUCCESS(client.SelectConfiguration()) || !NT_SUCCESS(client.SelectInterface(1, 1))) {
            state.SkipWithError("selection failed");
            return;
        }
        constexpr ULONG kPackets = 8, kPacketBytes = 192;
        PURB urb = usbtest::AllocateUrb(GET_ISO_URB_SIZE(kPackets));
        static UCHAR buffer[kPackets * kPacketBytes];
        PIRP irp = IoAllocateIrp(pdo->StackSize, FALSE);
        USBD_PIPE_HANDLE pipe = client.Pipe(0x01);
        kernel::Clock& clock = machine.Get<kernel::Clock>();
        uint64_t rounds = 0;
        for (auto _ : state) {
            usbtest::BuildIsoUrb(urb, pipe, USBD_START_ISO_TRANSFER_ASAP, buffer, kPackets, 0);
            auto& t = urb->UrbIsochronousTransfer;
            t.TransferBufferLength = sizeof(buffer);
            USBD_ISO_PACKET_DESCRIPTOR* packets = t.IsoPacket;
            for (ULONG i = 0; i < kPackets; ++i) packets[i].Offset = i * kPacketBytes;
            IoReuseIrp(irp, STATUS_NOT_SUPPORTED);
            PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
            next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
            next->Parameters.Others.Argument1 = urb;
            next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
            IoSetCompletionRoutine(irp, &OnComplete, nullptr, TRUE, TRUE, TRUE);
            g_done = false;
            IoCallDriver(pdo, irp);
            clock.Advance(std::chrono::milliseconds(kPackets + 1));
            if (raceHunting) {
                // Late timers: the frames may still be on their way.
                for (int more = 0; !g_done && more < 100; ++more) clock.Advance(std::chrono::milliseconds(1));
                clock.Settle();
            }
            if (!g_done) state.SkipWithError("the URB did not complete in its frames");
            // The machine is settled here; keep the sink from growing without bound.
            if (++rounds % 1024 == 0) headset->Sink(0x01).Clear();
        }
        state.counters["virtual_ms_per_s"] =
            benchmark::Counter(double(kPackets + 1) * double(state.iterations()), benchmark::Counter::kIsRate);
        IoFreeIrp(irp);
        usbtest::FreeUrb(urb);
    }
    bus.Unplug(pdo);
}
BENCHMARK(BM_IsochronousUrbRoundTrip)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace
