#include "platform/portcls/adapter_device.h"

#include <algorithm>

#include "platform/base/wide_string.h"
#include "platform/io/device_interface.h"
#include "platform/io/device_object.h"
#include "platform/io/irp.h"
#include "platform/io/irp_wait.h"
#include "platform/io/power_manager.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel_failure.h"
#include "platform/kernel/rtl_string.h"
#include "platform/kernel/system_time.h"
#include "platform/portcls/file_context.h"
#include "platform/portcls/injected_failures.h"
#include "platform/portcls/unknown_base.h"

namespace portcls {
namespace {

// The first pointer of the reserved area names the adapter state; the word
// after it marks the extension as port class's.
constexpr ULONG_PTR kAdapterMark = 0x50436c73;  // "PCls"

struct ReservedArea {
    AdapterDevice* adapter;
    ULONG_PTR mark;
};

class ResourceList final : public UnknownBase, public IResourceList {
public:
    explicit ResourceList(PCM_RESOURCE_LIST list) : list_(list) {}
    PORTCLS_IUNKNOWN_METHODS
    NTSTATUS QueryInterfaceImpl(REFIID iid, PVOID* object) {
        return FindInterface(iid, object, {{&IID_IUnknown, this}, {&IID_IResourceList, this}});
    }
    ULONG NumberOfEntries() override { return 0; }  // the emulated bus assigns no resources
    PCM_RESOURCE_LIST TranslatedList() override { return list_; }
    PCM_RESOURCE_LIST UntranslatedList() override { return list_; }

private:
    PCM_RESOURCE_LIST list_;
};

void ReleaseSubdevice(Subdevice& subdevice) {
    for (UNICODE_STRING& link : subdevice.links) {
        IoSetDeviceInterfaceState(&link, FALSE);
        RtlFreeUnicodeString(&link);
    }
    subdevice.links.clear();
    subdevice.port->ReleaseChildren();
    subdevice.unknown->Release();
}

void ReleaseAllSubdevices(AdapterDevice& adapter) {
    std::vector<std::unique_ptr<Subdevice>> subdevices;
    {
        std::lock_guard guard(adapter.lock);
        subdevices.swap(adapter.subdevices);
        adapter.connections.clear();
    }
    for (auto& subdevice : subdevices) ReleaseSubdevice(*subdevice);
}

void DisableAllInterfaces(AdapterDevice& adapter) {
    std::lock_guard guard(adapter.lock);
    for (auto& subdevice : adapter.subdevices)
        for (UNICODE_STRING& link : subdevice->links) IoSetDeviceInterfaceState(&link, FALSE);
}

NTSTATUS CompleteWith(PIRP irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS PassDown(AdapterDevice& adapter, PIRP irp) {
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(adapter.lower, irp);
}

NTSTATUS StartDevice(AdapterDevice& adapter, PIRP irp) {
    IoForwardIrpSynchronously(adapter.lower, irp);
    NTSTATUS status = irp->IoStatus.Status;
    if (NT_SUCCESS(status)) {
        auto* resources = new ResourceList(IoGetCurrentIrpStackLocation(irp)->Parameters.StartDevice.AllocatedResources);
        status = adapter.startDevice(adapter.fdo, irp, resources);
        resources->Release();
    }
    return CompleteWith(irp, status);
}

NTSTATUS RemoveDevice(AdapterDevice& adapter, PIRP irp) {
    ReleaseAllSubdevices(adapter);
    irp->IoStatus.Status = STATUS_SUCCESS;
    const NTSTATUS status = PassDown(adapter, irp);
    if (adapter.power != nullptr) adapter.power->Release();
    PDEVICE_OBJECT fdo = adapter.fdo;
    IoDetachDevice(adapter.lower);
    delete &adapter;
    IoDeleteDevice(fdo);
    // An armed failure changes only the answer: a removal cannot be refused.
    const NTSTATUS injected = InjectedFailure(PortClassCall::DispatchRemoval);
    return NT_SUCCESS(injected) ? status : injected;
}

NTSTATUS DispatchPnp(AdapterDevice& adapter, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE:
        return StartDevice(adapter, irp);
    case IRP_MN_REMOVE_DEVICE:
        return RemoveDevice(adapter, irp);
    case IRP_MN_SURPRISE_REMOVAL:
        DisableAllInterfaces(adapter);
        irp->IoStatus.Status = STATUS_SUCCESS;
        return PassDown(adapter, irp);
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
        irp->IoStatus.Status = STATUS_SUCCESS;
        return PassDown(adapter, irp);
    case IRP_MN_QUERY_CAPABILITIES: {
        IoForwardIrpSynchronously(adapter.lower, irp);
        NTSTATUS status = irp->IoStatus.Status;
        if (NT_SUCCESS(status) && adapter.power != nullptr)
            status = adapter.power->QueryDeviceCapabilities(stack->Parameters.DeviceCapabilities.Capabilities);
        return CompleteWith(irp, status);
    }
    default:
        return PassDown(adapter, irp);
    }
}

// The adapter's power interface and every miniport that asked for it hear
// of a device state change.
void TellPowerChange(AdapterDevice& adapter, POWER_STATE state) {
    if (adapter.power != nullptr) adapter.power->PowerChangeState(state);
    // Referenced: a subdevice may be unregistered meanwhile.
    std::vector<PUNKNOWN> miniports;
    {
        std::lock_guard guard(adapter.lock);
        for (auto& subdevice : adapter.subdevices)
            if (PMINIPORT miniport = subdevice->port->ReferenceMiniport(); miniport != nullptr)
                miniports.push_back(miniport);
    }
    for (PUNKNOWN miniport : miniports) {
        PVOID notify = nullptr;
        if (NT_SUCCESS(miniport->QueryInterface(IID_IPowerNotify, &notify))) {
            static_cast<PPOWERNOTIFY>(notify)->PowerChangeNotify(state);
            static_cast<PPOWERNOTIFY>(notify)->Release();
        }
        miniport->Release();
    }
    adapter.powerState = state.DeviceState;
    PoSetPowerState(adapter.fdo, DevicePowerState, state);
}

NTSTATUS PassPowerDown(AdapterDevice& adapter, PIRP irp) {
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    return PoCallDriver(adapter.lower, irp);
}

NTSTATUS CompletePower(PIRP irp, NTSTATUS status) {
    PoStartNextPowerIrp(irp);
    return CompleteWith(irp, status);
}

// The device state that serves a system state: D0 while working, D3 in
// every sleeping state.
DEVICE_POWER_STATE DeviceStateFor(SYSTEM_POWER_STATE state) {
    return state == PowerSystemWorking ? PowerDeviceD0 : PowerDeviceD3;
}

// The device request made for a system IRP has completed: a failure ends
// the system IRP with its status; otherwise the system IRP goes down and
// completes after it.
VOID DeviceRequestDone(PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID context, PIO_STATUS_BLOCK status) {
    auto systemIrp = static_cast<PIRP>(context);
    AdapterDevice& adapter = *AdapterOf(IoGetCurrentIrpStackLocation(systemIrp)->DeviceObject);
    if (!NT_SUCCESS(status->Status)) {
        (void)CompletePower(systemIrp, status->Status);
        return;
    }
    systemIrp->IoStatus.Status = STATUS_SUCCESS;
    // Marked pending, the system IRP's own location stays: the bus gets a
    // copy of it.
    PoStartNextPowerIrp(systemIrp);
    IoCopyCurrentIrpStackLocationToNext(systemIrp);
    (void)PoCallDriver(adapter.lower, systemIrp);
}

// As the device's power policy owner: a system query or change becomes a
// device query or change of the stack, requested with PoRequestPowerIrp.
NTSTATUS SystemPowerIrp(AdapterDevice& adapter, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    POWER_STATE device{};
    device.DeviceState = DeviceStateFor(stack->Parameters.Power.State.SystemState);
    IoMarkIrpPending(irp);
    const NTSTATUS status =
        PoRequestPowerIrp(adapter.pdo, stack->MinorFunction, device, &DeviceRequestDone, irp, nullptr);
    if (!NT_SUCCESS(status)) (void)CompletePower(irp, status);
    return STATUS_PENDING;
}

// A device query asks the adapter; a change tells it before the stack below
// powers down, and after the stack below has powered up.
NTSTATUS DevicePowerIrp(AdapterDevice& adapter, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const POWER_STATE state = stack->Parameters.Power.State;
    if (stack->MinorFunction == IRP_MN_QUERY_POWER) {
        const NTSTATUS answer =
            adapter.power == nullptr ? STATUS_SUCCESS : adapter.power->QueryPowerChangeState(state);
        if (!NT_SUCCESS(answer)) return CompletePower(irp, answer);
        irp->IoStatus.Status = STATUS_SUCCESS;
        return PassPowerDown(adapter, irp);
    }
    irp->IoStatus.Status = STATUS_SUCCESS;
    if (state.DeviceState == adapter.powerState) return PassPowerDown(adapter, irp);
    if (state.DeviceState != PowerDeviceD0) {
        TellPowerChange(adapter, state);
        return PassPowerDown(adapter, irp);
    }
    IoForwardIrpSynchronously(adapter.lower, irp);
    const NTSTATUS status = irp->IoStatus.Status;
    if (NT_SUCCESS(status)) TellPowerChange(adapter, state);
    return CompletePower(irp, status);
}

NTSTATUS DispatchPower(AdapterDevice& adapter, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->MinorFunction != IRP_MN_SET_POWER && stack->MinorFunction != IRP_MN_QUERY_POWER)
        return PassPowerDown(adapter, irp);
    if (stack->Parameters.Power.Type == SystemPowerState) return SystemPowerIrp(adapter, irp);
    return DevicePowerIrp(adapter, irp);
}

}  // namespace

