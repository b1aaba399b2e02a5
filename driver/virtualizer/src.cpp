/*
 * Converts between two rates by a whole factor, one channel or several at once. The single-channel
 * calls are the multi-channel ones with a count of 1, so both take the same path: ready converters
 * are gathered in groups of up to 8, their filters run together, and samples are dropped after the
 * filter or zeros inserted before it. A converter that is not ready is passed over and its output
 * stays untouched. The sampling phase and the filter states live in each converter, so its blocks
 * must come in stream order.
 */
#include "driver/virtualizer/src.h"

#include <cstring>

#include "driver/virtualizer/virtualizer_pool_tags.h"
#include "platform/dsp/resampling.h"
#include "platform/dsp/vector.h"

namespace {

CLinearPhaseIir* MakeFilter(ULONG factor) {
    CLinearPhaseIir* filter = new (NonPagedPool, virtualizer_tags::kApp) CLinearPhaseIir;
    // The result is not needed here: a factor without coefficients leaves a filter that is not
    // ready, and CSrc::IsReady reports it.
    if (filter != nullptr) filter->SetCoefficients(factor);
    return filter;
}

}  // namespace

LONG CSrc::DirectionOf(ULONG deviceRate, ULONG internalRate) {
    return deviceRate > internalRate ? 1 : deviceRate < internalRate ? -1 : 0;
}

ULONG CSrc::FactorOf(ULONG deviceRate, ULONG internalRate) {
    if (deviceRate == 0 || internalRate == 0) return 0;
    // The division truncates: 48000 against 44100 gives 1, 96000 against 44100 gives 2. A zero
    // rate has returned 0 above, before it could divide.
    return deviceRate >= internalRate ? deviceRate / internalRate : internalRate / deviceRate;
}

CSrc::CSrc(ULONG deviceRate, ULONG internalRate)
    : direction_(DirectionOf(deviceRate, internalRate)),
      factor_(FactorOf(deviceRate, internalRate)) {
    // Equal rates make no filters, so the null pointers keep IsReady false and the owner has to
    // pass such audio through itself.
    if (direction_ != 0) {
        down_ = MakeFilter(factor_);
        up_ = MakeFilter(factor_);
    }
    work_.Allocate(NonPagedPool, virtualizer_tags::kApp, kWorkLength);
}

CSrc::~CSrc() {
    delete down_;
    delete up_;
}

bool CSrc::IsReady() const {
    return down_ != nullptr && up_ != nullptr && down_->IsReady() && up_->IsReady() && work_;
}

void CSrc::Down(float* dst, const float* src, ULONG len) {
    // The addresses of the locals serve as arrays of one element.
    CSrc* self = this;
    DownChannels(&self, &dst, &src, 1, len);
}

void CSrc::Up(float* dst, const float* src, ULONG len) {
    CSrc* self = this;
    UpChannels(&self, &dst, &src, 1, len);
}

ULONG CSrc::Ready(CSrc* const* converters, float* const* dst, const float* const* src, ULONG count, CSrc** ready,
                  float** to, const float** from) {
    ULONG n = 0;
    // Packs the ready entries to the front: with channels 0 and 2 ready, they land at 0 and 1.
    // Callers pass all that remain, and the cap holds a group to the size of their arrays.
    for (ULONG c = 0; c < count && c < kMaxChannels; ++c) {
        if (!converters[c]->IsReady()) continue;
        ready[n] = converters[c];
        to[n] = dst[c];
        from[n] = src[c];
        ++n;
    }
    return n;
}

