#pragma once
// Real FFT of order 10 (1024 points) to and from the packed spectrum layout
//   [Re0 (DC), Re512 (Nyquist), Re1, Im1, Re2, Im2, ..., Re511, Im511]
// Forward is unscaled; Inverse is scaled by 1/1024, so Inverse(Forward(x)) = x.
// An object holds its tables and its work buffer, both taken from the kit's
// allocator at creation; the transforms themselves never allocate. One
// transform at a time per object.
#include <cstddef>
#include <memory>

#include "platform/dsp/status.h"

namespace dsp {

class FftReal1024 {
public:
    static constexpr int kOrder = 10;
    static constexpr int kLength = 1 << kOrder;

    // Creates a specification for `order` (only 10 exists: BadSize otherwise).
    static Status Create(int order, FftReal1024** fft);
    static void Destroy(FftReal1024* fft);
    // Bytes one object takes from the allocator.
    static std::size_t AllocationBytes();

    // src and dst hold kLength floats and may be the same buffer.
    Status Forward(const float* src, float* dstPacked);
    Status Inverse(const float* srcPacked, float* dst);

    struct Tables;
    struct Work;

private:
    FftReal1024(Tables* tables, Work* work);
    ~FftReal1024() = default;

    Tables* tables_;
    Work* work_;
};

struct FftReal1024Deleter {
    void operator()(FftReal1024* fft) const { FftReal1024::Destroy(fft); }
};
using FftReal1024Ptr = std::unique_ptr<FftReal1024, FftReal1024Deleter>;

}  // namespace dsp
