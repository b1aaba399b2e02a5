#include "driver/effects/dohp_processor.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

#include "driver/effects/room_tap_sums.h"
#include "platform/dsp/cpu_features.h"
#include "platform/dsp/vector.h"

namespace {

// The three-tap output filters' inputs, in the order of Layout::outputFilterIn.
enum OutputSignal : ULONG { kMixLeft, kMixRight, kCentre, kE0, kE1, kB0, kB1, kE2, kE3, kOutputSignals };

// A block's frames four at a time, side by side in one register. Every
// operation below works on `float` (one frame) or on FrameLanes (four), so
// the two forms run the same operations per frame in the same order.
using FrameLanes = __m128;
constexpr ULONG kFrameLanes = 4;

FrameLanes LoadLanes(const float* from) { return _mm_loadu_ps(from); }
void StoreLanes(float* to, FrameLanes lanes) { _mm_storeu_ps(to, lanes); }

// Output samples are clipped to the 16-bit range and rounded to its steps:
// from 1 - 2^-16 up a sample becomes the largest step, below -(1 - 2^-16) it
// becomes -1. Clamping 32768 v + 0.5 to +-32767.5 before rounding down gives
// the same steps, and keeps the frames of a block side by side: so does
// rounding down by truncation and a step down where truncation rounded up.
[[gnu::always_inline]] inline float QuantiseTo16Bits(float v) {
    v = v == v ? v : 0.0f;  // a sample that is not a number has no 16-bit value
    float x = 32768.0f * v + 0.5f;
    x = x < 32767.5f ? x : 32767.5f;
    x = x > -32767.5f ? x : -32767.5f;
    std::int32_t step = static_cast<std::int32_t>(x);
    step -= static_cast<std::int32_t>(static_cast<float>(step) > x);
    return static_cast<float>(step) / 32768.0f;
}

// The same steps for four frames: the minimum and maximum instructions pick
// as the comparisons above do, and a true comparison is -1 as an integer.
[[gnu::always_inline]] inline FrameLanes QuantiseTo16Bits(FrameLanes v) {
    v = _mm_and_ps(v, _mm_cmpeq_ps(v, v));
    FrameLanes x = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(32768.0f), v), _mm_set1_ps(0.5f));
    x = _mm_min_ps(x, _mm_set1_ps(32767.5f));
    x = _mm_max_ps(x, _mm_set1_ps(-32767.5f));
    __m128i step = _mm_cvttps_epi32(x);
    step = _mm_add_epi32(step, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(step), x)));
    return _mm_div_ps(_mm_cvtepi32_ps(step), _mm_set1_ps(32768.0f));
}

// One frame's arithmetic (or four frames'), shared by the frame-by-frame and
// the block form so that both do the same operations in the same order and
// give the same bits.
template <class T>
struct FrontPair {
    T left, right;
};

// The LFE channel joins both fronts.
template <class T>
[[gnu::always_inline]] inline FrontPair<T> Fronts(const T ch[CDoHpProcessor::kMaxChannels]) {
    return {ch[0] + ch[3], ch[1] + ch[3]};
}

template <class T>
[[gnu::always_inline]] inline void LineInputs(const float* q, const T ch[CDoHpProcessor::kMaxChannels],
                                              FrontPair<T> front, T x[kRoomLines]) {
    x[0] = q[0] * front.right + q[1] * ch[5];
    x[1] = q[2] * front.left + q[3] * ch[4];
    x[2] = q[4] * ch[6] + q[5] * ch[2];
    x[3] = q[6] * ch[7] + q[7] * ch[2];
}

// The section's coefficients are stored halved; its output is doubled.
[[gnu::always_inline]] inline float HighPass(const float* q, float x, float in1, float in2, float out1, float out2) {
    return 2.0f * (q[8] * x + q[9] * in1 + q[10] * in2 + q[11] * out1 + q[12] * out2);
}

