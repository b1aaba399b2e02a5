// Arbitrary AudioStreaming descriptor chains through the version 1.0
// parser behind the AudioControl part of the simulated 1.0 headset, and
// through the HVB1 parser (8-channel render engines that send the device
// two) behind the HVB1 headset's, so terminal links find real entities and
// the channel-configuration hookup runs. A parser must refuse what it cannot
// use, never read past the bytes, and, once the layer is gone, every pool
// block must be back. Each layer has a machine and an adapter of its own for
// the whole run (adapter_machine.h).
//
// Input: byte 0 picks the layer (its low bit: 1.0, HVB1), the rest is the
// chain.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/usb/audio_hal_factory.h"
#include "driver/usb/uac1_audio_hal.h"
#include "fuzz/driver/usb/adapter_machine.h"
#include "platform/kernel/clock.h"
#include "sim/models.h"
#include "tests/fakes/fake_usb_device.h"

namespace {

constexpr std::size_t kHeaderBytes = 9;

struct Layer {
    sim::HeadsetModel (*model)();
    PFNCREATEAUDIOHAL create;
    StreamingParserKind parser;
};

const Layer kLayers[] = {
    {[] { return sim::Uac1Headset(); }, &CreateUac1AudioHal, StreamingParserKind::Uac1},
    {[] { return sim::Hvb1Headset(); }, &CreateHvb1AudioHal, StreamingParserKind::Hvb1},
};

// The headset's configuration up to its first AudioStreaming interface.
std::vector<UCHAR> ControlPart(const sim::HeadsetModel& model) {
    std::vector<UCHAR> bytes(model.configuration.begin(), model.configuration.end());
    std::size_t at = kHeaderBytes;
    while (at + 9 <= bytes.size() && bytes[at] >= 2) {
        if (bytes[at + 1] == 4 && bytes[at + 5] == 1 && bytes[at + 6] == 2) break;
        at += bytes[at];
    }
    bytes.resize(std::min(at, bytes.size()));
    bytes[2] = UCHAR(bytes.size());
    bytes[3] = UCHAR(bytes.size() >> 8);
    return bytes;
}

// A layer's machine, its headset's model and the model's AudioControl part,
// made at the first input.
struct StreamingBench {
    explicit StreamingBench(const Layer& layer) : model(layer.model()), controlPart(ControlPart(model)) {}
    hal_fuzz::AdapterMachine host;
    const sim::HeadsetModel model;
    const std::vector<UCHAR> controlPart;
};

void RunLayer(const Layer& layer, StreamingBench& bench, const std::uint8_t* data, std::size_t size) {
    kernel::Machine& machine = bench.host.machine;
    kernel::MachineScope scope(machine);
    const adapter_test::AdapterDevice& adapter = bench.host.adapter;
    auto* device = fakes::FakeUsbDevice::MakeWithConfiguration(bench.model, bench.controlPart);
    if (device->CreateHal(layer.create) == STATUS_SUCCESS &&
        NT_SUCCESS(device->Hal()->Init(nullptr, adapter.device, nullptr, nullptr))) {
        // A configuration of exactly the header and the chain.
        const std::size_t total = kHeaderBytes + size;
        auto configuration = std::make_unique<UCHAR[]>(total);
        const UCHAR header[kHeaderBytes] = {9, 2, UCHAR(total), UCHAR(total >> 8), 3, 1, 0, 0x80, 50};
        std::memcpy(configuration.get(), header, kHeaderBytes);
        if (size > 0) std::memcpy(configuration.get() + kHeaderBytes, data, size);
        auto* hal = device->HalAs<CUac1AudioHal>();
        hal->ParseAudioStreamingWith(StreamingParserOf(layer.parser),
                                     reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(configuration.get()),
                                     reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(configuration.get() + kHeaderBytes),
                                     static_cast<ULONG>(size));
    }
    if (device->Hal() != nullptr) device->Hal()->Stop();
    device->ReleaseHal();
    device->Release();
    machine.Get<kernel::Clock>().Settle();
    if (!bench.host.baseline->Restore()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4097) return 0;
    static_assert(std::size(kLayers) == 2);
    const std::size_t pick = data[0] & 1;
    RunLayer(kLayers[pick], hal_fuzz::LayerBenchOf<StreamingBench>(kLayers, pick), data + 1, size - 1);
    return 0;
}
