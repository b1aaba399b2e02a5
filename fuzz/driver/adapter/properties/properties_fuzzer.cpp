// Property requests and pin-creation formats built from the input, sent
// through the KS client to GlobalTopo (every node kind that answers
// properties) and to a render wave filter, both over a fake HAL and engine.
//
// Input: byte 0 picks the filter and the request shape; then a set choice,
// an item id, verb flags, the request's and the value's lengths; the rest
// fills the request after its KSPROPERTY, then the value (or the format).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "driver/adapter/miniport_topology.h"
#include "driver/adapter/miniport_wave_cyclic.h"
#include "driver/adapter/private_property_sets.h"
#include "platform/io/pnp_manager.h"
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
    fakes::FakeEngine* engine = nullptr;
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
    rig.engine = fakes::FakeEngine::Make(kEngineDirectionRender, {Pcm(2, 16, 48000), Pcm(2, 24, 96000),
                                                                   Pcm(8, 16, 48000)});
    if (NT_SUCCESS(status)) status = rig.hal->AddEngine(rig.engine);
    PUNKNOWN topology = nullptr;
    if (NT_SUCCESS(status)) status = CreateMiniportTopology(&topology, GUID_NULL, nullptr, NonPagedPool);
    WCHAR topologyName[] = u"GlobalTopo";
    if (NT_SUCCESS(status))
        status = Register(device, irp, resources, CLSID_PortTopology, topology, topologyName, rig);
    PUNKNOWN wave = nullptr;
    if (NT_SUCCESS(status)) status = CreateMiniportWaveCyclic(&wave, CLSID_PortWaveCyclic, nullptr, NonPagedPool, 0);
    WCHAR waveName[] = u"SPKOut00Wave";
    if (NT_SUCCESS(status)) status = Register(device, irp, resources, CLSID_PortWaveCyclic, wave, waveName, rig);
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
    HANDLE filters[2] = {};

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
        if (links.size() != 2) __builtin_trap();
        for (size_t i = 0; i < 2; ++i)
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness* harness = new Harness();  // kept for the run
    kernel::MachineScope scope(harness->machine);
    Input in(data, size);
    const uint8_t shape = in.Byte();
    HANDLE filter = harness->filters[shape & 1];
    if (shape & 2)
        CreatePin(*harness, filter, in);
    else
        SendProperty(*harness, filter, in);
    return 0;
}
