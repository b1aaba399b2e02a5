/*
 * Creates the variants of the USB audio hardware layer, one function for each, through the shared
 * CreateAudioHal template; they differ only in the class and the pool tag. All have the signature
 * of PFNCREATEAUDIOHAL, so a caller can hold the chosen one as a function pointer and call it
 * without knowing the variant. Status and out pointer come back as the template leaves them.
 */
#include "driver/usb/audio_hal_factory.h"

#include "driver/usb/chip_audio_hals.h"
#include "driver/usb/hva1_audio_hal.h"
#include "driver/usb/uac2_audio_hal.h"
#include "driver/usb/usb_pool_tags.h"

// The HAL reaches the headset through its outer unknown each time it needs
// to, so `usbDevice` is only the caller's promise that the outer answers it.
NTSTATUS CreateUac1AudioHal(PUNKNOWN* unknown, PUNKNOWN outerUnknown, IUsbDeviceIo* usbDevice, USHORT vendorId,
                            USHORT productId) {
    // The parameter stays to fit the function pointer type; no reference is taken on it or
    // released here.
    UNREFERENCED_PARAMETER(usbDevice);
    return CreateAudioHal<CUac1AudioHal>(unknown, outerUnknown, vendorId, productId, usb_tags::kUac1);
}

NTSTATUS CreateHva1AudioHal(PUNKNOWN* unknown, PUNKNOWN outerUnknown, IUsbDeviceIo* usbDevice, USHORT vendorId,
                            USHORT productId) {
    UNREFERENCED_PARAMETER(usbDevice);
    return CreateAudioHal<CHva1AudioHal>(unknown, outerUnknown, vendorId, productId, usb_tags::kHva1);
}

NTSTATUS CreateHva2AudioHal(PUNKNOWN* unknown, PUNKNOWN outerUnknown, IUsbDeviceIo* usbDevice, USHORT vendorId,
                            USHORT productId) {
    UNREFERENCED_PARAMETER(usbDevice);
    return CreateAudioHal<CHva2AudioHal>(unknown, outerUnknown, vendorId, productId, usb_tags::kHva2);
}

NTSTATUS CreateHva3AudioHal(PUNKNOWN* unknown, PUNKNOWN outerUnknown, IUsbDeviceIo* usbDevice, USHORT vendorId,
                            USHORT productId) {
    UNREFERENCED_PARAMETER(usbDevice);
    // The ids must be the device's own: CHva3AudioHal picks its feature mask by them.
    return CreateAudioHal<CHva3AudioHal>(unknown, outerUnknown, vendorId, productId, usb_tags::kHva3);
}

NTSTATUS CreateHvb1AudioHal(PUNKNOWN* unknown, PUNKNOWN outerUnknown, IUsbDeviceIo* usbDevice, USHORT vendorId,
                            USHORT productId) {
    UNREFERENCED_PARAMETER(usbDevice);
    // CHvb1AudioHal looks up both its feature mask and its flags by these ids.
    return CreateAudioHal<CHvb1AudioHal>(unknown, outerUnknown, vendorId, productId, usb_tags::kHvb1);
}

NTSTATUS CreateUac2AudioHal(PUNKNOWN* unknown, PUNKNOWN outerUnknown, IUsbDeviceIo* usbDevice, USHORT vendorId,
                            USHORT productId) {
    UNREFERENCED_PARAMETER(usbDevice);
    return CreateAudioHal<CUac2AudioHal>(unknown, outerUnknown, vendorId, productId, usb_tags::kUac2);
}
