#pragma once
// The room model's block form (CDoHpProcessor::Process): the working copies
// of a block and the two kernels that do its per-frame arithmetic on them,
// a block's frames four at a time. The processor fills the copies from its
// memory (the signals' histories), sums the lines' taps and the FIRs
// (room_tap_sums) and writes the histories back; these kernels touch
// nothing but the record and the copies. They run under the processor's
// caller's serialisation, at up to DISPATCH_LEVEL, and never allocate.
#include "driver/effects/room_records.h"

namespace room_block {

constexpr ULONG kChannels = 8;
// Frames computed together: at most this many, and never more than the
// shortest feedback delay + 1, so a block reads only line values written
// before it.
constexpr ULONG kBlockFrames = 64;
// Frames side by side in one register: the kernels run every row over the
// block's frames rounded up to a multiple of this.
constexpr ULONG kFrameLanes = 4;
constexpr ULONG LanesOf(ULONG frames) { return (frames + kFrameLanes - 1) / kFrameLanes * kFrameLanes; }
// The output filters' inputs (room_frame::OutputSignal).
constexpr ULONG kOutputSignals = 9;
// Where a FIR's input row holds the block's values: after room for the
// longest FIR's history, whatever the record's FIR.
constexpr ULONG kFirBlockAt = 2 * kRoomMaxFirTaps;

// Each signal's values over the block (and the part of its history the block
// reads) unrolled in time.
struct Scratch {
    float ch[kChannels][kBlockFrames];
    float a[kRoomLines][kBlockFrames];
    // Rows read by whole groups of frames (room_tap_sums) have room to
    // spare for the last group's reach past the block.
    float lineHistory[kRoomLines][kRoomMaxLineTaps - 1 + kBlockFrames + 7];
    alignas(8) float highPassIn[kRoomLines][2 + kBlockFrames];  // as path
    alignas(8) float highPassOut[kRoomLines][2 + kBlockFrames];
    float s[kRoomLines][kBlockFrames];
    // Each FIR's input: its 2n values before the block up to kFirBlockAt,
    // then the block's.
    float w[kRoomFirs][kFirBlockAt + kBlockFrames + 7];
    float firSum[kRoomFirs][kBlockFrames];
    // Two frames of history first. Each row starts a sanitizer's shadow
    // cell (8 bytes), so that the history a kernel reports read and the
    // block's frames it reports written never share one: a later report on
    // a cell may displace what the cell recorded of another thread's access.
    alignas(8) float path[kOutputSignals][2 + kBlockFrames];
    float lineOut[kRoomLines][kBlockFrames];
    float v[2][kBlockFrames];  // the outputs, quantised
};

// From the channels (ch) and the lines' taps (a) of `frames` frames, rounded
// up to whole lanes: the high-pass's inputs, the direct paths and the FIRs'
// inputs; then, one frame after the other over `frames`, the recursive
// high-pass (its two frames of history already in place) and the lines'
// sums (s).
void RenderInputs(const RoomRecord& record, Scratch& b, ULONG frames);

// From the FIRs' sums of `frames` frames, rounded up to whole lanes: the
// mixes, the output filters (into v, quantised) and the lines' inputs
// (lineOut).
void RenderOutputs(const RoomRecord& record, Scratch& b, ULONG frames);

}  // namespace room_block
