// The emulated host controller as a client driver meets it: enumeration
// through the PnP manager, the USBDI bus interface, URBs and the hub's
// internal controls, frame timing on virtual time, and what becomes of
// pending requests when they are cancelled or the device goes away.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/io/device_interface.h"
#include "platform/io/device_object.h"
#include "platform/io/irp.h"
#include "platform/io/object_manager.h"
#include "platform/io/pnp_manager.h"
#include "platform/io/user_io.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/rtl_string.h"
#include "platform/usb/usb_bus.h"
#include "platform/usb/usb_ioctl.h"
#include "platform/usb/usbdlib.h"
#include "sim/bus_headset.h"
#include "sim/models.h"
#include "tests/fakes/first_call_gate.h"
#include "bus_fixture.h"

namespace {

using namespace std::chrono_literals;
using usbtest::UsbTestClient;

class UsbBusTest : public usbtest::BusFixture {
protected:
    void Advance(std::chrono::nanoseconds d) { clock().Advance(d); }
};

using usbtest::PendingIrp;

TEST_F(UsbBusTest, PluggedDeviceIsKnownToThePnpManagerByItsUsbIds) {
    Plug(sim::Uac1Headset());
    const io::DeviceIdentity* identity = machine_.Get<io::PnpManager>().IdentityOf(pdo_);
    ASSERT_NE(identity, nullptr);
    ASSERT_EQ(identity->hardwareIds.size(), 2u);
    EXPECT_EQ(identity->hardwareIds[0], u"USB\\VID_F1A0&PID_0120&REV_0100");
    EXPECT_EQ(identity->hardwareIds[1], u"USB\\VID_F1A0&PID_0120");
    EXPECT_EQ(identity->description, sim::ids::kProduct);
    EXPECT_EQ(identity->manufacturer, sim::ids::kManufacturer);
}

// A headset plugged again into the port it left is the same device
// instance, with the same driver key; another port makes another instance.
TEST_F(UsbBusTest, SamePortSameInstanceAndDriverKey) {
    io::PnpManager& pnp = machine_.Get<io::PnpManager>();
    Plug(sim::Uac1Headset());
    const ULONG port = bus().PortOf(pdo_);
    const std::u16string instance = pnp.InstancePathOf(pdo_);
    const std::u16string driverKey = pnp.DriverKeyNameOf(pdo_);
    client_.reset();
    bus().Unplug(pdo_);
    clock().Settle();
    auto again = sim::BusHeadset::Create(sim::Uac1Headset());
    PDEVICE_OBJECT replugged = bus().PlugInto(port, again);
    EXPECT_EQ(bus().PortOf(replugged), port);
    EXPECT_EQ(pnp.InstancePathOf(replugged), instance);
    EXPECT_EQ(pnp.DriverKeyNameOf(replugged), driverKey);
    auto other = sim::BusHeadset::Create(sim::Uac1Headset());
    PDEVICE_OBJECT elsewhere = bus().Plug(other);
    EXPECT_NE(pnp.InstancePathOf(elsewhere), instance);
    EXPECT_NE(pnp.DriverKeyNameOf(elsewhere), driverKey);
    bus().Unplug(replugged);
    bus().Unplug(elsewhere);
    pdo_ = nullptr;
}

// Headsets plugged one after another, each once the last is gone: the
// allocator may put the new PDO where the deleted one was, and the bus and
// the PnP manager must then speak of the new device (the Release build's
// allocator does this at once; the sanitizer's never does).
TEST_F(UsbBusTest, EachPlugIsANewDeviceWhereverItsPdoLies) {
    io::PnpManager& pnp = machine_.Get<io::PnpManager>();
    for (int plug = 0; plug < 3; ++plug) {
        SCOPED_TRACE(plug);
        PDEVICE_OBJECT pdo = bus().Plug(sim::BusHeadset::Create(sim::Uac1Headset()));
        EXPECT_TRUE(bus().IsPresent(pdo));
        EXPECT_EQ(pnp.StateOf(pdo), io::DeviceState::Added);
        bus().Unplug(pdo);
        clock().Settle();
    }
}

// A bus that sees headsets plugged in and out all day keeps a record only of
// the devices plugged and those something may still reach (their PDO
// object, a USBDI interface handed out on them), not one for every plug.
enum class Leaving { Unplugged, UnpluggedWhileItsPdoIsHeld, UnpluggedWithAnInterface, StaysPlugged };
struct DeviceRecordCase {
    const char* name;
    std::vector<Leaving> devices;
    size_t records;  // once one more headset is plugged
};
void PrintTo(const DeviceRecordCase& row, std::ostream* out) { *out << row.name; }

class UsbBusRecordTest : public UsbBusTest, public ::testing::WithParamInterface<DeviceRecordCase> {};

TEST_P(UsbBusRecordTest, KeepsRecordsOnlyOfDevicesStillReachable) {
    std::vector<std::unique_ptr<UsbTestClient>> holders;  // each holds a reference on its PDO
    std::vector<USB_BUS_INTERFACE_USBDI_V1> interfaces;
    std::vector<PDEVICE_OBJECT> plugged;
    interfaces.reserve(GetParam().devices.size());
    for (Leaving leaving : GetParam().devices) {
        PDEVICE_OBJECT pdo = bus().Plug(sim::BusHeadset::Create(sim::Uac1Headset()));
        auto client = std::make_unique<UsbTestClient>(pdo);
        if (leaving == Leaving::UnpluggedWithAnInterface) {
            ASSERT_EQ(client->QueryBusInterface(&interfaces.emplace_back()), STATUS_SUCCESS);
        }
        if (leaving == Leaving::StaysPlugged) {
            plugged.push_back(pdo);
            holders.push_back(std::move(client));
            continue;
        }
        bus().Unplug(pdo);
        clock().Settle();
        if (leaving == Leaving::UnpluggedWhileItsPdoIsHeld) holders.push_back(std::move(client));
    }
    PDEVICE_OBJECT last = bus().Plug(sim::BusHeadset::Create(sim::Uac1Headset()));
    EXPECT_EQ(bus().DeviceRecords(), GetParam().records);

    // Once everything lets go, only the newest headset's record is left.
    for (USB_BUS_INTERFACE_USBDI_V1& busInterface : interfaces) busInterface.InterfaceDereference(busInterface.BusContext);
    for (PDEVICE_OBJECT pdo : plugged) bus().Unplug(pdo);
    bus().Unplug(last);
    clock().Settle();
    holders.clear();
    PDEVICE_OBJECT after = bus().Plug(sim::BusHeadset::Create(sim::Uac1Headset()));
    EXPECT_EQ(bus().DeviceRecords(), 1u);
    bus().Unplug(after);
    clock().Settle();
}

INSTANTIATE_TEST_SUITE_P(
    Plugs, UsbBusRecordTest,
    ::testing::Values(
        DeviceRecordCase{"HeadsetsPluggedAndUnpluggedFiveTimes", std::vector<Leaving>(5, Leaving::Unplugged), 1},
        DeviceRecordCase{"OneStaysWhileOthersComeAndGo",
                         {Leaving::StaysPlugged, Leaving::Unplugged, Leaving::Unplugged, Leaving::Unplugged},
                         2},
        DeviceRecordCase{"APdoStillHeldKeepsItsRecord",
                         {Leaving::UnpluggedWhileItsPdoIsHeld, Leaving::Unplugged, Leaving::Unplugged},
                         2},
        DeviceRecordCase{"AnInterfaceNotYetDereferencedKeepsItsRecord",
                         {Leaving::UnpluggedWithAnInterface, Leaving::Unplugged},
                         2}),
    [](const ::testing::TestParamInfo<DeviceRecordCase>& row) { return std::string(row.param.name); });

// Whichever thread's prune finds nothing left reaching a gone device's
// record frees it. The thread that marked the record as one a prune may
// free (its PDO object went, or it dropped the last USBDI interface) is
// held right after the mark while this thread lets go of the rest or plugs
// a headset, whose prune frees the record; the held thread then touches
// the record no more.
enum class LetGo { PdoObject, Interface, HeadsetPlugged };
struct RecordRaceCase {
    const char* name;
    LetGo held;   // on its own thread, held right after its mark
    LetGo other;  // on the test's thread meanwhile
};
void PrintTo(const RecordRaceCase& row, std::ostream* out) { *out << row.name; }

class UsbBusRecordRaceTest : public UsbBusTest, public ::testing::WithParamInterface<RecordRaceCase> {};

TEST_P(UsbBusRecordRaceTest, TheMarkingThreadLeavesTheFreedRecordAlone) {
    PDEVICE_OBJECT pdo = bus().Plug(sim::BusHeadset::Create(sim::Uac1Headset()));
    auto client = std::make_unique<UsbTestClient>(pdo);  // holds the PDO object
    USB_BUS_INTERFACE_USBDI_V1 busInterface{};
    ASSERT_EQ(client->QueryBusInterface(&busInterface), STATUS_SUCCESS);
    bus().Unplug(pdo);
    clock().Settle();
    PDEVICE_OBJECT plugged = nullptr;
    auto letGo = [&](LetGo what) {
        switch (what) {
            case LetGo::PdoObject: client.reset(); break;
            case LetGo::Interface: busInterface.InterfaceDereference(busInterface.BusContext); break;
            case LetGo::HeadsetPlugged: plugged = bus().Plug(sim::BusHeadset::Create(sim::Uac1Headset())); break;
        }
    };
    // What neither side lets go of goes first.
    for (LetGo what : {LetGo::PdoObject, LetGo::Interface})
        if (what != GetParam().held && what != GetParam().other) letGo(what);
    ASSERT_EQ(bus().DeviceRecords(), 1u);

    fakes::FirstCallGate gate;
    bus().SetRecordReleasePoint([&] { gate.Hold(); });
    std::thread marking([&] {
        kernel::MachineScope scope(machine_);
        letGo(GetParam().held);
    });
    EXPECT_TRUE(gate.WaitHeld());
    letGo(GetParam().other);
    EXPECT_EQ(bus().DeviceRecords(), plugged != nullptr ? 1u : 0u);  // freed while the mark's thread is held
    gate.Release();
    marking.join();
    bus().SetRecordReleasePoint(nullptr);
    if (plugged != nullptr) bus().Unplug(plugged);
    clock().Settle();
}

INSTANTIATE_TEST_SUITE_P(
    Marks, UsbBusRecordRaceTest,
    ::testing::Values(RecordRaceCase{"PdoGoneThenTheLastInterfaceDropped", LetGo::PdoObject, LetGo::Interface},
                      RecordRaceCase{"PdoGoneThenAHeadsetPlugged", LetGo::PdoObject, LetGo::HeadsetPlugged},
                      RecordRaceCase{"LastInterfaceDroppedThenThePdoGone", LetGo::Interface, LetGo::PdoObject},
                      RecordRaceCase{"LastInterfaceDroppedThenAHeadsetPlugged", LetGo::Interface,
                                     LetGo::HeadsetPlugged}),
    [](const ::testing::TestParamInfo<RecordRaceCase>& row) { return std::string(row.param.name); });

// The release point marks a record a prune may free: a USBDI interface
// reference dropped while another is still held marks nothing, and a test
// holding the first dereference there would hold the wrong thread.
TEST_F(UsbBusTest, ReleasePointRunsOnlyWhenTheLastInterfaceReferenceGoes) {
    PDEVICE_OBJECT pdo = bus().Plug(sim::BusHeadset::Create(sim::Uac1Headset()));
    auto client = std::make_unique<UsbTestClient>(pdo);
    USB_BUS_INTERFACE_USBDI_V1 first{};
    USB_BUS_INTERFACE_USBDI_V1 second{};
    ASSERT_EQ(client->QueryBusInterface(&first), STATUS_SUCCESS);
    ASSERT_EQ(client->QueryBusInterface(&second), STATUS_SUCCESS);
    int runs = 0;
    bus().SetRecordReleasePoint([&] { ++runs; });
    first.InterfaceDereference(first.BusContext);
    EXPECT_EQ(runs, 0) << "a reference is still held";
    second.InterfaceDereference(second.BusContext);
    EXPECT_EQ(runs, 1);
    bus().SetRecordReleasePoint(nullptr);
    client.reset();
    bus().Unplug(pdo);
    clock().Settle();
}

TEST_F(UsbBusTest, BusInterfaceTellsFrameAndSpeed) {
    for (bool highSpeed : {false, true}) {
        Plug(highSpeed ? sim::Uac2Headset() : sim::Uac1Headset());
        USB_BUS_INTERFACE_USBDI_V1 busInterface{};
        ASSERT_EQ(client_->QueryBusInterface(&busInterface), STATUS_SUCCESS);
        EXPECT_EQ(busInterface.Size, sizeof(USB_BUS_INTERFACE_USBDI_V1));
        EXPECT_EQ(busInterface.IsDeviceHighSpeed(busInterface.BusContext), highSpeed ? TRUE : FALSE);
        Advance(37ms);
        ULONG frame = 0;
        ASSERT_EQ(busInterface.QueryBusTime(busInterface.BusContext, &frame), STATUS_SUCCESS);
        EXPECT_EQ(frame, bus().CurrentFrame());
        EXPECT_EQ(frame, ULONG(clock().Now() / kernel::kTicksPerMillisecond));
        // A failing bus time fails only as often as asked, and answers no frame.
        bus().FailBusTime(pdo_, STATUS_UNSUCCESSFUL, 2);
        for (int i = 0; i < 2; ++i) {
            frame = 1;
            EXPECT_EQ(busInterface.QueryBusTime(busInterface.BusContext, &frame), STATUS_UNSUCCESSFUL);
            EXPECT_EQ(frame, 0u);
        }
        ASSERT_EQ(busInterface.QueryBusTime(busInterface.BusContext, &frame), STATUS_SUCCESS);
        EXPECT_EQ(frame, bus().CurrentFrame());
        EXPECT_EQ(client_->QueryBusInterface(&busInterface, USB_BUSIF_USBDI_VERSION_0), STATUS_NOT_SUPPORTED);
        // Handed out referenced: until its user dereferences it, the ledger shows it.
        io::ObjectLedger& ledger = machine_.Get<io::ObjectLedger>();
        EXPECT_EQ(ledger.Live(io::ObjectKind::BusInterface), 1);
        busInterface.InterfaceDereference(busInterface.BusContext);
        EXPECT_EQ(ledger.Live(io::ObjectKind::BusInterface), 0);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_DEATH(busInterface.InterfaceDereference(busInterface.BusContext),
                     "InterfaceDereference of a USB bus interface with no reference left");
        bus().Unplug(pdo_);
    }
}

TEST_F(UsbBusTest, SelectionFillsHandlesAndPipesFromTheDescriptors) {
    Plug(sim::Uac1Headset());
    ASSERT_EQ(client_->SelectConfiguration(), STATUS_SUCCESS);
    EXPECT_NE(client_->ConfigurationHandle(), nullptr);
    EXPECT_EQ(headset_->Device().Configuration(), 1);
    EXPECT_NE(client_->Pipe(0x83), nullptr);  // the status interrupt endpoint of setting 0

    std::vector<USBD_PIPE_INFORMATION> pipes;
    ASSERT_EQ(client_->SelectInterface(1, 2, &pipes), STATUS_SUCCESS);
    ASSERT_EQ(pipes.size(), 1u);
    EXPECT_EQ(pipes[0].EndpointAddress, 0x01);
    EXPECT_EQ(pipes[0].PipeType, UsbdPipeTypeIsochronous);
    EXPECT_EQ(pipes[0].MaximumPacketSize, 49 * 2 * 8);
    EXPECT_EQ(headset_->Device().AlternateSetting(1), 2);

    EXPECT_EQ(client_->SelectInterface(1, 7), STATUS_UNSUCCESSFUL);  // no such setting
    EXPECT_EQ(client_->LastUrbStatus(), USBD_STATUS_INTERFACE_NOT_FOUND);
}

TEST_F(UsbBusTest, AcceptedRequestsCompleteLaterAtDispatchLevel) {
    Plug(sim::Uac1Headset());
    std::vector<UCHAR> descriptor(18);
    PURB urb = usbtest::AllocateUrb(sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST));
    UsbBuildGetDescriptorRequest(urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), USB_DEVICE_DESCRIPTOR_TYPE, 0, 0,
                                 descriptor.data(), nullptr, 18, nullptr);
    static std::atomic<KIRQL> irqlSeen;
    struct Watch {
        static NTSTATUS OnComplete(PDEVICE_OBJECT, PIRP, PVOID context) {
            irqlSeen = KeGetCurrentIrql();
            static_cast<std::atomic<bool>*>(context)->store(true);
            return STATUS_MORE_PROCESSING_REQUIRED;
        }
    };
    std::atomic<bool> done{false};
    PIRP irp = IoAllocateIrp(pdo_->StackSize, FALSE);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.Others.Argument1 = urb;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    IoSetCompletionRoutine(irp, &Watch::OnComplete, &done, TRUE, TRUE, TRUE);
    EXPECT_EQ(IoCallDriver(pdo_, irp), STATUS_PENDING);
    clock().Settle();
    EXPECT_TRUE(done);
    EXPECT_EQ(irqlSeen.load(), DISPATCH_LEVEL);
    EXPECT_EQ(irp->IoStatus.Status, STATUS_SUCCESS);
    EXPECT_EQ(descriptor[0], 18);
    IoFreeIrp(irp);
    usbtest::FreeUrb(urb);
}

