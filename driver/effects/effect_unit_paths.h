#pragma once
// CEffectUnitPaths: what the two software effect units share on top of the
// enable hand-over of CUacEffectUnit. Each block is copied into a dry set,
// folded to stereo, and a wet set that the unit's core renders; each set runs
// through its own limiter, and the unit outputs one or the other by its
// effective enable, with a 2 ms fade out and a 2 ms fade in (channels 0 and 1)
// in the block that takes an enable change.
//
// Everything is allocated by the unit's Init (the sets with tag "DoHP", the
// limiters with "ULVO"). A unit that lacks any part (an allocation or a
// limiter's Init failed) leaves every block as it was: Process, SetFormat
// and Reset skip what is missing. Process runs under the unit's spin lock at
// up to DISPATCH_LEVEL and never allocates.
//
// The dry path is not rendered while the wet set is the output and no fade
// runs; the dry buffers' tails keep the last kHistoryFrames input frames
// meanwhile, and the next fade restarts the dry limiter and renders that
// history first, so that its look-ahead and gain hold the recent signal when
// the dry path fades in. A dry path not rendered since the stream's start
// (SetFormat or a limiter reset) whose every frame the history still holds
// renders them all and gives the bits it would have given had it run
// throughout; an older history is rendered with its start ramped in. The wet
// path always runs: the cores remember a sound for longer than any history
// worth keeping (the room model's reverberation for seconds), and a core
// restarted at a switch-on would take that long to sound as it does when it
// has run throughout.

// Output channels 0 and 1 that carry a fold or render of the other channels
// take those channels' place: the others are cleared on copy-back, so a later
// unit of the chain never adds them a second time.
#include "driver/adapter/pool_array.h"
#include "driver/effects/effect_processor.h"
#include "driver/effects/effects_pool_tags.h"
#include "driver/usb/uac_effect_unit.h"

class CEffectUnitPaths : public CUacEffectUnit {
public:
    static constexpr ULONG kMaxChannels = 8;
    static constexpr ULONG kBlockFrames = 512;
    // Input kept for the dry path's restart: several times the limiter's
    // look-ahead, so that its gain settles before the fade.
    static constexpr ULONG kHistoryFrames = 4 * kBlockFrames;
    // The first frames of an older history rise from silence, so that the
    // restarted limiter meets no step.
    static constexpr ULONG kHistoryRampFrames = 256;

    CEffectUnitPaths(PUNKNOWN outerUnknown, ULONG id);
    ~CEffectUnitPaths() override;

    NTSTATUS ResetLimiters() override;
    NTSTATUS Process(const WAVEFORMATEXTENSIBLE* format, PVOID data, ULONG frames) override;

    // Integer PCM: tag 1, or extensible with a sub-format whose first 16 bits are 1.
    static bool IsPcm(const WAVEFORMATEXTENSIBLE& format);
    // The fade length of a rate: 2 ms, 2 x (rate / 1000) samples.
    static ULONG FadeFrames(ULONG sampleRate) { return 2 * (sampleRate / 1000); }

    // Every part was made: the unit processes audio.
    bool IsComplete() const;
    LONG FadeState() const { return fadeState_; }

protected:
    // Allocates the dry set, then the wet set; false when a buffer is missing.
    bool AllocateSets();
    // Makes one limiter (kept null when it or its rings could not be had).
    static CEffectProcessor* MakeLimiter(float preGain) {
        return CEffectProcessor::CreateReady(effects_tags::kUnitParts, preGain);
    }
    // Reports on the debug output which parts a partly built unit lacks.
    void ReportMissingParts(const char* unitName);

    // The unit's own parts of a block.
    virtual bool HasCore() const = 0;
    virtual void RenderWet(float* const* wet, ULONG frames) = 0;
    // A guard added to every input sample on its way into both sets.
    virtual float InputBias() const { return 0.0f; }
    // The wet output's channels 0 and 1 render channels 2 ... count - 1.
    virtual bool WetCarriesOthers(ULONG channelCount) const = 0;

    void SetLimiterFormats(const WAVEFORMATEXTENSIBLE& format);
    void ResetLimiterStates();

    CEffectProcessor* wetLimiter_ = nullptr;
    CEffectProcessor* dryLimiter_ = nullptr;
    WAVEFORMATEXTENSIBLE format_{};

private:
    void Fade(float* const* output, ULONG frames, LONG state) const;
    // The dry path: the fold and its limiter.
    void RenderDry(ULONG count, ULONG frames);
    // Restarts the dry path after blocks it was not rendered in.
    void RestartDry(ULONG count);
    void KeepHistory(float* const* channels, ULONG count, ULONG frames, float bias);
    void ClearHistory();

    PoolArray<float> dryBuffers_[kMaxChannels];
    PoolArray<float> wetBuffers_[kMaxChannels];
    float* dry_[kMaxChannels] = {};
    float* wet_[kMaxChannels] = {};
    float* history_[kMaxChannels] = {};  // the tails of the dry buffers
    ULONG historyAt_ = 0;                // the next frame written, oldest first from here
    ULONG historyFrames_ = 0;            // frames kept since the stream's start, up to kHistoryFrames + 1
    bool dryRunSinceStart_ = false;      // the dry path rendered a block since the stream's start
    bool dryCurrent_ = true;             // the dry path rendered every block since its last restart
};
