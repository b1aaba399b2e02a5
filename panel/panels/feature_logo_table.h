#pragma once
// The information dialog's feature logos: one row per logo image control
// inside "LogoCanvas", in display order, with the feature it stands for
// (prefixed with the output endpoint's type name, or "MicIn" for a
// microphone row; "ASIO" is the ASIO support of the default playback
// endpoint) and, for a group logo, how many rows after it are its members:
// when every member is supported the group logo stands in for them.
//
// Which logos show is worked out afresh at each opening of the dialog, so
// a feature the device no longer offers loses its logo.
#include <span>
#include <vector>

#include "platform/ui/windef.h"

struct FeatureLogoRow {
    const char16_t* logo;
    const char16_t* feature;
    bool microphone;
    int members;  // a group logo: the number of rows after it it stands for
};
std::span<const FeatureLogoRow> FeatureLogoTable();

// Per row: supported → 1; then each group whose members are all 1 takes
// their place (its flag 1, theirs 0).
std::vector<int> FoldFeatureLogoGroups(std::span<const FeatureLogoRow> rows, std::vector<int> supported);

inline constexpr int kLogosPerRow = 5;
inline constexpr int kMaxLogoRows = 3;
inline constexpr int kLogoGap = 2;

// Where the k-th placed of `shown` logos goes (top-left, canvas
// coordinates): rows of five, centred, at the bottom of the canvas; false
// past the fifteenth.
bool FeatureLogoPosition(int shown, int k, SIZE canvas, SIZE logo, POINT& at);