// Malformed URBs fail at once, with the header status telling why.
TEST_F(UsbBusTest, MalformedUrbsFailAtOnce) {
    Plug(sim::Uac1Headset());
    ASSERT_EQ(client_->SelectConfiguration(), STATUS_SUCCESS);
    ASSERT_EQ(client_->SelectInterface(1, 1), STATUS_SUCCESS);
    struct Case {
        const char* name;
        std::function<void(PURB)> build;
        NTSTATUS status;
        USBD_STATUS urbStatus;
    };
    USBD_PIPE_HANDLE isoPipe = client_->Pipe(0x01);
    static UCHAR buffer[4096];
    auto iso = [isoPipe](PURB urb, ULONG packets, ULONG packetBytes, ULONG flags, ULONG startFrame) {
        usbtest::BuildIsoUrb(urb, isoPipe, flags, buffer, packets, startFrame);
        USBD_ISO_PACKET_DESCRIPTOR* p = urb->UrbIsochronousTransfer.IsoPacket;
        for (ULONG i = 0; i < packets; ++i) p[i].Offset = i * packetBytes;
        urb->UrbIsochronousTransfer.TransferBufferLength = packets * packetBytes;
    };
    const ULONG now = bus().CurrentFrame();
    const Case cases[] = {
        {"unknown function", [](PURB u) { u->UrbHeader = {sizeof(_URB_HEADER), 0x0042}; }, STATUS_NOT_IMPLEMENTED,
         USBD_STATUS_INVALID_URB_FUNCTION},
        {"header shorter than its function",
         [](PURB u) { u->UrbHeader = {sizeof(_URB_HEADER), URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE}; },
         STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER},
        {"unknown pipe handle",
         [](PURB u) {
             u->UrbPipeRequest.Hdr = {sizeof(_URB_PIPE_REQUEST), URB_FUNCTION_ABORT_PIPE};
             u->UrbPipeRequest.PipeHandle = reinterpret_cast<PVOID>(0x12345670);
         },
         STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PIPE_HANDLE},
        {"isochronous, no packets", [&](PURB u) { iso(u, 0, 0, USBD_START_ISO_TRANSFER_ASAP, 0); },
         STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER},
        {"isochronous OUT packet above the maximum", [&](PURB u) { iso(u, 2, 2000, USBD_START_ISO_TRANSFER_ASAP, 0); },
         STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER},
        {"start frame already under way", [&](PURB u) { iso(u, 1, 192, 0, now); }, STATUS_UNSUCCESSFUL,
         USBD_STATUS_BAD_START_FRAME},
        {"start frame in the past", [&](PURB u) { iso(u, 1, 192, 0, now - 5); }, STATUS_UNSUCCESSFUL,
         USBD_STATUS_BAD_START_FRAME},
        {"start frame beyond the range", [&](PURB u) { iso(u, 1, 192, 0, now + 1025); }, STATUS_UNSUCCESSFUL,
         USBD_STATUS_BAD_START_FRAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PURB urb = usbtest::AllocateUrb(512);
        c.build(urb);
        PendingIrp pending;
        pending.Send(pdo_, IOCTL_INTERNAL_USB_SUBMIT_URB, urb);
        EXPECT_TRUE(pending.done);  // completed inside the call
        EXPECT_EQ(pending.callStatus, c.status);
        EXPECT_EQ(urb->UrbHeader.Status, c.urbStatus);
        usbtest::FreeUrb(urb);
    }
}

// A host controller with no room in its schedule refuses well-formed
// isochronous URBs at once, as many as it was told to; the next one is
// accepted and serviced.
TEST_F(UsbBusTest, RefusedIsochronousUrbsFailAtOnceUntilTheRefusalsRunOut) {
    Plug(sim::Uac1Headset());
    ASSERT_EQ(client_->SelectConfiguration(), STATUS_SUCCESS);
    ASSERT_EQ(client_->SelectInterface(1, 1), STATUS_SUCCESS);
    static UCHAR buffer[192];
    bus().RefuseIsochronousTransfers(pdo_, USBD_STATUS_NO_BANDWIDTH, 2);
    struct Case {
        const char* name;
        bool refused;
    };
    for (const Case& c : {Case{"first", true}, Case{"second", true}, Case{"third", false}}) {
        SCOPED_TRACE(c.name);
        PURB urb = usbtest::AllocateUrb(512);
        usbtest::BuildIsoUrb(urb, client_->Pipe(0x01), USBD_START_ISO_TRANSFER_ASAP, buffer, 1, 0);
        urb->UrbIsochronousTransfer.TransferBufferLength = sizeof(buffer);
        PendingIrp pending;
        pending.Send(pdo_, IOCTL_INTERNAL_USB_SUBMIT_URB, urb);
        EXPECT_EQ(pending.done.load(), c.refused);
        EXPECT_EQ(pending.callStatus, c.refused ? STATUS_UNSUCCESSFUL : STATUS_PENDING);
        Advance(3ms);
        EXPECT_TRUE(pending.done);
        EXPECT_EQ(urb->UrbHeader.Status, c.refused ? USBD_STATUS_NO_BANDWIDTH : USBD_STATUS_SUCCESS);
        usbtest::FreeUrb(urb);
    }
    EXPECT_EQ(headset_->Sink(0x01).Packets().size(), 1u);
}

// An isochronous URB is serviced in its frames and completes when its last
// frame ends; ASAP URBs follow each other without a gap, the first a whole
// frame after it was sent.
TEST_F(UsbBusTest, IsochronousUrbsCompleteAtTheEndOfTheirLastFrame) {
    Plug(sim::Uac1Headset());
    ASSERT_EQ(client_->SelectConfiguration(), STATUS_SUCCESS);
    ASSERT_EQ(client_->SelectInterface(1, 1), STATUS_SUCCESS);
    Advance(10ms + 300us);
    const ULONG submitFrame = bus().CurrentFrame();
    usbtest::IsoStream stream(pdo_, {.pipe = client_->Pipe(0x01), .packetsPerUrb = 8, .urbsInFlight = 2,
                                     .totalUrbs = 2, .packetBytes = 192,
                                     .fill = [](ULONG, UCHAR*, ULONG room) { return room; }});
    stream.Start();
    Advance(9ms);  // frames submit+2 .. submit+9: the first URB's last frame ends at submit+10
    EXPECT_EQ(stream.Results().size(), 0u);
    Advance(1ms);
    ASSERT_EQ(stream.Results().size(), 1u);
    Advance(8ms);
    const auto results = stream.Results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].startFrame, submitFrame + 2);
    EXPECT_EQ(results[1].startFrame, submitFrame + 10);
    for (const auto& r : results) {
        EXPECT_EQ(r.status, STATUS_SUCCESS);
        for (const auto& packet : r.packets) EXPECT_EQ(packet.Status, USBD_STATUS_SUCCESS);
    }
    EXPECT_EQ(headset_->Sink(0x01).Packets().size(), 16u);
}

