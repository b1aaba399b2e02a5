/*
 * Runs a block through a wet path, the effect core and its limiter, and a dry path, the stereo
 * fold and its own limiter, then writes one of them, or a fade between the two, back over the
 * stream's buffers. The dry path rests while it is not heard; a ring of recent input is replayed
 * through it when it is needed again. Until all buffers, both limiters and the core exist, Process
 * leaves the audio untouched.
 */
#include "driver/effects/effect_unit_paths.h"

#include <algorithm>
#include <cstring>

#include "driver/effects/dry_mix.h"
#include "driver/effects/effects_pool_tags.h"
#include "platform/dsp/vector.h"
#include "platform/kernel/debug_print.h"

CEffectUnitPaths::CEffectUnitPaths(PUNKNOWN outerUnknown, ULONG id) : CUacEffectUnit(outerUnknown, id) {}

CEffectUnitPaths::~CEffectUnitPaths() {
    delete wetLimiter_;
    delete dryLimiter_;
}

bool CEffectUnitPaths::AllocateSets() {
    bool complete = true;
    for (auto* set : {&dryBuffers_, &wetBuffers_}) {
        // The dry buffers carry the input's history behind their block.
        const ULONG floats = set == &dryBuffers_ ? kBlockFrames + kHistoryFrames : kBlockFrames;
        for (ULONG c = 0; c < kMaxChannels && complete; ++c)
            complete = (*set)[c].Allocate(NonPagedPool, effects_tags::kRoomModel, floats);
    }
    // Runs after a failed allocation too, so that a missing buffer shows as the null pointer
    // IsComplete looks for. The history is no buffer of its own but the tail of the dry one.
    for (ULONG c = 0; c < kMaxChannels; ++c) {
        dry_[c] = dryBuffers_[c].Get();
        wet_[c] = wetBuffers_[c].Get();
        history_[c] = dry_[c] != nullptr ? dry_[c] + kBlockFrames : nullptr;
    }
    ClearHistory();
    return complete;
}

bool CEffectUnitPaths::IsComplete() const {
    for (ULONG c = 0; c < kMaxChannels; ++c) {
        if (dry_[c] == nullptr || wet_[c] == nullptr) return false;
    }
    return wetLimiter_ != nullptr && dryLimiter_ != nullptr && HasCore();
}

void CEffectUnitPaths::ReportMissingParts(const char* unitName) {
    if (IsComplete()) return;
    bool sets = true;
    for (ULONG c = 0; c < kMaxChannels; ++c) sets = sets && dry_[c] != nullptr && wet_[c] != nullptr;
    DbgPrint("%s %lu: built without%s%s%s%s; it passes audio unchanged\n", unitName,
             GetId(),
             sets ? "" : " channel buffers", wetLimiter_ != nullptr ? "" : " wet limiter",
             dryLimiter_ != nullptr ? "" : " dry limiter", HasCore() ? "" : " core");
}

void CEffectUnitPaths::SetLimiterFormats(const WAVEFORMATEXTENSIBLE& format) {
    if (wetLimiter_ != nullptr) wetLimiter_->SetFormat(format);
    if (dryLimiter_ != nullptr) dryLimiter_->SetFormat(format);
    // The limiters have just been reset, so input from before must not be replayed into them.
    ClearHistory();
}

void CEffectUnitPaths::ResetLimiterStates() {
    if (wetLimiter_ != nullptr) wetLimiter_->Reset();
    if (dryLimiter_ != nullptr) dryLimiter_->Reset();
    ClearHistory();
}

void CEffectUnitPaths::ClearHistory() {
    for (float* channel : history_) {
        if (channel != nullptr) std::memset(channel, 0, kHistoryFrames * sizeof(float));
    }
    historyAt_ = 0;
    historyFrames_ = 0;
    dryRunSinceStart_ = false;
}

