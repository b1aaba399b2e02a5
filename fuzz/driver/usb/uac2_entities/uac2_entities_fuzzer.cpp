// Arbitrary configuration descriptors through the version 2.0 entities: each
// AudioControl descriptor becomes the entity of its subtype on a bare HAL.
// The input is a 16-bit length, that many configuration bytes, then the
// device's answers: each IN control request takes a length byte and up to
// that many bytes (0xFF: the request fails); once they run out, the
// simulated 2.0 headset answers. Then the entities' status refresh for a few
// controls. Nothing may be read past a descriptor or an answer, and every
// pool block must come back.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/adapter/adapter_driver.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "sim/models.h"
#include "tests/driver/adapter/bases/adapter_device.h"
#include "tests/fakes/fake_usb_device.h"
#include "tests/fakes/uac2_entity_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096 || size < 2) return 0;
    kernel::Machine machine;
    kernel::MachineScope scope(machine);
    adapter_test::AdapterDevice adapter;
    if (!NT_SUCCESS(adapter_test::StartAdapterDevice(&adapter, kAdapterExtensionSize))) std::abort();
    const std::size_t length = std::min<std::size_t>(size - 2, data[0] | (data[1] << 8));
    const std::uint8_t* answers = data + 2 + length;
    std::size_t left = size - 2 - length;
    auto* device = fakes::FakeUsbDevice::MakeWithConfiguration(sim::Uac2Headset(),
                                                               std::vector<UCHAR>(data + 2, data + 2 + length));
    device->intercept = [&answers, &left](URB& urb) -> std::optional<NTSTATUS> {
        auto& r = urb.UrbControlVendorClassRequest;
        const bool control = urb.UrbHeader.Function == URB_FUNCTION_CLASS_INTERFACE ||
                             urb.UrbHeader.Function == URB_FUNCTION_VENDOR_INTERFACE;
        if (!control || (r.TransferFlags & USBD_TRANSFER_DIRECTION_IN) == 0 || left == 0) return std::nullopt;
        const std::size_t asked = *answers++;
        --left;
        if (asked == 0xFF) return STATUS_UNSUCCESSFUL;
        const std::size_t given = std::min<std::size_t>({asked, left, r.TransferBufferLength});
        if (given != 0) std::memcpy(r.TransferBuffer, answers, given);
        answers += given;
        left -= given;
        r.TransferBufferLength = ULONG(given);
        return STATUS_SUCCESS;
    };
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
