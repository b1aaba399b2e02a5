// Property requests and data formats built from the input, sent through the
// KS client to GlobalTopo (every node kind that answers properties) and to a
// render and a capture wave filter, all over a fake HAL and engines.
//
// Input: byte 0 picks the filter and the request shape. Raw shapes take the
// rest nearly as bytes: a property (set choice, item id, verb flags, the
// request's and the value's lengths, then the request after its KSPROPERTY
// and the value) or a pin-creation format. Built shapes keep the GUIDs the
// driver compares against within reach: a data-intersection request with up
// to three audio ranges, or a pin-creation format with a wave format at one of
// the offsets a format size allows; a pin that opens is stepped through
// states from the input and closed.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "driver/adapter/miniport_topology.h"
#include "driver/adapter/miniport_wave_cyclic.h"
#include "driver/adapter/private_property_sets.h"
#include "platform/io/pnp_manager.h"
#include "platform/kernel/debug_print.h"
#include "platform/kernel/machine.h"
#include "platform/portcls/ks_client.h"
#include "tests/fakes/fake_engine.h"
#include "tests/fakes/fake_hal.h"

namespace {

using fakes::FakeNode;

WAVEFORMATEXTENSIBLE Pcm(WORD channels, WORD bits, DWORD rate) {
    return fakes::ExtensibleFormat(channels, bits, rate, KSDATAFORMAT_SUBTYPE_PCM);
}

std::vector<FakeNode> NodeTable() {
    const JackRecord jack{0x3, 0x112233, 1, 1, 0, 0, 0, 1};
    return {
        {.kind = kNodeKindInputTerminal, .id = 1, .types = {0}},
        {.kind = kNodeKindVolume, .id = 2, .sources = {1}},
        {.kind = kNodeKindMute, .id = 3, .sources = {2}},
        {.kind = kNodeKindBass, .id = 4, .sources = {3}},
        {.kind = kNodeKindAgc, .id = 5, .sources = {4}},
        {.kind = kNodeKindChannelConfig, .id = 6, .sources = {5}, .configurations = {0x3, 0x3F, 0x63F}},
        {.kind = kNodeKindEffect, .id = 7, .sources = {6}, .channels = 4},
        {.kind = kNodeKindInputTerminal, .id = 8, .types = {7}, .jacks = {jack}},
        {.kind = kNodeKindSelector, .id = 9, .sources = {8, 7}},
        {.kind = kNodeKindOutputTerminal, .id = 10, .sources = {7}, .types = {2}, .jacks = {jack, jack}},
        {.kind = kNodeKindOutputTerminal, .id = 11, .sources = {9}, .types = {0}},
    };
}

struct Rig {
    fakes::FakeHal* hal = nullptr;
    fakes::FakeEngine* render = nullptr;
    fakes::FakeEngine* capture = nullptr;
};

NTSTATUS Register(PDEVICE_OBJECT device, PIRP irp, PRESOURCELIST resources, REFCLSID portClass, PUNKNOWN miniport,
                  WCHAR* name, Rig& rig) {
    PPORT port = nullptr;
    NTSTATUS status = PcNewPort(&port, portClass);
    if (NT_SUCCESS(status))
        status = port->Init(device, irp, miniport, static_cast<IAdapterCommon*>(rig.hal), resources);
    if (NT_SUCCESS(status)) status = PcRegisterSubdevice(device, name, port);
    if (miniport != nullptr) miniport->Release();
    if (port != nullptr) port->Release();
    return status;
}

NTSTATUS StartDevice(PDEVICE_OBJECT device, PIRP irp, PRESOURCELIST resources) {
    Rig& rig = kernel::CurrentMachine().Get<Rig>();
    rig.hal = fakes::FakeHal::Make(NodeTable());
    NTSTATUS status = rig.hal->Init(resources, device, nullptr, nullptr);
    const WAVEFORMATEXTENSIBLE floatFormat =
        fakes::ExtensibleFormat(2, 32, 48000, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
    rig.render = fakes::FakeEngine::Make(kEngineDirectionRender, {Pcm(2, 16, 48000), Pcm(2, 24, 96000),
                                                                   Pcm(8, 16, 48000), floatFormat});
    rig.capture = fakes::FakeEngine::Make(kEngineDirectionCapture, {Pcm(2, 16, 48000), Pcm(1, 24, 44100)});
    if (NT_SUCCESS(status)) status = rig.hal->AddEngine(rig.render);
    if (NT_SUCCESS(status)) status = rig.hal->AddEngine(rig.capture);
    PUNKNOWN topology = nullptr;
    if (NT_SUCCESS(status)) status = CreateMiniportTopology(&topology, GUID_NULL, nullptr, NonPagedPool);
    WCHAR topologyName[] = u"GlobalTopo";
    if (NT_SUCCESS(status))
        status = Register(device, irp, resources, CLSID_PortTopology, topology, topologyName, rig);
    WCHAR renderName[] = u"SPKOut00Wave";
    WCHAR captureName[] = u"MicIn00Wave";
    WCHAR* const waveNames[] = {renderName, captureName};
    for (ULONG engine = 0; engine < 2 && NT_SUCCESS(status); ++engine) {
        PUNKNOWN wave = nullptr;
        status = CreateMiniportWaveCyclic(&wave, CLSID_PortWaveCyclic, nullptr, NonPagedPool, engine);
        if (NT_SUCCESS(status))
            status = Register(device, irp, resources, CLSID_PortWaveCyclic, wave, waveNames[engine], rig);
    }
    return status;
}

NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
    return PcAddAdapterDevice(driver, pdo, &StartDevice, 4, PORT_CLASS_DEVICE_EXTENSION_SIZE);
}

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
    return PcInitializeAdapterDriver(driver, registryPath, &AddDevice);
}

