#include "driver/effects/effect_processor.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "driver/effects/effects_pool_tags.h"
#include "platform/dsp/vector.h"

namespace {

constexpr int kBlock = static_cast<int>(CEffectProcessor::kBlockFrames);
constexpr ULONG kRingFloats = 2 * CEffectProcessor::kBlockFrames;
// The single-precision machine epsilon: a ramp never steps by less than this
// fraction of the gain, so it reaches its target even when the difference is
// too small to register in the gain's own precision.
constexpr float kMinimumStepFraction = 1.1920929e-7f;

}  // namespace

CEffectProcessor::CEffectProcessor() {
    for (ULONG c = 0; c < kMaxChannels; ++c) {
        appliedGain_[c] = 1.0f;
        targetGain_[c] = 1.0f;
    }
    ceiling_ = 1.0f;
    SetFirstBlockFlags();
}

CEffectProcessor* CEffectProcessor::CreateReady(ULONG tag, float preGain) {
    auto* limiter = new (NonPagedPool, tag) CEffectProcessor;
    if (limiter == nullptr) return nullptr;
    if (limiter->Init() == 0) {
        delete limiter;
        return nullptr;
    }
    limiter->SetProcessMode(0);
    limiter->SetPreGain(preGain);
    limiter->SetCeiling(1.0f);
    return limiter;
}

int CEffectProcessor::Init() {
    if (initialised_) return 1;
    for (ULONG c = 0; c < kMaxChannels; ++c) {
        if (!inputRing_[c] && !inputRing_[c].Allocate(NonPagedPool, effects_tags::kLimiterRings, kRingFloats)) return 0;
        if (!outputRing_[c] && !outputRing_[c].Allocate(NonPagedPool, effects_tags::kLimiterRings, kRingFloats)) return 0;
    }
    initialised_ = 1;
    Reset();
    return 1;
}

void CEffectProcessor::SetFormat(const WAVEFORMATEXTENSIBLE& format) {
    Reset();
    format_ = format;
}

void CEffectProcessor::SetProcessMode(ULONG mode) {
    mode_ = mode;
    SetFirstBlockFlags();
}

void CEffectProcessor::SetPreGain(float gain) {
    for (ULONG c = 0; c < kMaxChannels; ++c) {
        preGain_[c] = gain;
        appliedGain_[c] = gain;
    }
    if (mode_ == 0) SetFirstBlockFlags();
}

void CEffectProcessor::SetCeiling(float ceiling) {
    ceiling_ = ceiling;
    SetFirstBlockFlags();
}

void CEffectProcessor::Reset() {
    if (!initialised_) return;
    for (ULONG c = 0; c < kMaxChannels; ++c) {
        dsp::Zero(inputRing_[c].Get(), static_cast<int>(kRingFloats));
        dsp::Zero(outputRing_[c].Get(), static_cast<int>(kRingFloats));
        dsp::Zero(peakHistory_[c], static_cast<int>(kHistoryBlocks));
    }
    half_ = 0;
    fillPosition_ = 0;
    readPosition_ = 0;
    historyWrite_ = 0;
    SetFirstBlockFlags();
}

void CEffectProcessor::SetFirstBlockFlags() {
    for (LONG& flag : firstBlock_) flag = 1;
}

// A format wider than the rings would need more channels than the object
// holds: such a stream passes through untouched (the driver refuses those
// formats before they get here).
ULONG CEffectProcessor::ActiveChannels() const {
    const ULONG count = format_.Format.nChannels;
    return count <= kMaxChannels ? count : 0;
}

void CEffectProcessor::Process(float* const* channels, ULONG frames) {
    Process(channels, frames, kMaxChannels);
}

void CEffectProcessor::Process(float* const* channels, ULONG frames, ULONG outputChannels) {
    if (!initialised_) return;
    const ULONG count = ActiveChannels();
    if (count != 0 && channels == nullptr) return;
    outputChannels_ = outputChannels < count ? outputChannels : count;
    float* local[kMaxChannels] = {};
    for (ULONG c = 0; c < count; ++c) local[c] = channels[c];

    ULONG offset = 0;
    while (offset < frames) {
        const ULONG remaining = frames - offset;
        const ULONG chunk = fillPosition_ + remaining <= kBlockFrames ? remaining : kBlockFrames - fillPosition_;
        const ULONG fillHalf = (half_ + 1) % 2;
        for (ULONG c = 0; c < count; ++c)
            std::memcpy(inputRing_[c].Get() + fillHalf * kBlockFrames + fillPosition_, local[c] + offset,
                        chunk * sizeof(float));
        fillPosition_ += chunk;
        if (fillPosition_ == kBlockFrames) {
            ProcessBlock();
            fillPosition_ -= kBlockFrames;
        }
        for (ULONG c = 0; c < outputChannels_; ++c)
            std::memcpy(local[c] + offset, outputRing_[c].Get() + half_ * kBlockFrames + readPosition_,
                        chunk * sizeof(float));
        readPosition_ += chunk;
        if (readPosition_ == kBlockFrames) {
            readPosition_ -= kBlockFrames;
            half_ = (half_ + 1) % 2;
        }
        offset += chunk;
    }
}

