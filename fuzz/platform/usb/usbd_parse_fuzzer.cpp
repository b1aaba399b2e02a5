// Arbitrary configuration descriptors through the USBD parsing helpers, the
// way a driver walks them: every interface, every descriptor type, and a
// SELECT_CONFIGURATION request for the alternate settings 0 found.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/usb/usbdlib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kernel::Machine machine;  // its pool serves the configuration request
    kernel::MachineScope scope(machine);
    if (size < sizeof(USB_CONFIGURATION_DESCRIPTOR) || size > 0xFFFF) return 0;
    // wTotalLength is trusted by the API to lie within the buffer, as it is
    // for a driver that sized its buffer from it; pin it to the input size.
    std::vector<UCHAR> buffer(data, data + size);
    buffer[2] = UCHAR(size);
    buffer[3] = UCHAR(size >> 8);
    auto* config = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(buffer.data());

    for (LONG type = 0; type < 0x30; type += 5)
        (void)USBD_ParseDescriptors(buffer.data(), ULONG(size), buffer.data() + size / 2, type);

    std::vector<USBD_INTERFACE_LIST_ENTRY> list;
    for (PVOID start = config;;) {
        auto* found = USBD_ParseConfigurationDescriptorEx(config, start, -1, -1, -1, -1, -1);
        if (found == nullptr) break;
        if (found->bAlternateSetting == 0) list.push_back({found, nullptr});
        start = reinterpret_cast<UCHAR*>(found) + found->bLength;
        if (static_cast<UCHAR*>(start) >= buffer.data() + size) break;
    }
    list.push_back({nullptr, nullptr});
    PURB urb = USBD_CreateConfigurationRequestEx(config, list.data());
    if (urb != nullptr) {
        // Touch every record the request claims to hold.
        for (const auto& entry : list)
            if (entry.Interface != nullptr) std::memset(entry.Interface, 0xA5, entry.Interface->Length);
        ExFreePool(urb);
    }
    return 0;
}
