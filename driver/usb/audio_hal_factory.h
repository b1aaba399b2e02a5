#pragma once
// How the USB device object creates the hardware layer it chose. Each variant
// is aggregated: `outerUnknown` is the device object, which is also the
// variant's way to the headset. The out value is the variant's inner
// IUnknown with one reference, or null on failure.
#include "driver/adapter/usb_device_io.h"

using PFNCREATEAUDIOHAL = NTSTATUS (*)(PUNKNOWN* unknown, PUNKNOWN outerUnknown, IUsbDeviceIo* usbDevice,
                                       USHORT vendorId, USHORT productId);

NTSTATUS CreateUac1AudioHal(PUNKNOWN* unknown, PUNKNOWN outerUnknown, IUsbDeviceIo* usbDevice, USHORT vendorId,
                            USHORT productId);
NTSTATUS CreateHva1AudioHal(PUNKNOWN* unknown, PUNKNOWN outerUnknown, IUsbDeviceIo* usbDevice, USHORT vendorId,
                            USHORT productId);
NTSTATUS CreateHva2AudioHal(PUNKNOWN* unknown, PUNKNOWN outerUnknown, IUsbDeviceIo* usbDevice, USHORT vendorId,
                            USHORT productId);
NTSTATUS CreateHva3AudioHal(PUNKNOWN* unknown, PUNKNOWN outerUnknown, IUsbDeviceIo* usbDevice, USHORT vendorId,
                            USHORT productId);
NTSTATUS CreateHvb1AudioHal(PUNKNOWN* unknown, PUNKNOWN outerUnknown, IUsbDeviceIo* usbDevice, USHORT vendorId,
                            USHORT productId);
NTSTATUS CreateUac2AudioHal(PUNKNOWN* unknown, PUNKNOWN outerUnknown, IUsbDeviceIo* usbDevice, USHORT vendorId,
                            USHORT productId);