// The direct paths (every output signal but the two mixes) from the
// channels and the lines' taps.
template <class T>
[[gnu::always_inline]] inline void DirectPaths(const float* q, const T ch[CDoHpProcessor::kMaxChannels],
                                               FrontPair<T> front, const T a[kRoomLines], T path[kOutputSignals]) {
    path[kCentre] = q[13] * ch[2];
    path[kE0] = q[14] * front.left + q[15] * a[3];
    path[kE1] = q[16] * front.right + q[17] * a[0];
    path[kB0] = q[18] * ch[6];
    path[kB1] = q[19] * ch[7];
    path[kE2] = q[20] * ch[4] + q[21] * a[1];
    path[kE3] = q[22] * ch[5] + q[23] * a[2];
}

// The mid/side FIRs' inputs.
template <class T>
[[gnu::always_inline]] inline void FirInputs(const float* q, const T path[kOutputSignals], T w[kRoomFirs]) {
    w[0] = path[kCentre];
    w[1] = q[24] * path[kE0] + q[25] * path[kE1];
    w[2] = q[26] * path[kE0] + q[27] * path[kE1];
    w[3] = q[28] * path[kB0] + q[29] * path[kB1];
    w[4] = q[30] * path[kB0] + q[31] * path[kB1];
    w[5] = q[32] * path[kE2] + q[33] * path[kE3];
    w[6] = q[34] * path[kE2] + q[35] * path[kE3];
}

// The FIRs' outputs mixed to the two sides.
template <class T>
[[gnu::always_inline]] inline void Mixes(const float* g, const T sum[kRoomFirs], T path[kOutputSignals]) {
    T mixLeft = T{}, mixRight = T{};
    for (ULONG f = 0; f < kRoomFirs; ++f) {
        mixLeft += g[f] * sum[f];
        mixRight += g[kRoomFirs + f] * sum[f];
    }
    path[kMixLeft] = mixLeft;
    path[kMixRight] = mixRight;
}

// The three-tap output filters of both sides over the signals now, one frame
// back and two frames back.
template <class T>
[[gnu::always_inline]] inline void OutputFilters(const float* g, const T now[kOutputSignals],
                                                 const T back1[kOutputSignals], const T back2[kOutputSignals],
                                                 T v[2]) {
    static constexpr OutputSignal kLeftSignals[] = {kMixLeft, kCentre, kE0, kB0, kE2};
    static constexpr OutputSignal kRightSignals[] = {kMixRight, kCentre, kE1, kB1, kE3};
    v[0] = v[1] = T{};
    for (ULONG k = 0; k < 5; ++k) {
        const OutputSignal sides[2] = {kLeftSignals[k], kRightSignals[k]};
        for (ULONG side = 0; side < 2; ++side) {
            const float* pqr = g + 14 + 15 * side + 3 * k;
            const OutputSignal signal = sides[side];
            v[side] += pqr[0] * now[signal] + pqr[1] * back1[signal] + pqr[2] * back2[signal];
        }
    }
}

template <class T>
[[gnu::always_inline]] inline T LineFeedback(const float feedback[kRoomLines], const T s[kRoomLines]) {
    T sum = T{};
    for (ULONG h = 0; h < kRoomLines; ++h) sum += feedback[h] * s[h];
    return sum;
}

// The taps of one sum that are not zero (a tap of zero adds nothing and is
// skipped; the frame-by-frame form skips it too), each with the place of
// its input relative to the frame.
room_tap_sums::Taps NonZeroTaps(const float* taps, ULONG count, std::ptrdiff_t first, std::ptrdiff_t step,
                                float* coefficients, std::ptrdiff_t* offsets) {
    ULONG kept = 0;
    for (ULONG i = 0; i < count; ++i) {
        if (taps[i] == 0.0f) continue;
        coefficients[kept] = taps[i];
        offsets[kept] = first + static_cast<std::ptrdiff_t>(i) * step;
        ++kept;
    }
    return {coefficients, offsets, kept};
}

static_assert(CDoHpProcessor::kBlockFrames % room_tap_sums::kGroupFrames == 0 &&
              room_tap_sums::kGroupFrames % kFrameLanes == 0);

ULONG Place(ULONG& next, ULONG longestBack) {
    const ULONG base = next;
    next += longestBack + 1;
    return base;
}

}  // namespace

