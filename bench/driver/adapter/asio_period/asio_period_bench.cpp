// The ASIO path's cost per transfer: the engine-client callback for a 1 ms
// and a 5 ms transfer of 8 × 16-bit at 48 kHz (a fill and its done record)
// beside the wave stream's fill record for the same bytes and a plain copy;
// then one virtual second of an ASIO host on clock-paced engines, and on the
// simulated headset through every real layer beside the same second played
// by the KS client.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/driver/adapter/wave_fill_loop.h"
#include "driver/adapter/usb_audio_device.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/machine.h"
#include "driver/adapter/adapter_driver.h"
#include "platform/portcls/ks_client.h"
#include "platform/portcls/ks_guids.h"
#include "sim/models.h"
#include "tests/fakes/asio_client.h"
#include "tests/fakes/driver_under_pnp.h"

namespace {

constexpr ULONG kFrameBytes = 8 * 2;
constexpr ULONG kBytesPerMillisecond = 48 * kFrameBytes;

WAVEFORMATEXTENSIBLE Format() {
    return fakes::ExtensibleFormat(8, 16, 48000, KSDATAFORMAT_SUBTYPE_PCM);
}

// The headset with an 8-channel render engine under the real device object,
// an ASIO host mapped and started on it.
struct AsioBench {
    explicit AsioBench(fakes::Pacing pacing, ULONG frames) {
        fakes::InstallPlanVariant(machine);
        fakes::DevicePlan& plan = machine.Get<fakes::DevicePlan>();
        plan.engineFlags = kEngineInfoAsioCapable;
        fakes::AddTerminalEngine(plan, kEngineDirectionRender, 1, {Format()}, pacing);
        sim::HeadsetModel model = sim::Uac1Headset();
        model.deviceDescriptor[15] = 0;
        driver.PlugHeadset(model);
        engine = machine.Get<fakes::PlanVariant>().hal->Engine(0);
        engine->millisecondsPerRequest = frames / 48 >= 5 ? 5 : 1;
        client = std::make_unique<fakes::AsioClient>(machine);
        client->Open();
        std::vector<fakes::AsioClient::Channel> channels;
        for (ULONG channel = 0; channel < 8; ++channel) channels.push_back({0, channel});
        client->Map(frames, channels);
        client->Start();
        device = static_cast<CUsbAudioDevice*>(AdapterRecordOf(driver.Fdo())->adapter);
    }
    ~AsioBench() {
        client.reset();
        driver.Remove();
    }
    kernel::Machine machine;
    kernel::MachineScope scope{machine};
    fakes::DriverUnderPnp driver{machine};
    fakes::FakeEngine* engine = nullptr;
    std::unique_ptr<fakes::AsioClient> client;
    CUsbAudioDevice* device = nullptr;
};

// args: transfer milliseconds, 1 to follow each fill with its done record
// (which signals the host's event: the notify engine is this one)
void BM_AsioCallback(benchmark::State& state) {
    const ULONG bytes = static_cast<ULONG>(state.range(0)) * kBytesPerMillisecond;
    AsioBench bench(fakes::Pacing::ByHand, state.range(0) == 5 ? 1024 : 256);
    std::vector<BYTE> transfer(bytes);
    EngineClient* client = bench.engine->Served();
    KIRQL old = 0;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    for (auto _ : state) {
        CyclicControlRecord fill{};
        fill.client = client;
        fill.type = static_cast<ULONG>(CyclicRecordType::Fill);
        fill.buffer = transfer.data();
        fill.bytes = bytes;
        CUsbAudioDevice::AsioEngineCallback(bench.device, &fill, nullptr);
        if (state.range(1) != 0) {
            CyclicControlRecord done{};
            done.client = client;
            done.type = static_cast<ULONG>(CyclicRecordType::Done);
            done.doneBytes = bytes;
            CUsbAudioDevice::AsioEngineCallback(bench.device, &done, nullptr);
        }
        benchmark::DoNotOptimize(transfer.data());
        benchmark::ClobberMemory();
    }
    KeLowerIrql(old);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

// The wave stream's fill and done records for the same bytes, from a 40 ms
// cyclic buffer, each under the stream's spin lock at DISPATCH_LEVEL as its
// data callback takes them (the ASIO callback takes the device spin lock).
// The port notification that follows a wave done record outside the lock
// is not counted; the ASIO done record's event is.
void BM_WaveCyclicFill(benchmark::State& state) {
    const ULONG milliseconds = static_cast<ULONG>(state.range(0));
    RunWaveFillRecords(state, Format(), milliseconds * kBytesPerMillisecond, 40 * kBytesPerMillisecond, milliseconds,
                       WaveLocking::StreamLock);
}

void BM_Memcpy(benchmark::State& state) {
    const ULONG bytes = static_cast<ULONG>(state.range(0)) * kBytesPerMillisecond;
    std::vector<BYTE> ring(40 * kBytesPerMillisecond, 0x11);
    std::vector<BYTE> transfer(bytes);
    ULONG offset = 0;
    for (auto _ : state) {
        std::memcpy(transfer.data(), ring.data() + offset, bytes);
        offset = (offset + bytes) % static_cast<ULONG>(ring.size() - bytes);
        benchmark::DoNotOptimize(transfer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

// One virtual second of a host at 256 frames on clock-paced engines: the
// requests, the data path, the switches and the host's own copies.
void BM_AsioHostSecond(benchmark::State& state) {
    AsioBench bench(fakes::Pacing::VirtualClock, 256);
    for (auto _ : state) {
        bench.client->RunFor(1000);
        bench.engine->sink.clear();
    }
    state.counters["xRealtime"] = benchmark::Counter(1.0 * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}

// One virtual second of a host on the Audio Class 1.0 headset through the
// real device object, engines and bus: 8 outputs and the microphone.
void BM_AsioRoadSecond(benchmark::State& state) {
    kernel::Machine machine;
    kernel::MachineScope scope{machine};
    fakes::DriverUnderPnp driver{machine};
    driver.PlugHeadset(sim::Uac1Headset({.codec = sim::Uac1Codec::Model3}));
    auto client = std::make_unique<fakes::AsioClient>(machine);
    client->Open();
    std::vector<fakes::AsioClient::Channel> channels;
    for (ULONG channel = 0; channel < 8; ++channel) channels.push_back({0, channel});
    channels.push_back({1, 0});
    client->Map(256, channels);
    client->Start();
    for (auto _ : state) {
        client->RunFor(1000);
        client->switches.clear();
        client->captured.assign(client->RingCount(), {});
        sim::BusHeadset& headset = *driver.Headset();
        std::lock_guard guard(headset.Lock());
        headset.Sink(0x01).Clear();
    }
    state.counters["xRealtime"] = benchmark::Counter(1.0 * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
    client.reset();
    driver.Remove();
}

// The same second through the KS client, as Windows' audio stack plays on
// the headset: a stereo 16-bit 48 kHz pin on the headphone filter, one
// second queued and played to its end each iteration.
void BM_KsRoadSecond(benchmark::State& state) {
    kernel::Machine machine;
    kernel::MachineScope scope{machine};
    fakes::DriverUnderPnp driver{machine};
    driver.PlugHeadset(sim::Uac1Headset({.codec = sim::Uac1Codec::Model3}));
    {
        portcls::KsClient ks(machine);
        HANDLE filter = nullptr;
        for (const std::u16string& link : ks.ListFilters(GUID_DriverEnumerationInterface))
            if (link.ends_with(u"\\HPOut00Wave")) ks.OpenFilter(link, &filter);
        KSDATARANGE_AUDIO range{};
        range.DataRange.FormatSize = sizeof(range);
        range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
        range.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
        range.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
        range.MaximumChannels = 2;
        range.MinimumBitsPerSample = range.MaximumBitsPerSample = 16;
        range.MinimumSampleFrequency = range.MaximumSampleFrequency = 48000;
        HANDLE pin = nullptr;
        if (filter == nullptr || !NT_SUCCESS(ks.OpenPin(filter, 0, range.DataRange, &pin))) {
            state.SkipWithError("the headphone filter opened no stereo pin");
        } else {
            std::vector<BYTE> second(48000 * 4, 0x11);
            for (auto _ : state) {
                if (!NT_SUCCESS(ks.Play(pin, second.data(), static_cast<ULONG>(second.size())))) {
                    state.SkipWithError("the pin did not play");
                    break;
                }
                ks.Stop(pin);
                sim::BusHeadset& headset = *driver.Headset();
                std::lock_guard guard(headset.Lock());
                headset.Sink(0x01).Clear();
            }
            state.counters["xRealtime"] = benchmark::Counter(1.0 * static_cast<double>(state.iterations()),
                                                             benchmark::Counter::kIsRate);
            ks.Close(pin);
        }
        if (filter != nullptr) ks.Close(filter);
    }
    driver.Remove();
}

BENCHMARK(BM_AsioCallback)->Args({1, 1})->Args({5, 1})->Args({1, 0})->Args({5, 0});
BENCHMARK(BM_WaveCyclicFill)->Arg(1)->Arg(5);
BENCHMARK(BM_Memcpy)->Arg(1)->Arg(5);
BENCHMARK(BM_AsioHostSecond)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AsioRoadSecond)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KsRoadSecond)->Unit(benchmark::kMillisecond);

}  // namespace
