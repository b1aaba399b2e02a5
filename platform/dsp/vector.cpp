#include "platform/dsp/vector.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "platform/dsp/kernel_accesses.h"

// The element-wise loops are left to the compiler's vectoriser (they are plain
// enough that it does as well as hand-written code); the reductions are
// written out with SSE2 because a float reduction is never vectorised for us.
// Each operation goes over its vectors once, every element of every block of
// audio: the ThreadSanitizer build compiles this unit uninstrumented, and
// each call, once its checks pass, reports the vectors it reads and writes
// whole (kernel_accesses.h).

namespace dsp {
namespace {

bool Bad(const void* p) { return p == nullptr; }

std::size_t Bytes(int length) { return static_cast<std::size_t>(length) * sizeof(float); }
void Reads(const float* src, int length) { KernelReads(src, Bytes(length)); }
void Writes(float* dst, int length) { KernelWrites(dst, Bytes(length)); }
// A source that is the destination is told as written only: a byte both
// read and written counts as written, and telling its read as well could
// displace, in the sanitizer's record, another thread's access that the
// write would have met.
void ReadsAndWrites(const float* src, float* dst, int length) {
    if (src != dst) Reads(src, length);
    Writes(dst, length);
}
void ReadsTwoWritesOne(const float* a, const float* b, float* dst, int length) {
    if (b != dst) Reads(b, length);
    ReadsAndWrites(a, dst, length);
}
void ReducesInto(const float* src, int length, float* result) {
    Reads(src, length);
    KernelWrites(result, sizeof *result);
}

template <class... P>
Status Check(int length, const P*... pointers) {
    if ((Bad(pointers) || ...)) return Status::NullPointer;
    return length < 1 ? Status::BadSize : Status::Ok;
}

// Reduction of `length` floats with `op` over two four-lane accumulators (from
// eight elements on), seeded with the first elements so that no identity
// value is needed.
template <class VectorOp, class ScalarOp>
float Reduce(const float* src, int length, VectorOp vop, ScalarOp sop, __m128 (*map)(__m128), float (*mapScalar)(float)) {
    int i = 1;
    float result = mapScalar(src[0]);
    if (length >= 8) {
        __m128 acc0 = map(_mm_loadu_ps(src));
        __m128 acc1 = map(_mm_loadu_ps(src + 4));
        for (i = 8; i + 8 <= length; i += 8) {
            acc0 = vop(acc0, map(_mm_loadu_ps(src + i)));
            acc1 = vop(acc1, map(_mm_loadu_ps(src + i + 4)));
        }
        acc0 = vop(acc0, acc1);
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, acc0);
        result = sop(sop(lanes[0], lanes[1]), sop(lanes[2], lanes[3]));
    }
    for (; i < length; ++i) result = sop(result, mapScalar(src[i]));
    return result;
}

__m128 Identity(__m128 v) { return v; }
float IdentityScalar(float v) { return v; }
__m128 AbsVector(__m128 v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }
float AbsScalar(float v) { return std::fabs(v); }

}  // namespace

Status Set(float value, float* dst, int length) {
    if (Status s = Check(length, dst); s != Status::Ok) return s;
    Writes(dst, length);
    for (int i = 0; i < length; ++i) dst[i] = value;
    return Status::Ok;
}

// +0.0f is all zero bits: one memset, where the loop costs a check per
// element in a build that instruments loops (coverage, sanitizers).
Status Zero(float* dst, int length) {
    if (Status s = Check(length, dst); s != Status::Ok) return s;
    std::memset(dst, 0, static_cast<size_t>(length) * sizeof(float));
    return Status::Ok;
}

Status Copy(const float* src, float* dst, int length) {
    if (Status s = Check(length, src, dst); s != Status::Ok) return s;
    std::memmove(dst, src, static_cast<size_t>(length) * sizeof(float));
    return Status::Ok;
}

Status Flip(const float* src, float* dst, int length) {
    if (Status s = Check(length, src, dst); s != Status::Ok) return s;
    ReadsAndWrites(src, dst, length);
    if (src == dst) {
        for (int i = 0, j = length - 1; i < j; ++i, --j) std::swap(dst[i], dst[j]);
    } else {
        for (int i = 0; i < length; ++i) dst[i] = src[length - 1 - i];
    }
    return Status::Ok;
}

