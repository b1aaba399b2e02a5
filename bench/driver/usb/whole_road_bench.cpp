// One minute of audio through the whole road, as fast as the machine allows,
// on the deterministic virtual clock: the headset host's play (48 kHz,
// 16-bit stereo from a KS client's stream buffers through the port, the wave
// stream, the USB stream engine and its isochronous requests into the
// simulated headset) and record (the headset's 48 kHz 16-bit microphone
// back to the KS client), next to a bare isochronous client that moves the
// same bytes over the same bus with nothing above it: the driver's own cost
// is the difference. The 2.0 headset's play at 48/16 and 96/24 has its own
// reference: a bare high-speed client that paces its packets by the
// headset's feedback endpoint. Each reports its real-time factor (audio
// seconds per wall second) and the process's CPU seconds per minute of audio
// (every thread: the DPC and worker threads do most of the work), and the
// longest DPC and longest spin-lock hold the machine saw meanwhile (host
// microseconds), beside the watchdog's limits. Goals:
// every road at 100x real time or more; the 2.0 road at 48/16 within twice
// the 1.0 road's CPU. The 7.1 roads play 8 channels: the HVA1 chip's full
// layout, whose pair swap makes its unit chain convert every sample, beside
// the 1.0 headset with a speaker output (which offers 7.1); goal: the chip
// within 10 % more CPU than the 1.0 headset.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "headset_machine.h"
#include "headset_side.h"
#include "ks_device_view.h"
#include "pin_streaming.h"
#include "platform/kernel/dispatch_watchdog.h"
#include "platform/kernel/machine.h"
#include "platform/usb/usb_bus.h"
#include "signals.h"
#include "sim/models.h"
#include "usb_test_client.h"

namespace {

constexpr double kAudioSeconds = 60;
constexpr ULONG kRate = 48000;

// The figures, over every iteration (one minute of audio each), of the
// machine the calling thread is in.
class Figures {
public:
    explicit Figures(benchmark::State& state)
        : state_(state), cpuStart_(std::clock()), watchdog_(kernel::CurrentMachine().Watchdog()) {
        watchdog_.ResetLongest();
    }
    ~Figures() {
        using Microseconds = std::chrono::duration<double, std::micro>;
        state_.counters["longest_dpc_us"] = Microseconds(watchdog_.LongestDpc()).count();
        state_.counters["longest_hold_us"] = Microseconds(watchdog_.LongestSpinLockHold()).count();
        const double cpuSeconds = static_cast<double>(std::clock() - cpuStart_) / CLOCKS_PER_SEC;
        const double minutes = kAudioSeconds / 60 * static_cast<double>(state_.iterations());
        state_.counters["xRealtime"] =
            benchmark::Counter(kAudioSeconds * static_cast<double>(state_.iterations()), benchmark::Counter::kIsRate);
        state_.counters["cpu_s_per_min"] = minutes > 0 ? cpuSeconds / minutes : 0;
    }

private:
    benchmark::State& state_;
    std::clock_t cpuStart_;
    kernel::DispatchWatchdog& watchdog_;
};

// The host's machine with the default headset, and the filter of one
// direction as the host reads it through the KS client.
struct HostRoad {
    orvhost::HeadsetMachine machine{orvhost::MachineSettings{}};
    portcls::KsClient client{machine.Machine()};
    std::vector<orvhost::FilterView> filters;

