#pragma once
// What the room model's record of each rate gives apart from its FIRs.
#include <cstddef>

#include "driver/effects/room_records.h"

struct RateValues {
    ULONG sampleRate;
    ULONG tapsPerLine;
    RoomDelayLine lines[kRoomLines];
    float highPass[5];        // q8 ... q12
    float outputFilters[12];  // g17 ... g28, repeated as g32 ... g43
    int firLengths[kRoomFirs];
};

extern const RateValues kRateValues[];
extern const size_t kRateValueCount;
