/*
 * Stretches or thins a stream by a whole factor, one call's buffer at a time. Check runs first in
 * both directions and rejects a phase outside the group; the caller's phase variable is the sole
 * state between calls.
 */
#include "platform/dsp/resampling.h"

#include <cstring>
#include <limits>

namespace dsp {
namespace {

Status Check(const float* src, int srcLength, const float* dst, const int* dstLength, int factor, const int* phase) {
    if (!src || !dst || !dstLength || !phase) return Status::NullPointer;
    if (srcLength < 1) return Status::BadSize;
    if (factor < 1 || *phase < 0 || *phase >= factor) return Status::BadArgument;
    return Status::Ok;
}

}  // namespace

Status SampleUp(const float* src, int srcLength, float* dst, int* dstLength, int factor, int* phase) {
    if (Status s = Check(src, srcLength, dst, dstLength, factor, phase); s != Status::Ok) return s;
    // Tested by division so that the product below cannot overflow int.
    if (srcLength > std::numeric_limits<int>::max() / factor) return Status::BadSize;
    const int length = srcLength * factor;
    // src must not overlap dst, or this clear would wipe input that is still to be read.
    std::memset(dst, 0, sizeof(float) * static_cast<std::size_t>(length));
    for (int i = 0; i < srcLength; ++i) dst[i * factor + *phase] = src[i];
    *dstLength = length;
    return Status::Ok;
}

Status SampleDown(const float* src, int srcLength, float* dst, int* dstLength, int factor, int* phase) {
    if (Status s = Check(src, srcLength, dst, dstLength, factor, phase); s != Status::Ok) return s;
    int kept = 0;
    long i = *phase;
    // With 10 samples, factor 4 and phase 1 this keeps 1, 5 and 9 and leaves i at 13, so the next
    // phase is 3. If the phase lies beyond a short input, nothing is kept and it drops by
    // srcLength.
    for (; i < srcLength; i += factor) dst[kept++] = src[i];
    *dstLength = kept;
    *phase = static_cast<int>(i - srcLength);
    return Status::Ok;
}

}  // namespace dsp