// ABORT_PIPE ends every URB queued on the pipe as cancelled before it
// completes itself; the stream then starts over at the next frame.
TEST_F(UsbBusTest, AbortPipeCancelsWhatThePipeHolds) {
    Plug(sim::Uac1Headset());
    ASSERT_EQ(client_->SelectConfiguration(), STATUS_SUCCESS);
    ASSERT_EQ(client_->SelectInterface(1, 1), STATUS_SUCCESS);
    usbtest::IsoStream stream(pdo_, {.pipe = client_->Pipe(0x01), .packetsPerUrb = 4, .urbsInFlight = 4,
                                     .totalUrbs = 100, .packetBytes = 192,
                                     .fill = [](ULONG, UCHAR*, ULONG room) { return room; }});
    stream.Start();
    Advance(6ms);  // the first URB is done and resubmitted
    PURB abort = usbtest::AllocateUrb(sizeof(_URB_PIPE_REQUEST));
    abort->UrbPipeRequest.Hdr.Length = sizeof(_URB_PIPE_REQUEST);
    abort->UrbPipeRequest.Hdr.Function = URB_FUNCTION_ABORT_PIPE;
    abort->UrbPipeRequest.PipeHandle = client_->Pipe(0x01);
    EXPECT_EQ(client_->Submit(abort), STATUS_SUCCESS);
    usbtest::FreeUrb(abort);
    EXPECT_EQ(stream.Outstanding(), 0u);
    size_t cancelled = 0;
    for (const auto& r : stream.Results()) {
        if (r.status == STATUS_SUCCESS) continue;
        EXPECT_EQ(r.status, STATUS_CANCELLED);
        EXPECT_EQ(r.urbStatus, USBD_STATUS_CANCELED);
        ++cancelled;
    }
    EXPECT_EQ(cancelled, 4u);
    EXPECT_EQ(bus().PendingRequests(pdo_), 0u);
}

