#include "platform/dsp/iir_filter.h"

#include <new>

#include "platform/dsp/memory.h"

namespace dsp {

std::size_t IirFilter::AllocationBytes() { return sizeof(IirFilter); }

Status IirFilter::Create(const float* taps, int order, IirFilter** filter) {
    if (!taps || !filter) return Status::NullPointer;
    *filter = nullptr;
    if (order < 1 || order > kMaxOrder) return Status::BadSize;
    const double a0 = taps[order + 1];
    if (a0 == 0.0) return Status::BadArgument;
    void* block = KitAllocate(sizeof(IirFilter));
    if (!block) return Status::NoMemory;
    auto* f = new (block) IirFilter;
    f->order_ = order;
    for (int k = 0; k <= order; ++k) {
        f->b_[k] = taps[k] / a0;
        f->a_[k] = taps[order + 1 + k] / a0;
    }
    *filter = f;
    return Status::Ok;
}

void IirFilter::Destroy(IirFilter* filter) {
    if (!filter) return;
    filter->~IirFilter();
    KitFree(filter);
}

Status IirFilter::Filter(const float* src, float* dst, int length) {
    if (!src || !dst) return Status::NullPointer;
    if (length < 1) return Status::BadSize;
    const int last = order_ - 1;
    for (int n = 0; n < length; ++n) {
        const double x = src[n];
        const double y = b_[0] * x + state_[0];
        for (int k = 0; k < last; ++k) state_[k] = b_[k + 1] * x - a_[k + 1] * y + state_[k + 1];
        state_[last] = b_[order_] * x - a_[order_] * y;
        dst[n] = static_cast<float>(y);
    }
    return Status::Ok;
}

}  // namespace dsp
