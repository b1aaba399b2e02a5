#pragma once
// The USBD helper library a client driver links: descriptor parsing, the
// SELECT_CONFIGURATION request, and the UsbBuild* request builders.
//
// Descriptors come from the device and are treated as hostile: the parsers
// walk from the start of the buffer, check every length against what remains
// before reading, and answer null for a malformed set instead of reading past
// the buffer.
#include "platform/usb/urb.h"

struct USBD_INTERFACE_LIST_ENTRY {
    PUSB_INTERFACE_DESCRIPTOR InterfaceDescriptor;
    PUSBD_INTERFACE_INFORMATION Interface;
};
using PUSBD_INTERFACE_LIST_ENTRY = USBD_INTERFACE_LIST_ENTRY*;

// First descriptor of DescriptorType at or after StartPosition within the
// TotalLength bytes of DescriptorBuffer; null when there is none or when the
// walk meets a descriptor whose bLength is below 2 or runs past the end.
PUSB_COMMON_DESCRIPTOR USBD_ParseDescriptors(PVOID DescriptorBuffer, ULONG TotalLength, PVOID StartPosition,
                                             LONG DescriptorType);

// First interface descriptor at or after StartPosition that matches every
// criterion that is not -1. The configuration's wTotalLength bounds the walk;
// an interface descriptor shorter than 9 bytes ends it with null.
PUSB_INTERFACE_DESCRIPTOR USBD_ParseConfigurationDescriptorEx(PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor,
                                                              PVOID StartPosition, LONG InterfaceNumber,
                                                              LONG AlternateSetting, LONG InterfaceClass,
                                                              LONG InterfaceSubClass, LONG InterfaceProtocol);

// Builds a SELECT_CONFIGURATION URB for the interfaces of InterfaceList (ended
// by a null InterfaceDescriptor) and points each entry's Interface at its
// record inside the URB. Null when an interface descriptor does not lie on a
// descriptor boundary of the configuration, or when its bNumEndpoints differs
// from the endpoint descriptors that follow it, or when pool is short. The URB
// comes zeroed from non-paged pool (tag 'USBD'); the caller frees it with
// ExFreePool. PASSIVE_LEVEL or DISPATCH_LEVEL.
PURB USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor,
                                       PUSBD_INTERFACE_LIST_ENTRY InterfaceList);

#define GET_SELECT_CONFIGURATION_REQUEST_SIZE(totalInterfaces, totalPipes)           \
    (sizeof(struct _URB_SELECT_CONFIGURATION) +                                      \
     (((totalInterfaces) - 1) * sizeof(USBD_INTERFACE_INFORMATION)) +                \
     (((totalPipes) - (totalInterfaces)) * sizeof(USBD_PIPE_INFORMATION)))

// The request builders. The Windows headers make these macros; inline
// functions with the same names and arguments read the same at the call site.
inline VOID UsbBuildGetDescriptorRequest(PURB urb, USHORT length, UCHAR descriptorType, UCHAR descriptorIndex,
                                         USHORT languageId, PVOID transferBuffer, PMDL transferBufferMDL,
                                         ULONG transferBufferLength, PURB link) {
    auto& r = urb->UrbControlDescriptorRequest;
    r.Hdr.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    r.Hdr.Length = length;
    r.TransferBufferLength = transferBufferLength;
    r.TransferBufferMDL = transferBufferMDL;
    r.TransferBuffer = transferBuffer;
    r.DescriptorType = descriptorType;
    r.Index = descriptorIndex;
    r.LanguageId = languageId;
    r.UrbLink = link;
}

inline VOID UsbBuildSelectConfigurationRequest(PURB urb, USHORT length,
                                               PUSB_CONFIGURATION_DESCRIPTOR configurationDescriptor) {
    urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    urb->UrbHeader.Length = length;
    urb->UrbSelectConfiguration.ConfigurationDescriptor = configurationDescriptor;
}

inline VOID UsbBuildSelectInterfaceRequest(PURB urb, USHORT length, USBD_CONFIGURATION_HANDLE configurationHandle,
                                           UCHAR interfaceNumber, UCHAR alternateSetting) {
    auto& r = urb->UrbSelectInterface;
    r.Hdr.Function = URB_FUNCTION_SELECT_INTERFACE;
    r.Hdr.Length = length;
    r.Interface.AlternateSetting = alternateSetting;
    r.Interface.InterfaceNumber = interfaceNumber;
    r.Interface.Length = static_cast<USHORT>(length - sizeof(_URB_HEADER) - sizeof(USBD_CONFIGURATION_HANDLE));
    r.ConfigurationHandle = configurationHandle;
}

inline VOID UsbBuildVendorRequest(PURB urb, USHORT function, USHORT length, ULONG transferFlags,
                                  UCHAR reservedBits, UCHAR request, USHORT value, USHORT index,
                                  PVOID transferBuffer, PMDL transferBufferMDL, ULONG transferBufferLength,
                                  PURB link) {
    auto& r = urb->UrbControlVendorClassRequest;
    r.Hdr.Function = function;
    r.Hdr.Length = length;
    r.TransferBufferLength = transferBufferLength;
    r.TransferBufferMDL = transferBufferMDL;
    r.TransferBuffer = transferBuffer;
    r.RequestTypeReservedBits = reservedBits;
    r.Request = request;
    r.Value = value;
    r.Index = index;
    r.TransferFlags = transferFlags;
    r.UrbLink = link;
}

inline VOID UsbBuildInterruptOrBulkTransferRequest(PURB urb, USHORT length, USBD_PIPE_HANDLE pipeHandle,
                                                   PVOID transferBuffer, PMDL transferBufferMDL,
                                                   ULONG transferBufferLength, ULONG transferFlags, PURB link) {
    auto& r = urb->UrbBulkOrInterruptTransfer;
    r.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    r.Hdr.Length = length;
    r.PipeHandle = pipeHandle;
    r.TransferBufferLength = transferBufferLength;
    r.TransferBufferMDL = transferBufferMDL;
    r.TransferBuffer = transferBuffer;
    r.TransferFlags = transferFlags;
    r.UrbLink = link;
}
