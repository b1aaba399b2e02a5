// The HVA1 chip's feature-unit levels on the simulated chip: unit 13's
// loudness table both ways over every row and its edges, its range and its
// channel mapping; units 9 and 2 scaled both ways (positive levels too) with
// their masked ranges; unit 11's forced mute against the user's request;
// unit 13's mute LED.
#include <gtest/gtest.h>

#include <iterator>

#include "driver/usb/hva1_feature_unit13.h"
#include "driver/usb/hva1_feature_units.h"
#include "platform/kernel/system_thread.h"
#include "tests/driver/usb/hva1_entity_fixture.h"
#include "tests/driver/usb/usb_test_ids.h"
#include "tests/fakes/first_call_gate.h"
#include "tests/fakes/system_thread_bodies.h"

namespace usb_test {
namespace {

constexpr UCHAR kMute = kSelectorMute, kVolume = kSelectorVolume;

class Hva1LevelsTest : public Hva1EntityTest {};

// The chip's loudness curve as its data sheet gives it, written out here
// rather than read from the driver's table: applied level -> device value,
// both in 1/256 dB.
struct Unit13Row {
    int applied, device;
};
const Unit13Row kUnit13Curve[] = {
    {0, 0},          {-62, -256},     {-128, -512},    {-192, -768},    {-263, -1024},   {-331, -1280},
    {-402, -1536},   {-477, -1792},   {-556, -2048},   {-638, -2304},   {-717, -2560},   {-804, -2816},
    {-894, -3072},   {-989, -3328},   {-1088, -3584},  {-1188, -3840},  {-1298, -4096},  {-1411, -4352},
    {-1529, -4608},  {-1657, -4864},  {-1785, -5120},  {-1920, -5376},  {-2082, -5632},  {-2240, -5888},
    {-2420, -6144},  {-2612, -6400},  {-2816, -6656},  {-3072, -6912},  {-3303, -7168},  {-3584, -7424},
    {-3917, -7680},  {-4301, -7936},  {-4788, -8192},  {-5402, -8448},  {-6221, -8704},  {-7578, -8960},
    {-8500, -9216},  {-8832, -9728},  {-32768, -9728},
};

// Every row: its applied level sends its device value, which reads back as
// the applied level (the last two rows share -9728, which reads back as
// itself, past the table); the driver's table has as many rows.
TEST_F(Hva1LevelsTest, Unit13WalksEveryRowOfItsTable) {
    ASSERT_EQ(PlugHva1(), STATUS_SUCCESS);
    CHva1FeatureUnit13* unit = nullptr;
    ASSERT_EQ(Build(13, &unit), STATUS_SUCCESS);
    ASSERT_EQ(CHva1FeatureUnit13::Table().size(), std::size(kUnit13Curve));
    for (size_t row = 0; row < std::size(kUnit13Curve); ++row) {
        SCOPED_TRACE(row);
        const Unit13Row& expected = kUnit13Curve[row];
        ASSERT_EQ(unit->SetControl(kVolume, 0, LONG(expected.applied) * 256), STATUS_SUCCESS);
        EXPECT_EQ(Sent(13, kVolume, 1), Le16(expected.device));
        LONG back = 0;
        ASSERT_EQ(unit->GetControl(kVolume, 0, &back), STATUS_SUCCESS);
        EXPECT_EQ(back, row < 37 ? LONG(expected.applied) * 256 : -9728 * 256);
    }
}

struct Unit13SetCase {
    const char* name;
    LONG level;
    int device;
};

const Unit13SetCase kUnit13Sets[] = {
    {"-0.2 dB (-51) rounds up to 0 dB", -51 * 256, 0},
    {"-0.3 dB (-77) goes to -1 dB", -77 * 256, -256},
    {"exactly -62", -62 * 256, -256},
    {"a fraction of a step truncates toward 0", -62 * 256 - 255, -256},
    {"above 0 dB never looks before row 0", 6 * kDb, 0},
    {"between rows 37 and 38", -9000 * 256, -9728},
    {"below row 38 takes the last row", -120 * kDb - 1, -9728},
    {"the lowest level", kSilence + 1, -9728},
    {"silence", kSilence, 0x8000},
};

TEST_F(Hva1LevelsTest, Unit13SendsTheRowOfEachEdge) {
    ASSERT_EQ(PlugHva1(), STATUS_SUCCESS);
    CHva1FeatureUnit13* unit = nullptr;
    ASSERT_EQ(Build(13, &unit), STATUS_SUCCESS);
    for (const Unit13SetCase& c : kUnit13Sets) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(unit->SetControl(kVolume, 2, c.level), STATUS_SUCCESS);
        EXPECT_EQ(Sent(13, kVolume, 3), Le16(c.device));
    }
}

struct Unit13GetCase {
    const char* name;
    int device;
    LONG level;
};

const Unit13GetCase kUnit13Gets[] = {
    {"0 dB", 0, 0},
    {"between rows 0 and 1", -100, 0},
    {"above 0 dB", 256, 0},
    {"row 20", -5120, -1785 * 256},
    {"below every row: the value itself", -10000, -10000 * 256},
    {"silence", -32768, kSilence},
};

TEST_F(Hva1LevelsTest, Unit13ReadsTheAppliedLevelOfEachDeviceValue) {
    ASSERT_EQ(PlugHva1([](sim::HeadsetDevice& device) {
                  device.Audio().SetRange(13, kVolume, {-32768, 256, 1});
              }),
              STATUS_SUCCESS);
    CHva1FeatureUnit13* unit = nullptr;
    ASSERT_EQ(Build(13, &unit), STATUS_SUCCESS);
    for (const Unit13GetCase& c : kUnit13Gets) {
        SCOPED_TRACE(c.name);
        device_->Headset().Audio().SetValue(13, kVolume, 1, c.device);
        LONG level = 0;
        ASSERT_EQ(unit->GetControl(kVolume, 0, &level), STATUS_SUCCESS);
        EXPECT_EQ(level, c.level);
    }
}

struct Unit13RangeCase {
    const char* name;
    sim::ControlRange device;
    LONG maximum, minimum;
};

const Unit13RangeCase kUnit13Ranges[] = {
    {"the chip's {-9728, 0, 256}: no row below the minimum", {-9728, 0, 256}, 0, -9728 * 256},
    {"inside the table", {-9000, -300, 256}, -62 * 256, -8500 * 256},
    {"a maximum below every row", {-9900, -9800, 256}, -9800 * 256, -9900 * 256},
};

// MAX, MIN and RES are asked on wire channel 1; the step is always 0.25 dB.
TEST_F(Hva1LevelsTest, Unit13RangeFollowsTheTable) {
    for (const Unit13RangeCase& c : kUnit13Ranges) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(PlugHva1([&](sim::HeadsetDevice& device) { device.Audio().SetRange(13, kVolume, c.device); }),
                  STATUS_SUCCESS);
        CHva1FeatureUnit13* unit = nullptr;
        ASSERT_EQ(Build(13, &unit), STATUS_SUCCESS);
        device_->Headset().ClearRequestLog();
        LONG maximum = 0, minimum = 0, step = 0;
        ASSERT_EQ(unit->GetRange(kVolume, &maximum, &minimum, &step), STATUS_SUCCESS);
        EXPECT_EQ(maximum, c.maximum);
        EXPECT_EQ(minimum, c.minimum);
        EXPECT_EQ(step, 0x4000);
        const auto log = device_->RequestLogCopy();
        ASSERT_EQ(log.size(), 3u);
        for (const auto& logged : log) EXPECT_EQ(logged.setup.wValue, 0x0201);
        UnplugAll();
    }
}