TEST_F(UsbBusTest, PortStatusResetAndCycle) {
    Plug(sim::Uac1Headset());
    ULONG port = 0;
    ASSERT_EQ(client_->InternalControl(IOCTL_INTERNAL_USB_GET_PORT_STATUS, &port), STATUS_SUCCESS);
    EXPECT_EQ(port, ULONG(USBD_PORT_ENABLED | USBD_PORT_CONNECTED));
    bus().FailPortStatus(pdo_, STATUS_NO_SUCH_DEVICE, 1);
    EXPECT_EQ(client_->InternalControl(IOCTL_INTERNAL_USB_GET_PORT_STATUS, &port), STATUS_NO_SUCH_DEVICE);
    EXPECT_EQ(client_->InternalControl(IOCTL_INTERNAL_USB_RESET_PORT, nullptr), STATUS_SUCCESS);

    EXPECT_EQ(client_->InternalControl(IOCTL_INTERNAL_USB_CYCLE_PORT, nullptr), STATUS_SUCCESS);
    clock().Settle();
    EXPECT_FALSE(bus().IsPresent(pdo_));
    EXPECT_EQ(machine_.Get<io::PnpManager>().StateOf(pdo_), io::DeviceState::Removed);
    // The device stays gone on this PDO.
    ASSERT_EQ(client_->InternalControl(IOCTL_INTERNAL_USB_GET_PORT_STATUS, &port), STATUS_SUCCESS);
    EXPECT_EQ(port, 0u);
    std::vector<UCHAR> data;
    EXPECT_EQ(client_->GetDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, 18, &data), STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(client_->LastUrbStatus(), USBD_STATUS_DEVICE_GONE);
    EXPECT_EQ(client_->InternalControl(IOCTL_INTERNAL_USB_CYCLE_PORT, nullptr), STATUS_DEVICE_NOT_CONNECTED);
}

