// The transfer path's cost over the bare conversions: RunUnitChainEx with one
// identity unit on a 10 ms block (480 frames, 8 channels) at DISPATCH_LEVEL,
// beside the kit converting the same block to float and back. Goal: the
// chain at most 1.25x the bare conversions. The chain saves the extended
// processor state (AVX included) around the kit's kernels: the save and
// restore alone, and the chain with the kit held to SSE2, show what the save
// costs beside what AVX2 gains.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "driver/adapter/pool_tags.h"
#include "driver/adapter/stream_engine.h"
#include "driver/adapter/sample_codec.h"
#include "platform/dsp/cpu_features.h"
#include "platform/kernel/fp_state.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/machine.h"

namespace {

constexpr int kFrames = 480;
constexpr int kChannels = 8;

class BenchEngine : public CStreamEngine {
public:
    using CStreamEngine::CStreamEngine;
    void SetCurrentFormat(const WAVEFORMATEXTENSIBLE& format) { m_CurrentWaveFormat = format; }
};

class IdentityUnit : public CUnknown, public IAudioUnit {
public:
    IdentityUnit() : CUnknown(nullptr) {}
    DECLARE_STD_UNKNOWN()
    NTSTATUS Reserved1() override { return STATUS_SUCCESS; }
    NTSTATUS Reserved2() override { return STATUS_SUCCESS; }
    NTSTATUS SetFormat(const WAVEFORMATEXTENSIBLE*) override { return STATUS_SUCCESS; }
    NTSTATUS ResetLimiters() override { return STATUS_SUCCESS; }
    NTSTATUS Process(const WAVEFORMATEXTENSIBLE*, PVOID data, ULONG) override {
        benchmark::DoNotOptimize(data);
        return STATUS_SUCCESS;
    }
    NTSTATUS Reset() override { return STATUS_SUCCESS; }
};

WAVEFORMATEXTENSIBLE Pcm(WORD bits) {
    WAVEFORMATEXTENSIBLE format{};
    format.Format.wFormatTag = WAVE_FORMAT_PCM;
    format.Format.nChannels = kChannels;
    format.Format.nSamplesPerSec = 48000;
    format.Format.wBitsPerSample = bits;
    format.Format.nBlockAlign = static_cast<WORD>(kChannels * bits / 8);
    format.Format.nAvgBytesPerSec = 48000 * format.Format.nBlockAlign;
    return format;
}

std::vector<BYTE> Noise(size_t bytes) {
    std::vector<BYTE> block(bytes);
    std::uint32_t state = 0x12345678;
    for (BYTE& b : block) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<BYTE>(state >> 24);
    }
    return block;
}

void BM_RunUnitChainEx(benchmark::State& state) {
    const auto bits = static_cast<WORD>(state.range(0));
    kernel::Machine machine;
    kernel::MachineScope scope(machine);
    auto* engine = new (NonPagedPool, pool_tags::kStreamEngine) BenchEngine(nullptr, 0);
    engine->AddRef();
    engine->Init(kEngineDirectionRender);
    engine->AllocateBuffers();
    engine->SetCurrentFormat(Pcm(bits));
    auto* unit = new (NonPagedPool, pool_tags::kStreamEngine) IdentityUnit;
    unit->AddRef();
    engine->AddUnit(unit);
    unit->Release();

    std::vector<BYTE> block = Noise(static_cast<size_t>(kFrames) * kChannels * bits / 8);
    KIRQL oldIrql;
    KeRaiseIrql(DISPATCH_LEVEL, &oldIrql);
    for (auto _ : state) {
        if (!NT_SUCCESS(engine->RunUnitChainEx(block.data(), static_cast<ULONG>(block.size()))))
            state.SkipWithError("chain failed");
        benchmark::ClobberMemory();
    }
    KeLowerIrql(oldIrql);
    state.counters["xRealtime"] = benchmark::Counter(0.010 * state.iterations(), benchmark::Counter::kIsRate);
    engine->Release();
}

void BM_KitConversionsOnly(benchmark::State& state) {
    const auto bits = static_cast<WORD>(state.range(0));
    const SampleCodec* codec = FindSampleCodec(bits);
    std::vector<float> storage(static_cast<size_t>(kChannels) * 512);
    float* channels[kChannels];
    for (int c = 0; c < kChannels; ++c) channels[c] = storage.data() + c * 512;
    std::vector<BYTE> block = Noise(static_cast<size_t>(kFrames) * kChannels * bits / 8);
    for (auto _ : state) {
        codec->toFloat(block.data(), channels, kChannels, kFrames);
        benchmark::DoNotOptimize(channels[0]);
        codec->fromFloat(channels, kChannels, block.data(), kFrames);
        benchmark::ClobberMemory();
    }
    state.counters["xRealtime"] = benchmark::Counter(0.010 * state.iterations(), benchmark::Counter::kIsRate);
}

// The chain's extended-state save and restore, AVX included, at
// DISPATCH_LEVEL as the chain does it.
void BM_ExtendedStateSaveRestore(benchmark::State& state) {
    kernel::Machine machine;
    kernel::MachineScope scope(machine);
    KIRQL oldIrql;
    KeRaiseIrql(DISPATCH_LEVEL, &oldIrql);
    for (auto _ : state) {
        XSTATE_SAVE save{};
        if (!NT_SUCCESS(KeSaveExtendedProcessorState(XSTATE_MASK_LEGACY | XSTATE_MASK_AVX, &save)))
            state.SkipWithError("save failed");
        KeRestoreExtendedProcessorState(&save);
        benchmark::ClobberMemory();
    }
    KeLowerIrql(oldIrql);
}

// The chain with the kit held to SSE2 (the x86-64 base): what the AVX2
// kernels gain, to set beside the save's cost.
void BM_RunUnitChainEx_Sse2(benchmark::State& state) {
    const dsp::InstructionSet previous = dsp::ActiveInstructionSet();
    dsp::LimitInstructionSet(dsp::InstructionSet::Sse2);
    BM_RunUnitChainEx(state);
    dsp::LimitInstructionSet(previous);
}

}  // namespace

BENCHMARK(BM_RunUnitChainEx)->Arg(16)->Arg(24);
BENCHMARK(BM_RunUnitChainEx_Sse2)->Arg(16)->Arg(24);
BENCHMARK(BM_ExtendedStateSaveRestore);
BENCHMARK(BM_KitConversionsOnly)->Arg(16)->Arg(24);
