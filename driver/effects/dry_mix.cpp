/*
 * Folds the channels from index 2 up into channels 0 and 1, once the count is one it handles, and
 * leaves the sources as they were; the sum may pass full scale.
 */
#include "driver/effects/dry_mix.h"

#include "platform/dsp/kernel_accesses.h"

namespace dry_mix {

namespace {

void ReportAccesses(float* const* channels, ULONG from, ULONG frames) {
    const std::size_t bytes = static_cast<std::size_t>(frames) * sizeof(float);
    for (ULONG c = 2; c < from; ++c) dsp::KernelReads(channels[c], bytes);
    dsp::KernelWrites(channels[0], bytes);
    dsp::KernelWrites(channels[1], bytes);
}

}  // namespace

void MixIntoFront(float* const* channels, ULONG from, ULONG frames) {
    if (from != 4 && from != 6 && from != 8) return;
    ReportAccesses(channels, from, frames);
    float* left = channels[0];
    float* right = channels[1];
    if (from == 4) {
        for (ULONG i = 0; i < frames; ++i) {
            left[i] -= channels[2][i];
            right[i] += channels[3][i];
        }
        return;
    }
    for (ULONG i = 0; i < frames; ++i) {
        // With channels 2 to 5 at 0.5, 0.1, 0.2 and 0.3, shared is 0.4535, so the left gains
        // 0.6535 and the right 0.7535.
        const float shared = 0.707f * channels[2][i] + channels[3][i];
        left[i] += shared + channels[4][i];
        right[i] += shared + channels[5][i];
        if (from == 8) {
            left[i] += channels[6][i];
            right[i] += channels[7][i];
        }
    }
}

}  // namespace dry_mix
