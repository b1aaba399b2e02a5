// The wave stream's fill-record path (one record of 5 ms copied out of the
// cyclic buffer, wrapping, with the queue and offset bookkeeping) beside a
// plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/driver/adapter/wave_fill_loop.h"
#include "driver/adapter/cyclic_transfer.h"

namespace {

// Both benchmarks take their sizes from the format built here, so the record path and the bare
// memcpy move equal blocks out of equally long buffers, and the gap between them is the cost of
// the bookkeeping.
WAVEFORMATEXTENSIBLE Format(WORD channels, WORD bits) {
    WAVEFORMATEXTENSIBLE format{};
    format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format.Format.nChannels = channels;
    format.Format.nSamplesPerSec = 48000;
    format.Format.wBitsPerSample = bits;
    format.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    format.Format.nAvgBytesPerSec = 48000u * format.Format.nBlockAlign;
    format.Format.cbSize = 22;
    // All container bits are valid, so 24-bit samples are packed in 3 bytes: 8 channels give
    // 24-byte frames.
    format.Samples.wValidBitsPerSample = bits;
    format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    return format;
}

// args: channels, bits per sample
void BM_FillRecord(benchmark::State& state) {
    const WAVEFORMATEXTENSIBLE format = Format(static_cast<WORD>(state.range(0)), static_cast<WORD>(state.range(1)));
    // The divisors give a 5 ms block and a 50 ms buffer, 960 and 9600 bytes for stereo 16-bit; the
    // final 5 must match the block's length. Locking keeps its default, so no spin lock is timed.
    RunWaveFillRecords(state, format, format.Format.nAvgBytesPerSec / 200, format.Format.nAvgBytesPerSec / 20, 5);
}

void BM_PlainCopy(benchmark::State& state) {
    const WAVEFORMATEXTENSIBLE format = Format(static_cast<WORD>(state.range(0)), static_cast<WORD>(state.range(1)));
    const ULONG blockBytes = format.Format.nAvgBytesPerSec / 200;
    std::vector<BYTE> cyclic(format.Format.nAvgBytesPerSec / 20, 0x11);
    std::vector<BYTE> transfer(blockBytes);
    ULONG offset = 0;
    for (auto _ : state) {
        std::memcpy(transfer.data(), cyclic.data() + offset, blockBytes);
        // The modulus leaves out one block so that no copy runs past the end: with 960 of 9600
        // bytes, offsets go 0 to 7680, then 8640 becomes 0.
        offset = (offset + blockBytes) % static_cast<ULONG>(cyclic.size() - blockBytes);
        benchmark::DoNotOptimize(transfer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * blockBytes);
}

BENCHMARK(BM_FillRecord)->Args({2, 16})->Args({8, 24});
// Keep these arguments equal to the pair above, or the results no longer compare.
BENCHMARK(BM_PlainCopy)->Args({2, 16})->Args({8, 24});

}  // namespace
