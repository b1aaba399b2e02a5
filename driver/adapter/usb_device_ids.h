#pragma once
// The driver's one table of the identifiers it acts on: the maker's vendor id
// and its customers' (by the letters the per-product rules use for them),
// where chips report their model string, the chip model prefixes that choose
// a hardware layer, the codec model strings the 1.0 layer compares, and the
// maker's products whose manufacturer string is shown. The values are the
// driver's own (invented); the USB device object and the hardware layers ask
// this table, never a literal id, and a test holds it against the simulated
// headsets'.
#include <array>

#include "platform/base/windows_types.h"

namespace device_ids {

inline constexpr USHORT kMakerVendor = 0xF1A0;
inline constexpr USHORT kVendorA = 0xF1A1;
inline constexpr USHORT kVendorB = 0xF1A2;
inline constexpr USHORT kVendorC = 0xF1A3;
inline constexpr USHORT kVendorD = 0xF1A4;
inline constexpr USHORT kVendorE = 0xF1A5;
inline constexpr USHORT kVendorF = 0xF1A6;
inline constexpr USHORT kVendorG = 0xF1A7;
inline constexpr USHORT kVendorH = 0xF1A8;
inline constexpr USHORT kVendorI = 0xF1A9;
inline constexpr USHORT kVendorJ = 0xF1AA;
inline constexpr USHORT kVendorK = 0xF1AB;
inline constexpr USHORT kVendorL = 0xF1AC;
inline constexpr USHORT kVendorM = 0xF1AD;
inline constexpr USHORT kVendorLProduct = 0x4C01;  // customer L's one listed product

// The chip's model string: at this string index, else at the fallback.
inline constexpr UCHAR kModelStringIndex = 0x50;
inline constexpr UCHAR kModelStringFallbackIndex = 0x32;

// The codec model strings the plain 1.0 layer compares: model 1 by its
// first four characters, models 2 and 3 by six.
inline constexpr WCHAR kModel1[] = u"SN31";
inline constexpr WCHAR kModel2[] = u"SN3270";
inline constexpr WCHAR kModel3[] = u"SN3290";

enum class HalVariant { Uac1, Uac2, Hva1, Hva2, Hva3, Hvb1 };

struct ModelPrefix {
    HalVariant variant;
    const WCHAR* prefix;  // exactly `characters` long
    ULONG characters;
};

// A protocol-0 device whose model string starts with one of these gets that
// chip's layer; any other model string, or none, gets the plain 1.0 layer.
inline constexpr ModelPrefix kChipModelPrefixes[] = {
    {.variant = HalVariant::Hva1, .prefix = u"QX7", .characters = 3},
    {.variant = HalVariant::Hva2, .prefix = u"MV24", .characters = 4},
    {.variant = HalVariant::Hva3, .prefix = u"MV26", .characters = 4},
    {.variant = HalVariant::Hvb1, .prefix = u"TRN880", .characters = 6},
};

// The maker's products whose manufacturer string is written as "Mfg" (a
// customer's device gets it whenever it has one).
inline constexpr std::array<USHORT, 3> kMakerProductsShowingManufacturer = {0x0120, 0x0161, 0x0220};

struct UsbProduct {
    USHORT vendorId;
    USHORT productId;
};

// ASIO's first sample type on a device that has none stored: these
// customers' products start at their row's type and store it; every other
// device starts at 16 without storing it.
struct AsioProductType {
    UsbProduct product;
    ULONG sampleType;
};
inline constexpr AsioProductType kAsioProductSampleTypes[] = {
    {.product = {kVendorB, 0x4B01}, .sampleType = 17},
    {.product = {kVendorB, 0x4B02}, .sampleType = 27},
    {.product = {kVendorB, 0x4B03}, .sampleType = 27},
    {.product = {kVendorC, 0x4C31}, .sampleType = 27},
    {.product = {kVendorC, 0x4C32}, .sampleType = 27},
};

// Customers' products that are told with vendor request 7 (value 1, then 0)
// when ASIO streaming starts and stops.
inline constexpr UsbProduct kAsioStreamingRequestProducts[] = {
    {kVendorD, 0x4D01},
    {kVendorE, 0x4E01},
};

}  // namespace device_ids
