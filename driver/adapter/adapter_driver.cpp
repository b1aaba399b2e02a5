/*
 * Ties the audio adapter to the port class driver: it sets up the driver, adds and starts devices,
 * and routes their requests. AddDevice puts an AdapterRecord in each device's extension;
 * StartDevice creates the adapter object, installs the topology filter and one wave filter per
 * named engine, and publishes the adapter in the record only when every required step has
 * succeeded. The dispatch routines read that record: a null adapter means not started, and
 * otherwise they wait until it is ready. Requests on the ASIO file go to the adapter's
 * IAsioPrivate, and the rest go to PcDispatchIrp. Removal empties the record before the port class
 * driver handles the request.
 */
#include "driver/adapter/adapter_driver.h"

#include <array>
#include <cstring>
#include <new>

#include "driver/adapter/asio_requests.h"
#include "driver/adapter/miniport_name.h"
#include "driver/adapter/miniport_topology.h"
#include "driver/adapter/miniport_wave_cyclic.h"
#include "driver/adapter/pool_tags.h"
#include "driver/effects/dsp_host_memory.h"
#include "platform/base/format.h"
#include "platform/io/device_interface.h"
#include "platform/io/device_object.h"
#include "platform/io/irp.h"
#include "platform/kernel/debug_print.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/object_manager.h"
#include "platform/kernel/rtl_string.h"
#include "platform/kernel/system_version.h"