CDoHpProcessor::Layout CDoHpProcessor::LayoutOf(const RoomRecord& record) {
    Layout layout{};
    ULONG next = 0;
    for (ULONG g = 0; g < kRoomLines; ++g) layout.line[g] = Place(next, record.lines[g].delay + record.tapsPerLine);
    for (ULONG j = 0; j < kRoomLines; ++j) {
        layout.highPassIn[j] = Place(next, 2);
        layout.highPassOut[j] = Place(next, 2);
    }
    for (ULONG f = 0; f < kRoomFirs; ++f) layout.firIn[f] = Place(next, 2 * record.firs[f].length);
    for (ULONG& base : layout.outputFilterIn) base = Place(next, 2);
    layout.length = next;
    return layout;
}

void CDoHpProcessor::Init() {
    currentCode_ = pendingCode_ = 0;
    currentChannelsMinusOne_ = pendingChannelsMinusOne_ = 0;
    record_ = RoomRecordOf(0);
    layout_ = LayoutOf(*record_);
    position_ = 0;
    ClearMemory();
}

NTSTATUS CDoHpProcessor::SetFormat(ULONG sampleRate, ULONG channelCountMinusOne) {
    pendingCode_ = RoomRateCode(sampleRate);
    pendingChannelsMinusOne_ = channelCountMinusOne;
    if (channelCountMinusOne >= kMaxChannels) return STATUS_INVALID_PARAMETER;
    return IsPendingFormatValid() ? STATUS_SUCCESS : STATUS_NOT_SUPPORTED;
}

bool CDoHpProcessor::IsPendingFormatValid() const {
    const RoomRecord* record = RoomRecordOf(pendingCode_);
    return record != nullptr && pendingChannelsMinusOne_ < kMaxChannels && LayoutOf(*record).length <= kMemoryFloats;
}

void CDoHpProcessor::ApplyPendingFormat() {
    if (!IsPendingFormatValid()) {
        pendingCode_ = currentCode_;
        pendingChannelsMinusOne_ = currentChannelsMinusOne_;
        return;
    }
    currentCode_ = pendingCode_;
    currentChannelsMinusOne_ = pendingChannelsMinusOne_;
    record_ = RoomRecordOf(currentCode_);
    layout_ = LayoutOf(*record_);
    position_ = 0;
    ClearMemory();
}

void CDoHpProcessor::Reset() {
    ApplyPendingFormat();
    ClearMemory();
}

void CDoHpProcessor::ClearMemory() {
    if (record_ != nullptr) dsp::Zero(memory_, static_cast<int>(layout_.length));
}

ULONG CDoHpProcessor::RingIndex(ULONG offset) const {
    return position_ >= offset ? position_ - offset : position_ + layout_.length - offset;
}

float CDoHpProcessor::Read(ULONG base, ULONG back) const { return memory_[RingIndex(base + back)]; }

void CDoHpProcessor::Write(ULONG base, float value) { memory_[RingIndex(base)] = value; }

// A signal's values from `back` frames back towards the present lie one after
// the other in the ring: at most two copies.
void CDoHpProcessor::ReadRun(ULONG base, ULONG back, float* to, ULONG count) const {
    const ULONG start = RingIndex(base + back);
    const ULONG before = std::min(count, layout_.length - start);
    std::memcpy(to, memory_ + start, before * sizeof(float));
    std::memcpy(to + before, memory_, (count - before) * sizeof(float));
}

// The last `count` values of one signal, written where the frame-by-frame
// form wrote them, the position already past the block. Only the values the
// signal reads later are written: a run longer than the signal's history
// would reach into slots that another signal's later frames own.
void CDoHpProcessor::WriteRun(ULONG base, const float* from, ULONG count) {
    const ULONG start = RingIndex(base + count);
    const ULONG before = std::min(count, layout_.length - start);
    std::memcpy(memory_ + start, from, before * sizeof(float));
    std::memcpy(memory_, from + before, (count - before) * sizeof(float));
}

