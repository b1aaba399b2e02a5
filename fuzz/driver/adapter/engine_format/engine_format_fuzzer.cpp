// Wave formats reach a stream engine from outside: a KS data format asks
// FindFormat, and the format it opens becomes the one its unit chains divide
// and convert by. Input: a 40-byte request, a 40-byte current format, a
// 16-bit byte count, then audio. Whatever the bytes, nothing is read or
// written outside the request, the audio or the engine's buffers; a chain
// that refuses leaves the audio as it was; a plain request that matches
// comes back with a listed format's fields.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/adapter/pool_tags.h"
#include "driver/adapter/stream_engine.h"
#include "platform/kernel/debug_print.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"

namespace {

class FuzzEngine : public CStreamEngine {
public:
    using CStreamEngine::CStreamEngine;
    void SetCurrentFormat(const WAVEFORMATEXTENSIBLE& format) { m_CurrentWaveFormat = format; }
};

// Halves every sample of every channel the format names: a unit that trusts
// the channel count, as the driver's units do.
class HalvingUnit : public CUnknown, public IAudioUnit {
public:
    HalvingUnit() : CUnknown(nullptr) {}
    DECLARE_STD_UNKNOWN()
    NTSTATUS Reserved1() override { return STATUS_SUCCESS; }
    NTSTATUS Reserved2() override { return STATUS_SUCCESS; }
    NTSTATUS SetFormat(const WAVEFORMATEXTENSIBLE*) override { return STATUS_SUCCESS; }
    NTSTATUS ResetLimiters() override { return STATUS_SUCCESS; }
    NTSTATUS Process(const WAVEFORMATEXTENSIBLE* format, PVOID data, ULONG frames) override {
        const bool pcm = format->Format.wFormatTag == WAVE_FORMAT_PCM ||
                         (format->Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && (format->SubFormat.Data1 & 0xFFFF) == 1);
        if (!pcm) return STATUS_SUCCESS;
        auto** channels = static_cast<float**>(data);
        for (ULONG c = 0; c < format->Format.nChannels; ++c)
            for (ULONG f = 0; f < frames; ++f) channels[c][f] *= 0.5f;
        return STATUS_SUCCESS;
    }
    NTSTATUS Reset() override { return STATUS_SUCCESS; }
};

WAVEFORMATEXTENSIBLE Listed(WORD tag, WORD channels, WORD bits, DWORD rate) {
    WAVEFORMATEXTENSIBLE format{};
    format.Format = {.wFormatTag = tag, .nChannels = channels, .nSamplesPerSec = rate, .nAvgBytesPerSec = 0,
                     .nBlockAlign = static_cast<WORD>(channels * bits / 8), .wBitsPerSample = bits, .cbSize = 22};
    format.Format.nAvgBytesPerSec = rate * format.Format.nBlockAlign;
    format.Samples.wValidBitsPerSample = bits;
    format.SubFormat = base::GuidFromText("{00000001-0000-0010-8000-00AA00389B71}");
    return format;
}

struct Setup {
    Setup() {
        engine = new (NonPagedPool, pool_tags::kStreamEngine) FuzzEngine(nullptr, 0);
        engine->AddRef();
        if (!NT_SUCCESS(engine->Init(kEngineDirectionRender)) || !NT_SUCCESS(engine->AllocateBuffers())) std::abort();
        for (const WAVEFORMATEXTENSIBLE& format :
             {Listed(WAVE_FORMAT_EXTENSIBLE, 2, 16, 48000), Listed(WAVE_FORMAT_EXTENSIBLE, 8, 24, 48000),
              Listed(WAVE_FORMAT_EXTENSIBLE, 6, 32, 96000)})
            engine->AddFormat(&format);
        auto* unit = new (NonPagedPool, pool_tags::kStreamEngine) HalvingUnit;
        unit->AddRef();
        engine->AddUnit(unit);
        unit->Release();
    }
    kernel::Machine machine;
    kernel::MachineScope scope{machine};
    FuzzEngine* engine = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setup* setup = new Setup;  // one machine for the whole run
    kernel::MachineScope scope(setup->machine);
    auto take = [&](void* out, size_t bytes) {
        if (bytes == 0) return;
        const size_t n = std::min(bytes, size);
        std::memset(out, 0, bytes);
        std::memcpy(out, data, n);
        data += n;
        size -= n;
    };

    // The request lives in a block of exactly one record.
    auto request = std::make_unique<WAVEFORMATEXTENSIBLE>();
    take(request.get(), sizeof(WAVEFORMATEXTENSIBLE));
    const WORD requestTag = request->Format.wFormatTag;
    if (NT_SUCCESS(setup->engine->FindFormat(&request->Format))) {
        if (request->Format.nChannels < 1 || request->Format.nChannels > 8) std::abort();
        if (requestTag != WAVE_FORMAT_EXTENSIBLE && (request->Format.wFormatTag != requestTag || request->Format.cbSize != 0))
            std::abort();
    }

    WAVEFORMATEXTENSIBLE current;
    take(&current, sizeof(current));
    setup->engine->SetCurrentFormat(current);
    std::uint16_t bytes = 0;
    take(&bytes, sizeof(bytes));
    std::vector<BYTE> audio(bytes);
    take(audio.data(), audio.size());
    const std::vector<BYTE> original = audio;

    if (!NT_SUCCESS(setup->engine->RunUnitChain(audio.data(), bytes)) && audio != original) std::abort();
    audio = original;
    KIRQL oldIrql;
    KeRaiseIrql(DISPATCH_LEVEL, &oldIrql);
    NTSTATUS status;
    {
        kernel::ForbidPoolAllocations noAllocations;
        status = setup->engine->RunUnitChainEx(audio.data(), bytes);
    }
    KeLowerIrql(oldIrql);
    if (!NT_SUCCESS(status) && audio != original) std::abort();
    setup->machine.Get<kernel::DebugOutput>().Clear();
    return 0;
}
