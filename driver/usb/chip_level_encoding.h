#pragma once
// How the HVA2 and HVA3 chips code a two-byte level control. Each feature
// unit of these chips keeps its levels in its own steps rather than the
// class's 1/256 dB: the encoding turns the device's signed 16-bit value into
// the driver's level (signed 32-bit, 1/65536 dB) and back, and names the
// fixed range the unit reports whatever the device answers to GET_MIN/MAX/RES.
// Silence (0x8000 on the device, 0x80000000 as a level) maps to silence both
// ways; the encodings below only see other values. Divisions truncate toward
// zero unless an encoding says otherwise.
#include "platform/base/windows_types.h"

struct ChipLevelEncoding {
    LONG (*fromDevice)(SHORT device);
    SHORT (*toDevice)(LONG level);
    LONG maximum;
    LONG minimum;
    LONG step;
};

namespace chip_levels {

constexpr SHORT kDeviceSilence = static_cast<SHORT>(0x8000);
constexpr LONG kSilence = static_cast<LONG>(0x80000000);

extern const ChipLevelEncoding kEncodingA;  // HVA2 unit 9: a table of 38 steps, 0 .. -33 dB
extern const ChipLevelEncoding kEncodingB;  // HVA2 units 10-12: 1.5 dB steps, -6 .. +33 dB
extern const ChipLevelEncoding kEncodingC;  // HVA2 units 13-14: 1.5 dB steps, -36 .. +22.5 dB
extern const ChipLevelEncoding kEncodingD;  // HVA3 unit 9: whole dB, -37 .. 0 dB
extern const ChipLevelEncoding kEncodingE;  // HVA3 unit 10: the class's 1/256 dB, 0 .. +22.5 dB
extern const ChipLevelEncoding kEncodingF;  // HVA3 unit 13: 1.5 dB steps, -13.5 .. +9 dB

// The encoding with silence handled: what the chip units send and read.
LONG LevelFromDevice(const ChipLevelEncoding& encoding, SHORT device);
SHORT LevelToDevice(const ChipLevelEncoding& encoding, LONG level);

}  // namespace chip_levels