// The bias is added here as in Process, so a replay feeds the dry path the same values as the live
// block. A run stops at the end of the ring: 128 frames arriving 28 short of it are stored as 28
// there and 100 at the start.
void CEffectUnitPaths::KeepHistory(float* const* channels, ULONG count, ULONG frames, float bias) {
    for (ULONG done = 0; done < frames;) {
        const ULONG run = std::min(frames - done, kHistoryFrames - historyAt_);
        for (ULONG c = 0; c < count; ++c)
            dsp::AddConstant(channels[c] + done, bias, history_[c] + historyAt_, static_cast<int>(run));
        done += run;
        historyAt_ = (historyAt_ + run) % kHistoryFrames;
    }
    // Saturates one above the ring's length: exactly kHistoryFrames still means that nothing was
    // overwritten, one more means that the oldest input is gone.
    historyFrames_ = std::min(historyFrames_ + frames, kHistoryFrames + 1);
}

void CEffectUnitPaths::RenderDry(ULONG count, ULONG frames) {
    dry_mix::MixIntoFront(dry_, count, frames);
    dryLimiter_->Process(dry_, frames);
}

// The history goes through the dry set a block at a time, oldest first (the
// block's input is copied in after); only the limiter's state is kept.
void CEffectUnitPaths::RestartDry(ULONG count) {
    dryLimiter_->Reset();
    // When the ring still holds everything since the start and the dry path has not run, the
    // replay brings the limiter to the state of one that ran all along, so no ramp is needed.
    // Otherwise the whole ring is used and its beginning is ramped up from zero, as it may start
    // in the middle of a sound. With no history yet, the reset is all that happens.
    const bool wholeStream = !dryRunSinceStart_ && historyFrames_ <= kHistoryFrames;
    const ULONG frames = wholeStream ? historyFrames_ : kHistoryFrames;
    const ULONG ramp = wholeStream ? 0 : kHistoryRampFrames;
    // The ring's length is added first to keep the unsigned difference from wrapping. With
    // historyAt_ and frames both 100 the result is 0; for a full ring it is historyAt_, the next
    // place to be overwritten.
    const ULONG oldest = (historyAt_ + kHistoryFrames - frames) % kHistoryFrames;
    for (ULONG first = 0; first < frames; first += kBlockFrames) {
        const ULONG run = std::min(kBlockFrames, frames - first);
        for (ULONG c = 0; c < kMaxChannels; ++c) {
            if (c >= count) {
                std::memset(dry_[c], 0, run * sizeof(float));
                continue;
            }
            for (ULONG i = 0; i < run; ++i) {
                const ULONG frame = first + i;
                const float sample = history_[c][(oldest + frame) % kHistoryFrames];
                // A ramp of 0 fails the comparison for every frame, so the division is never
                // reached with it.
                dry_[c][i] = frame < ramp ? sample * (static_cast<float>(frame) / static_cast<float>(ramp)) : sample;
            }
        }
        RenderDry(count, run);
    }
}

NTSTATUS CEffectUnitPaths::ResetLimiters() {
    ResetLimiterStates();
    return STATUS_SUCCESS;
}

bool CEffectUnitPaths::IsPcm(const WAVEFORMATEXTENSIBLE& format) {
    if (format.Format.wFormatTag == WAVE_FORMAT_PCM) return true;
    // In an extensible format the low 16 bits of the subformat's first field hold the classic
    // format tag.
    return format.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && (format.SubFormat.Data1 & 0xFFFF) == WAVE_FORMAT_PCM;
}

// State 2 (switching on, the output is wet): dry fading out, then the output
// fading in. State 3 (switching off): the output fading out, then dry fading
// in, then dry. Both halves lie inside this block.
void CEffectUnitPaths::Fade(float* const* output, ULONG frames, LONG state) const {
    const ULONG fade = FadeFrames(format_.Format.nSamplesPerSec);
    // A fade of one frame would make `last` 0 and divide by it.
    if (fade < 2) return;
    const float last = static_cast<float>(fade - 1);
    for (ULONG c = 0; c < 2; ++c) {
        float* out = output[c];
        const float* dry = dry_[c];
        for (ULONG i = 0; i < frames; ++i) {
            if (i < fade) {
                // With a fade of 5 frames the factors are 1, 0.75, 0.5, 0.25, 0 and then 0, 0.25
                // up to 1, so the source changes where the output is silent.
                const float down = 1.0f - static_cast<float>(i) / last;
                out[i] = (state == 2 ? dry[i] : out[i]) * down;
            } else if (i < 2 * fade) {
                const float up = static_cast<float>(i - fade) / last;
                out[i] = (state == 2 ? out[i] : dry[i]) * up;
            } else if (state == 3) {
                out[i] = dry[i];
            } else {
                break;
            }
        }
    }
}

