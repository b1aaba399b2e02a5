// The HVB1 headset's whole road: the KS client plays 7.1 into the
// headphones' wave filter, the surround unit renders it to two ears, and
// the headset's sink keeps what the ears get. Each channel's tone reaches
// the ears in the ratio the virtualiser's responses give it; room, variant
// and enable switched while playing fade instead of cutting, and malformed
// parameter requests change nothing; a restart on the same registry brings
// the values back and the ears follow them. Deterministic and race-hunting
// time; every pool block comes back after each removal.
//
// Whatever runs after the units (a limiter's delay, a pre-gain) changes no
// ratio and no bound: the tones stay below any limiting, and the switches
// are found in the output, not at the instant they were asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "platform/portcls/ks_guids.h"
#include "tests/e2e/hvb1_road/hvb1_road_fixture.h"
#include "tests/e2e/hvb1_road/tone_analysis.h"

namespace hvb1_road {
namespace {

// One 16-bit step, and the difference from the frame one period away that
// counts as a change: rounding may move a steady sample by one step.
constexpr double kLsb = 1.0 / 32768.0;
constexpr double kChangeThreshold = 3 * kLsb;
constexpr double kRatioToleranceDb = 1.0;
// The headset's vendor switches of the two effect units.
constexpr UCHAR kRoomModelSwitch = 139, kSurroundSwitch = 140;

// Every channel's tone in [from, from + frames): in both ears, and in the
// ratio the responses of the room and variant give it alone.
void ExpectEarRatios(const std::vector<double>& left, const std::vector<double>& right, size_t from,
                     size_t frames, ULONG room, ULONG variant) {
    ASSERT_LE(from + frames, left.size());
    for (ULONG c = 0; c < kChannels; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c) + " at " + std::to_string(kToneHz[c]) + " Hz");
        const double l = ToneAmplitude(left, from, frames, kToneHz[c]);
        const double r = ToneAmplitude(right, from, frames, kToneHz[c]);
        ASSERT_GT(l, 4 * kLsb);
        ASSERT_GT(r, 4 * kLsb);
        EXPECT_NEAR(20.0 * std::log10(l / r), ReferenceEarRatioDb(RoomCodeOf(room), AngleCodeOf(variant), c),
                    kRatioToleranceDb);
    }
}

class Hvb1Road : public ::testing::TestWithParam<fakes::MachineMode> {};

// The surround unit on (the room model off, so the ears get the render
// alone), eight seconds of one tone per channel: seconds 2 to 7 of what the
// ears got hold each tone in its channel's ratio of the default room and
// variant.
TEST_P(Hvb1Road, EachToneReachesBothEarsInItsChannelsRatio) {
    Hvb1Headset headset(GetParam());
    ASSERT_EQ(headset.SetEnable(headset.RoomModelNode(), 0), STATUS_SUCCESS);
    ASSERT_EQ(headset.SetEnable(headset.SurroundNode(), 1), STATUS_SUCCESS);
    EXPECT_EQ(headset.SurroundValues(), (std::vector<ULONG>{1, 0}));
    headset.Play(SevenOneTones(8));
    headset.FinishPlaying();
    const std::vector<double> left = headset.Ear(0);
    const std::vector<double> right = headset.Ear(1);
    const size_t start = FirstSound(left, right);
    EXPECT_LT(std::max(PeakOf(left), PeakOf(right)), 0.3);  // far from any limiting
    ExpectEarRatios(left, right, start + 2 * kPeriod, 5 * kPeriod, 1, 0);
    headset.ShutDown();
}

// Effect-parameter requests a program may send wrong: each is refused
// without a change to the values, the registry or what the ears get.
struct MalformedRequest {
    const char* name;
    ULONG verb;
    std::vector<ULONG> instance;
    size_t valueWords = 4;  // a GET's answer buffer
};

