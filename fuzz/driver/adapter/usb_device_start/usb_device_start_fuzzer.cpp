// A device's configuration descriptor and its answers are outside input: the
// device is plugged and started through the PnP manager and unplugged; whatever
// the device said, nothing crashes, hangs or leaks. The wTotalLength the device
// announces is free to disagree with the bytes it returns (the USBD helpers
// trust it, as Windows' do, so the driver must check first).
//
// The driver stays loaded on one machine for the whole run, as it does for
// every device a user plugs, and the device goes into the same port each
// time: loading a driver and building a machine cost far more than a start.
// After each input the machine goes back to where the load left it
// (machine_baseline.h): every pool block back, no device object left. The
// driver's load and unload belong to no input: the first input also runs
// between the two, on a machine of its own, which must give every block back.
//
// Input: byte 0 flags (bit 0 high speed, bit 1 the second read announces
// another total), bytes 1-2 the announced wTotalLength, byte 3 the length n
// of the model string, then n bytes of it, then the configuration bytes;
// class requests are answered from the configuration bytes, cycling.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "driver/adapter/adapter_driver.h"
#include "fuzz/machine_baseline.h"
#include "platform/io/pnp_manager.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/usb/usb_bus.h"
#include "platform/usb/usb_function.h"

namespace {

constexpr UCHAR kDeviceDescriptor[18] = {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0xA0, 0xF1, 0x20, 0x01, 0x00, 0x01, 1, 2, 0, 1};

class RawDevice : public usb::UsbFunction {
public:
    RawDevice(std::span<const uint8_t> input) {
        flags_ = input[0];
        announced_ = static_cast<USHORT>(input[1] | input[2] << 8);
        const size_t modelBytes = std::min<size_t>(input[3], input.size() - 4);
        model_.assign(input.begin() + 4, input.begin() + 4 + static_cast<std::ptrdiff_t>(modelBytes));
        configuration_.assign(input.begin() + 4 + static_cast<std::ptrdiff_t>(modelBytes), input.end());
    }
    std::span<const UCHAR> DeviceDescriptor() const override { return kDeviceDescriptor; }
    std::span<const UCHAR> ConfigurationDescriptor() const override { return configuration_; }
    bool IsHighSpeed() const override { return (flags_ & 1) != 0; }
    usb::TransferResult Control(const usb::SetupPacket& setup, std::span<UCHAR> data) override {
        if (setup.bmRequestType == 0x80 && setup.bRequest == 6) return Descriptor(setup, data);
        if ((setup.bmRequestType & 0x80) == 0) return usb::TransferResult::Moved(ULONG(data.size()));
        if (configuration_.empty()) return usb::TransferResult::Stall();
        const size_t length = std::min<size_t>(data.size(), setup.wLength);
        // A unit's memory asks up to 64 KB: whole runs of the bytes at once.
        for (size_t done = 0; done < length;) {
            const size_t at = answer_ % configuration_.size();
            const size_t run = std::min(length - done, configuration_.size() - at);
            std::memcpy(data.data() + done, configuration_.data() + at, run);
            done += run;
            answer_ += run;
        }
        return usb::TransferResult::Moved(ULONG(length));
    }
    usb::TransferResult Isochronous(UCHAR, usb::BusInterval, std::span<UCHAR>) override {
        return usb::TransferResult::Failed(USBD_STATUS_DEV_NOT_RESPONDING);
    }
    usb::TransferResult BulkOrInterrupt(UCHAR, std::span<UCHAR>) override { return usb::TransferResult::Nak(); }

private:
    usb::TransferResult Reply(const std::vector<UCHAR>& bytes, std::span<UCHAR> data, USHORT wLength) {
        const size_t length = std::min({bytes.size(), data.size(), size_t{wLength}});
        if (length != 0) std::memcpy(data.data(), bytes.data(), length);
        return usb::TransferResult::Moved(ULONG(length));
    }
    usb::TransferResult Descriptor(const usb::SetupPacket& setup, std::span<UCHAR> data) {
        const UCHAR type = UCHAR(setup.wValue >> 8), index = UCHAR(setup.wValue);
        if (type == 1) return Reply({std::begin(kDeviceDescriptor), std::end(kDeviceDescriptor)}, data, setup.wLength);
        if (type == 2) {
            std::vector<UCHAR> answer = configuration_;
            const bool second = reads_++ > 0;
            if (answer.size() >= 4) {
                const USHORT total = second && (flags_ & 2) != 0 ? USHORT(announced_ * 2 + 1) : announced_;
                answer[2] = UCHAR(total), answer[3] = UCHAR(total >> 8);
            }
            return Reply(answer, data, setup.wLength);
        }
        if (type == 3 && index == 0) return Reply({4, 3, 0x09, 0x04}, data, setup.wLength);
        if (type == 3 && index == 0x50) {
            std::vector<UCHAR> answer = {UCHAR(model_.size() + 2), 3};
            answer.insert(answer.end(), model_.begin(), model_.end());
            return Reply(answer, data, setup.wLength);
        }
        if (type == 3) return Reply({10, 3, 'H', 0, 'e', 0, 'a', 0, 'd', 0}, data, setup.wLength);
        return usb::TransferResult::Stall();
    }

