#pragma once
// The USB I/O interface of the device object: how every HAL, entity and stream
// engine reaches the headset. Slots are in the order of the interface's
// virtual table. Everything that waits (SubmitUrbSync, CheckPort, CyclePort,
// SelectHal) runs at PASSIVE_LEVEL.
#include "driver/adapter/port_class.h"
#include "platform/io/irp.h"
#include "platform/usb/urb.h"
#include "platform/usb/usb_standard.h"
#include "platform/usb/usbdi.h"

inline constexpr GUID IID_IUsbDeviceIo = base::GuidFromText("{4E0BFAF2-66CC-40AC-8203-C3C4D08CD4FF}");

struct IUsbDeviceIo : IUnknown {
    // The kept configuration descriptor (wTotalLength bytes, as received).
    STDMETHOD_(PUSB_CONFIGURATION_DESCRIPTOR, GetConfigurationDescriptor)() = 0;
    STDMETHOD_(USBD_CONFIGURATION_HANDLE, GetConfigurationHandle)() = 0;
    STDMETHOD_(UCHAR, GetControlInterfaceNumber)() = 0;
    STDMETHOD(SetDevicePresent)(UCHAR present) = 0;
    // Sends a caller-built IRP to the lower device object.
    STDMETHOD(SendIrp)(PIRP irp) = 0;
    // Cancelled after 500 ms, then waited for without limit.
    STDMETHOD(SubmitUrbSync)(PURB urb) = 0;
    // The out value is the bus's frame number, or 0 when the bus cannot say.
    STDMETHOD(GetCurrentFrame)(PULONG frame) = 0;
    STDMETHOD_(PIRP, AllocateIrp)() = 0;
    STDMETHOD(FreeIrp)(PIRP irp) = 0;
    STDMETHOD_(BOOLEAN, IsHighSpeed)() = 0;
    // Both answer TRUE when the device is gone.
    STDMETHOD_(BOOLEAN, CheckPort)() = 0;
    STDMETHOD_(BOOLEAN, CyclePort)() = 0;
    STDMETHOD_(PDEVICE_OBJECT, GetLowerDevice)() = 0;
    // Both answer the new stream count.
    STDMETHOD_(LONG, AddStream)() = 0;
    STDMETHOD_(LONG, RemoveStream)() = 0;
    STDMETHOD(SelectHal)() = 0;
};
using PUSBDEVICEIO = IUsbDeviceIo*;
