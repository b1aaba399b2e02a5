#pragma once
// The USB vendor ids the hardware layers treat specially: the chip maker's own
// and its customers', by the letters the per-product rules use for them, and
// the one product id that is not a plain number in those rules. These are the
// driver's own values; a test holds them against the simulated headsets'.
#include "platform/base/windows_types.h"

namespace usb_ids {

constexpr USHORT kMakerVendor = 0xF1A0;
constexpr USHORT kVendorA = 0xF1A1;
constexpr USHORT kVendorB = 0xF1A2;
constexpr USHORT kVendorC = 0xF1A3;
constexpr USHORT kVendorD = 0xF1A4;
constexpr USHORT kVendorE = 0xF1A5;
constexpr USHORT kVendorF = 0xF1A6;
constexpr USHORT kVendorK = 0xF1AB;
constexpr USHORT kVendorL = 0xF1AC;
constexpr USHORT kVendorM = 0xF1AD;
constexpr USHORT kVendorLProduct = 0x4C01;  // customer L's one listed product

}  // namespace usb_ids

namespace usb_ids {

// The chip model strings the version 1.0 layer compares (model 1 by its
// first four characters, models 2 and 3 by six), and where chips report them.
constexpr WCHAR kModel1[] = u"SN31";
constexpr WCHAR kModel2[] = u"SN3270";
constexpr WCHAR kModel3[] = u"SN3290";
constexpr UCHAR kModelStringIndex = 0x50;
constexpr UCHAR kModelStringFallbackIndex = 0x32;

}  // namespace usb_ids
