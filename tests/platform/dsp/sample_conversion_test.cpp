/*
 * Checks the conversions between interleaved integer samples and per-channel float buffers, in
 * both directions and for 16, 24 and 32 bits. The parameterised tests run once per available
 * instruction set and use round trips, a table of edge values and a comparison with scalar
 * reference code. A separate plain test covers refused arguments.
 */
#include "platform/dsp/sample_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "instruction_sets.h"
#include "platform/dsp/reference.h"

namespace dsp {
namespace {

// Channel buffers for `channels` x `frames`, with pointers.
struct Planar {
    // The pointers refer to the storage of the inner vectors, so they hold only while no channel
    // is resized. A copy of the struct would still point at the original's samples.
    Planar(int channels, int frames) : data(channels, std::vector<float>(frames)) {
        for (auto& c : data) pointers.push_back(c.data());
    }
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

// Frame counts that cover the vector paths, their tails and several chunks.
constexpr int kFrameCounts[] = {1, 3, 4, 7, 64, 65, 130, 512};

class DspConversion : public test::EachInstructionSet {};

TEST_P(DspConversion, Int16RoundTripIsBitExactForEveryValueAndChannelCount) {
    std::vector<std::int16_t> all(65536);
    for (int i = 0; i < 65536; ++i) all[i] = static_cast<std::int16_t>(i - 32768);
    for (int channels = 1; channels <= 8; ++channels) {
        // The division drops a remainder: 3 channels give 21845 frames, or 65535 values, and leave
        // out the highest one. With 1, 2, 4 or 8 channels all 65536 values are used.
        const int frames = 65536 / channels;
        Planar planar(channels, frames);
        std::vector<std::int16_t> back(static_cast<size_t>(frames) * channels);
        ASSERT_EQ(ConvertInt16ToFloat(all.data(), planar.pointers.data(), channels, frames), Status::Ok);
        // The first value is -32768, so this expects exactly -1.0 and pins the scale. The round
        // trip alone would accept any scale that both directions share.
        EXPECT_EQ(planar.data[0][0], static_cast<float>(all[0]) / 32768.0f);
        ASSERT_EQ(ConvertFloatToInt16(planar.pointers.data(), channels, back.data(), frames), Status::Ok);
        // Measured by the output, since the input can be a few samples longer.
        EXPECT_EQ(0, std::memcmp(all.data(), back.data(), back.size() * 2)) << channels << " channels";
    }
}

TEST_P(DspConversion, Int24RoundTripIsBitExact) {
    // Every 7th value of the range, and both ends. Written in place: an
    // insert a value was most of this test's time in the unoptimised
    // sanitizer builds.
    constexpr std::int64_t kLowest = -8388608, kHighest = 8388607, kEvery = 7;
    // The range spans 16777215 steps, which 7 divides exactly, so the loop writes 2396746 values
    // and fills the buffer to its last byte.
    std::vector<std::uint8_t> packed(static_cast<size_t>((kHighest - kLowest) / kEvery + 1) * 3);
    std::uint8_t* at = packed.data();
    for (std::int64_t v = kLowest; v <= kHighest; v += kEvery) {
        // The unsigned conversion keeps the two's complement bits, and the low three bytes go out
        // lowest first: -1 becomes FF FF FF.
        const auto u = static_cast<std::uint32_t>(v);
        *at++ = static_cast<std::uint8_t>(u);
        *at++ = static_cast<std::uint8_t>(u >> 8);
        *at++ = static_cast<std::uint8_t>(u >> 16);
    }
    // Appends the highest and the lowest value. That makes 2396748 samples, a whole number of
    // frames for 1, 2 and 6 channels, so these last two are compared each time.
    packed.insert(packed.end(), {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80});
    for (int channels : {1, 2, 6}) {
        const int frames = static_cast<int>(packed.size() / 3) / channels;
        Planar planar(channels, frames);
        std::vector<std::uint8_t> back(static_cast<size_t>(frames) * channels * 3);
        ASSERT_EQ(ConvertInt24ToFloat(packed.data(), planar.pointers.data(), channels, frames), Status::Ok);
        ASSERT_EQ(ConvertFloatToInt24(planar.pointers.data(), channels, back.data(), frames), Status::Ok);
        EXPECT_EQ(0, std::memcmp(packed.data(), back.data(), back.size())) << channels << " channels";
    }
    std::uint8_t top[3] = {0xFF, 0xFF, 0x7F}, bottom[3] = {0x00, 0x00, 0x80};
    // Both signs divide by 2^23, so the highest value stays one step below 1.0 while the lowest
    // lands exactly on -1.0.
    EXPECT_EQ(Int24SampleToFloat(top), 8388607.0f / 8388608.0f);
    EXPECT_EQ(Int24SampleToFloat(bottom), -1.0f);
}

// One input and the integer that each output width must give. Input beyond full scale clamps to
// the nearer end and NaN gives 0.
struct SaturationCase {
    float in;
    std::int16_t to16;
    std::int32_t to24;
    std::int32_t to32;
};

constexpr float kInf = std::numeric_limits<float>::infinity();
// One 24-bit step. Multiples of it place the input between two integers: 0.7 of a step rounds to 1
// in 24 bits, but in 32 bits it is 0.7 * 256 = 179.2 and is cut to 179.
constexpr float kLsb24 = 1.0f / 8388608.0f;

const SaturationCase kSaturationCases[] = {
    // in                 16-bit   24-bit (nearest, ties even)  32-bit (truncated)
    {0.0f, 0, 0, 0},
    {1.0f, 32767, 8388607, INT32_MAX},
    {-1.0f, -32768, -8388608, INT32_MIN},
    {2.0f, 32767, 8388607, INT32_MAX},
    {-2.0f, -32768, -8388608, INT32_MIN},
    {kInf, 32767, 8388607, INT32_MAX},
    {-kInf, -32768, -8388608, INT32_MIN},
    {std::nanf(""), 0, 0, 0},
    {0.5f, 16384, 4194304, 1073741824},
    {-0.00002f, 0, -168, -42949},            // -0.655, -167.77, -42949.67
    {0.00002f, 0, 168, 42949},
    {0.99999f, 32767, 8388524, 2147462144},  // truncation keeps 32767
    {-0.99999f, -32767, -8388524, -2147462144},
    {-1.0f / 32768.0f, -1, -256, -65536},
    {0.5f * kLsb24, 0, 0, 128},              // a tie rounds to even
    {1.5f * kLsb24, 0, 2, 384},
    {2.5f * kLsb24, 0, 2, 640},
    {-1.5f * kLsb24, 0, -2, -384},
    {0.7f * kLsb24, 0, 1, 179},
};

TEST_P(DspConversion, SaturationTruncationAndRoundingTable) {
    for (const auto& c : kSaturationCases) {
        // Nine copies, so that the vector paths and the scalar tail both see it.
        std::vector<float> in(9, c.in);
        float* channel = in.data();
        // All eight channels read the same nine samples, so the interleaved output is 72 copies of
        // one value.
        float* eight[8] = {channel, channel, channel, channel, channel, channel, channel, channel};
        std::int16_t wide16[72];
        ASSERT_EQ(ConvertFloatToInt16(eight, 8, wide16, 9), Status::Ok);
        for (std::int16_t v : wide16) EXPECT_EQ(v, c.to16) << c.in << " in 8 channels";
        std::int16_t out16[9];
        std::uint8_t out24[27];
        std::int32_t out32[9];
        ASSERT_EQ(ConvertFloatToInt16(&channel, 1, out16, 9), Status::Ok);
        ASSERT_EQ(ConvertFloatToInt24(&channel, 1, out24, 9), Status::Ok);
        ASSERT_EQ(ConvertFloatToInt32(&channel, 1, out32, 9), Status::Ok);
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(out16[i], c.to16) << c.in;
            // Joins the bytes lowest first, then shifts left and right by 8 to extend the sign
            // from bit 23: FF FF FF becomes 0x00FFFFFF, then 0xFFFFFF00, then -1.
            const std::int32_t v24 =
                static_cast<std::int32_t>((out24[3 * i] | out24[3 * i + 1] << 8 | out24[3 * i + 2] << 16) << 8) >> 8;
            EXPECT_EQ(v24, c.to24) << c.in;
            EXPECT_EQ(out32[i], c.to32) << c.in;
        }
    }
}

TEST_P(DspConversion, MatchesScalarReferenceForEveryChannelCount) {
    std::mt19937 random(7);
    // Goes past full scale on both sides, so that clamping is compared as well as scaling.
    std::uniform_real_distribution<float> level(-1.2f, 1.2f);
    std::uniform_int_distribution<std::int32_t> word(INT32_MIN, INT32_MAX);
    for (int channels = 1; channels <= 8; ++channels) {
        for (int frames : kFrameCounts) {
            const size_t samples = static_cast<size_t>(frames) * channels;
            Planar in(channels, frames), got(channels, frames), want(channels, frames);
            for (auto& c : in.data)
                for (float& x : c) x = level(random);
            std::vector<std::int16_t> got16(samples), want16(samples);
            std::vector<std::int32_t> got32(samples), want32(samples), words(samples);
            for (auto& w : words) w = word(random);

            ASSERT_EQ(ConvertFloatToInt16(in.pointers.data(), channels, got16.data(), frames), Status::Ok);
            reference::FloatToInt16(in.pointers.data(), channels, want16.data(), frames);
            EXPECT_EQ(got16, want16) << channels << "x" << frames;

            ASSERT_EQ(ConvertFloatToInt32(in.pointers.data(), channels, got32.data(), frames), Status::Ok);
            reference::FloatToInt32(in.pointers.data(), channels, want32.data(), frames);
            EXPECT_EQ(got32, want32) << channels << "x" << frames;

            // Starts from the reference's 16-bit output, so this check does not depend on the
            // conversion tested above.
            ASSERT_EQ(ConvertInt16ToFloat(want16.data(), got.pointers.data(), channels, frames), Status::Ok);
            reference::Int16ToFloat(want16.data(), want.pointers.data(), channels, frames);
            // Floats are compared for equality, with no tolerance.
            EXPECT_EQ(got.data, want.data) << channels << "x" << frames;

            ASSERT_EQ(ConvertInt32ToFloat(words.data(), got.pointers.data(), channels, frames), Status::Ok);
            reference::Int32ToFloat(words.data(), want.pointers.data(), channels, frames);
            EXPECT_EQ(got.data, want.data) << channels << "x" << frames;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kit, DspConversion, ::testing::ValuesIn(test::AvailableInstructionSets()),
                         test::InstructionSetName);

TEST(DspConversionArguments, BadArgumentsAreRefused) {
    Planar planar(2, 4);
    std::int16_t samples[8] = {};
    // Only the second pointer is null, so a check of the first channel alone would not catch it.
    float* withNull[2] = {planar.pointers[0], nullptr};
    EXPECT_EQ(ConvertInt16ToFloat(samples, planar.pointers.data(), 0, 4), Status::BadSize);
    EXPECT_EQ(ConvertInt16ToFloat(samples, planar.pointers.data(), 9, 4), Status::BadSize);
    EXPECT_EQ(ConvertInt16ToFloat(samples, planar.pointers.data(), 2, 0), Status::BadSize);
    EXPECT_EQ(ConvertInt16ToFloat(nullptr, planar.pointers.data(), 2, 4), Status::NullPointer);
    EXPECT_EQ(ConvertFloatToInt16(withNull, 2, samples, 4), Status::NullPointer);
}

}  // namespace
}  // namespace dsp
