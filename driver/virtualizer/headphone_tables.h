#pragma once
// The virtualiser's response and crosstalk tables: read-only data generated at
// build time by tools/hrtf_tables from measured head-related impulse
// responses (44.1 kHz, the virtualiser's internal rate).
//
// Head sets, one per room code (1-3) and angle code (24, 25, 29, 30, 31, 34,
// 35, 39, 40): 10 responses of 1024 floats, one after the other: group 0 to
// the left ear, group 0 to the right ear, group 1 left, group 1 right, ...,
// group 4 right (groups: front left with the LFE, front right with the LFE,
// centre, left surround, right surround).
// Tail sets, one per room code and angle family (a = 24, 29, 34, 39;
// b = 25, 30, 35, 40; c = 31): a left-ear and a right-ear response of the
// tail length each, one after the other.
// Crosstalk pairs, one per angle 5, 10, 15, 20, 30 degrees: filter A then
// filter B, 256 floats each.
//
// Every reader goes through Current(), so a test can install marker tables
// of the same shapes in place of the generated ones.
#include "platform/base/windows_types.h"

namespace headphone_tables {

constexpr ULONG kRooms = 3;     // room codes 1, 2, 3
constexpr ULONG kAngles = 9;    // the angle codes below
constexpr ULONG kFamilies = 3;  // a, b, c
constexpr LONG kAngleCodes[kAngles] = {24, 25, 29, 30, 31, 34, 35, 39, 40};
constexpr ULONG kHeadResponses = 10;
constexpr ULONG kHeadLength = 1024;
constexpr ULONG kTailResponses = 2;
constexpr ULONG kMaxTailLength = 7168;
// [room code - 1][family]
constexpr ULONG kTailLength[kRooms][kFamilies] = {{3072, 3072, 6144}, {3072, 5120, 6144}, {7168, 7168, 6144}};
constexpr ULONG kCtcAngleCount = 5;
constexpr ULONG kCtcAngles[kCtcAngleCount] = {5, 10, 15, 20, 30};
constexpr ULONG kCtcTaps = 256;

// Index of an angle code in kAngleCodes, -1 for any other code.
constexpr int AngleIndex(LONG angleCode) {
    for (ULONG i = 0; i < kAngles; ++i)
        if (kAngleCodes[i] == angleCode) return static_cast<int>(i);
    return -1;
}
// 0 (a), 1 (b) or 2 (c) for an angle code of the table; -1 otherwise.
constexpr int FamilyOf(LONG angleCode) {
    if (angleCode == 31) return 2;
    if (AngleIndex(angleCode) < 0) return -1;
    return angleCode % 5 == 4 ? 0 : 1;
}
// Index of a crosstalk angle in kCtcAngles, -1 for any other angle.
constexpr int CtcIndex(ULONG degrees) {
    for (ULONG i = 0; i < kCtcAngleCount; ++i)
        if (kCtcAngles[i] == degrees) return static_cast<int>(i);
    return -1;
}

struct Tables {
    const float* head[kRooms][kAngles];      // kHeadResponses x kHeadLength each
    const float* tail[kRooms][kFamilies];    // kTailResponses x kTailLength each
    const float* crosstalk[kCtcAngleCount];  // A then B, kCtcTaps each
};

// The generated tables.
extern const Tables kGenerated;

// The tables readers use: the generated ones unless a test installed others.
const Tables& Current();
// Installs `tables` (null: the generated ones again) and returns the previous
// ones. Only while no virtualiser runs.
const Tables* Install(const Tables* tables);
// How many times tables were installed: what was made from the tables of one
// count (response_spectra.h) is stale at another.
ULONG Installs();

}  // namespace headphone_tables
