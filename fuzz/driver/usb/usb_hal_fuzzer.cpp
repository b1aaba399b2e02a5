// Arbitrary configuration descriptors through the AudioControl and
// AudioStreaming walks of the version 1.0 layer and of the three chip layers
// built on it (their own feature-unit classes), each with its simulated
// headset answering the control requests; then a start, a status word and a
// stop. A layer must refuse what it cannot use, never read past the bytes,
// and give every pool block back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "driver/adapter/adapter_driver.h"
#include "driver/usb/audio_hal_factory.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "sim/models.h"
#include "tests/driver/adapter/bases/adapter_device.h"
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

void RunLayer(const Layer& layer, const std::uint8_t* data, std::size_t size) {
    kernel::Machine machine;
    kernel::MachineScope scope(machine);
    adapter_test::AdapterDevice adapter;
    if (!NT_SUCCESS(adapter_test::StartAdapterDevice(&adapter, kAdapterExtensionSize))) std::abort();
    auto* device = fakes::FakeUsbDevice::MakeWithConfiguration(layer.model(), std::vector<UCHAR>(data, data + size));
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
    adapter_test::RemoveAdapterDevice(adapter);
    if (!machine.Get<kernel::PoolLedger>().LeakReport().empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    for (const Layer& layer : kLayers) RunLayer(layer, data, size);
    return 0;
}
