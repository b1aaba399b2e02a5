#include "driver/effects/dohp_processor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/dsp/vector.h"

namespace {

// The three-tap output filters' inputs, in the order of Layout::outputFilterIn.
enum OutputSignal : ULONG { kMixLeft, kMixRight, kCentre, kE0, kE1, kB0, kB1, kE2, kE3, kOutputSignals };

// Output samples are clipped to the 16-bit range and rounded to its steps.
constexpr float kClipThreshold = 0.9999847f;       // 1 - 2^-16
constexpr float kLargestStep = 32767.0f / 32768.0f;

float QuantiseTo16Bits(float v) {
    if (std::isnan(v)) v = 0.0f;  // a sample that is not a number has no 16-bit value
    if (v >= kClipThreshold) v = kLargestStep;
    else if (v < -kClipThreshold) v = -1.0f;
    const auto q = static_cast<std::int16_t>(static_cast<std::int32_t>(std::floor(32768.0f * v + 0.5f)));
    return static_cast<float>(q) / 32768.0f;
}

// One frame's arithmetic, shared by the frame-by-frame and the block form so
// that both do the same operations in the same order and give the same bits.
struct FrontPair {
    float left, right;
};

// The LFE channel joins both fronts.
FrontPair Fronts(const float ch[CDoHpProcessor::kMaxChannels]) { return {ch[0] + ch[3], ch[1] + ch[3]}; }

void LineInputs(const float* q, const float ch[CDoHpProcessor::kMaxChannels], FrontPair front, float x[kRoomLines]) {
    x[0] = q[0] * front.right + q[1] * ch[5];
    x[1] = q[2] * front.left + q[3] * ch[4];
    x[2] = q[4] * ch[6] + q[5] * ch[2];
    x[3] = q[6] * ch[7] + q[7] * ch[2];
}

// The section's coefficients are stored halved; its output is doubled.
float HighPass(const float* q, float x, float in1, float in2, float out1, float out2) {
    return 2.0f * (q[8] * x + q[9] * in1 + q[10] * in2 + q[11] * out1 + q[12] * out2);
}

// The direct paths (every output signal but the two mixes) from the
// channels and the lines' taps.
void DirectPaths(const float* q, const float ch[CDoHpProcessor::kMaxChannels], FrontPair front,
                 const float a[kRoomLines], float path[kOutputSignals]) {
    path[kCentre] = q[13] * ch[2];
    path[kE0] = q[14] * front.left + q[15] * a[3];
    path[kE1] = q[16] * front.right + q[17] * a[0];
    path[kB0] = q[18] * ch[6];
    path[kB1] = q[19] * ch[7];
    path[kE2] = q[20] * ch[4] + q[21] * a[1];
    path[kE3] = q[22] * ch[5] + q[23] * a[2];
}

// The mid/side FIRs' inputs.
void FirInputs(const float* q, const float path[kOutputSignals], float w[kRoomFirs]) {
    w[0] = path[kCentre];
    w[1] = q[24] * path[kE0] + q[25] * path[kE1];
    w[2] = q[26] * path[kE0] + q[27] * path[kE1];
    w[3] = q[28] * path[kB0] + q[29] * path[kB1];
    w[4] = q[30] * path[kB0] + q[31] * path[kB1];
    w[5] = q[32] * path[kE2] + q[33] * path[kE3];
    w[6] = q[34] * path[kE2] + q[35] * path[kE3];
}

// The FIRs' outputs mixed to the two sides.
void Mixes(const float* g, const float sum[kRoomFirs], float path[kOutputSignals]) {
    float mixLeft = 0.0f, mixRight = 0.0f;
    for (ULONG f = 0; f < kRoomFirs; ++f) {
        mixLeft += g[f] * sum[f];
        mixRight += g[kRoomFirs + f] * sum[f];
    }
    path[kMixLeft] = mixLeft;
    path[kMixRight] = mixRight;
}

// The three-tap output filters of both sides over the signals now, one frame
// back and two frames back.
void OutputFilters(const float* g, const float now[kOutputSignals], const float back1[kOutputSignals],
                   const float back2[kOutputSignals], float v[2]) {
    static constexpr OutputSignal kLeftSignals[] = {kMixLeft, kCentre, kE0, kB0, kE2};
    static constexpr OutputSignal kRightSignals[] = {kMixRight, kCentre, kE1, kB1, kE3};
    v[0] = v[1] = 0.0f;
    for (ULONG k = 0; k < 5; ++k) {
        const OutputSignal sides[2] = {kLeftSignals[k], kRightSignals[k]};
        for (ULONG side = 0; side < 2; ++side) {
            const float* pqr = g + 14 + 15 * side + 3 * k;
            const OutputSignal signal = sides[side];
            v[side] += pqr[0] * now[signal] + pqr[1] * back1[signal] + pqr[2] * back2[signal];
        }
    }
}

float LineFeedback(const float feedback[kRoomLines], const float s[kRoomLines]) {
    float sum = 0.0f;
    for (ULONG h = 0; h < kRoomLines; ++h) sum += feedback[h] * s[h];
    return sum;
}

// acc[t] += c * from[t] for every frame of the block: the frames' sums side
// by side, each in its own order.
void AddScaled(float* acc, float c, const float* from, ULONG frames) {
    for (ULONG t = 0; t < frames; ++t) acc[t] += c * from[t];
}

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

float CDoHpProcessor::Read(ULONG base, ULONG back) const {
    const ULONG offset = base + back;
    return memory_[position_ >= offset ? position_ - offset : position_ + layout_.length - offset];
}

void CDoHpProcessor::Write(ULONG base, float value) {
    memory_[position_ >= base ? position_ - base : position_ + layout_.length - base] = value;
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
        for (ULONG i = 0; i < r.tapsPerLine; ++i)
            sum += r.lines[line].taps[i] * Read(layout_.line[line], r.lines[line].delay + 1 + i);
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
        for (ULONG i = 1; i <= r.firs[f].length; ++i) sum += r.firs[f].taps[i - 1] * Read(layout_.firIn[f], 2 * i);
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

// A block of `frames` frames from `first` on, the frames side by side: the
// lines' taps (every one reads before the block) and the FIRs' sums (which
// read two frames back and more, inputs the block computes first) for all
// frames at once, in each frame's own order of operations; the recursive
// high-pass and the cheap per-frame steps one frame after the other. Every
// signal works on an unrolled copy of its history; the memory gets the
// block's values at its end, written frame by frame as the frame-by-frame
// form writes them.
void CDoHpProcessor::RenderBlock(const float* const* in, float* const* out, ULONG first, ULONG frames) {
    const RoomRecord& r = *record_;
    const float* q = r.q;
    BlockScratch& b = block_;
    const ULONG channels = currentChannelsMinusOne_ + 1;
    const ULONG read = channels == 6 || channels == 8 ? channels : 0;
    for (ULONG c = 0; c < kMaxChannels; ++c)
        for (ULONG t = 0; t < frames; ++t) b.ch[c][t] = c < read ? in[c][first + t] : 0.0f;

    // The lines' taps: frame t reads line values D + 1 + i frames back,
    // all from before the block (frames <= D + 1).
    const ULONG k = r.tapsPerLine;
    for (ULONG line = 0; line < kRoomLines; ++line) {
        const ULONG delay = r.lines[line].delay;
        float* history = b.lineHistory[line];  // [j]: the value delay + k - j frames before the block
        for (ULONG j = 0; j + 1 < frames + k; ++j) history[j] = Read(layout_.line[line], delay + k - j);
        float* a = b.a[line];
        for (ULONG t = 0; t < frames; ++t) a[t] = 0.0f;
        for (ULONG i = 0; i < k; ++i) AddScaled(a, r.lines[line].taps[i], history + (k - 1 - i), frames);
    }

    for (ULONG j = 0; j < kRoomLines; ++j) {
        b.highPassIn[j][0] = Read(layout_.highPassIn[j], 2);
        b.highPassIn[j][1] = Read(layout_.highPassIn[j], 1);
        b.highPassOut[j][0] = Read(layout_.highPassOut[j], 2);
        b.highPassOut[j][1] = Read(layout_.highPassOut[j], 1);
    }
    for (ULONG f = 0; f < kRoomFirs; ++f) {
        const ULONG span = 2 * r.firs[f].length;
        for (ULONG j = 0; j < span; ++j) b.w[f][j] = Read(layout_.firIn[f], span - j);
    }
    for (ULONG s = 0; s < kOutputSignals; ++s) {
        b.path[s][0] = Read(layout_.outputFilterIn[s], 2);
        b.path[s][1] = Read(layout_.outputFilterIn[s], 1);
    }

    // Frame by frame: the high-pass (recursive), the direct paths and the
    // FIRs' inputs.
    for (ULONG t = 0; t < frames; ++t) {
        float ch[kMaxChannels];
        for (ULONG c = 0; c < kMaxChannels; ++c) ch[c] = b.ch[c][t];
        const FrontPair front = Fronts(ch);
        float a[kRoomLines];
        for (ULONG line = 0; line < kRoomLines; ++line) a[line] = b.a[line][t];
        float x[kRoomLines];
        LineInputs(q, ch, front, x);
        for (ULONG j = 0; j < kRoomLines; ++j) {
            const float y =
                HighPass(q, x[j], b.highPassIn[j][t + 1], b.highPassIn[j][t], b.highPassOut[j][t + 1], b.highPassOut[j][t]);
            b.highPassIn[j][t + 2] = x[j];
            b.highPassOut[j][t + 2] = y;
            b.s[j][t] = y + a[j];
        }
        float path[kOutputSignals] = {};
        DirectPaths(q, ch, front, a, path);
        for (ULONG s = 0; s < kOutputSignals; ++s) b.path[s][t + 2] = path[s];
        float w[kRoomFirs];
        FirInputs(q, path, w);
        for (ULONG f = 0; f < kRoomFirs; ++f) b.w[f][2 * r.firs[f].length + t] = w[f];
    }

    // The FIRs: tap i of frame t reads its input 2i frames back.
    for (ULONG f = 0; f < kRoomFirs; ++f) {
        const ULONG length = r.firs[f].length;
        float* sum = b.firSum[f];
        for (ULONG t = 0; t < frames; ++t) sum[t] = 0.0f;
        for (ULONG i = 1; i <= length; ++i) AddScaled(sum, r.firs[f].taps[i - 1], b.w[f] + 2 * (length - i), frames);
    }

    // Frame by frame: the mixes, the output filters and the lines' inputs.
    for (ULONG t = 0; t < frames; ++t) {
        float sums[kRoomFirs];
        for (ULONG f = 0; f < kRoomFirs; ++f) sums[f] = b.firSum[f][t];
        float now[kOutputSignals], back1[kOutputSignals], back2[kOutputSignals];
        for (ULONG s = 0; s < kOutputSignals; ++s) now[s] = b.path[s][t + 2];
        Mixes(r.g, sums, now);
        b.path[kMixLeft][t + 2] = now[kMixLeft];
        b.path[kMixRight][t + 2] = now[kMixRight];
        for (ULONG s = 0; s < kOutputSignals; ++s) {
            back1[s] = b.path[s][t + 1];
            back2[s] = b.path[s][t];
        }
        float v[2];
        OutputFilters(r.g, now, back1, back2, v);
        out[0][first + t] = QuantiseTo16Bits(v[0]);
        out[1][first + t] = QuantiseTo16Bits(v[1]);
        float s[kRoomLines];
        for (ULONG j = 0; j < kRoomLines; ++j) s[j] = b.s[j][t];
        for (ULONG line = 0; line < kRoomLines; ++line) b.lineOut[line][t] = LineFeedback(r.feedback[line], s);
    }

    // The memory as the frame-by-frame form leaves it.
    for (ULONG t = 0; t < frames; ++t) {
        for (ULONG j = 0; j < kRoomLines; ++j) {
            Write(layout_.highPassIn[j], b.highPassIn[j][t + 2]);
            Write(layout_.highPassOut[j], b.highPassOut[j][t + 2]);
        }
        for (ULONG f = 0; f < kRoomFirs; ++f) Write(layout_.firIn[f], b.w[f][2 * r.firs[f].length + t]);
        for (ULONG s = 0; s < kOutputSignals; ++s) Write(layout_.outputFilterIn[s], b.path[s][t + 2]);
        for (ULONG line = 0; line < kRoomLines; ++line) Write(layout_.line[line], b.lineOut[line][t]);
        position_ = position_ + 1 == layout_.length ? 0 : position_ + 1;
    }
}
