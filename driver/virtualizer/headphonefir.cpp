/*
 * Convolves blocks of 512 frames with head and room responses in the frequency domain and hosts
 * that convolution in an app. ProcessBlock drives it: Process renders two ears, a waiting change
 * makes SelectResponses swap the spectra and Process render the block once more, and ProcessCtc
 * finishes the pair in place. The rings hold spectra of past blocks, not audio, so the repeat
 * needs no forward transform of the input. The control side and the block meet in pending_, which
 * is exchanged atomically; SetCtcAngle has no such hand-over and needs the processing to stand
 * still.
 */
#include "driver/virtualizer/headphonefir.h"

#include <cstring>
#include <span>

#include "driver/virtualizer/headphone_groups.h"
#include "driver/virtualizer/headphone_tables.h"
#include "driver/virtualizer/response_spectra.h"
#include "driver/virtualizer/spectrum_sum.h"
#include "platform/kernel/interlocked.h"

namespace {

namespace ht = headphone_tables;

constexpr ULONG kN = HEADPHONEFIR_N;
constexpr float kOutputGain = 2.0f;
constexpr float kCtcMix = 0.5f;

// Room index (as the panel counts, 0 = largest) to room code.
LONG RoomCode(LONG roomIndex) {
    constexpr LONG kCodes[] = {3, 2, 1};
    return roomIndex >= 0 && roomIndex < 3 ? kCodes[roomIndex] : 2;
}

// Room codes start at 1, so a packed request is never 0 and 0 can mean that none waits. Angle
// codes stay below 256: room 3 with angle 40 gives 808, and 808 / 256 = 3, 808 % 256 = 40.
constexpr LONG Pack(LONG room, LONG angle) { return room * 256 + angle; }

// 2, 6 or 8: the framing an input count runs as.
ULONG InputMode(ULONG inputCount) { return inputCount <= 2 ? 2 : inputCount <= 6 ? 6 : 8; }

}  // namespace

const float* CHeadphoneFir::Silent() {
    static const float kSilence[kN] = {};
    return kSilence;
}

CHeadphoneFir::CHeadphoneFir() {
    dsp::FftReal1024* fft = nullptr;
    dsp::FftReal1024::Create(dsp::FftReal1024::kOrder, &fft);
    fft_.reset(fft);
    Reset();
    // The starting set takes the same path as a later change. Without a transform SelectResponses
    // loads nothing, and Process then writes silence.
    InterlockedExchange(&pending_, Pack(1, 29));
    SelectResponses();
    SetCtcAngle(0);
}

void CHeadphoneFir::SetRoomAngle(LONG roomIndex, LONG angleCode) {
    const LONG angle = ht::AngleIndex(angleCode) >= 0 ? angleCode : 24;
    InterlockedExchange(&pending_, Pack(RoomCode(roomIndex), angle));
}

// Swapping 0 for 0 changes nothing, so this is an atomic read; it still needs a writable word,
// hence the mutable field.
bool CHeadphoneFir::ChangePending() const { return InterlockedCompareExchange(&pending_, 0, 0) != 0; }

LONG CHeadphoneFir::Room() const {
    const LONG pending = InterlockedCompareExchange(&pending_, 0, 0);
    return pending != 0 ? pending / 256 : room_;
}

LONG CHeadphoneFir::Angle() const {
    const LONG pending = InterlockedCompareExchange(&pending_, 0, 0);
    return pending != 0 ? pending % 256 : angle_;
}

void CHeadphoneFir::LoadPartitions(const float* response, ULONG length, float* spectra) {
    for (ULONG p = 0; p < length / kN; ++p) {
        float* spectrum = spectra + p * kSpectrum;
        std::memcpy(spectrum, response + p * kN, kN * sizeof(float));
        // With the second half zero, the last 512 samples of the circular convolution equal the
        // linear one, and those are the ones Process keeps.
        std::memset(spectrum + kN, 0, kN * sizeof(float));
        fft_->Forward(spectrum, spectrum);
    }
}

