#pragma once
// The invented identifiers of the headsets and their chips: USB vendor ids
// (the maker's own and its customers', by the letters the driver's tables use
// for them), product ids, chip model strings and the string-descriptor indexes
// at which the chips report them. Every simulated headset takes its
// identifiers from here; nothing else spells them.
#include <cstdint>
#include <string_view>

namespace sim::ids {

// Vendor ids, in a block no real maker is known to announce.
inline constexpr std::uint16_t kMakerVendor = 0xF1A0;
inline constexpr std::uint16_t kVendorA = 0xF1A1;
inline constexpr std::uint16_t kVendorB = 0xF1A2;
inline constexpr std::uint16_t kVendorC = 0xF1A3;
inline constexpr std::uint16_t kVendorD = 0xF1A4;
inline constexpr std::uint16_t kVendorE = 0xF1A5;
inline constexpr std::uint16_t kVendorF = 0xF1A6;
inline constexpr std::uint16_t kVendorG = 0xF1A7;
inline constexpr std::uint16_t kVendorH = 0xF1A8;
inline constexpr std::uint16_t kVendorI = 0xF1A9;
inline constexpr std::uint16_t kVendorJ = 0xF1AA;
inline constexpr std::uint16_t kVendorK = 0xF1AB;
inline constexpr std::uint16_t kVendorL = 0xF1AC;
inline constexpr std::uint16_t kVendorM = 0xF1AD;
inline constexpr std::uint16_t kVendorLProduct = 0x4C01;  // customer L's one listed product

// Products of the simulated headsets (the maker's, unless a model is built
// with a customer's ids).
inline constexpr std::uint16_t kUac1HeadsetProduct = 0x0120;
inline constexpr std::uint16_t kUac2HeadsetProduct = 0x0220;
inline constexpr std::uint16_t kHva1HeadsetProduct = 0x3750;  // customer F's jack-polling product
inline constexpr std::uint16_t kHva1FullChipProduct = 0x01A7;  // a maker's product no per-product rule names
inline constexpr std::uint16_t kHva2HeadsetProduct = 0x0240;
inline constexpr std::uint16_t kHva3HeadsetProduct = 0x0A06;  // customer A's product
inline constexpr std::uint16_t kHvb1HeadsetProduct = 0x0161;

// Chip model strings. The driver picks its hardware layer by their leading
// characters: three of model A, four of models B and C, six of model D; the
// plain 1.0 layer compares four of model 1 and six of models 2 and 3.
inline constexpr std::u16string_view kModelA = u"QX7 HD Audio Bridge";       // HVA1
inline constexpr std::u16string_view kModelB = u"MV24 USB Audio";            // HVA2
inline constexpr std::u16string_view kModelC = u"MV26 USB Audio";            // HVA3
inline constexpr std::u16string_view kModelD = u"TRN880 Surround Audio";     // HVB1
inline constexpr std::u16string_view kModel1 = u"SN31 Audio Codec";          // chip id by vendor request
inline constexpr std::u16string_view kModel2 = u"SN3270 Audio Codec";
inline constexpr std::u16string_view kModel3 = u"SN3290 Audio Codec";        // registers by vendor request

// Where the chips report their model string (the driver asks 0x50, then 0x32).
inline constexpr std::uint8_t kModelStringIndex = 0x50;
inline constexpr std::uint8_t kModelStringFallbackIndex = 0x32;

// Ordinary strings of every headset.
inline constexpr std::u16string_view kManufacturer = u"Orvanta";
inline constexpr std::u16string_view kProduct = u"Orvanta RGB 7.1 Headset";

}  // namespace sim::ids
