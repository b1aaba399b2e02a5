#include "driver/virtualizer/headphone_groups.h"

#include <cstddef>

#include "platform/dsp/kernel_accesses.h"

namespace headphone_groups {
namespace {

constexpr float kSpreadSame = 0.95f;   // a back channel into its own surround group
constexpr float kSpreadOther = 0.312f;  // and into the other one

std::size_t Bytes(ULONG floats) { return static_cast<std::size_t>(floats) * sizeof(float); }

}  // namespace

void GroupChannels(const float* const channels[8], ULONG mode, float* const groups[5], ULONG samples) {
    const ULONG read = mode == 8 ? 8 : 6;
    dsp::KernelReads(channels, read * sizeof(float*));
    dsp::KernelReads(groups, 5 * sizeof(float*));
    for (ULONG c = 0; c < read; ++c) dsp::KernelReads(channels[c], Bytes(samples));
    for (ULONG g = 0; g < 5; ++g) dsp::KernelWrites(groups[g], Bytes(samples));
    const float* const* ch = channels;
    for (ULONG i = 0; i < samples; ++i) {
        // The LFE is heard through both front groups.
        groups[0][i] = ch[0][i] + ch[3][i];
        groups[1][i] = ch[1][i] + ch[3][i];
        groups[2][i] = ch[2][i];
        // Eight inputs: the back pair (4, 5) spreads slightly across the two
        // surround groups, the side pair (6, 7) joins its own group whole,
        // so each pair keeps a place of its own.
        const float backLeft = ch[4][i];
        const float backRight = ch[5][i];
        groups[3][i] = mode == 8 ? kSpreadSame * backLeft + kSpreadOther * backRight + ch[6][i] : backLeft;
        groups[4][i] = mode == 8 ? kSpreadOther * backLeft + kSpreadSame * backRight + ch[7][i] : backRight;
    }
}

void SumSpectra(const float* const* spectra, ULONG count, float* sum, ULONG floats) {
    dsp::KernelReads(spectra, count * sizeof(float*));
    for (ULONG k = 0; k < count; ++k) dsp::KernelReads(spectra[k], Bytes(floats));
    dsp::KernelWrites(sum, Bytes(floats));
    for (ULONG i = 0; i < floats; ++i) {
        float total = spectra[0][i];
        for (ULONG k = 1; k < count; ++k) total += spectra[k][i];
        sum[i] = total;
    }
}

}  // namespace headphone_groups
