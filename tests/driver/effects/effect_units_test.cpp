// The two software effect units: which path reaches the output, the fade of
// an enable change, the surround unit's persisted values, two units in one
// chain, and units left partly built by a failed allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "driver/effects/dohp_unit.h"
#include "driver/effects/effects_pool_tags.h"
#include "driver/effects/ulvo_surround_unit.h"
#include "platform/kernel/fp_state.h"
#include "platform/portcls/ks_guids.h"
#include "tests/driver/adapter/bases/driver_key_machine.h"
#include "tests/driver/effects/effects_fixture.h"
#include "tests/driver/effects/fake_switch_unit.h"

namespace effects_test {
namespace {

using node_test::Held;
constexpr ULONG kNode = 5;
constexpr ULONG kFrames = CEffectUnitPaths::kBlockFrames;
constexpr ULONG kDelay = CEffectProcessor::kDelayFrames;

// A quiet, different tone per channel: the limiters hold gain 1.
Planar Tones(ULONG channels, ULONG frames, ULONG offset) {
    Planar planar(channels, frames);
    for (ULONG c = 0; c < channels; ++c) {
        for (ULONG i = 0; i < frames; ++i)
            planar.samples[c][i] = 0.01f * std::sin(0.01f * static_cast<float>((c + 1) * (i + offset)));
    }
    return planar;
}

// The plain fold, in the unit's order of additions.
float FoldedSample(const Planar& in, ULONG channel, ULONG i) {
    const auto& s = in.samples;
    const ULONG count = static_cast<ULONG>(s.size());
    if (count == 4) return channel == 0 ? s[0][i] - s[2][i] : s[1][i] + s[3][i];
    if (count < 6) return s[channel][i];
    float out = s[channel][i] + ((0.707f * s[2][i] + s[3][i]) + s[4 + channel][i]);
    if (count == 8) out += s[6 + channel][i];
    return out;
}

// Channels 0 and 1 of block `block` are the plain fold of the stream's input
// `delayBlocks` x 256 samples earlier.
bool IsDelayedFold(const Planar& out, WORD channels, ULONG block, ULONG delayBlocks) {
    const ULONG delay = delayBlocks * kDelay;
    const ULONG start = block * kFrames - delay;
    const Planar in = Tones(channels, kFrames + delay, start);
    for (ULONG c = 0; c < 2; ++c) {
        for (ULONG i = 0; i < kFrames; ++i) {
            if (out.samples[c][i] != FoldedSample(in, c, i)) return false;
        }
    }
    return true;
}

// One block of the stream through the unit as the unit chain runs it (the
// vector state saved), allocation forbidden.
template <typename Unit>
Planar RunBlock(Held<Unit>& unit, const WAVEFORMATEXTENSIBLE& format, ULONG block) {
    Planar planar = Tones(format.Format.nChannels, kFrames, block * kFrames);
    auto channels = planar.At(0);
    XSTATE_SAVE save;
    EXPECT_EQ(KeSaveExtendedProcessorState(XSTATE_MASK_LEGACY | XSTATE_MASK_AVX, &save), STATUS_SUCCESS);
    {
        kernel::ForbidPoolAllocations forbid;
        EXPECT_EQ(unit->Process(&format, channels.data(), kFrames), STATUS_SUCCESS);
    }
    KeRestoreExtendedProcessorState(&save);
    return planar;
}

class EffectUnitTest : public registry_test::DriverKeyMachine {
protected:
    template <typename Unit>
    void Start(Held<Unit>& unit, const WAVEFORMATEXTENSIBLE& format) {
        ASSERT_EQ(unit->Init(Switch(), kSelectorEffect140, device_), STATUS_SUCCESS);
        unit->SetFormat(&format);
    }
    void SetUp() override {
        DriverKeyMachine::SetUp();
        switch_ = std::make_unique<Held<CFakeSwitchUnit>>(1);
    }
    // The switch goes back to the pool before the ledger is checked.
    void TearDown() override {
        switch_.reset();
        DriverKeyMachine::TearDown();
    }
    CFakeSwitchUnit* Switch() { return switch_->get(); }
    std::unique_ptr<Held<CFakeSwitchUnit>> switch_;
};

// Block `switchBlock` takes the change: its first F samples fade the old path
// out, the next F fade the new one in, and the new path runs from 2F on. The
// paths come from two more units that never switch in that block. A unit
// that is on leaves its dry path alone until a fade needs it: then the fade
// must give the bits of a dry path that ran throughout.
template <typename Unit>
void CheckFade(Held<Unit>& tested, Held<Unit>& off, Held<Unit>& on, bool switchOn, ULONG switchBlock = 2) {
    const WAVEFORMATEXTENSIBLE format = PcmFormat(8, 44100);
    const ULONG fade = CEffectUnitPaths::FadeFrames(44100);
    ASSERT_EQ(fade, 88U);
    ASSERT_EQ(on->SetEnable(1), STATUS_SUCCESS);
    if (!switchOn) {
        ASSERT_EQ(tested->SetEnable(1), STATUS_SUCCESS);
    }
    for (ULONG block = 0; block <= switchBlock; ++block) {
        if (block == switchBlock) {
            ASSERT_EQ(tested->SetEnable(switchOn ? 1 : 0), STATUS_SUCCESS);
        }
        const Planar dry = RunBlock(off, format, block);
        const Planar wet = RunBlock(on, format, block);
        const Planar out = RunBlock(tested, format, block);
        if (block < switchBlock) continue;
        EXPECT_EQ(tested->FadeState(), 1);
        const float last = static_cast<float>(fade - 1);
        for (ULONG c = 0; c < 2; ++c) {
            const auto& from = (switchOn ? dry : wet).samples[c];
            const auto& to = (switchOn ? wet : dry).samples[c];
            for (ULONG i = 0; i < kFrames; ++i) {
                float expected = to[i];
                if (i < fade) {
                    expected = from[i] * (1.0f - static_cast<float>(i) / last);
                } else if (i < 2 * fade) {
                    expected = to[i] * (static_cast<float>(i - fade) / last);
                }
                ASSERT_EQ(out.samples[c][i], expected) << "channel " << c << " sample " << i;
            }
        }
        ASSERT_NE(wet.samples[0][300], dry.samples[0][300]) << "the two paths must differ for the check to tell";
    }
}

TEST_F(EffectUnitTest, EnableChangeFadesWithinTheBlockAt44k1) {
    const WAVEFORMATEXTENSIBLE format = PcmFormat(8, 44100);
    for (bool switchOn : {true, false}) {
        SCOPED_TRACE(switchOn ? "on" : "off");
        {
            Held<CUlvoSurroundUnit> tested(kNode), off(kNode + 1), on(kNode + 2);
            for (auto* unit : {&tested, &off, &on}) Start(*unit, format);
            CheckFade(tested, off, on, switchOn);
        }
        {
            Held<CDoHpUnit> tested(kNode), off(kNode + 1), on(kNode + 2);
            for (auto* unit : {&tested, &off, &on}) Start(*unit, format);
            CheckFade(tested, off, on, switchOn);
        }
    }
}

// Switched off after it has been on for longer than the input a unit keeps
// for its dry path's restart: the dry path fades in as if it had never
// stopped (the tones stay below the limiter's ceiling, so its gain is 1).
TEST_F(EffectUnitTest, SwitchOffAfterALongOnStretchFadesToTheDryPathOfAUnitThatStayedOff) {
    const WAVEFORMATEXTENSIBLE format = PcmFormat(8, 44100);
    constexpr ULONG kLateSwitchBlock = 3 * CEffectUnitPaths::kHistoryFrames / kFrames;
    {
        Held<CUlvoSurroundUnit> tested(kNode), off(kNode + 1), on(kNode + 2);
        for (auto* unit : {&tested, &off, &on}) Start(*unit, format);
        CheckFade(tested, off, on, false, kLateSwitchBlock);
    }
    {
        Held<CDoHpUnit> tested(kNode), off(kNode + 1), on(kNode + 2);
        for (auto* unit : {&tested, &off, &on}) Start(*unit, format);
        CheckFade(tested, off, on, false, kLateSwitchBlock);
    }
}

struct OutputSetCase {
    const char* name;
    WORD channels;
    bool enabled;
    bool expectDry;  // channels 0-1: the exact fold, 256 samples late
    bool othersCleared;
};

const OutputSetCase kOutputSetCases[] = {
    {"stereo_off_is_dry", 2, false, true, false},
    {"stereo_on_is_wet", 2, true, false, false},
    {"four_off_is_the_fold", 4, false, true, true},
    {"four_on_is_wet", 4, true, false, true},
    {"six_off_is_the_fold", 6, false, true, true},
    {"six_on_is_wet", 6, true, false, true},
    {"eight_off_is_the_fold", 8, false, true, true},
    {"eight_on_is_wet", 8, true, false, true},
};

class OutputSetTest : public EffectUnitTest, public ::testing::WithParamInterface<OutputSetCase> {};

TEST_P(OutputSetTest, UlvoUnitChoosesItsPathByChannelsAndEnable) {
    const OutputSetCase& row = GetParam();
    const WAVEFORMATEXTENSIBLE format = PcmFormat(row.channels, 48000);
    Held<CUlvoSurroundUnit> unit(kNode);
    Start(unit, format);
    if (row.enabled) {
        ASSERT_EQ(unit->SetEnable(1), STATUS_SUCCESS);
        RunBlock(unit, format, 0);  // takes the change and its fade
    }
    RunBlock(unit, format, 1);
    const Planar out = RunBlock(unit, format, 2);
    EXPECT_EQ(IsDelayedFold(out, row.channels, 2, 1), row.expectDry);
    for (ULONG c = 2; c < row.channels; ++c) {
        bool zero = true;
        for (float sample : out.samples[c]) zero = zero && sample == 0.0f;
        EXPECT_EQ(zero, row.othersCleared) << "channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, OutputSetTest, ::testing::ValuesIn(kOutputSetCases), RowName{});

// The status path re-reads every unit's switch from the headset when it
// starts, at whatever block a stream has reached. Only a value the headset
// changed is handed to the audio path: a re-read of the value the unit keeps
// leaves every block as a unit that was never re-read gives it, so the same
// play gives the same bits whichever block the re-read lands in.
struct RereadCase {
    const char* name;
    UCHAR enable;      // set and taken by the first block
    UCHAR onHeadset;   // the switch's value when the unit re-reads it
};

const RereadCase kRereadCases[] = {
    {"off_unchanged", 0, 0},
    {"on_unchanged", 1, 1},
    {"off_switched_on_at_the_headset", 0, 1},
    {"on_switched_off_at_the_headset", 1, 0},
};

class RereadTest : public EffectUnitTest, public ::testing::WithParamInterface<RereadCase> {
protected:
    template <typename Unit>
    void Check() {
        const RereadCase& row = GetParam();
        const WAVEFORMATEXTENSIBLE format = PcmFormat(8, 48000);
        Held<Unit> reread(kNode), steady(kNode + 1);
        for (auto* unit : {&reread, &steady}) {
            Start(*unit, format);
            ASSERT_EQ((*unit)->SetEnable(row.enable), STATUS_SUCCESS);
            RunBlock(*unit, format, 0);
        }
        ASSERT_EQ(Switch()->SetControl(kSelectorEffect140, 0, row.onHeadset), STATUS_SUCCESS);
        ASSERT_EQ(reread->SaveAll(), STATUS_SUCCESS);
        UCHAR kept = 0xFF;
        ASSERT_EQ(reread->GetEnable(&kept), STATUS_SUCCESS);
        EXPECT_EQ(kept, row.onHeadset);
        const bool changed = row.onHeadset != row.enable;
        for (ULONG block = 1; block < 3; ++block) {
            SCOPED_TRACE("block " + std::to_string(block));
            const Planar out = RunBlock(reread, format, block);
            const Planar expected = RunBlock(steady, format, block);
            EXPECT_EQ(reread->EffectiveEnable(), row.onHeadset);
            // A change takes the other path from the block after the re-read on.
            EXPECT_EQ(out.samples == expected.samples, !changed);
        }
    }
};

TEST_P(RereadTest, OnlyAValueTheHeadsetChangedReachesTheAudio) {
    {
        SCOPED_TRACE("surround");
        Check<CUlvoSurroundUnit>();
    }
    {
        SCOPED_TRACE("room model");
        Check<CDoHpUnit>();
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, RereadTest, ::testing::ValuesIn(kRereadCases), RowName{});

// Only integer PCM is processed: float blocks, plain or extensible, pass as
// they are, even in the block that takes an enable change.
TEST_F(EffectUnitTest, FloatBlocksPassUntouched) {
    WAVEFORMATEXTENSIBLE plain = PcmFormat(8, 48000);
    plain.Format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    WAVEFORMATEXTENSIBLE extensible = PcmFormat(8, 48000);
    extensible.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    extensible.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    for (const WAVEFORMATEXTENSIBLE& format : {plain, extensible}) {
        Held<CUlvoSurroundUnit> ulvo(kNode);
        Held<CDoHpUnit> dohp(kNode + 1);
        Start(ulvo, format);
        Start(dohp, format);
        ASSERT_EQ(ulvo->SetEnable(1), STATUS_SUCCESS);
        ASSERT_EQ(dohp->SetEnable(1), STATUS_SUCCESS);
        for (ULONG block = 0; block < 2; ++block) {
            EXPECT_EQ(RunBlock(ulvo, format, block).samples, Tones(8, kFrames, block * kFrames).samples);
            EXPECT_EQ(RunBlock(dohp, format, block).samples, Tones(8, kFrames, block * kFrames).samples);
        }
    }
    // The limiters of the surround unit get the stream as 32-bit float.
    WAVEFORMATEXTENSIBLE pcm = PcmFormat(8, 48000);
    pcm.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    pcm.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    const WAVEFORMATEXTENSIBLE copy = CUlvoSurroundUnit::FloatCopy(pcm);
    EXPECT_EQ(copy.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    EXPECT_EQ(copy.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
    EXPECT_EQ(copy.Format.nBlockAlign, 32);
    EXPECT_EQ(copy.Format.nAvgBytesPerSec, 48000U * 32U);
    EXPECT_EQ(copy.Samples.wValidBitsPerSample, 32);
}

// The 4-byte value the registry holds under a parameter's name, or "".
std::string Bytes(ULONG value) { return std::string(reinterpret_cast<const char*>(&value), sizeof(value)); }

struct ValuesCase {
    const char* name;
    ULONG first;
    std::vector<ULONG> values;
    NTSTATUS status;
    ULONG room;     // stored afterwards
    ULONG variant;  // stored afterwards
    std::string persistedRoom;
    std::string persistedVariant;
    ULONG coreVariant;
};

const ValuesCase kValuesCases[] = {
    {"room_2", 0, {2}, STATUS_SUCCESS, 2, 0, Bytes(2), "", 0},
    {"room_and_variant", 0, {0, 1}, STATUS_SUCCESS, 0, 1, Bytes(0), Bytes(1), 1},
    {"same_room_again", 0, {1}, STATUS_SUCCESS, 1, 0, Bytes(1), "", 0},
    {"room_3_refused", 0, {3}, STATUS_INVALID_PARAMETER, 1, 0, "", "", 0},
    // The variant it accepted stays applied and persisted.
    {"bad_room_good_variant", 0, {5, 1}, STATUS_INVALID_PARAMETER, 1, 1, "", Bytes(1), 1},
    {"variant_7_kept_as_given", 1, {7}, STATUS_SUCCESS, 1, 7, "", Bytes(7), 1},
    {"past_the_end", 1, {1, 1}, STATUS_INVALID_PARAMETER, 1, 0, "", "", 0},
    {"empty", 0, {}, STATUS_INVALID_PARAMETER, 1, 0, "", "", 0},
    {"first_wraps", 0xFFFFFFFF, {1, 1}, STATUS_INVALID_PARAMETER, 1, 0, "", "", 0},
};

class ValuesTest : public EffectUnitTest, public ::testing::WithParamInterface<ValuesCase> {};

TEST_P(ValuesTest, SetValuesAppliesStoresAndPersistsWhatItAccepts) {
    const ValuesCase& row = GetParam();
    Held<CUlvoSurroundUnit> unit(kNode);
    Start(unit, PcmFormat(8, 48000));
    const ULONG count = static_cast<ULONG>(row.values.size());
    EXPECT_EQ(unit->SetParameters(row.first, count, row.values.data()), row.status);
    ULONG stored[2] = {9, 9};
    ASSERT_EQ(unit->GetParameters(0, 2, stored), STATUS_SUCCESS);
    EXPECT_EQ(stored[0], row.room);
    EXPECT_EQ(stored[1], row.variant);
    EXPECT_EQ(ReadValue(u"Settings", u"Unit05_0"), row.persistedRoom);
    EXPECT_EQ(ReadValue(u"Settings", u"Unit05_1"), row.persistedVariant);
    EXPECT_EQ(unit->Core()->GetHeadphoneRoom(), row.room);
    EXPECT_EQ(unit->Core()->GetHeadphoneVariant(), row.coreVariant);
    EXPECT_EQ(unit->Core()->GetSpeakerVariant(), row.coreVariant);
}

INSTANTIATE_TEST_SUITE_P(Rows, ValuesTest, ::testing::ValuesIn(kValuesCases), RowName{});

TEST_F(EffectUnitTest, GetValuesChecksItsRange) {
    Held<CUlvoSurroundUnit> unit(kNode);
    Start(unit, PcmFormat(8, 48000));
    ULONG values[2] = {};
    EXPECT_EQ(unit->GetParameters(1, 2, values), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(unit->GetParameters(0xFFFFFFFF, 2, values), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(unit->GetParameters(0, 2, nullptr), STATUS_INVALID_PARAMETER);
    ASSERT_EQ(unit->GetParameters(1, 1, values), STATUS_SUCCESS);
    EXPECT_EQ(values[0], 0U);
    ULONG parameters = 0;
    ASSERT_EQ(unit->GetParameterCount(&parameters), STATUS_SUCCESS);
    EXPECT_EQ(parameters, 2U);
    Held<CDoHpUnit> dohp(kNode + 1);
    Start(dohp, PcmFormat(8, 48000));
    ASSERT_EQ(dohp->GetParameterCount(&parameters), STATUS_SUCCESS);
    EXPECT_EQ(parameters, 0U);
    EXPECT_EQ(dohp->GetParameters(0, 1, values), STATUS_INVALID_PARAMETER);
    GUID identity{};
    ASSERT_EQ(unit->GetIdentity(&identity), STATUS_SUCCESS);
    EXPECT_EQ(identity, CUlvoSurroundUnit::kIdentity);
    ASSERT_EQ(dohp->GetIdentity(&identity), STATUS_SUCCESS);
    EXPECT_EQ(identity, CDoHpUnit::kIdentity);
}

struct PersistedCase {
    const char* name;
    std::string room;
    std::string variant;
    ULONG expectRoom;
    ULONG expectVariant;
};

const PersistedCase kPersistedCases[] = {
    {"nothing_stored", "", "", 1, 0},
    {"room_0_variant_1", Bytes(0), Bytes(1), 0, 1},
    {"room_2", Bytes(2), "", 2, 0},
    {"room_3_ignored", Bytes(3), Bytes(1), 1, 1},
    {"short_value_ignored", std::string(2, '\0'), "", 1, 0},
};

class PersistedTest : public EffectUnitTest, public ::testing::WithParamInterface<PersistedCase> {};

TEST_P(PersistedTest, InitTakesThePersistedValuesVariantFirst) {
    const PersistedCase& row = GetParam();
    if (!row.room.empty()) WriteValue(u"Settings", u"Unit05_0", REG_BINARY, row.room);
    if (!row.variant.empty()) WriteValue(u"Settings", u"Unit05_1", REG_BINARY, row.variant);
    Held<CUlvoSurroundUnit> unit(kNode);
    Start(unit, PcmFormat(8, 48000));
    ULONG stored[2] = {};
    ASSERT_EQ(unit->GetParameters(0, 2, stored), STATUS_SUCCESS);
    EXPECT_EQ(stored[0], row.expectRoom);
    EXPECT_EQ(stored[1], row.expectVariant);
    EXPECT_EQ(unit->Core()->GetHeadphoneRoom(), row.expectRoom);
    EXPECT_EQ(unit->Core()->GetHeadphoneVariant(), row.expectVariant);
    EXPECT_EQ(unit->Core()->ActiveAngleCode(), CHeadphoneSurround::AngleCode(row.expectVariant, 3));
}

INSTANTIATE_TEST_SUITE_P(Rows, PersistedTest, ::testing::ValuesIn(kPersistedCases), RowName{});

// Surround before room model, both off, on an 8-channel stream: the second
// unit folds a stereo signal, so the channels are folded once.
TEST_F(EffectUnitTest, BothUnitsOffInOneChainFoldOnce) {
    const WAVEFORMATEXTENSIBLE format = PcmFormat(8, 48000);
    Held<CUlvoSurroundUnit> ulvo(kNode);
    Held<CDoHpUnit> dohp(kNode + 1);
    Start(ulvo, format);
    Start(dohp, format);
    for (ULONG block = 0; block < 3; ++block) {
        Planar planar = Tones(8, kFrames, block * kFrames);
        auto channels = planar.At(0);
        XSTATE_SAVE save;
        ASSERT_EQ(KeSaveExtendedProcessorState(XSTATE_MASK_LEGACY | XSTATE_MASK_AVX, &save), STATUS_SUCCESS);
        EXPECT_EQ(ulvo->Process(&format, channels.data(), kFrames), STATUS_SUCCESS);
        EXPECT_EQ(dohp->Process(&format, channels.data(), kFrames), STATUS_SUCCESS);
        KeRestoreExtendedProcessorState(&save);
        if (block < 2) continue;
        const Planar in = Tones(8, kFrames + 2 * kDelay, block * kFrames - 2 * kDelay);
        for (ULONG c = 0; c < 8; ++c) {
            for (ULONG i = 0; i < kFrames; ++i) {
                const float expected = c < 2 ? FoldedSample(in, c, i) : 0.0f;
                ASSERT_NEAR(planar.samples[c][i], expected, 1e-6f) << "channel " << c << " sample " << i;
            }
        }
    }
}

// One unit whose Init meets a failure at allocation n: it passes the
// tones unchanged while partly built; `failed` tells whether n was reached.
template <typename Unit>
void RunWithFailingAllocation(kernel::PoolLedger& pool, CUacEntity* featureUnit, PDEVICE_OBJECT device,
                              const ULONG* own, const WAVEFORMATEXTENSIBLE& format, uint64_t n, bool& failed) {
    {
        Held<Unit> unit(kNode);
        ASSERT_NE(unit.get(), nullptr);
        const uint64_t failuresBefore = pool.InjectedFailures();
        if (own != nullptr) {
            pool.FailNthAllocationOfTag(*own, n);
        } else {
            pool.FailNthAllocation(n);
        }
        const NTSTATUS status = unit->Init(featureUnit, kSelectorEffect140, device);
        pool.ClearInjectedFailures();
        failed = pool.InjectedFailures() != failuresBefore;
        if (own != nullptr) {
            EXPECT_EQ(status, STATUS_SUCCESS);
            EXPECT_EQ(unit->IsComplete(), !failed);
        }
        unit->SetFormat(&format);
        unit->SetEnable(1);
        for (ULONG block = 0; block < 2; ++block) {
            const Planar out = RunBlock(unit, format, block);
            if (!unit->IsComplete()) {
                EXPECT_EQ(out.samples, Tones(8, kFrames, block * kFrames).samples);
            }
        }
        unit->Reset();
        unit->ResetLimiters();
    }
}

// Each allocation of Init failing in turn (any allocation, or the nth of one
// tag): no crash, the audio of a partly built unit passes unchanged, and the
// ledger gets everything back. A failure among the unit's own parts (`own`
// tag) leaves the unit partly built, yet Init reports the base's success.
template <typename Unit>
void FailEachAllocation(kernel::PoolLedger& pool, CUacEntity* featureUnit, PDEVICE_OBJECT device,
                        const ULONG* own) {
    const WAVEFORMATEXTENSIBLE format = PcmFormat(8, 48000);
    bool failed = true;
    for (uint64_t n = 1; failed; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        ASSERT_LT(n, 400U);
        const std::string liveBefore = pool.LeakReport();
        RunWithFailingAllocation<Unit>(pool, featureUnit, device, own, format, n, failed);
        // The unit, however far it was built, gave every block back.
        EXPECT_EQ(pool.LeakReport(), liveBefore);
    }
}

TEST_F(EffectUnitTest, FailedAllocationAtEachInitStepPassesAudio) {
    for (const ULONG* tag : {static_cast<const ULONG*>(nullptr), &effects_tags::kRoomModel, &effects_tags::kUnitParts}) {
        SCOPED_TRACE(tag == nullptr ? "any tag" : "own tag");
        FailEachAllocation<CUlvoSurroundUnit>(pool_, Switch(), device_, tag);
        FailEachAllocation<CDoHpUnit>(pool_, Switch(), device_, tag);
    }
}

}  // namespace
}  // namespace effects_test