// Built once and kept for the whole run: starting a device per input would
// measure the start, not the property paths.
struct Harness {
    kernel::Machine machine;
    kernel::MachineScope scope{machine};
    portcls::KsClient client{machine};
    HANDLE filters[3] = {};  // in the order the enumeration lists them

    Harness() {
        io::DeviceIdentity identity;
        identity.hardwareIds = {u"ROOT\\FUZZAUDIO"};
        identity.deviceId = u"ROOT\\FUZZAUDIO";
        io::PnpManager& pnp = machine.Get<io::PnpManager>();
        PDEVICE_OBJECT pdo = pnp.CreateRootDevice(identity);
        PDRIVER_OBJECT driver = nullptr;
        if (!NT_SUCCESS(pnp.LoadDriver(u"fuzzaudio", &DriverEntry, &driver))) __builtin_trap();
        if (!NT_SUCCESS(pnp.StartDevice(pdo, driver))) __builtin_trap();
        const std::vector<std::u16string> links = client.ListFilters(KSCATEGORY_DriverEnumeration);
        if (links.size() != std::size(filters)) __builtin_trap();
        for (size_t i = 0; i < std::size(filters); ++i)
            if (!NT_SUCCESS(client.OpenFilter(links[i], &filters[i]))) __builtin_trap();
    }
};

