#pragma once
// Codes and layout facts of USB Audio Class descriptors that several readers
// share: the class and subclass codes, descriptor types, and the offsets of
// fields that more than one entity reads.
#include "platform/base/windows_types.h"

namespace uac {

inline constexpr UCHAR kAudioClass = 1;
inline constexpr UCHAR kAudioControlSubclass = 1;
inline constexpr UCHAR kAudioStreamingSubclass = 2;

// Standard descriptor types and sizes.
inline constexpr UCHAR kInterfaceType = 4;
inline constexpr UCHAR kEndpointType = 5;
inline constexpr ULONG kInterfaceDescriptorBytes = 9;
inline constexpr ULONG kEndpointDescriptorBytes = 7;
inline constexpr UCHAR kDirectionIn = 0x80;              // bEndpointAddress
inline constexpr USHORT kPacketSizeMask = 0x07FF;        // bits 11-12 count extra transactions

// Class-specific descriptors.
inline constexpr UCHAR kCsInterface = 0x24;
inline constexpr UCHAR kCsEndpoint = 0x25;
inline constexpr UCHAR kAsGeneral = 1;
inline constexpr UCHAR kFormatType = 2;
inline constexpr UCHAR kFormatTypeI = 1;
inline constexpr UCHAR kFormatTypeIII = 3;
inline constexpr USHORT kUsbStreaming = 0x0101;          // terminal type

inline constexpr ULONG kRateBytes = 3;                   // a 1.0 sampling frequency
inline constexpr UCHAR kConnectorsControl = 2;           // a 2.0 terminal's connectors control selector
inline constexpr ULONG kHighSpeedFeedbackBytes = 4;      // 16.16 explicit feedback; 10.14 in 3 bytes at full speed

// Fields that several entities read.
inline constexpr ULONG kTerminalTypeOffset = 4;          // wTerminalType of an input or output terminal
inline constexpr ULONG kOutputSourceIdOffset = 7;        // bSourceID of a 1.0 output terminal
inline constexpr ULONG kFeatureSourceIdOffset = 4;       // bSourceID of a feature unit
inline constexpr ULONG kMinFeatureUnitLength = 7;        // a 1.0 feature unit through bControlSize and iFeature
inline constexpr ULONG kSelectorInputCountOffset = 4;    // bNrInPins of a selector unit
inline constexpr ULONG kSelectorSourceIdsOffset = 5;     // its baSourceID list
inline constexpr ULONG kRateCountOffset = 7;             // bSamFreqType of a 1.0 FORMAT_TYPE
inline constexpr ULONG kFirstRateOffset = 8;             // the first of its rates

// Control selectors with the top bit set are the vendor's own.
inline constexpr bool IsVendorSelector(UCHAR selector) { return (selector & 0x80) != 0; }

}  // namespace uac
