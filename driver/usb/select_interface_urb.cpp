#include "driver/usb/select_interface_urb.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "driver/usb/usb_pool_tags.h"

namespace select_interface {
namespace {

// What precedes the interface information in the URB, and the interface
// information without pipes.
constexpr ULONG kHeaderBytes = offsetof(_URB_SELECT_INTERFACE, Interface);
constexpr ULONG kInterfaceBytes = offsetof(USBD_INTERFACE_INFORMATION, Pipes);
static_assert(kHeaderBytes == 32 && kInterfaceBytes == 24 && sizeof(USBD_PIPE_INFORMATION) == 24);

}  // namespace

PURB NewUrb(ULONG endpoints, USBD_CONFIGURATION_HANDLE configuration, UCHAR interfaceNumber,
            UCHAR alternateSetting) {
    const ULONG urbBytes = kHeaderBytes + kInterfaceBytes + endpoints * sizeof(USBD_PIPE_INFORMATION);
    auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, urbBytes, usb_tags::kUrb));
    if (urb == nullptr) return nullptr;
    std::memset(urb, 0, urbBytes);
    auto& select = urb->UrbSelectInterface;
    select.Hdr.Length = static_cast<USHORT>(urbBytes);
    select.Hdr.Function = URB_FUNCTION_SELECT_INTERFACE;
    select.ConfigurationHandle = configuration;
    select.Interface.Length = static_cast<USHORT>(urbBytes - kHeaderBytes);
    select.Interface.InterfaceNumber = interfaceNumber;
    select.Interface.AlternateSetting = alternateSetting;
    return urb;
}

void FreeUrb(PURB urb) {
    if (urb != nullptr) ExFreePoolWithTag(urb, usb_tags::kUrb);
}

PUSBD_INTERFACE_INFORMATION CopyAnswer(const URB& urb, ULONG endpoints) {
    const USBD_INTERFACE_INFORMATION& answer = urb.UrbSelectInterface.Interface;
    const ULONG pipes = std::min<ULONG>(answer.NumberOfPipes, endpoints);
    const ULONG copyBytes = kInterfaceBytes + std::max<ULONG>(pipes, 1) * sizeof(USBD_PIPE_INFORMATION);
    auto* copy = static_cast<PUSBD_INTERFACE_INFORMATION>(
        ExAllocatePoolWithTag(NonPagedPool, copyBytes, usb_tags::kUrb));
    if (copy == nullptr) return nullptr;
    std::memset(copy, 0, copyBytes);
    std::memcpy(copy, &answer, kInterfaceBytes + pipes * sizeof(USBD_PIPE_INFORMATION));
    copy->NumberOfPipes = pipes;
    return copy;
}

}  // namespace select_interface
