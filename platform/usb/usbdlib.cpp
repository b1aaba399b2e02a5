/*
 * Finds descriptors inside a raw configuration buffer and builds the URB that selects a
 * configuration. The lookups and the builder rest on WalkDescriptors, which steps from the start
 * of the buffer and hands each descriptor with its offset to a callback that decides whether to go
 * on. Positions given by the caller are turned into offsets first, so they are compared with
 * boundaries the walk has reached. The builder works in two passes: the first checks each list
 * entry against the walked interfaces and adds up the size, the second fills the allocated block
 * and links the entries to it.
 */
#include "platform/usb/usbdlib.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/kernel/pool.h"
#include "platform/usb/descriptor_walk.h"

namespace {

using usb::Walk;
using usb::WalkDescriptors;

// Blocks the helpers hand to a client; it frees them with ExFreePool.
constexpr ULONG kUsbdPoolTag = kernel::PoolTag("USBD");

// The last test keeps wTotalLength from being smaller than the header it sits in, since the
// callers use that field as the bound of their walk.
bool IsUsableConfiguration(const USB_CONFIGURATION_DESCRIPTOR* configuration) {
    return configuration != nullptr && configuration->bLength >= sizeof(USB_CONFIGURATION_DESCRIPTOR) &&
           configuration->bDescriptorType == USB_CONFIGURATION_DESCRIPTOR_TYPE &&
           configuration->wTotalLength >= sizeof(USB_CONFIGURATION_DESCRIPTOR);
}

// Offset of a caller's position inside the buffer; none when it lies outside.
std::optional<std::uint64_t> OffsetWithin(const UCHAR* buffer, ULONG totalLength, PVOID position) {
    // Comparing integers keeps the test defined for a position that belongs to some other
    // allocation. With base 0x1000 and a length of 32, 0x101F gives offset 31 and 0x1020 gives
    // none.
    const auto at = reinterpret_cast<std::uintptr_t>(position);
    const auto base = reinterpret_cast<std::uintptr_t>(buffer);
    if (position == nullptr || at < base || at - base >= totalLength) return std::nullopt;
    return at - base;
}

// wanted is a LONG so that the wildcard -1 stays apart from the byte value 0xFF, which widens to
// 255.
bool Matches(LONG wanted, UCHAR actual) { return wanted == -1 || wanted == actual; }

// Where each interface descriptor starts and how many endpoint descriptors
// follow it before the next interface descriptor.
struct InterfaceSpan {
    std::uint64_t offset;
    ULONG endpoints;
};

// Offsets are appended in ascending order, and an endpoint is credited to the interface pushed
// last. Endpoint descriptors ahead of the first interface are passed over. On false, out may hold
// a partial list and must not be used.
bool ListInterfaces(const UCHAR* buffer, ULONG totalLength, std::vector<InterfaceSpan>& out) {
    bool wellFormed = true;
    const bool walked = WalkDescriptors(buffer, totalLength, [&](std::uint64_t offset, const USB_COMMON_DESCRIPTOR* d) {
        if (d->bDescriptorType == USB_INTERFACE_DESCRIPTOR_TYPE) {
            if (d->bLength < sizeof(USB_INTERFACE_DESCRIPTOR)) {
                // The callback can only ask the walk to stop, so this flag carries its refusal out
                // to the final result.
                wellFormed = false;
                return Walk::Stop;
            }
            out.push_back({offset, 0});
        } else if (d->bDescriptorType == USB_ENDPOINT_DESCRIPTOR_TYPE && !out.empty()) {
            if (d->bLength < sizeof(USB_ENDPOINT_DESCRIPTOR)) {
                wellFormed = false;
                return Walk::Stop;
            }
            ++out.back().endpoints;
        }
        return Walk::Continue;
    });
    return walked && wellFormed;
}

}  // namespace

PUSB_COMMON_DESCRIPTOR USBD_ParseDescriptors(PVOID DescriptorBuffer, ULONG TotalLength, PVOID StartPosition,
                                             LONG DescriptorType) {
    if (DescriptorBuffer == nullptr) return nullptr;
    const auto* buffer = static_cast<const UCHAR*>(DescriptorBuffer);
    const auto startOffset = OffsetWithin(buffer, TotalLength, StartPosition);
    if (!startOffset) return nullptr;

    const USB_COMMON_DESCRIPTOR* found = nullptr;
    // Starting at the buffer's beginning lets StartPosition fall inside a descriptor: with
    // descriptors at offsets 0 and 9, a start of 4 yields the one at 9 as first candidate. There
    // is no wildcard here, so a DescriptorType of -1 matches nothing.
    WalkDescriptors(buffer, TotalLength, [&](std::uint64_t offset, const USB_COMMON_DESCRIPTOR* d) {
        if (offset < *startOffset || d->bDescriptorType != DescriptorType) return Walk::Continue;
        found = d;
        return Walk::Stop;
    });
    return const_cast<PUSB_COMMON_DESCRIPTOR>(found);
}

