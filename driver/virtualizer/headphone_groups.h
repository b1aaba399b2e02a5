#pragma once
// The headphone FIR's per-sample steps ahead of its transforms
// (CHeadphoneFir::Process): the input channels folded into the five groups
// the responses are measured for, and the groups' spectra added up for the
// tail. Plain arithmetic over the buffers named, at up to DISPATCH_LEVEL;
// nothing allocates.
#include "platform/base/windows_types.h"

namespace headphone_groups {

// The five groups over `samples` samples of six channels (mode 6) or eight
// (mode 8): the fronts with the LFE, the centre, then the back pair, joined
// in mode 8 by the side pair and spread slightly across the two surround
// groups.
void GroupChannels(const float* const channels[8], ULONG mode, float* const groups[5], ULONG samples);

// sum = spectra[0] + spectra[1] + ..., added in that order, over `floats`
// floats; `count` is at least 1.
void SumSpectra(const float* const* spectra, ULONG count, float* sum, ULONG floats);

}  // namespace headphone_groups
