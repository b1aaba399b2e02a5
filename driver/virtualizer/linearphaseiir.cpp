/*
 * Runs a third-order section forwards over each block and a second one backwards over that result,
 * in work buffers holding up to 1024 samples at a time. State crosses calls in two places: each
 * section saves its last inputs and outputs, and the filter keeps the last 64 forward results,
 * which the next block needs before its backward run can reach them. The work buffers carry
 * nothing between blocks, so several filters can take turns in one filter's buffers.
 */
#include "driver/virtualizer/linearphaseiir.h"

#include <algorithm>
#include <cstring>

#include "driver/virtualizer/virtualizer_pool_tags.h"

namespace {

struct FactorTaps {
    ULONG factor;
    float taps[8];  // b0 ... b3, a0 ... a3
};

// In both rows the b and the a have equal sums (4/3 in the first, about 0.5108 in the second), so
// a steady level passes at gain 1.
constexpr FactorTaps kFactorTaps[] = {
    {1, {1.0f / 6, 0.5f, 0.5f, 1.0f / 6, 1.0f, 0.0f, 1.0f / 3, 0.0f}},
    {2,
     {0.0638559237f, 0.1915677786f, 0.1915677786f, 0.0638559237f, 1.0f, -0.9657797217f, 0.5826441646f,
      -0.1060170531f}},
};

// The literal stands for CLinearPhaseIir::kLead, which is private there; a longer history would
// spill out of the lead into the neighbouring buffer.
static_assert(CIirSection::kHistory <= 32, "a buffer's lead holds a section's history");

}  // namespace

bool CIirSection::Create(ULONG factor) {
    // Cleared first, so a factor without a row ends with zero taps, which is what HasState tests.
    form_ = iir_lookahead::Form{};
    std::memset(inputs_, 0, sizeof inputs_);
    std::memset(outputs_, 0, sizeof outputs_);
    for (const FactorTaps& row : kFactorTaps)
        if (row.factor == factor) iir_lookahead::Design(row.taps, &form_);
    return HasState();
}

void CIirSection::Filter(float* y, float* x, ULONG n) {
    if (!HasState() || n == 0) return;
    // Laid right before the block, the history lets the kernel reach back past x[0] and y[0] as if
    // the stream were contiguous.
    std::memcpy(x - kHistory, inputs_, sizeof inputs_);
    std::memcpy(y - kHistory, outputs_, sizeof outputs_);
    iir_lookahead::Run(form_, x, y, n);
    // Also right for n below kHistory: the span saved starts n floats after the one copied in, so
    // the newest part of the old history is carried on.
    std::memcpy(inputs_, x + n - kHistory, sizeof inputs_);
    std::memcpy(outputs_, y + n - kHistory, sizeof outputs_);
}

void CIirSection::FilterBackward(float* y, float* x, ULONG n) {
    if (!HasState() || n == 0) return;
    std::memcpy(x + n, inputs_, sizeof inputs_);
    std::memcpy(y + n, outputs_, sizeof outputs_);
    iir_lookahead::RunBackward(form_, x, y, n);
    // Going down, the last samples processed are the lowest, so the history is taken from the
    // start.
    std::memcpy(inputs_, x, sizeof inputs_);
    std::memcpy(outputs_, y, sizeof outputs_);
}

CLinearPhaseIir::CLinearPhaseIir() { buffers_.Allocate(NonPagedPool, virtualizer_tags::kApp, 3ull * kBufferLength); }

bool CLinearPhaseIir::SetCoefficients(ULONG factor) {
    std::memset(kept_, 0, sizeof kept_);
    // Both calls are made before the test, so a failure of the first cannot leave the second
    // section with its old coefficients and history.
    const bool forward = forward_.Create(factor);
    const bool backward = backward_.Create(factor);
    return forward && backward;
}

void CLinearPhaseIir::Process(float* dst, const float* src, ULONG length) { ProcessThrough(*this, dst, src, length); }

void CLinearPhaseIir::ProcessChannels(CLinearPhaseIir* const* filters, float* const* dst, const float* const* src,
                                      ULONG count, ULONG length) {
    const CLinearPhaseIir* work = nullptr;
    for (ULONG c = 0; c < count; ++c) {
        if (!filters[c]->IsReady()) continue;
        // Only the buffers are borrowed; kept_ and the section states stay each filter's own.
        if (work == nullptr) work = filters[c];
        filters[c]->ProcessThrough(*work, dst[c], src[c], length);
    }
}

void CLinearPhaseIir::ProcessThrough(const CLinearPhaseIir& work, float* dst, const float* src, ULONG length) {
    if (!IsReady()) return;
    for (ULONG done = 0; done < length;) {
        // 1500 samples run as 1024 and then 476.
        const ULONG block = std::min(length - done, kMaxBlock);
        ProcessBlock(work, dst + done, src + done, block);
        done += block;
    }
}

void CLinearPhaseIir::ProcessBlock(const CLinearPhaseIir& work, float* dst, const float* src, ULONG n) {
    float* input = work.Input();
    float* forward = work.Forward();
    float* backward = work.Backward();
    // The copy lets dst be src, and gives the section a buffer whose lead it may overwrite.
    std::memcpy(input, src, n * sizeof(float));
    std::memcpy(forward, kept_, sizeof kept_);
    // Filter writes its output history just before its output, over the end of the kept samples.
    // Both were saved from the end of the same forward run, so the values there do not change.
    forward_.Filter(forward + kHistory, input, n);
    // Backwards over the kept 64 and the block, newest first; the output is
    // that of forward positions 0 ... n - 1, the input delayed by 64.
    std::memcpy(kept_, forward + n, sizeof kept_);
    backward_.FilterBackward(backward, forward, kHistory + n);
    // The outputs at the 64 newest positions are dropped; the next block computes them again from
    // kept_, with newer samples behind them.
    std::memcpy(dst, backward, n * sizeof(float));
}
