#include "driver/usb/hva1_chip_requests.h"

#include <cstring>

#include "driver/usb/usb_pool_tags.h"
#include "platform/kernel/pool.h"

namespace {

constexpr UCHAR kIdentificationRequest = 0x81;
constexpr UCHAR kHidSetReport = 0x09;
constexpr UCHAR kHidGetReport = 0x01;
constexpr USHORT kOutputReport0 = 0x0200;
constexpr USHORT kInputReport0 = 0x0100;
constexpr USHORT kHidInterface = 3;
constexpr UCHAR kRegisterWriteCommand = 0x20;

}  // namespace

ChipRequestBlock* ChipRequestBlock::Allocate() {
    return static_cast<ChipRequestBlock*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(ChipRequestBlock), usb_tags::kHva1));
}

void ChipRequestBlock::Free(ChipRequestBlock* block) {
    if (block != nullptr) ExFreePoolWithTag(block, usb_tags::kHva1);
}

NTSTATUS ChipRequestBlock::Send(IUsbDeviceIo* usb, USHORT function, bool in, UCHAR request, USHORT value,
                                USHORT index, ULONG length) {
    if (usb == nullptr) return STATUS_UNSUCCESSFUL;
    std::memset(&urb, 0, sizeof(urb));
    auto& r = urb.UrbControlVendorClassRequest;
    r.Hdr.Length = sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST);
    r.Hdr.Function = function;
    r.TransferFlags = in ? USBD_TRANSFER_DIRECTION_IN : 0;
    r.TransferBufferLength = length;
    r.TransferBuffer = data;
    r.Request = request;
    r.Value = value;
    r.Index = index;
    const NTSTATUS status = usb->SubmitUrbSync(&urb);
    if (NT_SUCCESS(status) && in && r.TransferBufferLength != length) return STATUS_UNSUCCESSFUL;
    return status;
}

NTSTATUS ChipRequestBlock::ReadIdentificationByte(IUsbDeviceIo* usb, USHORT index, UCHAR* answer) {
    std::memset(data, 0, sizeof(data));
    const NTSTATUS status = Send(usb, URB_FUNCTION_VENDOR_OTHER, true, kIdentificationRequest, 0, index, 1);
    if (NT_SUCCESS(status)) *answer = data[0];
    return status;
}

NTSTATUS ChipRequestBlock::WriteRegister(IUsbDeviceIo* usb, UCHAR reg, USHORT value) {
    data[0] = kRegisterWriteCommand;
    data[1] = static_cast<UCHAR>(value);
    data[2] = static_cast<UCHAR>(value >> 8);
    data[3] = reg;
    return Send(usb, URB_FUNCTION_CLASS_INTERFACE, false, kHidSetReport, kOutputReport0, kHidInterface, 4);
}

NTSTATUS ChipRequestBlock::ReadJackReport(IUsbDeviceIo* usb, UCHAR* report) {
    std::memset(data, 0, sizeof(data));
    const NTSTATUS status =
        Send(usb, URB_FUNCTION_CLASS_INTERFACE, true, kHidGetReport, kInputReport0, kHidInterface, kJackReportBytes);
    if (NT_SUCCESS(status)) *report = data[0];
    return status;
}
