// Arbitrary configuration descriptors through the AudioControl and
// AudioStreaming walks of the version 1.0 layer or of one of the three chip
// layers built on it (their own feature-unit classes), with the layer's
// simulated headset answering the control requests; then a start, a status
// word and a stop. A layer must refuse what it cannot use, never read past
// the bytes, and give every pool block back. Each layer has a machine and an
// adapter of its own for the whole run (adapter_machine.h).
//
// Input: byte 0 picks the layer (its low 2 bits: 1.0, HVA2, HVA3, HVB1),
// the rest is the configuration descriptor, whose last byte is also the
// status word's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "driver/usb/audio_hal_factory.h"
#include "fuzz/driver/usb/adapter_machine.h"
#include "platform/kernel/clock.h"
#include "sim/models.h"
#include "tests/fakes/fake_usb_device.h"

namespace {

struct Layer {
    sim::HeadsetModel (*model)();
    PFNCREATEAUDIOHAL create;
};

const Layer kLayers[] = {
    {[] {
         sim::Uac1Options options;
         options.codec = sim::Uac1Codec::Model1;
         return sim::Uac1Headset(options);
     },
     &CreateUac1AudioHal},
    {[] { return sim::Hva2Headset(); }, &CreateHva2AudioHal},
    {[] { return sim::Hva3Headset(); }, &CreateHva3AudioHal},
    {[] { return sim::Hvb1Headset(); }, &CreateHvb1AudioHal},
};

// A layer's machine and its headset's model, made at the first input.
struct LayerBench {
    explicit LayerBench(const Layer& layer) : model(layer.model()) {}
    hal_fuzz::AdapterMachine host;
    const sim::HeadsetModel model;
};

void RunLayer(const Layer& layer, LayerBench& bench, const std::uint8_t* data, std::size_t size) {
    kernel::Machine& machine = bench.host.machine;
    kernel::MachineScope scope(machine);
    const adapter_test::AdapterDevice& adapter = bench.host.adapter;
    auto* device = fakes::FakeUsbDevice::MakeWithConfiguration(bench.model, std::vector<UCHAR>(data, data + size));
    if (device->CreateHal(layer.create) == STATUS_SUCCESS &&
        NT_SUCCESS(device->Hal()->Init(nullptr, adapter.device, nullptr, nullptr)) &&
        NT_SUCCESS(device->Hal()->Start())) {
        // Virtual time: once every kernel thread has run to its wait, the
        // status thread's transfer is pending, or there is none to answer.
        machine.Get<kernel::Clock>().Settle();
        if (device->TransferPending())
            device->DeliverStatus(sim::Bytes{0x80, size > 0 ? data[size - 1] : std::uint8_t(0)},
                                  std::chrono::milliseconds(0));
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
    static_assert(std::size(kLayers) == 4);
    const std::size_t pick = data[0] & 3;
    RunLayer(kLayers[pick], hal_fuzz::LayerBenchOf<LayerBench>(kLayers, pick), data + 1, size - 1);
    return 0;
}