void CDoHpProcessor::Process(const float* const* in, float* const* out, ULONG frames) {
    if (pendingCode_ != currentCode_ || pendingChannelsMinusOne_ != currentChannelsMinusOne_) ApplyPendingFormat();
    if (record_ == nullptr || in == nullptr || out == nullptr) return;
    const ULONG block = BlockFramesOf();
    for (ULONG first = 0; first < frames; first += block) RenderBlock(in, out, first, std::min(block, frames - first));
}

void CDoHpProcessor::ProcessFrameByFrame(const float* const* in, float* const* out, ULONG frames) {
    if (pendingCode_ != currentCode_ || pendingChannelsMinusOne_ != currentChannelsMinusOne_) ApplyPendingFormat();
    if (record_ == nullptr || in == nullptr || out == nullptr) return;
    const ULONG channels = currentChannelsMinusOne_ + 1;
    const ULONG read = channels == 6 || channels == 8 ? channels : 0;
    for (ULONG t = 0; t < frames; ++t) {
        float ch[kMaxChannels] = {};
        for (ULONG c = 0; c < read; ++c) ch[c] = in[c][t];
        float left = 0.0f, right = 0.0f;
        RenderFrame(ch, left, right);
        out[0][t] = QuantiseTo16Bits(left);
        out[1][t] = QuantiseTo16Bits(right);
        position_ = position_ + 1 == layout_.length ? 0 : position_ + 1;
    }
}

ULONG CDoHpProcessor::BlockFramesOf() const {
    ULONG block = kBlockFrames;
    for (ULONG line = 0; line < kRoomLines; ++line) block = std::min(block, record_->lines[line].delay + 1);
    return block;
}

void CDoHpProcessor::RenderFrame(const float ch[kMaxChannels], float& left, float& right) {
    const RoomRecord& r = *record_;
    const float* q = r.q;
    const FrontPair front = Fronts(ch);

    float a[kRoomLines];
    for (ULONG line = 0; line < kRoomLines; ++line) {
        float sum = 0.0f;
        for (ULONG i = 0; i < r.tapsPerLine; ++i) {
            if (r.lines[line].taps[i] != 0.0f)
                sum += r.lines[line].taps[i] * Read(layout_.line[line], r.lines[line].delay + 1 + i);
        }
        a[line] = sum;
    }

    float x[kRoomLines];
    LineInputs(q, ch, front, x);
    float s[kRoomLines];
    for (ULONG j = 0; j < kRoomLines; ++j) {
        const float y = HighPass(q, x[j], Read(layout_.highPassIn[j], 1), Read(layout_.highPassIn[j], 2),
                                 Read(layout_.highPassOut[j], 1), Read(layout_.highPassOut[j], 2));
        Write(layout_.highPassIn[j], x[j]);
        Write(layout_.highPassOut[j], y);
        s[j] = y + a[j];
    }

    float path[kOutputSignals];
    DirectPaths(q, ch, front, a, path);
    float w[kRoomFirs];
    FirInputs(q, path, w);
    float sums[kRoomFirs];
    for (ULONG f = 0; f < kRoomFirs; ++f) {
        // Even delays only, from 2 on: the current sample is not used.
        float sum = 0.0f;
        for (ULONG i = 1; i <= r.firs[f].length; ++i) {
            if (r.firs[f].taps[i - 1] != 0.0f) sum += r.firs[f].taps[i - 1] * Read(layout_.firIn[f], 2 * i);
        }
        Write(layout_.firIn[f], w[f]);
        sums[f] = sum;
    }
    Mixes(r.g, sums, path);

    float back1[kOutputSignals], back2[kOutputSignals];
    for (ULONG k = 0; k < kOutputSignals; ++k) {
        back1[k] = Read(layout_.outputFilterIn[k], 1);
        back2[k] = Read(layout_.outputFilterIn[k], 2);
    }
    float v[2];
    OutputFilters(r.g, path, back1, back2, v);
    for (ULONG k = 0; k < kOutputSignals; ++k) Write(layout_.outputFilterIn[k], path[k]);
    left = v[0];
    right = v[1];

    for (ULONG line = 0; line < kRoomLines; ++line) Write(layout_.line[line], LineFeedback(r.feedback[line], s));
}

