/*
 * The USB audio device object, which stands between the adapter and a variant chosen for the
 * attached hardware. Init leads through the HAL base to DetectCapabilities, which reads the
 * descriptors, selects the configuration and HAL, and initializes the variant; engine, node,
 * start, stop and callback calls are then forwarded to it. The object itself keeps the USB state,
 * the ASIO records and the suspend machinery of timer, events and activity count. Until a variant
 * exists the forwarding methods answer with a failure, a zero count or, for Stop, success.
 */
#include "driver/adapter/usb_audio_device.h"

#include <cstring>

#include "driver/adapter/ini_file.h"
#include "driver/adapter/pool_tags.h"
#include "platform/io/irp.h"
#include "platform/kernel/debug_print.h"
#include "platform/kernel/interlocked.h"
#include "platform/kernel/system_time.h"
#include "platform/portcls/ks_guids.h"

namespace {

// The USB-audio manufacturer and product GUIDs: a fixed GUID whose first
// field is offset by the device's id.
constexpr GUID kUsbAudioManufacturerBase = base::GuidFromText("{4E1CECD2-1679-463B-A72F-A5BF64C86EBA}");
constexpr GUID kUsbAudioProductBase = base::GuidFromText("{ABCC5A5E-C263-463B-A72F-A5BF64C86EBA}");


}  // namespace

// The device-object factory's default: the device object behind
// IAdapterCommon, returned as its IUnknown with one reference.
NTSTATUS CreateUsbAudioDevice(PUNKNOWN* unknown, PUNKNOWN outerUnknown, POOL_TYPE poolType) {
    // The output is cleared right after this check, so a failed allocation leaves the caller with
    // null and not an old pointer.
    if (unknown == nullptr) return STATUS_INVALID_PARAMETER;
    *unknown = nullptr;
    // The non-delegating unknown is what gets returned: with an outer object present, the
    // delegating one would lead back to that object.
    auto* device = new (poolType, pool_tags::kUsbDeviceObject) CUsbAudioDevice(outerUnknown);
    if (device == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    *unknown = device->NonDelegatingUnknown();
    (*unknown)->AddRef();
    return STATUS_SUCCESS;
}

CUsbAudioDevice::CUsbAudioDevice(PUNKNOWN outerUnknown) : CAudioHal(outerUnknown) {
    // Both events start signaled, meaning no idle request or power-up is under way, so WaitReady
    // passes straight through on a fresh device. As notification events they release all waiting
    // requests at once.
    KeInitializeEvent(&idleRequestDone_, NotificationEvent, TRUE);
    KeInitializeEvent(&powerUpDone_, NotificationEvent, TRUE);
    // Set once the device's own count and every queued work item's are given back.
    KeInitializeEvent(&suspendWorkDone_, NotificationEvent, FALSE);
    // The count starts at 1 for the device itself, so finishing work items cannot bring it to zero
    // while the device still holds its share.
    suspendWorkCount_ = 1;
    KeInitializeSpinLock(&powerLock_);
    KeInitializeTimerEx(&suspendTimer_, NotificationTimer);
    // The DPC receives this object as its context, so the timer must be stopped and the DPC
    // finished before the object is freed.
    KeInitializeDpc(&suspendDpc_, &SuspendTimerDpc, this);
    KeInitializeSpinLock(&asioLock_);
    InitializeListHead(&asioClients_);
    asioSampleType_ = asioRequestedType_ = asio::kDefaultSampleType;
    asioLatencyIndex_ = asio::kDefaultLatencyIndex;
    asioSampleRate_ = asio::kDefaultSampleRate;
    // The timer resolution is a system-wide setting, requested in 100 ns units. Each request needs
    // its own release, and the flag below makes the destructor give it back.
    ExSetTimerResolution(kOneMillisecond100ns, TRUE);
    timerResolutionSet_ = true;
}

// The order matters: suspend work stops first, then held and open ASIO clients are dealt with,
// then the variant goes, and the memory and bus interface last. The null and flag checks let it
// run after an Init that failed part way.
CUsbAudioDevice::~CUsbAudioDevice() {
    PAGED_CODE();
    StopSelectiveSuspend();
    CompleteHeldAsioStop(STATUS_DEVICE_NOT_CONNECTED);
    // Clients still open are closed as their files' close would, while the
    // variant's engines still exist.
    CloseAllAsioClients();
    ReleaseVariant();
    FreeAsioRecords();
    if (interfaceCopies_ != nullptr) ExFreePoolWithTag(interfaceCopies_, pool_tags::kUsbDevice);
    if (configuration_ != nullptr) ExFreePoolWithTag(configuration_, pool_tags::kUsbDevice);
    if (busInterfaceHeld_ && busInterface_.InterfaceDereference != nullptr)
        busInterface_.InterfaceDereference(busInterface_.BusContext);
    configurationHandle_ = nullptr;
    // With FALSE the first argument is ignored; the call only withdraws the request made in the
    // constructor.
    if (timerResolutionSet_) ExSetTimerResolution(0, FALSE);
}

NTSTATUS CUsbAudioDevice::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    // This interface belongs to the variant's object and not to this one, so it is answered before
    // the table. Until a variant has been created the answer is no interface.
    if (iid == kAudioHalTopologyId) {
        if (variantTopology_ == nullptr) return AnswerNoInterface(object);
        return AnswerInterface(variantTopology_, object);
    }
    // IUnknown goes through IAdapterCommon because several bases derive from it: a direct cast
    // would be ambiguous, and COM identity needs the same pointer every time.
    return AnswerFromTable(iid, object,
                           {{&IID_IUnknown, static_cast<IAdapterCommon*>(this)},
                            {&IID_IAdapterCommon, static_cast<IAdapterCommon*>(this)},
                            {&IID_IAdapterPowerManagement, static_cast<IAdapterPowerManagement*>(this)},
                            {&IID_IUsbDeviceIo, static_cast<IUsbDeviceIo*>(this)},
                            {&IID_IAsioPrivate, static_cast<IAsioPrivate*>(this)}});
}

