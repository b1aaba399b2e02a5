/*
 * Lays out the function table through which a client calls the bus directly, without sending an
 * IRP for each call. The PDO fills it in while answering the query and hands it out already
 * referenced, so the client owes one InterfaceDereference. Each function gets BusContext back as
 * its first argument, which tells the bus which device is meant.
 */
#pragma once
// The USBDI bus interface a client obtains with IRP_MN_QUERY_INTERFACE
// (USB_BUS_INTERFACE_USBDI_GUID, version 1, 72 bytes).
#include "platform/base/guid.h"
#include "platform/base/ntstatus.h"
#include "platform/base/windows_types.h"
#include "platform/usb/urb.h"

inline constexpr GUID USB_BUS_INTERFACE_USBDI_GUID = {
    0xB1A96A13, 0x3DE0, 0x4574, {0x9B, 0x01, 0xC0, 0x8F, 0xEA, 0xB3, 0x18, 0xD6}};

#define USB_BUSIF_USBDI_VERSION_0 0x0000
// A query for this version or higher gets the version 1 table; one for version 0 goes unanswered
// and keeps its IRP status.
#define USB_BUSIF_USBDI_VERSION_1 0x0001

using PINTERFACE_REFERENCE = VOID (*)(PVOID Context);
using PINTERFACE_DEREFERENCE = VOID (*)(PVOID Context);

struct USBD_VERSION_INFORMATION {
    ULONG USBDI_Version;
    ULONG Supported_USB_Version;
};
using PUSBD_VERSION_INFORMATION = USBD_VERSION_INFORMATION*;

using PUSB_BUSIFFN_GETUSBDI_VERSION = VOID (*)(PVOID BusContext, PUSBD_VERSION_INFORMATION VersionInformation,
                                               PULONG HcdCapabilities);
using PUSB_BUSIFFN_QUERY_BUS_TIME = NTSTATUS (*)(PVOID BusContext, PULONG CurrentUsbFrame);
using PUSB_BUSIFFN_SUBMIT_ISO_OUT_URB = NTSTATUS (*)(PVOID BusContext, PURB Urb);
using PUSB_BUSIFFN_QUERY_BUS_INFORMATION = NTSTATUS (*)(PVOID BusContext, ULONG Level, PVOID BusInformationBuffer,
                                                        PULONG BusInformationBufferLength,
                                                        PULONG BusInformationActualLength);
using PUSB_BUSIFFN_IS_DEVICE_HIGH_SPEED = BOOLEAN (*)(PVOID BusContext);

struct USB_BUS_INTERFACE_USBDI_V1 {
    USHORT Size;
    USHORT Version;
    // The bus's own device record, which may be freed after the last dereference.
    PVOID BusContext;
    PINTERFACE_REFERENCE InterfaceReference;
    PINTERFACE_DEREFERENCE InterfaceDereference;
    PUSB_BUSIFFN_GETUSBDI_VERSION GetUSBDIVersion;
    // Zeroes the frame before anything can fail, except on a null pointer, which it rejects.
    PUSB_BUSIFFN_QUERY_BUS_TIME QueryBusTime;
    PUSB_BUSIFFN_SUBMIT_ISO_OUT_URB SubmitIsoOutUrb;
    PUSB_BUSIFFN_QUERY_BUS_INFORMATION QueryBusInformation;
    PUSB_BUSIFFN_IS_DEVICE_HIGH_SPEED IsDeviceHighSpeed;
};
using PUSB_BUS_INTERFACE_USBDI_V1 = USB_BUS_INTERFACE_USBDI_V1*;

// Two USHORTs and 4 bytes of padding, then eight 8-byte pointers: 8 + 8 * 8 = 72.
static_assert(sizeof(USB_BUS_INTERFACE_USBDI_V1) == 72);
static_assert(offsetof(USB_BUS_INTERFACE_USBDI_V1, BusContext) == 8);
static_assert(offsetof(USB_BUS_INTERFACE_USBDI_V1, QueryBusTime) == 40);
static_assert(offsetof(USB_BUS_INTERFACE_USBDI_V1, IsDeviceHighSpeed) == 64);
