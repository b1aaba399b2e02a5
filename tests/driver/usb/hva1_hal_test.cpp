// The HVA1 layer on the simulated chip: the identification reads; the chip
// registers and their restore on the request log; the jack thread's debounce
// on the machine clock; the re-evaluation after a rename.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "driver/adapter/channel_config_node.h"
#include "driver/adapter/stream_engine.h"
#include "driver/adapter/usb_device_ids.h"
#include "driver/usb/hva1_audio_hal.h"
#include "driver/usb/hva1_render_stream.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/system_thread.h"
#include "tests/driver/usb/hva1_hal_fixture.h"
#include "tests/fakes/first_call_gate.h"
#include "tests/fakes/system_thread_bodies.h"

namespace usb_test {
namespace {

using namespace std::chrono_literals;

// Y's read must succeed; X's may fail (and counts as 0).
TEST_F(Hva1Hal, IdentificationReads) {
    ASSERT_EQ(PlugChip(device_ids::kVendorF, 0x3750, kChipX, 0xFF), STATUS_SUCCESS);  // Y & 0x63 = 0x63: not the chip
    EXPECT_FALSE(Chip()->JackPollingEnabled());
    Unplug();
    for (const USHORT failing : {9, 8}) {
        SCOPED_TRACE(failing);
        device_ = fakes::FakeUsbDevice::Make(sim::Hva1Headset());
        device_->intercept = [failing](URB& urb) -> std::optional<NTSTATUS> {
            if (urb.UrbHeader.Function == URB_FUNCTION_VENDOR_OTHER &&
                urb.UrbControlVendorClassRequest.Index == failing)
                return STATUS_UNSUCCESSFUL;
            return std::nullopt;
        };
        ASSERT_EQ(device_->CreateHal(&CreateHva1AudioHal), STATUS_SUCCESS);
        const NTSTATUS status = device_->Hal()->Init(nullptr, adapter_.device, nullptr, nullptr);
        if (failing == 9) {
            EXPECT_EQ(status, STATUS_SUCCESS);
            EXPECT_FALSE(Chip()->JackPollingEnabled());  // X read as 0: not the chip
        } else {
            EXPECT_EQ(status, STATUS_UNSUCCESSFUL);
        }
        device_->intercept = nullptr;
        Unplug();
    }
}

struct WriteRow {
    const char* name;
    USHORT reg, value, mask;
    bool fail;
    NTSTATUS status;
    std::vector<std::pair<int, int>> writes;
    USHORT shadow;  // of register `reg` afterwards (2 when reg is out of range)
};
void PrintTo(const WriteRow& row, std::ostream* out) { *out << row.name; }

// Output terminal 3 leaves register 2 on the speakers' route (0xE000) at start.
const WriteRow kWriteRows[] = {
    {"RegisterSix", 6, 0x1234, 0xFFFF, false, STATUS_UNSUCCESSFUL, {}, 0xE000},
    {"MaskZero", 2, 0x1234, 0, false, STATUS_SUCCESS, {}, 0xE000},
    {"WholeValue", 2, 0x1234, 0xFFFF, false, STATUS_SUCCESS, {{2, 0x1234}}, 0x1234},
    {"Partial", 2, 0x00FF, 0x0F0F, false, STATUS_SUCCESS, {{2, 0xE00F}}, 0xE00F},
    {"Failure", 2, 0x1234, 0xFFFF, true, STATUS_UNSUCCESSFUL, {}, 0xE000},
};

class Hva1Writes : public Hva1Hal, public ::testing::WithParamInterface<WriteRow> {};

TEST_P(Hva1Writes, MergeSendAndShadow) {
    const WriteRow& row = GetParam();
    ASSERT_EQ(PlugChip(device_ids::kMakerVendor, 0x01A7, 0, 0), STATUS_SUCCESS);
    device_->Headset().ClearRequestLog();
    if (row.fail)
        device_->intercept = [](URB& urb) -> std::optional<NTSTATUS> {
            if (urb.UrbHeader.Function == URB_FUNCTION_CLASS_INTERFACE) return STATUS_UNSUCCESSFUL;
            return std::nullopt;
        };
    EXPECT_EQ(Chip()->WriteChipRegister(row.reg, row.value, row.mask), row.status);
    device_->intercept = nullptr;
    EXPECT_EQ(RegisterWrites(), row.writes);
    EXPECT_EQ(Chip()->Register(2).value, row.shadow);
    EXPECT_EQ(Chip()->Register(2).flags, CHva1AudioHal::kFlagRestore);
}

INSTANTIATE_TEST_SUITE_P(Rows, Hva1Writes, ::testing::ValuesIn(kWriteRows),
                         [](const auto& row) { return std::string(row.param.name); });

// Register 5 low, 1 ms on the machine clock, high; then 0 to 4 from their shadows.
TEST_F(Hva1Hal, RestorePulsesRegisterFiveThenWritesTheShadows) {
    ASSERT_EQ(PlugChip(device_ids::kVendorF, 0x3750, kChipX, kChipY), STATUS_SUCCESS);
    ASSERT_EQ(Chip()->WriteChipRegister(3, 0x0101, 0xFFFF), STATUS_SUCCESS);
    std::vector<std::tuple<int, int, kernel::Ticks>> writes;
    device_->Headset().Chip().beforeRegisterWrite = [&](std::uint8_t reg, std::uint16_t value) {
        writes.emplace_back(reg, value, Clock().Now());
    };
    const kernel::Ticks start = Clock().Now();
    ASSERT_EQ(Chip()->RestoreChipRegisters(0), STATUS_SUCCESS);
    device_->Headset().Chip().beforeRegisterWrite = nullptr;
    const kernel::Ticks ms = 10'000;
    const std::vector<std::tuple<int, int, kernel::Ticks>> expected = {
        {5, 0x0000, start},      {5, 0x3000, start + ms}, {0, 0x2004, start + ms},
        {1, 0x3032, start + ms}, {2, 0xE000, start + ms}, {3, 0x0101, start + ms}, {4, 0x0000, start + ms}};
    EXPECT_EQ(writes, expected);
}

// A failing write stops the restore there.
TEST_F(Hva1Hal, RestoreStopsAtTheFirstFailure) {
    ASSERT_EQ(PlugChip(device_ids::kMakerVendor, 0x01A7, 0, 0), STATUS_SUCCESS);
    device_->Headset().ClearRequestLog();
    device_->Headset().Chip().beforeRegisterWrite = nullptr;
    int sent = 0;
    device_->intercept = [&sent](URB& urb) -> std::optional<NTSTATUS> {
        if (urb.UrbHeader.Function != URB_FUNCTION_CLASS_INTERFACE) return std::nullopt;
        if (++sent == 4) return STATUS_UNSUCCESSFUL;  // register 1
        return std::nullopt;
    };
    EXPECT_EQ(Chip()->RestoreChipRegisters(0), STATUS_UNSUCCESSFUL);
    device_->intercept = nullptr;
    EXPECT_EQ(RegisterWrites(), (std::vector<std::pair<int, int>>{{5, 0x0000}, {5, 0x3000}, {0, 0x2004}}));
}

// Two writers of register 1, the first held inside its request: the
// second's merge waits for the first's shadow, so both bits land.
TEST_F(Hva1Hal, ConcurrentWritersKeepEachOthersBits) {
    ASSERT_EQ(PlugChip(device_ids::kMakerVendor, 0x01A7, 0, 0), STATUS_SUCCESS);
    fakes::FirstCallGate gate;
    device_->Headset().Chip().beforeRegisterWrite = [&](std::uint8_t, std::uint16_t) { gate.Hold(); };
    fakes::SystemThreadBodies threads;
    PKTHREAD first = threads.Start([&] { EXPECT_EQ(Chip()->WriteChipRegister(1, 0x0001, 0x0001), STATUS_SUCCESS); });
    ASSERT_TRUE(gate.WaitHeld());
    PKTHREAD second = threads.Start([&] { EXPECT_EQ(Chip()->WriteChipRegister(1, 0x0100, 0x0100), STATUS_SUCCESS); });
    // The second writer waits at its merge (or the lock) before the first goes on.
    ASSERT_TRUE(kernel::CurrentMachine().Get<kernel::SystemThreads>().WaitUntilInKernelWait(second));
    gate.Release();
    fakes::SystemThreadBodies::Join(first);
    fakes::SystemThreadBodies::Join(second);
    device_->Headset().Chip().beforeRegisterWrite = nullptr;
    EXPECT_EQ(device_->Headset().Chip().registers[1], 0x3002 | 0x0001 | 0x0100);
    EXPECT_EQ(Chip()->Register(1).value, 0x3002 | 0x0001 | 0x0100);
}

// Unit 11 as the jack thread sees it: only its forced mute.
class ForcedMuteUnit : public CUacEntity, public IHva1ForcedMute {
public:
    ForcedMuteUnit() : CUacEntity(nullptr, 0) { SetIdentity(CHva1AudioHal::kJackThroughUnit, kSubtypeFeatureUnit); }
    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override {
        if (IsEqualGUID(iid, IID_IHva1ForcedMute)) return AnswerInterface(static_cast<IHva1ForcedMute*>(this), object);
        return CUacEntity::NonDelegatingQueryInterface(iid, object);
    }
    NTSTATUS Init(const UCHAR*, ULONG, PUNKNOWN, CAudioHal*) override { return STATUS_SUCCESS; }
    NTSTATUS SetForcedMute(UCHAR muted) override {
        calls.push_back(muted);
        return STATUS_SUCCESS;
    }
    std::vector<int> calls;
};

class Hva1Jack : public Hva1Hal {
protected:
    void SetUp() override {
        Hva1Hal::SetUp();
        ASSERT_EQ(PlugChip(device_ids::kVendorF, 0x3750, kChipX, kChipY), STATUS_SUCCESS);
        unit_ = new (NonPagedPool, kernel::PoolTag("tF11")) ForcedMuteUnit;
        ASSERT_EQ(Chip()->AddEntity(unit_), STATUS_SUCCESS);
        gain_ = new (NonPagedPool, kernel::PoolTag("tGai")) CHva1JackGainUnit(nullptr);
        Chip()->SetJackGainUnit(gain_);
    }
    // Between periods: the jack thread waits for its timer.
    void SetBit(bool set) {
        std::lock_guard<std::mutex> hold(device_->HeadsetLock());
        device_->Headset().Chip().report = {static_cast<UCHAR>(set ? 0x10 : 0x00), 0, 0};
    }
    // Moves the clock one jack period (50 ms) at a time.
    void Periods(int count) {
        for (int i = 0; i < count; ++i) Clock().Advance(50ms);
    }
    size_t Reads() {
        size_t reads = 0;
        for (const auto& logged : device_->RequestLogCopy())
            if (logged.setup.IsIn() && logged.setup.bRequest == 0x01 && logged.setup.wValue == 0x0100) ++reads;
        return reads;
    }