void CHeadphoneFir::SelectResponses() {
    // Taking and clearing the request is one exchange, so a request that arrives during the load
    // stays for the next block.
    const LONG pending = InterlockedExchange(&pending_, 0);
    if (pending != 0) {
        room_ = pending / 256;
        angle_ = pending % 256;
    }
    // Not ready until the load is complete: each early return below leaves both counts at -1.
    heads_ = tails_ = -1;
    const int angleIndex = ht::AngleIndex(angle_);
    if (fft_ == nullptr || room_ < 1 || room_ > static_cast<LONG>(ht::kRooms) || angleIndex < 0) return;
    const ht::Tables& tables = ht::Current();
    const ULONG r = static_cast<ULONG>(room_ - 1);
    const int family = ht::FamilyOf(angle_);
    const float* head = tables.head[r][angleIndex];
    const float* tail = tables.tail[r][family];
    const ULONG tailLength = ht::kTailLength[r][family];
    if (head == nullptr || tail == nullptr) return;
    // The sets are fixed tables: only the first virtualiser to load one
    // transforms it.
    const ULONG madeFrom = response_spectra::MadeFromNow();
    const std::span<float> heads(headSpectra_[0][0], ht::kHeadResponses * kHeadPartitions * kSpectrum);
    response_spectra::Slot& headSlot = response_spectra::HeadSlot(r, static_cast<ULONG>(angleIndex));
    if (!headSlot.CopyTo(madeFrom, {heads})) {
        for (ULONG i = 0; i < ht::kHeadResponses; ++i)
            LoadPartitions(head + i * ht::kHeadLength, ht::kHeadLength, headSpectra_[i][0]);
        headSlot.Keep(madeFrom, {heads});
    }
    const size_t tailFloats = tailLength / kN * kSpectrum;
    // One span per ear, because each ear's array has room for 14 partitions and a shorter tail
    // leaves a gap between them: 3072 taps make 6 partitions, 6144 of 14336 floats.
    const std::span<float> left(tailSpectra_[0][0], tailFloats), right(tailSpectra_[1][0], tailFloats);
    response_spectra::Slot& tailSlot = response_spectra::TailSlot(r, static_cast<ULONG>(family));
    if (!tailSlot.CopyTo(madeFrom, {left, right})) {
        for (ULONG e = 0; e < ht::kTailResponses; ++e) LoadPartitions(tail + e * tailLength, tailLength, tailSpectra_[e][0]);
        tailSlot.Keep(madeFrom, {left, right});
    }
    heads_ = static_cast<LONG>(ht::kHeadLength / kN);
    tails_ = static_cast<LONG>(tailLength / kN);
    head_ %= static_cast<ULONG>(heads_);
}

void CHeadphoneFir::Reset() {
    std::memset(history_, 0, sizeof history_);
    std::memset(groupRing_, 0, sizeof groupRing_);
    std::memset(tailRing_, 0, sizeof tailRing_);
    std::memset(accumulator_, 0, sizeof accumulator_);
    std::memset(sum_, 0, sizeof sum_);
    std::memset(difference_, 0, sizeof difference_);
    head_ = tail_ = 0;
}

// Slot h of the group's ring = [previous block | this block], transformed.
void CHeadphoneFir::FrameGroup(ULONG group, const float* current) {
    float* slot = groupRing_[group][head_];
    std::memcpy(slot, history_[group], kN * sizeof(float));
    std::memcpy(slot + kN, current, kN * sizeof(float));
    // Only now may the history be overwritten, since the slot has taken the old block; this one
    // becomes the first half of the next frame.
    std::memcpy(history_[group], current, kN * sizeof(float));
    fft_->Forward(slot, slot);
}

