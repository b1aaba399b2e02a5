// What the hub's PDO answers: plug-and-play (the bus-driver part of it and
// the USBDI bus interface), power, and the hub's internal device controls.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "platform/io/irp.h"
#include "platform/io/object_manager.h"
#include "platform/io/pnp_manager.h"
#include "platform/io/power_manager.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel_failure.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/work_item.h"
#include "platform/usb/usb_bus.h"
#include "platform/usb/usb_bus_core.h"

namespace usb::detail {
namespace {

NTSTATUS CompleteNow(PIRP irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// ---- USBDI v1 bus interface ----

// Each reference is counted in the machine's object ledger, so an interface
// its user never dereferenced shows there as a leak, and on its device, whose
// record the interface's context is and must outlive it.
VOID BusInterfaceReference(PVOID context) {
    kernel::CurrentMachine().Get<io::ObjectLedger>().Add(io::ObjectKind::BusInterface);
    ++static_cast<BusDevice*>(context)->interfaceReferences;
}
VOID BusInterfaceDereference(PVOID context) {
    auto& device = *static_cast<BusDevice*>(context);
    io::ObjectLedger& ledger = kernel::CurrentMachine().Get<io::ObjectLedger>();
    if (ledger.Live(io::ObjectKind::BusInterface) <= 0 || device.interfaceReferences <= 0)
        kernel::Fail("InterfaceDereference of a USB bus interface with no reference left");
    ledger.Remove(io::ObjectKind::BusInterface);
    // The last reference on a device whose PDO has gone lets its record go;
    // the prune looks at the PDO under the bus lock, as the record may be
    // freed by another thread's prune once the count is down.
    BusCore* core = device.core;
    const bool last = --device.interfaceReferences == 0;
    if (!last) return;
    core->RunReleasePoint();
    core->Prune();
}

VOID GetUsbdiVersion(PVOID, PUSBD_VERSION_INFORMATION version, PULONG capabilities) {
    if (version != nullptr) *version = {0x0600, 0x0200};
    if (capabilities != nullptr) *capabilities = 0;
}

NTSTATUS QueryBusTime(PVOID context, PULONG frame) {
    if (frame == nullptr) return STATUS_INVALID_PARAMETER;
    auto& device = *static_cast<BusDevice*>(context);
    *frame = 0;
    {
        std::lock_guard guard(device.core->Lock());
        if (device.busTimeFailures > 0) {
            --device.busTimeFailures;
            return device.busTimeFailure;
        }
    }
    *frame = device.core->CurrentFrame();
    return STATUS_SUCCESS;
}

// Neither is offered by the stack this bus stands for.
NTSTATUS SubmitIsoOutUrb(PVOID, PURB) { return STATUS_NOT_SUPPORTED; }
NTSTATUS QueryBusInformation(PVOID, ULONG, PVOID, PULONG, PULONG) { return STATUS_NOT_SUPPORTED; }

BOOLEAN IsDeviceHighSpeed(PVOID context) { return static_cast<BusDevice*>(context)->highSpeed ? TRUE : FALSE; }

// ---- plug and play ----

bool IsUsbdiQuery(const IO_STACK_LOCATION& stack) {
    const auto& query = stack.Parameters.QueryInterface;
    return query.InterfaceType != nullptr && *query.InterfaceType == USB_BUS_INTERFACE_USBDI_GUID &&
           query.Version >= USB_BUSIF_USBDI_VERSION_1 && query.Size >= sizeof(USB_BUS_INTERFACE_USBDI_V1);
}

NTSTATUS PnpRequest(BusDevice& device, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const UCHAR minor = stack->MinorFunction;
    NTSTATUS status = irp->IoStatus.Status;  // what the bus does not answer keeps its status
    // The hub keeps no state of its own for these: an unplug is the bus's,
    // not the PnP manager's.
    if (io::IsAcknowledgedStateChange(minor)) {
        status = STATUS_SUCCESS;
    } else if (minor == IRP_MN_QUERY_CAPABILITIES) {
        PDEVICE_CAPABILITIES caps = stack->Parameters.DeviceCapabilities.Capabilities;
        caps->Removable = 1;
        caps->SurpriseRemovalOK = 1;
        status = STATUS_SUCCESS;
    } else if (minor == IRP_MN_QUERY_INTERFACE && IsUsbdiQuery(*stack)) {
        auto* busInterface = reinterpret_cast<PUSB_BUS_INTERFACE_USBDI_V1>(stack->Parameters.QueryInterface.Interface);
        FillBusInterface(*device.core, device, busInterface);
        // An interface is handed out referenced; its user dereferences it.
        busInterface->InterfaceReference(busInterface->BusContext);
        status = STATUS_SUCCESS;
    }
    return CompleteNow(irp, status);
}

// ---- the hub's internal device controls ----

NTSTATUS SubmitUrbControl(BusDevice& device, PIRP irp) {
    auto urb = static_cast<PURB>(IoGetCurrentIrpStackLocation(irp)->Parameters.Others.Argument1);
    if (urb == nullptr) return CompleteNow(irp, STATUS_INVALID_PARAMETER);
    bool present = false;
    bool suspended = false;
    {
        std::lock_guard guard(device.core->Lock());
        present = device.present;
        suspended = device.powerState != PowerDeviceD0;
        if (present && suspended) ++device.urbsRefusedOutsideD0;
    }
    if (!present) {
        urb->UrbHeader.Status = USBD_STATUS_DEVICE_GONE;
        return CompleteNow(irp, STATUS_DEVICE_NOT_CONNECTED);
    }
    if (suspended) {
        urb->UrbHeader.Status = USBD_STATUS_NOT_ACCESSED;
        return CompleteNow(irp, STATUS_POWER_STATE_INVALID);
    }
    return SubmitUrb(*device.core, device, irp, urb);
}

NTSTATUS GetPortStatus(BusDevice& device, PIRP irp) {
    auto port = static_cast<PULONG>(IoGetCurrentIrpStackLocation(irp)->Parameters.Others.Argument1);
    if (port == nullptr) return CompleteNow(irp, STATUS_INVALID_PARAMETER);
    NTSTATUS status = STATUS_SUCCESS;
    {
        std::lock_guard guard(device.core->Lock());
        if (device.portStatusFailures > 0) {
            --device.portStatusFailures;
            status = device.portStatusFailure;
        } else {
            *port = device.present ? USBD_PORT_ENABLED | USBD_PORT_CONNECTED : 0;
        }
    }
    return CompleteNow(irp, status);
}

// PASSIVE_LEVEL, and only with no transfer of the device's still out: a
// reset under a running transfer loses it, so the stack refuses it loudly.
NTSTATUS ResetPort(BusDevice& device, PIRP irp) {
    kernel::AssertIrqlAtMost(PASSIVE_LEVEL, "IOCTL_INTERNAL_USB_RESET_PORT");
    NTSTATUS status = STATUS_SUCCESS;
    {
        std::lock_guard guard(device.core->Lock());
        const auto transfers = std::count_if(device.pending.begin(), device.pending.end(),
                                             [](const Request& request) { return request.urb != nullptr; });
        if (transfers != 0)
            kernel::Fail("IOCTL_INTERNAL_USB_RESET_PORT with %ld transfers still pending: abort the pipes first",
                         static_cast<long>(transfers));
        if (!device.present) {
            status = STATUS_DEVICE_NOT_CONNECTED;
        } else {
            // The hub restores the configuration after the reset; streams start over.
            for (auto& [id, pipe] : device.pipes) {
                pipe.streaming = false;
                device.function->EndpointReset(pipe.endpointAddress);
            }
        }
    }
    return CompleteNow(irp, status);
}

VOID RemoveCycledDevice(PDEVICE_OBJECT pdo, PVOID context) {
    auto* item = static_cast<PIO_WORKITEM>(context);
    BusDevice& device = *DeviceOf(pdo);
    device.core->RemoveFromPnp(device);
    IoFreeWorkItem(item);
}

// The port is cycled: the device drops off the bus. Its re-enumeration
// would bring a new PDO; this one is gone for good.
NTSTATUS CyclePort(BusDevice& device, PIRP irp) {
    PIO_WORKITEM item = IoAllocateWorkItem(device.pdo);
    if (item == nullptr) return CompleteNow(irp, STATUS_INSUFFICIENT_RESOURCES);
    bool gone = false;
    {
        std::lock_guard guard(device.core->Lock());
        gone = !device.present || device.removalStarted;
        if (!gone) device.core->DeviceGoneLocked(device);
    }
    if (gone) {
        IoFreeWorkItem(item);
        return CompleteNow(irp, STATUS_DEVICE_NOT_CONNECTED);
    }
    device.core->KickDpc();
    IoQueueWorkItem(item, &RemoveCycledDevice, DelayedWorkQueue, item);
    return CompleteNow(irp, STATUS_SUCCESS);
}

NTSTATUS SubmitIdleNotification(BusDevice& device, PIRP irp) {
    auto info = static_cast<PUSB_IDLE_CALLBACK_INFO>(IoGetCurrentIrpStackLocation(irp)->Parameters.Others.Argument1);
    if (info == nullptr || info->IdleCallback == nullptr) return CompleteNow(irp, STATUS_INVALID_PARAMETER);
    NTSTATUS refusal = STATUS_SUCCESS;
    bool suspendWhenIdle = false;
    {
        std::lock_guard guard(device.core->Lock());
        suspendWhenIdle = device.suspendWhenIdle;
        const bool busy = std::any_of(device.pending.begin(), device.pending.end(),
                                      [](const Request& r) { return r.kind == RequestKind::Idle; });
        if (!device.present) refusal = STATUS_DEVICE_NOT_CONNECTED;
        else if (device.refuseIdle) refusal = STATUS_NOT_SUPPORTED;
        else if (busy) refusal = STATUS_DEVICE_BUSY;
        else if (device.powerState != PowerDeviceD0) refusal = STATUS_POWER_STATE_INVALID;
        if (refusal == STATUS_SUCCESS) {
            device.idleInfo = *info;
            device.idleCallbackCalled = false;
            device.core->HoldLocked(Request{.irp = irp, .device = &device, .kind = RequestKind::Idle});
        }
    }
    if (refusal != STATUS_SUCCESS) return CompleteNow(irp, refusal);
    device.core->KickDpc();  // a request cancelled before it was held completes now
    if (suspendWhenIdle) (void)StartIdleCallback(*device.core, device);
    return STATUS_PENDING;
}

// The device follows its PDO's device power state: suspended outside D0,
// resumed in D0, where a held idle notification has done its work.
NTSTATUS PowerRequest(BusDevice& device, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->MinorFunction != IRP_MN_SET_POWER || stack->Parameters.Power.Type != DevicePowerState)
        return CompleteNow(irp, STATUS_SUCCESS);
    const DEVICE_POWER_STATE state = stack->Parameters.Power.State.DeviceState;
    bool resumed = false;
    {
        std::lock_guard guard(device.core->Lock());
        const DEVICE_POWER_STATE before = std::exchange(device.powerState, state);
        if (before == PowerDeviceD0 && state != PowerDeviceD0 && device.present) device.function->Suspend(state == PowerDeviceD3);
        if (before != PowerDeviceD0 && state == PowerDeviceD0) {
            if (device.present) device.function->Resume();
            resumed = device.idleCallbackCalled;
            if (resumed)
                device.core->FailPendingLocked(
                    device, [](const Request& r) { return r.kind == RequestKind::Idle; }, USBD_STATUS_SUCCESS,
                    STATUS_SUCCESS);
        }
    }
    PoSetPowerState(device.pdo, DevicePowerState, stack->Parameters.Power.State);
    if (resumed) device.core->KickDpc();
    return CompleteNow(irp, STATUS_SUCCESS);
}

struct ControlRow {
    ULONG code;
    NTSTATUS (*handler)(BusDevice&, PIRP);
};
constexpr ControlRow kControlRows[] = {
    {IOCTL_INTERNAL_USB_SUBMIT_URB, &SubmitUrbControl},
    {IOCTL_INTERNAL_USB_RESET_PORT, &ResetPort},
    {IOCTL_INTERNAL_USB_GET_PORT_STATUS, &GetPortStatus},
    {IOCTL_INTERNAL_USB_CYCLE_PORT, &CyclePort},
    {IOCTL_INTERNAL_USB_SUBMIT_IDLE_NOTIFICATION, &SubmitIdleNotification},
};

}  // namespace

void FillBusInterface(BusCore&, BusDevice& device, PUSB_BUS_INTERFACE_USBDI_V1 busInterface) {
    *busInterface = {};
    busInterface->Size = sizeof(USB_BUS_INTERFACE_USBDI_V1);
    busInterface->Version = USB_BUSIF_USBDI_VERSION_1;
    busInterface->BusContext = &device;
    busInterface->InterfaceReference = &BusInterfaceReference;
    busInterface->InterfaceDereference = &BusInterfaceDereference;
    busInterface->GetUSBDIVersion = &GetUsbdiVersion;
    busInterface->QueryBusTime = &QueryBusTime;
    busInterface->SubmitIsoOutUrb = &SubmitIsoOutUrb;
    busInterface->QueryBusInformation = &QueryBusInformation;
    busInterface->IsDeviceHighSpeed = &IsDeviceHighSpeed;
}

NTSTATUS PdoDispatch(PDEVICE_OBJECT pdo, PIRP irp) {
    BusDevice& device = *DeviceOf(pdo);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    switch (stack->MajorFunction) {
    case IRP_MJ_PNP: return PnpRequest(device, irp);
    case IRP_MJ_POWER: return PowerRequest(device, irp);
    case IRP_MJ_INTERNAL_DEVICE_CONTROL:
        for (const ControlRow& row : kControlRows)
            if (row.code == stack->Parameters.DeviceIoControl.IoControlCode) return row.handler(device, irp);
        return CompleteNow(irp, STATUS_INVALID_DEVICE_REQUEST);
    default: return CompleteNow(irp, STATUS_INVALID_DEVICE_REQUEST);
    }
}

}  // namespace usb::detail
