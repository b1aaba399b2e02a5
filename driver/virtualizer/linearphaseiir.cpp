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
    CLinearPhaseIir* self = this;
    ProcessChannels(&self, &dst, &src, 1, length);
}

void CLinearPhaseIir::ProcessChannels(CLinearPhaseIir* const* filters, float* const* dst, const float* const* src,
                                      ULONG count, ULONG length) {
    // The ready ones, up to kMaxChannels at a time.
    for (ULONG first = 0; first < count;) {
        CLinearPhaseIir* ready[kMaxChannels];
        float* to[kMaxChannels];
        const float* from[kMaxChannels];
        ULONG n = 0;
        for (; first < count && n < kMaxChannels; ++first) {
            if (!filters[first]->IsReady()) continue;
            ready[n] = filters[first];
            to[n] = dst[first];
            from[n] = src[first];
            ++n;
        }
        for (ULONG done = 0; n != 0 && done < length;) {
            const ULONG block = std::min(length - done, kMaxBlock);
            ProcessBlock(ready, to, from, n, done, block);
            done += block;
        }
    }
}

void CLinearPhaseIir::ProcessBlock(CLinearPhaseIir* const* filters, float* const* dst, const float* const* src,
                                   ULONG count, ULONG offset, ULONG n) {
    dsp::IirFilter* sections[kMaxChannels] = {};
    const float* in[kMaxChannels] = {};
    float* out[kMaxChannels] = {};
    // Positions 0 ... 63 of each forward buffer hold the previous call's last
    // 64 forward-filtered samples.
    for (ULONG c = 0; c < count; ++c) {
        sections[c] = filters[c]->forward_.State();
        in[c] = src[c] + offset;
        out[c] = filters[c]->Forward() + kHistory;
    }
    dsp::IirFilter::FilterChannels(sections, in, out, static_cast<int>(count), static_cast<int>(n));
    const ULONG span = kHistory + n;
    for (ULONG c = 0; c < count; ++c) {
        std::reverse_copy(filters[c]->Forward(), filters[c]->Forward() + span, filters[c]->Reversed());
        sections[c] = filters[c]->backward_.State();
        in[c] = filters[c]->Reversed();
        out[c] = filters[c]->Backward();
    }
    dsp::IirFilter::FilterChannels(sections, in, out, static_cast<int>(count), static_cast<int>(span));
    for (ULONG c = 0; c < count; ++c) {
        // Backward position L + n - 1 - i is forward position i.
        const float* backward = filters[c]->Backward();
        float* to = dst[c] + offset;
        for (ULONG i = 0; i < n; ++i) to[i] = backward[span - 1 - i];
        std::memmove(filters[c]->Forward(), filters[c]->Forward() + n, kHistory * sizeof(float));
    }
}
