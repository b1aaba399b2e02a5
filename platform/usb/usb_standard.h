/*
 * Gives names to the bytes of USB descriptors and to the codes of standard control requests. The
 * structures are laid directly over device data or filled by copying from it, so field order and
 * packing are the wire format itself. Their shared length and type prefix lets a reader step
 * through a configuration blob, choose a structure by type and skip what it does not know. The
 * size and offset checks at the end stop the build if a layout drifts.
 */
#pragma once
// Standard USB descriptors as the device sends them (byte-packed, little
// endian) and the request codes of chapter 9 of the USB 2.0 specification.
#include "platform/base/windows_types.h"

#define USB_DEVICE_DESCRIPTOR_TYPE                 0x01
#define USB_CONFIGURATION_DESCRIPTOR_TYPE          0x02
#define USB_STRING_DESCRIPTOR_TYPE                 0x03
#define USB_INTERFACE_DESCRIPTOR_TYPE              0x04
#define USB_ENDPOINT_DESCRIPTOR_TYPE               0x05
#define USB_DEVICE_QUALIFIER_DESCRIPTOR_TYPE       0x06
#define USB_INTERFACE_ASSOCIATION_DESCRIPTOR_TYPE  0x0B

#define USB_REQUEST_GET_STATUS         0x00
#define USB_REQUEST_CLEAR_FEATURE      0x01
#define USB_REQUEST_SET_FEATURE        0x03
#define USB_REQUEST_SET_ADDRESS        0x05
#define USB_REQUEST_GET_DESCRIPTOR     0x06
#define USB_REQUEST_SET_DESCRIPTOR     0x07
#define USB_REQUEST_GET_CONFIGURATION  0x08
#define USB_REQUEST_SET_CONFIGURATION  0x09
#define USB_REQUEST_GET_INTERFACE      0x0A
#define USB_REQUEST_SET_INTERFACE      0x0B
#define USB_REQUEST_SYNC_FRAME         0x0C

// Bit 7 of an endpoint address is the direction: 0x81 is endpoint 1 IN, 0x01 is endpoint 1 OUT.
#define USB_ENDPOINT_DIRECTION_MASK    0x80
// Applies to bmAttributes, not to the address. Higher bits can carry isochronous details, so mask
// before comparing: 0x05 & 0x03 gives 1, isochronous.
#define USB_ENDPOINT_TYPE_MASK         0x03
#define USB_ENDPOINT_TYPE_CONTROL      0x00
#define USB_ENDPOINT_TYPE_ISOCHRONOUS  0x01
#define USB_ENDPOINT_TYPE_BULK         0x02
#define USB_ENDPOINT_TYPE_INTERRUPT    0x03

constexpr bool USB_ENDPOINT_DIRECTION_IN(UCHAR address) { return (address & USB_ENDPOINT_DIRECTION_MASK) != 0; }
constexpr bool USB_ENDPOINT_DIRECTION_OUT(UCHAR address) { return (address & USB_ENDPOINT_DIRECTION_MASK) == 0; }

#pragma pack(push, 1)

// Read this prefix first: bLength is the step to the next descriptor and must be checked against
// the bytes left before a larger structure is laid over them.
struct USB_COMMON_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
};
using PUSB_COMMON_DESCRIPTOR = USB_COMMON_DESCRIPTOR*;

struct USB_DEVICE_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    USHORT bcdUSB;
    UCHAR bDeviceClass;
    UCHAR bDeviceSubClass;
    UCHAR bDeviceProtocol;
    UCHAR bMaxPacketSize0;
    USHORT idVendor;
    USHORT idProduct;
    USHORT bcdDevice;
    UCHAR iManufacturer;
    UCHAR iProduct;
    UCHAR iSerialNumber;
    UCHAR bNumConfigurations;
};
using PUSB_DEVICE_DESCRIPTOR = USB_DEVICE_DESCRIPTOR*;

struct USB_CONFIGURATION_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    // Counts this descriptor plus the interface, endpoint and other descriptors that follow it,
    // whereas bLength covers just these 9 bytes.
    USHORT wTotalLength;
    UCHAR bNumInterfaces;
    UCHAR bConfigurationValue;
    UCHAR iConfiguration;
    UCHAR bmAttributes;
    UCHAR MaxPower;
};
using PUSB_CONFIGURATION_DESCRIPTOR = USB_CONFIGURATION_DESCRIPTOR*;

struct USB_INTERFACE_ASSOCIATION_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    UCHAR bFirstInterface;
    UCHAR bInterfaceCount;
    UCHAR bFunctionClass;
    UCHAR bFunctionSubClass;
    UCHAR bFunctionProtocol;
    UCHAR iFunction;
};
using PUSB_INTERFACE_ASSOCIATION_DESCRIPTOR = USB_INTERFACE_ASSOCIATION_DESCRIPTOR*;

struct USB_INTERFACE_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    UCHAR bInterfaceNumber;
    UCHAR bAlternateSetting;
    UCHAR bNumEndpoints;
    UCHAR bInterfaceClass;
    UCHAR bInterfaceSubClass;
    UCHAR bInterfaceProtocol;
    UCHAR iInterface;
};
using PUSB_INTERFACE_DESCRIPTOR = USB_INTERFACE_DESCRIPTOR*;

struct USB_ENDPOINT_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    UCHAR bEndpointAddress;
    UCHAR bmAttributes;
    // Bits 0 to 10 hold the packet size; a high-speed endpoint may use the bits above them, so
    // mask with 0x7FF to get bytes.
    USHORT wMaxPacketSize;
    UCHAR bInterval;
};
using PUSB_ENDPOINT_DESCRIPTOR = USB_ENDPOINT_DESCRIPTOR*;

struct USB_STRING_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    // Variable length, without a terminator: the text has (bLength - 2) / 2 UTF-16 units, so a
    // bLength of 10 means four.
    WCHAR bString[1];
};
using PUSB_STRING_DESCRIPTOR = USB_STRING_DESCRIPTOR*;

#pragma pack(pop)

static_assert(sizeof(USB_COMMON_DESCRIPTOR) == 2);
// Without the byte packing some of these sizes would grow through alignment, for example 7 to 8
// for an endpoint, and reads over device data would go wrong.
static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == 18);
static_assert(offsetof(USB_DEVICE_DESCRIPTOR, idVendor) == 8);
static_assert(offsetof(USB_DEVICE_DESCRIPTOR, iManufacturer) == 14);
static_assert(sizeof(USB_CONFIGURATION_DESCRIPTOR) == 9);
static_assert(offsetof(USB_CONFIGURATION_DESCRIPTOR, wTotalLength) == 2);
static_assert(sizeof(USB_INTERFACE_ASSOCIATION_DESCRIPTOR) == 8);
static_assert(sizeof(USB_INTERFACE_DESCRIPTOR) == 9);
static_assert(sizeof(USB_ENDPOINT_DESCRIPTOR) == 7);
static_assert(offsetof(USB_ENDPOINT_DESCRIPTOR, wMaxPacketSize) == 4);
// Two prefix bytes plus one WCHAR; an empty string descriptor is shorter than this, so sizeof is
// no minimum length.
static_assert(sizeof(USB_STRING_DESCRIPTOR) == 4);