namespace {

constexpr DWORD kMinimumPortClassVersion = 11;
constexpr ULONG kNameBufferTag = kernel::PoolTag("Temp");

// Indexed by endpoint type, so the order is part of the meaning: 1 gives SPK and 7 gives Mic. An
// entry left out at the end would be null, and InstallEngine would then skip engines of that type.
constexpr std::array<PCWSTR, kEndpointTypeCount> kPrefixes = {
    u"Stream", u"SPK",  u"HP",   u"SPDIF",   u"HDMI",      u"DisplayPort", u"Line",
    u"Mic",    u"Aux",  u"CD",   u"Video",   u"FMic",      u"Telephone",   u"HandSet",
    u"HeadSet", u"Speakerphone", u"StereoMix", u"FHP", u"Rec"};

UNICODE_STRING g_AsioReference;
UNICODE_STRING g_AsioFileName;
UNICODE_STRING g_EnumerationReference;

// The strings only point at the literals, so nothing here is ever freed. The file name is the
// reference string with a leading backslash, which is how an open through the interface shows up
// in the file object.
void InitializeGlobalStrings() {
    RtlInitUnicodeString(&g_AsioReference, u"KVASIOPrivateInterface");
    RtlInitUnicodeString(&g_AsioFileName, u"\\KVASIOPrivateInterface");
    RtlInitUnicodeString(&g_EnumerationReference, u"KVEnumPrivateInterface");
}

template <typename Interface>
void ReleaseAndClear(Interface*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

// The version can be asked only of a port object, so a WaveCyclic port is created for the question
// and released again. A port without IPortClsVersion counts as too old.
bool PortClassIsRecentEnough() {
    PPORT port = nullptr;
    if (!NT_SUCCESS(PcNewPort(&port, CLSID_PortWaveCyclic))) return false;
    PPORTCLSVERSION version = nullptr;
    bool recent = false;
    if (NT_SUCCESS(port->QueryInterface(IID_IPortClsVersion, reinterpret_cast<PVOID*>(&version)))) {
        recent = version->GetVersion() >= kMinimumPortClassVersion;
        version->Release();
    }
    port->Release();
    return recent;
}

// Removes every engine's wave filter, in order, ending at the first failure.
void RemoveEngineSubdevices(IAdapterCommon* adapter, PDEVICE_OBJECT deviceObject, ULONG engineCount,
                            bool reportFailure) {
    for (ULONG index = 0; index < engineCount; ++index) {
        IStreamEngine* engine = nullptr;
        if (!NT_SUCCESS(adapter->GetEngine(index, &engine)) || engine == nullptr) return;
        if (!NT_SUCCESS(engine->RemoveSubdevice(deviceObject))) {
            if (reportFailure) DbgPrint("Remove Miniport Failed StreamEngine ulIdx = %d\n", index);
            return;
        }
    }
}

// Stops the device object and removes its wave filters, as both removals do.
void StopAndRemoveEngines(IAdapterCommon* adapter, PDEVICE_OBJECT deviceObject, bool reportFailure) {
    // This extra reference keeps the adapter object alive through Stop and the removal of its
    // filters. Engines are stopped first, so that no filter is taken away under a running one.
    PUNKNOWN unknown = nullptr;
    if (!NT_SUCCESS(adapter->QueryInterface(IID_IUnknown, reinterpret_cast<PVOID*>(&unknown)))) return;
    adapter->Stop();
    RemoveEngineSubdevices(adapter, deviceObject, adapter->GetEngineCount(), reportFailure);
    unknown->Release();
}

// Each flag is cleared whatever the call answered, so a second pass, such as a removal after a
// surprise removal, does nothing.
void DisableInterfaces(AdapterRecord& record) {
    if (record.asioEnabled) IoSetDeviceInterfaceState(&record.asioLink, FALSE);
    record.asioEnabled = FALSE;
    if (record.enumerationEnabled) IoSetDeviceInterfaceState(&record.enumerationLink, FALSE);
    record.enumerationEnabled = FALSE;
}

void UnregisterPort(PUNKNOWN port, PDEVICE_OBJECT deviceObject) {
    IUnregisterSubdevice* unregister = nullptr;
    if (!NT_SUCCESS(port->QueryInterface(IID_IUnregisterSubdevice, reinterpret_cast<PVOID*>(&unregister)))) return;
    unregister->UnregisterSubdevice(deviceObject, port);
    unregister->Release();
}

void ResetFilterCounters(AdapterRecord& record) {
    std::memset(record.renderCounters, 0, sizeof(record.renderCounters));
    std::memset(record.captureCounters, 0, sizeof(record.captureCounters));
}

// Tears down a started device as surprise removal does, so that a second
// start begins from nothing and numbers its filters from 00 again.
void TearDownStartedAdapter(AdapterRecord& record, PDEVICE_OBJECT deviceObject) {
    // The record gets its adapter as the last act of a successful start, so null here means there
    // is nothing to take down. The later steps still use the adapter and the port, which is why
    // their references are dropped near the end.
    if (record.adapter == nullptr) return;
    StopAndRemoveEngines(record.adapter, deviceObject, false);
    DisableInterfaces(record);
    if (record.topologyPort != nullptr) UnregisterPort(record.topologyPort, deviceObject);
    ReleaseAndClear(record.topologyPort);
    ReleaseAndClear(record.adapter);
    ResetFilterCounters(record);
}

// Requests without a file object are never ASIO ones. The names are compared without regard to
// case.
bool IsAsioFile(PIRP irp) {
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    return file != nullptr && RtlEqualUnicodeString(&file->FileName, &g_AsioFileName, TRUE);
}

void WaitIfStarted(PDEVICE_OBJECT deviceObject) {
    IAdapterCommon* adapter = AdapterRecordOf(deviceObject)->adapter;
    if (adapter != nullptr) adapter->WaitReady();
}

// The status is returned from the parameter, because the IRP may already be gone once
// IoCompleteRequest has been called.
NTSTATUS Complete(PIRP irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

using AsioOperation = NTSTATUS (IAsioPrivate::*)(PFILE_OBJECT);
// Whether the operation's failure fails the request: a cleanup always ends well.
enum class FileStepAnswer { Operations, AlwaysSuccess };

// Create, cleanup and close: the ASIO interface's file goes to the device
// object's ASIO client list, everything else to the port class driver.
NTSTATUS DispatchCreateOrClose(PDEVICE_OBJECT deviceObject, PIRP irp, AsioOperation operation,
                               FileStepAnswer answer = FileStepAnswer::Operations) {
    WaitIfStarted(deviceObject);
    if (!IsAsioFile(irp)) return PcDispatchIrp(deviceObject, irp);
    IAdapterCommon* adapter = AdapterRecordOf(deviceObject)->adapter;
    IAsioPrivate* asio = nullptr;
    // This answer stands when the device is not started or its adapter has no ASIO interface. A
    // failed operation also ends as STATUS_UNSUCCESSFUL, its own code being dropped.
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    if (adapter != nullptr &&
        NT_SUCCESS(adapter->QueryInterface(IID_IAsioPrivate, reinterpret_cast<PVOID*>(&asio)))) {
        if (NT_SUCCESS((asio->*operation)(IoGetCurrentIrpStackLocation(irp)->FileObject))) status = STATUS_SUCCESS;
        asio->Release();
    }
    return Complete(irp, answer == FileStepAnswer::AlwaysSuccess ? STATUS_SUCCESS : status);
}

// The start's held objects; what ran is undone in reverse when a later step fails.
struct StartState {
    // The destructor runs after success and failure alike. It drops only the start's own
    // references, so whatever must outlive the start needs a reference of its own in the record.
    PDEVICE_OBJECT deviceObject;
    PUNKNOWN deviceUnknown = nullptr;
    IAdapterCommon* adapter = nullptr;
    PWSTR name = nullptr;
    PUNKNOWN topologyPort = nullptr;
    PUNKNOWN topologyMiniport = nullptr;  // no reference: the port keeps it
    ULONG enginesUpdated = 0;
    bool started = false;
    bool asioCapable = false;

    // Every step is tried, whatever an earlier one answered: a filter left
    // behind would hold the device object. The destructor then releases it.
    void Undo(AdapterRecord& record) {
        if (started) adapter->Stop();
        // Counts down from the last engine tried: with enginesUpdated at 3 it visits 2, 1 and 0,
        // and with 0 it does not run. Engines skipped for lack of a name are visited too if a
        // later one was reached.
        for (ULONG index = enginesUpdated; index-- > 0;) {
            IStreamEngine* engine = nullptr;
            if (NT_SUCCESS(adapter->GetEngine(index, &engine)) && engine != nullptr &&
                !NT_SUCCESS(engine->RemoveSubdevice(deviceObject)))
                DbgPrint("StartDevice: the filter of engine %u stays after a failed start\n", index);
        }
        if (topologyPort != nullptr) UnregisterPort(topologyPort, deviceObject);
        // The filters are gone, so a later start numbers its own from 00.
        ResetFilterCounters(record);
    }
    ~StartState() {
        ReleaseAndClear(adapter);
        ReleaseAndClear(deviceUnknown);
        if (name != nullptr) ExFreePoolWithTag(name, kNameBufferTag);
        ReleaseAndClear(topologyPort);
    }
};

// Names one engine and registers its wave filter. An endpoint type without a prefix is no failure:
// the engine gets no filter and the start goes on.
NTSTATUS InstallEngine(StartState& state, AdapterRecord& record, PIRP irp, ULONG index) {
    IStreamEngine* engine = nullptr;
    NTSTATUS status = state.adapter->GetEngine(index, &engine);
    if (!NT_SUCCESS(status)) return status;
    if (engine == nullptr) return STATUS_UNSUCCESSFUL;
    const bool render = engine->GetDirection() == kEngineDirectionRender;
    const ULONG type = engine->GetEndpointType();
    PCWSTR prefix = EndpointTypePrefix(type);
    if (prefix == nullptr) {
        DbgPrint("StartDevice: engine %u has endpoint type 0x%X without a name; skipped\n", index, type);
        return STATUS_SUCCESS;
    }
    // The prefix check above has already bounded the type, which makes it fit to index the
    // counters. Render and capture count separately for each type.
    UCHAR& counter = render ? record.renderCounters[type] : record.captureCounters[type];
    const UCHAR number = counter++;
    // Two render speakers become SPKOut00 and SPKOut01, and the first microphone MicIn00. One
    // buffer serves the engines in turn and is freed with StartState, so this text lasts only
    // until the next engine is named.
    base::FormatBounded(state.name, kFilterNameCharacters + 1, render ? u"%sOut%02d" : u"%sIn%02d", prefix,
                        number);
    status = engine->SetName(state.name);
    if (NT_SUCCESS(status)) status = engine->SetWaveFactory(&CreateMiniportWaveCyclic, CLSID_PortWaveCyclic);
    if (NT_SUCCESS(status)) status = engine->SetTopology(state.topologyPort, state.topologyMiniport);
    if (NT_SUCCESS(status)) {
        // Recorded before the update rather than after it, so that Undo also removes the filter of
        // an engine whose UpdateSubdevice failed halfway.
        state.enginesUpdated = index + 1;
        status = engine->UpdateSubdevice(state.deviceObject, irp, state.deviceUnknown);
    }
    if (!NT_SUCCESS(status)) return status;
    EngineInfo info{};
    // Missing information does not fail the start. The structure is cleared again so that a partly
    // filled one cannot count as ASIO capable.
    if (!NT_SUCCESS(state.adapter->GetEngineInfoByIndex(index, &info))) info = EngineInfo{};
    if ((info.flags & kEngineInfoAsioCapable) != 0) state.asioCapable = true;
    return STATUS_SUCCESS;
}

// Runs the steps in order and returns at the first failure, leaving in state what Undo and the
// destructor need to reverse. It cleans up only the device interfaces itself, since Undo does not
// touch those.
NTSTATUS RunStart(StartState& state, AdapterRecord& record, PIRP irp, PRESOURCELIST resourceList) {
    if (!PortClassIsRecentEnough()) return STATUS_UNSUCCESSFUL;
    PFNCREATEDEVICEOBJECT create = kernel::CurrentMachine().Get<DeviceObjectFactory>().create;
    if (create == nullptr) return STATUS_NO_SUCH_DEVICE;
    NTSTATUS status = create(&state.deviceUnknown, nullptr, NonPagedPool);
    if (!NT_SUCCESS(status)) return status;
    status = state.deviceUnknown->QueryInterface(IID_IAdapterCommon, reinterpret_cast<PVOID*>(&state.adapter));
    if (!NT_SUCCESS(status)) return status;
    status = state.adapter->Init(resourceList, state.deviceObject, record.lowerDevice, record.physicalDevice);
    if (!NT_SUCCESS(status)) return status;
    status = PcRegisterAdapterPowerManagement(state.adapter, state.deviceObject);
    if (!NT_SUCCESS(status)) return status;
    state.name = static_cast<PWSTR>(
        ExAllocatePoolWithTag(PagedPool, (kFilterNameCharacters + 1) * sizeof(WCHAR), kNameBufferTag));
    if (state.name == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    // The topology filter comes before the engines because each of them is handed its port and
    // miniport through SetTopology.
    status = InstallSubdevice(state.deviceObject, irp, CLSID_PortTopology, CLSID_PortTopology,
                              &CreateMiniportTopology, state.deviceUnknown, &state.topologyPort,
                              &state.topologyMiniport);
    if (!NT_SUCCESS(status)) return status;
    const ULONG engineCount = state.adapter->GetEngineCount();
    for (ULONG index = 0; index < engineCount; ++index) {
        status = InstallEngine(state, record, irp, index);
        if (!NT_SUCCESS(status)) return status;
    }
    status = state.adapter->Start();
    if (!NT_SUCCESS(status)) return status;
    // Set only after Start has succeeded, so Undo never stops an adapter that did not start.
    state.started = true;
    // One capable engine is enough to offer the ASIO interface. Failing to enable it leaves the
    // flag clear and the start continues.
    if (state.asioCapable && record.asioLinkRegistered &&
        NT_SUCCESS(IoSetDeviceInterfaceState(&record.asioLink, TRUE)))
        record.asioEnabled = TRUE;
    // Unlike the ASIO interface, this one is required: a device whose enumeration link was never
    // registered in AddDevice fails its start here.
    status = record.enumerationLinkRegistered ? IoSetDeviceInterfaceState(&record.enumerationLink, TRUE)
                                              : STATUS_UNSUCCESSFUL;
    if (!NT_SUCCESS(status)) {
        if (record.asioEnabled) IoSetDeviceInterfaceState(&record.asioLink, FALSE);
        record.asioEnabled = FALSE;
        return status;
    }
    record.enumerationEnabled = TRUE;
    // Publishing comes last, because the dispatch routines and the next teardown take a non-null
    // adapter as a started device. The added references balance those that StartState releases on
    // return.
    record.adapter = state.adapter;
    record.adapter->AddRef();
    record.topologyPort = state.topologyPort;
    record.topologyPort->AddRef();
    return STATUS_SUCCESS;
}

}  // namespace

// Types from 19 upward have no entry and give null, which callers must check for.
PCWSTR EndpointTypePrefix(ULONG endpointType) {
    return endpointType < kPrefixes.size() ? kPrefixes[endpointType] : nullptr;
}

// The port class driver owns the first part of the device extension and the record follows it. The
// extension size given to PcAddAdapterDevice must therefore cover both parts.
AdapterRecord* AdapterRecordOf(PDEVICE_OBJECT deviceObject) {
    return reinterpret_cast<AdapterRecord*>(static_cast<BYTE*>(deviceObject->DeviceExtension) +
                                            PORT_CLASS_DEVICE_EXTENSION_SIZE);
}

NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath) {
    if (!RtlIsNtDdiVersionAvailable(NTDDI_WINXP)) return STATUS_UNSUCCESSFUL;
    InstallDspHostMemory();
    const NTSTATUS status = PcInitializeAdapterDriver(driverObject, registryPath, &AddDevice);
    if (NT_SUCCESS(status)) {
        // PcInitializeAdapterDriver fills the dispatch table itself, so these entries must be
        // replaced after it. The replacements hand whatever is not theirs back through
        // PcDispatchIrp.
        driverObject->MajorFunction[IRP_MJ_CREATE] = &DispatchCreate;
        driverObject->MajorFunction[IRP_MJ_CLOSE] = &DispatchClose;
        driverObject->MajorFunction[IRP_MJ_CLEANUP] = &DispatchCleanup;
        driverObject->MajorFunction[IRP_MJ_DEVICE_CONTROL] = &DispatchDeviceControl;
        driverObject->MajorFunction[IRP_MJ_PNP] = &DispatchPnp;
    }
    // AddDevice and the dispatch routines use these strings, and they can run only after
    // DriverEntry has returned.
    InitializeGlobalStrings();
    return status;
}

NTSTATUS AddDevice(PDRIVER_OBJECT driverObject, PDEVICE_OBJECT physicalDeviceObject) {
    PAGED_CODE();
    // Taken before our device is attached, so this is the top of the stack beneath it. The
    // reference is kept in the record until the remove request, or dropped below if the add fails.
    PDEVICE_OBJECT lower = IoGetAttachedDeviceReference(physicalDeviceObject);
    const NTSTATUS added =
        PcAddAdapterDevice(driverObject, physicalDeviceObject, &StartDevice, kMaxSubdevices, kAdapterExtensionSize);
    if (!NT_SUCCESS(added)) {
        ObDereferenceObject(lower);
        return added;
    }
    // The same call now returns the device just attached. Only its address is wanted, so the
    // reference is given back at once.
    PDEVICE_OBJECT functional = IoGetAttachedDeviceReference(physicalDeviceObject);
    ObDereferenceObject(functional);
    AdapterRecord& record = *AdapterRecordOf(functional);
    std::memset(&record, 0, sizeof(record));
    record.functionalDevice = functional;
    record.lowerDevice = lower;
    record.physicalDevice = physicalDeviceObject;
    // Built in place inside the record, so it must follow the memset, which would otherwise wipe
    // the constructed mutex.
    record.deviceMutex = new (record.deviceMutexStorage) CKernelMutex();
    if (NT_SUCCESS(IoRegisterDeviceInterface(physicalDeviceObject, &GUID_DriverEnumerationInterface,
                                             &g_EnumerationReference, &record.enumerationLink)))
        record.enumerationLinkRegistered = TRUE;
    // The ASIO interface is optional: without it the device works, only
    // ASIO hosts cannot find it. The device exists now, so the add succeeded.
    if (NT_SUCCESS(IoRegisterDeviceInterface(physicalDeviceObject, &GUID_AsioPrivateInterface, &g_AsioReference,
                                             &record.asioLink)))
        record.asioLinkRegistered = TRUE;
    return added;
}

NTSTATUS StartDevice(PDEVICE_OBJECT deviceObject, PIRP irp, PRESOURCELIST resourceList) {
    PAGED_CODE();
    AdapterRecord& record = *AdapterRecordOf(deviceObject);
    // A start may arrive for a device that is already started; the old adapter and filters go
    // first, or the new filters would meet the old ones still registered.
    TearDownStartedAdapter(record, deviceObject);
    StartState state{deviceObject};
    const NTSTATUS status = RunStart(state, record, irp, resourceList);
    if (!NT_SUCCESS(status)) state.Undo(record);
    return status;
}

NTSTATUS DispatchCreate(PDEVICE_OBJECT deviceObject, PIRP irp) {
    PAGED_CODE();
    return DispatchCreateOrClose(deviceObject, irp, &IAsioPrivate::AsioOpen);
}

NTSTATUS DispatchClose(PDEVICE_OBJECT deviceObject, PIRP irp) {
    PAGED_CODE();
    return DispatchCreateOrClose(deviceObject, irp, &IAsioPrivate::AsioClose);
}

// A client that owns no buffers has nothing to unmap: its refusal is no
// failure of the cleanup.
NTSTATUS DispatchCleanup(PDEVICE_OBJECT deviceObject, PIRP irp) {
    PAGED_CODE();
    return DispatchCreateOrClose(deviceObject, irp, &IAsioPrivate::AsioUnmapBuffers, FileStepAnswer::AlwaysSuccess);
}

NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT deviceObject, PIRP irp) {
    PAGED_CODE();
    WaitIfStarted(deviceObject);
    if (!IsAsioFile(irp)) return PcDispatchIrp(deviceObject, irp);
    IAdapterCommon* adapter = AdapterRecordOf(deviceObject)->adapter;
    IAsioPrivate* asio = nullptr;
    // A null asio is passed on rather than refused here, which leaves DispatchAsioRequest to
    // choose the answer for a device that is not started or has no such interface.
    if (adapter != nullptr &&
        !NT_SUCCESS(adapter->QueryInterface(IID_IAsioPrivate, reinterpret_cast<PVOID*>(&asio))))
        asio = nullptr;
    const NTSTATUS status = DispatchAsioRequest(asio, irp);
    if (asio != nullptr) asio->Release();
    // A request the device holds is completed by the device.
    if (status == STATUS_PENDING) return status;
    return Complete(irp, status);
}

NTSTATUS DispatchPnp(PDEVICE_OBJECT deviceObject, PIRP irp) {
    PAGED_CODE();
    const UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    // A start is what makes the adapter ready, so it does not wait; every other PnP request does.
    if (minor != IRP_MN_START_DEVICE) WaitIfStarted(deviceObject);
    AdapterRecord& record = *AdapterRecordOf(deviceObject);
    if (minor == IRP_MN_REMOVE_DEVICE) {
        // The interfaces are switched off before the engines stop, so that clients no longer find
        // the device while it is being taken down. The link strings are freed once, guarded by
        // their flags.
        DisableInterfaces(record);
        if (record.asioLinkRegistered) RtlFreeUnicodeString(&record.asioLink);
        record.asioLinkRegistered = FALSE;
        if (record.enumerationLinkRegistered) RtlFreeUnicodeString(&record.enumerationLink);
        record.enumerationLinkRegistered = FALSE;
        if (record.adapter != nullptr) StopAndRemoveEngines(record.adapter, deviceObject, true);
        // The pointers are moved to locals because the record lives in the device extension, which
        // may be gone when PcDispatchIrp returns. After that call only the locals may be used.
        PDEVICE_OBJECT lower = record.lowerDevice;
        IAdapterCommon* adapter = record.adapter;
        PUNKNOWN topologyPort = record.topologyPort;
        record.lowerDevice = nullptr;
        record.adapter = nullptr;
        record.topologyPort = nullptr;
        // The references go whatever the port class driver answers: the
        // device is leaving either way.
        const NTSTATUS status = PcDispatchIrp(deviceObject, irp);
        if (lower != nullptr) ObDereferenceObject(lower);
        if (topologyPort != nullptr) topologyPort->Release();
        if (adapter != nullptr) adapter->Release();
        return status;
    }
    // The record keeps its adapter, port and links here, since the remove request that follows
    // releases them. That request also stops the adapter and removes the engines' filters again,
    // so both calls happen twice on this path.
    if (minor == IRP_MN_SURPRISE_REMOVAL) {
        if (record.adapter != nullptr) StopAndRemoveEngines(record.adapter, deviceObject, false);
        const NTSTATUS status = PcDispatchIrp(deviceObject, irp);
        DisableInterfaces(record);
        return status;
    }
    return PcDispatchIrp(deviceObject, irp);
}

// Creates a port and a miniport, binds them and registers the pair under the name the miniport
// gives. Each step runs only if the ones before it succeeded, while the releases at the end always
// run and skip whatever was never obtained.
NTSTATUS InstallSubdevice(PDEVICE_OBJECT deviceObject, PIRP irp, REFCLSID portClassId, REFCLSID miniportClassId,
                          PFNCREATEMINIPORT miniportCreate, PUNKNOWN adapter, PUNKNOWN* port,
                          PUNKNOWN* miniport) {
    IAdapterCommon* common = nullptr;
    NTSTATUS status = adapter->QueryInterface(IID_IAdapterCommon, reinterpret_cast<PVOID*>(&common));
    if (!NT_SUCCESS(status)) return status;
    PPORT newPort = nullptr;
    PUNKNOWN newMiniport = nullptr;
    IMiniportName* named = nullptr;
    status = PcNewPort(&newPort, portClassId);
    if (NT_SUCCESS(status) && miniportCreate == nullptr) status = STATUS_INVALID_PARAMETER;
    if (NT_SUCCESS(status)) status = miniportCreate(&newMiniport, miniportClassId, nullptr, NonPagedPool);
    if (NT_SUCCESS(status)) status = newPort->Init(deviceObject, irp, newMiniport, adapter, nullptr);
    if (NT_SUCCESS(status))
        status = newMiniport->QueryInterface(IID_IMiniportName, reinterpret_cast<PVOID*>(&named));
    PWSTR name = nullptr;
    if (NT_SUCCESS(status)) status = named->GetSubdeviceName(&name);
    if (NT_SUCCESS(status)) status = PcRegisterSubdevice(deviceObject, name, newPort);
    // The caller receives a port reference of its own and must release it.
    if (NT_SUCCESS(status) && port != nullptr)
        status = newPort->QueryInterface(IID_IUnknown, reinterpret_cast<PVOID*>(port));
    // No reference goes with this pointer, and ours is dropped just below. It stays valid only as
    // long as the port holds the miniport, so the caller must not release it.
    if (NT_SUCCESS(status) && miniport != nullptr) *miniport = newMiniport;
    ReleaseAndClear(named);
    ReleaseAndClear(newMiniport);
    ReleaseAndClear(newPort);
    common->Release();
    return status;
}