NTSTATUS CEffectUnitPaths::Process(const WAVEFORMATEXTENSIBLE* format, PVOID data, ULONG frames) {
    // Taken ahead of the checks below, so a switch is applied even if this block passes through
    // unrendered; fadeState_ then keeps its 2 or 3 for the next block that is rendered.
    const bool taken = TakeChanged();
    if (taken && HasCore()) {
        ApplyPendingEnable();
        InterlockedExchange(&fadeState_, EffectiveEnable() != 0 ? 2 : 3);
    }
    if (!IsComplete() || format == nullptr || data == nullptr || !IsPcm(*format)) return STATUS_SUCCESS;
    const ULONG count = format->Format.nChannels;
    // Each set holds one block, and in the dry buffers the history follows directly, so a longer
    // block would run into it.
    if (count == 0 || count > kMaxChannels || frames > kBlockFrames) return STATUS_SUCCESS;
    auto* const* channels = static_cast<float* const*>(data);

    KLOCK_QUEUE_HANDLE handle;
    const bool raised = AcquireUnitLock(&handle);
    const bool enabled = EffectiveEnable() != 0;
    // From six channels up, the block that takes a switch-off still outputs the wet set, which
    // gives Fade something wet to fade out before the dry comes in.
    const bool wet = count >= 6 ? (enabled || taken) : enabled;
    const LONG state = fadeState_;
    const bool fading = state == 2 || state == 3;
    const bool renderDry = fading || !wet;
    // Must come before KeepHistory: the replay has to end just before this block, which is
    // rendered after it and would otherwise go through the limiter twice.
    if (renderDry && !dryCurrent_) RestartDry(count);
    dryCurrent_ = renderDry;

    // The dry set's block is read only by the dry path's render, the fade and
    // the dry output, each of which renders it first; a restart fills it from
    // the history. So a block whose dry path is not rendered leaves it as it
    // was (the history keeps that block's input).
    const float bias = InputBias();
    for (ULONG c = 0; c < kMaxChannels; ++c) {
        if (c < count) {
            dsp::AddConstant(channels[c], bias, wet_[c], static_cast<int>(frames));
            if (renderDry) std::memcpy(dry_[c], wet_[c], frames * sizeof(float));
        } else {
            // The cores read channels beyond the format: never an earlier stream's.
            std::memset(wet_[c], 0, frames * sizeof(float));
        }
    }
    // Reads the input before the copy at the end overwrites it, and runs while the dry path rests
    // as well, since that is when a later restart depends on it.
    KeepHistory(channels, count, frames, bias);
    if (renderDry) RenderDry(count, frames);
    dryRunSinceStart_ = dryRunSinceStart_ || renderDry;
    // The wet path runs even while the effect is off, which keeps the state of the core and its
    // limiter current for the moment it is switched on.
    RenderWet(wet_, frames);
    // Wet channels that the wet output's first two replace are never output.
    wetLimiter_->Process(wet_, frames, WetCarriesOthers(count) ? 2 : count);

    float* const* output = wet ? wet_ : dry_;
    if (fading) {
        Fade(output, frames, state);
        // The fade is complete within one block, so the following blocks must not repeat it.
        InterlockedExchange(&fadeState_, 1);
    }
    // Channels already folded into the first two are silenced, or they would be heard twice. A dry
    // stream of 6 channels has 2 to 5 cleared; one of 5 is not folded, so its channels come from
    // the dry set with the limiter's delay and gain.
    const bool carriesOthers = wet ? WetCarriesOthers(count) : (count == 4 || count == 6 || count == 8);
    for (ULONG c = 0; c < count; ++c) {
        if (c >= 2 && carriesOthers) {
            std::memset(channels[c], 0, frames * sizeof(float));
        } else {
            std::memcpy(channels[c], output[c], frames * sizeof(float));
        }
    }
    ReleaseUnitLock(&handle, raised);
    return STATUS_SUCCESS;
}