void CHeadphoneFir::Process(float* const* outputs, const float* const* inputs, ULONG inputCount, bool reuse) {
    if (!IsReady()) {
        for (ULONG c = 0; c < 2; ++c) std::memset(outputs[c], 0, kN * sizeof(float));
        return;
    }
    const ULONG heads = static_cast<ULONG>(heads_);
    const ULONG tails = static_cast<ULONG>(tails_);
    const ULONG mode = InputMode(inputCount);
    const ULONG groups = mode == 2 ? 2 : kGroups;
    if (reuse) {
        // The first rendering has already moved both indices back, so one step forward finds its
        // slots again: of 2 head slots, 0 went to 1 and returns to 0; of 14 tail slots, 0 went to
        // 13 and returns to 0.
        head_ = (head_ + 1) % heads;
        tail_ = (tail_ + 1) % kMaxTailPartitions;
    } else {
        const float* ch[8];
        for (ULONG i = 0; i < 8; ++i) ch[i] = i < inputCount && i < mode ? inputs[i] : Silent();
        // The tail hears every group's spectrum of `heads` blocks ago: slot
        // h, read before this block overwrites it.
        const float* spectra[kGroups];
        for (ULONG g = 0; g < groups; ++g) spectra[g] = groupRing_[g][head_];
        headphone_groups::SumSpectra(spectra, groups, tailRing_[tail_], kSpectrum);
        if (mode == 2) {
            FrameGroup(0, ch[0]);
            FrameGroup(1, ch[1]);
        } else {
            float* const folded[kGroups] = {group_[0], group_[1], group_[2], group_[3], group_[4]};
            headphone_groups::GroupChannels(ch, mode, folded, kN);
            for (ULONG g = 0; g < kGroups; ++g) FrameGroup(g, group_[g]);
        }
    }
    // Head partition p of group g meets that group's slot (h + p) mod H,
    // tail partition p the tail slot (t + p) mod T; both ears at once.
    spectrum_sum::Term terms[kHeadPartitions * kGroups + kMaxTailPartitions];
    ULONG count = 0;
    for (ULONG p = 0; p < heads; ++p) {
        const ULONG k = (head_ + p) % heads;
        for (ULONG g = 0; g < groups; ++g) terms[count++] = {groupRing_[g][k], headSpectra_[2 * g][p], headSpectra_[2 * g + 1][p]};
    }
    for (ULONG p = 0; p < tails; ++p)
        terms[count++] = {tailRing_[(tail_ + p) % kMaxTailPartitions], tailSpectra_[0][p], tailSpectra_[1][p]};
    spectrum_sum::SumProducts(terms, count, accumulator_[0], accumulator_[1], scratch_[0], kSpectrum);
    for (ULONG ear = 0; ear < 2; ++ear) {
        fft_->Inverse(accumulator_[ear], accumulator_[ear]);
        // The first half of the frame holds samples wrapped round by the circular convolution, so
        // only the second half is output.
        for (ULONG i = 0; i < kN; ++i) outputs[ear][i] = kOutputGain * accumulator_[ear][kN + i];
    }
    // Backwards, so partition p always meets the spectrum of p blocks before.
    head_ = (head_ + heads - 1) % heads;
    // The tail ring always turns over all its slots, whatever the loaded
    // tail's length: a room change to a longer tail finds every earlier
    // block where its partitions look, and a block done again after the
    // change finds the same ones.
    tail_ = (tail_ + kMaxTailPartitions - 1) % kMaxTailPartitions;
}

bool CHeadphoneFir::SetCtcAngle(LONG degrees) {
    if (degrees == ctcAngle_) return true;
    ctcAngle_ = degrees;
    const int index = degrees > 0 ? ht::CtcIndex(static_cast<ULONG>(degrees)) : -1;
    const float* pair = index >= 0 ? ht::Current().crosstalk[index] : nullptr;
    std::memset(sumTaps_, 0, sizeof sumTaps_);
    std::memset(differenceTaps_, 0, sizeof differenceTaps_);
    sumFilter_.reset();
    differenceFilter_.reset();
    std::memset(sum_, 0, sizeof sum_);
    std::memset(difference_, 0, sizeof difference_);
    // The stage counts as off until both filters exist: ProcessCtc uses the filters only at 256
    // taps, so it never follows a null pointer after a failed creation.
    ctcTaps_ = 1;
    sumTaps_[0] = differenceTaps_[0] = 1.0f;
    if (pair == nullptr) return true;
    for (ULONG i = 0; i < kCtcTaps; ++i) {
        // Two filters do the work of four: (A + B) on L + R and (A - B) on L - R add up to 2(A*L +
        // B*R) and differ by 2(B*L + A*R), which kCtcMix halves. With A = 1, B = 0.25, L = 1, R =
        // 0 the filters give 1.25 and 0.75, so left is 1 and right is 0.25.
        sumTaps_[i] = pair[i] + pair[kCtcTaps + i];
        differenceTaps_[i] = pair[i] - pair[kCtcTaps + i];
    }
    dsp::FirFilter* sum = nullptr;
    dsp::FirFilter* difference = nullptr;
    dsp::FirFilter::Create(sumTaps_, static_cast<int>(kCtcTaps), &sum);
    dsp::FirFilter::Create(differenceTaps_, static_cast<int>(kCtcTaps), &difference);
    sumFilter_.reset(sum);
    differenceFilter_.reset(difference);
    if (sumFilter_ == nullptr || differenceFilter_ == nullptr) {
        sumFilter_.reset();
        differenceFilter_.reset();
        return false;
    }
    ctcTaps_ = kCtcTaps;
    return true;
}

