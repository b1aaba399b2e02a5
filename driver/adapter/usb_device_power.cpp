// The device's power: port class's power interface, and selective suspend.
// A periodic timer looks for idle periods; an idle device gets a USB idle
// notification; when the hub calls back, the device asks for D2; any request
// from above (WaitReady) cancels the notification, whose completion asks for
// D0 again. The timer resolution is 1 ms only while the device is in D0.
#include <cstring>
#include <limits>

#include "driver/adapter/device_enum_keys.h"
#include "driver/adapter/pool_array.h"
#include "driver/adapter/pool_tags.h"
#include "driver/adapter/spin_lock_scope.h"
#include "driver/adapter/usb_audio_device.h"
#include "platform/io/irp.h"
#include "platform/io/power_manager.h"
#include "platform/kernel/debug_print.h"
#include "platform/kernel/rtl_string.h"
#include "platform/kernel/system_time.h"
#include "platform/kernel/work_item.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/zw_registry.h"

namespace {


// What the timer DPC hands its work item (16 bytes, tag USBd).
struct SuspendWorkRecord {
    CUsbAudioDevice* device;
    PIO_WORKITEM item;
};
static_assert(sizeof(SuspendWorkRecord) == 16);

// The idle callback's wait for its own D2 request. The callback owns the
// record: the request's completion only signals it.
struct IdlePowerWait {
    KEVENT done;
};

// The D0 request's completion: the device is back (or will not come back
// through this request); either way nothing waits for it any longer.
VOID PowerUpComplete(PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID context, PIO_STATUS_BLOCK) {
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
}

VOID IdlePowerComplete(PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID context, PIO_STATUS_BLOCK) {
    KeSetEvent(&static_cast<IdlePowerWait*>(context)->done, IO_NO_INCREMENT, FALSE);
}

constexpr PCWSTR kSelectiveSuspendValues[] = {u"DeviceSelectiveSuspended", u"SelectiveSuspendEnabled"};

// The value `name` of `key` into `out` when it is a number (REG_DWORD or
// REG_BINARY) that fits `size`: STATUS_UNSUCCESSFUL when it does not fit or
// is text. Closes the key.
NTSTATUS ReadNumberValue(HANDLE key, PCWSTR name, ULONG size, PVOID out) {
    const ULONGLONG workBytes = static_cast<ULONGLONG>(size) + offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);
    PoolArray<UCHAR> work;
    if (workBytes > std::numeric_limits<ULONG>::max() || !work.Allocate(PagedPool, pool_tags::kUsbDevice, workBytes)) {
        ZwClose(key);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, name);
    ULONG resultLength = 0;
    const NTSTATUS status = ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, work.Get(),
                                            static_cast<ULONG>(workBytes), &resultLength);
    ZwClose(key);
    if (status == STATUS_BUFFER_OVERFLOW || status == STATUS_BUFFER_TOO_SMALL) return STATUS_UNSUCCESSFUL;
    if (!NT_SUCCESS(status)) return status;
    const auto* information = reinterpret_cast<const KEY_VALUE_PARTIAL_INFORMATION*>(work.Get());
    if (information->Type != REG_DWORD && information->Type != REG_BINARY) return STATUS_UNSUCCESSFUL;
    if (information->DataLength > size) return STATUS_UNSUCCESSFUL;
    std::memcpy(out, information->Data, information->DataLength);
    return STATUS_SUCCESS;
}

}  // namespace

// ---- port class's power interface ----

// Runs under the ASIO mutex so ASIO requests and power changes never
// interleave. ASIO streaming stops on leaving D0 and starts again on
// entering it; a stop request held meanwhile runs once the mutex is free.
void CUsbAudioDevice::PowerChangeState(POWER_STATE newState) {
    PAGED_CODE();
    if (newState.DeviceState == powerState_) return;
    asioPowerMutex_.Acquire();
    if (newState.DeviceState != PowerDeviceD0) {
        if (!CheckPort()) TellVariantPowerState(newState.DeviceState);
        AsioLeaveD0();
        if (timerResolutionSet_) ExSetTimerResolution(0, FALSE);
        timerResolutionSet_ = false;
    } else {
        TellVariantPowerState(PowerDeviceD0);
        if (!timerResolutionSet_) ExSetTimerResolution(kOneMillisecond100ns, TRUE);
        timerResolutionSet_ = true;
        AsioEnterD0();
    }
    powerState_ = newState.DeviceState;
    asioPowerMutex_.Release();
    if (newState.DeviceState == PowerDeviceD0) ReplayHeldAsioStop();
}