// The block just completed sets the gain of the block completed before it.
void CEffectProcessor::ProcessBlock() {
    const ULONG newest = (half_ + 1) % 2;
    AnalyzePeaks(newest);
    const ULONG count = ActiveChannels();
    if (count == 0) return;
    float linked = targetGain_[0];
    dsp::Min(targetGain_, static_cast<int>(count), &linked);
    ramp_.valid = false;
    // A channel that is not output keeps its gain as if it were.
    for (ULONG c = 0; c < count; ++c)
        ApplyGain(c, linked, inputRing_[c].Get() + half_ * kBlockFrames,
                  c < outputChannels_ ? outputRing_[c].Get() + newest * kBlockFrames : nullptr);
}

// The channels share the linked target and, almost always, their applied
// gain: a ramp is computed once and applied to every channel that starts it
// from the same gain (the same operations give the same bits). Without a
// destination only the gain moves on.
void CEffectProcessor::ApplyGain(ULONG channel, float target, const float* source, float* destination) {
    const float g = appliedGain_[channel];
    if (target == g) {
        if (destination != nullptr) dsp::MultiplyByConstant(source, g, destination, kBlock);
    } else {
        const bool first = firstBlock_[channel] != 0;
        if (!ramp_.valid || std::bit_cast<ULONG>(ramp_.start) != std::bit_cast<ULONG>(g) || ramp_.first != first ||
            std::bit_cast<ULONG>(ramp_.target) != std::bit_cast<ULONG>(target))
            ComputeRamp(g, target, first);
        if (destination != nullptr) dsp::Multiply(ramp_.gains, source, destination, kBlock);
        appliedGain_[channel] = ramp_.end;
    }
    firstBlock_[channel] = 0;
}

// The gain of each sample of a block that ramps from `g` to `target`.
void CEffectProcessor::ComputeRamp(float g, float target, bool first) {
    ramp_.start = g;
    ramp_.target = target;
    ramp_.first = first;
    ramp_.valid = true;
    const float minimumStep = g * kMinimumStepFraction;
    if (target > g) {
        const float length = first ? static_cast<float>(kBlockFrames) : static_cast<float>(kReleaseFrames);
        float step = (target - g) / length;
        if (step < minimumStep) step = minimumStep;
        for (int i = 0; i < kBlock; ++i) {
            ramp_.gains[i] = g;
            g = g + step < target ? g + step : target;
        }
        // A first-block rise takes 128 steps of at least the difference / 128;
        // rounding may leave the sum a few units of precision short.
        if (first) g = target;
    } else {
        float step = (g - target) / static_cast<float>(kBlockFrames);
        if (step < minimumStep) step = minimumStep;
        for (int i = 0; i < kBlock; ++i) {
            ramp_.gains[i] = g;
            g = g - step > target ? g - step : target;
        }
        // An attack ends on its target within the block. Left a few units of
        // precision above it by rounding, the gain would creep down in
        // geometric steps for the blocks after (audible with a ceiling of 0).
        g = target;
    }
    ramp_.end = g;
}

void CEffectProcessor::AnalyzePeaks(ULONG inputHalf) {
    const ULONG w = historyWrite_;
    for (ULONG c = 0; c < ActiveChannels(); ++c) {
        const float peak = BlockPeak(inputRing_[c].Get() + inputHalf * kBlockFrames);
        float hold = peak;
        for (ULONG back = 1; back < kHoldBlocks; ++back) {
            const float earlier = peakHistory_[c][(w + kHistoryBlocks - back) % kHistoryBlocks];
            if (earlier > hold) hold = earlier;
        }
        peakHistory_[c][w] = peak;
        float target = preGain_[c] * hold <= ceiling_ ? preGain_[c] : ceiling_ / hold;
        // The quotient may round up so far that target x peak lands one unit
        // of precision above the ceiling.
        if (target * hold > ceiling_) target = std::nextafter(target, 0.0f);
        // Written so that a peak that is not a number mutes the block instead
        // of leaving a gain that is not a number in force for good.
        targetGain_[c] = target > 0.0f ? target : 0.0f;
    }
    historyWrite_ = w + 1 == kHistoryBlocks ? 0 : w + 1;
}

float CEffectProcessor::BlockPeak(const float* block) const {
    float largest = 0.0f, smallest = 0.0f;
    dsp::Max(block, kBlock, &largest);
    dsp::Min(block, kBlock, &smallest);
    largest = largest < 0.0f ? -largest : largest;
    smallest = smallest < 0.0f ? -smallest : smallest;
    return largest > smallest ? largest : smallest;
}