// A feature unit 13 descriptor with the given per-channel bitmaps (master first).
sim::Bytes Unit13With(const std::vector<std::uint8_t>& bitmaps) {
    sim::Bytes d = {std::uint8_t(7 + bitmaps.size()), 0x24, 6, 13, 12, 1};
    d.insert(d.end(), bitmaps.begin(), bitmaps.end());
    d.push_back(0);
    return d;
}

struct Hva1ChannelCase {
    const char* name;
    std::vector<std::uint8_t> bitmaps;
    ULONG nodeChannel;
    NTSTATUS status;
    UCHAR wire;
};

const Hva1ChannelCase kHva1Channels[] = {
    {"channel 4 of 8 goes to 7", {1, 2, 2, 2, 2, 2, 2, 2, 2}, 4, STATUS_SUCCESS, 7},
    {"channel 4 of 6 goes to 7", {1, 2, 2, 2, 2, 2, 2}, 4, STATUS_SUCCESS, 7},
    {"channel 6 of 8 goes to 5", {1, 2, 2, 2, 2, 2, 2, 2, 2}, 6, STATUS_SUCCESS, 5},
    {"channel 0 is 1", {1, 2, 2, 2, 2, 2, 2, 2, 2}, 0, STATUS_SUCCESS, 1},
    {"past the count", {1, 2, 2, 2, 2, 2, 2}, 6, STATUS_INVALID_PARAMETER, 0},
    // Logical 5 lacks the volume; its wire twin 7 has it: presence is asked first.
    {"a logical channel without the control", {1, 2, 2, 2, 2, 0, 2, 2, 2}, 4, STATUS_INVALID_PARAMETER, 0},
};

