// Arbitrary configuration descriptors through the version 2.0 entities: each
// AudioControl descriptor becomes the entity of its subtype on a bare HAL,
// with the simulated 2.0 headset answering the requests (its answers lie
// whenever the descriptors do). Then the entities' status refresh for a few
// controls. Nothing may be read past a descriptor or an answer, and every
// pool block must come back.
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
#include "tests/fakes/uac2_entity_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    kernel::Machine machine;
    kernel::MachineScope scope(machine);
    adapter_test::AdapterDevice adapter;
    if (!NT_SUCCESS(adapter_test::StartAdapterDevice(&adapter, kAdapterExtensionSize))) std::abort();
    auto* device = fakes::FakeUsbDevice::MakeWithConfiguration(sim::Uac2Headset(), std::vector<UCHAR>(data, data + size));
    std::vector<CUacEntity*> entities;
    if (device->CreateHal(&fakes::CreateBareAudioHal) == STATUS_SUCCESS &&
        NT_SUCCESS(device->Hal()->Init(nullptr, adapter.device, nullptr, nullptr))) {
        fakes::BuildUac2Entities(reinterpret_cast<const UCHAR*>(device->GetConfigurationDescriptor()), device->Hal(),
                                 static_cast<CAudioHal*>(device->Hal()), &entities);
        const UCHAR selector = size > 0 ? data[size - 1] : 0;
        for (CUacEntity* entity : entities) {
            ULONG node = 0;
            for (UCHAR s : {UCHAR(1), UCHAR(2), UCHAR(8), selector}) entity->GetNodeForControl(s, 0, &node);
        }
    }
    for (CUacEntity* entity : entities) entity->Release();
    if (device->Hal() != nullptr) device->Hal()->Stop();
    device->ReleaseHal();
    device->Release();
    adapter_test::RemoveAdapterDevice(adapter);
    if (!machine.Get<kernel::PoolLedger>().LeakReport().empty()) std::abort();
    return 0;
}
