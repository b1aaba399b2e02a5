// The linear-phase IIR filter against a plain model of its algorithm (for
// calls split any way), its response at DC, a quarter and half the rate, and
// the rate converter built on it.
#include "driver/virtualizer/linearphaseiir.h"

#include <cmath>
#include <ostream>

#include "driver/virtualizer/src.h"
#include "tests/driver/virtualizer/virtualizer_fixture.h"

namespace virtualizer_test {
namespace {

constexpr double kPi = 3.14159265358979323846;

// One third-order section in double, state across calls.
struct ModelSection {
    // b weighs the input and the three inputs before it, a the three past outputs. Step never
    // reads a[0] and takes it as 1, so coefficients must come already divided by it.
    double b[4], a[4];
    double x[3] = {}, y[3] = {};
    double Step(double in) {
        const double out = b[0] * in + b[1] * x[0] + b[2] * x[1] + b[3] * x[2] - a[1] * y[0] - a[2] * y[1] - a[3] * y[2];
        // Oldest first: moving x[0] before x[1] would overwrite a value still needed. Both shifts
        // also have to follow the sum, which reads the state left by earlier steps.
        x[2] = x[1], x[1] = x[0], x[0] = in;
        y[2] = y[1], y[1] = y[0], y[0] = out;
        return out;
    }
};

// Gain at DC is the sum of b over the sum of a, (4/3) / (4/3) = 1. At half the rate the signs
// alternate and b cancels: 1/6 - 1/2 + 1/2 - 1/6 = 0. At a quarter of the rate the numerator is
// -(1 + i)/3 and the denominator 2/3, so one pass halves the power.
ModelSection Factor1() { return {{1.0 / 6, 0.5, 0.5, 1.0 / 6}, {1.0, 0.0, 1.0 / 3, 0.0}}; }
ModelSection Factor2() {
    return {{0.0638559237, 0.1915677786, 0.1915677786, 0.0638559237}, {1.0, -0.9657797217, 0.5826441646, -0.1060170531}};
}

// Forward over the call into a buffer after 64 kept samples, backward over
// those and the call reversed, the call's part reversed out, the last 64
// forward samples kept: both sections carry their states.
struct Model {
    ModelSection forward, backward;
    std::vector<double> history = std::vector<double>(64, 0.0);
    std::vector<float> Process(const std::vector<float>& in) {
        std::vector<double> buffer = history;
        for (float x : in) buffer.push_back(forward.Step(x));
        std::vector<double> back(buffer.size());
        // Newest sample first. The steps over the newest 64 samples just run the section in: their
        // results are dropped, and those samples come out of a later call, once newer input lies
        // behind them.
        for (size_t i = 0; i < buffer.size(); ++i) back[i] = backward.Step(buffer[buffer.size() - 1 - i]);
        std::vector<float> out(in.size());
        // back runs in reversed time, so index size - 1 - i belongs to buffer[i], the sample 64
        // before in[i]. For a call of 512 the buffer holds 576, and out[0] is back[575], the
        // oldest kept sample.
        for (size_t i = 0; i < in.size(); ++i) out[i] = static_cast<float>(back[buffer.size() - 1 - i]);
        // Taken from the buffer rather than from the call, so calls under 64 work too: a call of 1
        // drops the oldest kept sample and appends one.
        history.assign(buffer.end() - 64, buffer.end());
        return out;
    }
};

class LinearPhaseIir : public VirtualizerTest {};

TEST_F(LinearPhaseIir, SplitCallsFollowTheModel) {
    struct Row {
        ULONG factor;
        std::vector<ULONG> calls;
    };
    // Calls of 1, 7, 63 and 64 samples are no longer than the kept history, so their whole output
    // stands for samples of earlier calls.
    const Row kRows[] = {
        {1, {512, 512, 512}}, {1, {1, 100, 899, 1024, 7}}, {2, {1024, 1024}}, {2, {64, 63, 1000, 300}},
        {1, {2000}},  // above the largest block: runs as two
    };
    for (const Row& row : kRows) {
        auto filter = MakePoolObject<CLinearPhaseIir>();
        ASSERT_TRUE(filter->SetCoefficients(row.factor));
        ASSERT_TRUE(filter->IsReady());
        Model model{row.factor == 1 ? Factor1() : Factor2(), row.factor == 1 ? Factor1() : Factor2()};
        unsigned seed = 7;
        for (ULONG n : row.calls) {
            const auto in = RandomChannels(1, n, ++seed)[0];
            std::vector<float> out(n);
            filter->Process(out.data(), in.data(), n);
            // A call longer than the largest block is several calls to the model.
            std::vector<float> expected;
            // The backward pass starts anew at each block's end, so the place of the cuts changes
            // the result; 2000 samples handed to the model at once would give other values near
            // the cut.
            for (ULONG done = 0; done < n; done += CLinearPhaseIir::kMaxBlock) {
                const ULONG part = std::min<ULONG>(n - done, CLinearPhaseIir::kMaxBlock);
                const auto piece = model.Process(std::vector<float>(in.begin() + done, in.begin() + done + part));
                expected.insert(expected.end(), piece.begin(), piece.end());
            }
            for (ULONG i = 0; i < n; ++i) ASSERT_NEAR(out[i], expected[i], 1e-5) << "factor " << row.factor << " i " << i;
        }
    }
}

// Channels run together give exactly one Process call each; a filter that is
// not ready is passed over.
TEST_F(LinearPhaseIir, ChannelsRunTogetherEqualOneCallEach) {
    constexpr ULONG kCount = 9;
    std::vector<PoolPtr<CLinearPhaseIir>> together, alone;
    for (ULONG c = 0; c < kCount; ++c) {
        together.push_back(MakePoolObject<CLinearPhaseIir>());
        alone.push_back(MakePoolObject<CLinearPhaseIir>());
        // Neighbours differ in factor (channels 0 to 5 get 1, 2, 1, 2, 3, 2), so channels run
        // together cannot pass by sharing one set of coefficients.
        const ULONG factor = c == 4 ? 3 : 1 + c % 2;  // channel 4 has no filter
        together.back()->SetCoefficients(factor);
        alone.back()->SetCoefficients(factor);
    }
    const auto in = RandomChannels(kCount, 1800, 21);
    std::vector<std::vector<float>> got(kCount, std::vector<float>(1800, 7.0f)), want = got;
    // Two calls, so that the second starts from the states the first left; 300 + 1500 fills the
    // 1800 samples.
    for (const auto& [from, length] : {std::pair<ULONG, ULONG>{0, 300}, std::pair<ULONG, ULONG>{300, 1500}}) {
        std::vector<CLinearPhaseIir*> filters;
        std::vector<float*> dst;
        std::vector<const float*> src;
        for (ULONG c = 0; c < kCount; ++c) {
            filters.push_back(together[c].get());
            dst.push_back(got[c].data() + from);
            src.push_back(in[c].data() + from);
            alone[c]->Process(want[c].data() + from, in[c].data() + from, length);
        }
        CLinearPhaseIir::ProcessChannels(filters.data(), dst.data(), src.data(), kCount, length);
    }
    for (ULONG c = 0; c < kCount; ++c) EXPECT_EQ(got[c], want[c]) << c;
    // The loop above would also pass if both paths wrote the same values to channel 4; this shows
    // that neither wrote there.
    EXPECT_EQ(got[4], std::vector<float>(1800, 7.0f));
}

TEST_F(LinearPhaseIir, InPlaceEqualsSeparateBuffers) {
    auto a = MakePoolObject<CLinearPhaseIir>();
    auto b = MakePoolObject<CLinearPhaseIir>();
    ASSERT_TRUE(a->SetCoefficients(2) && b->SetCoefficients(2));
    auto x = RandomChannels(1, 700, 3)[0];
    std::vector<float> y(700);
    // Has to run before the in-place call, which overwrites x.
    a->Process(y.data(), x.data(), 700);
    b->Process(x.data(), x.data(), 700);
    EXPECT_EQ(x, y);
}

// The mean of |y|^2 over the second half of a long run of a sine (or step).
double SettledPower(ULONG factor, double cyclesPerSample, size_t n = 4096) {
    auto filter = MakePoolObject<CLinearPhaseIir>();
    filter->SetCoefficients(factor);
    std::vector<float> x(n), y(n);
    for (size_t i = 0; i < n; ++i) x[i] = static_cast<float>(std::cos(2.0 * kPi * cyclesPerSample * static_cast<double>(i)));
    // n must be a multiple of 512, or the last call would run past the end of both vectors.
    for (size_t done = 0; done < n; done += 512) filter->Process(y.data() + done, x.data() + done, 512);
    double power = 0.0;
    // Leaves out the first half, where the start from zero state still shows: with 4096 samples
    // the mean covers 2048 to 4095.
    for (size_t i = n / 2; i < n; ++i) power += static_cast<double>(y[i]) * y[i];
    return power / static_cast<double>(n / 2);
}

TEST_F(LinearPhaseIir, StepDelayedBy64SettlesAtOne) {
    auto filter = MakePoolObject<CLinearPhaseIir>();
    filter->SetCoefficients(1);
    std::vector<float> x(1024, 1.0f), y(1024);
    filter->Process(y.data(), x.data(), 1024);
    // Output 1023 stands for input 959, so the backward pass has had 64 newer samples to settle on
    // before it gets there.
    EXPECT_NEAR(y[1023], 1.0f, 1e-4);
    EXPECT_NEAR(y[512], 1.0f, 1e-4);
}

TEST_F(LinearPhaseIir, QuarterRateLosesHalfItsPowerTwiceAndHalfRateVanishes) {
    EXPECT_NEAR(SettledPower(1, 0.25), 0.5 * 0.25, 0.01);  // cos^2 averages 1/2; -3 dB twice
    // At half the rate the cosine alternates between 1 and -1, which the numerator of either
    // factor cancels.
    EXPECT_LT(SettledPower(1, 0.5), 1e-8);
    EXPECT_LT(SettledPower(2, 0.5), 1e-8);
    EXPECT_NEAR(SettledPower(2, 0.0), 1.0, 1e-3);
}

TEST_F(LinearPhaseIir, OtherFactorsHaveNoFilterAndLeaveTheOutputAlone) {
    for (ULONG factor : {0u, 3u, 4u}) {
        auto filter = MakePoolObject<CLinearPhaseIir>();
        EXPECT_FALSE(filter->SetCoefficients(factor));
        EXPECT_FALSE(filter->IsReady());
        std::vector<float> x(64, 1.0f), y(64, 5.0f);
        filter->Process(y.data(), x.data(), 64);
        EXPECT_EQ(y, std::vector<float>(64, 5.0f));
    }
}

TEST(SrcRates, DirectionAndFactor) {
    struct Row {
        ULONG rate;
        LONG direction;
        ULONG factor;
    };
    // The factor is the whole part of the larger rate over the smaller: 192000 / 44100 is 4.35 and
    // gives 4, 44100 / 8000 is 5.51 and gives 5. The direction is the sign of rate - 44100.
    const Row kRows[] = {{48000, 1, 1}, {96000, 1, 2}, {88200, 1, 2}, {44100, 0, 1}, {32000, -1, 1},
                         {22050, -1, 2}, {16000, -1, 2}, {192000, 1, 4}, {11025, -1, 4}, {8000, -1, 5}};
    for (const Row& row : kRows) {
        EXPECT_EQ(CSrc::DirectionOf(row.rate, 44100), row.direction) << row.rate;
        EXPECT_EQ(CSrc::FactorOf(row.rate, 44100), row.factor) << row.rate;
    }
}

class Src : public VirtualizerTest {};

// Down then up at factor 2: a low tone comes back at its level.
TEST_F(Src, FactorTwoRoundTripKeepsALowTone) {
    auto src = MakePoolObject<CSrc>(96000u, 44100u);
    ASSERT_TRUE(src->IsReady());
    EXPECT_EQ(src->Factor(), 2u);
    const size_t n = 8192;
    std::vector<float> x(n), down(n / 2), back(n);
    for (size_t i = 0; i < n; ++i) x[i] = static_cast<float>(std::sin(2.0 * kPi * 1000.0 / 96000.0 * static_cast<double>(i)));
    // Down counts its input in wide samples and Up in narrow ones: 1024 in, 512 between, 1024
    // back.
    for (size_t done = 0; done < n; done += 1024) {
        src->Down(down.data() + done / 2, x.data() + done, 1024);
        src->Up(back.data() + done, down.data() + done / 2, 512);
    }
    double inPower = 0.0, outPower = 0.0;
    // Powers are compared, not samples, because the filters delay the tone; the first half is
    // skipped while they settle.
    for (size_t i = n / 2; i < n; ++i) {
        inPower += static_cast<double>(x[i]) * x[i];
        outPower += static_cast<double>(back[i]) * back[i];
    }
    EXPECT_NEAR(10.0 * std::log10(outPower / inPower), 0.0, 0.5);
}

// Down and up of six channels together: one call each, exactly.
TEST_F(Src, ChannelsRunTogetherEqualOneCallEach) {
    for (ULONG rate : {96000u, 48000u, 22050u}) {
        constexpr ULONG kCount = 6;
        std::vector<PoolPtr<CSrc>> together, alone;
        for (ULONG c = 0; c < kCount; ++c) {
            together.push_back(MakePoolObject<CSrc>(rate, 44100u));
            alone.push_back(MakePoolObject<CSrc>(rate, 44100u));
        }
        const ULONG factor = together[0]->Factor();
        const ULONG wide = 512 * factor, narrow = 512;
        const auto in = RandomChannels(kCount, wide, rate);
        std::vector<std::vector<float>> gotDown(kCount, std::vector<float>(narrow)), wantDown = gotDown;
        std::vector<std::vector<float>> gotUp(kCount, std::vector<float>(wide)), wantUp = gotUp;
        std::vector<CSrc*> converters;
        std::vector<float*> down, up;
        std::vector<const float*> src, downIn;
        for (ULONG c = 0; c < kCount; ++c) {
            converters.push_back(together[c].get());
            down.push_back(gotDown[c].data());
            up.push_back(gotUp[c].data());
            src.push_back(in[c].data());
            // UpChannels reads what DownChannels writes, so the two calls below must stay in that
            // order.
            downIn.push_back(gotDown[c].data());
            alone[c]->Down(wantDown[c].data(), in[c].data(), wide);
            alone[c]->Up(wantUp[c].data(), wantDown[c].data(), narrow / factor);
        }
        CSrc::DownChannels(converters.data(), down.data(), src.data(), kCount, wide);
        CSrc::UpChannels(converters.data(), up.data(), downIn.data(), kCount, narrow / factor);
        for (ULONG c = 0; c < kCount; ++c) {
            EXPECT_EQ(gotDown[c], wantDown[c]) << rate << " " << c;
            EXPECT_EQ(gotUp[c], wantUp[c]) << rate << " " << c;
        }
    }
}

TEST_F(Src, ConvertersOfOtherFactorsAreNotReady) {
    // 44100 needs no conversion at all; the other three rates have factors 4, 4 and 5.
    for (ULONG rate : {192000u, 11025u, 8000u, 44100u}) {
        auto src = MakePoolObject<CSrc>(rate, 44100u);
        EXPECT_FALSE(src->IsReady()) << rate;
        std::vector<float> x(512, 1.0f), y(512, 3.0f);
        src->Down(y.data(), x.data(), 512);
        EXPECT_EQ(y[0], 3.0f);
    }
}

}  // namespace
}  // namespace virtualizer_test
