// The ASIO interface's requests and shared rings are outside input: one or
// two host processes (either bitness) send any codes with any lengths and
// bytes, scribble over the ring headers, let the engines move data, and end
// without closing. Afterwards the headset is removed and nothing of the
// input is left: no pool block, no mapping, no crash.
//
// The driver stays loaded on one machine for the whole run, as it does for
// every headset a user plugs, and the headset goes into the same port each
// time: loading a driver and building a machine cost far more than an
// input. After each input the machine goes back to where the load left it
// (machine_baseline.h). The driver's load and unload belong to no input: the
// first input also runs between the two, on a machine of its own, which
// must give every block and mapping back.
//
// Input: byte 0 picks the processes (bit 0: a second one; bits 1 and 2: each
// is 32-bit). Then steps, each a byte whose low 3 bits choose:
//   0 request: process (bit 3), code (next byte: an index into the codes, or
//     a raw function), input length, output length, then the input bytes; a
//     handle-taking code gets the process's event when bit 4 is set;
//   1 header write: process, ring, offset, 4 bytes;
//   2 data path: engine (bit 3), record type (bits 4-5), 2-byte count;
//   3 the process ends and a new one opens the interface; with bit 4 set,
//     a time step instead: virtual time moves on by the next byte in ms;
//   4 map: process, frames (2 bytes), a channel mask byte;
//   5 start with a fresh event, 6 stop, 7 the device leaves D0 and comes back
//     (bit 3: stays away until the next 7).
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "driver/adapter/asio_layout.h"
#include "driver/adapter/usb_audio_device.h"
#include "fuzz/machine_baseline.h"
#include "platform/io/mdl.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/portcls/ks_guids.h"
#include "sim/models.h"
#include "tests/fakes/asio_client.h"
#include "tests/fakes/driver_under_pnp.h"

