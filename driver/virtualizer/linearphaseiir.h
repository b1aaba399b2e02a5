#pragma once
// CLinearPhaseIir: the anti-alias and anti-image filter of the rate
// converter. A third-order low-pass section runs forwards over each block and
// a second one backwards over the block and the 64 samples before it, so the
// phase responses cancel at the cost of a fixed delay of 64 samples; the
// magnitude response is the section's squared. Both sections keep their
// states across calls (the backward one too, as the stream's design has it).
//
// CIirSection is one third-order section with the coefficients of a rate
// factor (1: -3 dB at a quarter of the rate; 2: at a sixth); any other factor
// has none, and its Filter leaves the output untouched. It runs the
// section's look-ahead form (iir_lookahead.h), whose serial chain is one
// multiply-add per eight samples; the backward section runs down the
// forward buffer in place of a reversed copy.
//
// Construction allocates (PASSIVE_LEVEL); Process never allocates or waits.
#include "driver/adapter/pool_array.h"
#include "driver/adapter/pool_object.h"
#include "driver/virtualizer/iir_lookahead.h"

class CIirSection {
public:
    static constexpr ULONG kHistory = iir_lookahead::kHistory;

    CIirSection() = default;
    ~CIirSection() = default;
    CIirSection(const CIirSection&) = delete;
    CIirSection& operator=(const CIirSection&) = delete;

    // The form of `factor` with a zeroed history; false (no form) when the
    // factor has no coefficients.
    bool Create(ULONG factor);
    bool HasState() const { return form_.taps != 0; }
    // y[0 .. n) = x[0 .. n) filtered; x and y each have kHistory doubles
    // before them that the call may overwrite. No form: y untouched.
    void Filter(float* y, float* x, ULONG n);
    // The same backwards in time, from x[n - 1] down to x[0]; the kHistory
    // doubles after x[n - 1] and y[n - 1] are the call's to overwrite. A
    // section runs one way only: its history is that way's.
    void FilterBackward(float* y, float* x, ULONG n);

private:
    iir_lookahead::Form form_;
    // The last inputs and outputs, in the order they lie in the buffers.
    float inputs_[kHistory] = {};
    float outputs_[kHistory] = {};
};

class CLinearPhaseIir : public CPoolObject {
public:
    static constexpr ULONG kHistory = 64;
    static constexpr ULONG kMaxBlock = 1024;

    // Allocates and zeroes the three work buffers (tag "USHP").
    CLinearPhaseIir();
    ~CLinearPhaseIir() = default;
    CLinearPhaseIir(const CLinearPhaseIir&) = delete;
    CLinearPhaseIir& operator=(const CLinearPhaseIir&) = delete;

    // Both sections anew for `factor`, from silence (the kept samples too);
    // false when either has no state.
    bool SetCoefficients(ULONG factor);
    // Buffers and both sections exist.
    bool IsReady() const { return buffers_ && forward_.HasState() && backward_.HasState(); }
    // dst = src delayed by 64 and filtered (dst may be src). A length above
    // kMaxBlock runs as several blocks. Not ready: dst untouched.
    void Process(float* dst, const float* src, ULONG length);
    // Process of each ready filters[i] on src[i] into dst[i], i < count, one
    // after another through the first ready filter's work buffers, which so
    // stay in the first-level cache; the same results as one call each.
    static void ProcessChannels(CLinearPhaseIir* const* filters, float* const* dst, const float* const* src,
                                ULONG count, ULONG length);

private:
    // Each buffer has room for a section's history before and after.
    static constexpr ULONG kLead = 32;
    static constexpr ULONG kBufferLength = kLead + kHistory + kMaxBlock + kLead;
    // Blocks of at most kMaxBlock through `work`'s buffers.
    void ProcessThrough(const CLinearPhaseIir& work, float* dst, const float* src, ULONG length);
    void ProcessBlock(const CLinearPhaseIir& work, float* dst, const float* src, ULONG length);
    float* Input() const { return buffers_.Get() + kLead; }
    // The 64 kept samples, then the block's forward-filtered ones.
    float* Forward() const { return buffers_.Get() + kBufferLength + kLead; }
    // The backward section's output at the forward positions.
    float* Backward() const { return buffers_.Get() + 2 * kBufferLength + kLead; }

    PoolArray<float> buffers_;  // input, forward and backward work
    // The last 64 forward-filtered samples of the previous block.
    float kept_[kHistory] = {};
    CIirSection forward_;
    CIirSection backward_;
};
