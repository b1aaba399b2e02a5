#pragma once
// CEffectProcessor: a linked-channel look-ahead peak limiter with a fixed
// linear pre-gain, in place on non-interleaved float channels (up to eight),
// in blocks of 128 samples. Output sample s is the limited input sample
// s - 256 however the stream is divided into calls; the first 256 samples
// after Reset are silence.
//
// Block k's peak (held over a window of 20 blocks) sets the gain applied to
// block k - 1, so every block is attenuated before its own peak reaches the
// output; an attack completes within one block, a release rises by
// (target - gain) / 10240 per sample.
//
// The owner allocates the object from non-paged pool (zero-filled) and calls,
// in this order: Init, SetProcessMode(0), SetPreGain, SetCeiling; SetFormat
// before streaming, Reset when streaming stops. No lock of its own: the owner
// serialises every call. Everything but Init runs at up to DISPATCH_LEVEL and
// never allocates or waits.
//
// An object whose Init failed stays uninitialised and passes audio through
// unchanged (neither delayed nor limited); so does a format of more than eight
// channels, which no stream of the driver carries.
#include "driver/adapter/pool_array.h"
#include "driver/adapter/pool_object.h"
#include "platform/portcls/ks_types.h"

class CEffectProcessor : public CPoolObject {
public:
    static constexpr ULONG kMaxChannels = 8;
    static constexpr ULONG kBlockFrames = 128;
    static constexpr ULONG kDelayFrames = 2 * kBlockFrames;
    static constexpr ULONG kHistoryBlocks = 200;
    static constexpr ULONG kHoldBlocks = 20;  // the newest block and the 19 before it
    static constexpr ULONG kReleaseFrames = 10240;

    CEffectProcessor();
    ~CEffectProcessor() = default;

    // An owner's limiter, ready to run: allocated (non-paged, `tag`),
    // initialised, mode 0, the pre-gain, ceiling 1.0. Null when the object or
    // its rings could not be had: a limiter without rings would pass its
    // stream undelayed and unlimited while looking present. PASSIVE_LEVEL.
    static CEffectProcessor* CreateReady(ULONG tag, float preGain);
    CEffectProcessor(const CEffectProcessor&) = delete;
    CEffectProcessor& operator=(const CEffectProcessor&) = delete;

    // Allocates the rings of all eight channels (tag "DSPs") and resets; 1 on
    // success, 0 when a ring could not be had (rings already obtained are kept
    // until destruction, and a later Init tries again). PASSIVE_LEVEL.
    int Init();
    bool IsInitialised() const { return initialised_ != 0; }

    // Reset, then keep the format (only its channel count is used).
    void SetFormat(const WAVEFORMATEXTENSIBLE& format);
    void SetProcessMode(ULONG mode);
    // Pre-gain and applied gain of every channel.
    void SetPreGain(float gain);
    void SetCeiling(float ceiling);
    // Clears the rings and the peak history; gains, ceiling and format stay.
    void Reset();

    // Limits `frames` frames of the format's channels in place; `channels`
    // holds one buffer per channel of the format.
    void Process(float* const* channels, ULONG frames);
    // The same for a caller that discards the channels from `outputChannels`
    // on: they still set the linked gain but are left as they were. The
    // caller keeps the count for the stream (from SetFormat or Reset on): a
    // channel's delayed samples are kept only while it is output.
    void Process(float* const* channels, ULONG frames, ULONG outputChannels);

    // The gain in force at the end of the last block, per channel.
    float AppliedGain(ULONG channel) const { return appliedGain_[channel]; }

private:
    void ProcessBlock();
    void AnalyzePeaks(ULONG inputHalf);
    float BlockPeak(const float* block) const;
    void ApplyGain(ULONG channel, float target, const float* source, float* destination);
    void ComputeRamp(float g, float target, bool first);
    void SetFirstBlockFlags();
    ULONG ActiveChannels() const;

    WAVEFORMATEXTENSIBLE format_{};
    LONG initialised_ = 0;
    // Each ring holds two halves of kBlockFrames: half 0 and half 1.
    PoolArray<float> inputRing_[kMaxChannels];
    PoolArray<float> outputRing_[kMaxChannels];
    ULONG half_ = 0;
    ULONG fillPosition_ = 0;  // advances and wraps together with the read position
    ULONG readPosition_ = 0;
    float preGain_[kMaxChannels] = {};
    float appliedGain_[kMaxChannels] = {};
    float targetGain_[kMaxChannels] = {};
    LONG firstBlock_[kMaxChannels] = {};  // nonzero: the next rise completes within one block
    float peakHistory_[kMaxChannels][kHistoryBlocks] = {};
    ULONG historyWrite_ = 0;
    ULONG outputChannels_ = 0;  // of the call in progress
    float ceiling_ = 1.0f;
    ULONG mode_ = 0;
    // The last ramp of this block: from `start` to `target`, the gain of
    // every sample, and the gain in force after it.
    struct Ramp {
        float start = 0.0f;
        float target = 0.0f;
        bool first = false;
        bool valid = false;
        float end = 0.0f;
        float gains[kBlockFrames] = {};
    } ramp_;
};
