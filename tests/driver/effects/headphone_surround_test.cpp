// The headphone-surround core: the angle-code and crosstalk maps, setters
// that store in either mode and reach the virtualiser only for the active
// set, the channel count kept from SetFormat, the stereo fold when disabled
// or when the virtualiser cannot run, and the rendering when it can.
#include "driver/effects/headphone_surround.h"

#include "driver/effects/dsp_host_memory.h"
#include "driver/virtualizer/virtualizer_pool_tags.h"

#include <cmath>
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

// The kit's memory comes from the machine's pool, as in the driver.
class HeadphoneSurround : public EffectsTest {
protected:
    void SetUp() override {
        previous_ = dsp::InstallMemoryCallbacks(&DspHostMemoryCallbacks());
        core_ = MakePoolObject<CHeadphoneSurround>();
    }
    void TearDown() override {
        core_.reset();
        dsp::InstallMemoryCallbacks(previous_);
        EffectsTest::TearDown();
    }
    PoolPtr<CHeadphoneSurround> core_;
    const dsp::MemoryCallbacks* previous_ = nullptr;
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

TEST_F(HeadphoneSurround, SetFormatKeepsTheCountAndAnswersTheVirtualiser) {
    WAVEFORMATEX format = PcmFormat(6).Format;
    format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    ASSERT_NE(core_->Virtualiser(), nullptr);
    EXPECT_EQ(core_->SetFormat(format), 1);
    EXPECT_EQ(core_->GetChannelCount(), 6u);
    EXPECT_EQ(core_->Virtualiser()->OutputCount(), 6u);
    EXPECT_EQ(core_->Virtualiser()->InputCount(), 8u);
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
    core_->SetEnable(0);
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

// Only the active set reaches the virtualiser; the crosstalk stage runs only
// in speaker mode.
TEST_F(HeadphoneSurround, SettersReachTheVirtualiserForTheActiveSet) {
    const CHeadphoneFir& fir = core_->Virtualiser()->Fir();
    core_->SetHeadphoneRoom(0);  // room code 3, angle selection 40 -> 39
    EXPECT_EQ(fir.Room(), 3);
    EXPECT_EQ(fir.Angle(), 39);
    core_->SetHeadphoneVariant(1);
    EXPECT_EQ(fir.Angle(), 40);
    core_->SetSpeakerRoom(2);  // headphone mode: stored only
    core_->SetSpeakerAngle(31);
    EXPECT_EQ(fir.Room(), 3);
    EXPECT_EQ(fir.Angle(), 40);
    core_->SetCtcAngle(4);
    EXPECT_EQ(fir.CtcAngle(), 0);
    core_->SetSpeakerMode(1);
    EXPECT_EQ(fir.CtcAngle(), 30);
    EXPECT_EQ(fir.Room(), 3);  // the mode change does not re-apply the speaker set
    core_->SetSpeakerVariant(0);
    EXPECT_EQ(fir.Room(), 1);
    EXPECT_EQ(fir.Angle(), 31);
    core_->SetHeadphoneRoom(1);
    EXPECT_EQ(fir.Room(), 1);
    core_->SetHeadphoneAngle(77);  // outside the table: the virtualiser takes 24
    core_->SetSpeakerMode(0);
    EXPECT_EQ(fir.CtcAngle(), 0);
    core_->SetHeadphoneAngle(77);
    EXPECT_EQ(fir.Angle(), 24);
    EXPECT_EQ(fir.Room(), 2);
}

std::vector<std::vector<float>> Tones(size_t frames) {
    std::vector<std::vector<float>> in(8, std::vector<float>(frames));
    for (size_t c = 0; c < 8; ++c)
        for (size_t t = 0; t < frames; ++t)
            in[c][t] = 0.1f * static_cast<float>(std::sin(0.01 * static_cast<double>((c + 1) * t)));
    return in;
}

// Enabled, the core's channels 0 and 1 are what its virtualiser renders from
// the stream's channels; refused rates fold. A fresh core for each rate: a
// new format keeps the crosstalk stage's delay history.
TEST_F(HeadphoneSurround, EnabledCoreRendersAndRefusedRatesFold) {
    const struct {
        DWORD rate;
        int result;
        bool renders;
    } kRows[] = {{48000, 1, true}, {44100, 1, true}, {96000, 1, true}, {192000, 0, false}, {8000, 0, false}};
    for (const auto& row : kRows) {
        core_ = MakePoolObject<CHeadphoneSurround>();
        core_->SetEnable(1);
        EXPECT_EQ(core_->SetFormat(PcmFormat(8, row.rate).Format), row.result) << row.rate;
        EXPECT_EQ(core_->Renders(), row.renders) << row.rate;
        auto reference = effects_test::PoolPtr<CHeadphoneSurroundApp>(new (NonPagedPool, kOwnerTag) CHeadphoneSurroundApp);
        reference->SetFormat(row.rate, 8, 8, 256);
        Planar signal(8, 3000), expected(8, 3000);
        signal.samples = expected.samples = Tones(3000);
        {
            kernel::ForbidPoolAllocations realTime;
            core_->Process(signal.At(0).data(), 3000);
        }
        auto channels = expected.At(0);
        if (row.renders) {
            reference->Process(channels.data(), 2, channels.data(), 8, 3000);
        } else {
            core_->SetEnable(0);
            Planar folded(8, 3000);
            folded.samples = Tones(3000);
            core_->Process(folded.At(0).data(), 3000);
            expected = folded;
        }
        EXPECT_EQ(signal.samples[0], expected.samples[0]) << row.rate;
        EXPECT_EQ(signal.samples[1], expected.samples[1]) << row.rate;
    }
}

// A mono stream is rendered to both ears too (the virtualiser always has
// two outputs).
TEST_F(HeadphoneSurround, MonoStreamIsRenderedToBothEars) {
    core_->SetEnable(1);
    ASSERT_EQ(core_->SetFormat(PcmFormat(1).Format), 1);
    EXPECT_EQ(core_->Virtualiser()->OutputCount(), 2u);
    Planar signal(8, 4096);
    signal.samples[0] = Tones(4096)[0];
    core_->Process(signal.At(0).data(), 4096);
    for (ULONG ear = 0; ear < 2; ++ear) {
        double energy = 0.0;
        for (size_t t = 2048; t < 4096; ++t) energy += double{signal.samples[ear][t]} * signal.samples[ear][t];
        EXPECT_GT(energy, 0.01) << ear;
    }
}

// No virtualiser (its allocation failed): SetFormat answers -1 and an
// enabled core folds; a virtualiser that cannot run (the kit had no memory
// for its transform) answers 0 and folds too.
TEST_F(HeadphoneSurround, WithoutAWorkingVirtualiserTheEnabledCoreFolds) {
    const struct {
        const char* name;
        ULONG failingTag;
        int result;
    } kRows[] = {{"no virtualiser", virtualizer_tags::kApp, -1}, {"no transform", kernel::PoolTag("IPP "), 0}};
    for (const auto& row : kRows) {
        pool_.FailEveryAllocationOfTag(row.failingTag);
        auto core = MakePoolObject<CHeadphoneSurround>();
        pool_.ClearInjectedFailures();
        EXPECT_EQ(core->SetFormat(PcmFormat(6).Format), row.result) << row.name;
        core->SetEnable(1);
        EXPECT_FALSE(core->Renders()) << row.name;
        Planar signal(8, 4);
        for (ULONG c = 0; c < 8; ++c) signal.samples[c].assign(4, static_cast<float>(c + 1));
        core->Process(signal.At(0).data(), 4);
        EXPECT_FLOAT_EQ(signal.samples[0][0], 0.5f * (1 + 0.707f * 3 + 4 + 5)) << row.name;
    }
}

// The owner's delete through the one virtual operation gives back the core,
// its virtualiser and everything the kit allocated for it.
TEST_F(HeadphoneSurround, ReleasedThroughItsDeletingDestructor) {
    ASSERT_NE(pool_.LeakReport(), "");
    CHeadphoneSurround* core = core_.release();
    delete core;
    EXPECT_EQ(pool_.LeakReport(), "");
}

}  // namespace
}  // namespace effects_test
