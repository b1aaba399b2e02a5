/*
 * Writes a stereo ramp as bytes and searches kept frames for it. Filling and checking share the
 * same two per-channel formulas, so both sides agree on what frame n holds. Each function given a
 * buffer reports the ranges it touches before its loop runs.
 */
#include "tests/e2e/uac2_road/ramp_frames.h"

#include "platform/dsp/kernel_accesses.h"

namespace uac2_road {

namespace {

// Holds for 1 to 3 bytes (2 gives 0xFFFF); at 4 the shift would equal the type's width, which is
// undefined.
std::uint32_t MaskOf(ULONG bytes) { return (1u << (8 * bytes)) - 1; }

// The early return keeps the unsigned subtraction from wrapping when the range is empty or
// reversed.
void ReportReads(const KeptFrames& kept, std::size_t from, std::size_t to) {
    if (to <= from) return;
    dsp::KernelReads(kept.left + from, (to - from) * sizeof(std::int32_t));
    dsp::KernelReads(kept.right + from, (to - from) * sizeof(std::int32_t));
}

bool FrameIs(const KeptFrames& kept, std::uint32_t mask, std::size_t at, ULONG n) {
    return (static_cast<std::uint32_t>(kept.left[at]) & mask) == RampLeft(n, kept.bytes) &&
           (static_cast<std::uint32_t>(kept.right[at]) & mask) == RampRight(n, kept.bytes);
}

}  // namespace

std::uint32_t RampLeft(ULONG n, ULONG bytes) { return n & MaskOf(bytes); }
// With 2 bytes, frame 65536 has left 0 again but right 0x8001, so it isn't taken for frame 0.
std::uint32_t RampRight(ULONG n, ULONG bytes) { return (1u << (8 * bytes - 1)) | (n >> (8 * bytes)); }

void FillStereoRamp(UCHAR* out, ULONG frames, ULONG bytes) {
    dsp::KernelWrites(out, std::size_t{frames} * 2 * bytes);
    for (ULONG n = 0; n < frames; ++n) {
        const std::uint32_t samples[2] = {RampLeft(n, bytes), RampRight(n, bytes)};
        for (ULONG c = 0; c < 2; ++c)
            for (ULONG b = 0; b < bytes; ++b) *out++ = static_cast<UCHAR>(samples[c] >> (8 * b));
    }
}

std::size_t CountRampStarts(const KeptFrames& kept, std::size_t* first) {
    ReportReads(kept, 0, kept.count);
    dsp::KernelWrites(first, sizeof(*first));
    const std::uint32_t mask = MaskOf(kept.bytes);
    std::size_t starts = 0;
    for (std::size_t i = 0; i < kept.count; ++i)
        if (FrameIs(kept, mask, i, 0) && starts++ == 0) *first = i;
    return starts;
}

// The caller must ensure start + frames is within kept.count. A 0 in shown may be frame 0 or an
// unused entry; the returned count tells which.
std::size_t CountRampMismatches(const KeptFrames& kept, std::size_t start, ULONG frames, std::size_t* shown,
                                std::size_t shownMax) {
    ReportReads(kept, start, start + frames);
    dsp::KernelWrites(shown, shownMax * sizeof(*shown));
    for (std::size_t i = 0; i < shownMax; ++i) shown[i] = 0;
    const std::uint32_t mask = MaskOf(kept.bytes);
    std::size_t mismatches = 0;
    for (ULONG n = 0; n < frames; ++n) {
        if (FrameIs(kept, mask, start + n, n)) continue;
        if (mismatches < shownMax) shown[mismatches] = n;
        ++mismatches;
    }
    return mismatches;
}

std::size_t FirstSoundFrom(const KeptFrames& kept, std::size_t from) {
    ReportReads(kept, from, kept.count);
    for (std::size_t i = from; i < kept.count; ++i)
        if (kept.left[i] != 0 || kept.right[i] != 0) return i;
    return kept.count;
}

}  // namespace uac2_road