namespace {

constexpr ULONG kCodes[] = {
    asio::kGetDriverName, asio::kGetChannels,    asio::kGetChannelInfo, asio::kGetSampleTypes, asio::kGetLatencyList,
    asio::kSetEvent,      asio::kIsBufferOwned,  asio::kSetSampleType,  asio::kSetLatency,     asio::kGetLatencies,
    asio::kGetSampleRate, asio::kCanSampleRate,  asio::kSetSampleRate,  asio::kGetBufferSize,  asio::kMapBuffers,
    asio::kUnmapBuffers,  asio::kStart,          asio::kStop,           asio::kReleaseEvent,   asio::kCanUseMode,
    asio::kSetMode,       asio::kGetMode,
};

class Script {
public:
    explicit Script(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool More() const { return at_ < bytes_.size(); }
    uint8_t Byte() { return More() ? bytes_[at_++] : 0; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    std::vector<uint8_t> Take(size_t count) {
        std::vector<uint8_t> taken;
        while (count-- > 0 && More()) taken.push_back(Byte());
        return taken;
    }

private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

struct Host {
    std::unique_ptr<fakes::AsioClient> client;
    io::ProcessBitness bitness;
    void Reopen(kernel::Machine& machine) {
        client = std::make_unique<fakes::AsioClient>(machine, bitness);
        client->Open();
    }
};

WAVEFORMATEXTENSIBLE Pcm(WORD channels, DWORD rate) {
    return fakes::ExtensibleFormat(channels, 16, rate, KSDATAFORMAT_SUBTYPE_PCM);
}

void Request(Script& script, Host& host, uint8_t step) {
    const uint8_t pick = script.Byte();
    const ULONG code = pick < 2 * std::size(kCodes) ? kCodes[pick % std::size(kCodes)]
                                                    : asio::RequestCode(0x800 + (pick & 0x1F), pick >> 5 & 3);
    const ULONG inputLength = script.Byte();
    const ULONG outputLength = script.Byte();
    std::vector<uint8_t> input = script.Take(inputLength);
    input.resize(inputLength);
    if ((step & 0x10) != 0 && (code == asio::kSetEvent || code == asio::kStart) && inputLength >= 4) {
        HANDLE event = nullptr;
        host.client->Process().CreateEvent(SynchronizationEvent, FALSE, &event);
        const ULONGLONG value = reinterpret_cast<ULONG_PTR>(event);
        std::memcpy(input.data(), &value, inputLength >= 8 ? 8 : 4);
    }
    std::vector<uint8_t> output(outputLength);
    if (code == asio::kStop) {
        // The device may hold a stop: it is left pending, for the process's end.
        auto request = std::make_unique<io::UserProcess::AsyncRequest>();
        if (host.client->StopAsync(*request) == STATUS_PENDING) host.client->Process().CancelIo(host.client->File());
        return;
    }
    host.client->Control(code, input.empty() ? nullptr : input.data(), inputLength,
                         output.empty() ? nullptr : output.data(), outputLength);
}

// Whether the host's view of its rings is still mapped into its process: a
// raw unmap or map request leaves the host holding rings the driver freed.
bool Mapped(kernel::Machine& machine, Host& host, const void* header) {
    if (header == nullptr) return false;
    for (const io::UserMapping& mapping : machine.Get<io::MappingLedger>().Of(&host.client->Process()))
        if (mapping.address == header) return true;
    return false;
}

bool RingsMapped(kernel::Machine& machine, Host& host) {
    for (size_t ring = 0; ring < host.client->RingCount(); ++ring)
        if (!Mapped(machine, host, host.client->Header(ring))) return false;
    return true;
}

void Publish(Script& script, fakes::FakeHal& hal, uint8_t step) {
    fakes::FakeEngine* engine = hal.Engine((step >> 3) & 1);
    const ULONG bytes = script.Word() % 40000;
    if (engine == nullptr) return;
    switch ((step >> 4) & 3) {
        case 0: engine->PublishFill(bytes); break;
        case 1: engine->PublishCaptured(bytes); break;
        case 2: engine->PublishDone(bytes); break;
        default: engine->PublishFormatChange(true); break;
    }
    engine->sink.clear();
}

void SetPower(CUsbAudioDevice& device, DEVICE_POWER_STATE state) {
    POWER_STATE power{};
    power.DeviceState = state;
    device.PowerChangeState(power);
}

// A machine whose device-object factory builds the fake HAL with an
// ASIO-capable render and capture engine for the headset.
void PlanAsioEngines(kernel::Machine& machine) {
    fakes::InstallPlanVariant(machine);
    fakes::DevicePlan& plan = machine.Get<fakes::DevicePlan>();
    plan.engineFlags = kEngineInfoAsioCapable;
    fakes::AddTerminalEngine(plan, kEngineDirectionRender, 1, {Pcm(2, 48000), Pcm(2, 44100)});
    fakes::AddTerminalEngine(plan, kEngineDirectionCapture, 7, {Pcm(1, 48000), Pcm(1, 44100)});
}

// The headset plugged (into the port the last one left), the script run by
// its host processes, the processes ended and the headset unplugged.
void RunScript(kernel::Machine& machine, fakes::DriverUnderPnp& driver, Script& script, uint8_t setup) {
    sim::HeadsetModel model = sim::Uac1Headset();
    model.deviceDescriptor[15] = 0;
    if (driver.PlugHeadset(model, fakes::DriverUnderPnp::Port::Same) != STATUS_SUCCESS) __builtin_trap();
    auto& device = *static_cast<CUsbAudioDevice*>(AdapterRecordOf(driver.Fdo())->adapter);
    fakes::FakeHal& hal = *machine.Get<fakes::PlanVariant>().hal;
    std::vector<Host> hosts;
    hosts.push_back({nullptr, (setup & 2) != 0 ? io::ProcessBitness::Wow64 : io::ProcessBitness::Native64});
    if ((setup & 1) != 0)
        hosts.push_back({nullptr, (setup & 4) != 0 ? io::ProcessBitness::Wow64 : io::ProcessBitness::Native64});
    for (Host& host : hosts) host.Reopen(machine);
    bool away = false;
    for (int steps = 0; script.More() && steps < 200; ++steps) {
        const uint8_t step = script.Byte();
        Host& host = hosts[(step >> 3 & 1) % hosts.size()];
        switch (step & 7) {
            case 0: Request(script, host, step); break;
            case 1: {
                const size_t ring = script.Byte();
                const size_t offset = script.Byte() % sizeof(asio::RingHeader) & ~size_t{3};
                const std::vector<uint8_t> value = script.Take(4);
                if (ring < host.client->RingCount() && value.size() == 4 &&
                    Mapped(machine, host, host.client->Header(ring)))
                    std::memcpy(reinterpret_cast<uint8_t*>(host.client->Header(ring)) + offset, value.data(), 4);
                break;
            }
            case 2: Publish(script, hal, step); break;
            case 3:
                if ((step & 0x10) != 0) {
                    machine.Get<kernel::Clock>().Advance(std::chrono::milliseconds(script.Byte()));
                } else {
                    host.Reopen(machine);
                }
                break;
            case 4: {
                const ULONG frames = script.Word();
                const uint8_t mask = script.Byte();
                std::vector<fakes::AsioClient::Channel> channels;
                for (ULONG bit = 0; bit < 8; ++bit)
                    if ((mask & (1u << bit)) != 0) channels.push_back({bit >> 2, bit & 3});
                host.client->Map(frames, channels);
                break;
            }
            case 5:
                if (RingsMapped(machine, host)) {
                    host.client->Start();
                } else {
                    HANDLE event = nullptr;
                    host.client->Process().CreateEvent(SynchronizationEvent, FALSE, &event);
                    host.client->SendHandle(asio::kStart, event);
                }
                break;
            case 6: {
                io::UserProcess::AsyncRequest request;
                if (host.client->StopAsync(request) == STATUS_PENDING)
                    host.client->Process().CancelIo(host.client->File());
                break;
            }
            case 7:
                if (away) {
                    SetPower(device, PowerDeviceD0);
                    away = false;
                } else {
                    SetPower(device, PowerDeviceD3);
                    away = (step & 8) != 0;
                    if (!away) SetPower(device, PowerDeviceD0);
                }
                break;
        }
    }
    if (away) SetPower(device, PowerDeviceD0);
    hosts.clear();  // the processes end with whatever they still hold
    driver.UnplugAndRelease();
}

// The driver loaded, the script run and the driver unloaded, on a machine
// of its own: whether every block and mapping came back.
bool ScriptBetweenLoadAndUnload(std::span<const uint8_t> input) {
    Script script(input);
    const uint8_t setup = script.Byte();
    kernel::Machine machine;
    kernel::MachineScope scope(machine);
    PlanAsioEngines(machine);
    {
        fakes::DriverUnderPnp driver(machine);
        RunScript(machine, driver, script, setup);
        driver.Remove();
    }
    machine.Get<kernel::Clock>().Settle();
    return machine.Get<io::MappingLedger>().Count() == 0 && machine.Get<kernel::PoolLedger>().LeakReport().empty();
}

// The machine of the run, with the driver loaded and no headset plugged.
struct LoadedDriverBench {
    LoadedDriverBench() {
        kernel::MachineScope scope(machine);
        PlanAsioEngines(machine);
        if (!NT_SUCCESS(driver.LoadForHeadsets())) __builtin_trap();
        baseline.emplace(machine);
    }
    kernel::Machine machine;
    fakes::DriverUnderPnp driver{machine};
    std::optional<fuzz::MachineBaseline> baseline;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 2048) return 0;
    const std::span<const uint8_t> input(data, size);
    static const bool loadAndUnloadGaveAllBack = ScriptBetweenLoadAndUnload(input);
    if (!loadAndUnloadGaveAllBack) __builtin_trap();
    static LoadedDriverBench* const bench = new LoadedDriverBench;
    kernel::MachineScope scope(bench->machine);
    Script script(input);
    const uint8_t setup = script.Byte();
    RunScript(bench->machine, bench->driver, script, setup);
    bench->machine.Get<kernel::Clock>().Settle();
    // The headset's objects are gone (the driver could not be unloaded
    // otherwise), and so is every mapping and block of the input.
    if (bench->driver.Driver()->DeviceObject != nullptr) __builtin_trap();
    if (bench->machine.Get<io::MappingLedger>().Count() != 0) __builtin_trap();
    if (!bench->baseline->Restore()) __builtin_trap();
    return 0;
}