NTSTATUS CUsbAudioDevice::QueryPowerChangeState(POWER_STATE) { return STATUS_SUCCESS; }

NTSTATUS CUsbAudioDevice::QueryDeviceCapabilities(PDEVICE_CAPABILITIES capabilities) {
    if (capabilities == nullptr) return STATUS_INVALID_PARAMETER;
    capabilities->SurpriseRemovalOK = 1;
    return STATUS_SUCCESS;
}

// ---- the selective-suspend setting ----

NTSTATUS CUsbAudioDevice::ReadSelectiveSuspend(ULONG selector, ULONG size, PVOID out) {
    PAGED_CODE();
    if (selector >= std::size(kSelectiveSuspendValues) || out == nullptr || physicalDeviceObject_ == nullptr)
        return STATUS_INVALID_PARAMETER;
    DeviceEnumKeys keys;
    const NTSTATUS status = keys.Read(physicalDeviceObject_);
    if (!NT_SUCCESS(status)) return status;
    NTSTATUS result = STATUS_OBJECT_NAME_NOT_FOUND;
    for (ULONG index = 0; index < keys.IdCount(); ++index) {
        HANDLE key = nullptr;
        if (!NT_SUCCESS(keys.Open(index, u"Device Parameters", KEY_READ, &key))) continue;
        const NTSTATUS found = ReadNumberValue(key, kSelectiveSuspendValues[selector], size, out);
        if (NT_SUCCESS(found) || !NT_SUCCESS(result)) result = found;
    }
    return result;
}

// ---- the idle test, the timer and its work item ----

bool CUsbAudioDevice::IsIdle() {
    return InterlockedCompareExchange(&activity_, 0, 0) == 1 && InterlockedCompareExchange(&streams_, 0, 0) == 0;
}

void CUsbAudioDevice::ArmSuspendTimer() {
    LARGE_INTEGER due{};
    due.QuadPart = -kSuspendFirstDue100ns;
    KeSetTimerEx(&suspendTimer_, due, kSuspendPeriodMs, &suspendDpc_);
}

// Every expiry may queue an item while an earlier one still runs: each
// queued item holds its own count (suspendWorkCount_).
VOID CUsbAudioDevice::SuspendTimerDpc(PKDPC, PVOID context, PVOID, PVOID) {
    auto* device = static_cast<CUsbAudioDevice*>(context);
    auto* record = static_cast<SuspendWorkRecord*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(SuspendWorkRecord), pool_tags::kUsbDevice));
    if (record == nullptr) return;
    record->device = device;
    record->item = device->IsIdle() ? IoAllocateWorkItem(device->functionalDeviceObject_) : nullptr;
    if (record->item == nullptr) {
        ExFreePoolWithTag(record, pool_tags::kUsbDevice);
        return;
    }
    InterlockedIncrement(&device->suspendWorkCount_);
    IoQueueWorkItem(record->item, &SuspendWork, DelayedWorkQueue, record);
}

VOID CUsbAudioDevice::SuspendWork(PDEVICE_OBJECT, PVOID context) {
    auto* record = static_cast<SuspendWorkRecord*>(context);
    CUsbAudioDevice* device = record->device;
    if (device->IsIdle()) device->SubmitIdleNotification();
    IoFreeWorkItem(record->item);
    ExFreePoolWithTag(record, pool_tags::kUsbDevice);
    device->DropSuspendWork();
}

// The last touch of the device by whoever drops the count to zero: once the
// event is set, destruction may free it.
void CUsbAudioDevice::DropSuspendWork() {
    if (InterlockedDecrement(&suspendWorkCount_) == 0) KeSetEvent(&suspendWorkDone_, IO_NO_INCREMENT, FALSE);
}

// ---- the idle notification ----