// A reset loses whatever the device had in flight: the stack takes it only
// at PASSIVE_LEVEL and with every transfer ended first.
TEST_F(UsbBusTest, ResetPortWithATransferOutOrAbovePassiveStopsTheMachine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Plug(sim::Uac1Headset());
    ASSERT_EQ(client_->SelectConfiguration(), STATUS_SUCCESS);
    ASSERT_EQ(client_->SelectInterface(1, 1), STATUS_SUCCESS);
    usbtest::IsoStream stream(pdo_, {.pipe = client_->Pipe(0x01), .packetsPerUrb = 8, .urbsInFlight = 2,
                                     .totalUrbs = 2, .packetBytes = 192,
                                     .fill = [](ULONG, UCHAR*, ULONG room) { return room; }});
    stream.Start();
    EXPECT_DEATH(client_->InternalControl(IOCTL_INTERNAL_USB_RESET_PORT, nullptr),
                 "IOCTL_INTERNAL_USB_RESET_PORT with 2 transfers still pending");
    Advance(20ms);
    ASSERT_EQ(stream.Outstanding(), 0u);
    EXPECT_DEATH(
        {
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            client_->InternalControl(IOCTL_INTERNAL_USB_RESET_PORT, nullptr);
        },
        "IOCTL_INTERNAL_USB_RESET_PORT called at IRQL 2");
    EXPECT_EQ(client_->InternalControl(IOCTL_INTERNAL_USB_RESET_PORT, nullptr), STATUS_SUCCESS);
}

