#include "driver/virtualizer/linearphaseiir.h"

#include <algorithm>
#include <cstring>

#include "driver/virtualizer/virtualizer_pool_tags.h"

namespace {

constexpr int kOrder = 3;

struct FactorTaps {
    ULONG factor;
    float taps[2 * (kOrder + 1)];  // b0 ... b3, a0 ... a3
};

constexpr FactorTaps kFactorTaps[] = {
    {1, {1.0f / 6, 0.5f, 0.5f, 1.0f / 6, 1.0f, 0.0f, 1.0f / 3, 0.0f}},
    {2,
     {0.0638559237f, 0.1915677786f, 0.1915677786f, 0.0638559237f, 1.0f, -0.9657797217f, 0.5826441646f,
      -0.1060170531f}},
};

}  // namespace

bool CIirSection::Create(ULONG factor) {
    state_.reset();
    for (const FactorTaps& row : kFactorTaps) {
        if (row.factor != factor) continue;
        dsp::IirFilter* filter = nullptr;
        status_ = dsp::IirFilter::Create(row.taps, kOrder, &filter);
        state_.reset(filter);
    }
    return HasState();
}

void CIirSection::Filter(float* dst, const float* src, ULONG length) {
    if (state_ != nullptr) status_ = state_->Filter(src, dst, static_cast<int>(length));
}

CLinearPhaseIir::CLinearPhaseIir() {
    buffers_.Allocate(NonPagedPool, virtualizer_tags::kApp, 3ull * (kHistory + kMaxBlock));
}

bool CLinearPhaseIir::SetCoefficients(ULONG factor) {
    const bool forward = forward_.Create(factor);
    const bool backward = backward_.Create(factor);
    return forward && backward;
}

void CLinearPhaseIir::Process(float* dst, const float* src, ULONG length) {
    if (!IsReady()) return;
    for (ULONG done = 0; done < length;) {
        const ULONG block = std::min(length - done, kMaxBlock);
        ProcessBlock(dst + done, src + done, block);
        done += block;
    }
}

void CLinearPhaseIir::ProcessBlock(float* dst, const float* src, ULONG n) {
    float* forward = Forward();
    float* reversed = Reversed();
    float* backward = Backward();
    // Positions 0 ... 63 of the forward buffer hold the previous call's last
    // 64 forward-filtered samples.
    forward_.Filter(forward + kHistory, src, n);
    const ULONG span = kHistory + n;
    std::reverse_copy(forward, forward + span, reversed);
    backward_.Filter(backward, reversed, span);
    // Backward position L + n - 1 - i is forward position i.
    for (ULONG i = 0; i < n; ++i) dst[i] = backward[span - 1 - i];
    std::memmove(forward, forward + n, kHistory * sizeof(float));
}