const MalformedRequest kMalformedRequests[] = {
    {"set: short instance", KSPROPERTY_TYPE_SET, {0}},
    {"set: no values", KSPROPERTY_TYPE_SET, {0, 0}},
    {"set: a count without its values", KSPROPERTY_TYPE_SET, {0, 1}},
    {"set: fewer values than the count", KSPROPERTY_TYPE_SET, {0, 2, 1}},
    {"set: more values than the count", KSPROPERTY_TYPE_SET, {0, 1, 1, 1}},
    {"set: a range past the last value", KSPROPERTY_TYPE_SET, {1, 2, 1, 1}},
    {"set: first past the last value", KSPROPERTY_TYPE_SET, {2, 1, 1}},
    {"set: first + count wraps in 32 bits", KSPROPERTY_TYPE_SET, {0xFFFFFFFF, 1, 1}},
    {"set: the instance size wraps in 32 bits", KSPROPERTY_TYPE_SET, {0, 0x40000001, 1}},
    {"set: a room that does not exist", KSPROPERTY_TYPE_SET, {0, 1, 3}},
    {"get: short instance", KSPROPERTY_TYPE_GET, {0}},
    {"get: a range past the last value", KSPROPERTY_TYPE_GET, {1, 2}},
    {"get: first + count wraps in 32 bits", KSPROPERTY_TYPE_GET, {0xFFFFFFFF, 1}},
    {"get: count wraps in 32 bits", KSPROPERTY_TYPE_GET, {1, 0xFFFFFFFF}},
    {"get: an answer buffer too small", KSPROPERTY_TYPE_GET, {0, 2}, 3},
};

// A switch while playing: the surround unit's room and variant through the
// effect-parameter property, or a unit's switch through DEV_SPECIFIC.
enum class Via { Parameters, SurroundSwitch, RoomModelSwitch };
struct SwitchRow {
    const char* name;
    Via via;
    std::vector<ULONG> parameters;  // the SET's instance
    ULONG enable = 0;
};

const SwitchRow kSwitches[] = {
    {"room 0", Via::Parameters, {0, 1, 0}},
    {"variant 1", Via::Parameters, {1, 1, 1}},
    {"surround off", Via::SurroundSwitch, {}, 0},
    {"surround on", Via::SurroundSwitch, {}, 1},
    {"room 2 and variant 0", Via::Parameters, {0, 2, 2, 0}},
    {"room model on", Via::RoomModelSwitch, {}, 1},
    {"room model off", Via::RoomModelSwitch, {}, 0},
};
constexpr size_t kSwitchSpacing = 2 * kPeriod;

// Sixteen seconds of the tones with the surround unit on. A second and a
// half in, the malformed requests; then a switch every two seconds. Around every
// switch no step exceeds 1.5 x the largest steady step on either side of
// it; the same switch made as a hard cut exceeds it.
TEST_P(Hvb1Road, SwitchesWhilePlayingFadeAndMalformedRequestsChangeNothing) {
    Hvb1Headset headset(GetParam());
    ASSERT_EQ(headset.SetEnable(headset.RoomModelNode(), 0), STATUS_SUCCESS);
    ASSERT_EQ(headset.SetEnable(headset.SurroundNode(), 1), STATUS_SUCCESS);
    headset.Play(SevenOneTones(16));

    ASSERT_TRUE(headset.PlayUntil(kPeriod * 3 / 2));
    const size_t malformedFrom = headset.FramesInSink();
    for (const MalformedRequest& request : kMalformedRequests) {
        SCOPED_TRACE(request.name);
        const std::string registry = headset.Registry();
        const std::vector<ULONG> values = headset.SurroundValues();
        NTSTATUS status = STATUS_SUCCESS;
        if (request.verb == KSPROPERTY_TYPE_SET) {
            status = headset.SetParameters(request.instance);
        } else {
            std::vector<ULONG> answer(request.valueWords, 0);
            status = headset.GetParameters(request.instance, answer);
        }
        EXPECT_EQ(status, STATUS_INVALID_PARAMETER);
        EXPECT_EQ(headset.SurroundValues(), values);
        EXPECT_EQ(headset.Registry(), registry);
    }
    ULONG enable = 0;
    EXPECT_EQ(headset.GetEnable(headset.SurroundNode(), &enable), STATUS_SUCCESS);
    EXPECT_EQ(enable, 1u);

    std::vector<size_t> asked;
    for (size_t i = 0; i < std::size(kSwitches); ++i) {
        const SwitchRow& row = kSwitches[i];
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(headset.PlayUntil(kSwitchSpacing * (i + 1)));
        asked.push_back(headset.FramesInSink());
        if (row.via == Via::Parameters) {
            EXPECT_EQ(headset.SetParameters(row.parameters), STATUS_SUCCESS);
        } else {
            const ULONG node = row.via == Via::SurroundSwitch ? headset.SurroundNode() : headset.RoomModelNode();
            EXPECT_EQ(headset.SetEnable(node, row.enable), STATUS_SUCCESS);
        }
    }
    EXPECT_EQ(headset.SurroundValues(), (std::vector<ULONG>{2, 0}));
    headset.FinishPlaying();

    const std::vector<double> ears[2] = {headset.Ear(0), headset.Ear(1)};
    EXPECT_LT(std::max(PeakOf(ears[0]), PeakOf(ears[1])), 0.3);
    for (const std::vector<double>& ear : ears) {
        const SwitchSpan quiet = FindSwitch(ear, malformedFrom, asked[0], kChangeThreshold);
        EXPECT_FALSE(quiet.found) << "the ears changed at frame " << quiet.first << " with no switch asked for";
    }
    for (size_t i = 0; i < std::size(kSwitches); ++i) {
        SCOPED_TRACE(kSwitches[i].name);
        // The switch as the ears got it: from the first frame either ear
        // left the old steady signal to the last before both were steady again.
        SwitchSpan span;
        for (const std::vector<double>& ear : ears) {
            const SwitchSpan found = FindSwitch(ear, asked[i], asked[i] + FramesOf(500), kChangeThreshold);
            if (!found.found) continue;
            span.first = span.found ? std::min(span.first, found.first) : found.first;
            span.last = span.found ? std::max(span.last, found.last) : found.last;
            span.found = true;
        }
        ASSERT_TRUE(span.found) << "the ears never changed";
        EXPECT_LT(span.last - span.first, FramesOf(40)) << "the ears took this long to settle on the new setting";
        for (size_t e = 0; e < 2; ++e) {
            SCOPED_TRACE(e == 0 ? "left" : "right");
            const StepCheck check = CheckSwitchSteps(ears[e], span);
            EXPECT_TRUE(check.Holds()) << "a step of " << check.switchStep / kLsb << " within 20 ms of the switch, "
                                       << "bound " << check.bound / kLsb << " (16-bit steps)";
            const CutEar hardCut = HardCut(ears[e], span);
            const StepCheck cut = CheckSwitchSteps(hardCut.ear, hardCut.span);
            EXPECT_FALSE(cut.Holds()) << "the bound does not tell a fade from a hard cut: a cut's step of "
                                      << cut.switchStep / kLsb << ", bound " << cut.bound / kLsb;
        }
    }
    headset.ShutDown();
}