// Init: the INI import, then the HAL base's Init, which reads the device
// and creates the variant through DetectCapabilities. The import and the
// selective-suspend setting never fail it.
NTSTATUS CUsbAudioDevice::Init(PRESOURCELIST resourceList, PDEVICE_OBJECT functionalDeviceObject,
                               PDEVICE_OBJECT lowerDeviceObject, PDEVICE_OBJECT physicalDeviceObject) {
    PAGED_CODE();
    InterlockedExchange(&present_, 1);
    // Running out of memory is the one import result that ends Init; any other status is ignored.
    if (ImportIniFile(functionalDeviceObject) == STATUS_INSUFFICIENT_RESOURCES) return STATUS_INSUFFICIENT_RESOURCES;
    const NTSTATUS status =
        CAudioHal::Init(resourceList, functionalDeviceObject, lowerDeviceObject, physicalDeviceObject);
    // Preset to 0 and the read's status dropped, so a setting that cannot be read leaves selective
    // suspend off.
    ULONG suspend = 0;
    ReadSelectiveSuspend(kSelectiveSuspendEnabled, sizeof(suspend), &suspend);
    selectiveSuspendEnabled_ = suspend != 0;
    // Set before the timer is armed, so that the timer's DPC cannot run against an earlier
    // activity value.
    InterlockedExchange(&activity_, 1);
    if (NT_SUCCESS(status) && selectiveSuspendEnabled_) ArmSuspendTimer();
    return status;
}