TEST_F(Hva1LevelsTest, Unit13MapsNodeChannelsToTheWire) {
    ASSERT_EQ(PlugHva1(), STATUS_SUCCESS);
    for (const Hva1ChannelCase& c : kHva1Channels) {
        SCOPED_TRACE(c.name);
        CHva1FeatureUnit13* unit = nullptr;
        ASSERT_EQ(BuildFrom(Unit13With(c.bitmaps), &unit), STATUS_SUCCESS);
        device_->Headset().ClearRequestLog();
        ASSERT_EQ(unit->SetControl(kVolume, c.nodeChannel, LONG(-256 * 256)), c.status);
        if (c.status != STATUS_SUCCESS) {
            EXPECT_TRUE(device_->RequestLogCopy().empty());
            continue;
        }
        EXPECT_EQ(Sent(13, kVolume, c.wire), Le16(-768));  // -1 dB lies between rows 3 and 4
    }
}

struct ScaledCase {
    const char* name;
    UCHAR unitId;
    int device;  // 1/256 dB
    LONG level;  // what GetControl reports
};

// Reading: device value × 3/2 (unit 9) or × 3/8 (unit 2) below 0 dB, × 3
// from 0 dB up, truncating.
const ScaledCase kScaledReads[] = {
    {"9: -10 dB reads -15 dB", 9, -2560, -15 * kDb},
    {"9: 0 dB", 9, 0, 0},
    {"9: +2 dB reads +6 dB", 9, 512, 6 * kDb},
    {"9: -1/256 dB", 9, -1, -384},
    {"2: -8 dB reads -3 dB", 2, -2048, -3 * kDb},
    {"2: +3 dB reads +9 dB", 2, 768, 9 * kDb},
    {"2: -1/256 dB truncates", 2, -1, -96},
    {"2: -3/256 dB", 2, -3, -288},
};

TEST_F(Hva1LevelsTest, ScaledUnitsReadTheChipsSteps) {
    ASSERT_EQ(PlugHva1([](sim::HeadsetDevice& device) {
                  device.Audio().SetRange(9, kVolume, {-8192, 3072, 256});
                  device.Audio().SetRange(2, kVolume, {-8192, 3072, 256});
              }),
              STATUS_SUCCESS);
    CHva1FeatureUnit9* unit9 = nullptr;
    CHva1FeatureUnit2* unit2 = nullptr;
    ASSERT_EQ(Build(9, &unit9), STATUS_SUCCESS);
    ASSERT_EQ(Build(2, &unit2), STATUS_SUCCESS);
    for (const ScaledCase& c : kScaledReads) {
        SCOPED_TRACE(c.name);
        device_->Headset().Audio().SetValue(c.unitId, kVolume, 2, c.device);
        IFeatureUnitLevel* unit = c.unitId == 9 ? static_cast<IFeatureUnitLevel*>(unit9) : unit2;
        LONG level = 0;
        ASSERT_EQ(unit->GetControl(kVolume, 1, &level), STATUS_SUCCESS);
        EXPECT_EQ(level, c.level);
    }
}