struct IdleRecord {
    std::atomic<int> calls{0};
    std::atomic<KIRQL> irql{HIGH_LEVEL};
    static VOID Callback(PVOID context) {
        auto* record = static_cast<IdleRecord*>(context);
        record->irql = KeGetCurrentIrql();
        ++record->calls;
    }
};

TEST_F(UsbBusTest, IdleNotificationIsHeldCalledBackAndEndedByCancelOrResume) {
    Plug(sim::Uac1Headset());
    IdleRecord record;
    USB_IDLE_CALLBACK_INFO info{&IdleRecord::Callback, &record};
    PendingIrp idle;
    idle.Send(pdo_, IOCTL_INTERNAL_USB_SUBMIT_IDLE_NOTIFICATION, &info);
    EXPECT_EQ(idle.callStatus, STATUS_PENDING);
    EXPECT_EQ(client_->InternalControl(IOCTL_INTERNAL_USB_SUBMIT_IDLE_NOTIFICATION, &info), STATUS_DEVICE_BUSY);

    EXPECT_TRUE(bus().InvokeIdleCallback(pdo_));
    EXPECT_FALSE(bus().InvokeIdleCallback(pdo_));  // once per notification
    clock().Settle();
    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.irql.load(), PASSIVE_LEVEL);
    EXPECT_FALSE(idle.done);

    IoCancelIrp(idle.irp);
    clock().Settle();
    EXPECT_TRUE(idle.done);
    EXPECT_EQ(idle.irp->IoStatus.Status, STATUS_CANCELLED);

    // A hub that completes a cancelled request in its cancel routine.
    bus().CompleteCancelledAtOnce(pdo_, true);
    PendingIrp cancelledAtOnce;
    cancelledAtOnce.Send(pdo_, IOCTL_INTERNAL_USB_SUBMIT_IDLE_NOTIFICATION, &info);
    IoCancelIrp(cancelledAtOnce.irp);
    EXPECT_TRUE(cancelledAtOnce.done);
    EXPECT_EQ(cancelledAtOnce.irp->IoStatus.Status, STATUS_CANCELLED);
    bus().CompleteCancelledAtOnce(pdo_, false);

    PendingIrp resumed;
    resumed.Send(pdo_, IOCTL_INTERNAL_USB_SUBMIT_IDLE_NOTIFICATION, &info);
    EXPECT_TRUE(bus().CompleteIdleNotification(pdo_, STATUS_SUCCESS));
    clock().Settle();
    EXPECT_TRUE(resumed.done);
    EXPECT_EQ(resumed.irp->IoStatus.Status, STATUS_SUCCESS);

    bus().RefuseIdleNotifications(pdo_, true);
    EXPECT_EQ(client_->InternalControl(IOCTL_INTERNAL_USB_SUBMIT_IDLE_NOTIFICATION, &info), STATUS_NOT_SUPPORTED);
}

