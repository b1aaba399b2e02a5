#include "driver/usb/uac_request.h"

#include <cstring>

IUsbDeviceIo* QueryUsbDeviceIo(PUNKNOWN owner) {
    if (owner == nullptr) return nullptr;
    PVOID answer = nullptr;
    if (!NT_SUCCESS(owner->QueryInterface(IID_IUsbDeviceIo, &answer))) return nullptr;
    return static_cast<IUsbDeviceIo*>(answer);
}

NTSTATUS SendUacRequest(PUNKNOWN owner, const UacRequest& request, PVOID buffer, ULONG length, PULONG received) {
    PAGED_CODE();
    if (received != nullptr) *received = 0;
    IUsbDeviceIo* usb = QueryUsbDeviceIo(owner);
    if (usb == nullptr) return STATUS_UNSUCCESSFUL;
    URB urb;
    std::memset(&urb, 0, sizeof(urb));
    auto& r = urb.UrbControlVendorClassRequest;
    r.Hdr.Length = sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST);
    r.Hdr.Function = request.type == UacRequestType::Vendor ? URB_FUNCTION_VENDOR_INTERFACE : URB_FUNCTION_CLASS_INTERFACE;
    r.TransferFlags = request.direction == UacDirection::In ? USBD_TRANSFER_DIRECTION_IN : 0;
    r.TransferBufferLength = length;
    r.TransferBuffer = buffer;
    r.Request = request.request;
    r.Value = request.value;
    r.Index = static_cast<USHORT>((request.entityId << 8) | usb->GetControlInterfaceNumber());
    const NTSTATUS status = usb->SubmitUrbSync(&urb);
    usb->Release();
    // A device never answers more than it was asked for; a stack that says
    // otherwise is not believed.
    if (received != nullptr && NT_SUCCESS(status)) *received = r.TransferBufferLength <= length ? r.TransferBufferLength : 0;
    return status;
}
