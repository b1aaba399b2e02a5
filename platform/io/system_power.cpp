/*
 * Takes the machine from S0 to a sleeping state and back by sending system power IRPs to started
 * device stacks, one at a time, and telling listeners. Sleep queries the stacks, then sets them,
 * and hands the referenced list to asleep_; Wake takes it from there and releases it. lock_ guards
 * the shared fields but is let go while IRPs are sent and listeners run, with changing_ keeping a
 * second transition out meanwhile.
 */
#include "platform/io/system_power.h"

#include <algorithm>

#include "platform/io/device_object.h"
#include "platform/io/irp.h"
#include "platform/io/irp_wait.h"
#include "platform/io/pnp_manager.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/object_manager.h"

namespace io {

SystemPower::SystemPower(kernel::Machine& machine) : machine_(machine) {}

SYSTEM_POWER_STATE SystemPower::State() const {
    std::lock_guard guard(lock_);
    return state_;
}

int SystemPower::AddListener(Listener listener) {
    std::lock_guard guard(lock_);
    listeners_.push_back({nextId_, std::move(listener)});
    return nextId_++;
}

void SystemPower::RemoveListener(int id) {
    std::lock_guard guard(lock_);
    std::erase_if(listeners_, [id](const Entry& entry) { return entry.id == id; });
}

void SystemPower::Tell(SleepPhase phase) {
    std::vector<Entry> listeners;
    {
        // Copied so that listeners run without lock_: one that calls State() would otherwise
        // deadlock on it.
        std::lock_guard guard(lock_);
        listeners = listeners_;
    }
    for (const Entry& entry : listeners) entry.listener(phase);
}

NTSTATUS SystemPower::SendSystemPower(PDEVICE_OBJECT pdo, UCHAR minor, SYSTEM_POWER_STATE state) {
    PIRP irp = AllocateManagerIrp(pdo, IRP_MJ_POWER, minor, STATUS_NOT_SUPPORTED);
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->Parameters.Power.Type = SystemPowerState;
    stack->Parameters.Power.State.SystemState = state;
    stack->Parameters.Power.ShutdownType = PowerActionNone;
    const IO_STATUS_BLOCK result = SendAndWait(pdo, irp);
    IoFreeIrp(irp);
    return result.Status;
}

NTSTATUS SystemPower::Sleep(SYSTEM_POWER_STATE state) {
    PAGED_CODE();
    kernel::MachineScope scope(machine_);
    if (state < PowerSystemSleeping1 || state > PowerSystemHibernate) return STATUS_INVALID_PARAMETER;
    {
        std::lock_guard guard(lock_);
        // state_ changes only at the end of a transition, so it still reads S0 while another Sleep
        // runs; changing_ turns that caller away.
        if (state_ != PowerSystemWorking || changing_) return STATUS_INVALID_DEVICE_STATE;
        changing_ = true;
    }
    const std::vector<PDEVICE_OBJECT> stacks = machine_.Get<PnpManager>().StartedDevices();
    // A stack's device objects stay while it is asked and told.
    for (PDEVICE_OBJECT pdo : stacks) ObReferenceObject(pdo);
    std::vector<PDEVICE_OBJECT> asked;
    NTSTATUS status = STATUS_SUCCESS;
    for (PDEVICE_OBJECT pdo : stacks) {
        // Added before the query so that a refusal counts: with stacks A, B and C, if B refuses, A
        // and B are sent S0 and C hears nothing.
        asked.push_back(pdo);
        status = SendSystemPower(pdo, IRP_MN_QUERY_POWER, state);
        if (!NT_SUCCESS(status)) break;
    }
    if (!NT_SUCCESS(status)) {
        // The sleep is off: every stack asked, the refusing one too, hears
        // that the machine stays in S0.
        for (PDEVICE_OBJECT pdo : asked) (void)SendSystemPower(pdo, IRP_MN_SET_POWER, PowerSystemWorking);
        for (PDEVICE_OBJECT pdo : stacks) ObDereferenceObject(pdo);
        std::lock_guard guard(lock_);
        changing_ = false;
        return status;
    }
    // Comes after the last query, so a refused sleep never reaches the listeners.
    Tell(SleepPhase::GoingToSleep);
    // The last started first, as children sleep before their parents.
    for (auto pdo = stacks.rbegin(); pdo != stacks.rend(); ++pdo)
        (void)SendSystemPower(*pdo, IRP_MN_SET_POWER, state);
    std::lock_guard guard(lock_);
    // The references taken above pass to asleep_ and are dropped in Wake.
    asleep_ = stacks;
    state_ = state;
    changing_ = false;
    return STATUS_SUCCESS;
}

NTSTATUS SystemPower::Wake() {
    PAGED_CODE();
    kernel::MachineScope scope(machine_);
    std::vector<PDEVICE_OBJECT> stacks;
    {
        std::lock_guard guard(lock_);
        if (state_ == PowerSystemWorking || changing_) return STATUS_INVALID_DEVICE_STATE;
        changing_ = true;
        // Leaves asleep_ empty; its references are now this call's to drop, those of removed
        // stacks included.
        stacks.swap(asleep_);
    }
    PnpManager& pnp = machine_.Get<PnpManager>();
    for (PDEVICE_OBJECT pdo : stacks) {
        // A stack removed while the machine slept has nothing left to wake.
        if (pdo->AttachedDevice != nullptr && pnp.StateOf(pdo) == DeviceState::Started)
            (void)SendSystemPower(pdo, IRP_MN_SET_POWER, PowerSystemWorking);
        ObDereferenceObject(pdo);
    }
    {
        std::lock_guard guard(lock_);
        // Set before Tell, so a listener told Woken reads S0 from State().
        state_ = PowerSystemWorking;
        changing_ = false;
    }
    Tell(SleepPhase::Woken);
    return STATUS_SUCCESS;
}

}  // namespace io