// A request the device never answers stays pending until it is cancelled.
TEST_F(UsbBusTest, UnansweredRequestEndsOnlyByCancellation) {
    Plug(sim::Uac1Headset());
    headset_->Faults().HoldControl([](const sim::SetupPacket& s) { return s.bRequest == 0x06; }, 1);
    std::vector<UCHAR> descriptor(18);
    PURB urb = usbtest::AllocateUrb(sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST));
    UsbBuildGetDescriptorRequest(urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), USB_DEVICE_DESCRIPTOR_TYPE, 0, 0,
                                 descriptor.data(), nullptr, 18, nullptr);
    PendingIrp pending;
    pending.Send(pdo_, IOCTL_INTERNAL_USB_SUBMIT_URB, urb);
    Advance(5s);
    EXPECT_FALSE(pending.done);
    EXPECT_EQ(bus().PendingRequests(pdo_), 1u);
    IoCancelIrp(pending.irp);
    clock().Settle();
    EXPECT_TRUE(pending.done);
    EXPECT_EQ(pending.irp->IoStatus.Status, STATUS_CANCELLED);
    EXPECT_EQ(urb->UrbHeader.Status, USBD_STATUS_CANCELED);
    EXPECT_EQ(bus().PendingRequests(pdo_), 0u);
    usbtest::FreeUrb(urb);
}