    ForcedMuteUnit* unit_ = nullptr;  // the HAL's entity list keeps it
    CHva1JackGainUnit* gain_ = nullptr;
};

// Sample 0 at start, then one per 50 ms from start + 50 ms; 30 samples of a
// clear bit (1.5 s) silence the path, a toggling bit stays in state 1.
TEST_F(Hva1Jack, DebounceOnItsTicks) {
    device_->Headset().ClearRequestLog();
    ASSERT_EQ(Chip()->Start(), STATUS_SUCCESS);
    Clock().Settle();
    EXPECT_EQ(Reads(), 1u);
    EXPECT_EQ(unit_->calls, std::vector<int>{1});
    Clock().Advance(49ms);
    EXPECT_EQ(Reads(), 1u);
    Clock().Advance(1ms);
    EXPECT_EQ(Reads(), 2u);
    // Bit set (jack empty) throughout: state 0, nothing changes.
    Periods(30);
    EXPECT_EQ(gain_->Mode(), CHva1JackGainUnit::kPass);
    EXPECT_EQ(unit_->calls, std::vector<int>{1});
    // Cleared: the first mixed ring quarters and unmutes the line.
    SetBit(false);
    Periods(1);
    EXPECT_EQ(gain_->Mode(), CHva1JackGainUnit::kQuarter);
    EXPECT_EQ(unit_->calls, (std::vector<int>{1, 0}));
    // 30 clear samples: silence, on the 30th.
    Periods(28);
    EXPECT_EQ(gain_->Mode(), CHva1JackGainUnit::kQuarter);
    Periods(1);
    EXPECT_EQ(gain_->Mode(), CHva1JackGainUnit::kSilence);
    // Toggling from silence: mixed, but state 1 is entered only from 0.
    for (int i = 0; i < 40; ++i) {
        SetBit(i % 2 == 0);
        Periods(1);
    }
    EXPECT_EQ(gain_->Mode(), CHva1JackGainUnit::kSilence);
    // Set for 1.5 s: back to pass and muted; then toggling sticks in state 1.
    SetBit(true);
    Periods(30);
    EXPECT_EQ(gain_->Mode(), CHva1JackGainUnit::kPass);
    EXPECT_EQ(unit_->calls.back(), 1);
    for (int i = 0; i < 60; ++i) {
        SetBit(i % 2 != 0);
        Periods(1);
        ASSERT_EQ(gain_->Mode(), CHva1JackGainUnit::kQuarter) << i;
    }
    EXPECT_EQ(Chip()->Stop(), STATUS_SUCCESS);
    EXPECT_FALSE(Chip()->JackThreadRunning());
}

// A failed read must not leave the path quartered or silent.
TEST_F(Hva1Jack, FailedReadPassesAudioAndMutesTheLine) {
    SetBit(false);
    ASSERT_EQ(Chip()->Start(), STATUS_SUCCESS);
    Periods(30);
    ASSERT_EQ(gain_->Mode(), CHva1JackGainUnit::kSilence);
    device_->intercept = [](URB& urb) -> std::optional<NTSTATUS> {
        if (urb.UrbHeader.Function == URB_FUNCTION_CLASS_INTERFACE &&
            (urb.UrbControlVendorClassRequest.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0)
            return STATUS_UNSUCCESSFUL;
        return std::nullopt;
    };
    Periods(1);
    device_->intercept = nullptr;
    EXPECT_EQ(gain_->Mode(), CHva1JackGainUnit::kPass);
    EXPECT_EQ(unit_->calls.back(), 1);
    const size_t reads = Reads();
    Periods(5);
    EXPECT_EQ(Reads(), reads);  // the thread has ended
    EXPECT_EQ(Chip()->Stop(), STATUS_SUCCESS);  // and Stop does not wait for it forever
}

// A short report is a failed one.
TEST_F(Hva1Jack, ShortReportEndsPolling) {
    device_->Headset().Chip().report = {0x00};
    ASSERT_EQ(Chip()->Start(), STATUS_SUCCESS);
    Periods(3);
    EXPECT_EQ(gain_->Mode(), CHva1JackGainUnit::kPass);
    EXPECT_EQ(unit_->calls, std::vector<int>{1});
    EXPECT_EQ(Chip()->Stop(), STATUS_SUCCESS);
}

// D3 stops the thread, D0 restores the registers and starts it again, in
// state 0: the silence of the run before does not outlast it.
TEST_F(Hva1Jack, PowerDownAndUp) {
    ASSERT_EQ(Chip()->Start(), STATUS_SUCCESS);
    SetBit(false);
    Periods(30);
    ASSERT_EQ(gain_->Mode(), CHva1JackGainUnit::kSilence);
    Chip()->PowerChangeState(POWER_STATE{.DeviceState = PowerDeviceD3});
    EXPECT_FALSE(Chip()->JackThreadRunning());
    device_->Headset().ClearRequestLog();
    Periods(4);
    EXPECT_EQ(Reads(), 0u);
    SetBit(true);  // unplugged while down
    Chip()->PowerChangeState(POWER_STATE{.DeviceState = PowerDeviceD0});
    EXPECT_TRUE(Chip()->JackThreadRunning());
    EXPECT_EQ(RegisterWrites().size(), 7u);
    Periods(2);
    EXPECT_EQ(Reads(), 3u);
    EXPECT_EQ(gain_->Mode(), CHva1JackGainUnit::kPass);
    EXPECT_EQ(unit_->calls.back(), 1);
}

// Stop returns whatever the thread is doing: never started (its creation
// failed, and Start said so), inside a jack read (it waits for that read,
// after which the thread takes no other), or already stopped.
TEST_F(Hva1Jack, StopNeverHangs) {
    machine_.Get<kernel::SystemThreads>().FailNthCreation(1);
    EXPECT_EQ(Chip()->Start(), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_FALSE(Chip()->JackThreadRunning());
    EXPECT_EQ(Chip()->Stop(), STATUS_SUCCESS);

    fakes::FirstCallGate gate;
    device_->intercept = [&](URB& urb) -> std::optional<NTSTATUS> {
        if (urb.UrbHeader.Function == URB_FUNCTION_CLASS_INTERFACE &&
            (urb.UrbControlVendorClassRequest.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0)
            gate.Hold();
        return std::nullopt;
    };
    const size_t threads = machine_.Get<kernel::SystemThreads>().Running();
    ASSERT_EQ(Chip()->Start(), STATUS_SUCCESS);
    ASSERT_TRUE(gate.WaitHeld());
    device_->Headset().ClearRequestLog();
    // Stop waits for the held read: the read goes on only once Stop waits.
    fakes::SystemThreadBodies stopper;
    PKTHREAD stop = stopper.Start([&] { EXPECT_EQ(Chip()->Stop(), STATUS_SUCCESS); });
    ASSERT_TRUE(machine_.Get<kernel::SystemThreads>().WaitUntilInKernelWait(stop));
    gate.Release();
    fakes::SystemThreadBodies::Join(stop);
    device_->intercept = nullptr;
    EXPECT_FALSE(Chip()->JackThreadRunning());
    EXPECT_EQ(machine_.Get<kernel::SystemThreads>().Running(), threads);
    Periods(3);
    EXPECT_EQ(Reads(), 1u);  // the held read itself, and no other
    EXPECT_EQ(Chip()->Stop(), STATUS_SUCCESS);
}

// Unit 11's mute SET_CURs on the request log, in order.
std::vector<int> LineMuteSets(fakes::FakeUsbDevice& device) {
    std::vector<int> sets;
    for (const auto& logged : device.RequestLogCopy()) {
        const sim::SetupPacket& s = logged.setup;
        if (!s.IsIn() && s.bRequest == 0x01 && s.wValue == 0x0100 && s.wIndex == 0x0B00 && logged.data.size() == 1)
            sets.push_back(logged.data[0]);
    }
    return sets;
}

// The jack steadily clear from Start (something plugged before the device
// started). With the gain unit the parser gave this product, unit 11 takes
// three mute requests, each on a debounce step, none a restore: muted as
// every run begins (state 0), open at the first tick (the ring, begun with
// 29 samples of an empty jack, is mixed: state 1), open again at the 30th
// clear sample (state 2: the same value, sent as the step demands, which
// also puts the user's request back on a device that reports nothing).
// Without a gain unit the thread only polls: no mute request, no register.
TEST_F(Hva1Hal, ASteadyClearJackMovesUnit11OnlyOnDebounceSteps) {
    struct Row {
        const char* name;
        bool gainUnit;
        std::vector<int> atStart, atFirstTick, before30th, at30th;
    };
    const Row rows[] = {
        {"the product's gain unit", true, {1}, {1, 0}, {1, 0}, {1, 0, 0}},
        {"no gain unit", false, {}, {}, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(PlugChip(device_ids::kVendorF, 0x3750, kChipX, kChipY), STATUS_SUCCESS);
        ASSERT_NE(Chip()->JackGainUnit(), nullptr);  // the streaming parser's
        if (!row.gainUnit) Chip()->SetJackGainUnit(nullptr);
        device_->Headset().Chip().report = {0, 0, 0};
        device_->Headset().ClearRequestLog();
        ASSERT_EQ(Chip()->Start(), STATUS_SUCCESS);
        Clock().Settle();
        EXPECT_EQ(LineMuteSets(*device_), row.atStart);
        Clock().Advance(50ms);
        EXPECT_EQ(LineMuteSets(*device_), row.atFirstTick);
        Clock().Advance(1400ms - 50ms);  // the 29th clear sample
        EXPECT_EQ(LineMuteSets(*device_), row.before30th);
        Clock().Advance(50ms);
        EXPECT_EQ(LineMuteSets(*device_), row.at30th);
        Clock().Advance(550ms);
        EXPECT_EQ(LineMuteSets(*device_), row.at30th);  // steady: nothing more
        EXPECT_TRUE(Chip()->JackThreadRunning());
        EXPECT_EQ(RegisterWrites().size(), 0u);
        // Only the jack reads besides.
        size_t jackReads = 0, sent = 0;
        for (const auto& logged : device_->RequestLogCopy()) {
            if (!logged.setup.IsIn()) {
                ++sent;
                continue;
            }
            EXPECT_EQ(logged.setup.wIndex, 0x0003);
            ++jackReads;
        }
        EXPECT_EQ(jackReads, 41u);
        EXPECT_EQ(sent, row.at30th.size());
        EXPECT_EQ(Chip()->Stop(), STATUS_SUCCESS);
        Unplug();
    }
}

// Only the jack-polling product starts a thread; no AudioControl selection.
TEST_F(Hva1Hal, StartRunsNoStatusPath) {
    ASSERT_EQ(PlugChip(device_ids::kMakerVendor, 0x01A7, 0, 0), STATUS_SUCCESS);
    device_->ClearRequests();
    EXPECT_EQ(Chip()->Start(), STATUS_SUCCESS);
    EXPECT_FALSE(Chip()->JackThreadRunning());
    EXPECT_FALSE(Chip()->StatusThreadRunning());
    EXPECT_TRUE(device_->Requests().empty());
    EXPECT_EQ(Chip()->Stop(), STATUS_SUCCESS);
}

// A speaker engine whose filter installs are counted.
class CountingEngine : public CStreamEngine {
public:
    using CStreamEngine::CStreamEngine;
    ULONG GetEndpointType() override { return 1; }
    NTSTATUS UpdateSubdevice(PDEVICE_OBJECT, PIRP, PUNKNOWN) override {
        ++updates;
        return STATUS_SUCCESS;
    }
    NTSTATUS RemoveSubdevice(PDEVICE_OBJECT) override { return STATUS_SUCCESS; }
    NTSTATUS SetName(PCWSTR) override { return STATUS_SUCCESS; }
    int updates = 0;
};

// After the renaming the id it was given is re-evaluated instead of the
// renamed filter being installed again: an id that names nothing fails, a
// unit's re-reads its nodes; neither installs the filter.
TEST_F(Hva1Hal, ReinstallReevaluatesTheTerminal) {
    struct Row {
        ULONG terminal;
        int updates;
        NTSTATUS status;
    };
    for (const Row& row : {Row{99, 0, STATUS_UNSUCCESSFUL}, Row{13, 0, STATUS_UNSUCCESSFUL}}) {
        SCOPED_TRACE(row.terminal);
        ASSERT_EQ(PlugChip(device_ids::kMakerVendor, 0x01A7, 0, 0), STATUS_SUCCESS);
        ChangedEngine<CountingEngine> changed;
        ASSERT_TRUE(changed.Add(Chip()));
        EXPECT_EQ(Chip()->ReinstallChangedSubdevices(reinterpret_cast<PVOID>(ULONG_PTR{row.terminal})), row.status);
        EXPECT_EQ(changed.engine->updates, row.updates);
        EXPECT_EQ(changed.config->IsChanged(), 0u);  // the rename ran
        changed.Release();
        Unplug();
    }
}

}  // namespace
}  // namespace usb_test