    bool Start(sim::HeadsetModel model = sim::Uac1Headset()) {
        if (!NT_SUCCESS(machine.Plug(std::move(model)))) return false;
        filters = orvhost::ReadFilters(client);
        return true;
    }
    const orvhost::FilterView* Endpoint(bool render) const {
        for (const orvhost::FilterView& filter : filters)
            if (filter.StreamingPin() != nullptr && filter.Renders() == render) return &filter;
        return nullptr;
    }
};

// The 2.0 road's two formats (arguments: rate, bits), timed as every road is.
void Uac2Formats(benchmark::internal::Benchmark* b) {
    b->ArgNames({"rate", "bits"})
        ->Args({48000, 16})
        ->Args({96000, 24})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MeasureProcessCPUTime();
}

// A minute of a counting signal in `format` played through a started
// road's render filter, every iteration.
void PlayEveryIteration(benchmark::State& state, HostRoad& road, const orvhost::FilterView& render,
                        const orvhost::PcmFormat& format) {
    const orvhost::AudioClip clip = orvhost::CountingSignal(format, kAudioSeconds);
    Figures figures(state);
    for (auto _ : state) {
        const orvhost::StreamOutcome outcome = orvhost::PlayClip(road.client, render, clip, {});
        if (outcome.end != orvhost::StreamEnd::Done) return state.SkipWithError("play did not end well");
        state.PauseTiming();
        road.machine.Settle();
        orvhost::ClearReceived(*road.machine.Headset());
        state.ResumeTiming();
    }
}

void PlayOneMinute(benchmark::State& state, sim::HeadsetModel model, const orvhost::PcmFormat& format) {
    HostRoad road;
    const orvhost::FilterView* render = road.Start(std::move(model)) ? road.Endpoint(true) : nullptr;
    if (render == nullptr) return state.SkipWithError("the driver did not start the headset's render stream");
    PlayEveryIteration(state, road, *render, format);
}

void BM_HostPlaysOneMinute(benchmark::State& state) { PlayOneMinute(state, sim::Uac1Headset(), {2, kRate, 16}); }
BENCHMARK(BM_HostPlaysOneMinute)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The 1.0 headset with its output terminal a speaker, so that its render
// filter offers the 7.1 setting (headphones offer stereo only).
sim::HeadsetModel Uac1SpeakerHeadset() {
    sim::HeadsetModel model = sim::Uac1Headset();
    sim::Bytes& bytes = model.configuration;
    constexpr std::uint8_t kOutputTerminalSubtype = 3, kHeadphoneOut = 3;
    for (size_t at = 0; at + 6 < bytes.size() && bytes[at] != 0; at += bytes[at]) {
        if (bytes[at + 1] != 0x24 || bytes[at + 2] != kOutputTerminalSubtype || bytes[at + 3] != kHeadphoneOut) continue;
        bytes[at + 4] = 0x01;  // 0x0301: speaker
        bytes[at + 5] = 0x03;
    }
    return model;
}

// A minute of 48 kHz 16-bit 7.1 through the whole road. Argument: 0 the 1.0
// headset with a speaker, 1 the HVA1 chip's full layout.
void BM_SevenOnePlaysOneMinute(benchmark::State& state) {
    PlayOneMinute(state, state.range(0) == 0 ? Uac1SpeakerHeadset() : sim::Hva1Headset(sim::Hva1Options::FullChip()),
                  {8, kRate, 16});
}
BENCHMARK(BM_SevenOnePlaysOneMinute)
    ->ArgName("hva1")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// A minute of 48 kHz 16-bit 7.1 through the HVB1 headset with its effects
// as the host sets them (argument: 0 both off, 1 the virtualiser on, 2 both
// on): the stereo the device gets comes out of the unit chain. Goal: both on
// at 150x real time or more.
void BM_Hvb1EffectsPlayOneMinute(benchmark::State& state) {
    HostRoad road;
    const orvhost::FilterView* render = road.Start(sim::Hvb1Headset()) ? road.Endpoint(true) : nullptr;
    if (render == nullptr) return state.SkipWithError("the driver did not start the HVB1 render stream");
    const LONG surround = state.range(0) >= 1 ? 1 : 0, roomModel = state.range(0) >= 2 ? 1 : 0;
    for (const auto& [name, value] : {std::pair{"surround", surround}, std::pair{"room-model", roomModel}}) {
        const orvhost::FilterView* filter = nullptr;
        const orvhost::ControlView* control = orvhost::FindControl(road.filters, name, &filter);
        if (control == nullptr || !NT_SUCCESS(orvhost::SetControl(road.client, *filter, *control, value)))
            return state.SkipWithError("the effect switches are not there");
    }
    PlayEveryIteration(state, road, *render, {8, kRate, 16});
}
BENCHMARK(BM_Hvb1EffectsPlayOneMinute)
    ->ArgName("effects")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The 2.0 headset's play road. Arguments: rate, bits.
void BM_Uac2HostPlaysOneMinute(benchmark::State& state) {
    PlayOneMinute(state, sim::Uac2Headset(),
                  {2, static_cast<ULONG>(state.range(0)), static_cast<ULONG>(state.range(1))});
}
BENCHMARK(BM_Uac2HostPlaysOneMinute)->Apply(Uac2Formats);

void BM_HostRecordsOneMinute(benchmark::State& state) {
    HostRoad road;
    const orvhost::FilterView* microphone = road.Start() ? road.Endpoint(false) : nullptr;
    if (microphone == nullptr) return state.SkipWithError("the driver did not start the headset");
    orvhost::SetSource(*road.machine.Headset(), sim::Waveform::Ramp);
    Figures figures(state);
    for (auto _ : state) {
        orvhost::AudioClip recorded;
        const orvhost::StreamOutcome outcome =
            orvhost::RecordClip(road.client, *microphone, {1, kRate, 16}, kAudioSeconds, recorded, {});
        if (outcome.end != orvhost::StreamEnd::Done) return state.SkipWithError("record did not end well");
    }
}
BENCHMARK(BM_HostRecordsOneMinute)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The bare clients' machine: the headset plugged into its bus and a test
// client on its PDO; the client goes, then the headset is unplugged.
struct BareHeadset {
    kernel::Machine machine;
    kernel::MachineScope scope{machine};
    std::shared_ptr<sim::BusHeadset> headset;
    PDEVICE_OBJECT pdo;
    std::optional<usbtest::UsbTestClient> client;

