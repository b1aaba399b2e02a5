#pragma once
// Pictures compared with reviewed golden PNG files. Two renderings of one
// screen may differ by rounding (filtering, anti-aliasing, the optimiser's
// choice of instructions), so a picture matches when every channel lies
// within a small tolerance, apart from a very few pixels.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/ui/layered_snapshot.h"

namespace golden {

struct Tolerance {
    int channel = 3;                 // per channel, 0..255
    double fractionBeyond = 0.001;   // of all pixels, may exceed it
};

struct Comparison {
    bool sameSize = false;
    std::int64_t beyond = 0;  // pixels with a channel beyond the tolerance
    std::int64_t total = 0;
    int worst = 0;            // the largest channel difference
    bool Matches(const Tolerance& tolerance) const {
        return sameSize && static_cast<double>(beyond) <= tolerance.fractionBeyond * static_cast<double>(total);
    }
};

Comparison Compare(const ui::Snapshot& actual, const ui::Snapshot& expected, const Tolerance& tolerance);
// Grey where the pictures agree within the tolerance, red where they do not.
ui::Snapshot DiffPicture(const ui::Snapshot& actual, const ui::Snapshot& expected, const Tolerance& tolerance);

// `picture` (premultiplied) drawn over `screen` with its top-left at `left`,
// `top`; what falls outside the screen is left out.
void DrawOver(ui::Snapshot& screen, const ui::Snapshot& picture, int left, int top);

std::optional<ui::Snapshot> LoadPng(const std::string& path);
bool SavePng(const ui::Snapshot& picture, const std::string& path);

}  // namespace golden
