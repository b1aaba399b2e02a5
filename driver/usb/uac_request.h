#pragma once
// One class or vendor request to a unit or terminal of the AudioControl
// interface, sent synchronously through the owner's USB I/O interface: the
// owner (the HAL's IAdapterCommon, aggregated with the USB device object) is
// asked for IUsbDeviceIo for each request and released after it.
// PASSIVE_LEVEL.
#include "driver/adapter/usb_device_io.h"

enum class UacRequestType { Class, Vendor };
enum class UacDirection { In, Out };

struct UacRequest {
    UacRequestType type;
    UacDirection direction;
    UCHAR request;
    USHORT value;
    UCHAR entityId;  // the high byte of wIndex; the low byte is the interface number
};

// Class request codes of the version 1.0 audio class.
constexpr UCHAR kUacSetCur = 0x01;
constexpr UCHAR kUacGetCur = 0x81;
constexpr UCHAR kUacGetMin = 0x82;
constexpr UCHAR kUacGetMax = 0x83;
constexpr UCHAR kUacGetRes = 0x84;
constexpr UCHAR kUacGetMem = 0x85;
// Version 2.0 has three, always class requests; the direction says get or set.
constexpr UCHAR kUac2Cur = 0x01;
constexpr UCHAR kUac2Range = 0x02;
constexpr UCHAR kUac2Mem = 0x03;

// `received` (optional) is the byte count the device answered; a read that
// comes back shorter than asked is the caller's to judge.
NTSTATUS SendUacRequest(PUNKNOWN owner, const UacRequest& request, PVOID buffer, ULONG length,
                        PULONG received = nullptr);

// The owner's USB I/O interface with one reference, or null.
IUsbDeviceIo* QueryUsbDeviceIo(PUNKNOWN owner);