void CHeadphoneFir::ProcessCtc(float* left, float* right) {
    if (ctcTaps_ == kCtcTaps) {
        // Both channels are read into the sum and difference before either is written, which is
        // what allows working in place.
        for (ULONG i = 0; i < kN; ++i) {
            sum_[i] = left[i] + right[i];
            difference_[i] = left[i] - right[i];
        }
        sumFilter_->Filter(sum_, ctcBuffer_[0], static_cast<int>(kN));
        differenceFilter_->Filter(difference_, ctcBuffer_[1], static_cast<int>(kN));
        for (ULONG i = 0; i < kN; ++i) {
            left[i] = kCtcMix * (ctcBuffer_[0][i] + ctcBuffer_[1][i]);
            right[i] = kCtcMix * (ctcBuffer_[0][i] - ctcBuffer_[1][i]);
        }
        return;
    }
    // Off: the same latency as the filters' main taps would add, 255 samples.
    float* channels[2] = {left, right};
    for (ULONG c = 0; c < 2; ++c) {
        float* buffer = ctcBuffer_[c];
        // The new block goes in behind 256 older samples and the output is read from index 1, so
        // input sample 0, at index 256, leaves as output sample 255. The newest 256 samples then
        // move to the front for the next block.
        std::memcpy(buffer + kCtcTaps, channels[c], kN * sizeof(float));
        std::memcpy(channels[c], buffer + 1, kN * sizeof(float));
        std::memmove(buffer, buffer + kN, kCtcTaps * sizeof(float));
    }
}

CHeadphoneSurroundApp::CHeadphoneSurroundApp() : CAudioApp(CAudioApp::kInternalRate, 6, 2, kN, 1.0f) {
    // Formatting has to wait for this constructor body: fir_ exists by now, and a virtual call to
    // Reset reaches the override here, which it would not from the base constructor.
    SetFormat(CAudioApp::kInternalRate, 6, 2, kN);
}

void CHeadphoneSurroundApp::Reset() { fir_.Reset(); }

void CHeadphoneSurroundApp::ProcessBlock(float* const* outputs, ULONG outputCount, const float* const* inputs,
                                         ULONG inputCount, ULONG length) {
    // The convolution writes two outputs of exactly kN frames, so a call of another shape gets
    // silence instead.
    if (outputCount < 2 || length != kN) {
        for (ULONG c = 0; c < outputCount; ++c) std::memset(outputs[c], 0, length * sizeof(float));
        return;
    }
    fir_.Process(outputs, inputs, inputCount, false);
    if (fir_.ChangePending()) {
        // The same block again with the new responses, then a linear
        // crossfade from the old rendering to the new one.
        fir_.SelectResponses();
        float* fresh[2] = {crossfade_[0], crossfade_[1]};
        fir_.Process(fresh, inputs, inputCount, true);
        for (ULONG c = 0; c < 2; ++c)
            for (ULONG i = 0; i < kN; ++i) {
                // The new share runs from 0 at the first sample through 0.5 at sample 256 to
                // 511/512 at the last, so the next block can start wholly on the new responses.
                const float in = static_cast<float>(i) / static_cast<float>(kN);
                outputs[c][i] = (1.0f - in) * outputs[c][i] + in * fresh[c][i];
            }
    }
    // Run once, on the mixed result: the stage carries history from block to block, and a run for
    // each rendering would advance it twice.
    fir_.ProcessCtc(outputs[0], outputs[1]);
}