// Writing: the level × 2/3 (unit 9) or × 8/3 (unit 2) below 0 dB, ÷ 3 from
// 0 dB up, in 64 bits; the device's value is that, in 1/256 dB.
const ScaledCase kScaledWrites[] = {
    {"9: -15 dB sends -10 dB", 9, -2560, -15 * kDb},
    {"9: +6 dB sends +2 dB", 9, 512, 6 * kDb},
    {"9: +1 dB sends 1/3 dB, truncated", 9, 85, kDb},
    {"9: -1 dB", 9, -171, -kDb},
    {"2: -3 dB sends -8 dB", 2, -2048, -3 * kDb},
    {"2: +9 dB sends +3 dB", 2, 768, 9 * kDb},
    {"2: the lowest level holds at the chip's end", 2, -32767, kSilence + 1},
    {"9: the highest level holds at the chip's end", 9, 0x7FFF, 0x7FFFFFFF},
    {"2: silence travels as itself", 2, 0x8000, kSilence},
};

TEST_F(Hva1LevelsTest, ScaledUnitsWriteTheChipsSteps) {
    ASSERT_EQ(PlugHva1(), STATUS_SUCCESS);
    CHva1FeatureUnit9* unit9 = nullptr;
    CHva1FeatureUnit2* unit2 = nullptr;
    ASSERT_EQ(Build(9, &unit9), STATUS_SUCCESS);
    ASSERT_EQ(Build(2, &unit2), STATUS_SUCCESS);
    for (const ScaledCase& c : kScaledWrites) {
        SCOPED_TRACE(c.name);
        IFeatureUnitLevel* unit = c.unitId == 9 ? static_cast<IFeatureUnitLevel*>(unit9) : unit2;
        ASSERT_EQ(unit->SetControl(kVolume, 0, c.level), STATUS_SUCCESS);
        EXPECT_EQ(Sent(c.unitId, kVolume, 1), Le16(c.device));
    }
}

struct ScaledRangeCase {
    const char* name;
    UCHAR unitId;
    sim::ControlRange device;
    LONG maximum, minimum;
};

const ScaledRangeCase kScaledRanges[] = {
    // 0x0C0F masked to 0x0C00 (+12 dB) reads +36 dB; -32 dB reads -48 dB.
    {"9: positive maximum masked with 0xFFF0", 9, {-8192, 0x0C0F, 256}, 36 * kDb, -48 * kDb},
    // 0x06FF masked to 0x0600 (+6 dB) reads +18 dB; -16 dB reads -6 dB.
    {"2: positive maximum masked with 0xFF00", 2, {-4096, 0x06FF, 256}, 18 * kDb, -6 * kDb},
    {"9: a negative maximum", 9, {-8192, -0x0105, 256}, -(0x0110 * 256) * 3 / 2, -48 * kDb},
};

