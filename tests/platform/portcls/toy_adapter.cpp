/*
 * Implements a small port class adapter whose topology filter has one volume node between an input
 * and an output pin. Loading the driver resets a shared state, adding a device records its
 * functional device object, and starting it registers the topology and wave subdevices and
 * connects them. Client requests then come in through the static descriptor tables to the two
 * handlers, which log what they were given in that state. Tests read the log there, and through it
 * generate events or hook into an event enable.
 */
#include "toy_adapter.h"

#include "toy_wave.h"

#include <cstring>

#include "platform/io/device_object.h"
#include "platform/portcls/unknown_base.h"

namespace toy {
namespace {

ToyState gState;  // one toy device at a time, on the test's thread

NTSTATUS VolumeHandler(PCPROPERTY_REQUEST* request) {
    // Logged before any check, so refused requests show up too, and with the sizes as they
    // arrived, since ValueSize is overwritten further down.
    gState.requests.push_back({request->Verb, request->Node, request->InstanceSize, request->ValueSize});
    if (request->Verb == KSPROPERTY_TYPE_BASICSUPPORT) {
        const ULONG access = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_BASICSUPPORT;
        if (request->ValueSize < sizeof(ULONG)) return STATUS_BUFFER_TOO_SMALL;
        std::memcpy(request->Value, &access, sizeof(access));
        request->ValueSize = sizeof(access);
        return STATUS_SUCCESS;
    }
    if (request->InstanceSize < sizeof(LONG)) return STATUS_INVALID_PARAMETER;
    // A size of 0 asks how much room is needed: report 4 bytes with an overflow status. Sizes of 1
    // to 3 are an error instead.
    if (request->ValueSize == 0) {
        request->ValueSize = sizeof(LONG);
        return STATUS_BUFFER_OVERFLOW;
    }
    if (request->ValueSize < sizeof(LONG)) return STATUS_BUFFER_TOO_SMALL;
    LONG channel = 0;
    std::memcpy(&channel, request->Instance, sizeof(channel));
    // The toy has two channels, and this check keeps the index inside the volume array.
    if (channel < 0 || channel > 1) return STATUS_INVALID_PARAMETER;
    if (request->Verb == KSPROPERTY_TYPE_GET) std::memcpy(request->Value, &gState.volume[channel], sizeof(LONG));
    else std::memcpy(&gState.volume[channel], request->Value, sizeof(LONG));
    request->ValueSize = sizeof(LONG);
    return STATUS_SUCCESS;
}

NTSTATUS ControlChangeHandler(PCEVENT_REQUEST* request) {
    gState.eventVerbs.push_back(request->Verb);
    if (request->Verb == PCEVENT_VERB_REMOVE && request->MajorTarget == nullptr) gState.removeWithoutTarget = true;
    // Runs before events is read, so whatever a test does while it holds the handler here is seen
    // by the null check below.
    if (request->Verb == PCEVENT_VERB_ADD && gState.controlChangeAdd) gState.controlChangeAdd();
    if (request->Verb == PCEVENT_VERB_ADD) {
        if (gState.events == nullptr) return STATUS_UNSUCCESSFUL;
        // Entries that are never added here are not found by GenerateEventList, and so are never
        // signalled.
        gState.events->AddEventToEventList(request->EventEntry);
    }
    return STATUS_SUCCESS;
}

// The mute item shares the handler but carries the GET flag alone; the property test relies on
// that for its refused SET and its default basic support.
const PCPROPERTY_ITEM kVolumeProperties[] = {
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_VOLUMELEVEL,
     PCPROPERTY_ITEM_FLAG_GET | PCPROPERTY_ITEM_FLAG_SET | PCPROPERTY_ITEM_FLAG_BASICSUPPORT, &VolumeHandler},
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_MUTE, PCPROPERTY_ITEM_FLAG_GET, &VolumeHandler},
};
const PCEVENT_ITEM kVolumeEvents[] = {
    {&KSEVENTSETID_AudioControlChange, KSEVENT_CONTROL_CHANGE,
     PCEVENT_ITEM_FLAG_ENABLE | PCEVENT_ITEM_FLAG_BASICSUPPORT, &ControlChangeHandler},
};
// The item counts, 2 properties, 0 methods and 1 event, are written by hand and must follow the
// arrays above.
const PCAUTOMATION_TABLE kVolumeAutomation = {sizeof(PCPROPERTY_ITEM), 2, kVolumeProperties, sizeof(PCMETHOD_ITEM),
                                              0, nullptr, sizeof(PCEVENT_ITEM), 1, kVolumeEvents, 0};

KSDATARANGE kAnalogRange = {{{sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_ANALOG,
                              KSDATAFORMAT_SPECIFIER_NONE}}};
PKSDATARANGE kAnalogRanges[] = {&kAnalogRange};

