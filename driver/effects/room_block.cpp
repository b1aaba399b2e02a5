/*
 * Does the room model's per-frame arithmetic on a block's working copies, four frames per
 * register. RenderInputs turns channels and line taps into FIR inputs, direct paths and line sums;
 * the caller then runs the FIRs, and RenderOutputs turns their sums into the outputs and the
 * lines' next inputs. Rows with history hold frame t at index t + 2, so the two frames before the
 * block sit at 0 and 1. The report functions restate each kernel's reads and writes and must
 * change together with its loops.
 */
#include "driver/effects/room_block.h"

#include <immintrin.h>

#include "driver/effects/room_frame_math.h"
#include "platform/dsp/kernel_accesses.h"

namespace room_block {
namespace {

using namespace room_frame;
// The loops index the Scratch rows with counts and signal numbers from room_frame, so both headers
// must agree on the sizes.
static_assert(kChannels == room_frame::kChannels && kOutputSignals == room_frame::kOutputSignals);

using FrameLanes = __m128;

// Unaligned access is required: rows are read at t + 1 and t + 2, which cannot all fall on 16-byte
// boundaries.
FrameLanes LoadLanes(const float* from) { return _mm_loadu_ps(from); }
void StoreLanes(float* to, FrameLanes lanes) { _mm_storeu_ps(to, lanes); }

// The quantisation's steps for four frames: the minimum and maximum
// instructions pick as the scalar form's comparisons do, and a true
// comparison is -1 as an integer.
[[gnu::always_inline]] inline FrameLanes QuantiseTo16Bits(FrameLanes v) {
    // A NaN differs from itself, so its mask is zero and it becomes 0.
    v = _mm_and_ps(v, _mm_cmpeq_ps(v, v));
    FrameLanes x = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(32768.0f), v), _mm_set1_ps(0.5f));
    // The limits keep the conversion within range and end at 32767 and -32768 steps, so the output
    // spans -1.0 to just under 1.0.
    x = _mm_min_ps(x, _mm_set1_ps(32767.5f));
    x = _mm_max_ps(x, _mm_set1_ps(-32767.5f));
    __m128i step = _mm_cvttps_epi32(x);
    // Truncation goes toward zero, so a negative fraction lands one step too high and the
    // comparison takes it back. For 32768 v = -1.64, x is -1.14, which truncates to -1 and is
    // corrected to -2, the nearest step.
    step = _mm_add_epi32(step, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(step), x)));
    return _mm_div_ps(_mm_cvtepi32_ps(step), _mm_set1_ps(32768.0f));
}

// `count` floats from element `first` of a row.
void Reads(const float* row, ULONG first, ULONG count) { dsp::KernelReads(row + first, count * sizeof(float)); }
void Writes(float* row, ULONG first, ULONG count) { dsp::KernelWrites(row + first, count * sizeof(float)); }

// What RenderInputs touches. The high-pass's rows: their two frames of
// history read, the block's inputs written over whole lanes and read back,
// its outputs written and read back over the frames only.
void ReportInputs(const RoomRecord& record, Scratch& b, ULONG frames) {
    const ULONG lanes = LanesOf(frames);
    dsp::KernelReads(record.q, sizeof record.q);
    for (const float* channel : b.ch) Reads(channel, 0, lanes);
    for (ULONG j = 0; j < kRoomLines; ++j) {
        Reads(b.a[j], 0, lanes);
        Reads(b.highPassIn[j], 0, 2);
        Writes(b.highPassIn[j], 2, lanes);
        Reads(b.highPassOut[j], 0, 2);
        // Counted in frames, not lanes, because the recursive loop stops at the block's real end;
        // the same holds for s.
        Writes(b.highPassOut[j], 2, frames);
        Writes(b.s[j], 0, frames);
    }
    for (ULONG s = kCentre; s < kOutputSignals; ++s) Writes(b.path[s], 2, lanes);
    for (float* w : b.w) Writes(w, kFirBlockAt, lanes);
}

// What RenderOutputs touches: the mixes' rows written after their two
// frames of history are read, every other path read with its history.
void ReportOutputs(const RoomRecord& record, Scratch& b, ULONG frames) {
    const ULONG lanes = LanesOf(frames);
    dsp::KernelReads(record.g, sizeof record.g);
    dsp::KernelReads(record.feedback, sizeof record.feedback);
    for (const float* sum : b.firSum) Reads(sum, 0, lanes);
    for (ULONG s = 0; s < kOutputSignals; ++s) {
        if (s == kMixLeft || s == kMixRight) {
            Reads(b.path[s], 0, 2);
            Writes(b.path[s], 2, lanes);
        } else {
            Reads(b.path[s], 0, 2 + lanes);
        }
    }
    for (const float* s : b.s) Reads(s, 0, lanes);
    for (float* v : b.v) Writes(v, 0, lanes);
    for (float* line : b.lineOut) Writes(line, 0, lanes);
}

}  // namespace

