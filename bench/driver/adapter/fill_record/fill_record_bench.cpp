// The wave stream's fill-record path (one record of 5 ms copied out of the
// cyclic buffer, wrapping, with the queue and offset bookkeeping) beside a
// plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "driver/adapter/cyclic_transfer.h"

namespace {

WAVEFORMATEXTENSIBLE Format(WORD channels, WORD bits) {
    WAVEFORMATEXTENSIBLE format{};
    format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format.Format.nChannels = channels;
    format.Format.nSamplesPerSec = 48000;
    format.Format.wBitsPerSample = bits;
    format.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    format.Format.nAvgBytesPerSec = 48000u * format.Format.nBlockAlign;
    format.Format.cbSize = 22;
    format.Samples.wValidBitsPerSample = bits;
    format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    return format;
}

// args: channels, bits per sample
void BM_FillRecord(benchmark::State& state) {
    const WAVEFORMATEXTENSIBLE format = Format(static_cast<WORD>(state.range(0)), static_cast<WORD>(state.range(1)));
    const ULONG blockBytes = format.Format.nAvgBytesPerSec / 200;  // 5 ms
    std::vector<BYTE> cyclic(format.Format.nAvgBytesPerSec / 20, 0x11);
    std::vector<BYTE> transfer(blockBytes);
    CyclicTransfer stream(StreamDirection::Render);
    stream.SetStreamFormat(format);
    stream.AttachBuffer(cyclic.data(), static_cast<ULONG>(cyclic.size()));
    int key = 0;
    EngineClient client{};
    client.key = &key;
    client.format = format;
    client.active = TRUE;
    CyclicControlRecord record{};
    record.client = &client;
    record.type = static_cast<ULONG>(CyclicRecordType::FormatChange);
    record.formatChange = {5 | kCyclicFormatChanged, 3};
    stream.OnRecord(record, &key, true);
    for (auto _ : state) {
        CyclicControlRecord fill{};
        fill.client = &client;
        fill.type = static_cast<ULONG>(CyclicRecordType::Fill);
        fill.buffer = transfer.data();
        fill.bytes = blockBytes;
        stream.OnRecord(fill, &key, true);
        CyclicControlRecord done{};
        done.client = &client;
        done.type = static_cast<ULONG>(CyclicRecordType::Done);
        done.doneBytes = blockBytes;
        stream.OnRecord(done, &key, true);
        benchmark::DoNotOptimize(transfer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * blockBytes);
}

void BM_PlainCopy(benchmark::State& state) {
    const WAVEFORMATEXTENSIBLE format = Format(static_cast<WORD>(state.range(0)), static_cast<WORD>(state.range(1)));
    const ULONG blockBytes = format.Format.nAvgBytesPerSec / 200;
    std::vector<BYTE> cyclic(format.Format.nAvgBytesPerSec / 20, 0x11);
    std::vector<BYTE> transfer(blockBytes);
    ULONG offset = 0;
    for (auto _ : state) {
        std::memcpy(transfer.data(), cyclic.data() + offset, blockBytes);
        offset = (offset + blockBytes) % static_cast<ULONG>(cyclic.size() - blockBytes);
        benchmark::DoNotOptimize(transfer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * blockBytes);
}

BENCHMARK(BM_FillRecord)->Args({2, 16})->Args({8, 24});
BENCHMARK(BM_PlainCopy)->Args({2, 16})->Args({8, 24});

}  // namespace
