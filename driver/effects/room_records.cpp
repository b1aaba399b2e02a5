/*
 * Turns a stream's sample rate into a rate code and a code into its read-only parameter record,
 * both by linear search of one table, so a code from the first lookup finds a record in the
 * second.
 */
#include "driver/effects/room_records.h"

namespace {

struct RoomRate {
    ULONG sampleRate;
    ULONG code;
    const RoomRecord* record;
};

constexpr ULONG kFallbackCode = 1;

// Sorted by code.
constexpr RoomRate kRoomRates[] = {
    {.sampleRate = 48000, .code = 0, .record = &kRoomRecord48000},
    {.sampleRate = 44100, .code = 1, .record = &kRoomRecord44100},
    {.sampleRate = 32000, .code = 2, .record = &kRoomRecord32000},
    {.sampleRate = 96000, .code = 16, .record = &kRoomRecord96000},
    {.sampleRate = 88200, .code = 17, .record = &kRoomRecord88200},
};

}  // namespace

ULONG RoomRateCode(ULONG sampleRate) {
    for (const RoomRate& row : kRoomRates)
        if (row.sampleRate == sampleRate) return row.code;
    return kFallbackCode;
}

const RoomRecord* RoomRecordOf(ULONG rateCode) {
    for (const RoomRate& row : kRoomRates)
        if (row.code == rateCode) return row.record;
    // Codes 3 to 15, for example, have no row, so a caller must test for null.
    return nullptr;
}
