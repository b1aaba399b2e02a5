// The device's USB I/O: synchronous requests bounded at 500 virtual ms, the
// present flag, port checks with their recovery, and WaitReady's bound.
#include <chrono>

#include <ostream>

#include "device_fixture.h"
#include "driver/adapter/pool_tags.h"
#include "platform/kernel/debug_print.h"
#include "platform/kernel/object_manager.h"
#include "platform/usb/usb_bus.h"
#include "platform/usb/usbdlib.h"

namespace usb_device_test {
namespace {

using namespace std::chrono_literals;

constexpr UCHAR kStringType = 3;
constexpr UCHAR kHeldStringIndex = 0x77;

// A string read of `index` through the device; the URB lives on the stack.
NTSTATUS ReadString(IUsbDeviceIo* io, UCHAR index) {
    _URB_CONTROL_DESCRIPTOR_REQUEST request{};
    UCHAR buffer[64] = {};
    auto* urb = reinterpret_cast<PURB>(&request);
    UsbBuildGetDescriptorRequest(urb, sizeof(request), kStringType, index, 0x0409, buffer, nullptr, sizeof(buffer),
                                 nullptr);
    return io->SubmitUrbSync(urb);
}

TEST_F(UsbDeviceTest, NeverCompletingRequestIsCancelledAt500Ms) {
    ASSERT_EQ(driver_.PlugHeadset(sim::Uac1Headset()), STATUS_SUCCESS);
    driver_.Headset()->Faults().HoldControl(sim::MatchRequest(0x80, 0x06, kStringType << 8 | kHeldStringIndex, 0x0409));
    const kernel::Ticks start = clock().Now();
    EXPECT_EQ(ReadString(Io(), kHeldStringIndex), STATUS_CANCELLED);
    const kernel::Ticks elapsed = clock().Now() - start;
    EXPECT_GE(elapsed, 500 * kernel::kTicksPerMillisecond);
    EXPECT_LT(elapsed, 502 * kernel::kTicksPerMillisecond);
    // A cancelled request leaves the device present and usable.
    EXPECT_EQ(ReadString(Io(), 0), STATUS_SUCCESS);
}

// STATUS_DEVICE_NOT_CONNECTED clears the present flag for good: later
// requests fail at once without reaching the bus.
TEST_F(UsbDeviceTest, DeviceNotConnectedEndsRequests) {
    ASSERT_EQ(driver_.PlugHeadset(sim::Uac1Headset()), STATUS_SUCCESS);
    IUsbDeviceIo* io = Io();
    io->AddRef();
    PDEVICE_OBJECT pdo = driver_.Pdo();
    ObReferenceObject(pdo);
    driver_.Unplug();
    clock().Settle();
    EXPECT_EQ(ReadString(io, 0), STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(ReadString(io, 0), STATUS_UNSUCCESSFUL);
    EXPECT_TRUE(io->CheckPort());
    io->Release();
    ObDereferenceObject(pdo);
}

struct PortRow {
    const char* name;
    int statusFailures;   // port-status queries answering STATUS_NO_SUCH_DEVICE
    NTSTATUS failure;
    BOOLEAN gone;
    std::vector<std::string> variantCalls;  // after "detect"
    kernel::Ticks minimumDelay;
};
void PrintTo(const PortRow& row, std::ostream* out) { *out << row.name; }

class PortRecovery : public UsbDeviceTest, public testing::WithParamInterface<PortRow> {};

TEST_P(PortRecovery, ChecksAndRecovers) {
    const PortRow& row = GetParam();
    ASSERT_EQ(driver_.PlugHeadset(sim::Uac1Headset()), STATUS_SUCCESS);
    IUsbDeviceIo* io = Io();
    io->AddRef();
    PDEVICE_OBJECT pdo = driver_.Pdo();
    ObReferenceObject(pdo);
    machine_.Get<usb::UsbBus>().FailPortStatus(pdo, row.failure, row.statusFailures);
    const kernel::Ticks start = clock().Now();
    EXPECT_EQ(io->CheckPort(), row.gone);
    EXPECT_GE(clock().Now() - start, row.minimumDelay);
    std::vector<std::string> expected{"detect"};
    expected.insert(expected.end(), row.variantCalls.begin(), row.variantCalls.end());
    EXPECT_EQ(log().calls, expected);
    // Gone is for good: the next check answers at once, without a second cycle.
    if (row.gone) {
        clock().Settle();
        EXPECT_TRUE(io->CheckPort());
        EXPECT_TRUE(io->CyclePort());
    }
    io->Release();
    ObDereferenceObject(pdo);
}

const PortRow kPortRows[] = {
    {"Connected", 0, STATUS_SUCCESS, FALSE, {}, 0},
    {"NoSuchDeviceOnceThenResetAndD3D0", 1, STATUS_NO_SUCH_DEVICE, FALSE, {"power D3", "power D0"},
     100 * kernel::kTicksPerMillisecond},
    {"NoSuchDeviceTwiceCyclesThePort", 2, STATUS_NO_SUCH_DEVICE, TRUE, {}, 100 * kernel::kTicksPerMillisecond},
    {"AnyOtherFailureIsGone", 1, STATUS_IO_DEVICE_ERROR, TRUE, {}, 0},
};

std::string PortRowName(const testing::TestParamInfo<PortRow>& row) { return row.param.name; }
INSTANTIATE_TEST_SUITE_P(Rows, PortRecovery, testing::ValuesIn(kPortRows), PortRowName);

// A headset that refuses the select of its configuration fails the start,
// and the debug output names the request, the configuration and the status.
TEST_F(UsbDeviceTest, ARefusedConfigurationSelectFailsTheStartAndSaysSo) {
    sim::HeadsetModel model = sim::Uac1Headset();
    const auto prepare = model.prepare;
    model.prepare = [prepare](sim::HeadsetDevice& device) {
        if (prepare) prepare(device);
        device.Faults().StallMatching(sim::MatchRequest(0x00, sim::standard_request::kSetConfiguration));
    };
    EXPECT_FALSE(NT_SUCCESS(driver_.PlugHeadset(model)));
    EXPECT_TRUE(machine_.Get<kernel::DebugOutput>().Contains(
        "CUsbAudioDevice: the select of configuration 1 (3 interfaces): the device refused the request (C0000001)"));
}

TEST_F(UsbDeviceTest, SmallOperations) {
    ASSERT_EQ(driver_.PlugHeadset(sim::Uac1Headset()), STATUS_SUCCESS);
    IUsbDeviceIo* io = Io();
    EXPECT_EQ(io->AddStream(), 1);
    EXPECT_EQ(io->AddStream(), 2);
    EXPECT_EQ(io->RemoveStream(), 1);
    EXPECT_EQ(io->RemoveStream(), 0);
    clock().Advance(7ms);
    ULONG frame = 0xFFFFFFFF;
    EXPECT_EQ(io->GetCurrentFrame(&frame), STATUS_SUCCESS);
    EXPECT_EQ(frame, machine_.Get<usb::UsbBus>().CurrentFrame());
    EXPECT_FALSE(io->IsHighSpeed());
    EXPECT_EQ(io->GetLowerDevice(), driver_.Pdo());
    EXPECT_NE(io->GetConfigurationHandle(), nullptr);
    const PUSB_CONFIGURATION_DESCRIPTOR config = io->GetConfigurationDescriptor();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->wTotalLength, driver_.Headset()->Device().Descriptors().Configuration().size());
    EXPECT_EQ(io->GetControlInterfaceNumber(), 0);
    EXPECT_EQ(clock().TimerResolution(), 10000u);  // 1 ms while the device object lives
}

// Every request from above waits for a device coming back from suspend, at
// most 500 ms for each of the two events, and goes on in any case.
class WaitingDevice : public CUsbAudioDevice {
public:
    using CUsbAudioDevice::CUsbAudioDevice;
    void Hold(bool idleRequest, bool powerUp) {
        if (idleRequest) KeClearEvent(&idleRequestDone_);
        if (powerUp) KeClearEvent(&powerUpDone_);
    }
    void Free() {
        KeSetEvent(&idleRequestDone_, IO_NO_INCREMENT, FALSE);
        KeSetEvent(&powerUpDone_, IO_NO_INCREMENT, FALSE);
    }
};

TEST_F(UsbDeviceTest, WaitReadyWaitsTwiceAtMost500Ms) {
    auto* device = new (NonPagedPool, pool_tags::kUsbDeviceObject) WaitingDevice(nullptr);
    device->NonDelegatingAddRef();
    struct Case {
        bool idleRequest, powerUp;
        kernel::Ticks waited;
    };
    for (const Case& c : {Case{false, false, 0}, Case{true, false, 500 * kernel::kTicksPerMillisecond},
                          Case{false, true, 500 * kernel::kTicksPerMillisecond},
                          Case{true, true, 1000 * kernel::kTicksPerMillisecond}}) {
        device->Hold(c.idleRequest, c.powerUp);
        const kernel::Ticks start = clock().Now();
        EXPECT_EQ(device->WaitReady(), STATUS_SUCCESS);
        EXPECT_EQ(clock().Now() - start, c.waited);
        device->Free();
    }
    device->NonDelegatingRelease();
}

}  // namespace
}  // namespace usb_device_test