const PCPIN_DESCRIPTOR kPins[] = {
    {0, 0, 0, nullptr,
     {0, nullptr, 0, nullptr, 1, kAnalogRanges, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_NONE, &KSCATEGORY_AUDIO,
      nullptr, {}}},
    {0, 0, 0, nullptr,
     {0, nullptr, 0, nullptr, 1, kAnalogRanges, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_NONE, &KSNODETYPE_SPEAKER,
      &kToyPinName, {}}},
};
const PCNODE_DESCRIPTOR kNodes[] = {{0, &kVolumeAutomation, &KSNODETYPE_VOLUME, nullptr}};
// The signal goes from filter pin 0 into node pin 1, and from node pin 0 out to filter pin 1.
const PCCONNECTION_DESCRIPTOR kConnections[] = {{PCFILTER_NODE, 0, 0, 1}, {0, 0, PCFILTER_NODE, 1}};
const GUID kCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_TOPOLOGY, kToyCategory};
PCFILTER_DESCRIPTOR kFilter = {0, nullptr, sizeof(PCPIN_DESCRIPTOR), 2, kPins, sizeof(PCNODE_DESCRIPTOR), 1, kNodes,
                               2, kConnections, 3, kCategories};

// Both interfaces derive from IUnknown, so the casts below pick one base each time and keep the
// object's identity the same for every query.
class ToyTopology final : public portcls::UnknownBase, public IMiniportTopology, public IPowerNotify {
public:
    PORTCLS_IUNKNOWN_METHODS
    NTSTATUS QueryInterfaceImpl(REFIID iid, PVOID* object) {
        return FindInterface(iid, object,
                             {{&IID_IUnknown, static_cast<IMiniportTopology*>(this)},
                              {&IID_IMiniport, static_cast<IMiniportTopology*>(this)},
                              {&IID_IMiniportTopology, static_cast<IMiniportTopology*>(this)},
                              {&IID_IPowerNotify, static_cast<IPowerNotify*>(this)}});
    }
    void PowerChangeNotify(POWER_STATE state) override { gState.powerNotified.push_back(state.DeviceState); }
    NTSTATUS GetDescription(PPCFILTER_DESCRIPTOR* description) override {
        *description = &kFilter;
        return STATUS_SUCCESS;
    }
    NTSTATUS DataRangeIntersection(ULONG, PKSDATARANGE, PKSDATARANGE, ULONG, PVOID, PULONG) override {
        return STATUS_NOT_IMPLEMENTED;
    }
    // The queried interface is a reference on the port, held until the destructor, while the port
    // holds this miniport. The port has to let go first for either to be freed.
    NTSTATUS Init(PUNKNOWN, PRESOURCELIST, PPORTTOPOLOGY port) override {
        PVOID events = nullptr;
        const NTSTATUS status = port->QueryInterface(IID_IPortEvents, &events);
        if (!NT_SUCCESS(status)) return status;
        events_ = static_cast<PPORTEVENTS>(events);
        // Only the first miniport publishes its event interface. A second one made by a test
        // leaves it alone, and the destructor clears it only if it is its own.
        if (gState.events == nullptr) gState.events = events_;
        return status;
    }
    ~ToyTopology() override {
        if (gState.events == events_) gState.events = nullptr;
        if (events_ != nullptr) events_->Release();
    }

private:
    PPORTEVENTS events_ = nullptr;
};

// After a failure the remaining steps are skipped, but control still reaches the releases at the
// end.
NTSTATUS StartDevice(PDEVICE_OBJECT device, PIRP irp, PRESOURCELIST resources) {
    PPORT port = nullptr;
    NTSTATUS status = PcNewPort(&port, CLSID_PortTopology);
    if (!NT_SUCCESS(status)) return status;
    auto* miniport = new ToyTopology;
    status = port->Init(device, irp, static_cast<IMiniportTopology*>(miniport), nullptr, resources);
    miniport->Release();  // the port keeps it
    WCHAR name[] = u"ToyTopo";
    if (NT_SUCCESS(status)) status = PcRegisterSubdevice(device, name, port);
    // Stored without a reference, so it is valid only while something else, such as the
    // registration, keeps the port alive.
    if (NT_SUCCESS(status)) gState.topology = port;
    PPORT wave = nullptr;
    if (NT_SUCCESS(status)) status = InstallWave(device, irp, resources, &wave);
    if (NT_SUCCESS(status)) gState.wave = wave;
    // The wave filter's bridge pin feeds the topology filter's input pin.
    if (NT_SUCCESS(status)) status = PcRegisterPhysicalConnection(device, wave, 1, port, 0);
    if (wave != nullptr) wave->Release();
    port->Release();  // the registrations keep them
    return status;
}

NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
    // The 4 is the most subdevices the device may have: room for the topology and wave filters and
    // the extra one some tests register.
    const NTSTATUS status = PcAddAdapterDevice(driver, pdo, &StartDevice, 4, PORT_CLASS_DEVICE_EXTENSION_SIZE + 16);
    if (NT_SUCCESS(status)) gState.fdo = IoGetAttachedDevice(pdo);
    return status;
}

}  // namespace

ToyState& State() { return gState; }

// The caller owns the first reference and releases it once a port has taken its own in Init.
PUNKNOWN NewTopologyMiniport() { return static_cast<IMiniportTopology*>(new ToyTopology); }

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
    // Starts each load from a blank state, so nothing logged by an earlier test is left.
    gState = ToyState{};
    return PcInitializeAdapterDriver(driver, registryPath, &AddDevice);
}

}  // namespace toy
