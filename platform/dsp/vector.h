#pragma once
// Element-wise operations on 32-bit float vectors. Every operation checks its
// pointers and length (length >= 1) first and returns a status; on failure
// nothing is written. "InPlace" forms update their first vector.
#include "platform/dsp/status.h"

namespace dsp {

Status Set(float value, float* dst, int length);
Status Zero(float* dst, int length);
Status Copy(const float* src, float* dst, int length);
// dst[i] = src[length - 1 - i]; src and dst may be the same vector.
Status Flip(const float* src, float* dst, int length);

// dst = a + b, dst = a - b, dst = a * b (dst may be a or b).
Status Add(const float* a, const float* b, float* dst, int length);
Status Subtract(const float* a, const float* b, float* dst, int length);
Status Multiply(const float* a, const float* b, float* dst, int length);
// srcDst += src
Status AddInPlace(const float* src, float* srcDst, int length);
// dst = src + value; srcDst += value
Status AddConstant(const float* src, float value, float* dst, int length);
Status AddConstantInPlace(float value, float* srcDst, int length);
// dst = src * value; srcDst *= value
Status MultiplyByConstant(const float* src, float value, float* dst, int length);
Status MultiplyByConstantInPlace(float value, float* srcDst, int length);
// srcDst += src * value
Status AddProductWithConstant(const float* src, float value, float* srcDst, int length);
// srcDst = |srcDst|
Status AbsInPlace(float* srcDst, int length);

// Reductions. Sum adds in an order of the kit's choosing (not left to right).
Status Max(const float* src, int length, float* max);
Status Min(const float* src, int length, float* min);
Status Sum(const float* src, int length, float* sum);
Status MaxAbs(const float* src, int length, float* maxAbs);

}  // namespace dsp
