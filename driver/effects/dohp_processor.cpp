#include "driver/effects/dohp_processor.h"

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

void CDoHpProcessor::RenderFrame(const float ch[kMaxChannels], float& left, float& right) {
    const RoomRecord& r = *record_;
    const float* q = r.q;
    const float* g = r.g;
    // The LFE channel joins both fronts.
    const float frontLeft = ch[0] + ch[3];
    const float frontRight = ch[1] + ch[3];

    float a[kRoomLines];
    for (ULONG line = 0; line < kRoomLines; ++line) {
        float sum = 0.0f;
        for (ULONG i = 0; i < r.tapsPerLine; ++i)
            sum += r.lines[line].taps[i] * Read(layout_.line[line], r.lines[line].delay + 1 + i);
        a[line] = sum;
    }

    const float x[kRoomLines] = {q[0] * frontRight + q[1] * ch[5], q[2] * frontLeft + q[3] * ch[4],
                                 q[4] * ch[6] + q[5] * ch[2], q[6] * ch[7] + q[7] * ch[2]};
    float s[kRoomLines];
    for (ULONG j = 0; j < kRoomLines; ++j) {
        // The section's coefficients are stored halved; its output is doubled.
        const float y = 2.0f * (q[8] * x[j] + q[9] * Read(layout_.highPassIn[j], 1) + q[10] * Read(layout_.highPassIn[j], 2) +
                                q[11] * Read(layout_.highPassOut[j], 1) + q[12] * Read(layout_.highPassOut[j], 2));
        Write(layout_.highPassIn[j], x[j]);
        Write(layout_.highPassOut[j], y);
        s[j] = y + a[j];
    }

    float path[kOutputSignals];
    path[kCentre] = q[13] * ch[2];
    path[kE0] = q[14] * frontLeft + q[15] * a[3];
    path[kE1] = q[16] * frontRight + q[17] * a[0];
    path[kB0] = q[18] * ch[6];
    path[kB1] = q[19] * ch[7];
    path[kE2] = q[20] * ch[4] + q[21] * a[1];
    path[kE3] = q[22] * ch[5] + q[23] * a[2];

    const float w[kRoomFirs] = {path[kCentre],
                                q[24] * path[kE0] + q[25] * path[kE1], q[26] * path[kE0] + q[27] * path[kE1],
                                q[28] * path[kB0] + q[29] * path[kB1], q[30] * path[kB0] + q[31] * path[kB1],
                                q[32] * path[kE2] + q[33] * path[kE3], q[34] * path[kE2] + q[35] * path[kE3]};
    float mixLeft = 0.0f, mixRight = 0.0f;
    for (ULONG f = 0; f < kRoomFirs; ++f) {
        // Even delays only, from 2 on: the current sample is not used.
        float sum = 0.0f;
        for (ULONG i = 1; i <= r.firs[f].length; ++i) sum += r.firs[f].taps[i - 1] * Read(layout_.firIn[f], 2 * i);
        Write(layout_.firIn[f], w[f]);
        mixLeft += g[f] * sum;
        mixRight += g[kRoomFirs + f] * sum;
    }
    path[kMixLeft] = mixLeft;
    path[kMixRight] = mixRight;

    static constexpr OutputSignal kLeftSignals[] = {kMixLeft, kCentre, kE0, kB0, kE2};
    static constexpr OutputSignal kRightSignals[] = {kMixRight, kCentre, kE1, kB1, kE3};
    float v[2] = {0.0f, 0.0f};
    for (ULONG k = 0; k < 5; ++k) {
        const OutputSignal sides[2] = {kLeftSignals[k], kRightSignals[k]};
        for (ULONG side = 0; side < 2; ++side) {
            const float* pqr = g + 14 + 15 * side + 3 * k;
            const ULONG base = layout_.outputFilterIn[sides[side]];
            v[side] += pqr[0] * path[sides[side]] + pqr[1] * Read(base, 1) + pqr[2] * Read(base, 2);
        }
    }
    for (ULONG k = 0; k < kOutputSignals; ++k) Write(layout_.outputFilterIn[k], path[k]);
    left = v[0];
    right = v[1];

    for (ULONG line = 0; line < kRoomLines; ++line) {
        float sum = 0.0f;
        for (ULONG h = 0; h < kRoomLines; ++h) sum += r.feedback[line][h] * s[h];
        Write(layout_.line[line], sum);
    }
}