    UCHAR flags_ = 0;
    USHORT announced_ = 0;
    std::vector<UCHAR> model_;
    std::vector<UCHAR> configuration_;
    size_t answer_ = 0;
    int reads_ = 0;
};

// Plugs the input's device into `port` (0: a free one), starts it and takes
// it out again; the port it went into.
ULONG PlugStartAndUnplug(kernel::Machine& machine, PDRIVER_OBJECT driver, ULONG port,
                         std::span<const uint8_t> input) {
    usb::UsbBus& bus = machine.Get<usb::UsbBus>();
    auto device = std::make_shared<RawDevice>(input);
    PDEVICE_OBJECT pdo = port == 0 ? bus.Plug(std::move(device)) : bus.PlugInto(port, std::move(device));
    port = bus.PortOf(pdo);
    machine.Get<io::PnpManager>().StartDevice(pdo, driver);
    if (bus.IsPresent(pdo)) bus.Unplug(pdo);
    machine.Get<kernel::Clock>().Settle();
    return port;
}

// The driver loaded, the input's device plugged, started and unplugged, and
// the driver unloaded, on a machine of its own: whether every block came back.
bool StartBetweenLoadAndUnload(std::span<const uint8_t> input) {
    kernel::Machine machine;
    kernel::MachineScope scope(machine);
    io::PnpManager& pnp = machine.Get<io::PnpManager>();
    PDRIVER_OBJECT driver = nullptr;
    if (!NT_SUCCESS(pnp.LoadDriver(u"orvaudio", &DriverEntry, &driver))) return false;
    PlugStartAndUnplug(machine, driver, 0, input);
    pnp.UnloadDriver(driver);
    machine.Get<kernel::Clock>().Settle();
    return machine.Get<kernel::PoolLedger>().LeakReport().empty();
}

// The machine of the run, with the driver loaded and no device plugged.
struct LoadedDriverBench {
    LoadedDriverBench() {
        kernel::MachineScope scope(machine);
        if (!NT_SUCCESS(machine.Get<io::PnpManager>().LoadDriver(u"orvaudio", &DriverEntry, &driver)))
            __builtin_trap();
        baseline.emplace(machine);
    }
    kernel::Machine machine;
    PDRIVER_OBJECT driver = nullptr;
    ULONG port = 0;
    std::optional<fuzz::MachineBaseline> baseline;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 4096) return 0;
    const std::span<const uint8_t> input(data, size);
    static const bool loadAndUnloadGaveAllBack = StartBetweenLoadAndUnload(input);
    if (!loadAndUnloadGaveAllBack) __builtin_trap();
    static LoadedDriverBench* const bench = new LoadedDriverBench;
    kernel::MachineScope scope(bench->machine);
    bench->port = PlugStartAndUnplug(bench->machine, bench->driver, bench->port, input);
    // The device's objects are gone (the driver could not be unloaded
    // otherwise) and so is every block it took.
    if (bench->driver->DeviceObject != nullptr || !bench->baseline->Restore()) __builtin_trap();
    return 0;
}