AdapterDevice* AdapterOf(PDEVICE_OBJECT fdo) {
    if (fdo == nullptr || fdo->DeviceExtension == nullptr) return nullptr;
    auto* reserved = static_cast<ReservedArea*>(fdo->DeviceExtension);
    return reserved->mark == kAdapterMark ? reserved->adapter : nullptr;
}

Subdevice* FindSubdevice(AdapterDevice& adapter, std::u16string_view name) {
    for (auto& subdevice : adapter.subdevices)
        if (base::EqualsNoCase(subdevice->name, name, base::CaseFold::Ascii)) return subdevice.get();
    return nullptr;
}

Subdevice* FindSubdevice(AdapterDevice& adapter, const PortBase* port) {
    for (auto& subdevice : adapter.subdevices)
        if (subdevice->port == port) return subdevice.get();
    return nullptr;
}

void ForwardedContent::Add(const ContentForward& forward) {
    std::lock_guard guard(lock_);
    forwards_.push_back(forward);
}

std::vector<ContentForward> ForwardedContent::All() const {
    std::lock_guard guard(lock_);
    return forwards_;
}

NTSTATUS PortBase::UnregisterSubdevice(PDEVICE_OBJECT DeviceObject, PUNKNOWN Unknown) {
    PAGED_CODE();
    if (NTSTATUS injected = InjectedFailure(PortClassCall::UnregisterSubdevice); !NT_SUCCESS(injected))
        return injected;
    AdapterDevice* adapter = AdapterOf(DeviceObject);
    PortBase* port = PortFromUnknown(Unknown);
    if (adapter == nullptr || port == nullptr) return STATUS_INVALID_PARAMETER;
    std::unique_ptr<Subdevice> gone;
    {
        std::lock_guard guard(adapter->lock);
        auto found = std::find_if(adapter->subdevices.begin(), adapter->subdevices.end(),
                                  [port](const auto& subdevice) { return subdevice->port == port; });
        if (found == adapter->subdevices.end()) return STATUS_NOT_FOUND;
        gone = std::move(*found);
        adapter->subdevices.erase(found);
        std::erase_if(adapter->connections,
                      [port](const PhysicalConnection& c) { return c.from == port || c.to == port; });
    }
    ReleaseSubdevice(*gone);
    return STATUS_SUCCESS;
}