TEST_F(Hva1LevelsTest, ScaledUnitsRangeOnTheChipsGrid) {
    for (const ScaledRangeCase& c : kScaledRanges) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(PlugHva1([&](sim::HeadsetDevice& device) {
                      device.Audio().SetRange(c.unitId, kVolume, c.device);
                  }),
                  STATUS_SUCCESS);
        CUacFeatureUnit* unit = nullptr;
        if (c.unitId == 9) {
            ASSERT_EQ(Build(9, reinterpret_cast<CHva1FeatureUnit9**>(&unit)), STATUS_SUCCESS);
        } else {
            ASSERT_EQ(Build(2, reinterpret_cast<CHva1FeatureUnit2**>(&unit)), STATUS_SUCCESS);
        }
        LONG maximum = 0, minimum = 0, step = 0;
        ASSERT_EQ(static_cast<IFeatureUnitLevel*>(unit)->GetRange(kVolume, &maximum, &minimum, &step),
                  STATUS_SUCCESS);
        EXPECT_EQ(maximum, c.maximum);
        EXPECT_EQ(minimum, c.minimum);
        EXPECT_EQ(step, 0x18000);
        UnplugAll();
    }
}

struct ForcedCase {
    UCHAR requested;
    UCHAR forced;
    bool forceFirst;
};

