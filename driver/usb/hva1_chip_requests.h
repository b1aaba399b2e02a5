#pragma once
// The HVA1 chip's own requests, one request block (URB and data, non-paged,
// pool tag "HVA1") for each: the identification bytes (vendor request 0x81
// to "other", wIndex 9 for X, 8 for Y), register writes (HID SET_REPORT,
// output report 0, on interface 3: 0x20, value low, value high, register)
// and the jack report (HID GET_REPORT, input report 0, 3 bytes; bit 4 of
// byte 0 is the jack). An answer shorter than asked is a failure.
// PASSIVE_LEVEL.
#include "driver/adapter/usb_device_io.h"
#include "platform/usb/urb.h"

constexpr USHORT kChipIdentificationX = 9;
constexpr USHORT kChipIdentificationY = 8;
constexpr ULONG kJackReportBytes = 3;
constexpr UCHAR kJackBit = 0x10;

struct ChipRequestBlock {
    URB urb;
    UCHAR data[4];

    // Null when the pool has no room.
    static ChipRequestBlock* Allocate();
    static void Free(ChipRequestBlock* block);

    NTSTATUS ReadIdentificationByte(IUsbDeviceIo* usb, USHORT index, UCHAR* answer);
    NTSTATUS WriteRegister(IUsbDeviceIo* usb, UCHAR reg, USHORT value);
    // `report` gets byte 0 of the report.
    NTSTATUS ReadJackReport(IUsbDeviceIo* usb, UCHAR* report);

private:
    NTSTATUS Send(IUsbDeviceIo* usb, USHORT function, bool in, UCHAR request, USHORT value, USHORT index,
                  ULONG length);
};
