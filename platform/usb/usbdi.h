/*
 * Defines the binary contract between a client driver and the bus. The client fills in lengths,
 * interface numbers and settings; the bus checks them, then writes handles and pipe details into
 * the same records. Results are signed status codes whose top two bits carry the severity, so the
 * small test functions need no list of codes. Records of variable length end in a one-element
 * array and are sized with a macro, and the checks at the end pin the 64-bit layout both sides
 * rely on.
 */
#pragma once
// What the USB driver interface hands a client driver: handles, the pipe and
// interface records a SELECT_CONFIGURATION / SELECT_INTERFACE fills in, the
// USBD_STATUS codes and the transfer flags (64-bit Windows layouts).
#include "platform/base/windows_types.h"

struct MDL;  // defined by the I/O manager
using PMDL = MDL*;

using USBD_STATUS = LONG;
using USBD_PIPE_HANDLE = PVOID;
using USBD_CONFIGURATION_HANDLE = PVOID;
using USBD_INTERFACE_HANDLE = PVOID;

// Goes through ULONG so that a code such as 0xC0000004 keeps its bits and becomes a negative LONG,
// which the sign tests below depend on.
#define ORV_USBD_STATUS(value) static_cast<USBD_STATUS>(static_cast<ULONG>(value))
// Tests the sign alone, so USBD_STATUS_PENDING, 0x40000000, also passes. Use it on a final status,
// or test for pending first.
constexpr bool USBD_SUCCESS(USBD_STATUS status) { return status >= 0; }
// Top bits 01. The unsigned cast keeps the shift from dragging the sign bit along.
constexpr bool USBD_PENDING(USBD_STATUS status) { return (static_cast<ULONG>(status) >> 30) == 1; }
constexpr bool USBD_ERROR(USBD_STATUS status) { return status < 0; }
// Top bits 11: 0xC0000004 >> 30 is 3. 0x80000300 >> 30 is 2, which is an error but not a halt.
constexpr bool USBD_HALTED(USBD_STATUS status) { return (static_cast<ULONG>(status) >> 30) == 3; }