void CSrc::DownChannels(CSrc* const* converters, float* const* dst, const float* const* src, ULONG count, ULONG len) {
    // A longer block is refused whole, before any state moves.
    if (len > CLinearPhaseIir::kMaxBlock) return;
    for (ULONG first = 0; first < count; first += kMaxChannels) {
        CSrc* ready[kMaxChannels];
        float* to[kMaxChannels];
        const float* from[kMaxChannels];
        const ULONG n = Ready(converters + first, dst + first, src + first, count - first, ready, to, from);
        CLinearPhaseIir* filters[kMaxChannels];
        float* work[kMaxChannels];
        for (ULONG c = 0; c < n; ++c) {
            filters[c] = ready[c]->down_;
            work[c] = ready[c]->work_.Get();
        }
        // Factor 1 keeps every sample: filtered straight into place.
        for (ULONG c = 0; c < n; ++c)
            if (ready[c]->factor_ == 1) work[c] = to[c];
        // Each result waits in its own converter's work buffer, so all filters can finish before
        // the first channel is thinned out.
        CLinearPhaseIir::ProcessChannels(filters, work, from, n, len);
        for (ULONG c = 0; c < n; ++c) {
            if (ready[c]->factor_ == 1) continue;
            int kept = 0;
            // The count returned in kept is not used, as len is a multiple of the factor and the
            // caller knows len / factor.
            dsp::SampleDown(work[c], static_cast<int>(len), to[c], &kept, static_cast<int>(ready[c]->factor_),
                            &ready[c]->phase_);
        }
    }
}

void CSrc::UpChannels(CSrc* const* converters, float* const* dst, const float* const* src, ULONG count, ULONG len) {
    // Channels run together share one length: converters of mixed factors
    // run one by one.
    for (ULONG c = 1; c < count; ++c) {
        if (converters[c]->factor_ == converters[0]->factor_) continue;
        // The recursion ends at once, since a count of 1 never enters the outer loop.
        for (ULONG i = 0; i < count; ++i) UpChannels(converters + i, dst + i, src + i, 1, len);
        return;
    }
    for (ULONG first = 0; first < count; first += kMaxChannels) {
        CSrc* ready[kMaxChannels];
        float* to[kMaxChannels];
        const float* from[kMaxChannels];
        ULONG n = Ready(converters + first, dst + first, src + first, count - first, ready, to, from);
        CLinearPhaseIir* filters[kMaxChannels];
        const float* work[kMaxChannels];
        ULONG length = 0;
        ULONG kept = 0;
        for (ULONG c = 0; c < n; ++c) {
            const ULONG total = len * ready[c]->factor_;
            // Tested in 64 bits because total may wrap; total is used only once the product is
            // known to fit. At factor 2, a len of 2048 passes and 2049 is skipped.
            if (static_cast<ULONGLONG>(len) * ready[c]->factor_ > kWorkLength) continue;
            length = total;
            // Factor 1 adds no samples: filtered straight from the source.
            const float* buffer = from[c];
            if (ready[c]->factor_ != 1) {
                float* stuffed = ready[c]->work_.Get();
                std::memset(stuffed, 0, total * sizeof(float));
                int made = 0;
                dsp::SampleUp(from[c], static_cast<int>(len), stuffed, &made, static_cast<int>(ready[c]->factor_),
                              &ready[c]->phase_);
                buffer = stuffed;
            }
            // A second packing, over the same arrays. kept never exceeds c, so no entry is
            // overwritten before it has been read.
            filters[kept] = ready[c]->up_;
            work[kept] = buffer;
            ready[kept] = ready[c];
            to[kept] = to[c];
            ++kept;
        }
        n = kept;
        // One length serves the group because the factors are equal. It may reach 4096, which the
        // filter splits into blocks of 1024.
        CLinearPhaseIir::ProcessChannels(filters, to, work, n, length);
        for (ULONG c = 0; c < n; ++c) {
            if (ready[c]->factor_ == 1) continue;
            // The inserted zeros lower the level by the factor: 1, 1 becomes 1, 0, 1, 0, which the
            // low-pass smooths to 0.5, and times 2 restores 1.
            for (ULONG i = 0; i < length; ++i) to[c][i] *= static_cast<float>(ready[c]->factor_);
        }
    }
}
