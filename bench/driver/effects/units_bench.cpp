// The two effect units as the stream runs them: RunUnitChainEx on 10 ms
// blocks (480 frames) of 8-channel 16-bit PCM at 48 kHz, at DISPATCH_LEVEL,
// with the surround unit (virtualiser, limiter), the room-model unit, or the
// surround unit before the room-model unit in one chain, each switched on.
// Real-time factors: seconds of audio per second of work.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/driver/effects/effects_bench_stream.h"
#include "driver/adapter/pool_tags.h"
#include "driver/adapter/stream_engine.h"
#include "driver/effects/dohp_unit.h"
#include "driver/effects/ulvo_surround_unit.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/machine.h"
#include "tests/driver/effects/fake_switch_unit.h"

namespace {

constexpr ULONG kFrames = 480;
using effects_bench::kChannels;
using effects_bench::kTag;

enum Units { kSurround = 1, kRoomModel = 2 };

class BenchEngine : public CStreamEngine {
public:
    using CStreamEngine::CStreamEngine;
    void SetCurrentFormat(const WAVEFORMATEXTENSIBLE& format) { m_CurrentWaveFormat = format; }
};

WAVEFORMATEXTENSIBLE Pcm16() {
    WAVEFORMATEXTENSIBLE format{};
    format.Format.wFormatTag = WAVE_FORMAT_PCM;
    format.Format.nChannels = kChannels;
    format.Format.nSamplesPerSec = 48000;
    format.Format.wBitsPerSample = 16;
    format.Format.nBlockAlign = 2 * kChannels;
    format.Format.nAvgBytesPerSec = 48000 * format.Format.nBlockAlign;
    return format;
}

// Noise well below full scale, so the limiters hold their gain.
std::vector<BYTE> Noise() {
    std::vector<int16_t> samples(static_cast<size_t>(kFrames) * kChannels);
    std::uint32_t state = 0x12345678;
    for (int16_t& s : samples) {
        state = state * 1664525u + 1013904223u;
        s = static_cast<int16_t>(static_cast<int32_t>(state >> 16) / 16 - 2048);
    }
    const auto* bytes = reinterpret_cast<const BYTE*>(samples.data());
    return std::vector<BYTE>(bytes, bytes + samples.size() * sizeof(int16_t));
}

// Made, switched on and handed to the engine, which keeps the reference.
template <typename Unit>
bool AddSwitchedOn(BenchEngine* engine, CFakeSwitchUnit* switchUnit, UCHAR selector, ULONG id,
                   const WAVEFORMATEXTENSIBLE& format) {
    auto* unit = new (NonPagedPool, kTag) Unit(nullptr, id);
    if (unit == nullptr) return false;
    unit->NonDelegatingAddRef();
    const bool ok = NT_SUCCESS(unit->Init(switchUnit, selector, nullptr)) && NT_SUCCESS(unit->SetEnable(1)) &&
                    NT_SUCCESS(unit->SetFormat(&format)) && NT_SUCCESS(engine->AddUnit(unit));
    unit->NonDelegatingRelease();
    return ok;
}

void BM_EffectUnitsInTheChain(benchmark::State& state) {
    const auto units = static_cast<int>(state.range(0));
    kernel::Machine machine;
    kernel::MachineScope scope(machine);
    const WAVEFORMATEXTENSIBLE format = Pcm16();
    auto* switchUnit = new (NonPagedPool, kTag) CFakeSwitchUnit(nullptr, 1);
    switchUnit->NonDelegatingAddRef();
    auto* engine = new (NonPagedPool, pool_tags::kStreamEngine) BenchEngine(nullptr, 0);
    engine->AddRef();
    engine->Init(kEngineDirectionRender);
    engine->AllocateBuffers();
    engine->SetCurrentFormat(format);
    bool ok = true;
    if (units & kSurround) ok = AddSwitchedOn<CUlvoSurroundUnit>(engine, switchUnit, kSelectorEffect140, 5, format);
    if (units & kRoomModel) ok = ok && AddSwitchedOn<CDoHpUnit>(engine, switchUnit, kSelectorEffect139, 6, format);
    if (!ok) state.SkipWithError("a unit could not be set up");

    std::vector<BYTE> block = Noise();
    const std::vector<BYTE> input = block;
    KIRQL oldIrql;
    KeRaiseIrql(DISPATCH_LEVEL, &oldIrql);
    for (auto _ : state) {
        if (!ok) break;
        std::copy(input.begin(), input.end(), block.begin());
        if (!NT_SUCCESS(engine->RunUnitChainEx(block.data(), static_cast<ULONG>(block.size()))))
            state.SkipWithError("the chain failed");
        benchmark::ClobberMemory();
    }
    KeLowerIrql(oldIrql);
    state.counters["xRealtime"] =
        benchmark::Counter(static_cast<double>(kFrames) / 48000 * state.iterations(), benchmark::Counter::kIsRate);
    engine->Release();
    switchUnit->NonDelegatingRelease();
}
BENCHMARK(BM_EffectUnitsInTheChain)->ArgName("units")->Arg(kSurround)->Arg(kRoomModel)->Arg(kSurround | kRoomModel);

}  // namespace
