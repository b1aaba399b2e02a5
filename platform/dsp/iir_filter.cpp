/*
 * Runs recursive filters in double precision, one channel at a time or several side by side.
 * Create normalises the coefficients, and Filter carries state_ from sample to sample and call to
 * call. FilterChannels groups neighbouring filters of equal order and runs third-order groups in
 * lanes, loading their states before and storing them after; other orders go through Filter.
 */
#include "platform/dsp/iir_filter.h"

#include <new>

#include "platform/dsp/memory.h"

namespace dsp {

std::size_t IirFilter::AllocationBytes() { return sizeof(IirFilter); }

Status IirFilter::Create(const float* taps, int order, IirFilter** filter) {
    if (!taps || !filter) return Status::NullPointer;
    *filter = nullptr;
    if (order < 1 || order > kMaxOrder) return Status::BadSize;
    // taps holds order + 1 feed-forward values, then order + 1 feedback values, the first of which
    // divides them all. Order 1 with {2, 4, 2, 1} gives b = {1, 2} and a = {1, 0.5}.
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
        // Ascending k matters: each entry takes state_[k + 1] as the previous sample left it. With
        // b = {1, 2}, a = {1, 0.5} and zero state, inputs 1, 0 give outputs 1, 1.5. Feedback uses
        // the unrounded double y, not the float stored in dst.
        for (int k = 0; k < last; ++k) state_[k] = b_[k + 1] * x - a_[k + 1] * y + state_[k + 1];
        state_[last] = b_[order_] * x - a_[order_] * y;
        dst[n] = static_cast<float>(y);
    }
    return Status::Ok;
}

namespace {

constexpr int kLanes = 8;

// Third order, the converters' filters: the lanes' states and coefficients
// side by side, so the lane loop runs as vector code.
void FilterLanesOrder3(const double (&b)[kLanes][4], const double (&a)[kLanes][4], double (&state)[kLanes][3],
                       const float* const* src, float* const* dst, int lanes, int length) {
    alignas(32) double b0[kLanes], b1[kLanes], b2[kLanes], b3[kLanes], a1[kLanes], a2[kLanes], a3[kLanes];
    alignas(32) double s0[kLanes], s1[kLanes], s2[kLanes], x[kLanes] = {}, y[kLanes];
    for (int l = 0; l < kLanes; ++l) {
        // The caller leaves unused lanes unset, so they are zeroed here rather than read. The
        // inner loop can then always run all kLanes.
        const bool used = l < lanes;
        b0[l] = used ? b[l][0] : 0.0, b1[l] = used ? b[l][1] : 0.0, b2[l] = used ? b[l][2] : 0.0;
        b3[l] = used ? b[l][3] : 0.0, a1[l] = used ? a[l][1] : 0.0, a2[l] = used ? a[l][2] : 0.0;
        a3[l] = used ? a[l][3] : 0.0;
        s0[l] = used ? state[l][0] : 0.0, s1[l] = used ? state[l][1] : 0.0, s2[l] = used ? state[l][2] : 0.0;
    }
    for (int n = 0; n < length; ++n) {
        for (int l = 0; l < lanes; ++l) x[l] = src[l][n];
        for (int l = 0; l < kLanes; ++l) {
            const double out = b0[l] * x[l] + s0[l];
            s0[l] = b1[l] * x[l] - a1[l] * out + s1[l];
            s1[l] = b2[l] * x[l] - a2[l] * out + s2[l];
            s2[l] = b3[l] * x[l] - a3[l] * out;
            y[l] = out;
        }
        for (int l = 0; l < lanes; ++l) dst[l][n] = static_cast<float>(y[l]);
    }
    for (int l = 0; l < lanes; ++l) state[l][0] = s0[l], state[l][1] = s1[l], state[l][2] = s2[l];
}

}  // namespace

// Up to kLanes filters of one order at a time, their states in locals; the
// arithmetic per lane is Filter's, term for term, so results are identical.
Status IirFilter::FilterChannels(IirFilter* const* filters, const float* const* src, float* const* dst, int count,
                                 int length) {
    if (!filters || !src || !dst) return Status::NullPointer;
    if (count < 0 || length < 1) return Status::BadSize;
    // Every pointer is checked before any filter runs, so a null late in the list leaves no
    // earlier state advanced.
    for (int i = 0; i < count; ++i)
        if (!filters[i] || !src[i] || !dst[i]) return Status::NullPointer;
    for (int first = 0; first < count;) {
        const int order = filters[first]->order_;
        // A batch ends at kLanes or at a change of order: orders 3, 3, 2, 3 run as batches of 2, 1
        // and 1.
        int lanes = 1;
        while (lanes < kLanes && first + lanes < count && filters[first + lanes]->order_ == order) ++lanes;
        if (order == 3) {
            double b[kLanes][4], a[kLanes][4], state[kLanes][3];
            for (int l = 0; l < lanes; ++l) {
                const IirFilter& f = *filters[first + l];
                for (int k = 0; k < 4; ++k) b[l][k] = f.b_[k], a[l][k] = f.a_[k];
                for (int k = 0; k < 3; ++k) state[l][k] = f.state_[k];
            }
            FilterLanesOrder3(b, a, state, src + first, dst + first, lanes, length);
            // Each lane worked on its own copy of the state, so a filter must not appear twice in
            // a batch: the last copy would win.
            for (int l = 0; l < lanes; ++l)
                for (int k = 0; k < 3; ++k) filters[first + l]->state_[k] = state[l][k];
        } else {
            // The status can be ignored, as the pointers and length Filter would reject were
            // checked above.
            for (int l = 0; l < lanes; ++l) filters[first + l]->Filter(src[first + l], dst[first + l], length);
        }
        first += lanes;
    }
    return Status::Ok;
}

}  // namespace dsp
