/*
 * Streams samples through a FIR kernel in chunks of up to kFirChunk. Each chunk is appended to the
 * past samples in history_, filtered into output_, copied out, and its tail kept as the past of
 * the next chunk or call. Object, taps and both buffers share one block.
 */
#include "platform/dsp/fir_filter.h"

#include <cstring>
#include <new>

#include "platform/dsp/cpu_features.h"
#include "platform/dsp/fir_kernel.h"
#include "platform/dsp/memory.h"

namespace dsp {
namespace {

struct Layout {
    std::size_t taps, history, output, total;
};

// With 3 taps, history gets room for 2 + 1024 + 32 floats: the past samples, a full chunk, and the
// slack that whole-vector reads may run into.
Layout LayoutFor(int tapCount) {
    Layout l{};
    l.taps = KitAlignUp(sizeof(FirFilter));
    l.history = l.taps + KitAlignUp(sizeof(float) * static_cast<std::size_t>(tapCount));
    l.output = l.history + KitAlignUp(sizeof(float) * static_cast<std::size_t>(tapCount - 1 + kFirChunk + kFirVectorPad));
    l.total = l.output + KitAlignUp(sizeof(float) * (kFirChunk + kFirVectorPad));
    return l;
}

int RoundUpToVectors(int count) { return (count + 7) & ~7; }

}  // namespace

namespace fir_sse2 {
void Block(const float* reversedTaps, int tapCount, const float* history, float* output, int count) {
    FirBlock<Sse2Ops>(reversedTaps, tapCount, history, output, count);
}
}  // namespace fir_sse2

FirFilter::FirFilter(int tapCount, float* reversedTaps, float* history, float* output)
    : tapCount_(tapCount), reversedTaps_(reversedTaps), history_(history), output_(output) {}

std::size_t FirFilter::AllocationBytes(int tapCount) { return LayoutFor(tapCount).total; }

Status FirFilter::Create(const float* taps, int tapCount, FirFilter** filter) {
    if (!taps || !filter) return Status::NullPointer;
    *filter = nullptr;
    if (tapCount < 1 || tapCount > kMaxTaps) return Status::BadSize;
    const Layout layout = LayoutFor(tapCount);
    auto* block = static_cast<unsigned char*>(KitAllocate(layout.total));
    if (!block) return Status::NoMemory;
    std::memset(block, 0, layout.total);  // the delay line starts at zero
    auto* reversed = reinterpret_cast<float*>(block + layout.taps);
    // Reversed taps let the kernel walk taps and history in the same direction, oldest sample
    // first.
    for (int j = 0; j < tapCount; ++j) reversed[j] = taps[tapCount - 1 - j];
    *filter = new (block) FirFilter(tapCount, reversed, reinterpret_cast<float*>(block + layout.history),
                                    reinterpret_cast<float*>(block + layout.output));
    return Status::Ok;
}

void FirFilter::Destroy(FirFilter* filter) {
    if (!filter) return;
    filter->~FirFilter();
    KitFree(filter);
}

Status FirFilter::Filter(const float* src, float* dst, int length) {
    if (!src || !dst) return Status::NullPointer;
    if (length < 1) return Status::BadSize;
    const auto block = UseAvx2("the FIR filter") ? &fir_avx2::Block : &fir_sse2::Block;
    const int past = tapCount_ - 1;
    for (int done = 0; done < length;) {
        const int n = length - done < kFirChunk ? length - done : kFirChunk;
        std::memcpy(history_ + past, src + done, sizeof(float) * n);
        // A chunk of 100 samples is computed as 104. The 4 extra results come from leftover values
        // beyond the chunk and are dropped by the copy below, which takes only n.
        block(reversedTaps_, tapCount_, history_, output_, RoundUpToVectors(n));
        std::memcpy(dst + done, output_, sizeof(float) * n);
        // The last tapCount - 1 samples move to the front. The ranges overlap when n is smaller
        // than that, so this has to be memmove.
        std::memmove(history_, history_ + n, sizeof(float) * past);
        done += n;
    }
    return Status::Ok;
}

}  // namespace dsp
