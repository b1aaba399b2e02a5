#pragma once
// Single-rate FIR filter with a delay line kept across calls:
//   y[n] = sum over k of taps[k] * x[n - k],
// where x before the first sample is zero and every call continues the
// stream of the previous one (calls of 1, 100 and 899 samples give exactly the
// output of one call of 1000). The object, its taps and its buffers come from
// the kit's allocator at creation; Filter never allocates.
#include <cstddef>
#include <memory>

#include "platform/dsp/status.h"

namespace dsp {

class FirFilter {
public:
    static constexpr int kMaxTaps = 4096;

    static Status Create(const float* taps, int tapCount, FirFilter** filter);
    static void Destroy(FirFilter* filter);
    static std::size_t AllocationBytes(int tapCount);

    // src and dst may be the same buffer.
    Status Filter(const float* src, float* dst, int length);

    int TapCount() const { return tapCount_; }

private:
    FirFilter(int tapCount, float* reversedTaps, float* history, float* output);
    ~FirFilter() = default;

    int tapCount_;
    float* reversedTaps_;  // taps[tapCount - 1 - j]
    float* history_;       // tapCount - 1 past samples, then the current chunk
    float* output_;        // one chunk of results, padded to whole vectors
};

struct FirFilterDeleter {
    void operator()(FirFilter* filter) const { FirFilter::Destroy(filter); }
};
using FirFilterPtr = std::unique_ptr<FirFilter, FirFilterDeleter>;

namespace fir_sse2 {
void Block(const float* reversedTaps, int tapCount, const float* history, float* output, int count);
}
namespace fir_avx2 {
void Block(const float* reversedTaps, int tapCount, const float* history, float* output, int count);
}

// Samples per internal chunk; outputs are computed in whole vectors of up to
// kFirVectorPad floats beyond it.
constexpr int kFirChunk = 1024;
constexpr int kFirVectorPad = 32;

}  // namespace dsp
