// The power manager: power IRPs reach a pagable stack at PASSIVE_LEVEL
// whoever asks, the machine sleeps and wakes stack by stack, and the
// listeners hear of it around the stacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/io/device_object.h"
#include "platform/io/irp.h"
#include "platform/io/object_manager.h"
#include "platform/io/pnp_manager.h"
#include "platform/io/power_manager.h"
#include "platform/io/system_power.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/pool.h"
#include "tests/fakes/machine_modes.h"

namespace io {
namespace {

// What one power IRP looked like when it reached a toy stack.
struct Seen {
    int stack;
    UCHAR minor;
    POWER_STATE_TYPE type;
    int state;  // the system or device state
    KIRQL irql;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* out) {
    *out << "{stack " << seen.stack << ", minor " << int(seen.minor) << (seen.type == SystemPowerState ? ", S" : ", D")
         << seen.state << ", irql " << int(seen.irql) << "}";
}

std::vector<std::string> gLog;  // IRPs and listener calls, in order
std::vector<Seen> gSeen;
int gRefusingStack = -1;  // this stack refuses system queries

struct PowerToy {
    int index;
    PDEVICE_OBJECT lower;
};

NTSTATUS PassDown(PowerToy& toy, PIRP irp) {
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(toy.lower, irp);
}

NTSTATUS PowerToyPnp(PDEVICE_OBJECT device, PIRP irp) {
    auto& toy = *static_cast<PowerToy*>(device->DeviceExtension);
    if (IoGetCurrentIrpStackLocation(irp)->MinorFunction == IRP_MN_REMOVE_DEVICE) {
        irp->IoStatus.Status = STATUS_SUCCESS;
        const NTSTATUS status = PassDown(toy, irp);
        IoDetachDevice(toy.lower);
        IoDeleteDevice(device);
        return status;
    }
    if (IoGetCurrentIrpStackLocation(irp)->MinorFunction == IRP_MN_START_DEVICE) irp->IoStatus.Status = STATUS_SUCCESS;
    return PassDown(toy, irp);
}

NTSTATUS PowerToyPower(PDEVICE_OBJECT device, PIRP irp) {
    auto& toy = *static_cast<PowerToy*>(device->DeviceExtension);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const POWER_STATE_TYPE type = stack->Parameters.Power.Type;
    const int state = type == SystemPowerState ? static_cast<int>(stack->Parameters.Power.State.SystemState)
                                               : static_cast<int>(stack->Parameters.Power.State.DeviceState);
    gSeen.push_back({toy.index, stack->MinorFunction, type, state, KeGetCurrentIrql()});
    gLog.push_back(std::string(stack->MinorFunction == IRP_MN_QUERY_POWER ? "query" : "set") + " " +
                   std::to_string(toy.index) + (type == SystemPowerState ? " S" : " D") + std::to_string(state - 1));
    if (stack->MinorFunction == IRP_MN_QUERY_POWER && toy.index == gRefusingStack) {
        PoStartNextPowerIrp(irp);
        irp->IoStatus.Status = STATUS_UNSUCCESSFUL;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_UNSUCCESSFUL;
    }
    PoStartNextPowerIrp(irp);
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoSkipCurrentIrpStackLocation(irp);
    return PoCallDriver(toy.lower, irp);
}

int gNextIndex = 0;

NTSTATUS PowerToyAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
    PDEVICE_OBJECT fdo = nullptr;
    NTSTATUS status = IoCreateDevice(driver, sizeof(PowerToy), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &fdo);
    if (!NT_SUCCESS(status)) return status;
    auto& toy = *static_cast<PowerToy*>(fdo->DeviceExtension);
    toy.index = gNextIndex++;
    toy.lower = IoAttachDeviceToDeviceStack(fdo, pdo);
    fdo->Flags |= DO_POWER_PAGABLE;
    fdo->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

NTSTATUS PowerToyDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    driver->DriverExtension->AddDevice = &PowerToyAddDevice;
    driver->MajorFunction[IRP_MJ_PNP] = &PowerToyPnp;
    driver->MajorFunction[IRP_MJ_POWER] = &PowerToyPower;
    return STATUS_SUCCESS;
}

// Deterministic time, and race-hunting time with every seed ORV_RACE_SEEDS
// names (machine_modes.h).
class PowerTest : public ::testing::TestWithParam<fakes::MachineMode> {
protected:
    void SetUp() override {
        GetParam().Apply(machine_);
        gLog.clear();
        gSeen.clear();
        gRefusingStack = -1;
        gNextIndex = 0;
        ASSERT_EQ(pnp().LoadDriver(u"powertoy", &PowerToyDriverEntry, &driver_), STATUS_SUCCESS);
        for (int i = 0; i < 2; ++i) {
            DeviceIdentity identity;
            identity.hardwareIds = {u"ROOT\\POWERTOY"};
            identity.instanceId = u"000" + std::u16string(1, char16_t(u'0' + i));
            pdos_.push_back(pnp().CreateRootDevice(identity));
            ASSERT_EQ(pnp().StartDevice(pdos_.back(), driver_), STATUS_SUCCESS);
        }
        gSeen.clear();
    }
    void TearDown() override {
        for (PDEVICE_OBJECT pdo : pdos_) pnp().RemoveDevice(pdo);
        pnp().UnloadDriver(driver_);
        EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
        EXPECT_EQ(machine_.Get<ObjectLedger>().Live(ObjectKind::Device), 0);  // the sleep held none back
    }
    PnpManager& pnp() { return machine_.Get<PnpManager>(); }
    SystemPower& power() { return machine_.Get<SystemPower>(); }

    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    PDRIVER_OBJECT driver_ = nullptr;
    std::vector<PDEVICE_OBJECT> pdos_;
};

struct Completion {
    int calls = 0;
    NTSTATUS status = STATUS_PENDING;
    KIRQL irql = HIGH_LEVEL;
};

VOID RecordCompletion(PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID context, PIO_STATUS_BLOCK status) {
    auto* completion = static_cast<Completion*>(context);
    ++completion->calls;
    completion->status = status->Status;
    completion->irql = KeGetCurrentIrql();
}

// A device request made at PASSIVE_LEVEL goes down at once; one made at
// DISPATCH_LEVEL (an idle completion asking for D0) reaches the pagable
// stack from the power manager's worker, at PASSIVE_LEVEL.
TEST_P(PowerTest, ADeviceRequestReachesAPagableStackAtPassiveLevel) {
    for (KIRQL asker : {KIRQL(PASSIVE_LEVEL), KIRQL(DISPATCH_LEVEL)}) {
        SCOPED_TRACE(int(asker));
        gSeen.clear();
        Completion completion;
        POWER_STATE d2{};
        d2.DeviceState = PowerDeviceD2;
        KIRQL old = 0;
        KeRaiseIrql(asker, &old);
        EXPECT_EQ(PoRequestPowerIrp(pdos_[0], IRP_MN_SET_POWER, d2, &RecordCompletion, &completion, nullptr),
                  STATUS_PENDING);
        KeLowerIrql(old);
        machine_.Get<kernel::Clock>().Settle();
        EXPECT_EQ(completion.calls, 1);
        EXPECT_EQ(completion.status, STATUS_SUCCESS);
        EXPECT_EQ(completion.irql, PASSIVE_LEVEL);
        EXPECT_EQ(gSeen, (std::vector<Seen>{{0, IRP_MN_SET_POWER, DevicePowerState, PowerDeviceD2, PASSIVE_LEVEL}}));
    }
}

// A power manager short of resources refuses the set number of requests
// for the device at once: nothing reaches the stack and no completion
// runs; the next request goes down again.
TEST_P(PowerTest, ARefusedRequestFailsAtOnceAndSendsNothing) {
    gSeen.clear();
    Completion completion;
    POWER_STATE d0{};
    d0.DeviceState = PowerDeviceD0;
    RefusePowerRequests(pdos_[0], STATUS_INSUFFICIENT_RESOURCES, 2);
    for (int refused = 0; refused < 2; ++refused) {
        EXPECT_EQ(PoRequestPowerIrp(pdos_[0], IRP_MN_SET_POWER, d0, &RecordCompletion, &completion, nullptr),
                  STATUS_INSUFFICIENT_RESOURCES);
    }
    machine_.Get<kernel::Clock>().Settle();
    EXPECT_EQ(completion.calls, 0);
    EXPECT_TRUE(gSeen.empty());
    EXPECT_EQ(PoRequestPowerIrp(pdos_[0], IRP_MN_SET_POWER, d0, &RecordCompletion, &completion, nullptr),
              STATUS_PENDING);
    machine_.Get<kernel::Clock>().Settle();
    EXPECT_EQ(completion.calls, 1);
    EXPECT_EQ(gSeen.size(), 1u);
}

// Where Windows stops: a power IRP called straight into a pagable stack
// above PASSIVE_LEVEL, and requests the power manager does not make.
TEST_P(PowerTest, WrongPowerRequestsStopTheMachine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    POWER_STATE d0{};
    d0.DeviceState = PowerDeviceD0;
    EXPECT_DEATH(
        {
            PIRP irp = IoAllocateIrp(IoGetAttachedDevice(pdos_[0])->StackSize, FALSE);
            PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
            stack->MajorFunction = IRP_MJ_POWER;
            stack->MinorFunction = IRP_MN_SET_POWER;
            KIRQL old = 0;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            IoCallDriver(IoGetAttachedDevice(pdos_[0]), irp);
        },
        "a power IRP was sent to a DO_POWER_PAGABLE device above PASSIVE_LEVEL");
    EXPECT_DEATH(PoRequestPowerIrp(pdos_[0], IRP_MN_WAIT_WAKE, d0, nullptr, nullptr, nullptr),
                 "minor function 0x00 is not modelled");
    POWER_STATE none{};
    EXPECT_DEATH(PoRequestPowerIrp(pdos_[0], IRP_MN_SET_POWER, none, nullptr, nullptr, nullptr),
                 "device power state 0 is not a device state");
}

// Every started stack is asked, then told, the last started first; the
// wake tells them in start order. A refused query ends the sleep with S0
// to every stack asked so far, the refusing one too.
TEST_P(PowerTest, TheMachineAsksThenTellsEveryStackAndAVetoCancelsTheSleep) {
    struct Row {
        const char* name;
        int refusing;
        NTSTATUS status;
        std::vector<std::string> log;
    };
    const Row rows[] = {
        {"no veto",
         -1,
         STATUS_SUCCESS,
         {"query 0 S3", "query 1 S3", "listener GoingToSleep", "set 1 S3", "set 0 S3", "set 0 S0", "set 1 S0",
          "listener Woken"}},
        {"the second stack refuses",
         1,
         STATUS_UNSUCCESSFUL,
         {"query 0 S3", "query 1 S3", "set 0 S0", "set 1 S0"}},
        {"the first stack refuses", 0, STATUS_UNSUCCESSFUL, {"query 0 S3", "set 0 S0"}},
    };
    const int listener = power().AddListener([](SleepPhase phase) {
        gLog.push_back(phase == SleepPhase::GoingToSleep ? "listener GoingToSleep" : "listener Woken");
    });
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        gLog.clear();
        gRefusingStack = row.refusing;
        ASSERT_EQ(power().Sleep(PowerSystemSleeping3), row.status);
        EXPECT_EQ(power().State(), NT_SUCCESS(row.status) ? PowerSystemSleeping3 : PowerSystemWorking);
        if (NT_SUCCESS(row.status)) {
            EXPECT_EQ(power().Wake(), STATUS_SUCCESS);
        }
        EXPECT_EQ(power().State(), PowerSystemWorking);
        EXPECT_EQ(gLog, row.log);
    }
    power().RemoveListener(listener);
}