NTSTATUS PortBase::UnregisterPhysicalConnection(PDEVICE_OBJECT DeviceObject, PUNKNOWN FromUnknown, ULONG FromPin,
                                                PUNKNOWN ToUnknown, ULONG ToPin) {
    PAGED_CODE();
    if (NTSTATUS injected = InjectedFailure(PortClassCall::UnregisterPhysicalConnection); !NT_SUCCESS(injected))
        return injected;
    AdapterDevice* adapter = AdapterOf(DeviceObject);
    PortBase* from = PortFromUnknown(FromUnknown);
    PortBase* to = PortFromUnknown(ToUnknown);
    if (adapter == nullptr || from == nullptr || to == nullptr) return STATUS_INVALID_PARAMETER;
    std::lock_guard guard(adapter->lock);
    const size_t removed = std::erase_if(adapter->connections, [&](const PhysicalConnection& c) {
        return c.from == from && c.fromPin == FromPin && c.to == to && c.toPin == ToPin;
    });
    return removed == 0 ? STATUS_NOT_FOUND : STATUS_SUCCESS;
}

}  // namespace portcls

NTSTATUS PcInitializeAdapterDriver(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPathName,
                                   PDRIVER_ADD_DEVICE AddDevice) {
    PAGED_CODE();
    (void)RegistryPathName;
    if (DriverObject == nullptr || AddDevice == nullptr) return STATUS_INVALID_PARAMETER;
    DriverObject->DriverExtension->AddDevice = AddDevice;
    constexpr UCHAR kPortClassMajors[] = {IRP_MJ_CREATE,         IRP_MJ_CLOSE,          IRP_MJ_CLEANUP,
                                          IRP_MJ_DEVICE_CONTROL, IRP_MJ_READ,           IRP_MJ_WRITE,
                                          IRP_MJ_FLUSH_BUFFERS,  IRP_MJ_QUERY_SECURITY, IRP_MJ_SET_SECURITY,
                                          IRP_MJ_PNP,            IRP_MJ_POWER,          IRP_MJ_SYSTEM_CONTROL};
    for (UCHAR major : kPortClassMajors) DriverObject->MajorFunction[major] = &PcDispatchIrp;
    return STATUS_SUCCESS;
}

