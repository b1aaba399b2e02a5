/*
 * Sends power IRPs to device stacks and keeps two per-machine tables beside them: recorded device
 * power states, and refusals set in advance. A request passes argument checks, the refusal table
 * and IRP allocation, and ends in FinishPowerRequest, which reports to the requester and frees the
 * IRP and its record. PoRequestPowerIrp and PoCallDriver share SendPower, which picks between a
 * direct call and the worker's queue. Each table has its own mutex, while the queue is guarded by
 * the machine's dispatcher lock.
 */
#include "platform/io/power_manager.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/io/device_object.h"
#include "platform/io/irp.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel_failure.h"
#include "platform/kernel/list_entry.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/queue_thread.h"

namespace io {
namespace {

struct PowerRequest {
    PDEVICE_OBJECT device;
    UCHAR minor;
    POWER_STATE state;
    PREQUEST_POWER_COMPLETE completion;
    PVOID context;
};

// Runs as the IRP's finish routine, set by PoRequestPowerIrp. The completion gets the device the
// requester named, not the top of the stack the IRP was sent to.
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

// Refusals set by RefusePowerRequests, per machine.
struct PowerRefusals {
    struct Refusal {
        NTSTATUS status;
        int times;
    };
    std::mutex lock;
    std::map<PDEVICE_OBJECT, Refusal> refusals;

    // The status the next request for `device` is refused with, if any.
    std::optional<NTSTATUS> Take(PDEVICE_OBJECT device) {
        std::lock_guard guard(lock);
        auto found = refusals.find(device);
        if (found == refusals.end()) return std::nullopt;
        const NTSTATUS status = found->second.status;
        // RefusePowerRequests stores only positive counts, so this reaches exactly 0: with times
        // 2, the first call leaves 1, the second erases the entry and the third finds none.
        if (--found->second.times == 0) refusals.erase(found);
        return status;
    }
};

// One power IRP on its way to a pagable device from above PASSIVE_LEVEL.
struct DeferredCall {
    LIST_ENTRY entry;
    PDEVICE_OBJECT device;  // referenced until the call
    PIRP irp;
};

// The call owns its record: freed once run, or when the machine's end drops it.
kernel::QueuedCall TakeDeferredCallLocked(PLIST_ENTRY entry) {
    return kernel::QueuedCall{
        .invoke =
            [](const kernel::QueuedCall& queued) {
                std::unique_ptr<DeferredCall> call(static_cast<DeferredCall*>(queued.arguments[0]));
                (void)IoCallDriver(call->device, call->irp);
                ObDereferenceObject(call->device);
            },
        .arguments = {CONTAINING_RECORD(entry, DeferredCall, entry), nullptr, nullptr, nullptr},
        .drop = [](const kernel::QueuedCall& queued) { delete static_cast<DeferredCall*>(queued.arguments[0]); }};
}

// The power manager's worker thread: it sends power IRPs at PASSIVE_LEVEL
// to stacks that may page, in the order they were asked for.
class PowerWorker {
public:
    explicit PowerWorker(kernel::Machine& machine)
        : thread_(machine, PASSIVE_LEVEL, "power worker", &TakeDeferredCallLocked) {}

