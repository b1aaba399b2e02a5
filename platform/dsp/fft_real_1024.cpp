/*
 * Builds the FFT object with its tables and work buffer in a single allocation, and sends each
 * transform to the AVX2 or SSE2 kernels. Create fills the twiddles once; Forward and Inverse then
 * only read them, while the work buffer is overwritten by each call.
 */
#include "platform/dsp/fft_real_1024.h"

#include <cmath>
#include <numbers>

#include "platform/dsp/cpu_features.h"
#include "platform/dsp/fft_tables.h"
#include "platform/dsp/memory.h"

namespace dsp {
namespace {

// Twiddles are computed in double; exact zeros stay exact so that the
// self-paired bins (k = 256) come out the same from both halves of the split.
float Snap(double value) { return std::fabs(value) < 1e-12 ? 0.0f : static_cast<float>(value); }

// Rows come in cosine and sine pairs, one pair for each j. For n = 8, j = 2, p = 1 the angle is
// -pi/2, so rows[5] gets 0 and rows[7] gets -1.
void FillStage(float* rows, int n) {
    const int m = n / 4;
    for (int p = 0; p < m; ++p) {
        for (int j = 1; j <= 3; ++j) {
            const double angle = -2.0 * std::numbers::pi * j * p / n;
            rows[(2 * j - 2) * m + p] = Snap(std::cos(angle));
            rows[(2 * j - 1) * m + p] = Snap(std::sin(angle));
        }
    }
}

// The object sits at offset 0, so its address is also the block's address, which Destroy relies on
// when it frees.
constexpr std::size_t kTablesOffset = KitAlignUp(sizeof(FftReal1024));
constexpr std::size_t kWorkOffset = kTablesOffset + KitAlignUp(sizeof(FftReal1024::Tables));
constexpr std::size_t kTotalBytes = kWorkOffset + KitAlignUp(sizeof(FftReal1024::Work));

}  // namespace

void FillFftTables(FftReal1024::Tables& t) {
    FillStage(t.stage512, 512);
    FillStage(t.stage128, 128);
    FillStage(t.stage32, 32);
    FillStage(t.stage8, 8);
    for (int k = 0; k < 264; ++k) {
        const double angle = -2.0 * std::numbers::pi * k / FftReal1024::kLength;
        t.splitCos[k] = k <= 256 ? Snap(std::cos(angle)) : 0.0f;
        t.splitSin[k] = k <= 256 ? Snap(std::sin(angle)) : 0.0f;
    }
}

FftReal1024::FftReal1024(Tables* tables, Work* work) : tables_(tables), work_(work) {}

std::size_t FftReal1024::AllocationBytes() { return kTotalBytes; }

Status FftReal1024::Create(int order, FftReal1024** fft) {
    if (!fft) return Status::NullPointer;
    *fft = nullptr;
    if (order != kOrder) return Status::BadSize;
    void* block = KitAllocate(kTotalBytes);
    if (!block) return Status::NoMemory;
    auto* bytes = static_cast<unsigned char*>(block);
    auto* tables = new (bytes + kTablesOffset) Tables;
    auto* work = new (bytes + kWorkOffset) Work{};
    FillFftTables(*tables);
    *fft = new (block) FftReal1024(tables, work);
    return Status::Ok;
}

void FftReal1024::Destroy(FftReal1024* fft) {
    if (!fft) return;
    // Tables and Work hold nothing but floats, so they need no destructor calls before the block
    // goes.
    fft->~FftReal1024();
    KitFree(fft);
}

Status FftReal1024::Forward(const float* src, float* dstPacked) {
    if (!src || !dstPacked) return Status::NullPointer;
    // The kernels load all of src into the work buffer before the first write to dst, which is
    // what makes in-place calls work.
    if (UseAvx2("the forward FFT"))
        fft_avx2::Forward(*tables_, *work_, src, dstPacked);
    else
        fft_sse2::Forward(*tables_, *work_, src, dstPacked);
    return Status::Ok;
}

Status FftReal1024::Inverse(const float* srcPacked, float* dst) {
    if (!srcPacked || !dst) return Status::NullPointer;
    if (UseAvx2("the inverse FFT"))
        fft_avx2::Inverse(*tables_, *work_, srcPacked, dst);
    else
        fft_sse2::Inverse(*tables_, *work_, srcPacked, dst);
    return Status::Ok;
}

}  // namespace dsp