// A block of `frames` frames from `first` on, the frames side by side, each
// in its own order of operations: the lines' taps (every one reads before the
// block), the direct paths and the FIRs' inputs, the FIRs' sums (which read
// two frames back and more, inputs the block computes first), the mixes, the
// output filters and the lines' inputs for all frames at once; only the
// recursive high-pass goes one frame after the other. Every signal works on
// an unrolled copy of its history; the memory gets the block's values at its
// end, each signal's run where the frame-by-frame form writes it.
void CDoHpProcessor::RenderBlock(const float* const* in, float* const* out, ULONG first, ULONG frames) {
    const RoomRecord& r = *record_;
    const float* q = r.q;
    BlockScratch& b = block_;
    const ULONG channels = currentChannelsMinusOne_ + 1;
    const ULONG read = channels == 6 || channels == 8 ? channels : 0;
    // The last group of four frames is filled with silence.
    const ULONG lanes = (frames + kFrameLanes - 1) / kFrameLanes * kFrameLanes;
    for (ULONG c = 0; c < kMaxChannels; ++c) {
        const ULONG copied = c < read ? frames : 0;
        std::memcpy(b.ch[c], in[c] + first, copied * sizeof(float));
        std::memset(b.ch[c] + copied, 0, (lanes - copied) * sizeof(float));
    }

    // The lines' taps: frame t reads line values D + 1 + i frames back,
    // all from before the block (frames <= D + 1).
    const ULONG k = r.tapsPerLine;
    float coefficients[kRoomMaxFirTaps];
    std::ptrdiff_t offsets[kRoomMaxFirTaps];
    for (ULONG line = 0; line < kRoomLines; ++line) {
        float* history = b.lineHistory[line];  // [j]: the value delay + k - j frames before the block
        ReadRun(layout_.line[line], r.lines[line].delay + k, history, frames + k - 1);
        const room_tap_sums::Taps taps =
            NonZeroTaps(r.lines[line].taps, k, static_cast<std::ptrdiff_t>(k) - 1, -1, coefficients, offsets);
        room_tap_sums::Sum(b.a[line], taps, history, frames);
    }
    for (ULONG j = 0; j < kRoomLines; ++j) {
        ReadRun(layout_.highPassIn[j], 2, b.highPassIn[j], 2);
        ReadRun(layout_.highPassOut[j], 2, b.highPassOut[j], 2);
    }
    float* firInputs[kRoomFirs];
    for (ULONG f = 0; f < kRoomFirs; ++f) {
        const ULONG span = 2 * r.firs[f].length;
        ReadRun(layout_.firIn[f], span, b.w[f], span);
        firInputs[f] = b.w[f] + span;
    }
    for (ULONG s = 0; s < kOutputSignals; ++s) ReadRun(layout_.outputFilterIn[s], 2, b.path[s], 2);

    RenderInputsOfBlock(q, firInputs, lanes);
    for (ULONG t = 0; t < frames; ++t) {
        for (ULONG j = 0; j < kRoomLines; ++j) {
            const float y = HighPass(q, b.highPassIn[j][t + 2], b.highPassIn[j][t + 1], b.highPassIn[j][t],
                                     b.highPassOut[j][t + 1], b.highPassOut[j][t]);
            b.highPassOut[j][t + 2] = y;
            b.s[j][t] = y + b.a[j][t];
        }
    }

    // The FIRs: tap i of frame t reads its input 2i frames back.
    for (ULONG f = 0; f < kRoomFirs; ++f) {
        const ULONG length = r.firs[f].length;
        const auto last = static_cast<std::ptrdiff_t>(2 * length) - 2;
        room_tap_sums::Sum(b.firSum[f], NonZeroTaps(r.firs[f].taps, length, last, -2, coefficients, offsets), b.w[f],
                           frames);
    }
    RenderOutputsOfBlock(r, lanes);
    for (ULONG side = 0; side < 2; ++side) std::memcpy(out[side] + first, b.v[side], frames * sizeof(float));

    // Each signal's history: its last `longest` values, `longest` the
    // farthest back it reads.
    position_ = (position_ + frames) % layout_.length;
    const auto writeTail = [this, frames](ULONG base, const float* values, ULONG longest) {
        const ULONG count = std::min(frames, longest);
        WriteRun(base, values + frames - count, count);
    };
    for (ULONG line = 0; line < kRoomLines; ++line)
        writeTail(layout_.line[line], b.lineOut[line], r.lines[line].delay + k);
    for (ULONG j = 0; j < kRoomLines; ++j) {
        writeTail(layout_.highPassIn[j], b.highPassIn[j] + 2, 2);
        writeTail(layout_.highPassOut[j], b.highPassOut[j] + 2, 2);
    }
    for (ULONG f = 0; f < kRoomFirs; ++f) writeTail(layout_.firIn[f], firInputs[f], 2 * r.firs[f].length);
    for (ULONG s = 0; s < kOutputSignals; ++s) writeTail(layout_.outputFilterIn[s], b.path[s] + 2, 2);
}

