// Arbitrary configuration descriptors through the descriptor-set loader and,
// when a set is accepted, through a device built on it: every entity and
// endpoint it announces gets the audio class requests a driver sends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/usb/usbdlib.h"
#include "sim/headset_device.h"

namespace {

void Probe(sim::HeadsetDevice& device) {
    const std::uint8_t control = device.Descriptors().AudioControlInterface().value_or(0);
    for (const auto& entity : device.Descriptors().Entities()) {
        const auto index = std::uint16_t((entity.id << 8) | control);
        for (std::uint8_t selector : {0, 1, 2, 3, 8, 0x8B}) {
            for (std::uint8_t channel = 0; channel < 3; ++channel) {
                const auto value = std::uint16_t((selector << 8) | channel);
                for (std::uint8_t type : {0xA1, 0xC1})
                    for (std::uint8_t request : {0x01, 0x02, 0x03, 0x81, 0x82, 0x85, 0x86})
                        (void)device.Control({type, request, value, index, 64});
                const std::uint8_t data[4] = {0x80, 0xBB, 0, 0};
                for (std::uint16_t length : {1, 2, 3, 4})
                    (void)device.Control({0x21, 0x01, value, index, length}, {data, length});
            }
        }
    }
    for (const auto& interface : device.Descriptors().Interfaces()) {
        (void)device.Control({0x01, 0x0B, interface.alternate, interface.number, 0});
        for (const auto& endpoint : interface.endpoints) {
            const std::uint8_t rate[3] = {0x80, 0xBB, 0};
            (void)device.Control({0x22, 0x01, 0x0100, endpoint.address, 3}, rate);
            (void)device.Control({0xA2, 0x81, 0x0100, endpoint.address, 3});
        }
        (void)device.Control({0xA1, 0x01, 0x0200, interface.number, 5});
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kernel::Machine machine;  // its pool serves the configuration request
    kernel::MachineScope scope(machine);
    if (size > 0xFFFF) return 0;
    sim::Bytes bytes(data, data + size);
    if (!sim::DescriptorSet::Parse(bytes)) return 0;

    // An accepted set must also walk cleanly with the USBD helpers.
    auto* config = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(bytes.data());
    std::vector<USBD_INTERFACE_LIST_ENTRY> list;
    for (PVOID start = config;;) {
        auto* found = USBD_ParseConfigurationDescriptorEx(config, start, -1, -1, -1, -1, -1);
        if (found == nullptr) break;
        if (found->bAlternateSetting == 0) list.push_back({found, nullptr});
        start = reinterpret_cast<std::uint8_t*>(found) + found->bLength;
        if (static_cast<std::uint8_t*>(start) >= bytes.data() + size) break;
    }
    list.push_back({nullptr, nullptr});
    if (PURB urb = USBD_CreateConfigurationRequestEx(config, list.data())) ExFreePool(urb);

    sim::HeadsetModel model;
    model.deviceDescriptor = sim::BuildDeviceDescriptor({});
    model.configuration = bytes;
    auto device = sim::HeadsetDevice::Create(std::move(model));
    if (device == nullptr) std::abort();  // the same bytes were accepted above
    (void)device->Control({0x00, 0x09, bytes[5], 0, 0});
    Probe(*device);
    return 0;
}
