#pragma once
// The HVA1 chip reports one fixed configuration descriptor set: one audio
// function with three capture inputs, analog-through paths from the
// microphone and line in, a stereo-mix recording path, a recording selector
// and a render interface with 2-, 4-, 6- and 8-channel settings, then a HID
// interface for the chip's registers. Products switch parts of it off;
// TrimHva1Descriptors cuts the disabled pieces out of the device object's
// copy before anything parses it, so every later reader (the AudioControl
// and AudioStreaming walks, the alternate-setting selection) sees only what
// the product offers.
#include "platform/base/ntstatus.h"
#include "platform/usb/usb_standard.h"

// The product's switches, one byte each (non-zero: set), in the order the
// HAL keeps them.
struct Hva1Switches {
    UCHAR disableMicInTerminal = 0;
    UCHAR disableLineInTerminal = 0;
    UCHAR disableSpdifInTerminal = 0;
    UCHAR disableMicInAAUnit = 0;
    UCHAR disableLineInAAUnit = 0;
    UCHAR disableMicInRecUnit = 0;
    UCHAR disableLineInRecUnit = 0;
    UCHAR disableStereoMixRecUnit = 1;
    UCHAR supportHPOut = 1;
    UCHAR supportSpdifOut = 1;
    UCHAR disable2ChOutSupported = 0;
    UCHAR disable4ChOutSupported = 0;
    UCHAR disable6ChOutSupported = 0;
    UCHAR disable8ChOutSupported = 0;
};

// The chip's descriptor set up to the end of its recording interface; the
// HID interface follows.
constexpr ULONG kHva1ChipDescriptorBytes = 509;

// Why a trim refused: the piece of the chip's layout the bytes broke (and
// its offset), or the switches or memory that stopped it.
struct Hva1TrimRefusal {
    const char* reason = nullptr;
    ULONG at = 0;  // the offset where the layout broke
};

// Rewrites `configuration` (wTotalLength bytes, as the device object holds
// it) in place: never longer, both wTotalLengths fixed, bNumInterfaces and
// the AudioControl header's interface list left as the chip's, the HID
// interface gone. First the switches that imply others are set (and stay
// set: the parsers and units see them too). STATUS_UNSUCCESSFUL with the
// bytes untouched when both the 8- and 6-channel settings are disabled, when
// the descriptor is shorter than the chip's or its pieces lack the chip's
// lengths, types and ids, or when the work buffer cannot be allocated;
// `refusal` (when given) says which. PASSIVE_LEVEL.
NTSTATUS TrimHva1Descriptors(PUSB_CONFIGURATION_DESCRIPTOR configuration, Hva1Switches& switches,
                             Hva1TrimRefusal* refusal = nullptr);
