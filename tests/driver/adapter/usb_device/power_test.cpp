// The device's power: the selective-suspend setting, the idle notification
// and its hub callback (D2), the wake by a request from above (D0), and the
// idle IRP given back once whichever of cancellation and completion is last.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <list>
#include <cstring>
#include <mutex>
#include <thread>
#include <ostream>
#include <vector>

#include "device_fixture.h"
#include "driver/adapter/pool_tags.h"
#include "platform/io/device_property.h"
#include "platform/io/device_registry.h"
#include "platform/io/power_manager.h"
#include "platform/io/system_power.h"
#include "platform/kernel/system_time.h"
#include "platform/kernel/thread_state.h"
#include "platform/usb/usb_bus.h"
#include "platform/usb/usbdlib.h"
#include "sim/bus_headset.h"
#include "tests/fakes/first_call_gate.h"
#include "tests/fakes/machine_modes.h"
#include "tests/fakes/registry_value.h"

namespace usb_device_test {
namespace {

using namespace std::chrono_literals;

class PowerTest : public UsbDeviceTest {
protected:
    // The headset plugged once to learn its Device Parameters key, unplugged,
    // the value written (none when `type` is 0), then plugged into the same
    // port, where the PnP manager gives it the same instance.
    // `earlier` (when not empty) is written as a REG_DWORD under the first
    // hardware id, the one with the revision, which names no Enum key of
    // its own.
    void PlugWithSetting(ULONG type, std::vector<uint8_t> data, std::vector<uint8_t> earlier = {}) {
        ASSERT_EQ(driver_.PlugHeadset(sim::Uac1Headset()), STATUS_SUCCESS);
        const std::u16string path = io::DeviceRegistryPath(driver_.Pdo(), PLUGPLAY_REGKEY_DEVICE);
        WCHAR ids[256] = {};
        ULONG idBytes = 0;
        ASSERT_EQ(IoGetDeviceProperty(driver_.Pdo(), DevicePropertyHardwareID, sizeof(ids) - 4, ids, &idBytes),
                  STATUS_SUCCESS);
        driver_.Unplug();
        clock().Settle();
        if (type != 0) SetValueAt(path, type, data);
        if (!earlier.empty()) {
            // "...\Enum\<device id>\<instance>\Device Parameters" with the first id.
            const std::u16string enumRoot = u"\\Enum\\";
            const size_t idStart = path.find(enumRoot) + enumRoot.size();
            const size_t instanceStart = path.rfind(u'\\', path.rfind(u'\\') - 1);
            SetValueAt(path.substr(0, idStart) + std::u16string(ids) + path.substr(instanceStart), REG_DWORD,
                       earlier);
        }
        ASSERT_EQ(driver_.PlugHeadset(sim::Uac1Headset(), fakes::DriverUnderPnp::Port::Same), STATUS_SUCCESS);
    }
    void SetValueAt(const std::u16string& path, ULONG type, const std::vector<uint8_t>& data) {
        ASSERT_EQ(fakes::WriteRegistryValue(path, u"SelectiveSuspendEnabled", type, data), STATUS_SUCCESS);
    }
    CUsbAudioDevice* Device() { return static_cast<CUsbAudioDevice*>(Adapter()); }
    usb::UsbBus& Bus() { return machine_.Get<usb::UsbBus>(); }
    size_t CountCalls(const std::string& call) {
        return static_cast<size_t>(std::count(log().calls.begin(), log().calls.end(), call));
    }
};

struct SettingRow {
    const char* name;
    ULONG type;  // 0: no value
    std::vector<uint8_t> data;
    bool enabled;
    std::vector<uint8_t> earlier{};  // under the earlier hardware id
};
void PrintTo(const SettingRow& row, std::ostream* out) { *out << row.name; }

class SelectiveSuspendSetting : public PowerTest, public testing::WithParamInterface<SettingRow> {};

// Only a number that fits 4 bytes enables it; text and longer values leave
// the default (disabled), and with it no timer and no idle request.
TEST_P(SelectiveSuspendSetting, ReadFromDeviceParameters) {
    const SettingRow& row = GetParam();
    PlugWithSetting(row.type, row.data, row.earlier);
    EXPECT_EQ(Device()->SelectiveSuspendEnabled(), row.enabled);
    clock().Advance(11s);
    clock().Settle();
    EXPECT_EQ(Bus().PendingRequests(driver_.Pdo()), row.enabled ? 1u : 0u);
    ULONG value = 0xAAAAAAAA;
    EXPECT_EQ(Device()->ReadSelectiveSuspend(7, sizeof(value), &value), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(value, 0xAAAAAAAAu);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SelectiveSuspendSetting,
    testing::Values(SettingRow{"Absent", 0, {}, false}, SettingRow{"DwordZero", REG_DWORD, {0, 0, 0, 0}, false},
                    SettingRow{"DwordOne", REG_DWORD, {1, 0, 0, 0}, true},
                    SettingRow{"TwoBytes", REG_BINARY, {1, 0}, true},
                    SettingRow{"Text", REG_SZ, {'1', 0, 0, 0}, false},
                    SettingRow{"TooLong", REG_BINARY, {1, 0, 0, 0, 0, 0, 0, 0}, false},
                    // The later hardware id's find overwrites the earlier one's.
                    SettingRow{"LaterIdDisables", REG_DWORD, {0, 0, 0, 0}, false, {1, 0, 0, 0}},
                    SettingRow{"LaterIdEnables", REG_DWORD, {1, 0, 0, 0}, true, {0, 0, 0, 0}},
                    SettingRow{"OnlyEarlierId", 0, {}, true, {1, 0, 0, 0}}),
    [](const testing::TestParamInfo<SettingRow>& row) { return std::string(row.param.name); });

// The variant hears of a power-down while the bus still has the device in
// D0 (the IRP goes down after it) and with the 1 ms resolution still set;
// of a power-up once the bus has completed it, before the resolution is
// set again. The same for an idle suspend and for the machine's sleep.
TEST_F(PowerTest, PowerChangesReachTheVariantInOrder) {
    PlugWithSetting(REG_DWORD, {1, 0, 0, 0});
    PDEVICE_OBJECT pdo = driver_.Pdo();
    log().powerWitness = [&] {
        return "bus D" + std::to_string(Bus().PowerStateOf(pdo) - PowerDeviceD0) + ", " +
               (clock().TimerResolution() == kDefaultTimerResolution ? "default" : "1 ms");
    };
    log().calls.clear();
    Bus().SuspendWhenIdle(pdo, true);
    ASSERT_TRUE(fakes::AdvanceUntil(clock(), [&] { return Bus().PowerStateOf(pdo) == PowerDeviceD2; }, 6s));
    clock().Settle();
    Bus().SuspendWhenIdle(pdo, false);
    EXPECT_EQ(Adapter()->WaitReady(), STATUS_SUCCESS);
    clock().Settle();
    auto& power = machine_.Get<io::SystemPower>();
    ASSERT_EQ(power.Sleep(PowerSystemSleeping3), STATUS_SUCCESS);
    clock().Settle();
    ASSERT_EQ(power.Wake(), STATUS_SUCCESS);
    clock().Settle();
    log().powerWitness = nullptr;
    EXPECT_EQ(log().calls, (std::vector<std::string>{"power D2 (bus D0, 1 ms)", "power D0 (bus D0, default)",
                                                     "power D3 (bus D0, 1 ms)", "power D0 (bus D0, default)"}));
}

// The power manager refuses the D0 request at once: requests from above
// do not each wait out their bound for a power-up that never comes.
TEST_F(PowerTest, ARefusedPowerUpLeavesRequestsFree) {
    PlugWithSetting(REG_DWORD, {1, 0, 0, 0});
    PDEVICE_OBJECT pdo = driver_.Pdo();
    Bus().SuspendWhenIdle(pdo, true);
    ASSERT_TRUE(fakes::AdvanceUntil(clock(), [&] { return Bus().PowerStateOf(pdo) == PowerDeviceD2; }, 6s));
    clock().Settle();
    Bus().SuspendWhenIdle(pdo, false);
    io::RefusePowerRequests(pdo, STATUS_INSUFFICIENT_RESOURCES, 1);
    for (int request = 0; request < 2; ++request) {
        SCOPED_TRACE(request);
        const kernel::Ticks start = clock().Now();
        EXPECT_EQ(Adapter()->WaitReady(), STATUS_SUCCESS);
        EXPECT_LT(clock().Now() - start, 100 * kernel::kTicksPerMillisecond);
    }
    clock().Settle();
    EXPECT_EQ(Bus().PowerStateOf(pdo), PowerDeviceD2);
    EXPECT_EQ(Bus().UrbsRefusedOutsideD0(pdo), 0u);
}

// A request from above cancels the held notification. The IRP has two
// releases, the cancel's and the completion's: a hub that completes the
// cancelled IRP from its DPC lets the completion give it back last; one that
// completes it inside its cancel routine, the cancel. Either way it is freed
// once (the pool ledger at teardown; ASan), the request does not wait, and
// the next cycle sends a new notification.
TEST_F(PowerTest, TheIdleIrpIsGivenBackOnceWhicheverSideIsLast) {
    PlugWithSetting(REG_DWORD, {1, 0, 0, 0});
    PDEVICE_OBJECT pdo = driver_.Pdo();
    for (bool atOnce : {false, true}) {
        SCOPED_TRACE(atOnce ? "completed inside the cancel" : "completed from the hub's DPC");
        Bus().CompleteCancelledAtOnce(pdo, atOnce);
        ASSERT_TRUE(fakes::AdvanceUntil(clock(), [&] { return Bus().PendingRequests(pdo) == 1; }, 7s));
        const kernel::Ticks start = clock().Now();
        EXPECT_EQ(Adapter()->WaitReady(), STATUS_SUCCESS);
        EXPECT_LT(clock().Now() - start, 100 * kernel::kTicksPerMillisecond);
        clock().Settle();
        EXPECT_EQ(Bus().PendingRequests(pdo), 0u);
        EXPECT_EQ(Bus().PowerStateOf(pdo), PowerDeviceD0);
    }
}

// The hub calls back but the device cannot ask for D2 (no memory for the
// wait, the power manager refusing at once): it withdraws its notification,
// so the hub never suspends a device the driver believes in D0. The next
// cycle sends a new one.
TEST_F(PowerTest, AnIdleCallbackThatCannotPowerDownWithdrawsTheNotification) {
    enum class Fails { Allocation, PowerRequest };
    PlugWithSetting(REG_DWORD, {1, 0, 0, 0});
    PDEVICE_OBJECT pdo = driver_.Pdo();
    for (Fails fails : {Fails::Allocation, Fails::PowerRequest}) {
        SCOPED_TRACE(fails == Fails::Allocation ? "allocation" : "power request");
        ASSERT_TRUE(fakes::AdvanceUntil(clock(), [&] { return Bus().PendingRequests(pdo) == 1; }, 7s));
        if (fails == Fails::Allocation) pool_.FailNthAllocationOfTag(pool_tags::kUsbDevice, 1);
        if (fails == Fails::PowerRequest) io::RefusePowerRequests(pdo, STATUS_INSUFFICIENT_RESOURCES, 1);
        log().calls.clear();
        ASSERT_TRUE(Bus().InvokeIdleCallback(pdo));
        clock().Settle();
        pool_.ClearInjectedFailures();
        EXPECT_EQ(Bus().PendingRequests(pdo), 0u);
        EXPECT_EQ(Bus().PowerStateOf(pdo), PowerDeviceD0);
        EXPECT_TRUE(log().calls.empty());
    }
    ASSERT_TRUE(fakes::AdvanceUntil(clock(), [&] { return Bus().PendingRequests(pdo) == 1; }, 7s));
}

// Idle is no request running and no stream: a request on its way to the
// headset keeps the device busy until it is back.
TEST_F(PowerTest, ARequestOnItsWayIsNotIdle) {
    PlugWithSetting(REG_DWORD, {1, 0, 0, 0});
    std::vector<bool> idleWhileServed;
    sim::HeadsetDevice& headset = driver_.Headset()->Device();
    {
        std::lock_guard guard(driver_.Headset()->Lock());
        headset.Faults().StallMatching([&](const sim::SetupPacket&) {
            idleWhileServed.push_back(Device()->IsIdle());
            return false;
        });
    }
    EXPECT_TRUE(Device()->IsIdle());
    UCHAR descriptor[18] = {};
    URB urb{};
    UsbBuildGetDescriptorRequest(&urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), USB_DEVICE_DESCRIPTOR_TYPE, 0, 0,
                                 descriptor, nullptr, sizeof(descriptor), nullptr);
    EXPECT_EQ(Io()->SubmitUrbSync(&urb), STATUS_SUCCESS);
    {
        std::lock_guard guard(driver_.Headset()->Lock());
        headset.Faults().Clear();
    }
    EXPECT_EQ(idleWhileServed, std::vector<bool>{false});
    EXPECT_TRUE(Device()->IsIdle());
}

class SuspendRoad : public PowerTest, public testing::WithParamInterface<fakes::MachineMode> {
protected:
    void SetUp() override {
        GetParam().Apply(machine_);
        PowerTest::SetUp();
    }
};

// Idle for 5 s: the idle request goes down; the hub suspends the device (D2,
// URBs refused). A request from above cancels the notification and comes
// back with the device in D0 and its controls set again; the IRP is given
// back once whichever side is last (the ledger is checked at teardown).
TEST_P(SuspendRoad, IdleSuspendThenWakeByRequest) {
    PlugWithSetting(REG_DWORD, {1, 0, 0, 0});
    PDEVICE_OBJECT pdo = driver_.Pdo();
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        Bus().SuspendWhenIdle(pdo, true);
        log().calls.clear();
        // The completion re-armed the timer: the cycle repeats. A
        // notification sent while the hub did not suspend is held: the hub
        // calls it back now.
        Bus().InvokeIdleCallback(pdo);
        ASSERT_TRUE(fakes::AdvanceUntil(clock(), [&] { return Bus().PowerStateOf(pdo) == PowerDeviceD2; }, 7s));
        clock().Settle();
        EXPECT_EQ(CountCalls("power D2"), 1u);
        EXPECT_EQ(clock().TimerResolution(), kDefaultTimerResolution);
        // Race-hunting time runs on while the test looks: the hub must not
        // suspend the device again behind its back.
        Bus().SuspendWhenIdle(pdo, false);
        EXPECT_EQ(Adapter()->WaitReady(), STATUS_SUCCESS);
        ASSERT_TRUE(fakes::AdvanceUntil(clock(), [&] { return Bus().PowerStateOf(pdo) == PowerDeviceD0; }, 1s));
        clock().Settle();
        EXPECT_EQ(CountCalls("power D0"), 1u);
        EXPECT_NE(clock().TimerResolution(), kDefaultTimerResolution);
        EXPECT_EQ(Bus().UrbsRefusedOutsideD0(pdo), 0u);
    }
}

// A request from above while the notification is held (no suspend yet):
// cancelled, no power change, given back once.
TEST_P(SuspendRoad, RequestCancelsHeldNotification) {
    PlugWithSetting(REG_DWORD, {1, 0, 0, 0});
    PDEVICE_OBJECT pdo = driver_.Pdo();
    ASSERT_TRUE(fakes::AdvanceUntil(clock(), [&] { return Bus().PendingRequests(pdo) == 1; }, 7s));
    // A second submission while one is pending changes nothing.
    EXPECT_EQ(Device()->SubmitIdleNotification(), STATUS_DEVICE_BUSY);
    EXPECT_EQ(Bus().PendingRequests(pdo), 1u);
    log().calls.clear();
    const kernel::Ticks start = clock().Now();
    EXPECT_EQ(Adapter()->WaitReady(), STATUS_SUCCESS);
    clock().Settle();
    // Race-hunting time runs on while the test looks (the next notification
    // may already be held): exact times only in deterministic time.
    if (!GetParam().raceHunting) {
        EXPECT_LT(clock().Now() - start, 100 * kernel::kTicksPerMillisecond);
        EXPECT_EQ(Bus().PendingRequests(pdo), 0u);
    }
    EXPECT_EQ(Bus().PowerStateOf(pdo), PowerDeviceD0);
    EXPECT_EQ(CountCalls("power D0") + CountCalls("power D2"), 0u);
}

// The hub ends the notification itself, before any request from above: the
// completion gives the IRP back alone, asks for D0 only when the device is
// away and the hub did not refuse selective suspend, and re-arms the timer.
// A request from above then finds nothing to cancel and does not wait.
TEST_P(SuspendRoad, TheHubEndsTheNotificationFirst) {
    struct EndRow {
        const char* name;
        bool suspended;  // the hub called back first (D2)
        NTSTATUS status;
        DEVICE_POWER_STATE after;
    };
    const EndRow rows[] = {
        {"held, success", false, STATUS_SUCCESS, PowerDeviceD0},
        {"held, failure", false, STATUS_UNSUCCESSFUL, PowerDeviceD0},
        {"suspended, failure", true, STATUS_UNSUCCESSFUL, PowerDeviceD0},
        {"suspended, not supported", true, STATUS_NOT_SUPPORTED, PowerDeviceD2},
    };
    PlugWithSetting(REG_DWORD, {1, 0, 0, 0});
    PDEVICE_OBJECT pdo = driver_.Pdo();
    for (const EndRow& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(fakes::AdvanceUntil(clock(), [&] { return Bus().PendingRequests(pdo) == 1; }, 7s));
        if (row.suspended) {
            ASSERT_TRUE(Bus().InvokeIdleCallback(pdo));
            ASSERT_TRUE(fakes::AdvanceUntil(clock(), [&] { return Bus().PowerStateOf(pdo) == PowerDeviceD2; }, 1s));
        }
        clock().Settle();
        log().calls.clear();
        ASSERT_TRUE(Bus().CompleteIdleNotification(pdo, row.status));
        clock().Settle();
        EXPECT_EQ(Bus().PowerStateOf(pdo), row.after);
        EXPECT_EQ(CountCalls("power D0"), row.suspended && row.after == PowerDeviceD0 ? 1u : 0u);
        if (!GetParam().raceHunting) {
            EXPECT_EQ(Bus().PendingRequests(pdo), 0u);
            const kernel::Ticks start = clock().Now();
            EXPECT_EQ(Adapter()->WaitReady(), STATUS_SUCCESS);
            EXPECT_LT(clock().Now() - start, 100 * kernel::kTicksPerMillisecond);
        }
        if (row.after != PowerDeviceD0) {
            // Nothing is pending to be cancelled: the device stays away
            // until its stack asks for D0.
            POWER_STATE d0{};
            d0.DeviceState = PowerDeviceD0;
            ASSERT_EQ(PoRequestPowerIrp(pdo, IRP_MN_SET_POWER, d0, nullptr, nullptr, nullptr), STATUS_PENDING);
            ASSERT_TRUE(fakes::AdvanceUntil(clock(), [&] { return Bus().PowerStateOf(pdo) == PowerDeviceD0; }, 1s));
            clock().Settle();
        }
    }
    EXPECT_EQ(Bus().UrbsRefusedOutsideD0(pdo), 0u);
}

// A hub that refuses selective suspend: the device stays in D0, no D0 is
// asked for, requests do not wait, and the timer tries again.
TEST_P(SuspendRoad, RefusedNotificationAsksNoPowerUp) {
    PlugWithSetting(REG_DWORD, {1, 0, 0, 0});
    PDEVICE_OBJECT pdo = driver_.Pdo();
    Bus().RefuseIdleNotifications(pdo, true);
    log().calls.clear();
    clock().Advance(16s);
    clock().Settle();
    EXPECT_EQ(Bus().PowerStateOf(pdo), PowerDeviceD0);
    EXPECT_TRUE(log().calls.empty());
    const kernel::Ticks start = clock().Now();
    EXPECT_EQ(Adapter()->WaitReady(), STATUS_SUCCESS);
    if (!GetParam().raceHunting) {
        EXPECT_LT(clock().Now() - start, 100 * kernel::kTicksPerMillisecond);
    }
}

// A running stream keeps the device busy: the timer expires, nothing is sent.
TEST_P(SuspendRoad, StreamKeepsDeviceAwake) {
    PlugWithSetting(REG_DWORD, {1, 0, 0, 0});
    PDEVICE_OBJECT pdo = driver_.Pdo();
    Bus().SuspendWhenIdle(pdo, true);
    Io()->AddStream();
    clock().Advance(60s);
    clock().Settle();
    EXPECT_EQ(Bus().PendingRequests(pdo), 0u);
    EXPECT_EQ(Bus().PowerStateOf(pdo), PowerDeviceD0);
    EXPECT_EQ(Device()->SubmitIdleNotification(), STATUS_UNSUCCESSFUL);
    Io()->RemoveStream();
    ASSERT_TRUE(fakes::AdvanceUntil(clock(), [&] { return Bus().PowerStateOf(pdo) == PowerDeviceD2; }, 7s));
    clock().Settle();
    EXPECT_EQ(Device()->SubmitIdleNotification(), STATUS_POWER_STATE_INVALID);
    Adapter()->WaitReady();
    clock().Settle();
}

// Removal at each point of the cycle: the timer armed, the notification
// held by the hub, the device suspended. Teardown finds every pool block
// back and the timer resolution reset; nothing runs on a freed device.
TEST_P(SuspendRoad, RemovalAtEachPointOfTheCycle) {
    enum class Point { TimerArmed, NotificationHeld, Suspended };
    for (Point point : {Point::TimerArmed, Point::NotificationHeld, Point::Suspended}) {
        SCOPED_TRACE(static_cast<int>(point));
        PlugWithSetting(REG_DWORD, {1, 0, 0, 0});
        PDEVICE_OBJECT pdo = driver_.Pdo();
        if (point == Point::Suspended) Bus().SuspendWhenIdle(pdo, true);
        if (point == Point::NotificationHeld) {
            ASSERT_TRUE(fakes::AdvanceUntil(clock(), [&] { return Bus().PendingRequests(pdo) == 1; }, 7s));
        }
        if (point == Point::Suspended) {
            ASSERT_TRUE(fakes::AdvanceUntil(clock(), [&] { return Bus().PowerStateOf(pdo) == PowerDeviceD2; }, 7s));
        }
        driver_.Remove();
        clock().Advance(6s);
        clock().Settle();
        EXPECT_EQ(pool_.LeakReport(), "");
    }
}

// One thread held where it lowers its IRQL for the `holdAt`-th time (a spin
// lock just released), once: the window another thread must reach.
struct HeldLowering {
    explicit HeldLowering(int at) : holdAt(at) {}
    void Enter() { thread = std::this_thread::get_id(); }
    void Reached() {
        if (std::this_thread::get_id() == thread.load() && ++lowerings == holdAt) gate.Hold();
    }
    const int holdAt;
    std::atomic<std::thread::id> thread{};
    int lowerings = 0;  // only the held thread counts
    fakes::FirstCallGate gate;
};

// Race-hunting time, with threads held at the preemption points where the
// power paths' windows open. Whatever fails, the held threads are let go
// and joined before the fixture tears the machine down.
class SuspendRace : public PowerTest, public testing::WithParamInterface<fakes::MachineMode> {
protected:
    void SetUp() override {
        GetParam().Apply(machine_);
        PowerTest::SetUp();
    }
    void TearDown() override {
        clock().SetPreemptionPoint(nullptr);
        for (HeldLowering& held : held_) held.gate.Release();
        for (std::thread& thread : threads_)
            if (thread.joinable()) thread.join();
        PowerTest::TearDown();
    }
    // A thread to be held at its `lowering`-th preemption point; every hold
    // asked for is armed at once.
    HeldLowering& HoldAt(int lowering) {
        HeldLowering& held = held_.emplace_back(lowering);
        clock().SetPreemptionPoint([this] {
            for (HeldLowering& one : held_) one.Reached();
        });
        return held;
    }
    template <typename Body>
    std::thread& Start(HeldLowering* held, Body body) {
        threads_.emplace_back([this, held, body] {
            kernel::MachineScope threadScope(machine_);
            if (held != nullptr) held->Enter();
            body();
        });
        return threads_.back();
    }
    // Both stable: the held threads and the hook refer to them.
    std::list<HeldLowering> held_;
    std::list<std::thread> threads_;
};

// A request arrives between the submission publishing its IRP and looking
// again at the idle test: the request takes the IRP to cancel it, and the
// submission, finding the device busy, takes back nothing. The IRP is the
// request's to cancel and is freed by whichever side gives it back last,
// never under the cancel (AddressSanitizer, the pool ledger at teardown).
// The submission releases the power lock first to mark the request
// pending, then to publish the IRP; the request's cancel releases it once,
// having taken the IRP.
TEST_P(SuspendRace, ARequestInsideTheSubmissionsWindowCancelsAnIrpStillAlive) {
    ASSERT_EQ(driver_.PlugHeadset(sim::Uac1Headset()), STATUS_SUCCESS);
    HeldLowering& submitter = HoldAt(2);
    HeldLowering& requester = HoldAt(1);
    std::atomic<NTSTATUS> submitted{STATUS_PENDING};
    std::thread& submission = Start(&submitter, [&] { submitted = Device()->SubmitIdleNotification(); });
    ASSERT_TRUE(submitter.gate.WaitHeld());
    std::atomic<bool> served{false};
    std::thread& request = Start(&requester, [&] { served = Adapter()->WaitReady() == STATUS_SUCCESS; });
    ASSERT_TRUE(requester.gate.WaitHeld());
    submitter.gate.Release();
    submission.join();
    requester.gate.Release();
    request.join();
    EXPECT_EQ(submitted, STATUS_UNSUCCESSFUL);
    EXPECT_TRUE(served);
    EXPECT_EQ(Bus().PendingRequests(driver_.Pdo()), 0u);
    // Nothing is left pending: the next submission goes down.
    EXPECT_EQ(Device()->SubmitIdleNotification(), STATUS_PENDING);
    EXPECT_EQ(Bus().PendingRequests(driver_.Pdo()), 1u);
    EXPECT_EQ(Adapter()->WaitReady(), STATUS_SUCCESS);
}

// Two submissions while a request from above keeps the device busy: the
// first is held where it has taken its IRP back unsent, before giving it
// back. The request stays pending until the IRP is given back: a second
// submission inside that window finds it busy. Had it gone on, it would
// have reset the IRP's release count under the first, and one of the two
// IRPs would never be freed (LeakSanitizer, the pool ledger at teardown).
// The submission releases the power lock to mark the request pending, to
// publish the IRP and to take it back.
TEST_P(SuspendRace, ASubmissionWhileTheLastIrpIsGivenBackFindsTheRequestPending) {
    ASSERT_EQ(driver_.PlugHeadset(sim::Uac1Headset()), STATUS_SUCCESS);
    HeldLowering& requester = HoldAt(1);
    HeldLowering& submitter = HoldAt(3);
    std::atomic<bool> served{false};
    std::thread& request = Start(&requester, [&] { served = Adapter()->WaitReady() == STATUS_SUCCESS; });
    ASSERT_TRUE(requester.gate.WaitHeld());
    std::atomic<NTSTATUS> first{STATUS_PENDING};
    std::thread& submission = Start(&submitter, [&] { first = Device()->SubmitIdleNotification(); });
    ASSERT_TRUE(submitter.gate.WaitHeld());
    EXPECT_EQ(Device()->SubmitIdleNotification(), STATUS_DEVICE_BUSY);
    submitter.gate.Release();
    submission.join();
    requester.gate.Release();
    request.join();
    EXPECT_EQ(first, STATUS_UNSUCCESSFUL);
    EXPECT_TRUE(served);
    EXPECT_EQ(Device()->SubmitIdleNotification(), STATUS_PENDING);
    EXPECT_EQ(Adapter()->WaitReady(), STATUS_SUCCESS);
    clock().Settle();
    EXPECT_EQ(Bus().PendingRequests(driver_.Pdo()), 0u);
}

// The timer queues a work item on every expiry while the device idles. The
// first item is kept where it has marked its request pending, in a kernel
// wait of a minute of virtual time, so the timer goes on expiring; the next
// expiry's item finds the request pending and is kept where it is about to
// return, holding nothing else the removal waits for, in a wait of ten
// minutes. The removal, waiting, moves virtual time: the first item wakes
// and ends a minute in, and a removal that returned once any one item had
// ended (rather than the last) would return with the second still asleep,
// and free the device under it (AddressSanitizer when it wakes).
TEST_P(SuspendRace, RemovalWaitsForEveryQueuedSuspendWorkItem) {
    PlugWithSetting(REG_DWORD, {1, 0, 0, 0});
    struct KeptItem {
        std::atomic<std::thread::id> thread{};
        LONGLONG keptFor100ns;
        std::atomic<bool> woke{false};
    };
    std::array<KeptItem, 2> kept{KeptItem{.keptFor100ns = 60 * kernel::kTicksPerSecond},
                                 KeptItem{.keptFor100ns = 600 * kernel::kTicksPerSecond}};
    clock().SetPreemptionPoint([&] {
        // Only the work items' threads lower their IRQL here while the
        // device idles: the DPCs run at DISPATCH_LEVEL throughout.
        if (kernel::CurrentThreadState().trackedBy == nullptr) return;
        const std::thread::id self = std::this_thread::get_id();
        for (KeptItem& item : kept) {
            std::thread::id none{};
            if (item.thread.load() == self) return;  // kept once, at its first lowering
            if (!item.thread.compare_exchange_strong(none, self)) continue;
            LARGE_INTEGER delay{};
            delay.QuadPart = -item.keptFor100ns;
            KeDelayExecutionThread(KernelMode, FALSE, &delay);
            item.woke = true;
            return;
        }
    });
    ASSERT_TRUE(fakes::AdvanceUntil(clock(), [&] { return kept[1].thread.load() != std::thread::id{}; }, 12s));
    driver_.Remove();
    EXPECT_TRUE(kept[0].woke);
    EXPECT_TRUE(kept[1].woke) << "the removal returned while a queued suspend work item still ran";
    clock().SetPreemptionPoint(nullptr);
}

std::vector<fakes::MachineMode> Modes() {
    std::vector<fakes::MachineMode> modes{{}};
    for (const fakes::MachineMode& mode : fakes::RaceHuntingModes()) modes.push_back(mode);
    return modes;
}

INSTANTIATE_TEST_SUITE_P(Modes, SuspendRoad, testing::ValuesIn(Modes()),
                         [](const testing::TestParamInfo<fakes::MachineMode>& mode) { return mode.param.Name(); });

INSTANTIATE_TEST_SUITE_P(Modes, SuspendRace, testing::ValuesIn(fakes::RaceHuntingModes()),
                         [](const testing::TestParamInfo<fakes::MachineMode>& mode) { return mode.param.Name(); });

}  // namespace
}  // namespace usb_device_test