NTSTATUS PcAddAdapterDevice(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject,
                            PCPFNSTARTDEVICE StartDevice, ULONG MaxObjects, ULONG DeviceExtensionSize) {
    PAGED_CODE();
    if (DriverObject == nullptr || PhysicalDeviceObject == nullptr || StartDevice == nullptr || MaxObjects == 0)
        return STATUS_INVALID_PARAMETER;
    if (DeviceExtensionSize == 0) DeviceExtensionSize = PORT_CLASS_DEVICE_EXTENSION_SIZE;
    if (DeviceExtensionSize < PORT_CLASS_DEVICE_EXTENSION_SIZE) return STATUS_INVALID_PARAMETER;
    PDEVICE_OBJECT fdo = nullptr;
    NTSTATUS status = IoCreateDevice(DriverObject, DeviceExtensionSize, nullptr, FILE_DEVICE_KS,
                                     FILE_AUTOGENERATED_DEVICE_NAME | FILE_DEVICE_SECURE_OPEN, FALSE, &fdo);
    if (!NT_SUCCESS(status)) return status;
    auto* adapter = new portcls::AdapterDevice;
    adapter->fdo = fdo;
    adapter->pdo = PhysicalDeviceObject;
    adapter->startDevice = StartDevice;
    adapter->maxObjects = MaxObjects;
    adapter->lower = IoAttachDeviceToDeviceStack(fdo, PhysicalDeviceObject);
    if (adapter->lower == nullptr) {
        delete adapter;
        IoDeleteDevice(fdo);
        return STATUS_DEVICE_REMOVED;
    }
    *static_cast<portcls::ReservedArea*>(fdo->DeviceExtension) = {adapter, portcls::kAdapterMark};
    fdo->Flags |= DO_DIRECT_IO | DO_POWER_PAGABLE;
    fdo->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

NTSTATUS PcDispatchIrp(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    portcls::AdapterDevice* adapter = portcls::AdapterOf(DeviceObject);
    if (adapter == nullptr) kernel::Fail("PcDispatchIrp on a device that port class did not create");
    switch (IoGetCurrentIrpStackLocation(Irp)->MajorFunction) {
    case IRP_MJ_PNP: return portcls::DispatchPnp(*adapter, Irp);
    case IRP_MJ_POWER: return portcls::DispatchPower(*adapter, Irp);
    case IRP_MJ_CREATE: return portcls::DispatchCreate(*adapter, Irp);
    case IRP_MJ_CLOSE: return portcls::DispatchClose(*adapter, Irp);
    case IRP_MJ_DEVICE_CONTROL: return portcls::DispatchDeviceControl(*adapter, Irp);
    case IRP_MJ_CLEANUP: return portcls::CompleteWith(Irp, STATUS_SUCCESS);
    case IRP_MJ_SYSTEM_CONTROL: return portcls::PassDown(*adapter, Irp);
    default: return portcls::CompleteWith(Irp, STATUS_INVALID_DEVICE_REQUEST);
    }
}

NTSTATUS PcCompleteIrp(PDEVICE_OBJECT DeviceObject, PIRP Irp, NTSTATUS Status) {
    (void)DeviceObject;
    if (Status == STATUS_PENDING) return Status;
    return portcls::CompleteWith(Irp, Status);
}

NTSTATUS PcRegisterSubdevice(PDEVICE_OBJECT DeviceObject, PWSTR Name, PUNKNOWN Unknown) {
    PAGED_CODE();
    if (NTSTATUS injected = portcls::InjectedFailure(portcls::PortClassCall::RegisterSubdevice); !NT_SUCCESS(injected))
        return injected;
    portcls::AdapterDevice* adapter = portcls::AdapterOf(DeviceObject);
    portcls::PortBase* port = portcls::PortFromUnknown(Unknown);
    if (adapter == nullptr || Name == nullptr || port == nullptr) return STATUS_INVALID_PARAMETER;
    if (!port->Initialized()) return STATUS_INVALID_DEVICE_REQUEST;
    const std::u16string name(Name, base::WideLength(Name, 256));
    if (name.empty() || name.size() >= 256 || name.find(u'\\') != std::u16string::npos)
        return STATUS_INVALID_PARAMETER;
    auto subdevice = std::make_unique<portcls::Subdevice>();
    {
        std::lock_guard guard(adapter->lock);
        if (portcls::FindSubdevice(*adapter, name) != nullptr) return STATUS_OBJECT_NAME_COLLISION;
        if (adapter->subdevices.size() >= adapter->maxObjects) return STATUS_INSUFFICIENT_RESOURCES;
    }
    subdevice->name = name;
    subdevice->port = port;
    const PCFILTER_DESCRIPTOR* descriptor = port->Descriptor();
    UNICODE_STRING reference{static_cast<USHORT>(name.size() * 2), static_cast<USHORT>(name.size() * 2),
                             subdevice->name.data()};
    for (ULONG i = 0; i < descriptor->CategoryCount; ++i) {
        UNICODE_STRING link{};
        NTSTATUS status = IoRegisterDeviceInterface(adapter->pdo, &descriptor->Categories[i], &reference, &link);
        if (NT_SUCCESS(status)) {
            status = IoSetDeviceInterfaceState(&link, TRUE);
            subdevice->links.push_back(link);
        }
        if (!NT_SUCCESS(status)) {
            for (UNICODE_STRING& made : subdevice->links) {
                IoSetDeviceInterfaceState(&made, FALSE);
                RtlFreeUnicodeString(&made);
            }
            return status;
        }
    }
    Unknown->AddRef();
    subdevice->unknown = Unknown;
    std::lock_guard guard(adapter->lock);
    adapter->subdevices.push_back(std::move(subdevice));
    return STATUS_SUCCESS;
}

NTSTATUS PcRegisterPhysicalConnection(PDEVICE_OBJECT DeviceObject, PUNKNOWN FromUnknown, ULONG FromPin,
                                      PUNKNOWN ToUnknown, ULONG ToPin) {
    PAGED_CODE();
    if (NTSTATUS injected = portcls::InjectedFailure(portcls::PortClassCall::RegisterPhysicalConnection);
        !NT_SUCCESS(injected))
        return injected;
    portcls::AdapterDevice* adapter = portcls::AdapterOf(DeviceObject);
    portcls::PortBase* from = portcls::PortFromUnknown(FromUnknown);
    portcls::PortBase* to = portcls::PortFromUnknown(ToUnknown);
    if (adapter == nullptr || from == nullptr || to == nullptr) return STATUS_INVALID_PARAMETER;
    if (FromPin >= from->Descriptor()->PinCount || ToPin >= to->Descriptor()->PinCount)
        return STATUS_INVALID_PARAMETER;
    std::lock_guard guard(adapter->lock);
    if (portcls::FindSubdevice(*adapter, from) == nullptr || portcls::FindSubdevice(*adapter, to) == nullptr)
        return STATUS_INVALID_PARAMETER;  // both ends must be registered subdevices
    adapter->connections.push_back({from, FromPin, to, ToPin});
    return STATUS_SUCCESS;
}

NTSTATUS PcRegisterAdapterPowerManagement(PUNKNOWN Unknown, PVOID PvContext) {
    PAGED_CODE();
    portcls::AdapterDevice* adapter = portcls::AdapterOf(static_cast<PDEVICE_OBJECT>(PvContext));
    if (adapter == nullptr || Unknown == nullptr) return STATUS_INVALID_PARAMETER;
    PVOID power = nullptr;
    const NTSTATUS status = Unknown->QueryInterface(IID_IAdapterPowerManagement, &power);
    if (!NT_SUCCESS(status)) return status;
    if (adapter->power != nullptr) adapter->power->Release();
    adapter->power = static_cast<PADAPTERPOWERMANAGEMENT>(power);
    return STATUS_SUCCESS;
}

NTSTATUS PcGetDeviceProperty(PVOID DeviceObject, DEVICE_REGISTRY_PROPERTY DeviceProperty, ULONG BufferLength,
                             PVOID PropertyBuffer, PULONG ResultLength) {
    portcls::AdapterDevice* adapter = portcls::AdapterOf(static_cast<PDEVICE_OBJECT>(DeviceObject));
    if (adapter == nullptr) return STATUS_INVALID_PARAMETER;
    return IoGetDeviceProperty(adapter->pdo, DeviceProperty, BufferLength, PropertyBuffer, ResultLength);
}

NTSTATUS PcForwardContentToDeviceObject(ULONG ContentId, PVOID Reserved, PDRMFORWARD DrmForward) {
    if (Reserved != nullptr || DrmForward == nullptr || DrmForward->Flags != 0) return STATUS_INVALID_PARAMETER;
    kernel::CurrentMachine().Get<portcls::ForwardedContent>().Add({ContentId, *DrmForward});
    return STATUS_SUCCESS;
}

ULONGLONG PcGetTimeInterval(ULONGLONG Since) { return KeQueryInterruptTime() - Since; }