NTSTATUS CUsbAudioDevice::DetectCapabilities() {
    PAGED_CODE();
    // AllocateIrp takes its stack size from here, so it is set before the device is talked to. A
    // functional device object with StackSize 5 gives IRPs of 6 locations, one more than the stack
    // itself needs.
    stackSize_ = static_cast<CCHAR>(functionalDeviceObject_->StackSize + 1);
    NTSTATUS status = ReadDeviceDescriptor();
    if (NT_SUCCESS(status)) status = ReadConfigurationDescriptor();
    if (NT_SUCCESS(status)) status = SelectConfiguration();
    if (NT_SUCCESS(status)) status = QueryBusInterface();
    if (NT_SUCCESS(status)) status = SelectHal();
    if (NT_SUCCESS(status))
        status = variantCommon_->Init(nullptr, functionalDeviceObject_, lowerDeviceObject_, physicalDeviceObject_);
    // The names are updated only once the variant is initialized, and the outcome does not affect
    // the status.
    if (NT_SUCCESS(status)) UpdateDeviceNames();
    if (NT_SUCCESS(status)) status = SetUpAsio();
    return status;
}

NTSTATUS CUsbAudioDevice::PostInit() { return STATUS_SUCCESS; }

NTSTATUS CUsbAudioDevice::GetEngineInfoByIndex(ULONG engineIndex, EngineInfo* info) {
    if (variantCommon_ == nullptr) return STATUS_UNSUCCESSFUL;
    return variantCommon_->GetEngineInfoByIndex(engineIndex, info);
}

ULONG CUsbAudioDevice::GetEngineCount() { return variantCommon_ != nullptr ? variantCommon_->GetEngineCount() : 0; }
ULONG CUsbAudioDevice::GetNodeCount() { return variantCommon_ != nullptr ? variantCommon_->GetNodeCount() : 0; }

NTSTATUS CUsbAudioDevice::GetEngine(ULONG index, IStreamEngine** engine) {
    if (variantCommon_ != nullptr) return variantCommon_->GetEngine(index, engine);
    // Without a variant the caller's pointer is still cleared, so code that skips the status does
    // not use a stale engine. GetNode does the same.
    if (engine != nullptr) *engine = nullptr;
    return STATUS_UNSUCCESSFUL;
}

NTSTATUS CUsbAudioDevice::GetNode(ULONG index, IAudioNode** node) {
    if (variantCommon_ != nullptr) return variantCommon_->GetNode(index, node);
    if (node != nullptr) *node = nullptr;
    return STATUS_UNSUCCESSFUL;
}

NTSTATUS CUsbAudioDevice::Start() {
    return variantCommon_ != nullptr ? variantCommon_->Start() : STATUS_UNSUCCESSFUL;
}

// The device is being removed: a stop request held for D0 will never run.
NTSTATUS CUsbAudioDevice::Stop() {
    CompleteHeldAsioStop(STATUS_DEVICE_NOT_CONNECTED);
    // Stopping a device that never got a variant succeeds, while Start fails in that case.
    return variantCommon_ != nullptr ? variantCommon_->Stop() : STATUS_SUCCESS;
}

NTSTATUS CUsbAudioDevice::RegisterCallback(PCALLBACK_FUNCTION routine, PVOID context, PVOID* registration) {
    if (variantCommon_ == nullptr) return STATUS_UNSUCCESSFUL;
    return variantCommon_->RegisterCallback(routine, context, registration);
}

NTSTATUS CUsbAudioDevice::UnregisterCallback(PVOID registration) {
    if (variantCommon_ == nullptr) return STATUS_UNSUCCESSFUL;
    return variantCommon_->UnregisterCallback(registration);
}

NTSTATUS CUsbAudioDevice::GetComponentId(KSCOMPONENTID* componentId) {
    if (componentId == nullptr) return STATUS_INVALID_PARAMETER;
    std::memset(componentId, 0, sizeof(*componentId));
    componentId->Manufacturer = kUsbAudioManufacturerBase;
    // The id is added to the first GUID field, not merged bitwise: 0x4E1CECD2 with id 0x1234 gives
    // 0x4E1CFF06. The other fields stay the same for all devices.
    componentId->Manufacturer.Data1 += vendorId_;
    componentId->Product = kUsbAudioProductBase;
    componentId->Product.Data1 += productId_;
    componentId->Component = KSCOMPONENTID_USBAUDIO;
    return STATUS_SUCCESS;
}

