#pragma once
// The numbers the HAL tests reach a headset by. Every test headset (the
// simulated 1.0 and 2.0 headsets and those the tests write) has one layout:
// IT 1 (USB) -> FU 2 -> OT 3 (headphones), IT 4 (microphone) -> FU 5 ->
// OT 6 (USB), on clock 10 in 2.0. The 1.0 HAL numbers the nodes of
// sim::Uac1Headset's headphone path as below; a written headset with fewer
// controls numbers its first nodes alike.
#include "platform/base/windows_types.h"

namespace usb_test {

// Entity ids, and the terminals the streaming interfaces link to.
inline constexpr UCHAR kOutputFeature = 2, kHeadphoneOut = 3, kClock = 10;
inline constexpr UCHAR kRenderLink = 1, kCaptureLink = 6;
// The volume control's selector, in 1.0 and 2.0 alike.
inline constexpr UCHAR kVolumeSelector = 2;

// The HAL's node ids.
inline constexpr ULONG kMuteNode = 1, kVolumeNode = 2, kBassNode = 3, kTrebleNode = 4, kHeadphoneNode = 5,
                       kSpeakerNode = 6, kConfigNode = 7;
// The output-type node's codes.
inline constexpr ULONG kSpeakers = 1, kHeadphones = 2;

// Levels are 16.16 fixed-point decibels; the lowest value is silence.
inline constexpr LONG kDb = 65536;
inline constexpr LONG kSilence = static_cast<LONG>(0x80000000);

}  // namespace usb_test