const GUID* const kSets[] = {
    &KSPROPSETID_Pin,           &KSPROPSETID_Topology,          &KSPROPSETID_Audio,
    &KSPROPSETID_Jack,          &KSPROPSETID_PrivateGeneral,    &KSPROPSETID_PrivateNodeType,
    &KSPROPSETID_PrivateChannelConfig, &KSPROPSETID_PrivatePinInfo, &KSPROPSETID_PrivateEffect,
    &KSPROPSETID_PrivateEffectExtra,
};

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t Word() {
        uint32_t word = 0;
        for (int i = 0; i < 4; ++i) word |= uint32_t{Byte()} << (8 * i);
        return word;
    }
    // One of `choices`, or (the last choice) 16 bytes of the input.
    template <size_t N>
    GUID Guid(const GUID* const (&choices)[N]) {
        const size_t pick = Byte() % (N + 1);
        if (pick < N) return *choices[pick];
        GUID guid{};
        for (size_t i = 0; i < sizeof(guid); ++i) reinterpret_cast<uint8_t*>(&guid)[i] = Byte();
        return guid;
    }
    // One of `choices`, or (the last choice) a word of the input below `bound`.
    uint32_t Size(std::initializer_list<uint32_t> choices, uint32_t bound) {
        const size_t pick = Byte() % (choices.size() + 1);
        return pick < choices.size() ? choices.begin()[pick] : Word() % bound;
    }
    // Copies what is left (up to `bytes`) into `out` at `offset`.
    void Fill(std::vector<uint8_t>& out, size_t offset) {
        const size_t n = std::min(out.size() - std::min(out.size(), offset), size_ - at_);
        if (n != 0) std::memcpy(out.data() + offset, data_ + at_, n);
        at_ += n;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

constexpr size_t kMaxBuffer = 4096;

void SendProperty(Harness& harness, HANDLE filter, Input& in) {
    const uint8_t setChoice = in.Byte();
    const uint8_t id = in.Byte();
    const uint8_t verbBits = in.Byte();
    const size_t requestBytes = sizeof(KSPROPERTY) + in.Byte();
    const size_t valueBytes = (size_t{in.Byte()} | size_t{in.Byte()} << 8) % (kMaxBuffer + 1);

    std::vector<uint8_t> request(requestBytes, 0);
    KSPROPERTY property{};
    property.Set = *kSets[setChoice % std::size(kSets)];
    property.Id = id % 32;
    // GET, SET, BASICSUPPORT and TOPOLOGY, in any mix.
    property.Flags = (verbBits & 1 ? KSPROPERTY_TYPE_GET : 0) | (verbBits & 2 ? KSPROPERTY_TYPE_SET : 0) |
                     (verbBits & 4 ? KSPROPERTY_TYPE_BASICSUPPORT : 0) | (verbBits & 8 ? KSPROPERTY_TYPE_TOPOLOGY : 0);
    std::memcpy(request.data(), &property, sizeof(property));
    in.Fill(request, sizeof(property));
    std::vector<uint8_t> value(valueBytes, 0);
    in.Fill(value, 0);
    ULONG returned = 0;
    harness.client.Property(filter, request.data(), static_cast<ULONG>(request.size()),
                            value.empty() ? nullptr : value.data(), static_cast<ULONG>(value.size()), &returned);
}

void CreatePin(Harness& harness, HANDLE filter, Input& in) {
    const ULONG pinId = in.Byte() % 3;
    const size_t formatBytes = sizeof(KSDATAFORMAT) + in.Byte();
    std::vector<uint8_t> format(formatBytes, 0);
    in.Fill(format, 0);
    // The client sends FormatSize bytes; keep them within what was built.
    const ULONG claimed = static_cast<ULONG>(format.size());
    std::memcpy(format.data() + offsetof(KSDATAFORMAT, FormatSize), &claimed, sizeof(claimed));
    HANDLE pin = nullptr;
    if (NT_SUCCESS(harness.client.CreatePin(filter, pinId, *reinterpret_cast<const KSDATAFORMAT*>(format.data()),
                                            &pin)))
        harness.client.Close(pin);
}

// The sub-formats and specifiers the filters compare against.
const GUID kPrivateSubFormat = base::GuidFromText("{00007F31-0000-0010-8000-00AA00389B71}");
const GUID* const kSubFormats[] = {&KSDATAFORMAT_SUBTYPE_PCM, &KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, &kPrivateSubFormat,
                                   &KSDATAFORMAT_SUBTYPE_ANALOG, &GUID_NULL};
const GUID* const kSpecifiers[] = {&KSDATAFORMAT_SPECIFIER_WAVEFORMATEX, &GUID_NULL, &KSDATAFORMAT_SPECIFIER_DSOUND,
                                   &KSDATAFORMAT_SPECIFIER_NONE};
const GUID* const kMajorFormats[] = {&KSDATAFORMAT_TYPE_AUDIO, &GUID_NULL};

// Writes `bytes` of `data` at `offset` of `out`, as much as fits.
void Put(std::vector<uint8_t>& out, size_t offset, const void* data, size_t bytes) {
    if (offset >= out.size()) return;
    std::memcpy(out.data() + offset, data, std::min(bytes, out.size() - offset));
}

constexpr size_t kMaxRanges = 3;
constexpr uint32_t kMaxRangeBytes = 160;

void DataIntersection(Harness& harness, HANDLE filter, Input& in) {
    const ULONG pinId = in.Byte() % 3;
    const size_t rangeCount = 1 + in.Byte() % kMaxRanges;
    std::vector<uint8_t> ranges;
    for (size_t r = 0; r < rangeCount; ++r) {
        KSDATARANGE_AUDIO range{};
        range.DataRange.FormatSize = in.Size({sizeof(KSDATARANGE_AUDIO), sizeof(KSDATARANGE), 87}, kMaxRangeBytes);
        range.DataRange.Flags = in.Byte() & 1 ? KSDATAFORMAT_ATTRIBUTES : 0;
        range.DataRange.MajorFormat = in.Guid(kMajorFormats);
        range.DataRange.SubFormat = in.Guid(kSubFormats);
        range.DataRange.Specifier = in.Guid(kSpecifiers);
        range.MaximumChannels = in.Size({1, 2, 8, 9}, 0xFFFFFFFF);
        range.MinimumBitsPerSample = in.Size({8, 16, 24, 32}, 0xFFFFFFFF);
        range.MaximumBitsPerSample = in.Size({8, 16, 24, 32}, 0xFFFFFFFF);
        range.MinimumSampleFrequency = in.Size({8000, 44100, 48000, 96000}, 0xFFFFFFFF);
        range.MaximumSampleFrequency = in.Size({8000, 44100, 48000, 192000}, 0xFFFFFFFF);
        // Each range takes its size rounded up to 8, as the list lays them out.
        const size_t slot = (std::max<size_t>(range.DataRange.FormatSize, 1) + 7) & ~size_t{7};
        const size_t at = ranges.size();
        ranges.resize(at + slot, 0);
        Put(ranges, at, &range, std::min<size_t>(sizeof(range), range.DataRange.FormatSize));
    }
    KSP_PIN header{};
    header.Property.Set = KSPROPSETID_Pin;
    header.Property.Id = KSPROPERTY_PIN_DATAINTERSECTION;
    header.Property.Flags = KSPROPERTY_TYPE_GET;
    header.PinId = pinId;
    // The list's size is usually right; sometimes it is what the input says.
    ULONG listBytes = static_cast<ULONG>(sizeof(KSMULTIPLE_ITEM) + ranges.size());
    if (in.Byte() == 0xFF) listBytes = in.Word();
    const KSMULTIPLE_ITEM list{listBytes, static_cast<ULONG>(in.Byte() == 0xFF ? in.Word() : rangeCount)};
    std::vector<uint8_t> request(sizeof(header) + sizeof(list) + ranges.size());
    std::memcpy(request.data(), &header, sizeof(header));
    std::memcpy(request.data() + sizeof(header), &list, sizeof(list));
    std::memcpy(request.data() + sizeof(header) + sizeof(list), ranges.data(), ranges.size());
    std::vector<uint8_t> result(in.Size({0, sizeof(KSDATAFORMAT_WAVEFORMATEXTENSIBLE) - 1,
                                         sizeof(KSDATAFORMAT_WAVEFORMATEXTENSIBLE)},
                                        kMaxBuffer));
    ULONG returned = 0;
    harness.client.Property(filter, request.data(), static_cast<ULONG>(request.size()),
                            result.empty() ? nullptr : result.data(), static_cast<ULONG>(result.size()), &returned);
}

void CreateBuiltPin(Harness& harness, HANDLE filter, Input& in) {
    const ULONG pinId = in.Byte() % 3;
    const uint32_t formatBytes = std::max<uint32_t>(
        in.Size({82, 88, 90, 96, 104, 81}, kMaxRangeBytes), sizeof(KSDATAFORMAT));
    std::vector<uint8_t> format(formatBytes, 0);
    KSDATAFORMAT header{};
    header.FormatSize = formatBytes;
    header.Flags = in.Byte() & 1 ? KSDATAFORMAT_ATTRIBUTES : 0;
    header.MajorFormat = in.Guid(kMajorFormats);
    header.SubFormat = in.Guid(kSubFormats);
    header.Specifier = in.Guid(kSpecifiers);
    Put(format, 0, &header, sizeof(header));
    WAVEFORMATEXTENSIBLE wave{};
    wave.Format.wFormatTag = static_cast<WORD>(in.Size({WAVE_FORMAT_PCM, WAVE_FORMAT_EXTENSIBLE, 3}, 0x10000));
    wave.Format.nChannels = static_cast<WORD>(in.Size({1, 2, 8, 9}, 0x10000));
    wave.Format.nSamplesPerSec = in.Size({44100, 48000, 96000}, 0xFFFFFFFF);
    wave.Format.wBitsPerSample = static_cast<WORD>(in.Size({16, 24, 32}, 0x10000));
    wave.Format.nBlockAlign = static_cast<WORD>(uint32_t{wave.Format.nChannels} * wave.Format.wBitsPerSample / 8);
    wave.Format.nAvgBytesPerSec = uint32_t{wave.Format.nBlockAlign} * wave.Format.nSamplesPerSec;
    if (in.Byte() == 0xFF) wave.Format.nAvgBytesPerSec = in.Word();
    wave.Format.cbSize = static_cast<WORD>(in.Size({0, 22, 21}, 0x10000));
    wave.Samples.wValidBitsPerSample = static_cast<WORD>(in.Size({16, 24, 32}, 0x10000));
    wave.dwChannelMask = in.Size({3, 0x3F, 0x63F}, 0xFFFFFFFF);
    wave.SubFormat = in.Guid(kSubFormats);
    // The wave format where one of the layouts puts it: after the header, or
    // after a KSMULTIPLE_ITEM of attributes.
    Put(format, in.Byte() & 1 ? 72 : 64, &wave, sizeof(wave));
    HANDLE pin = nullptr;
    if (!NT_SUCCESS(harness.client.CreatePin(filter, pinId, *reinterpret_cast<const KSDATAFORMAT*>(format.data()),
                                             &pin)))
        return;
    for (int step = in.Byte() % 5; step > 0; --step) {
        harness.client.SetState(pin, static_cast<KSSTATE>(in.Byte() % 4));
        KSAUDIO_POSITION position{};
        harness.client.Position(pin, &position);
    }
    harness.client.Close(pin);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness* harness = new Harness();  // kept for the run
    kernel::MachineScope scope(harness->machine);
    Input in(data, size);
    const uint8_t shape = in.Byte();
    HANDLE filter = harness->filters[(shape >> 2) % std::size(harness->filters)];
    switch (shape & 3) {
    case 0: SendProperty(*harness, filter, in); break;
    case 1: CreatePin(*harness, filter, in); break;
    case 2: DataIntersection(*harness, filter, in); break;
    default: CreateBuiltPin(*harness, filter, in); break;
    }
    // The driver's debug lines and the engines' logs would pile up over a run.
    harness->machine.Get<kernel::DebugOutput>().Clear();
    const Rig& rig = harness->machine.Get<Rig>();
    for (fakes::FakeEngine* engine : {rig.render, rig.capture})
        if (engine != nullptr) engine->ForgetPublished();
    return 0;
}