// The values set over KS in one run (the room model off, the surround unit
// on, room 0 and variant 1) come back after a restart on the registry it
// left: over KS, on the headset's switches, and in what the ears get.
TEST_P(Hvb1Road, ARestartBringsTheValuesBackAndTheEarsFollowThem) {
    constexpr ULONG kRoom = 0, kVariant = 1;
    std::string registry;
    {
        Hvb1Headset first(GetParam());
        ASSERT_EQ(first.SetEnable(first.RoomModelNode(), 0), STATUS_SUCCESS);
        ASSERT_EQ(first.SetEnable(first.SurroundNode(), 1), STATUS_SUCCESS);
        ASSERT_EQ(first.SetParameters({0, 2, kRoom, kVariant}), STATUS_SUCCESS);
        registry = first.ShutDown();
    }
    Hvb1Headset second(GetParam(), registry);
    EXPECT_EQ(second.SurroundValues(), (std::vector<ULONG>{kRoom, kVariant}));
    ULONG enable = 0xFF;
    EXPECT_EQ(second.GetEnable(second.SurroundNode(), &enable), STATUS_SUCCESS);
    EXPECT_EQ(enable, 1u);
    EXPECT_EQ(second.GetEnable(second.RoomModelNode(), &enable), STATUS_SUCCESS);
    EXPECT_EQ(enable, 0u);
    EXPECT_EQ(second.HeadsetSwitch(kSurroundSwitch), std::optional<std::int32_t>(1));
    EXPECT_EQ(second.HeadsetSwitch(kRoomModelSwitch), std::optional<std::int32_t>(0));
    second.Play(SevenOneTones(5));
    second.FinishPlaying();
    const std::vector<double> left = second.Ear(0);
    const std::vector<double> right = second.Ear(1);
    const size_t start = FirstSound(left, right);
    ExpectEarRatios(left, right, start + 2 * kPeriod, 2 * kPeriod, kRoom, kVariant);
    // The check tells the restored values from the start values: some
    // channel's ratio differs between the two by more than the tolerance.
    double apart = 0.0;
    for (ULONG c = 0; c < kChannels; ++c)
        apart = std::max(apart, std::abs(ReferenceEarRatioDb(RoomCodeOf(kRoom), AngleCodeOf(kVariant), c) -
                                         ReferenceEarRatioDb(RoomCodeOf(1), AngleCodeOf(0), c)));
    EXPECT_GT(apart, 2 * kRatioToleranceDb);
    second.ShutDown();
}

INSTANTIATE_TEST_SUITE_P(Modes, Hvb1Road, ::testing::ValuesIn(fakes::EveryMachineMode()),
                         [](const auto& row) { return row.param.Name(); });

}  // namespace
}  // namespace hvb1_road
