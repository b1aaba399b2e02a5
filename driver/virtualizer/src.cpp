#include "driver/virtualizer/src.h"

#include <cstring>

#include "driver/virtualizer/virtualizer_pool_tags.h"
#include "platform/dsp/resampling.h"
#include "platform/dsp/vector.h"

namespace {

CLinearPhaseIir* MakeFilter(ULONG factor) {
    CLinearPhaseIir* filter = new (NonPagedPool, virtualizer_tags::kApp) CLinearPhaseIir;
    if (filter != nullptr) filter->SetCoefficients(factor);
    return filter;
}

}  // namespace

LONG CSrc::DirectionOf(ULONG deviceRate, ULONG internalRate) {
    return deviceRate > internalRate ? 1 : deviceRate < internalRate ? -1 : 0;
}

ULONG CSrc::FactorOf(ULONG deviceRate, ULONG internalRate) {
    if (deviceRate == 0 || internalRate == 0) return 0;
    return deviceRate >= internalRate ? deviceRate / internalRate : internalRate / deviceRate;
}

CSrc::CSrc(ULONG deviceRate, ULONG internalRate)
    : internalRate_(internalRate),
      deviceRate_(deviceRate),
      direction_(DirectionOf(deviceRate, internalRate)),
      factor_(FactorOf(deviceRate, internalRate)) {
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
    if (!IsReady() || len > CLinearPhaseIir::kMaxBlock) return;
    down_->Process(work_.Get(), src, len);
    int kept = 0;
    dsp::SampleDown(work_.Get(), static_cast<int>(len), dst, &kept, static_cast<int>(factor_), &phase_);
}

void CSrc::Up(float* dst, const float* src, ULONG len) {
    if (!IsReady() || static_cast<ULONGLONG>(len) * factor_ > kWorkLength) return;
    const ULONG n = len * factor_;
    std::memset(work_.Get(), 0, n * sizeof(float));
    int made = 0;
    dsp::SampleUp(src, static_cast<int>(len), work_.Get(), &made, static_cast<int>(factor_), &phase_);
    up_->Process(dst, work_.Get(), n);
    for (ULONG i = 0; i < n; ++i) dst[i] *= static_cast<float>(factor_);
}
