// The answers of a 1.0, HVA2, HVA3 or HVB1 headset to its layer's control
// requests, as the input says: every class and vendor GET (any length,
// stalls; the ranges, values and sample rates among them), failing SETs,
// and the status messages the interrupt endpoint brings (any length).
// Through them the layer starts, takes the status messages, then every
// node it built gets KS-style gets and sets, the nodes' restore when asked,
// every render chain's units run, the entities answer the status path's
// questions, and the layer stops and is removed. Nothing may read past an
// answer, a thread must not outlive the layer, and every pool block must
// come back. Each layer has a machine and an adapter of its own for the
// whole run (adapter_machine.h), and one simulated headset, reset after
// each input.
//
// Input:
//   0     bits 0-1 the layer (1.0, HVA2, HVA3, HVB1); bit 2 the nodes'
//         restore (SaveAll, ApplyAll); bit 3 a power cycle before the
//         nodes are asked
//   1     SET requests: 0 never fail, n: every n-th fails
//   2     the status-message count S, then S messages, each a length byte
//         (0xFF: the transfer fails) and that many bytes
//   then  the count K of value bytes for the KS sets, and K bytes
//   rest  the GET answers in order (scripted_answers.h)
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "driver/usb/audio_hal_factory.h"
#include "driver/usb/uac1_audio_hal.h"
#include "fuzz/driver/usb/adapter_machine.h"
#include "fuzz/driver/usb/node_walk.h"
#include "fuzz/driver/usb/scripted_answers.h"
#include "platform/kernel/clock.h"
#include "sim/models.h"
#include "tests/fakes/fake_usb_device.h"

namespace {

using namespace hal_fuzz;  // the reader, the scripted answers and the node walk

struct Layer {
    sim::HeadsetModel (*model)();
    PFNCREATEAUDIOHAL create;
};

const Layer kLayers[] = {
    {[] { return sim::Uac1Headset(); }, &CreateUac1AudioHal},
    {[] { return sim::Hva2Headset(); }, &CreateHva2AudioHal},
    {[] { return sim::Hva3Headset(); }, &CreateHva3AudioHal},
    {[] { return sim::Hvb1Headset(); }, &CreateHvb1AudioHal},
};

enum Flags : std::uint8_t {
    kRestoreNodes = 0x04,
    kPowerCycle = 0x08,
};

constexpr std::size_t kMostStatusMessages = 8;

// The control transfers the script answers; the standard requests
// (descriptors, configuration, interfaces) stay the device's.
constexpr USHORT kClassAndVendorFunctions[] = {
    URB_FUNCTION_CLASS_DEVICE,  URB_FUNCTION_CLASS_INTERFACE,  URB_FUNCTION_CLASS_ENDPOINT,  URB_FUNCTION_CLASS_OTHER,
    URB_FUNCTION_VENDOR_DEVICE, URB_FUNCTION_VENDOR_INTERFACE, URB_FUNCTION_VENDOR_ENDPOINT, URB_FUNCTION_VENDOR_OTHER,
};

bool IsClassOrVendor(USHORT function) {
    return std::find(std::begin(kClassAndVendorFunctions), std::end(kClassAndVendorFunctions), function) !=
           std::end(kClassAndVendorFunctions);
}

// What the headset answers, for the test thread and the status thread alike.
class DeviceScript : public WalkValues {
public:
    explicit DeviceScript(Reader& input) {
        setFailEvery_ = input.Byte();
        for (std::size_t n = std::min<std::size_t>(input.Byte(), kMostStatusMessages); n > 0 && input.More(); --n)
            messages_.push_back(TakeAnswer(input));
        values_ = input.Take(input.Byte());
        gets_ = Reader(input.Rest());
    }

    std::optional<NTSTATUS> Intercept(URB& urb) {
        if (!IsClassOrVendor(urb.UrbHeader.Function)) return std::nullopt;
        std::lock_guard<std::mutex> hold(lock_);
        auto& r = urb.UrbControlVendorClassRequest;
        if ((r.TransferFlags & USBD_TRANSFER_DIRECTION_IN) == 0) return FailsEvery(setFailEvery_, sets_);
        return NextGet(gets_, r);
    }

    const std::vector<Answer>& Messages() const { return messages_; }
    std::uint8_t Value() override { return values_.empty() ? 0 : values_[valueAt_++ % values_.size()]; }

private:
    std::mutex lock_;
    std::uint8_t setFailEvery_ = 0;
    ULONG sets_ = 0;
    std::vector<Answer> messages_;
    std::span<const std::uint8_t> values_;
    std::size_t valueAt_ = 0;
    Reader gets_{{}};
};

// A layer's machine and its headset, made at the layer's first input; the
// headset goes back to "just plugged in" after each one.
struct LayerBench {
    explicit LayerBench(const Layer& layer) : headset(sim::HeadsetDevice::Create(layer.model())) {
        if (headset == nullptr) std::abort();
    }
    AdapterMachine host;
    std::unique_ptr<sim::HeadsetDevice> headset;
};

void SetPower(CUac1AudioHal& hal, DEVICE_POWER_STATE state) {
    POWER_STATE power{};
    power.DeviceState = state;
    hal.PowerChangeState(power);
}

// The status thread's transfer is pending once every kernel thread has run
// to its wait (virtual time), or there is none to answer.
void DeliverMessages(fakes::FakeUsbDevice& device, kernel::Clock& clock, const DeviceScript& script) {
    for (const Answer& message : script.Messages()) {
        clock.Settle();
        if (!device.TransferPending()) return;
        if (message) device.DeliverStatus(sim::Bytes(message->begin(), message->end()), std::chrono::milliseconds(0));
        else device.FailStatusTransfer(STATUS_UNSUCCESSFUL, std::chrono::milliseconds(0));
    }
    clock.Settle();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    Reader input(std::span<const std::uint8_t>(data, size));
    const std::uint8_t pick = input.Byte();
    static_assert(std::size(kLayers) == 4);
    LayerBench& bench = LayerBenchOf<LayerBench>(kLayers, pick & 3);
    kernel::Machine& machine = bench.host.machine;
    kernel::MachineScope scope(machine);
    kernel::Clock& clock = machine.Get<kernel::Clock>();
    DeviceScript script(input);
    auto* device = fakes::FakeUsbDevice::Make(std::move(bench.headset));
    if (device == nullptr) std::abort();
    device->intercept = [&script](URB& urb) { return script.Intercept(urb); };
    if (device->CreateHal(kLayers[pick & 3].create) == STATUS_SUCCESS &&
        NT_SUCCESS(device->Hal()->Init(nullptr, bench.host.adapter.device, nullptr, nullptr)) &&
        NT_SUCCESS(device->Hal()->Start())) {
        auto& hal = *device->HalAs<CUac1AudioHal>();
        DeliverMessages(*device, clock, script);
        if ((pick & kPowerCycle) != 0) {
            SetPower(hal, PowerDeviceD3);
            SetPower(hal, PowerDeviceD0);
            clock.Settle();
        }
        EveryNode(hal, script, (pick & kRestoreNodes) != 0);
        EveryChain(hal, script);
        EveryEntity(hal, script);
        clock.Settle();
    }
    if (device->Hal() != nullptr) device->Hal()->Stop();
    device->intercept = nullptr;
    bench.headset = device->TakeHeadset();
    bench.headset->Reset();
    device->Release();
    clock.Settle();
    // Every system thread ended and every pool block is back; the machine
    // is as the next input must find it.
    if (!bench.host.baseline->Restore()) std::abort();
    return 0;
}