#define USBD_STATUS_SUCCESS                     ORV_USBD_STATUS(0x00000000)
#define USBD_STATUS_PENDING                     ORV_USBD_STATUS(0x40000000)
#define USBD_STATUS_CRC                         ORV_USBD_STATUS(0xC0000001)
#define USBD_STATUS_BTSTUFF                     ORV_USBD_STATUS(0xC0000002)
#define USBD_STATUS_DATA_TOGGLE_MISMATCH        ORV_USBD_STATUS(0xC0000003)
#define USBD_STATUS_STALL_PID                   ORV_USBD_STATUS(0xC0000004)
#define USBD_STATUS_DEV_NOT_RESPONDING          ORV_USBD_STATUS(0xC0000005)
#define USBD_STATUS_PID_CHECK_FAILURE           ORV_USBD_STATUS(0xC0000006)
#define USBD_STATUS_UNEXPECTED_PID              ORV_USBD_STATUS(0xC0000007)
#define USBD_STATUS_DATA_OVERRUN                ORV_USBD_STATUS(0xC0000008)
#define USBD_STATUS_DATA_UNDERRUN               ORV_USBD_STATUS(0xC0000009)
#define USBD_STATUS_BUFFER_OVERRUN              ORV_USBD_STATUS(0xC000000C)
#define USBD_STATUS_BUFFER_UNDERRUN             ORV_USBD_STATUS(0xC000000D)
#define USBD_STATUS_NOT_ACCESSED                ORV_USBD_STATUS(0xC000000F)
#define USBD_STATUS_FIFO                        ORV_USBD_STATUS(0xC0000010)
#define USBD_STATUS_XACT_ERROR                  ORV_USBD_STATUS(0xC0000011)
#define USBD_STATUS_BABBLE_DETECTED             ORV_USBD_STATUS(0xC0000012)
#define USBD_STATUS_DATA_BUFFER_ERROR           ORV_USBD_STATUS(0xC0000013)
#define USBD_STATUS_ENDPOINT_HALTED             ORV_USBD_STATUS(0xC0000030)
#define USBD_STATUS_INVALID_URB_FUNCTION        ORV_USBD_STATUS(0x80000200)
#define USBD_STATUS_INVALID_PARAMETER           ORV_USBD_STATUS(0x80000300)
#define USBD_STATUS_ERROR_BUSY                  ORV_USBD_STATUS(0x80000400)
#define USBD_STATUS_INVALID_PIPE_HANDLE         ORV_USBD_STATUS(0x80000600)
#define USBD_STATUS_NO_BANDWIDTH                ORV_USBD_STATUS(0x80000700)
#define USBD_STATUS_INTERNAL_HC_ERROR           ORV_USBD_STATUS(0x80000800)
#define USBD_STATUS_ERROR_SHORT_TRANSFER        ORV_USBD_STATUS(0x80000900)
#define USBD_STATUS_BAD_START_FRAME             ORV_USBD_STATUS(0xC0000A00)
#define USBD_STATUS_ISOCH_REQUEST_FAILED        ORV_USBD_STATUS(0xC0000B00)
#define USBD_STATUS_FRAME_CONTROL_OWNED         ORV_USBD_STATUS(0xC0000C00)
#define USBD_STATUS_FRAME_CONTROL_NOT_OWNED     ORV_USBD_STATUS(0xC0000D00)
#define USBD_STATUS_NOT_SUPPORTED               ORV_USBD_STATUS(0xC0000E00)
#define USBD_STATUS_INAVLID_CONFIGURATION_DESCRIPTOR ORV_USBD_STATUS(0xC0000F00)
#define USBD_STATUS_INSUFFICIENT_RESOURCES      ORV_USBD_STATUS(0xC0001000)
#define USBD_STATUS_SET_CONFIG_FAILED           ORV_USBD_STATUS(0xC0002000)
#define USBD_STATUS_BUFFER_TOO_SMALL            ORV_USBD_STATUS(0xC0003000)
#define USBD_STATUS_INTERFACE_NOT_FOUND         ORV_USBD_STATUS(0xC0004000)
#define USBD_STATUS_INAVLID_PIPE_FLAGS          ORV_USBD_STATUS(0xC0005000)
#define USBD_STATUS_TIMEOUT                     ORV_USBD_STATUS(0xC0006000)
#define USBD_STATUS_DEVICE_GONE                 ORV_USBD_STATUS(0xC0007000)
#define USBD_STATUS_STATUS_NOT_MAPPED           ORV_USBD_STATUS(0xC0008000)
#define USBD_STATUS_CANCELED                    ORV_USBD_STATUS(0xC0010000)
#define USBD_STATUS_ISO_NOT_ACCESSED_BY_HW      ORV_USBD_STATUS(0xC0020000)
#define USBD_STATUS_ISO_TD_ERROR                ORV_USBD_STATUS(0xC0030000)
// Given to isochronous packets whose frame had already begun when the transfer was submitted.
#define USBD_STATUS_ISO_NA_LATE_USBPORT         ORV_USBD_STATUS(0xC0040000)
#define USBD_STATUS_ISO_NOT_ACCESSED_LATE       ORV_USBD_STATUS(0xC0050000)

// TransferFlags of the transfer URBs.
#define USBD_TRANSFER_DIRECTION_OUT      0
// OUT is the absence of this bit, so test the direction with a mask and not by comparing the whole
// flags word.
#define USBD_TRANSFER_DIRECTION_IN       1
#define USBD_SHORT_TRANSFER_OK           2
// Lets the bus choose the start frame; the choice is written back to StartFrame in the URB.
#define USBD_START_ISO_TRANSFER_ASAP     4
#define USBD_DEFAULT_PIPE_TRANSFER       8
#define USBD_TRANSFER_DIRECTION(flags)   ((flags) & USBD_TRANSFER_DIRECTION_IN)

#define USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE 0xFFFFFFFFu
#define USBD_PF_CHANGE_MAX_PACKET          0x00000001

