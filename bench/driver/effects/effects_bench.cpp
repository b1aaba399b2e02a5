// The effect engine's fixed-cost stages at 48 kHz, one thread, as real-time
// factors (seconds of audio per second of work):
//   the limiter on 8 channels in the stream's chunks of at most 512 frames,
//     on music-like noise with loud passages (ramps) and on quiet input
//     (the constant-gain path);
//   the room model rendering 8 channels to stereo in place (48 kHz, and the
//     longest record, 96 kHz), on noise and on
//     the decaying tail of an impulse, where the reverberation's state runs
//     into subnormal numbers unless results are flushed to zero, as the unit
//     chain sets MXCSR around every unit.
#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <random>
#include <vector>

#include "bench/driver/effects/effects_bench_stream.h"
#include "driver/effects/dohp_processor.h"
#include "driver/effects/effect_processor.h"
#include "platform/kernel/machine.h"

namespace {

using effects_bench::kChannels;
using effects_bench::kChunk;
using effects_bench::kRate;
using effects_bench::kTag;

struct Channels {
    explicit Channels(float level, unsigned seed = 1) : samples(kChannels, std::vector<float>(kChunk)) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> sample(-level, level);
        for (auto& channel : samples)
            for (float& x : channel) x = sample(random);
        for (auto& channel : samples) pointers.push_back(channel.data());
    }
    std::vector<std::vector<float>> samples;
    std::vector<float*> pointers;
};

WAVEFORMATEXTENSIBLE Float8() {
    WAVEFORMATEXTENSIBLE format{};
    format.Format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    format.Format.nChannels = kChannels;
    format.Format.nSamplesPerSec = kRate;
    format.Format.wBitsPerSample = 32;
    format.Format.nBlockAlign = 4 * kChannels;
    format.Format.nAvgBytesPerSec = kRate * format.Format.nBlockAlign;
    return format;
}

void SetRealtime(benchmark::State& state) {
    state.counters["xRealtime"] =
        benchmark::Counter(static_cast<double>(kChunk) / kRate * state.iterations(), benchmark::Counter::kIsRate);
}

// Every other chunk louder than the ceiling allows at the wet pre-gain, so
// the gain keeps falling and rising.
void BM_Limiter_8ch(benchmark::State& state, float preGain, float quietLevel, float loudLevel) {
    kernel::Machine machine;
    kernel::MachineScope scope(machine);
    auto* limiter = new (NonPagedPool, kTag) CEffectProcessor;
    limiter->Init();
    limiter->SetProcessMode(0);
    limiter->SetPreGain(preGain);
    limiter->SetCeiling(1.0f);
    limiter->SetFormat(Float8());
    Channels quiet(quietLevel, 1), loud(loudLevel, 2);
    std::vector<std::vector<float>> work = quiet.samples;
    std::vector<float*> pointers;
    for (auto& channel : work) pointers.push_back(channel.data());
    size_t n = 0;
    for (auto _ : state) {
        const Channels& source = (++n / 4) % 2 ? loud : quiet;
        for (int c = 0; c < kChannels; ++c) std::copy(source.samples[c].begin(), source.samples[c].end(), work[c].begin());
        limiter->Process(pointers.data(), kChunk);
        benchmark::DoNotOptimize(work[0].data());
    }
    SetRealtime(state);
    delete limiter;
}
BENCHMARK_CAPTURE(BM_Limiter_8ch, wet_ramping, 2.8183f, 0.1f, 1.0f);
BENCHMARK_CAPTURE(BM_Limiter_8ch, engine_constant_gain, 1.0f, 0.3f, 0.3f);

enum class RoomInput { Noise, ImpulseTail };

void BM_RoomModel_8to2(benchmark::State& state, RoomInput input, bool flushSubnormals, ULONG rate = kRate) {
    kernel::Machine machine;
    kernel::MachineScope scope(machine);
    const unsigned savedCsr = _mm_getcsr();
    if (flushSubnormals) _mm_setcsr(savedCsr | 0x8000);  // flush to zero
    auto* room = new (NonPagedPool, kTag) CDoHpProcessor;
    room->Init();
    room->SetFormat(rate, kChannels - 1);
    Channels noise(0.3f);
    std::vector<std::vector<float>> work(kChannels, std::vector<float>(kChunk));
    std::vector<float*> pointers;
    for (auto& channel : work) pointers.push_back(channel.data());
    if (input == RoomInput::ImpulseTail) {
        // One impulse, then several seconds of silence before timing starts.
        for (auto& channel : work) channel[0] = 0.9f;
        room->Process(pointers.data(), pointers.data(), kChunk);
        for (int i = 0; i < 400; ++i) {
            for (auto& channel : work) std::fill(channel.begin(), channel.end(), 0.0f);
            room->Process(pointers.data(), pointers.data(), kChunk);
        }
    }
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) {
            if (input == RoomInput::Noise) std::copy(noise.samples[c].begin(), noise.samples[c].end(), work[c].begin());
            else std::fill(work[c].begin(), work[c].end(), 0.0f);
        }
        room->Process(pointers.data(), pointers.data(), kChunk);
        benchmark::DoNotOptimize(work[0].data());
    }
    state.counters["xRealtime"] =
        benchmark::Counter(static_cast<double>(kChunk) / rate * state.iterations(), benchmark::Counter::kIsRate);
    delete room;
    _mm_setcsr(savedCsr);
}
BENCHMARK_CAPTURE(BM_RoomModel_8to2, noise, RoomInput::Noise, false);
BENCHMARK_CAPTURE(BM_RoomModel_8to2, impulse_tail, RoomInput::ImpulseTail, false);
BENCHMARK_CAPTURE(BM_RoomModel_8to2, impulse_tail_flushed, RoomInput::ImpulseTail, true);
BENCHMARK_CAPTURE(BM_RoomModel_8to2, noise_96kHz, RoomInput::Noise, false, 96000u);

}  // namespace
