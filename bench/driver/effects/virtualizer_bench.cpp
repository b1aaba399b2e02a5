// The headphone virtualiser rendering 8 channels to stereo at 48 kHz with the
// longest tail (room code 3, angle 39: 1024 head and 7168 tail taps), in the
// stream's chunks of 512 frames, through the whole app (rate conversion,
// framing, FFT convolution, crosstalk delay); beside it the plain
// time-domain convolution of the same responses that the tests hold the
// virtualiser against, at the internal 44.1 kHz, and FFmpeg's headphone
// filter on the same input (ffmpeg_headphone_bench.cpp). Real-time factors:
// seconds of audio per second of work. Goal: the virtualiser at 500 or more,
// and faster than FFmpeg's filter.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/driver/effects/effects_bench_stream.h"
#include "driver/effects/dsp_host_memory.h"
#include "driver/virtualizer/headphonefir.h"
#include "platform/kernel/machine.h"
#include "tests/driver/virtualizer/time_domain_render.h"

namespace {

using effects_bench::kAngle;
using effects_bench::kChannels;
using effects_bench::kChunk;
using effects_bench::kRate;
using effects_bench::kRoomCode;
using effects_bench::kTag;

constexpr LONG kLargestRoomIndex = 0;  // room code 3

std::vector<std::vector<float>> Noise(size_t channels, size_t frames) {
    std::mt19937 random(1);
    std::uniform_real_distribution<float> sample(-0.3f, 0.3f);
    std::vector<std::vector<float>> out(channels, std::vector<float>(frames));
    for (auto& channel : out)
        for (float& x : channel) x = sample(random);
    return out;
}

void BM_Virtualiser_8to2(benchmark::State& state) {
    kernel::Machine machine;
    kernel::MachineScope scope(machine);
    const dsp::MemoryCallbacks* previous = dsp::InstallMemoryCallbacks(&DspHostMemoryCallbacks());
    auto* app = new (NonPagedPool, kTag) CHeadphoneSurroundApp;
    app->SetFormat(kRate, kChannels, kChannels, 256);  // as the core formats it
    app->Fir().SetRoomAngle(kLargestRoomIndex, kAngle);
    const auto noise = Noise(kChannels, kChunk);
    std::vector<std::vector<float>> work = noise;
    std::vector<float*> pointers;
    for (auto& channel : work) pointers.push_back(channel.data());
    for (auto _ : state) {
        for (ULONG c = 0; c < kChannels; ++c) std::copy(noise[c].begin(), noise[c].end(), work[c].begin());
        app->Process(pointers.data(), 2, pointers.data(), kChannels, kChunk);
        benchmark::DoNotOptimize(work[0].data());
    }
    if (!app->CanRun()) state.SkipWithError("the virtualiser cannot run");
    state.counters["xRealtime"] =
        benchmark::Counter(static_cast<double>(kChunk) / kRate * state.iterations(), benchmark::Counter::kIsRate);
    delete app;
    dsp::InstallMemoryCallbacks(previous);
}
BENCHMARK(BM_Virtualiser_8to2);

// The same responses in the time domain, every tap of every response per
// frame: 512 frames per iteration after a history as long as the tail.
void BM_TimeDomainFir_8to2(benchmark::State& state) {
    namespace ht = headphone_tables;
    const time_domain::ResponseSet set = time_domain::SetOf(ht::kGenerated, kRoomCode, kAngle);
    const size_t history = ht::kHeadLength + set.tailLength;
    const auto groups = time_domain::Groups(Noise(kChannels, history + kChunk), kChannels);
    for (auto _ : state) {
        const auto out = time_domain::Render(set, groups, history);
        benchmark::DoNotOptimize(out[0].data());
    }
    state.counters["xRealtime"] = benchmark::Counter(
        static_cast<double>(kChunk) / CAudioApp::kInternalRate * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TimeDomainFir_8to2);

}  // namespace