// The high-pass's inputs, the direct paths and the FIRs' inputs of every
// frame of the block, four frames at a time (`frames` is a multiple of four).
void CDoHpProcessor::RenderInputsOfBlock(const float* q, float* const firInputs[kRoomFirs], ULONG frames) {
    BlockScratch& b = block_;
    for (ULONG t = 0; t < frames; t += kFrameLanes) {
        FrameLanes ch[kMaxChannels];
        for (ULONG c = 0; c < kMaxChannels; ++c) ch[c] = LoadLanes(b.ch[c] + t);
        const FrontPair front = Fronts(ch);
        FrameLanes a[kRoomLines];
        for (ULONG line = 0; line < kRoomLines; ++line) a[line] = LoadLanes(b.a[line] + t);
        FrameLanes x[kRoomLines];
        LineInputs(q, ch, front, x);
        for (ULONG j = 0; j < kRoomLines; ++j) StoreLanes(b.highPassIn[j] + t + 2, x[j]);
        FrameLanes path[kOutputSignals] = {};
        DirectPaths(q, ch, front, a, path);
        for (ULONG s = kCentre; s < kOutputSignals; ++s) StoreLanes(b.path[s] + t + 2, path[s]);
        FrameLanes w[kRoomFirs];
        FirInputs(q, path, w);
        for (ULONG f = 0; f < kRoomFirs; ++f) StoreLanes(firInputs[f] + t, w[f]);
    }
}

// The mixes, the output filters (into v, quantised) and the lines' inputs of
// every frame of the block, four frames at a time.
void CDoHpProcessor::RenderOutputsOfBlock(const RoomRecord& r, ULONG frames) {
    BlockScratch& b = block_;
    for (ULONG t = 0; t < frames; t += kFrameLanes) {
        FrameLanes sums[kRoomFirs];
        for (ULONG f = 0; f < kRoomFirs; ++f) sums[f] = LoadLanes(b.firSum[f] + t);
        FrameLanes now[kOutputSignals] = {};
        Mixes(r.g, sums, now);
        StoreLanes(b.path[kMixLeft] + t + 2, now[kMixLeft]);
        StoreLanes(b.path[kMixRight] + t + 2, now[kMixRight]);
    }
    for (ULONG t = 0; t < frames; t += kFrameLanes) {
        FrameLanes now[kOutputSignals], back1[kOutputSignals], back2[kOutputSignals];
        for (ULONG s = 0; s < kOutputSignals; ++s) {
            now[s] = LoadLanes(b.path[s] + t + 2);
            back1[s] = LoadLanes(b.path[s] + t + 1);
            back2[s] = LoadLanes(b.path[s] + t);
        }
        FrameLanes v[2];
        OutputFilters(r.g, now, back1, back2, v);
        StoreLanes(b.v[0] + t, QuantiseTo16Bits(v[0]));
        StoreLanes(b.v[1] + t, QuantiseTo16Bits(v[1]));
        FrameLanes s[kRoomLines];
        for (ULONG j = 0; j < kRoomLines; ++j) s[j] = LoadLanes(b.s[j] + t);
        for (ULONG line = 0; line < kRoomLines; ++line) StoreLanes(b.lineOut[line] + t, LineFeedback(r.feedback[line], s));
    }
}