// The device is muted while either the request or the forced mute is set,
// whichever came first; the request is the user's throughout.
TEST_F(Hva1LevelsTest, Unit11MutesForEitherRequestOrForce) {
    ASSERT_EQ(PlugHva1(), STATUS_SUCCESS);
    CHva1FeatureUnit11* unit = nullptr;
    ASSERT_EQ(Build(11, &unit), STATUS_SUCCESS);
    IHva1ForcedMute* forced = nullptr;
    ASSERT_EQ(unit->QueryInterface(IID_IHva1ForcedMute, reinterpret_cast<PVOID*>(&forced)), STATUS_SUCCESS);
    forced->Release();
    for (const ForcedCase& c : {ForcedCase{0, 0, false}, ForcedCase{0, 1, false}, ForcedCase{1, 0, false},
                                ForcedCase{1, 1, false}, ForcedCase{0, 0, true}, ForcedCase{0, 1, true},
                                ForcedCase{1, 0, true}, ForcedCase{1, 1, true}}) {
        SCOPED_TRACE(testing::Message() << "requested " << int(c.requested) << " forced " << int(c.forced)
                                        << (c.forceFirst ? " force first" : " request first"));
        ASSERT_EQ(forced->SetForcedMute(0), STATUS_SUCCESS);
        ASSERT_EQ(unit->SetControl(kMute, 0, UCHAR(0)), STATUS_SUCCESS);
        if (c.forceFirst) {
            ASSERT_EQ(forced->SetForcedMute(c.forced), STATUS_SUCCESS);
        }
        ASSERT_EQ(unit->SetControl(kMute, 0, c.requested), STATUS_SUCCESS);
        if (!c.forceFirst) {
            ASSERT_EQ(forced->SetForcedMute(c.forced), STATUS_SUCCESS);
        }
        EXPECT_EQ(DeviceValue(11, kMute, 0), c.requested | c.forced);
        // A read while forced does not take the jack's mute as the user's.
        UCHAR read = 0;
        ASSERT_EQ(unit->GetControl(kMute, 0, &read), STATUS_SUCCESS);
        EXPECT_EQ(read, c.requested | c.forced);
        EXPECT_EQ(unit->RequestedMute(), c.requested);
        // Releasing the force leaves the user's request on the device.
        ASSERT_EQ(forced->SetForcedMute(0), STATUS_SUCCESS);
        EXPECT_EQ(DeviceValue(11, kMute, 0), c.requested);
    }
    UCHAR value = 0;
    EXPECT_EQ(unit->GetControl(kMute, 1, &value), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(unit->SetControl(kMute, 1, UCHAR(1)), STATUS_INVALID_PARAMETER);
}

// The jack's release of the forced mute and a user's mute at once: the
// release's request is held on its way to the device while the user mutes.
// The user's request waits for it and goes out last, so the device ends
// muted as the user asked.
TEST_F(Hva1LevelsTest, Unit11SerialisesTheUsersMuteWithTheForce) {
    ASSERT_EQ(PlugHva1(), STATUS_SUCCESS);
    CHva1FeatureUnit11* unit = nullptr;
    ASSERT_EQ(Build(11, &unit), STATUS_SUCCESS);
    ASSERT_EQ(unit->SetControl(kMute, 0, UCHAR(0)), STATUS_SUCCESS);
    ASSERT_EQ(unit->SetForcedMute(1), STATUS_SUCCESS);
    fakes::FirstCallGate gate;
    device_->intercept = [&](URB& urb) -> std::optional<NTSTATUS> {
        if (urb.UrbHeader.Function == URB_FUNCTION_CLASS_INTERFACE) gate.Hold();
        return std::nullopt;
    };
    fakes::SystemThreadBodies threads;
    PKTHREAD force = threads.Start([&] { EXPECT_EQ(unit->SetForcedMute(0), STATUS_SUCCESS); });
    ASSERT_TRUE(gate.WaitHeld());
    PKTHREAD user = threads.Start([&] { EXPECT_EQ(unit->SetControl(kMute, 0, UCHAR(1)), STATUS_SUCCESS); });
    // The user's request waits at the lock before the release goes on.
    ASSERT_TRUE(kernel::CurrentMachine().Get<kernel::SystemThreads>().WaitUntilInKernelWait(user));
    gate.Release();
    fakes::SystemThreadBodies::Join(force);
    fakes::SystemThreadBodies::Join(user);
    device_->intercept = nullptr;
    EXPECT_EQ(DeviceValue(11, kMute, 0), 1);
    EXPECT_EQ(unit->RequestedMute(), 1);
    EXPECT_EQ(unit->ForcedMute(), 0);
}

// Unit 11 keeps unit 9's scaled levels.
TEST_F(Hva1LevelsTest, Unit11ScalesLikeUnit9) {
    ASSERT_EQ(PlugHva1(), STATUS_SUCCESS);
    CHva1FeatureUnit11* unit = nullptr;
    ASSERT_EQ(Build(11, &unit), STATUS_SUCCESS);
    ASSERT_EQ(unit->SetControl(kVolume, 1, LONG(-15 * kDb)), STATUS_SUCCESS);
    EXPECT_EQ(Sent(11, kVolume, 2), Le16(-2560));
}

struct LedCase {
    const char* name;
    std::optional<UCHAR> need, reverse;
    UCHAR mute;
    std::optional<USHORT> written;  // register 1 under mask 0x30
};

// In order: the first row runs before any setting is stored.
const LedCase kLeds[] = {
    {"no settings: no LED", std::nullopt, std::nullopt, 1, std::nullopt},
    {"NeedMuteLED 0", 0, 1, 1, std::nullopt},
    {"muted: on", 1, 0, 1, 0x30},
    {"unmuted: off", 1, 0, 0, 0x10},
    {"reversed, muted: off", 1, 1, 1, 0x10},
    {"reversed, unmuted: on", 1, 1, 0, 0x30},
};

TEST_F(Hva1LevelsTest, Unit13MuteDrivesTheLed) {
    for (const LedCase& c : kLeds) {
        SCOPED_TRACE(c.name);
        if (c.need) Store(u"NeedMuteLED", &*c.need, 1);
        if (c.reverse) Store(u"ReverseMuteLED", &*c.reverse, 1);
        ASSERT_EQ(PlugHva1(), STATUS_SUCCESS);
        CHva1FeatureUnit13* unit = nullptr;
        ASSERT_EQ(Build(13, &unit), STATUS_SUCCESS);
        Chip()->writes.clear();
        ASSERT_EQ(unit->SetControl(kMute, 0, c.mute), STATUS_SUCCESS);
        if (c.written) {
            EXPECT_EQ(Chip()->writes, (std::vector<ChipWrite>{{1, *c.written, 0x30}}));
        } else {
            EXPECT_TRUE(Chip()->writes.empty());
        }
        // A refused LED write leaves the mute's answer as the device gave it.
        Chip()->refuse = [](size_t, const ChipWrite&) { return true; };
        EXPECT_EQ(unit->SetControl(kMute, 0, c.mute), STATUS_SUCCESS);
        UnplugAll();
    }
}

}  // namespace
}  // namespace usb_test
