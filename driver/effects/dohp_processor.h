#pragma once
// CDoHpProcessor: the room model. Renders a 5.1 or 7.1 input to two output
// channels (direct paths, short mid/side FIRs, a four-line feedback-delay
// reverberation) in single precision, clipped and rounded to 16-bit steps.
// Every setting comes from the read-only record of the stream's rate.
//
// The unit allocates it from non-paged pool (zero-filled, tag "DoHP") and
// initialises it; its memory lives inside the object, so nothing here
// allocates. SetFormat only records a pending format: the next Process or
// Reset takes it, with cleared memory. No lock of its own: the unit
// serialises every call (Process and Reset under its spin lock, up to
// DISPATCH_LEVEL). Run it with flush-to-zero set, as the unit chain does:
// otherwise the reverberation's decaying state turns subnormal after every
// sound and a frame costs tens of times more.
#include <cstddef>

#include "driver/adapter/pool_object.h"
#include "driver/effects/room_block.h"
#include "driver/effects/room_records.h"
#include "platform/base/ntstatus.h"

class CDoHpProcessor : public CPoolObject {
public:
    static constexpr ULONG kMaxChannels = 8;

    CDoHpProcessor() = default;
    CDoHpProcessor(const CDoHpProcessor&) = delete;
    CDoHpProcessor& operator=(const CDoHpProcessor&) = delete;

    // 48 kHz, a channel count of 1 (current and pending), memory cleared.
    void Init();
    // Records the pending rate and channel count - 1. The answer says whether
    // the next Process can take it: STATUS_INVALID_PARAMETER for a channel
    // count of 0 or above 8 (STATUS_NOT_SUPPORTED should a rate code ever
    // lack its record). A pending format that cannot be taken is dropped
    // there and the previous one stays in force.
    NTSTATUS SetFormat(ULONG sampleRate, ULONG channelCountMinusOne);
    // Takes a pending format, then clears the memory in use.
    void Reset();
    // Renders `frames` frames of `in` (eight channel buffers) into out[0] and
    // out[1]; every other buffer is left as it was. `in` and `out` may be the
    // same set. Input channels are read by the current channel count: 6 -> 0
    // ... 5, 8 -> 0 ... 7, any other count reads silence while the
    // reverberation decays. Computed a block of frames at a time, each
    // frame's sums across frames at once (see RenderBlock).
    void Process(const float* const* in, float* const* out, ULONG frames);
    // The same, one frame after the other: the reference the block form
    // gives the same bits as.
    void ProcessFrameByFrame(const float* const* in, float* const* out, ULONG frames);

    bool IsPendingFormatValid() const;
    void ApplyPendingFormat();

    ULONG CurrentRateCode() const { return currentCode_; }
    ULONG CurrentChannelCount() const { return currentChannelsMinusOne_ + 1; }

    // Where every signal with a history lives in the memory: a signal read up
    // to m frames back owns m + 1 floats, written at `base` floats behind the
    // write position and read `back` floats further.
    struct Layout {
        ULONG line[kRoomLines];
        ULONG highPassIn[kRoomLines];
        ULONG highPassOut[kRoomLines];
        ULONG firIn[kRoomFirs];
        ULONG outputFilterIn[9];  // mixL, mixR, centre, e0, e1, b0, b1, e2, e3
        ULONG length;
    };
    static Layout LayoutOf(const RoomRecord& record);
    // Large enough for the records of every rate (the longest, 96 kHz, needs
    // 7165 floats).
    static constexpr ULONG kMemoryFloats = 7168;

    // Frames computed together (see room_block.h).
    static constexpr ULONG kBlockFrames = room_block::kBlockFrames;

private:
    // The taps of one tapped sum that are not zero (a tap of zero adds
    // nothing and is skipped; the frame-by-frame form skips it too), each
    // with the place of its input relative to the frame: taken from the
    // record whenever the record changes.
    struct NonZeroTaps {
        float coefficient[kRoomMaxFirTaps];
        std::ptrdiff_t offset[kRoomMaxFirTaps];
        ULONG count;
    };

    float Read(ULONG base, ULONG back) const;
    void Write(ULONG base, float value);
    ULONG RingIndex(ULONG offset) const;
    void ReadRun(ULONG base, ULONG back, float* to, ULONG count) const;
    void WriteRun(ULONG base, const float* from, ULONG count);
    void RenderFrame(const float ch[kMaxChannels], float& left, float& right);
    void RenderBlock(const float* const* in, float* const* out, ULONG first, ULONG frames);
    void TakeRecord(ULONG rateCode);
    void ClearMemory();
    ULONG BlockFramesOf() const;

    ULONG currentCode_ = 0;
    ULONG currentChannelsMinusOne_ = 0;
    ULONG pendingCode_ = 0;
    ULONG pendingChannelsMinusOne_ = 0;
    const RoomRecord* record_ = nullptr;  // of the current code; null before Init
    Layout layout_ = {};
    NonZeroTaps lineTaps_[kRoomLines] = {};
    NonZeroTaps firTaps_[kRoomFirs] = {};
    ULONG position_ = 0;
    float memory_[kMemoryFloats] = {};
    room_block::Scratch block_ = {};
};
