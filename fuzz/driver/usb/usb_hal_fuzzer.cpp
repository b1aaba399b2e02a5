// Arbitrary configuration descriptors through the version 1.0 layer's
// AudioControl and AudioStreaming walks, with the simulated 1.0 headset
// answering the control requests; then a start, a status word and a stop.
// The layer must refuse what it cannot use, never read past the bytes, and
// give every pool block back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "driver/adapter/adapter_driver.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "sim/models.h"
#include "tests/driver/adapter/bases/adapter_device.h"
#include "tests/fakes/fake_usb_device.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    kernel::Machine machine;
    kernel::MachineScope scope(machine);
    adapter_test::AdapterDevice adapter;
    if (!NT_SUCCESS(adapter_test::StartAdapterDevice(&adapter, kAdapterExtensionSize))) std::abort();
    sim::Uac1Options options;
    options.codec = sim::Uac1Codec::Model1;
    auto* device = fakes::FakeUsbDevice::MakeWithConfiguration(sim::Uac1Headset(options),
                                                               std::vector<UCHAR>(data, data + size));
    if (device->CreateHal(&CreateUac1AudioHal) == STATUS_SUCCESS &&
        NT_SUCCESS(device->Hal()->Init(nullptr, adapter.device, nullptr, nullptr)) &&
        NT_SUCCESS(device->Hal()->Start())) {
        if (device->WaitForTransfers(1, std::chrono::milliseconds(200)))
            device->DeliverStatus(sim::Bytes{0x80, size > 0 ? data[size - 1] : std::uint8_t(0)});
    }
    if (device->Hal() != nullptr) device->Hal()->Stop();
    device->ReleaseHal();
    device->Release();
    adapter_test::RemoveAdapterDevice(adapter);
    if (!machine.Get<kernel::PoolLedger>().LeakReport().empty()) std::abort();
    return 0;
}
