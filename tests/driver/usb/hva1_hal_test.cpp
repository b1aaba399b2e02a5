// The HVA1 layer on the simulated chip: the product rules over the switches
// and what the trim leaves; the chip registers and their restore on the
// request log; the jack thread's debounce on the machine clock.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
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
#include "tests/driver/usb/usb_hal_fixture.h"
#include "tests/fakes/system_thread_bodies.h"

namespace usb_test {
namespace {

using namespace std::chrono_literals;

struct Switch {
    const char16_t* name;
    ULONG value;
};

// The final switches in the HAL's order: MicTerminal, LineTerminal,
// SpdifTerminal, MicAA, LineAA, MicRec, LineRec, StereoMix, HP, Spdif, 2, 4, 6, 8.
using SwitchBytes = std::vector<int>;
SwitchBytes BytesOf(const Hva1Switches& s) {
    return {s.disableMicInTerminal,   s.disableLineInTerminal,  s.disableSpdifInTerminal, s.disableMicInAAUnit,
            s.disableLineInAAUnit,    s.disableMicInRecUnit,    s.disableLineInRecUnit,   s.disableStereoMixRecUnit,
            s.supportHPOut,           s.supportSpdifOut,        s.disable2ChOutSupported, s.disable4ChOutSupported,
            s.disable6ChOutSupported, s.disable8ChOutSupported};
}

const SwitchBytes kDefaults = {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0};
// Defaults with 8 channels off.
const SwitchBytes kEightOff = {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1};
// The four limits (line-in and S/PDIF-in terminals off, no HP or S/PDIF
// output) with the line terminal's implied units.
const SwitchBytes kFourLimits = {0, 1, 1, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0};
const SwitchBytes kFourLimitsEightOff = {0, 1, 1, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1};

constexpr UCHAR kX = 0x9F, kY = 0x03;

struct ProductRow {
    const char* name;
    USHORT vendor;
    USHORT product;
    UCHAR x, y;
    std::vector<Switch> registry;
    SwitchBytes switches;
    ULONG mask;
    bool jack;
    USHORT register1;
    std::vector<ULONG> entities;  // sorted ids the trimmed descriptor left
};
void PrintTo(const ProductRow& row, std::ostream* out) { *out << row.name; }

const std::vector<ULONG> kAllButStereoMix = {1, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const std::vector<ULONG> kWithoutLineAndSpdif = {1, 3, 4, 8, 9, 10, 12, 13};

const ProductRow kProductRows[] = {
    {"JackProduct", device_ids::kVendorF, 0x3750, kX, kY, {}, {0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 1}, 0x3E0084,
     true, 0x3032, {1, 3, 4, 5, 8, 9, 10, 11, 12, 13}},
    {"JackProductOtherChip", device_ids::kVendorF, 0x3750, 0, 0, {}, kDefaults, 0x3FE08F, false, 0x3002,
     kAllButStereoMix},
    {"VendorFOther", device_ids::kVendorF, 0x3751, kX, kY, {}, kEightOff, 0x3FE08F, false, 0x3002, kAllButStereoMix},
    {"VendorH", device_ids::kVendorH, 0x001C, kX, kY, {}, {0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 1}, 0, false,
     0x3002, {1, 3, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15}},
    {"VendorE", device_ids::kVendorE, 0x268E, 0, 0, {}, kFourLimits, 0x3E09F, false, 0x3002, kWithoutLineAndSpdif},
    {"Maker0163IgnoresTheChip", device_ids::kMakerVendor, 0x0163, 0, 0, {}, kFourLimits, 0x3FE08F, false, 0x3002,
     kWithoutLineAndSpdif},
    {"Maker0053", device_ids::kMakerVendor, 0x0053, kX, kY, {}, kFourLimitsEightOff, 0x3FE08F, false, 0x3002,
     kWithoutLineAndSpdif},
    {"MakerUnnamed", device_ids::kMakerVendor, 0x01A7, kX, kY, {}, kEightOff, 0x3FE08F, false, 0x3002,
     kAllButStereoMix},
    {"MakerUnnamedOtherChip", device_ids::kMakerVendor, 0x01A7, 0, kY, {}, kDefaults, 0x3FE08F, false, 0x3002,
     kAllButStereoMix},
    {"VendorI", device_ids::kVendorI, 0x0110, 0, 0, {}, kFourLimitsEightOff, 0x3FE08F, false, 0x3002,
     kWithoutLineAndSpdif},
    {"VendorJKeepsEightChannels", device_ids::kVendorJ, 0x0160, kX, kY, {{u"Disable8ChOutSupported", 1}}, kFourLimits,
     0x3FE08F, false, 0x3002, kWithoutLineAndSpdif},
    {"UnknownVendor", 0x1234, 0x5678, kX, kY, {}, kEightOff, 0x3FE08F, false, 0x3002, kAllButStereoMix},
    {"Disable2ChTakesTheOutputTypes", device_ids::kMakerVendor, 0x01A7, 0, 0, {{u"Disable2ChOutSupported", 0x100 | 1}},
     {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0}, 0x3FE08F, false, 0x3002, kAllButStereoMix},
    {"OnlyTheLowByteCounts", device_ids::kMakerVendor, 0x01A7, 0, 0,
     {{u"DisableStereoMixRecUnit", 0x100}, {u"Disable6ChOutSupported", 2}},
     {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0}, 0x3FE08F, false, 0x3002,
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
};

class Hva1Hal : public UsbHalTest {
protected:
    NTSTATUS PlugChip(USHORT vendor, USHORT product, UCHAR x, UCHAR y, const std::vector<Switch>& registry = {}) {
        for (const Switch& value : registry) Store(value.name, &value.value, sizeof(value.value));
        sim::Hva1Options options;
        options.ids = {vendor, product};
        options.identificationX = x;
        options.identificationY = y;
        return Plug(sim::Hva1Headset(options), &CreateHva1AudioHal);
    }
    CHva1AudioHal* Chip() { return device_->HalAs<CHva1AudioHal>(); }
    std::vector<ULONG> EntityIds() {
        std::vector<ULONG> ids;
        for (ULONG i = 0; i < Chip()->GetEntityCount(); ++i) {
            CUacEntity* entity = nullptr;
            if (NT_SUCCESS(Chip()->GetEntity(i, &entity))) ids.push_back(entity->GetId());
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // The register writes on the request log: (register, value).
    std::vector<std::pair<int, int>> RegisterWrites() {
        std::vector<std::pair<int, int>> writes;
        for (const auto& logged : device_->RequestLogCopy()) {
            const sim::SetupPacket& s = logged.setup;
            if (!s.IsIn() && s.bRequest == 0x09 && s.wValue == 0x0200 && logged.data.size() == 4 && !logged.stalled)
                writes.emplace_back(logged.data[3], logged.data[1] | (logged.data[2] << 8));
        }
        return writes;
    }
    kernel::Clock& Clock() { return machine_.Get<kernel::Clock>(); }
};

class Hva1Products : public Hva1Hal, public ::testing::WithParamInterface<ProductRow> {};

TEST_P(Hva1Products, SwitchesMaskJackAndTrim) {
    const ProductRow& row = GetParam();
    ASSERT_EQ(PlugChip(row.vendor, row.product, row.x, row.y, row.registry), STATUS_SUCCESS);
    EXPECT_EQ(BytesOf(Chip()->Switches()), row.switches);
    EXPECT_EQ(Chip()->CapabilityRecord().featureMask, row.mask);
    EXPECT_EQ(Chip()->JackPollingEnabled(), row.jack);
    EXPECT_EQ(Chip()->Register(1).value, row.register1);
    EXPECT_EQ(device_->Headset().Chip().registers[1], row.register1);  // restored at the end of start
    EXPECT_EQ(EntityIds(), row.entities);
}

INSTANTIATE_TEST_SUITE_P(Rows, Hva1Products, ::testing::ValuesIn(kProductRows),
                         [](const auto& row) { return std::string(row.param.name); });

// Both 8 and 6 channels off: start fails and the descriptor is the chip's.
TEST_F(Hva1Hal, EightAndSixChannelsOffFailStartWithTheDescriptorUntouched) {
    EXPECT_NE(PlugChip(device_ids::kMakerVendor, 0x01A7, 0, 0,
                       {{u"Disable8ChOutSupported", 1}, {u"Disable6ChOutSupported", 1}}),
              STATUS_SUCCESS);
    const auto* bytes = reinterpret_cast<const UCHAR*>(device_->GetConfigurationDescriptor());
    const sim::Bytes chip = sim::Hva1Configuration();
    EXPECT_EQ(sim::Bytes(bytes, bytes + chip.size()), chip);
}

struct ChainRow {
    const char* name;
    USHORT vendor;
    USHORT product;
    UCHAR x, y;
    std::vector<Switch> registry;
    std::vector<std::string> units;  // the render chain, in order
};

// The jack gain unit on vendor F's product 0x3750 whatever the chip answers
// (the HAL keeps it); the pair swap unless vendor E, product 0x268E or 8
// channels off. Every render engine is the chip's own class.
TEST_F(Hva1Hal, RenderChainsTakeTheChipsUnits) {
    const ChainRow rows[] = {
        {"jack product: 8 channels off", device_ids::kVendorF, 0x3750, kX, kY, {}, {"gain"}},
        {"jack product, another chip", device_ids::kVendorF, 0x3750, 0, 0, {}, {"gain", "swap"}},
        {"vendor E", device_ids::kVendorE, 0x268E, 0, 0, {}, {}},
        {"product 0x268E of another vendor", device_ids::kMakerVendor, 0x268E, 0, 0, {}, {}},
        {"the full chip", device_ids::kMakerVendor, 0x01A7, 0, 0, {}, {"swap"}},
        {"the full chip, 8 channels off", device_ids::kMakerVendor, 0x01A7, 0, 0, {{u"Disable8ChOutSupported", 1}},
         {}},
        {"vendor J keeps 8 channels", device_ids::kVendorJ, 0x0160, kX, kY, {{u"Disable8ChOutSupported", 1}},
         {"swap"}},
        {"vendor H", device_ids::kVendorH, 0x001C, kX, kY, {}, {}},
    };
    for (const ChainRow& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(PlugChip(row.vendor, row.product, row.x, row.y, row.registry), STATUS_SUCCESS);
        ULONG renders = 0;
        IAudioUnit* lastGain = nullptr;
        for (ULONG i = 0; i < BaseHal()->GetEngineCount(); ++i) {
            CUsbStreamEngine* engine = Engine(i);
            const bool render = engine->GetDirection() == kEngineDirectionRender;
            if (render) {
                ++renders;
                EXPECT_NE(dynamic_cast<CHva1RenderStream*>(engine), nullptr);
            }
            std::vector<std::string> units;
            for (ULONG u = 0; u < engine->GetUnitCount(); ++u) {
                IAudioUnit* unit = nullptr;
                ASSERT_EQ(engine->GetUnit(u, &unit), STATUS_SUCCESS);
                if (dynamic_cast<CHva1JackGainUnit*>(unit) != nullptr) {
                    units.push_back("gain");
                    lastGain = unit;
                } else if (dynamic_cast<CHva1ChannelSwapUnit*>(unit) != nullptr) {
                    units.push_back("swap");
                }  // the entities' own units are left out
            }
            EXPECT_EQ(units, render ? row.units : std::vector<std::string>{});
        }
        EXPECT_EQ(renders, 1u);
        EXPECT_EQ(Chip()->JackGainUnit() != nullptr ? static_cast<IAudioUnit*>(Chip()->JackGainUnit()) : nullptr,
                  lastGain);
        Unplug();
    }
}

// Y's read must succeed; X's may fail (and counts as 0).
TEST_F(Hva1Hal, IdentificationReads) {
    ASSERT_EQ(PlugChip(device_ids::kVendorF, 0x3750, kX, 0xFF), STATUS_SUCCESS);  // Y & 0x63 = 0x63: not the chip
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
    ASSERT_EQ(PlugChip(device_ids::kVendorF, 0x3750, kX, kY), STATUS_SUCCESS);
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
    std::mutex lock;
    std::condition_variable changed;
    bool held = false, release = false;
    int writes = 0;
    device_->Headset().Chip().beforeRegisterWrite = [&](std::uint8_t, std::uint16_t) {
        std::unique_lock<std::mutex> hold(lock);
        if (writes++ != 0) return;
        held = true;
        changed.notify_all();
        changed.wait(hold, [&] { return release; });
    };
    fakes::SystemThreadBodies threads;
    PKTHREAD first = threads.Start([&] { EXPECT_EQ(Chip()->WriteChipRegister(1, 0x0001, 0x0001), STATUS_SUCCESS); });
    {
        std::unique_lock<std::mutex> hold(lock);
        ASSERT_TRUE(changed.wait_for(hold, 10s, [&] { return held; }));
    }
    PKTHREAD second = threads.Start([&] { EXPECT_EQ(Chip()->WriteChipRegister(1, 0x0100, 0x0100), STATUS_SUCCESS); });
    std::this_thread::sleep_for(50ms);  // the second writer reaches its merge (or the lock)
    {
        std::lock_guard<std::mutex> hold(lock);
        release = true;
    }
    changed.notify_all();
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
        ASSERT_EQ(PlugChip(device_ids::kVendorF, 0x3750, kX, kY), STATUS_SUCCESS);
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
        ASSERT_EQ(PlugChip(device_ids::kVendorF, 0x3750, kX, kY), STATUS_SUCCESS);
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