TEST_P(PowerTest, SleepAndWakeRefuseWhatTheMachineCannotDo) {
    gLog.clear();
    const SYSTEM_POWER_STATE notSleeping[] = {PowerSystemUnspecified, PowerSystemWorking, PowerSystemShutdown,
                                              PowerSystemMaximum};
    for (SYSTEM_POWER_STATE state : notSleeping) EXPECT_EQ(power().Sleep(state), STATUS_INVALID_PARAMETER) << state;
    EXPECT_EQ(power().Wake(), STATUS_INVALID_DEVICE_STATE);
    ASSERT_EQ(power().Sleep(PowerSystemSleeping1), STATUS_SUCCESS);
    EXPECT_EQ(power().Sleep(PowerSystemHibernate), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(power().Wake(), STATUS_SUCCESS);
    EXPECT_EQ(gLog, (std::vector<std::string>{"query 0 S1", "query 1 S1", "set 1 S1", "set 0 S1", "set 0 S0",
                                              "set 1 S0"}));
}

// A stack removed while the machine sleeps has nothing to wake; the device
// object the sleep held goes with the wake.
TEST_P(PowerTest, AStackRemovedWhileTheMachineSleepsIsNotWoken) {
    ASSERT_EQ(power().Sleep(PowerSystemSleeping3), STATUS_SUCCESS);
    ASSERT_EQ(pnp().RemoveDevice(pdos_[1]), STATUS_SUCCESS);
    pdos_.pop_back();
    gLog.clear();
    ASSERT_EQ(power().Wake(), STATUS_SUCCESS);
    EXPECT_EQ(gLog, std::vector<std::string>{"set 0 S0"});
}

std::string TimeName(const ::testing::TestParamInfo<fakes::MachineMode>& param) {
    return param.param.raceHunting ? "race_hunting_seed_" + std::to_string(param.param.seed)
                                   : std::string("deterministic");
}

INSTANTIATE_TEST_SUITE_P(Times, PowerTest, ::testing::ValuesIn(fakes::EveryMachineMode()), &TimeName);

}  // namespace
}  // namespace io
