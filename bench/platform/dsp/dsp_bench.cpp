// The kit against its yardsticks, on the same inputs in one run:
//   1024-point real FFT: kit vs FFTW (single precision, measured plan) vs the
//   plain O(n^2) DFT; goal: the kit within 1.5x of FFTW.
//   256-tap FIR on 512-sample blocks.
//   int16 <-> float, 8 channels x 512 frames: kit vs a plain scalar loop;
//   goal: at least 4x faster.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/dsp/cpu_features.h"
#include "platform/dsp/fft_real_1024.h"
#include "platform/dsp/fir_filter.h"
#include "platform/dsp/reference.h"
#include "platform/dsp/sample_conversion.h"

namespace {

constexpr int kN = dsp::FftReal1024::kLength;
constexpr int kChannels = 8;
constexpr int kFrames = 512;

// The fixed seed makes every call repeat the same sequence in [-1, 1), so runs are comparable and
// a shorter result is the beginning of a longer one.
std::vector<float> Noise(size_t length) {
    std::mt19937 random(1);
    std::uniform_real_distribution<float> level(-1.0f, 1.0f);
    std::vector<float> v(length);
    for (float& x : v) x = level(random);
    return v;
}

// The first call builds the samples and later calls return the same vector. It is shared by the
// transforms, so they write to buffers of their own.
const std::vector<float>& FftInput() {
    static const std::vector<float> input = Noise(kN);
    return input;
}

// Runs a benchmark with the kit held to SSE2 (the x86-64 base); the plain
// variants use the best the processor offers.
template <void (*Body)(benchmark::State&)>
void Sse2Only(benchmark::State& state) {
    // The limit is set before Body runs, so it covers the creation of the kit's objects as well as
    // the timed calls.
    dsp::LimitInstructionSet(dsp::InstructionSet::Sse2);
    Body(state);
    // The limit is not tied to this call's lifetime, so it is raised again for the benchmarks that
    // follow. The previous setting is not saved; AVX2 is set whatever was there before.
    dsp::LimitInstructionSet(dsp::InstructionSet::Avx2);
}

void BM_Fft1024_Kit(benchmark::State& state) {
    dsp::FftReal1024* raw = nullptr;
    dsp::FftReal1024::Create(10, &raw);
    // Create hands back a raw pointer, which the smart pointer owns from here on.
    dsp::FftReal1024Ptr fft(raw);
    std::vector<float> out(kN);
    for (auto _ : state) {
        fft->Forward(FftInput().data(), out.data());
        // Marks the output as used, so the compiler cannot drop the transform as dead work.
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Fft1024_Kit);
BENCHMARK(Sse2Only<BM_Fft1024_Kit>)->Name("BM_Fft1024_Kit_Sse2");

void BM_Fft1024_KitInverse(benchmark::State& state) {
    dsp::FftReal1024* raw = nullptr;
    dsp::FftReal1024::Create(10, &raw);
    dsp::FftReal1024Ptr fft(raw);
    std::vector<float> out(kN);
    for (auto _ : state) {
        // The input is the same noise, not the output of Forward, so this times the inverse alone
        // and not a round trip.
        fft->Inverse(FftInput().data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Fft1024_KitInverse);

void BM_Fft1024_Fftw(benchmark::State& state) {
    float* in = fftwf_alloc_real(kN);
    // A real input has a conjugate-symmetric spectrum, so FFTW stores only kN / 2 + 1 bins.
    fftwf_complex* out = fftwf_alloc_complex(kN / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(kN, in, out, FFTW_MEASURE);
    // FFTW_MEASURE overwrites both arrays while it tries out plans, so the input is copied in only
    // after planning.
    std::copy(FftInput().begin(), FftInput().end(), in);
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(out);
    fftwf_free(in);
}
BENCHMARK(BM_Fft1024_Fftw);

void BM_Fft1024_PlainDft(benchmark::State& state) {
    std::vector<float> out(kN);
    for (auto _ : state) {
        dsp::reference::RealDft1024(FftInput().data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Fft1024_PlainDft)->Unit(benchmark::kMicrosecond);

void BM_Fir256_Block512(benchmark::State& state) {
    // Both come from the same seed, so the taps equal the first 256 input samples.
    const std::vector<float> taps = Noise(256), input = Noise(kFrames);
    dsp::FirFilter* raw = nullptr;
    dsp::FirFilter::Create(taps.data(), 256, &raw);
    dsp::FirFilterPtr fir(raw);
    std::vector<float> out(kFrames);
    for (auto _ : state) {
        fir->Filter(input.data(), out.data(), kFrames);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts samples instead of blocks, so the report also shows samples per second: each
    // iteration adds 512.
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_Fir256_Block512);
BENCHMARK(Sse2Only<BM_Fir256_Block512>)->Name("BM_Fir256_Block512_Sse2");

// Shared 8 x 512 blocks for the conversions.
struct ConversionBlocks {
    // The channel pointers are taken once planar has its final shape. Resizing a channel would
    // leave its pointer dangling, and a copy of this struct would still point into the original.
    ConversionBlocks() : planar(kChannels, std::vector<float>(kFrames)), interleaved(kChannels * kFrames) {
        const std::vector<float> noise = Noise(kChannels * kFrames);
        for (int c = 0; c < kChannels; ++c) {
            for (int f = 0; f < kFrames; ++f) planar[c][f] = noise[c * kFrames + f];
            pointers.push_back(planar[c].data());
        }
        // The cast truncates towards zero, so 0.5 becomes 16383 and the result stays within 16
        // bits. The noise is used in linear order, so these samples are not the interleaved form
        // of planar.
        for (size_t i = 0; i < interleaved.size(); ++i) interleaved[i] = static_cast<std::int16_t>(noise[i] * 32767);
    }
    std::vector<std::vector<float>> planar;
    std::vector<float*> pointers;
    std::vector<std::int16_t> interleaved;
};

void BM_Int16ToFloat8ch_Kit(benchmark::State& state) {
    ConversionBlocks b;
    for (auto _ : state) {
        // The results overwrite planar through the pointers while the 16-bit input stays
        // untouched, so every iteration converts the same data.
        dsp::ConvertInt16ToFloat(b.interleaved.data(), b.pointers.data(), kChannels, kFrames);
        benchmark::DoNotOptimize(b.pointers.data());
    }
}
BENCHMARK(BM_Int16ToFloat8ch_Kit);
BENCHMARK(Sse2Only<BM_Int16ToFloat8ch_Kit>)->Name("BM_Int16ToFloat8ch_Kit_Sse2");

void BM_Int16ToFloat8ch_ScalarLoop(benchmark::State& state) {
    ConversionBlocks b;
    for (auto _ : state) {
        // Takes the same arguments as the kit's call, on blocks filled from the same seed, so the
        // two times compare directly.
        dsp::reference::Int16ToFloat(b.interleaved.data(), b.pointers.data(), kChannels, kFrames);
        benchmark::DoNotOptimize(b.pointers.data());
    }
}
BENCHMARK(BM_Int16ToFloat8ch_ScalarLoop);

void BM_FloatToInt16_8ch_Kit(benchmark::State& state) {
    ConversionBlocks b;
    for (auto _ : state) {
        // The direction is reversed here: planar is only read and interleaved is overwritten, so
        // the input again stays the same between iterations.
        dsp::ConvertFloatToInt16(b.pointers.data(), kChannels, b.interleaved.data(), kFrames);
        benchmark::DoNotOptimize(b.interleaved.data());
    }
}
BENCHMARK(BM_FloatToInt16_8ch_Kit);
BENCHMARK(Sse2Only<BM_FloatToInt16_8ch_Kit>)->Name("BM_FloatToInt16_8ch_Kit_Sse2");

void BM_FloatToInt16_8ch_ScalarLoop(benchmark::State& state) {
    ConversionBlocks b;
    for (auto _ : state) {
        dsp::reference::FloatToInt16(b.pointers.data(), kChannels, b.interleaved.data(), kFrames);
        benchmark::DoNotOptimize(b.interleaved.data());
    }
}
BENCHMARK(BM_FloatToInt16_8ch_ScalarLoop);

}  // namespace