Status Add(const float* a, const float* b, float* dst, int length) {
    if (Status s = Check(length, a, b, dst); s != Status::Ok) return s;
    ReadsTwoWritesOne(a, b, dst, length);
    for (int i = 0; i < length; ++i) dst[i] = a[i] + b[i];
    return Status::Ok;
}

Status Subtract(const float* a, const float* b, float* dst, int length) {
    if (Status s = Check(length, a, b, dst); s != Status::Ok) return s;
    ReadsTwoWritesOne(a, b, dst, length);
    for (int i = 0; i < length; ++i) dst[i] = a[i] - b[i];
    return Status::Ok;
}

Status Multiply(const float* a, const float* b, float* dst, int length) {
    if (Status s = Check(length, a, b, dst); s != Status::Ok) return s;
    ReadsTwoWritesOne(a, b, dst, length);
    for (int i = 0; i < length; ++i) dst[i] = a[i] * b[i];
    return Status::Ok;
}

Status AddInPlace(const float* src, float* srcDst, int length) { return Add(srcDst, src, srcDst, length); }

Status AddConstant(const float* src, float value, float* dst, int length) {
    if (Status s = Check(length, src, dst); s != Status::Ok) return s;
    ReadsAndWrites(src, dst, length);
    for (int i = 0; i < length; ++i) dst[i] = src[i] + value;
    return Status::Ok;
}

Status AddConstantInPlace(float value, float* srcDst, int length) { return AddConstant(srcDst, value, srcDst, length); }

Status MultiplyByConstant(const float* src, float value, float* dst, int length) {
    if (Status s = Check(length, src, dst); s != Status::Ok) return s;
    ReadsAndWrites(src, dst, length);
    for (int i = 0; i < length; ++i) dst[i] = src[i] * value;
    return Status::Ok;
}

Status MultiplyByConstantInPlace(float value, float* srcDst, int length) {
    return MultiplyByConstant(srcDst, value, srcDst, length);
}

Status AddProductWithConstant(const float* src, float value, float* srcDst, int length) {
    if (Status s = Check(length, src, srcDst); s != Status::Ok) return s;
    ReadsAndWrites(src, srcDst, length);
    for (int i = 0; i < length; ++i) srcDst[i] += src[i] * value;
    return Status::Ok;
}

Status AbsInPlace(float* srcDst, int length) {
    if (Status s = Check(length, srcDst); s != Status::Ok) return s;
    Writes(srcDst, length);
    for (int i = 0; i < length; ++i) srcDst[i] = std::fabs(srcDst[i]);
    return Status::Ok;
}

Status Max(const float* src, int length, float* max) {
    if (Status s = Check(length, src, max); s != Status::Ok) return s;
    ReducesInto(src, length, max);
    *max = Reduce(src, length, [](__m128 a, __m128 b) { return _mm_max_ps(a, b); }, [](float a, float b) { return a > b ? a : b; }, Identity, IdentityScalar);
    return Status::Ok;
}

Status Min(const float* src, int length, float* min) {
    if (Status s = Check(length, src, min); s != Status::Ok) return s;
    ReducesInto(src, length, min);
    *min = Reduce(src, length, [](__m128 a, __m128 b) { return _mm_min_ps(a, b); }, [](float a, float b) { return a < b ? a : b; }, Identity, IdentityScalar);
    return Status::Ok;
}

Status Sum(const float* src, int length, float* sum) {
    if (Status s = Check(length, src, sum); s != Status::Ok) return s;
    ReducesInto(src, length, sum);
    *sum = Reduce(src, length, [](__m128 a, __m128 b) { return _mm_add_ps(a, b); }, [](float a, float b) { return a + b; }, Identity, IdentityScalar);
    return Status::Ok;
}

Status MaxAbs(const float* src, int length, float* maxAbs) {
    if (Status s = Check(length, src, maxAbs); s != Status::Ok) return s;
    ReducesInto(src, length, maxAbs);
    *maxAbs = Reduce(src, length, [](__m128 a, __m128 b) { return _mm_max_ps(a, b); }, [](float a, float b) { return a > b ? a : b; }, AbsVector, AbsScalar);
    return Status::Ok;
}

}  // namespace dsp