TEST_F(UsbBusTest, UnplugCompletesEverythingPendingAndFailsWhatFollows) {
    Plug(sim::Uac1Headset());
    ASSERT_EQ(client_->SelectConfiguration(), STATUS_SUCCESS);
    IdleRecord record;
    USB_IDLE_CALLBACK_INFO info{&IdleRecord::Callback, &record};
    PendingIrp idle;
    idle.Send(pdo_, IOCTL_INTERNAL_USB_SUBMIT_IDLE_NOTIFICATION, &info);
    UCHAR status[2] = {};
    PURB urb = usbtest::AllocateUrb(sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER));
    auto& transfer = urb->UrbBulkOrInterruptTransfer;
    transfer.Hdr = {sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER};
    transfer.PipeHandle = client_->Pipe(0x83);
    transfer.TransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
    transfer.TransferBuffer = status;
    transfer.TransferBufferLength = 2;
    PendingIrp interrupt;
    interrupt.Send(pdo_, IOCTL_INTERNAL_USB_SUBMIT_URB, urb);
    Advance(100ms);
    EXPECT_EQ(bus().PendingRequests(pdo_), 2u);

    bus().Unplug(pdo_);
    clock().Settle();
    EXPECT_TRUE(idle.done);
    EXPECT_EQ(idle.irp->IoStatus.Status, STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_TRUE(interrupt.done);
    EXPECT_EQ(interrupt.irp->IoStatus.Status, STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(urb->UrbHeader.Status, USBD_STATUS_DEVICE_GONE);
    EXPECT_EQ(machine_.Get<io::PnpManager>().StateOf(pdo_), io::DeviceState::Removed);
    EXPECT_EQ(client_->Submit(urb), STATUS_DEVICE_NOT_CONNECTED);
    usbtest::FreeUrb(urb);
}

// A pass-through function driver on the PDO: the stack the PnP manager
// builds, starts and tears down when the device is pulled out.
namespace passthrough {

struct Extension {
    PDEVICE_OBJECT lower;
};

NTSTATUS Dispatch(PDEVICE_OBJECT fdo, PIRP irp) {
    PDEVICE_OBJECT lower = static_cast<Extension*>(fdo->DeviceExtension)->lower;
    // Files are the function driver's: the hub answers no create or close.
    const UCHAR major = IoGetCurrentIrpStackLocation(irp)->MajorFunction;
    if (major == IRP_MJ_CREATE || major == IRP_MJ_CLOSE || major == IRP_MJ_CLEANUP) {
        irp->IoStatus.Status = STATUS_SUCCESS;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_SUCCESS;
    }
    const bool remove = IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_PNP &&
                        IoGetCurrentIrpStackLocation(irp)->MinorFunction == IRP_MN_REMOVE_DEVICE;
    IoSkipCurrentIrpStackLocation(irp);
    const NTSTATUS status = IoCallDriver(lower, irp);
    if (remove) {
        IoDetachDevice(lower);
        IoDeleteDevice(fdo);
    }
    return status;
}

NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
    PDEVICE_OBJECT fdo = nullptr;
    NTSTATUS status = IoCreateDevice(driver, sizeof(Extension), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &fdo);
    if (!NT_SUCCESS(status)) return status;
    static_cast<Extension*>(fdo->DeviceExtension)->lower = IoAttachDeviceToDeviceStack(fdo, pdo);
    fdo->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    for (PDRIVER_DISPATCH& dispatch : driver->MajorFunction) dispatch = &Dispatch;
    driver->DriverExtension->AddDevice = &AddDevice;
    return STATUS_SUCCESS;
}

}  // namespace passthrough

// The headset with the pass-through driver started on it by the PnP manager.
class PassthroughStackTest : public UsbBusTest {
protected:
    void SetUp() override {
        Plug(sim::Uac1Headset());
        ASSERT_EQ(pnp().LoadDriver(u"usbpass", &passthrough::DriverEntry, &driver_), STATUS_SUCCESS);
        ASSERT_EQ(pnp().StartDevice(pdo_, driver_), STATUS_SUCCESS);
    }
    // Once the headset is unplugged and its stack gone: no device is left.
    void UnloadDriver() {
        client_.reset();
        pnp().UnloadDriver(driver_);
        EXPECT_EQ(machine_.Get<io::ObjectLedger>().Live(io::ObjectKind::Device), 0);
    }
    io::PnpManager& pnp() { return machine_.Get<io::PnpManager>(); }

    PDRIVER_OBJECT driver_ = nullptr;
};

TEST_F(PassthroughStackTest, FunctionDriverStackIsStartedAndSurpriseRemovedByThePnpManager) {
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(pdo_);
    ASSERT_NE(top, pdo_);
    {
        UsbTestClient throughStack(top);
        ASSERT_EQ(throughStack.SelectConfiguration(), STATUS_SUCCESS);
        std::vector<UCHAR> descriptor;
        EXPECT_EQ(throughStack.GetDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, 18, &descriptor), STATUS_SUCCESS);
        EXPECT_EQ(descriptor.size(), 18u);
    }
    ObDereferenceObject(top);
    bus().Unplug(pdo_);
    EXPECT_EQ(pnp().StateOf(pdo_), io::DeviceState::Removed);
    UnloadDriver();
}

// Pulled out while a program holds a file on it: the stack stays until the
// file is closed, and only then do the removal and the PDO's deletion follow.
TEST_F(PassthroughStackTest, UnplugWithAFileOpenRemovesTheStackWhenTheFileCloses) {
    constexpr GUID kClass = base::GuidFromText("{3C1F5A2B-7D4E-4B60-8A91-2E3F4A5B6C7D}");
    UNICODE_STRING link{};
    ASSERT_EQ(IoRegisterDeviceInterface(pdo_, &kClass, nullptr, &link), STATUS_SUCCESS);
    ASSERT_EQ(IoSetDeviceInterfaceState(&link, TRUE), STATUS_SUCCESS);
    const std::u16string name(link.Buffer, link.Length / sizeof(WCHAR));
    RtlFreeUnicodeString(&link);
    {
        io::UserProcess process(machine_);
        HANDLE file = nullptr;
        ASSERT_EQ(process.CreateFile(name, &file), STATUS_SUCCESS);
        bus().Unplug(pdo_);
        EXPECT_EQ(pnp().StateOf(pdo_), io::DeviceState::SurpriseRemoved);
        EXPECT_NE(pdo_->AttachedDevice, nullptr);
        EXPECT_EQ(process.CloseHandle(file), STATUS_SUCCESS);
        EXPECT_EQ(pnp().StateOf(pdo_), io::DeviceState::Removed);
    }
    UnloadDriver();
}

}  // namespace
