#include "fuzz/driver/adapter/asio_requests/asio_script.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/adapter/asio_layout.h"
#include "driver/adapter/usb_audio_device.h"
#include "platform/io/mdl.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/pool.h"
#include "platform/portcls/ks_guids.h"
#include "sim/models.h"
#include "tests/fakes/asio_client.h"

namespace asio_fuzz {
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

// Appends to a transcript when there is one.
class Recorder {
public:
    explicit Recorder(Transcript* transcript) : transcript_(transcript) {}
    void Bytes(const void* bytes, size_t count) {
        if (transcript_ != nullptr && count != 0) transcript_->append(static_cast<const char*>(bytes), count);
    }
    void Value(ULONG value) { Bytes(&value, sizeof(value)); }
    void Status(NTSTATUS status) { Value(static_cast<ULONG>(status)); }
    bool Wanted() const { return transcript_ != nullptr; }

private:
    Transcript* transcript_;
};

struct Host {
    std::unique_ptr<fakes::AsioClient> client;
    io::ProcessBitness bitness;
    void Reopen(kernel::Machine& machine, Recorder& record) {
        client = std::make_unique<fakes::AsioClient>(machine, bitness);
        record.Status(client->Open());
    }
};

WAVEFORMATEXTENSIBLE Pcm(WORD channels, DWORD rate) {
    return fakes::ExtensibleFormat(channels, 16, rate, KSDATAFORMAT_SUBTYPE_PCM);
}

ULONG FunctionOf(ULONG code) { return code >> 2 & 0xFFF; }

// Whether a request may change a device-wide setting: only these three do.
bool SetsDeviceSetting(ULONG code) {
    const ULONG function = FunctionOf(code);
    return function == FunctionOf(asio::kSetSampleRate) || function == FunctionOf(asio::kSetLatency) ||
           function == FunctionOf(asio::kSetSampleType);
}

// One request; true when it may have changed a device-wide setting.
bool Request(Script& script, Host& host, uint8_t step, Recorder& record) {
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
        const NTSTATUS status = host.client->StopAsync(*request);
        record.Status(status);
        if (status == STATUS_PENDING) host.client->Process().CancelIo(host.client->File());
        return false;
    }
    ULONG returned = 0;
    record.Status(host.client->Control(code, input.empty() ? nullptr : input.data(), inputLength,
                                       output.empty() ? nullptr : output.data(), outputLength, &returned));
    record.Value(returned);
    // The ring addresses a map answers are wherever the host placed the
    // views: not part of what a script is answered.
    if (FunctionOf(code) != FunctionOf(asio::kMapBuffers))
        record.Bytes(output.data(), std::min<size_t>(returned, output.size()));
    return SetsDeviceSetting(code);
}

// The bytes of the host's view of a ring still mapped into its process (0:
// none): a raw unmap or map request leaves the host holding rings the
// driver freed.
size_t MappedBytes(kernel::Machine& machine, Host& host, const void* header) {
    if (header == nullptr) return 0;
    for (const io::UserMapping& mapping : machine.Get<io::MappingLedger>().Of(&host.client->Process()))
        if (mapping.address == header) return MmGetMdlByteCount(mapping.mdl);
    return 0;
}

bool Mapped(kernel::Machine& machine, Host& host, const void* header) {
    return MappedBytes(machine, host, header) != 0;
}

// What the host's rings hold as its process ends: what the driver wrote
// into them.
void RecordRings(kernel::Machine& machine, Host& host, Recorder& record) {
    for (size_t ring = 0; ring < host.client->RingCount(); ++ring)
        record.Bytes(host.client->Header(ring), MappedBytes(machine, host, host.client->Header(ring)));
}

bool RingsMapped(kernel::Machine& machine, Host& host) {
    for (size_t ring = 0; ring < host.client->RingCount(); ++ring)
        if (!Mapped(machine, host, host.client->Header(ring))) return false;
    return true;
}

