#include "driver/effects/dohp_processor.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "driver/effects/room_frame_math.h"
#include "driver/effects/room_tap_sums.h"
#include "platform/dsp/cpu_features.h"
#include "platform/dsp/vector.h"

namespace {

using namespace room_frame;

// A tapped sum's taps that are not zero: tap i reads `first` + i `step`s
// from the frame.
void KeepNonZero(const float* taps, ULONG count, std::ptrdiff_t first, std::ptrdiff_t step, float* coefficients,
                 std::ptrdiff_t* offsets, ULONG& kept) {
    kept = 0;
    for (ULONG i = 0; i < count; ++i) {
        if (taps[i] == 0.0f) continue;
        coefficients[kept] = taps[i];
        offsets[kept] = first + static_cast<std::ptrdiff_t>(i) * step;
        ++kept;
    }
}

static_assert(CDoHpProcessor::kBlockFrames % room_tap_sums::kGroupFrames == 0 &&
              room_tap_sums::kGroupFrames % room_block::kFrameLanes == 0);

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
    TakeRecord(0);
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
    TakeRecord(currentCode_);
    position_ = 0;
    ClearMemory();
}

// The record's layout, and the taps of its sums that are not zero: the
// lines' taps (frame t reads line values D + 1 + i frames back, placed in
// the block's history row oldest first) and the FIRs' (tap i of frame t
// reads its input 2i frames back).
void CDoHpProcessor::TakeRecord(ULONG rateCode) {
    record_ = RoomRecordOf(rateCode);
    layout_ = LayoutOf(*record_);
    const RoomRecord& r = *record_;
    const auto k = static_cast<std::ptrdiff_t>(r.tapsPerLine);
    for (ULONG line = 0; line < kRoomLines; ++line) {
        NonZeroTaps& taps = lineTaps_[line];
        KeepNonZero(r.lines[line].taps, r.tapsPerLine, k - 1, -1, taps.coefficient, taps.offset, taps.count);
    }
    for (ULONG f = 0; f < kRoomFirs; ++f) {
        NonZeroTaps& taps = firTaps_[f];
        const auto last = static_cast<std::ptrdiff_t>(2 * r.firs[f].length) - 2;
        KeepNonZero(r.firs[f].taps, r.firs[f].length, last, -2, taps.coefficient, taps.offset, taps.count);
    }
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
// an unrolled copy of its history (room_block.h); the memory gets the
// block's values at its end, each signal's run where the frame-by-frame form
// writes it.
void CDoHpProcessor::RenderBlock(const float* const* in, float* const* out, ULONG first, ULONG frames) {
    const RoomRecord& r = *record_;
    room_block::Scratch& b = block_;
    const ULONG channels = currentChannelsMinusOne_ + 1;
    const ULONG read = channels == 6 || channels == 8 ? channels : 0;
    // The last group of lanes is filled with silence.
    const ULONG lanes = room_block::LanesOf(frames);
    for (ULONG c = 0; c < kMaxChannels; ++c) {
        const ULONG copied = c < read ? frames : 0;
        std::memcpy(b.ch[c], in[c] + first, copied * sizeof(float));
        std::memset(b.ch[c] + copied, 0, (lanes - copied) * sizeof(float));
    }

    // The lines' taps, all from before the block (frames <= D + 1).
    const ULONG k = r.tapsPerLine;
    for (ULONG line = 0; line < kRoomLines; ++line) {
        float* history = b.lineHistory[line];  // [j]: the value delay + k - j frames before the block
        ReadRun(layout_.line[line], r.lines[line].delay + k, history, frames + k - 1);
        const NonZeroTaps& taps = lineTaps_[line];
        room_tap_sums::Sum(b.a[line], {taps.coefficient, taps.offset, taps.count}, history, frames);
    }
    for (ULONG j = 0; j < kRoomLines; ++j) {
        ReadRun(layout_.highPassIn[j], 2, b.highPassIn[j], 2);
        ReadRun(layout_.highPassOut[j], 2, b.highPassOut[j], 2);
    }
    // Each FIR's history ends where the block's inputs begin.
    const float* firInputs[kRoomFirs];
    for (ULONG f = 0; f < kRoomFirs; ++f) {
        const ULONG span = 2 * r.firs[f].length;
        firInputs[f] = b.w[f] + room_block::kFirBlockAt;
        ReadRun(layout_.firIn[f], span, b.w[f] + room_block::kFirBlockAt - span, span);
    }
    for (ULONG s = 0; s < kOutputSignals; ++s) ReadRun(layout_.outputFilterIn[s], 2, b.path[s], 2);

    room_block::RenderInputs(r, b, frames);
    for (ULONG f = 0; f < kRoomFirs; ++f) {
        const NonZeroTaps& taps = firTaps_[f];
        room_tap_sums::Sum(b.firSum[f], {taps.coefficient, taps.offset, taps.count},
                           firInputs[f] - 2 * r.firs[f].length, frames);
    }
    room_block::RenderOutputs(r, b, frames);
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
