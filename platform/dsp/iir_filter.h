#pragma once
// IIR filter in direct form with its state kept across calls:
//   a0 y[n] = sum_{k=0..order} b[k] x[n-k] - sum_{k=1..order} a[k] y[n-k]
// created with a zeroed delay line. The taps are given as b0..bN, a0..aN
// (2 * (order + 1) floats); a0 must not be zero. The recursion runs in double
// (transposed direct form II), so low cut-offs keep their accuracy.
#include <cstddef>
#include <memory>

#include "platform/dsp/status.h"

namespace dsp {

class IirFilter {
public:
    static constexpr int kMaxOrder = 8;

    static Status Create(const float* taps, int order, IirFilter** filter);
    static void Destroy(IirFilter* filter);
    static std::size_t AllocationBytes();

    // src and dst may be the same buffer.
    Status Filter(const float* src, float* dst, int length);
    // Filters src[i] into dst[i] with filters[i], i < count, each exactly as
    // its own Filter call would; the channels advance together, so their
    // recursions overlap instead of each waiting on its own last output.
    // Every filter must be distinct; src[i] and dst[i] may be one buffer.
    static Status FilterChannels(IirFilter* const* filters, const float* const* src, float* const* dst, int count,
                                 int length);

private:
    IirFilter() = default;
    ~IirFilter() = default;

    int order_ = 0;
    double b_[kMaxOrder + 1] = {};
    double a_[kMaxOrder + 1] = {};  // a_[0] unused (normalised to 1)
    double state_[kMaxOrder] = {};
};

struct IirFilterDeleter {
    void operator()(IirFilter* filter) const { IirFilter::Destroy(filter); }
};
using IirFilterPtr = std::unique_ptr<IirFilter, IirFilterDeleter>;

}  // namespace dsp
