#pragma once
// The wave stream's fill-record path as the benchmarks measure it: one fill
// record of `blockBytes` copied out of a cyclic buffer of `cyclicBytes`
// (wrapping, with the queue and offset bookkeeping) and its done record,
// per iteration. With WaveLocking::StreamLock each record is taken under the
// stream's spin lock as the stream's data callback takes it, for a fair
// comparison with another client's whole callback.
#include <benchmark/benchmark.h>

#include <vector>

#include "driver/adapter/cyclic_transfer.h"
#include "driver/adapter/spin_lock_scope.h"

enum class WaveLocking { BookkeepingOnly, StreamLock };

inline void RunWaveFillRecords(benchmark::State& state, const WAVEFORMATEXTENSIBLE& format, ULONG blockBytes,
                               ULONG cyclicBytes, ULONG millisecondsPerRequest,
                               WaveLocking locking = WaveLocking::BookkeepingOnly) {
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
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    const auto deliver = [&](const CyclicControlRecord& record) {
        if (locking == WaveLocking::StreamLock) {
            SpinLockScope held(lock);
            stream.OnRecord(record, &key, true);
        } else {
            stream.OnRecord(record, &key, true);
        }
    };
    // The engine delivers records under its data-path spin lock.
    KIRQL old = PASSIVE_LEVEL;
    if (locking == WaveLocking::StreamLock) KeRaiseIrql(DISPATCH_LEVEL, &old);
    for (auto _ : state) {
        CyclicControlRecord fill{};
        fill.client = &client;
        fill.type = static_cast<ULONG>(CyclicRecordType::Fill);
        fill.buffer = transfer.data();
        fill.bytes = blockBytes;
        deliver(fill);
        CyclicControlRecord done{};
        done.client = &client;
        done.type = static_cast<ULONG>(CyclicRecordType::Done);
        done.doneBytes = blockBytes;
        deliver(done);
        benchmark::DoNotOptimize(transfer.data());
        benchmark::ClobberMemory();
    }
    if (locking == WaveLocking::StreamLock) KeLowerIrql(old);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * blockBytes);
}
