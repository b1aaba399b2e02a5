// The headphone-surround core without its virtualiser: the angle-code and
// crosstalk maps, setters that store in either mode, the channel count kept
// from SetFormat, and the stereo fold it runs instead of the virtualiser.
#include "driver/effects/headphone_surround.h"

#include <ostream>

#include "tests/driver/effects/effects_fixture.h"

namespace effects_test {
namespace {

TEST(HeadphoneSurroundMaps, AngleCodes) {
    struct Row {
        ULONG selection;
        LONG plain, variant;
    };
    const Row kRows[] = {{0, 24, 25},  {25, 24, 25}, {1, 29, 30},  {30, 29, 30}, {2, 34, 35}, {35, 34, 35},
                         {3, 39, 40},  {40, 39, 40}, {31, 31, 31}, {4, -1, -1}, {24, -1, -1}, {41, -1, -1},
                         {0xFFFFFFFF, -1, -1}};
    for (const Row& row : kRows) {
        EXPECT_EQ(CHeadphoneSurround::AngleCode(0, row.selection), row.plain) << row.selection;
        EXPECT_EQ(CHeadphoneSurround::AngleCode(1, row.selection), row.variant) << row.selection;
        EXPECT_EQ(CHeadphoneSurround::AngleCode(7, row.selection), row.variant) << row.selection;
    }
}

TEST(HeadphoneSurroundMaps, CrosstalkAnglesInDegrees) {
    const std::pair<ULONG, ULONG> kRows[] = {{0, 5}, {1, 10}, {2, 15}, {3, 20}, {4, 30}, {5, 5}, {45, 45}};
    for (const auto& [selection, degrees] : kRows) EXPECT_EQ(CHeadphoneSurround::CtcAngleDegrees(selection), degrees);
}

class HeadphoneSurround : public EffectsTest {
protected:
    void TearDown() override {
        core_.reset();
        EffectsTest::TearDown();
    }
    PoolPtr<CHeadphoneSurround> core_ = MakePoolObject<CHeadphoneSurround>();
};

TEST_F(HeadphoneSurround, ConstructionState) {
    EXPECT_EQ(core_->GetSpeakerMode(), 0u);
    EXPECT_EQ(core_->GetHeadphoneRoom(), 1u);
    EXPECT_EQ(core_->GetSpeakerRoom(), 1u);
    EXPECT_EQ(core_->GetHeadphoneVariant(), 0u);
    EXPECT_EQ(core_->GetSpeakerVariant(), 0u);
    EXPECT_EQ(core_->GetCtcAngle(), 20u);
    EXPECT_EQ(core_->GetChannelCount(), 8u);
    EXPECT_EQ(core_->ActiveAngleCode(), 39);  // selection 40, variant 0
}

TEST_F(HeadphoneSurround, SettersStoreInEitherModeAndTheModeChoosesTheSet) {
    core_->SetSpeakerMode(1);
    core_->SetHeadphoneRoom(2);
    core_->SetHeadphoneVariant(1);
    core_->SetHeadphoneAngle(3);
    core_->SetSpeakerRoom(0);
    core_->SetSpeakerAngle(31);
    core_->SetCtcAngle(4);
    EXPECT_EQ(core_->GetHeadphoneRoom(), 2u);
    EXPECT_EQ(core_->GetHeadphoneVariant(), 1u);
    EXPECT_EQ(core_->GetSpeakerRoom(), 0u);
    EXPECT_EQ(core_->GetCtcAngle(), 30u);
    EXPECT_EQ(core_->ActiveAngleCode(), 31);
    core_->SetSpeakerMode(0);
    EXPECT_EQ(core_->ActiveAngleCode(), 40);
    core_->SetHeadphoneAngle(77);
    EXPECT_EQ(core_->ActiveAngleCode(), -1);
}

TEST_F(HeadphoneSurround, SetFormatKeepsTheCountAndAnswersMinusOneWithoutAVirtualiser) {
    WAVEFORMATEX format = PcmFormat(6).Format;
    format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    EXPECT_EQ(core_->SetFormat(format), -1);
    EXPECT_EQ(core_->GetChannelCount(), 6u);
    format.nChannels = 9;
    EXPECT_EQ(core_->SetFormat(format), -1);
    EXPECT_EQ(core_->GetChannelCount(), 6u);
    format.nChannels = 0;
    EXPECT_EQ(core_->SetFormat(format), -1);
    EXPECT_EQ(core_->GetChannelCount(), 6u);
}

// Channel k of frame t holds k + 1 + 10 t.
struct FoldCase {
    const char* name;
    WORD channels;
    float (*left)(float t);
    float (*right)(float t);
};
void PrintTo(const FoldCase& row, std::ostream* out) { *out << row.name; }

float Sample(ULONG channel, float t) { return static_cast<float>(channel + 1) + 10.0f * t; }

const FoldCase kFoldCases[] = {
    {"one_channel_is_left_as_it_is", 1, [](float t) { return Sample(0, t); }, [](float t) { return Sample(1, t); }},
    {"two_channels_are_left_as_they_are", 2, [](float t) { return Sample(0, t); },
     [](float t) { return Sample(1, t); }},
    {"four_read_channels_3_to_5", 4,
     [](float t) { return 0.5f * (Sample(0, t) + 0.707f * Sample(2, t) + Sample(3, t) + Sample(4, t)); },
     [](float t) { return 0.5f * (Sample(1, t) + 0.707f * Sample(2, t) + Sample(3, t) + Sample(5, t)); }},
    {"six", 6, [](float t) { return 0.5f * (Sample(0, t) + 0.707f * Sample(2, t) + Sample(3, t) + Sample(4, t)); },
     [](float t) { return 0.5f * (Sample(1, t) + 0.707f * Sample(2, t) + Sample(3, t) + Sample(5, t)); }},
    {"eight_add_the_sides", 8,
     [](float t) {
         return 0.5f * (Sample(0, t) + 0.707f * Sample(2, t) + Sample(3, t) + Sample(4, t)) + 0.5f * Sample(6, t);
     },
     [](float t) {
         return 0.5f * (Sample(1, t) + 0.707f * Sample(2, t) + Sample(3, t) + Sample(5, t)) + 0.5f * Sample(7, t);
     }},
};

class HeadphoneSurroundFold : public HeadphoneSurround, public ::testing::WithParamInterface<FoldCase> {};

TEST_P(HeadphoneSurroundFold, DisabledCoreFoldsToStereoAndLeavesChannels2To7) {
    const FoldCase& row = GetParam();
    WAVEFORMATEX format = PcmFormat(row.channels).Format;
    core_->SetFormat(format);
    core_->SetEnable(1);  // no virtualiser: folds all the same
    Planar signal(8, 16);
    for (ULONG c = 0; c < 8; ++c)
        for (size_t t = 0; t < 16; ++t) signal.samples[c][t] = Sample(c, static_cast<float>(t));
    const Planar before = signal;
    kernel::ForbidPoolAllocations realTime;
    core_->Process(signal.At(0).data(), 16);
    for (size_t t = 0; t < 16; ++t) {
        EXPECT_FLOAT_EQ(signal.samples[0][t], row.left(static_cast<float>(t))) << t;
        EXPECT_FLOAT_EQ(signal.samples[1][t], row.right(static_cast<float>(t))) << t;
    }
    for (ULONG c = 2; c < 8; ++c) EXPECT_EQ(signal.samples[c], before.samples[c]) << c;
}

INSTANTIATE_TEST_SUITE_P(Counts, HeadphoneSurroundFold, ::testing::ValuesIn(kFoldCases), RowName());

TEST_F(HeadphoneSurround, ReleasedThroughItsDeletingDestructor) {
    CHeadphoneSurround* core = core_.release();
    delete core;  // the ledger check at teardown shows the block came back
}

}  // namespace
}  // namespace effects_test
