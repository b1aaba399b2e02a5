// What both version 2.0 streams ask of the device: the rate on the clock
// they run on, and whether the interface accepts an alternate setting.
// PASSIVE_LEVEL.
#include "driver/usb/uac2_streams.h"
#include "platform/usb/usbdlib.h"

namespace {

constexpr UCHAR kCur = 0x01;  // the 2.0 class reads and writes with one request
constexpr USHORT kValidAltSettingsControl = 0x0200;
// bControlSize, then up to four bytes of bmValidAltSettings.
constexpr ULONG kValidAltSettingsBytes = 5;
constexpr ULONG kBitmapOffset = 1;

}  // namespace

namespace uac2_stream {

NTSTATUS SetClockRate(IAdapterCommon* hal, ULONG clockNodeId, ULONG rate) {
    if (hal == nullptr) return STATUS_INVALID_DEVICE_STATE;
    IAudioNode* clockNode = nullptr;
    for (ULONG i = 0; i < hal->GetNodeCount(); ++i) {
        IAudioNode* node = nullptr;
        if (NT_SUCCESS(hal->GetNode(i, &node)) && node->GetId() == clockNodeId) clockNode = node;
    }
    if (clockNode == nullptr) return STATUS_UNSUCCESSFUL;
    Released<IAudioClock> clock(QueryAs<IAudioClock>(clockNode, IID_IAudioClock));
    if (!clock) return STATUS_UNSUCCESSFUL;
    return clock->SetCurrentRate(rate);
}

BOOLEAN AltSettingValid(IUsbDeviceIo* usb, UCHAR interfaceNumber, ULONG alternateSetting) {
    if (alternateSetting == 0) return TRUE;
    if (usb == nullptr) return FALSE;
    UCHAR answer[kValidAltSettingsBytes] = {};
    URB urb{};
    UsbBuildVendorRequest(&urb, URB_FUNCTION_CLASS_INTERFACE, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
                          USBD_TRANSFER_DIRECTION_IN, 0, kCur, kValidAltSettingsControl, interfaceNumber, answer,
                          nullptr, kValidAltSettingsBytes, nullptr);
    const auto& request = urb.UrbControlVendorClassRequest;
    if (!NT_SUCCESS(usb->SubmitUrbSync(&urb))) return FALSE;
    // The device says how long its bitmap is; only what it sent is read.
    const ULONG received = request.TransferBufferLength < kValidAltSettingsBytes ? request.TransferBufferLength
                                                                                 : kValidAltSettingsBytes;
    if (received <= kBitmapOffset) return FALSE;
    const ULONGLONG byte = ULONGLONG{alternateSetting} / 8;
    if (ULONGLONG{answer[0]} * 8 < alternateSetting || kBitmapOffset + byte >= received) return FALSE;
    return (answer[kBitmapOffset + byte] >> (alternateSetting % 8)) & 1 ? TRUE : FALSE;
}

}  // namespace uac2_stream
