#pragma once
// The room model's parameter records, one per sample rate: delay lines with
// their taps, the input mix, high-pass, path-gain and mid/side coefficients
// (q), seven sparse FIRs, the output mix and output filters (g) and the
// feedback matrix of the four lines. Read-only data, any IRQL.
//
// The 48 kHz record is given; the others are made from it at build time
// (tools/room_records), their FIRs refitted for their rate.
#include "platform/base/windows_types.h"

constexpr ULONG kRoomLines = 4;
constexpr ULONG kRoomMaxLineTaps = 4;
constexpr ULONG kRoomFirs = 7;
constexpr ULONG kRoomMaxFirTaps = 42;
constexpr ULONG kRoomQ = 36;
constexpr ULONG kRoomG = 44;

struct RoomDelayLine {
    ULONG delay;                     // D: tap i reads the line D + 1 + i frames back
    float taps[kRoomMaxLineTaps];    // c_0 ... c_(k-1)
};

struct RoomFir {
    ULONG length;                    // n: tap i (1 ... n) reads its input 2i frames back
    float taps[kRoomMaxFirTaps];     // h_1 ... h_n
};

struct RoomRecord {
    ULONG sampleRate;
    ULONG tapsPerLine;               // k
    RoomDelayLine lines[kRoomLines];
    float q[kRoomQ];                 // input mix 0-7, high-pass 8-12, path gains 13-23, mid/side 24-35
    RoomFir firs[kRoomFirs];
    float g[kRoomG];                 // FIR gains left 0-6, right 7-13; output filters left 14-28, right 29-43
    float feedback[kRoomLines][kRoomLines];
};

// The rate code of a stream rate: 48000 -> 0, 44100 -> 1, 32000 -> 2,
// 96000 -> 16, 88200 -> 17; any other rate takes the 44100 Hz code.
ULONG RoomRateCode(ULONG sampleRate);
// The record of a code; null when the build has none for it.
const RoomRecord* RoomRecordOf(ULONG rateCode);

extern const RoomRecord kRoomRecord48000;
extern const RoomRecord kRoomRecord44100;
extern const RoomRecord kRoomRecord32000;
extern const RoomRecord kRoomRecord96000;
extern const RoomRecord kRoomRecord88200;