void RenderInputs(const RoomRecord& record, Scratch& b, ULONG frames) {
    ReportInputs(record, b, frames);
    const float* q = record.q;
    const ULONG lanes = LanesOf(frames);
    // With 61 frames this runs to 64. Rows hold kBlockFrames, itself a multiple of four, so
    // rounding up stays inside them.
    for (ULONG t = 0; t < lanes; t += kFrameLanes) {
        FrameLanes ch[kChannels];
        for (ULONG c = 0; c < kChannels; ++c) ch[c] = LoadLanes(b.ch[c] + t);
        const FrontPair front = Fronts(ch);
        FrameLanes a[kRoomLines];
        for (ULONG line = 0; line < kRoomLines; ++line) a[line] = LoadLanes(b.a[line] + t);
        FrameLanes x[kRoomLines];
        LineInputs(q, ch, front, x);
        for (ULONG j = 0; j < kRoomLines; ++j) StoreLanes(b.highPassIn[j] + t + 2, x[j]);
        FrameLanes path[kOutputSignals] = {};
        DirectPaths(q, ch, front, a, path);
        // The mixes are left out here, as they depend on FIR sums that do not exist yet.
        for (ULONG s = kCentre; s < kOutputSignals; ++s) StoreLanes(b.path[s] + t + 2, path[s]);
        FrameLanes w[kRoomFirs];
        FirInputs(q, path, w);
        for (ULONG f = 0; f < kRoomFirs; ++f) StoreLanes(b.w[f] + kFirBlockAt + t, w[f]);
    }
    // Each high-pass output needs the two before it, so frames cannot be computed side by side. At
    // t = 0 those come from indices 1 and 0, the history.
    for (ULONG t = 0; t < frames; ++t) {
        for (ULONG j = 0; j < kRoomLines; ++j) {
            const float y = HighPass(q, b.highPassIn[j][t + 2], b.highPassIn[j][t + 1], b.highPassIn[j][t],
                                     b.highPassOut[j][t + 1], b.highPassOut[j][t]);
            b.highPassOut[j][t + 2] = y;
            // The taps join after the high-pass, so they reach the line sums unfiltered by it.
            b.s[j][t] = y + b.a[j][t];
        }
    }
}

void RenderOutputs(const RoomRecord& record, Scratch& b, ULONG frames) {
    ReportOutputs(record, b, frames);
    const ULONG lanes = LanesOf(frames);
    // The mixes are stored in their path rows first so that the next loop can load them one and
    // two frames back like any other path.
    for (ULONG t = 0; t < lanes; t += kFrameLanes) {
        FrameLanes sums[kRoomFirs];
        for (ULONG f = 0; f < kRoomFirs; ++f) sums[f] = LoadLanes(b.firSum[f] + t);
        FrameLanes now[kOutputSignals] = {};
        Mixes(record.g, sums, now);
        StoreLanes(b.path[kMixLeft] + t + 2, now[kMixLeft]);
        StoreLanes(b.path[kMixRight] + t + 2, now[kMixRight]);
    }
    for (ULONG t = 0; t < lanes; t += kFrameLanes) {
        FrameLanes now[kOutputSignals], back1[kOutputSignals], back2[kOutputSignals];
        for (ULONG s = 0; s < kOutputSignals; ++s) {
            now[s] = LoadLanes(b.path[s] + t + 2);
            back1[s] = LoadLanes(b.path[s] + t + 1);
            // At t = 4 this loads frames 2 to 5, reaching across the group boundary; at t = 0 it
            // starts with the history. The filters take no earlier outputs, which lets four frames
            // run at once.
            back2[s] = LoadLanes(b.path[s] + t);
        }
        FrameLanes v[2];
        OutputFilters(record.g, now, back1, back2, v);
        // Only the outputs are quantised; the line feedback below works from the unrounded sums.
        StoreLanes(b.v[0] + t, QuantiseTo16Bits(v[0]));
        StoreLanes(b.v[1] + t, QuantiseTo16Bits(v[1]));
        FrameLanes s[kRoomLines];
        for (ULONG j = 0; j < kRoomLines; ++j) s[j] = LoadLanes(b.s[j] + t);
        // Every line's input is formed from the sums of all lines, so the whole of s is loaded
        // first.
        for (ULONG line = 0; line < kRoomLines; ++line)
            StoreLanes(b.lineOut[line] + t, LineFeedback(record.feedback[line], s));
    }
}

}  // namespace room_block
