/*
 * Loads, starts and removes the driver through the emulated PnP manager, and gives tests views of
 * the resulting device stack. The device-object factory must be set before a device starts: Load
 * points it at a fake HAL built from the machine's DevicePlan, LoadForHeadsets at the USB device
 * object. Both forms then share Start and Remove, which work on the same pdo_ and driver_.
 * Creation functions find the plan through the current machine, so they need a thread that has
 * entered it.
 */
#include "tests/fakes/driver_under_pnp.h"

#include "driver/adapter/adapter_driver.h"
#include "driver/adapter/usb_audio_device.h"
#include "driver/adapter/usb_hal_creators.h"
#include "platform/io/device_interface.h"
#include "platform/io/device_object.h"
#include "platform/io/irp.h"
#include "platform/io/pnp_manager.h"
#include "platform/kernel/clock.h"
#include "platform/portcls/filter_graph.h"
#include "platform/usb/usb_bus.h"

namespace fakes {
namespace {

// Builds a new fake from the plan at each call and copies the scripted results into it before the
// driver can initialise it. Two references come out of this: the one from Make goes to the caller
// through `unknown`, and the added one stays with the plan until the next start or Remove releases
// it.
NTSTATUS CreateDeviceFromPlan(PUNKNOWN* unknown, PUNKNOWN, POOL_TYPE) {
    DevicePlan& plan = kernel::CurrentMachine().Get<DevicePlan>();
    FakeHal* hal = FakeHal::Make(plan.nodes, plan.engines);
    if (hal == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    hal->SetEngineFlags(plan.engineFlags);
    hal->initResult = plan.initResult;
    hal->startResult = plan.startResult;
    if (plan.hal != nullptr) plan.hal->Release();
    plan.hal = hal;
    hal->AddRef();
    *unknown = hal->NonDelegatingUnknown();  // the reference Make gave
    return STATUS_SUCCESS;
}

// The outer unknown is handed to Make so that the fake is aggregated by the device. Unlike
// CreateDeviceFromPlan it takes no reference for the test, so the pointer kept in PlanVariant must
// not be used once the device is gone.
NTSTATUS CreateVariantFromPlan(PUNKNOWN* unknown, PUNKNOWN outerUnknown, IUsbDeviceIo*, USHORT, USHORT) {
    DevicePlan& plan = kernel::CurrentMachine().Get<DevicePlan>();
    FakeHal* hal = FakeHal::Make(plan.nodes, plan.engines, outerUnknown);
    if (hal == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    hal->SetEngineFlags(plan.engineFlags);
    hal->initResult = plan.initResult;
    hal->startResult = plan.startResult;
    kernel::CurrentMachine().Get<PlanVariant>().hal = hal;
    *unknown = hal->NonDelegatingUnknown();  // the reference Make gave
    return STATUS_SUCCESS;
}

FakeNode Terminal(ULONG kind, ULONG id, ULONG type, std::vector<ULONG> sources = {}) {
    FakeNode node;
    node.kind = kind;
    node.id = id;
    node.types = {type};
    node.sources = std::move(sources);
    return node;
}

}  // namespace

void AddTerminalEngine(DevicePlan& plan, ULONG direction, ULONG endpointType,
                       std::vector<WAVEFORMATEXTENSIBLE> formats, Pacing pacing) {
    // Ids follow the node count: on an empty plan the pair gets 1 and 2, the next call gives 3 and
    // 4. Nodes added by hand should keep to the same numbering, or ids could collide.
    const ULONG first = static_cast<ULONG>(plan.nodes.size()) + 1;
    if (direction == kEngineDirectionRender) {
        plan.nodes.push_back(Terminal(kNodeKindInputTerminal, first, 0));
        plan.nodes.push_back(Terminal(kNodeKindOutputTerminal, first + 1, endpointType, {first}));
    } else {
        plan.nodes.push_back(Terminal(kNodeKindInputTerminal, first, endpointType));
        plan.nodes.push_back(Terminal(kNodeKindOutputTerminal, first + 1, 0, {first}));
    }
    plan.engines.push_back(FakeEngineRow{direction, {first, first + 1}, std::move(formats), pacing});
}

// The request goes to the top of the stack, so filters above the function driver see it too. The
// return value and `status` can differ: the first is what the dispatch routine returned, the
// second what was left in the IRP.
NTSTATUS SendToStack(PDEVICE_OBJECT pdo, UCHAR major, UCHAR minor, PFILE_OBJECT file, ULONG controlCode,
                     NTSTATUS* status) {
    PDEVICE_OBJECT top = IoGetAttachedDevice(pdo);
    PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = major;
    stack->MinorFunction = minor;
    stack->FileObject = file;
    // The list lives in this frame, so the request has to finish before the function returns. It
    // is attached to a PnP request of any minor code.
    CM_RESOURCE_LIST empty{};
    if (major == IRP_MJ_PNP) {
        stack->Parameters.StartDevice.AllocatedResources = &empty;
        stack->Parameters.StartDevice.AllocatedResourcesTranslated = &empty;
    } else if (major == IRP_MJ_DEVICE_CONTROL) {
        stack->Parameters.DeviceIoControl.IoControlCode = controlCode;
    }
    // Stopping completion here keeps the I/O manager from finishing with the IRP, which leaves it
    // valid for reading the status and for IoFreeIrp below.
    IoSetCompletionRoutine(
        irp, [](PDEVICE_OBJECT, PIRP, PVOID) -> NTSTATUS { return STATUS_MORE_PROCESSING_REQUIRED; }, nullptr, TRUE,
        TRUE, TRUE);
    const NTSTATUS sent = IoCallDriver(top, irp);
    *status = irp->IoStatus.Status;
    IoFreeIrp(irp);
    return sent;
}

void InstallPlanVariant(kernel::Machine& machine) {
    AudioHalCreators& creators = machine.Get<AudioHalCreators>();
    creators.uac1 = creators.hva2 = creators.hva3 = creators.hvb1 = creators.uac2 = &CreateVariantFromPlan;
}

NTSTATUS DriverUnderPnp::Load() {
    machine_.Get<DeviceObjectFactory>().create = &CreateDeviceFromPlan;
    io::DeviceIdentity identity;
    identity.hardwareIds = {u"ROOT\\ORVAUDIO"};
    identity.deviceId = u"ROOT\\ORVAUDIO";
    io::PnpManager& pnp = machine_.Get<io::PnpManager>();
    pdo_ = pnp.CreateRootDevice(identity);
    return pnp.LoadDriver(u"orvaudio", &DriverEntry, &driver_);
}

NTSTATUS DriverUnderPnp::Start() { return machine_.Get<io::PnpManager>().StartDevice(pdo_, driver_); }

NTSTATUS DriverUnderPnp::LoadAndStart() {
    const NTSTATUS loaded = Load();
    return NT_SUCCESS(loaded) ? Start() : loaded;
}

// The factory is switched on every call, even when the driver is already loaded, so a later start
// builds the USB device object.
NTSTATUS DriverUnderPnp::LoadForHeadsets() {
    machine_.Get<DeviceObjectFactory>().create = &CreateUsbAudioDevice;
    return driver_ != nullptr ? STATUS_SUCCESS
                              : machine_.Get<io::PnpManager>().LoadDriver(u"orvaudio", &DriverEntry, &driver_);
}

// The driver is loaded before the headset is plugged, since Start needs driver_. With Port::Same
// and no earlier headset port_ is still 0, and the next free choice of the bus is used instead.
NTSTATUS DriverUnderPnp::PlugHeadset(sim::HeadsetModel model, Port port) {
    const NTSTATUS loaded = LoadForHeadsets();
    if (!NT_SUCCESS(loaded)) return loaded;
    headset_ = sim::BusHeadset::Create(std::move(model));
    if (headset_ == nullptr) return STATUS_DEVICE_CONFIGURATION_ERROR;
    usb::UsbBus& bus = machine_.Get<usb::UsbBus>();
    pdo_ = port == Port::Same && port_ != 0 ? bus.PlugInto(port_, headset_) : bus.Plug(headset_);
    port_ = bus.PortOf(pdo_);
    return Start();
}

void DriverUnderPnp::Unplug() {
    usb::UsbBus& bus = machine_.Get<usb::UsbBus>();
    if (headset_ != nullptr && pdo_ != nullptr && bus.IsPresent(pdo_)) bus.Unplug(pdo_);
    // A device that left the bus by itself (a cycled port) is removed by a
    // work item: let it run.
    machine_.Get<kernel::Clock>().Settle();
    pdo_ = nullptr;
}

void DriverUnderPnp::UnplugAndRelease() {
    Unplug();
    headset_.reset();
}

// The steps run from device to driver: the stack goes first, then the plan's HAL reference, then
// the driver. Each step tests its pointer or the device state, so the destructor can call this
// again after a test did.
void DriverUnderPnp::Remove() {
    io::PnpManager& pnp = machine_.Get<io::PnpManager>();
    if (headset_ != nullptr) Unplug();
    if (pdo_ != nullptr && pnp.StateOf(pdo_) != io::DeviceState::Removed) pnp.SurpriseRemove(pdo_);
    // The test's reference on the last HAL goes first: the HAL is the
    // driver's, made by its code, and must be gone before it unloads.
    DevicePlan& plan = Plan();
    if (plan.hal != nullptr) plan.hal->Release();
    plan.hal = nullptr;
    if (driver_ != nullptr) pnp.UnloadDriver(driver_);
    driver_ = nullptr;
}

std::u16string DriverUnderPnp::SettingsKeyPath() const {
    return u"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Control\\Class\\" +
           machine_.Get<io::PnpManager>().DriverKeyNameOf(pdo_) + u"\\Settings";
}

std::vector<std::u16string> DriverUnderPnp::Filters() const {
    std::vector<std::u16string> names;
    for (const portcls::SubdeviceView& view : portcls::FilterGraphOf(Fdo()).subdevices) names.push_back(view.name);
    return names;
}

// The backslash in front makes the whole last path part match: "Wave" counts a link ending in
// "\Wave" but not one ending in "\MyWave".
size_t DriverUnderPnp::EnabledLinks(const GUID& classGuid, const std::u16string& reference) const {
    size_t count = 0;
    for (const std::u16string& link : machine_.Get<io::DeviceInterfaces>().List(classGuid))
        count += link.ends_with(u"\\" + reference) ? 1 : 0;
    return count;
}

LONG UsbStreamCount(PDEVICE_OBJECT fdo) {
    AdapterRecord* record = fdo != nullptr ? AdapterRecordOf(fdo) : nullptr;
    PVOID io = nullptr;
    if (record == nullptr || record->adapter == nullptr ||
        !NT_SUCCESS(record->adapter->QueryInterface(IID_IUsbDeviceIo, &io)))
        return 0;
    // The void pointer holds an IUsbDeviceIo, so it is cast to that first; a direct cast to the
    // class would skip any base offset.
    auto* device = static_cast<CUsbAudioDevice*>(static_cast<IUsbDeviceIo*>(io));
    const LONG count = device->StreamCount();
    static_cast<IUsbDeviceIo*>(io)->Release();
    return count;
}

}  // namespace fakes
