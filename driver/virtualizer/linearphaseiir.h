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
// has none, and its Filter leaves the output untouched.
//
// Construction and SetCoefficients allocate (PASSIVE_LEVEL); Process never
// allocates or waits.
#include "driver/adapter/pool_array.h"
#include "driver/adapter/pool_object.h"
#include "platform/dsp/iir_filter.h"

class CIirSection {
public:
    CIirSection() = default;
    ~CIirSection() = default;
    CIirSection(const CIirSection&) = delete;
    CIirSection& operator=(const CIirSection&) = delete;

    // Replaces the state with a zeroed one for `factor`; false when the
    // factor has no coefficients or the kit had no memory (no state then).
    bool Create(ULONG factor);
    bool HasState() const { return state_ != nullptr; }
    dsp::IirFilter* State() const { return state_.get(); }
    // dst = the filtered src (dst may be src).
    void Filter(float* dst, const float* src, ULONG length);
    dsp::Status LastStatus() const { return status_; }

private:
    dsp::IirFilterPtr state_;
    dsp::Status status_ = dsp::Status::Ok;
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

    // Both sections anew for `factor`; false when either has no state.
    bool SetCoefficients(ULONG factor);
    // Buffers and both sections exist.
    bool IsReady() const { return buffers_ && forward_.HasState() && backward_.HasState(); }
    // dst = src delayed by 64 and filtered (dst may be src). A length above
    // kMaxBlock runs as several blocks. Not ready: dst untouched.
    void Process(float* dst, const float* src, ULONG length);
    // Process of each filters[i] on src[i] into dst[i], i < count, the
    // channels' recursions run together (what a multi-channel stream wants);
    // the results are those of one Process call per filter.
    static void ProcessChannels(CLinearPhaseIir* const* filters, float* const* dst, const float* const* src,
                                ULONG count, ULONG length);

private:
    static constexpr ULONG kMaxChannels = 8;
    static void ProcessBlock(CLinearPhaseIir* const* filters, float* const* dst, const float* const* src, ULONG count,
                             ULONG offset, ULONG length);
    float* Forward() const { return buffers_.Get(); }
    float* Reversed() const { return buffers_.Get() + (kHistory + kMaxBlock); }
    float* Backward() const { return buffers_.Get() + 2 * (kHistory + kMaxBlock); }

    PoolArray<float> buffers_;  // forward, reversed and backward, kHistory + kMaxBlock each
    CIirSection forward_;
    CIirSection backward_;
};
