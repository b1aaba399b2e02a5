#include "platform/io/power_manager.h"

#include <map>
#include <mutex>

#include "platform/io/device_object.h"
#include "platform/io/irp.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/machine.h"

namespace io {
namespace {

struct PowerRequest {
    PDEVICE_OBJECT device;
    UCHAR minor;
    POWER_STATE state;
    PREQUEST_POWER_COMPLETE completion;
    PVOID context;
};

void FinishPowerRequest(PIRP irp, PVOID context) {
    auto* request = static_cast<PowerRequest*>(context);
    IO_STATUS_BLOCK status = irp->IoStatus;
    if (request->completion != nullptr)
        request->completion(request->device, request->minor, request->state, request->context, &status);
    IoFreeIrp(irp);
    delete request;
}

// Device power states recorded by PoSetPowerState, per machine.
struct PowerStates {
    std::mutex lock;
    std::map<PDEVICE_OBJECT, DEVICE_POWER_STATE> states;
};

}  // namespace
}  // namespace io

NTSTATUS PoRequestPowerIrp(PDEVICE_OBJECT DeviceObject, UCHAR MinorFunction, POWER_STATE PowerState,
                           PREQUEST_POWER_COMPLETE CompletionFunction, PVOID Context, PIRP* Irp) {
    kernel::AssertIrqlAtMost(DISPATCH_LEVEL, __func__);
    if (DeviceObject == nullptr) return STATUS_INVALID_PARAMETER;
    if (MinorFunction != IRP_MN_SET_POWER && MinorFunction != IRP_MN_QUERY_POWER)
        return STATUS_INVALID_PARAMETER_2;  // wait-wake and sequence requests are not modelled
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(DeviceObject);
    PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
    if (irp == nullptr) {
        ObDereferenceObject(top);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = IRP_MJ_POWER;
    stack->MinorFunction = MinorFunction;
    stack->Parameters.Power.Type = DevicePowerState;
    stack->Parameters.Power.State = PowerState;
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    io::SetIrpFinish(irp, &io::FinishPowerRequest,
                     new io::PowerRequest{DeviceObject, MinorFunction, PowerState, CompletionFunction, Context});
    if (Irp != nullptr) *Irp = irp;
    (void)IoCallDriver(top, irp);
    ObDereferenceObject(top);
    return STATUS_PENDING;
}

NTSTATUS PoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp) { return IoCallDriver(DeviceObject, Irp); }

VOID PoStartNextPowerIrp(PIRP Irp) { (void)Irp; }

POWER_STATE PoSetPowerState(PDEVICE_OBJECT DeviceObject, POWER_STATE_TYPE Type, POWER_STATE State) {
    POWER_STATE previous{};
    if (Type != DevicePowerState) return previous;
    auto& states = kernel::CurrentMachine().Get<io::PowerStates>();
    std::lock_guard guard(states.lock);
    auto [entry, added] = states.states.try_emplace(DeviceObject, PowerDeviceD0);
    previous.DeviceState = entry->second;
    entry->second = State.DeviceState;
    return previous;
}