NTSTATUS CUsbAudioDevice::SubmitIdleNotification() {
    PAGED_CODE();
    if (powerState_ != PowerDeviceD0) return STATUS_POWER_STATE_INVALID;
    {
        SpinLockScope lock(powerLock_);
        if (suspendStopping_) return STATUS_UNSUCCESSFUL;
        if (idleRequestPending_) return STATUS_DEVICE_BUSY;
        idleRequestPending_ = true;
        KeClearEvent(&idleRequestDone_);
    }
    auto* info = static_cast<PUSB_IDLE_CALLBACK_INFO>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(USB_IDLE_CALLBACK_INFO), pool_tags::kUsbDevice));
    PIRP irp = IoAllocateIrp(static_cast<CCHAR>(lowerDeviceObject_->StackSize + 1), FALSE);
    if (info == nullptr || irp == nullptr) {
        if (info != nullptr) ExFreePoolWithTag(info, pool_tags::kUsbDevice);
        if (irp != nullptr) IoFreeIrp(irp);
        EndIdleRequest();
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    info->IdleCallback = &IdleCallback;
    info->IdleContext = this;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_IDLE_NOTIFICATION;
    next->Parameters.DeviceIoControl.InputBufferLength = sizeof(USB_IDLE_CALLBACK_INFO);
    next->Parameters.Others.Argument1 = info;
    IoSetCompletionRoutine(irp, &IdleRequestCompletion, this, TRUE, TRUE, TRUE);
    {
        SpinLockScope lock(powerLock_);
        idleIrp_ = irp;
        idleCallbackInfo_ = info;
        InterlockedExchange(&idleIrpReleases_, 2);
    }
    // The device may have become busy meanwhile: a request that arrived
    // found no IRP to cancel.
    if (IsIdle() && powerState_ == PowerDeviceD0) {
        if (selectiveSuspendEnabled_) KeCancelTimer(&suspendTimer_);
        return IofCallDriver(lowerDeviceObject_, irp);
    }
    // A request that arrived meanwhile may have taken the IRP to cancel it:
    // then it is that request's to give back too, and the IRP is freed by
    // whichever of the two releases last.
    PIRP takenBack = nullptr;
    {
        SpinLockScope lock(powerLock_);
        takenBack = idleIrp_;
        idleIrp_ = nullptr;
        idleCallbackInfo_ = nullptr;
    }
    ExFreePoolWithTag(info, pool_tags::kUsbDevice);
    ReleaseIdleIrp(irp, takenBack != nullptr ? 2 : 1);
    return STATUS_UNSUCCESSFUL;
}

// The hub may suspend the device: ask for D2 and wait until it is there.
// When the device cannot ask (no memory for the wait, the request refused
// at once), it withdraws its notification instead: the hub would otherwise
// suspend a device the driver believes in D0.
VOID CUsbAudioDevice::IdleCallback(PVOID context) {
    auto* device = static_cast<CUsbAudioDevice*>(context);
    auto* wait = static_cast<IdlePowerWait*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(IdlePowerWait), pool_tags::kUsbDevice));
    if (wait == nullptr) {
        device->CancelIdleIrp(IdleCancel::Always);
        return;
    }
    KeInitializeEvent(&wait->done, NotificationEvent, FALSE);
    POWER_STATE state{};
    state.DeviceState = PowerDeviceD2;
    const NTSTATUS status = PoRequestPowerIrp(device->physicalDeviceObject_, IRP_MN_SET_POWER, state,
                                              &IdlePowerComplete, wait, nullptr);
    if (status == STATUS_PENDING) KeWaitForSingleObject(&wait->done, Executive, KernelMode, FALSE, nullptr);
    ExFreePoolWithTag(wait, pool_tags::kUsbDevice);
    if (!NT_SUCCESS(status)) device->CancelIdleIrp(IdleCancel::Always);
}

// A D0 request that fails at once leaves nothing to wait for: the event
// is set again so requests from above do not each wait out their bound.
void CUsbAudioDevice::RequestPowerUp() {
    KeClearEvent(&powerUpDone_);
    POWER_STATE state{};
    state.DeviceState = PowerDeviceD0;
    const NTSTATUS status = PoRequestPowerIrp(physicalDeviceObject_, IRP_MN_SET_POWER, state, &PowerUpComplete,
                                              &powerUpDone_, nullptr);
    if (!NT_SUCCESS(status)) {
        DbgPrint("CUsbAudioDevice: the D0 request failed (%08X)\n", static_cast<ULONG>(status));
        KeSetEvent(&powerUpDone_, IO_NO_INCREMENT, FALSE);
    }
}

