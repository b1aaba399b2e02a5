// Port class as the audio stack meets it: one property GET through the KS
// client (user handle, IRP, port-class dispatch, the miniport's handler and
// back), and one WaveCyclic period (the device's timer DPC, Notify, the
// port's service DPC moving 10 ms of a client buffer into the cyclic buffer).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "platform/io/pnp_manager.h"
#include "platform/kernel/clock.h"
#include "platform/portcls/ks_client.h"
#include "tests/platform/portcls/toy_adapter.h"
#include "tests/platform/portcls/toy_wave.h"

namespace {

// One machine on virtual time with the toy adapter started and a filter open.
struct ToyMachine {
    explicit ToyMachine(const GUID& category, bool raceHunting = false) {
        if (raceHunting) machine.Get<kernel::Clock>().UseContendedTime(1);
        io::DeviceIdentity identity;
        identity.hardwareIds = {u"ROOT\\TOYAUDIO"};
        pdo = pnp().CreateRootDevice(identity);
        if (!NT_SUCCESS(pnp().LoadDriver(u"toyaudio", &toy::DriverEntry, &driver)) ||
            !NT_SUCCESS(pnp().StartDevice(pdo, driver)) ||
            !NT_SUCCESS(client.OpenFilter(client.ListFilters(category).at(0), &filter)))
            std::abort();
    }
    ~ToyMachine() {
        client.Close(filter);
        pnp().SurpriseRemove(pdo);
        pnp().UnloadDriver(driver);
    }
    io::PnpManager& pnp() { return machine.Get<io::PnpManager>(); }

    kernel::Machine machine;
    kernel::MachineScope scope{machine};
    portcls::KsClient client{machine};
    PDEVICE_OBJECT pdo = nullptr;
    PDRIVER_OBJECT driver = nullptr;
    HANDLE filter = nullptr;
};

void BM_KsClient_VolumeGet(benchmark::State& state) {
    ToyMachine toyMachine(KSCATEGORY_TOPOLOGY);
    LONG channel = 0, value = 0;
    ULONG returned = 0;
    int64_t calls = 0;
    for (auto _ : state) {
        const NTSTATUS status = toyMachine.client.NodeProperty(
            toyMachine.filter, KSPROPSETID_Audio, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_GET, 0, &channel,
            sizeof(channel), &value, sizeof(value), &returned);
        if (status != STATUS_SUCCESS) state.SkipWithError("GET failed");
        if ((++calls & 4095) == 0) toy::State().requests.clear();  // the toy keeps a log of requests
    }
    state.SetItemsProcessed(calls);
}
BENCHMARK(BM_KsClient_VolumeGet);

// Each iteration is one 10 ms period of a render stream fed from client
// buffers of one second each. Argument 0: deterministic time; 1:
// race-hunting, where Advance does not wait, so each period ends with a
// Settle (the DPCs of the period on their processors, then quiet).
void BM_WaveCyclic_ServicePass(benchmark::State& state) {
    const bool raceHunting = state.range(0) != 0;
    ToyMachine toyMachine(KSCATEGORY_RENDER, raceHunting);
    portcls::KsClient& client = toyMachine.client;
    const KSDATARANGE_AUDIO range = toy::StereoRange();
    HANDLE pin = nullptr;
    if (!NT_SUCCESS(client.OpenPin(toyMachine.filter, toy::kRenderPin, range.DataRange, &pin))) std::abort();
    std::vector<UCHAR> second(192000, 0x5A);
    KSSTREAM_HEADER header{};
    auto request = std::make_unique<io::UserProcess::AsyncRequest>();
    auto submit = [&] {
        header = KSSTREAM_HEADER{};
        header.Data = second.data();
        header.FrameExtent = header.DataUsed = static_cast<ULONG>(second.size());
        client.SubmitStream(pin, header, IOCTL_KS_WRITE_STREAM, *request);
    };
    submit();
    client.Run(pin);
    kernel::Clock& clock = toyMachine.machine.Get<kernel::Clock>();
    for (auto _ : state) {
        clock.Advance(std::chrono::milliseconds(10));
        if (raceHunting) clock.Settle();
        if (request->Done()) {
            state.PauseTiming();
            request = std::make_unique<io::UserProcess::AsyncRequest>();
            submit();
            // The toy's DPCs write the sink at any moment in race-hunting
            // time; there it only grows (a few MB over a run).
            if (!raceHunting) toy::State().sink.clear();
            state.ResumeTiming();
        }
    }
    state.counters["xRealtime"] = benchmark::Counter(0.010 * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
    client.Stop(pin);
    client.Close(pin);
}
BENCHMARK(BM_WaveCyclic_ServicePass)->Arg(0)->Arg(1)->UseRealTime();  // the work runs on DPC threads

}  // namespace