void Publish(Script& script, fakes::FakeHal& hal, uint8_t step, Recorder& record) {
    fakes::FakeEngine* engine = hal.Engine((step >> 3) & 1);
    const ULONG bytes = script.Word() % 40000;
    if (engine == nullptr) return;
    switch ((step >> 4) & 3) {
        case 0: engine->PublishFill(bytes); break;
        case 1: engine->PublishCaptured(bytes); break;
        case 2: engine->PublishDone(bytes); break;
        default: engine->PublishFormatChange(true); break;
    }
    record.Bytes(engine->sink.data(), engine->sink.size());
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

// The headset plugged (into the port the last one left).
void Plug(fakes::DriverUnderPnp& driver) {
    static const sim::HeadsetModel* const model = [] {
        auto* made = new sim::HeadsetModel(sim::Uac1Headset());
        made->deviceDescriptor[15] = 0;
        return made;
    }();
    if (driver.PlugHeadset(*model, fakes::DriverUnderPnp::Port::Same) != STATUS_SUCCESS) __builtin_trap();
}

// The script run by its host processes on the plugged headset, and the
// processes ended with whatever they still hold; true when a request may
// have changed a device-wide setting.
bool RunSteps(kernel::Machine& machine, fakes::DriverUnderPnp& driver, std::span<const uint8_t> input,
              Transcript* transcript) {
    Recorder record(transcript);
    Script script(input);
    const uint8_t setup = script.Byte();
    auto& device = *static_cast<CUsbAudioDevice*>(AdapterRecordOf(driver.Fdo())->adapter);
    fakes::FakeHal& hal = *machine.Get<fakes::PlanVariant>().hal;
    std::vector<Host> hosts;
    hosts.push_back({nullptr, (setup & 2) != 0 ? io::ProcessBitness::Wow64 : io::ProcessBitness::Native64});
    if ((setup & 1) != 0)
        hosts.push_back({nullptr, (setup & 4) != 0 ? io::ProcessBitness::Wow64 : io::ProcessBitness::Native64});
    for (Host& host : hosts) host.Reopen(machine, record);
    bool away = false;
    bool settingsSent = false;
    for (int steps = 0; script.More() && steps < 200; ++steps) {
        const uint8_t step = script.Byte();
        Host& host = hosts[(step >> 3 & 1) % hosts.size()];
        switch (step & 7) {
            case 0: settingsSent |= Request(script, host, step, record); break;
            case 1: {
                const size_t ring = script.Byte();
                const size_t offset = script.Byte() % sizeof(asio::RingHeader) & ~size_t{3};
                const std::vector<uint8_t> value = script.Take(4);
                if (ring < host.client->RingCount() && value.size() == 4 &&
                    Mapped(machine, host, host.client->Header(ring)))
                    std::memcpy(reinterpret_cast<uint8_t*>(host.client->Header(ring)) + offset, value.data(), 4);
                break;
            }
            case 2: Publish(script, hal, step, record); break;
            case 3:
                if ((step & 0x10) != 0) {
                    machine.Get<kernel::Clock>().Advance(std::chrono::milliseconds(script.Byte()));
                } else {
                    host.Reopen(machine, record);
                }
                break;
            case 4: {
                const ULONG frames = script.Word();
                const uint8_t mask = script.Byte();
                std::vector<fakes::AsioClient::Channel> channels;
                for (ULONG bit = 0; bit < 8; ++bit)
                    if ((mask & (1u << bit)) != 0) channels.push_back({bit >> 2, bit & 3});
                record.Status(host.client->Map(frames, channels));
                break;
            }
            case 5:
                if (RingsMapped(machine, host)) {
                    record.Status(host.client->Start());
                } else {
                    HANDLE event = nullptr;
                    host.client->Process().CreateEvent(SynchronizationEvent, FALSE, &event);
                    record.Status(host.client->SendHandle(asio::kStart, event));
                }
                break;
            case 6: {
                io::UserProcess::AsyncRequest request;
                const NTSTATUS status = host.client->StopAsync(request);
                record.Status(status);
                if (status == STATUS_PENDING) host.client->Process().CancelIo(host.client->File());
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
    if (record.Wanted())
        for (Host& host : hosts) RecordRings(machine, host, record);
    hosts.clear();  // the processes end with whatever they still hold
    return settingsSent;
}

}  // namespace

bool RunOnFreshMachine(std::span<const uint8_t> input, Transcript* transcript) {
    kernel::Machine machine;
    kernel::MachineScope scope(machine);
    PlanAsioEngines(machine);
    {
        fakes::DriverUnderPnp driver(machine);
        Plug(driver);
        RunSteps(machine, driver, input, transcript);
        driver.UnplugAndRelease();
        driver.Remove();
    }
    machine.Get<kernel::Clock>().Settle();
    return machine.Get<io::MappingLedger>().Count() == 0 && machine.Get<kernel::PoolLedger>().LeakReport().empty();
}

KeptHeadset::KeptHeadset() {
    kernel::MachineScope scope(machine_);
    PlanAsioEngines(machine_);
    Plug(driver_);
    machine_.Get<kernel::Clock>().Settle();
    RewindEngines();
    baseline_.emplace(machine_);
    // Asking leaves a trace (a host's leaving stores the sample type): the
    // baseline, taken before, takes it back.
    const std::optional<AsioSettings> settings = ReadAsioSettings();
    if (!settings) __builtin_trap();
    plugged_ = *settings;
    if (!baseline_->Restore()) __builtin_trap();
}

KeptHeadset::~KeptHeadset() {
    kernel::MachineScope scope(machine_);
    driver_.UnplugAndRelease();
    driver_.Remove();
    machine_.Get<kernel::Clock>().Settle();
}

bool KeptHeadset::Run(std::span<const uint8_t> input, Transcript* transcript) {
    kernel::MachineScope scope(machine_);
    const bool settingsSent = RunSteps(machine_, driver_, input, transcript);
    machine_.Get<kernel::Clock>().Settle();
    // Every view of the script's processes went with them.
    if (machine_.Get<io::MappingLedger>().Count() != 0) return false;
    // A host costs more than most scripts: asked only after a setting request.
    const bool settingsBack = !settingsSent || PutBackAsioSettings();
    RewindEngines();
    machine_.Get<kernel::Clock>().Settle();
    return settingsBack && baseline_->Restore();
}

// What a host opening the interface is told of the device-wide settings.
std::optional<KeptHeadset::AsioSettings> KeptHeadset::ReadAsioSettings() {
    fakes::AsioClient host(machine_);
    if (!NT_SUCCESS(host.Open())) return std::nullopt;
    AsioSettings settings;
    asio::LatencyList latencies{};
    ULONG types[2 + 8] = {};
    if (!NT_SUCCESS(host.Get(asio::kGetSampleRate, &settings.sampleRate)) ||
        !NT_SUCCESS(host.Control(asio::kGetLatencyList, nullptr, 0, &latencies, sizeof(latencies))) ||
        !NT_SUCCESS(host.Control(asio::kGetSampleTypes, nullptr, 0, types, sizeof(types))))
        return std::nullopt;
    settings.latencyIndex = latencies.current;
    settings.sampleType = types[0];
    return settings;
}

// The rate, latency and sample type a script set stay with the device (its
// stored copies go back with the registry): a host sets the plug's again.
// The type takes effect as that host leaves.
bool KeptHeadset::PutBackAsioSettings() {
    const std::optional<AsioSettings> now = ReadAsioSettings();
    if (!now) return false;
    if (now->sampleRate == plugged_.sampleRate && now->latencyIndex == plugged_.latencyIndex &&
        now->sampleType == plugged_.sampleType)
        return true;
    {
        fakes::AsioClient host(machine_);
        if (!NT_SUCCESS(host.Open())) return false;
        if (now->sampleRate != plugged_.sampleRate && !NT_SUCCESS(host.Set(asio::kSetSampleRate, plugged_.sampleRate)))
            return false;
        if (now->latencyIndex != plugged_.latencyIndex &&
            !NT_SUCCESS(host.Set(asio::kSetLatency, plugged_.latencyIndex)))
            return false;
        if (now->sampleType != plugged_.sampleType && !NT_SUCCESS(host.Set(asio::kSetSampleType, plugged_.sampleType)))
            return false;
    }
    const std::optional<AsioSettings> back = ReadAsioSettings();
    return back && back->sampleRate == plugged_.sampleRate && back->latencyIndex == plugged_.latencyIndex &&
           back->sampleType == plugged_.sampleType;
}

// The engines as the plug made them: nothing published, no start seen. What
// they published lived on the heap, held from their pool pages, which the
// leak checker does not scan: it goes whole.
void KeptHeadset::RewindEngines() {
    fakes::FakeHal& hal = *machine_.Get<fakes::PlanVariant>().hal;
    for (ULONG index = 0; fakes::FakeEngine* engine = hal.Engine(index); ++index) {
        engine->ForgetPublished();
        engine->nextRampByte = 0;
        engine->doneBytes = 0;
        engine->startFrame = 0;
        engine->startSequence = 0;
    }
}

}  // namespace asio_fuzz