    void Queue(PDEVICE_OBJECT device, PIRP irp) {
        // PoRequestPowerIrp drops its own reference as soon as SendPower returns, which may be
        // before the worker gets to this call.
        ObReferenceObject(device);
        auto* call = new DeferredCall{{}, device, irp};
        std::lock_guard guard(thread_.MachineClock().DispatcherLock());
        thread_.InsertTailLocked(&call->entry);
    }

private:
    kernel::QueueThread thread_;
};

bool MustDefer(PDEVICE_OBJECT device) {
    // Both must hold: at DISPATCH_LEVEL a device without DO_POWER_PAGABLE is still called
    // directly, and at PASSIVE_LEVEL so is one with it.
    return KeGetCurrentIrql() > PASSIVE_LEVEL && (device->Flags & DO_POWER_PAGABLE) != 0;
}

// Sends a power IRP now or, when the device pages and the caller is above
// PASSIVE_LEVEL, from the worker; STATUS_PENDING then.
NTSTATUS SendPower(PDEVICE_OBJECT device, PIRP irp) {
    if (!MustDefer(device)) return IoCallDriver(device, irp);
    kernel::CurrentMachine().Get<PowerWorker>().Queue(device, irp);
    return STATUS_PENDING;
}

}  // namespace

DEVICE_POWER_STATE RecordedDevicePowerState(PDEVICE_OBJECT device) {
    auto& states = kernel::CurrentMachine().Get<PowerStates>();
    std::lock_guard guard(states.lock);
    auto found = states.states.find(device);
    return found == states.states.end() ? PowerDeviceD0 : found->second;
}

void RefusePowerRequests(PDEVICE_OBJECT device, NTSTATUS status, int times) {
    // PoRequestPowerIrp returns this status unchanged, so a success code would look like an
    // accepted request whose completion never comes.
    if (NT_SUCCESS(status)) kernel::Fail("RefusePowerRequests: a refusal needs an error status");
    auto& refusals = kernel::CurrentMachine().Get<PowerRefusals>();
    std::lock_guard guard(refusals.lock);
    // Zero or less lifts a refusal still in force; a positive count replaces what is left of it.
    if (times <= 0) {
        refusals.refusals.erase(device);
        return;
    }
    refusals.refusals[device] = {status, times};
}

}  // namespace io

NTSTATUS PoRequestPowerIrp(PDEVICE_OBJECT DeviceObject, UCHAR MinorFunction, POWER_STATE PowerState,
                           PREQUEST_POWER_COMPLETE CompletionFunction, PVOID Context, PIRP* Irp) {
    kernel::AssertIrqlAtMost(DISPATCH_LEVEL, __func__);
    if (DeviceObject == nullptr) return STATUS_INVALID_PARAMETER;
    if (MinorFunction != IRP_MN_SET_POWER && MinorFunction != IRP_MN_QUERY_POWER)
        kernel::Fail("PoRequestPowerIrp: minor function 0x%02X is not modelled (wait-wake, sequence)",
                     static_cast<unsigned>(MinorFunction));
    if (PowerState.DeviceState <= PowerDeviceUnspecified || PowerState.DeviceState >= PowerDeviceMaximum)
        kernel::Fail("PoRequestPowerIrp: device power state %d is not a device state",
                     static_cast<int>(PowerState.DeviceState));
    // Checked after the arguments, so a bad call uses up no refusal, and before any allocation, so
    // there is nothing to undo. The lookup is by the device named, not the top of its stack.
    if (const auto refused = kernel::CurrentMachine().Get<io::PowerRefusals>().Take(DeviceObject)) return *refused;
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
    // Stored before sending: the IRP may complete and be freed inside SendPower, so it must not be
    // touched once the completion has run.
    if (Irp != nullptr) *Irp = irp;
    (void)io::SendPower(top, irp);
    ObDereferenceObject(top);
    // The result of SendPower is dropped: even a request that has already failed in a driver
    // answers STATUS_PENDING, and its outcome goes to the completion.
    return STATUS_PENDING;
}

NTSTATUS PoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    kernel::AssertIrqlAtMost(DISPATCH_LEVEL, __func__);
    // The caller must have set up the next stack location already, as this check reads it.
    if (IoGetNextIrpStackLocation(Irp)->MajorFunction != IRP_MJ_POWER)
        kernel::Fail("PoCallDriver with an IRP that is not a power IRP");
    return io::SendPower(DeviceObject, Irp);
}

// Does nothing: no power IRP here is held back until an earlier one is finished.
VOID PoStartNextPowerIrp(PIRP Irp) { (void)Irp; }

POWER_STATE PoSetPowerState(PDEVICE_OBJECT DeviceObject, POWER_STATE_TYPE Type, POWER_STATE State) {
    POWER_STATE previous{};
    // A system state is not recorded; the caller gets a zeroed state back.
    if (Type != DevicePowerState) return previous;
    auto& states = kernel::CurrentMachine().Get<io::PowerStates>();
    std::lock_guard guard(states.lock);
    // A device starts at D0 on its first call: recording D3 then returns D0, and recording D0 next
    // returns D3.
    auto [entry, added] = states.states.try_emplace(DeviceObject, PowerDeviceD0);
    previous.DeviceState = entry->second;
    entry->second = State.DeviceState;
    return previous;
}