// The IRP has two releases, the cancel's and the sender's (its completion,
// or the submission taking it back unsent). Whoever takes the IRP back from
// idleIrp_ gives both, as no cancel will; the party that gives the last
// frees it. The request stays pending until then: a new submission would
// otherwise reset the release count under an IRP still being given back,
// and one of the two IRPs would never be freed.
void CUsbAudioDevice::ReleaseIdleIrp(PIRP irp, LONG releases) {
    if (InterlockedExchangeAdd(&idleIrpReleases_, -releases) != releases) return;
    IoFreeIrp(irp);
    EndIdleRequest();
}

// Under the lock so that the event always says what the flag says: a late
// signal could otherwise mark done a request submitted meanwhile, and
// destruction would not wait for it.
void CUsbAudioDevice::EndIdleRequest() {
    SpinLockScope lock(powerLock_);
    idleRequestPending_ = false;
    KeSetEvent(&idleRequestDone_, IO_NO_INCREMENT, FALSE);
}

NTSTATUS CUsbAudioDevice::IdleRequestCompletion(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    auto* device = static_cast<CUsbAudioDevice*>(context);
    const NTSTATUS status = irp->IoStatus.Status;
    // The hub refusing selective suspend leaves the device where it is.
    if (!NT_SUCCESS(status) && status != STATUS_NOT_SUPPORTED && device->powerState_ != PowerDeviceD0)
        device->RequestPowerUp();
    PUSB_IDLE_CALLBACK_INFO info = nullptr;
    PIRP stillHeld = nullptr;
    bool rearm = false;
    {
        SpinLockScope lock(device->powerLock_);
        info = device->idleCallbackInfo_;
        device->idleCallbackInfo_ = nullptr;
        stillHeld = device->idleIrp_;
        device->idleIrp_ = nullptr;
        rearm = device->selectiveSuspendEnabled_ && !device->suspendStopping_;
    }
    if (info != nullptr) ExFreePoolWithTag(info, pool_tags::kUsbDevice);
    // Re-armed before the IRP is let go: destruction waits for the IRP, then
    // cancels the timer.
    if (rearm) device->ArmSuspendTimer();
    device->ReleaseIdleIrp(irp, stillHeld != nullptr ? 2 : 1);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// A request from above: a pending idle notification is cancelled; its
// completion asks for D0 when the hub had suspended the device.
void CUsbAudioDevice::CancelIdleNotification() { CancelIdleIrp(IdleCancel::WhenBusy); }

void CUsbAudioDevice::CancelIdleIrp(IdleCancel when) {
    PIRP irp = nullptr;
    {
        SpinLockScope lock(powerLock_);
        if (when == IdleCancel::Always || !IsIdle() || suspendStopping_) {
            irp = idleIrp_;
            idleIrp_ = nullptr;
        }
    }
    if (irp == nullptr) return;
    IoCancelIrp(irp);
    ReleaseIdleIrp(irp, 1);
}

// Destruction: no completion re-arms the timer and no work item sends a
// request from here on; the timer and its DPCs are gone, a pending idle
// notification is cancelled and everything under way is waited for.
void CUsbAudioDevice::StopSelectiveSuspend() {
    {
        SpinLockScope lock(powerLock_);
        suspendStopping_ = true;
    }
    KeCancelTimer(&suspendTimer_);
    KeFlushQueuedDpcs();
    DropSuspendWork();
    KeWaitForSingleObject(&suspendWorkDone_, Executive, KernelMode, FALSE, nullptr);
    CancelIdleNotification();
    KeWaitForSingleObject(&idleRequestDone_, Executive, KernelMode, FALSE, nullptr);
    KeWaitForSingleObject(&powerUpDone_, Executive, KernelMode, FALSE, nullptr);
    KeCancelTimer(&suspendTimer_);
    KeFlushQueuedDpcs();
}