PUSB_INTERFACE_DESCRIPTOR USBD_ParseConfigurationDescriptorEx(PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor,
                                                              PVOID StartPosition, LONG InterfaceNumber,
                                                              LONG AlternateSetting, LONG InterfaceClass,
                                                              LONG InterfaceSubClass, LONG InterfaceProtocol) {
    if (!IsUsableConfiguration(ConfigurationDescriptor)) return nullptr;
    const auto* buffer = reinterpret_cast<const UCHAR*>(ConfigurationDescriptor);
    const ULONG totalLength = ConfigurationDescriptor->wTotalLength;
    const auto startOffset = OffsetWithin(buffer, totalLength, StartPosition);
    if (!startOffset) return nullptr;

    const USB_INTERFACE_DESCRIPTOR* found = nullptr;
    WalkDescriptors(buffer, totalLength, [&](std::uint64_t offset, const USB_COMMON_DESCRIPTOR* d) {
        if (d->bDescriptorType != USB_INTERFACE_DESCRIPTOR_TYPE) return Walk::Continue;
        // This test stands before the offset test, so a short interface descriptor ahead of
        // StartPosition ends the search too. It also guards the cast below, which reads the full
        // structure.
        if (d->bLength < sizeof(USB_INTERFACE_DESCRIPTOR)) return Walk::Stop;  // truncated: no answer
        if (offset < *startOffset) return Walk::Continue;
        const auto* candidate = reinterpret_cast<const USB_INTERFACE_DESCRIPTOR*>(d);
        if (Matches(InterfaceNumber, candidate->bInterfaceNumber) &&
            Matches(AlternateSetting, candidate->bAlternateSetting) &&
            Matches(InterfaceClass, candidate->bInterfaceClass) &&
            Matches(InterfaceSubClass, candidate->bInterfaceSubClass) &&
            Matches(InterfaceProtocol, candidate->bInterfaceProtocol)) {
            found = candidate;
            return Walk::Stop;
        }
        return Walk::Continue;
    });
    return const_cast<PUSB_INTERFACE_DESCRIPTOR>(found);
}

PURB USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor,
                                       PUSBD_INTERFACE_LIST_ENTRY InterfaceList) {
    if (!IsUsableConfiguration(ConfigurationDescriptor) || InterfaceList == nullptr) return nullptr;
    const auto* buffer = reinterpret_cast<const UCHAR*>(ConfigurationDescriptor);
    std::vector<InterfaceSpan> interfaces;
    if (!ListInterfaces(buffer, ConfigurationDescriptor->wTotalLength, interfaces)) return nullptr;

    // Every listed interface must be one the walk found, with an honest
    // endpoint count: the bus fills exactly that many pipe records.
    std::uint64_t size = sizeof(_URB_SELECT_CONFIGURATION) - sizeof(USBD_INTERFACE_INFORMATION);
    ULONG count = 0;
    for (auto* entry = InterfaceList; entry->InterfaceDescriptor != nullptr; ++entry, ++count) {
        // The subtraction is unsigned: a descriptor pointer below the buffer wraps to a huge
        // offset that equals no walked one.
        const auto offset = reinterpret_cast<std::uintptr_t>(entry->InterfaceDescriptor) -
                            reinterpret_cast<std::uintptr_t>(buffer);
        const InterfaceSpan* span = nullptr;
        for (const auto& candidate : interfaces)
            if (candidate.offset == offset) span = &candidate;
        // The null test has to come first, because bNumEndpoints may be read only once the pointer
        // is known to sit on a walked interface descriptor.
        if (span == nullptr || span->endpoints != entry->InterfaceDescriptor->bNumEndpoints) return nullptr;
        // The URB structure already embeds one interface record, which was subtracted from the
        // starting size, so each entry adds its own record in full.
        size += GET_USBD_INTERFACE_SIZE(span->endpoints);
        if (size > 0xFFFF) return nullptr;  // Hdr.Length is 16 bits
    }
    if (count == 0) return nullptr;

    // Nothing in InterfaceList has been written up to here, so a null return leaves the entries as
    // the caller set them.
    auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPoolNx, size, kUsbdPoolTag));
    if (urb == nullptr) return nullptr;
    std::memset(urb, 0, size);
    UsbBuildSelectConfigurationRequest(urb, static_cast<USHORT>(size), ConfigurationDescriptor);
    // Records are packed back to back from the embedded Interface member on. The first pass proved
    // bNumEndpoints equal to the counted endpoints, so these steps add up to the size allocated.
    auto* cursor = reinterpret_cast<UCHAR*>(&urb->UrbSelectConfiguration.Interface);
    for (auto* entry = InterfaceList; entry->InterfaceDescriptor != nullptr; ++entry) {
        const auto* descriptor = entry->InterfaceDescriptor;
        auto* info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(cursor);
        const ULONG pipes = descriptor->bNumEndpoints;
        info->Length = static_cast<USHORT>(GET_USBD_INTERFACE_SIZE(pipes));
        info->InterfaceNumber = descriptor->bInterfaceNumber;
        info->AlternateSetting = descriptor->bAlternateSetting;
        info->NumberOfPipes = pipes;
        PUSBD_PIPE_INFORMATION pipe = &info->Pipes[0];  // the record runs on past Pipes[1]
        for (ULONG p = 0; p < pipes; ++p) {
            pipe[p].MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
            pipe[p].PipeFlags = 0;
        }
        // This points into the URB block, so it is valid only until the caller frees the URB.
        entry->Interface = info;
        cursor += info->Length;
    }
    return urb;
}
