// The ASIO path's cost per transfer: the engine-client callback for a 1 ms
// and a 5 ms transfer of 8 × 16-bit at 48 kHz (a fill and its done record)
// beside the wave stream's fill record for the same bytes and a plain copy;
// then one virtual second of an ASIO host on clock-paced engines, and on the
// simulated headset through every real layer beside the same second played
// and recorded by the KS client.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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
#include "tests/fakes/pcm_range.h"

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

// The two roads below carry the same load through the same engines: the
// headset's render engine and its microphone both stream for one virtual
// second. They differ where the two interfaces differ by design: ASIO moves
// its transfers as its buffer asks (256 frames: a switch every millisecond;
// 1024: every 5 ms), the wave stream in 5 ms transfers, three in flight; and
// the headphone filter offers Windows stereo only. "xRealtime" is virtual
// seconds per second of wall time, the host's real time.

// One virtual second of a host on the Audio Class 1.0 headset through the
// real device object, engines and bus. args: outputs in use, buffer frames;
// the microphone always.
void BM_AsioRoadSecond(benchmark::State& state) {
    kernel::Machine machine;
    kernel::MachineScope scope{machine};
    fakes::DriverUnderPnp driver{machine};
    driver.PlugHeadset(sim::Uac1Headset({.codec = sim::Uac1Codec::Model3}));
    auto client = std::make_unique<fakes::AsioClient>(machine);
    client->Open();
    std::vector<fakes::AsioClient::Channel> channels;
    for (ULONG channel = 0; channel < static_cast<ULONG>(state.range(0)); ++channel) channels.push_back({0, channel});
    channels.push_back({1, 0});
    if (!NT_SUCCESS(client->Map(static_cast<ULONG>(state.range(1)), channels)) || !NT_SUCCESS(client->Start()))
        state.SkipWithError("the host could not map and start its buffers");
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

// A 16-bit 48 kHz pin on the first wave filter whose link ends in `suffix`.
HANDLE OpenPcmPin(portcls::KsClient& ks, std::u16string_view suffix, ULONG channels, std::vector<HANDLE>& opened) {
    HANDLE filter = nullptr;
    for (const std::u16string& link : ks.ListFilters(GUID_DriverEnumerationInterface))
        if (link.ends_with(suffix) && NT_SUCCESS(ks.OpenFilter(link, &filter))) break;
    if (filter == nullptr) return nullptr;
    opened.push_back(filter);
    const KSDATARANGE_AUDIO range = fakes::PcmRange(channels, 16, 48000);
    HANDLE pin = nullptr;
    if (!NT_SUCCESS(ks.OpenPin(filter, 0, range.DataRange, &pin))) return nullptr;
    opened.push_back(pin);
    return pin;
}

// The same second through the KS client, as Windows' audio stack streams on
// the headset: a stereo pin on the headphone filter plays one second queued
// to its end while a mono pin on the microphone's filter records beside it.
void BM_KsRoadSecond(benchmark::State& state) {
    kernel::Machine machine;
    kernel::MachineScope scope{machine};
    fakes::DriverUnderPnp driver{machine};
    driver.PlugHeadset(sim::Uac1Headset({.codec = sim::Uac1Codec::Model3}));
    {
        portcls::KsClient ks(machine);
        std::vector<HANDLE> opened;
        HANDLE speaker = OpenPcmPin(ks, u"\\HPOut00Wave", 2, opened);
        HANDLE microphone = OpenPcmPin(ks, u"In00Wave", 1, opened);
        if (speaker == nullptr || microphone == nullptr) {
            state.SkipWithError("the headset opened no stereo speaker pin and mono microphone pin");
        } else {
            std::vector<BYTE> second(48000 * 4, 0x11);
            std::vector<BYTE> recorded(48000 * 2);
            for (auto _ : state) {
                KSSTREAM_HEADER read{};
                read.Data = recorded.data();
                read.FrameExtent = static_cast<ULONG>(recorded.size());
                io::UserProcess::AsyncRequest recording;
                if (ks.SubmitStream(microphone, read, IOCTL_KS_READ_STREAM, recording) != STATUS_PENDING ||
                    !NT_SUCCESS(ks.Run(microphone)) ||
                    !NT_SUCCESS(ks.Play(speaker, second.data(), static_cast<ULONG>(second.size())))) {
                    ks.Stop(microphone);
                    state.SkipWithError("the pins did not stream");
                    break;
                }
                ks.Stop(speaker);
                ks.Stop(microphone);  // completes what the read holds
                recording.Wait();
                sim::BusHeadset& headset = *driver.Headset();
                std::lock_guard guard(headset.Lock());
                headset.Sink(0x01).Clear();
            }
            state.counters["xRealtime"] = benchmark::Counter(1.0 * static_cast<double>(state.iterations()),
                                                             benchmark::Counter::kIsRate);
        }
        for (auto handle = opened.rbegin(); handle != opened.rend(); ++handle) ks.Close(*handle);
    }
    driver.Remove();
}

BENCHMARK(BM_AsioCallback)->Args({1, 1})->Args({5, 1})->Args({1, 0})->Args({5, 0});
BENCHMARK(BM_WaveCyclicFill)->Arg(1)->Arg(5);
BENCHMARK(BM_Memcpy)->Arg(1)->Arg(5);
BENCHMARK(BM_AsioHostSecond)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AsioRoadSecond)
    ->ArgNames({"outputs", "frames"})
    ->Args({8, 256})
    ->Args({8, 1024})
    ->Args({2, 256})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KsRoadSecond)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
