#pragma once
// The wave stream's fill-record path as the benchmarks measure it: one fill
// record of `blockBytes` copied out of a cyclic buffer of `cyclicBytes`
// (wrapping, with the queue and offset bookkeeping) and its done record,
// per iteration.
#include <benchmark/benchmark.h>

#include <vector>

#include "driver/adapter/cyclic_transfer.h"

inline void RunWaveFillRecords(benchmark::State& state, const WAVEFORMATEXTENSIBLE& format, ULONG blockBytes,
                               ULONG cyclicBytes, ULONG millisecondsPerRequest) {
    std::vector<BYTE> cyclic(cyclicBytes, 0x11);
    std::vector<BYTE> transfer(blockBytes);
    CyclicTransfer stream(StreamDirection::Render);
    stream.SetStreamFormat(format);
    stream.AttachBuffer(cyclic.data(), static_cast<ULONG>(cyclic.size()));
    int key = 0;
    EngineClient client{};
    client.key = &key;
    client.format = format;
    client.active = TRUE;
    CyclicControlRecord change{};
    change.client = &client;
    change.type = static_cast<ULONG>(CyclicRecordType::FormatChange);
    change.formatChange = {millisecondsPerRequest | kCyclicFormatChanged, 3};
    stream.OnRecord(change, &key, true);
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