// The order equals the two-bit transfer type in an endpoint's bmAttributes, and the dispatch code
// casts between them. Reordering would mislabel pipes.
enum USBD_PIPE_TYPE {
    UsbdPipeTypeControl,
    UsbdPipeTypeIsochronous,
    UsbdPipeTypeBulk,
    UsbdPipeTypeInterrupt,
};

struct USBD_PIPE_INFORMATION {
    USHORT MaximumPacketSize;
    UCHAR EndpointAddress;
    UCHAR Interval;
    USBD_PIPE_TYPE PipeType;
    // An opaque id in pointer form. Pass it back in transfer URBs and never dereference it;
    // selecting the interface again retires it.
    USBD_PIPE_HANDLE PipeHandle;
    // Not written when the bus opens a pipe; this field and PipeFlags keep what the client stored.
    ULONG MaximumTransferSize;
    ULONG PipeFlags;
};
using PUSBD_PIPE_INFORMATION = USBD_PIPE_INFORMATION*;

// Variable length: Length covers NumberOfPipes pipe records.
struct USBD_INTERFACE_INFORMATION {
    // Set by the client, and both the capacity of this record and the distance to the next one in
    // a SELECT_CONFIGURATION. Too small for the setting's pipes, and the URB is refused.
    USHORT Length;
    // This and AlternateSetting are inputs that choose the descriptors; the class fields, handle
    // and pipes are filled in from them.
    UCHAR InterfaceNumber;
    UCHAR AlternateSetting;
    UCHAR Class;
    UCHAR SubClass;
    UCHAR Protocol;
    UCHAR Reserved;
    USBD_INTERFACE_HANDLE InterfaceHandle;
    ULONG NumberOfPipes;
    // Declared with one element but used with NumberOfPipes. With none, the record may end right
    // here at byte 24, so sizeof the structure is not its minimum.
    USBD_PIPE_INFORMATION Pipes[1];
};
using PUSBD_INTERFACE_INFORMATION = USBD_INTERFACE_INFORMATION*;

// One entry per packet, in buffer order. Offset counts from the start of the transfer buffer, and
// the room for a packet runs to the next entry's Offset.
struct USBD_ISO_PACKET_DESCRIPTOR {
    ULONG Offset;
    // Reset to 0 for IN packets at submission; it does not set the room for a packet.
    ULONG Length;
    USBD_STATUS Status;
};
using PUSBD_ISO_PACKET_DESCRIPTOR = USBD_ISO_PACKET_DESCRIPTOR*;

// The structure already contains one pipe record, so one is taken off: 0 endpoints give 24 bytes,
// 1 gives 48 and 3 give 96.
#define GET_USBD_INTERFACE_SIZE(numEndpoints)                                   \
    (sizeof(USBD_INTERFACE_INFORMATION) +                                       \
     (sizeof(USBD_PIPE_INFORMATION) * (numEndpoints)) - sizeof(USBD_PIPE_INFORMATION))

// 4 bytes of small fields, the 4-byte type, an 8-byte handle and two ULONGs make 24, which is the
// stride of the Pipes array.
static_assert(sizeof(USBD_PIPE_INFORMATION) == 24);
static_assert(offsetof(USBD_PIPE_INFORMATION, PipeType) == 4);
static_assert(offsetof(USBD_PIPE_INFORMATION, PipeHandle) == 8);
static_assert(offsetof(USBD_PIPE_INFORMATION, MaximumTransferSize) == 16);
static_assert(offsetof(USBD_PIPE_INFORMATION, PipeFlags) == 20);
static_assert(sizeof(USBD_INTERFACE_INFORMATION) == 48);
static_assert(offsetof(USBD_INTERFACE_INFORMATION, InterfaceHandle) == 8);
static_assert(offsetof(USBD_INTERFACE_INFORMATION, NumberOfPipes) == 16);
// NumberOfPipes ends at 20, and 4 bytes of padding align the pipe handles to 8.
static_assert(offsetof(USBD_INTERFACE_INFORMATION, Pipes) == 24);
// Three 4-byte fields without padding, so packet i lies 12 * i bytes into the array.
static_assert(sizeof(USBD_ISO_PACKET_DESCRIPTOR) == 12);