// Every request from above waits here for a device coming back from
// suspend, but never more than twice the bound: it proceeds in any case.
NTSTATUS CUsbAudioDevice::WaitReady() {
    PAGED_CODE();
    // The raised count marks the device as in use while the request waits; it is lowered again
    // before returning.
    InterlockedIncrement(&activity_);
    CancelIdleNotification();
    LARGE_INTEGER timeout{};
    // A negative due time is relative to now. The results of both waits are dropped, so a timeout
    // looks the same to the caller as a ready device.
    timeout.QuadPart = -kReadyTimeout100ns;
    KeWaitForSingleObject(&idleRequestDone_, Executive, KernelMode, FALSE, &timeout);
    timeout.QuadPart = -kReadyTimeout100ns;
    KeWaitForSingleObject(&powerUpDone_, Executive, KernelMode, FALSE, &timeout);
    InterlockedDecrement(&activity_);
    return STATUS_SUCCESS;
}

void CUsbAudioDevice::TellVariantPowerState(DEVICE_POWER_STATE state) {
    if (variantPower_ == nullptr) return;
    POWER_STATE power{};
    power.DeviceState = state;
    variantPower_->PowerChangeState(power);
}

// The descriptor stays owned by this object, which frees it in the destructor; callers must
// neither free it nor keep it longer.
PUSB_CONFIGURATION_DESCRIPTOR CUsbAudioDevice::GetConfigurationDescriptor() { return configuration_; }
USBD_CONFIGURATION_HANDLE CUsbAudioDevice::GetConfigurationHandle() { return configurationHandle_; }
UCHAR CUsbAudioDevice::GetControlInterfaceNumber() { return controlInterface_; }
BOOLEAN CUsbAudioDevice::IsHighSpeed() { return highSpeed_; }
PDEVICE_OBJECT CUsbAudioDevice::GetLowerDevice() { return lowerDeviceObject_; }
// Returns the count after the change, so a caller can recognize the first stream by 1 and, from
// RemoveStream, the last by 0.
LONG CUsbAudioDevice::AddStream() { return InterlockedIncrement(&streams_); }
LONG CUsbAudioDevice::RemoveStream() { return InterlockedDecrement(&streams_); }

NTSTATUS CUsbAudioDevice::SetDevicePresent(UCHAR present) {
    InterlockedExchange(&present_, present != 0 ? 1 : 0);
    return STATUS_SUCCESS;
}

// The lower driver's status is passed on unchanged, STATUS_PENDING included, so the caller must be
// ready for completion after the return.
NTSTATUS CUsbAudioDevice::SendIrp(PIRP irp) { return IofCallDriver(lowerDeviceObject_, irp); }

// Null when memory is short. No quota is charged, and the IRP goes back through FreeIrp.
PIRP CUsbAudioDevice::AllocateIrp() { return IoAllocateIrp(stackSize_, FALSE); }

NTSTATUS CUsbAudioDevice::FreeIrp(PIRP irp) {
    IoFreeIrp(irp);
    return STATUS_SUCCESS;
}

NTSTATUS CUsbAudioDevice::GetCurrentFrame(PULONG frame) {
    if (frame == nullptr) return STATUS_INVALID_PARAMETER;
    *frame = 0;
    if (!busInterfaceHeld_ || busInterface_.QueryBusTime == nullptr) return STATUS_UNSUCCESSFUL;
    // The bus writes to a local, so a failed query leaves the caller's frame at 0 whatever the bus
    // stored.
    ULONG current = 0;
    const NTSTATUS status = busInterface_.QueryBusTime(busInterface_.BusContext, &current);
    if (NT_SUCCESS(status)) *frame = current;
    return status;
}