    explicit BareHeadset(sim::HeadsetModel model)
        : headset(sim::BusHeadset::Create(std::move(model))), pdo(machine.Get<usb::UsbBus>().Plug(headset)) {
        client.emplace(pdo);
    }
    ~BareHeadset() {
        client.reset();
        machine.Get<usb::UsbBus>().Unplug(pdo);
    }
};

// The bare client: the same endpoint, setting, rate and packet sizes, URBs
// of 5 one-millisecond packets, 3 in flight, as the wave stream asks of the
// engine. Argument: 0 render (stereo OUT), 1 capture (mono IN).
void BM_BareIsochronousClientOneMinute(benchmark::State& state) {
    const bool capture = state.range(0) != 0;
    BareHeadset bare(sim::Uac1Headset());
    usbtest::UsbTestClient& client = *bare.client;
    const UCHAR endpoint = capture ? 0x82 : 0x01;
    std::vector<UCHAR> rate = {UCHAR(kRate), UCHAR(kRate >> 8), UCHAR(kRate >> 16)};
    if (!NT_SUCCESS(client.SelectConfiguration()) || !NT_SUCCESS(client.SelectInterface(capture ? 2 : 1, 1)) ||
        !NT_SUCCESS(client.Request(URB_FUNCTION_CLASS_ENDPOINT, false, 0x01, 0x0100, endpoint, &rate)))
        return state.SkipWithError("selection failed");
    const ULONG blockBytes = capture ? 2 : 4;
    constexpr ULONG kPacketsPerUrb = 5;
    const auto totalUrbs = static_cast<ULONG>(kAudioSeconds * 1000 / kPacketsPerUrb);
    Figures figures(state);
    for (auto _ : state) {
        usbtest::IsoStream stream(bare.pdo, {.pipe = client.Pipe(endpoint), .in = capture,
                                             .packetsPerUrb = kPacketsPerUrb, .urbsInFlight = 3,
                                             .totalUrbs = totalUrbs, .packetBytes = kRate / 1000 * blockBytes,
                                             .fill = [blockBytes](ULONG packet, UCHAR* out, ULONG room) {
                                                 for (ULONG i = 0; i < room; ++i) out[i] = UCHAR(packet + i);
                                                 return kRate / 1000 * blockBytes;
                                             }});
        stream.Start();
        stream.WaitIdle();
        state.PauseTiming();
        if (!capture) bare.headset->Sink(endpoint).Clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareIsochronousClientOneMinute)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The 2.0 road's reference: the 2.0 headset's render endpoint at high speed,
// its clock set to the rate, packets every microframe in URBs of 10 ms (80
// packets, 3 in flight) as the 2.0 engine builds them, each packet carrying
// the frames its feedback endpoint asks for (read through URBs of 10
// one-millisecond values, 2 in flight). Arguments: rate, bits.
void BM_BareHighSpeedFeedbackClientOneMinute(benchmark::State& state) {
    const auto rate = static_cast<ULONG>(state.range(0));
    const auto block = static_cast<ULONG>(2 * state.range(1) / 8);
    constexpr UCHAR kRender = 0x01, kFeedback = 0x81, kClock = 10;
    constexpr ULONG kPacketsPerUrb = 80, kFeedbackPerUrb = 10;
    BareHeadset bare(sim::Uac2Headset());
    usbtest::UsbTestClient& client = *bare.client;
    std::vector<UCHAR> clockRate = {UCHAR(rate), UCHAR(rate >> 8), UCHAR(rate >> 16), UCHAR(rate >> 24)};
    if (!NT_SUCCESS(client.SelectConfiguration()) ||
        !NT_SUCCESS(client.Request(URB_FUNCTION_CLASS_INTERFACE, false, 0x01, 0x0100, kClock << 8, &clockRate)) ||
        !NT_SUCCESS(client.SelectInterface(1, block == 4 ? 1 : 2)))
        return state.SkipWithError("selection failed");
    const auto milliseconds = static_cast<ULONG>(kAudioSeconds * 1000);
    Figures figures(state);
    for (auto _ : state) {
        usbtest::FeedbackPacer pacer(rate, 8000);
        usbtest::IsoStream feedback(
            bare.pdo, {.pipe = client.Pipe(kFeedback), .in = true, .packetsPerUrb = kFeedbackPerUrb,
                       .urbsInFlight = 2, .totalUrbs = milliseconds / kFeedbackPerUrb, .packetBytes = 4,
                       .receive = [&pacer](const UCHAR* packet, ULONG length) { pacer.Report(packet, length); }});
        usbtest::IsoStream data(
            bare.pdo, {.pipe = client.Pipe(kRender), .packetsPerUrb = kPacketsPerUrb, .urbsInFlight = 3,
                       .totalUrbs = milliseconds * 8 / kPacketsPerUrb, .packetBytes = (rate / 8000 + 1) * block,
                       .packetsPerFrame = 8, .fill = [&pacer, block](ULONG packet, UCHAR* out, ULONG room) {
                           const ULONG bytes = std::min(pacer.NextFrames() * block, room);
                           for (ULONG i = 0; i < bytes; ++i) out[i] = UCHAR(packet + i);
                           return bytes;
                       }});
        feedback.Start();
        data.Start();
        data.WaitIdle();
        client.AbortPipe(client.Pipe(kFeedback));
        feedback.WaitIdle();
        state.PauseTiming();
        bare.headset->Sink(kRender).Clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareHighSpeedFeedbackClientOneMinute)->Apply(Uac2Formats);

}  // namespace
