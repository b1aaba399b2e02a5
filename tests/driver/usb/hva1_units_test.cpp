// The HVA1 render units on channel buffers as a stream engine hands them
// over: the jack gain by mode and format, the pair exchange on exactly 8 PCM
// channels (and only the pointers move).
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <vector>

#include "driver/usb/hva1_units.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"

namespace {

constexpr ULONG kUnitFrames = 4;

// The outer tag is always the extensible one, so a unit has to look at SubFormat to learn the real
// format. The PCM subtype GUID carries its format tag in Data1, and replacing that gives the
// subtype of another tag, for example 3 for float. Fields not set here stay zero.
WAVEFORMATEXTENSIBLE ExtensibleFormat(WORD tag, WORD channels) {
    WAVEFORMATEXTENSIBLE format{};
    format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format.Format.nChannels = channels;
    format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    format.SubFormat.Data1 = tag;
    return format;
}

class Hva1Units : public ::testing::Test {
protected:
    Hva1Units() {
        for (ULONG c = 0; c < 8; ++c) {
            // Gives each sample its own non-zero value: channel index 2, frame 3 holds 3 + 3/8 =
            // 3.375. Eighths, and their quarters, are exact in a float, so the tests can compare
            // with plain equality.
            for (ULONG i = 0; i < kUnitFrames; ++i) samples_[c][i] = float(c + 1) + float(i) / 8;
            pointers_[c] = samples_[c].data();
        }
    }
    // The units under test are allocated from the pool, so one that survives its last release is
    // reported here.
    void TearDown() override { EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), ""); }

    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    std::array<std::array<float, kUnitFrames>, 8> samples_{};
    std::array<float*, 8> pointers_{};
};

struct GainRow {
    const char* name;
    ULONG mode;
    WORD tag;
    WORD channels;
    float factor;  // every sample of every channel
};
void PrintTo(const GainRow& row, std::ostream* out) { *out << row.name; }

// Tag 1 is PCM and 3 is float. The rows that must leave the data alone for its format ask for
// silence or a quarter, so a unit that ignored the format would visibly change it.
const GainRow kGainRows[] = {
    {"PassesInMode0", CHva1JackGainUnit::kPass, 1, 8, 1.0f},
    {"QuartersInMode1", CHva1JackGainUnit::kQuarter, 1, 6, 0.25f},
    {"SilencesInMode2", CHva1JackGainUnit::kSilence, 1, 2, 0.0f},
    {"LeavesNonPcm", CHva1JackGainUnit::kSilence, 0x0092, 2, 1.0f},
    {"LeavesFloat", CHva1JackGainUnit::kQuarter, 3, 2, 1.0f},
    {"UnknownModePasses", 7, 1, 2, 1.0f},
};

class Hva1Gain : public Hva1Units, public ::testing::WithParamInterface<GainRow> {};

TEST_P(Hva1Gain, ScalesPcmByItsMode) {
    const GainRow& row = GetParam();
    auto* unit = new (NonPagedPool, kernel::PoolTag("tGai")) CHva1JackGainUnit(nullptr);
    // The test holds this reference until the end, and giving it back must free the unit.
    unit->NonDelegatingAddRef();
    unit->SetMode(row.mode);
    const WAVEFORMATEXTENSIBLE format = ExtensibleFormat(row.tag, row.channels);
    if (row.tag == 0x0092) {
        // Non-PCM data arrives as one raw buffer: it must not be read as pointers.
        std::array<UCHAR, 16> raw{};
        raw.fill(0x5A);
        EXPECT_EQ(unit->Process(&format, raw.data(), 4), STATUS_SUCCESS);
        for (UCHAR byte : raw) EXPECT_EQ(byte, 0x5A);
    } else {
        // For PCM the buffer argument is a list of channel pointers, not samples.
        EXPECT_EQ(unit->Process(&format, pointers_.data(), kUnitFrames), STATUS_SUCCESS);
        for (ULONG c = 0; c < 8; ++c)
            for (ULONG i = 0; i < kUnitFrames; ++i) {
                const float original = float(c + 1) + float(i) / 8;
                // Channels beyond the format's count must stay as they were. With 6 channels in
                // quarter mode, index 0, frame 1 goes from 1.125 to 0.28125, while index 6, frame
                // 0 stays 7.
                EXPECT_EQ(samples_[c][i], c < row.channels ? original * row.factor : original) << c << "," << i;
            }
    }
    // No format or no buffers: audio unchanged.
    EXPECT_EQ(unit->Process(nullptr, pointers_.data(), kUnitFrames), STATUS_SUCCESS);
    EXPECT_EQ(unit->Process(&format, nullptr, kUnitFrames), STATUS_SUCCESS);
    PVOID answer = nullptr;
    // A successful query hands out a reference of its own, which the next line returns. Without
    // that, the final release would not free the unit.
    EXPECT_EQ(unit->NonDelegatingQueryInterface(IID_IAudioUnit, &answer), STATUS_SUCCESS);
    static_cast<IAudioUnit*>(answer)->Release();
    unit->NonDelegatingRelease();
}

INSTANTIATE_TEST_SUITE_P(Rows, Hva1Gain, ::testing::ValuesIn(kGainRows),
                         [](const auto& row) { return std::string(row.param.name); });

struct SwapRow {
    const char* name;
    WORD tag;
    WORD channels;
    std::array<int, 8> order;  // the buffer each position points at afterwards
};
void PrintTo(const SwapRow& row, std::ostream* out) { *out << row.name; }

// Only the first row expects a change: positions 4 and 5 trade places with 6 and 7. Both
// conditions are needed, so one row breaks the channel count and another the format.
const SwapRow kSwapRows[] = {
    {"EightPcmChannels", 1, 8, {0, 1, 2, 3, 6, 7, 4, 5}},
    {"SixChannels", 1, 6, {0, 1, 2, 3, 4, 5, 6, 7}},
    {"EightNonPcm", 0x0092, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
};

class Hva1Swap : public Hva1Units, public ::testing::WithParamInterface<SwapRow> {};

TEST_P(Hva1Swap, ExchangesThePairPointers) {
    const SwapRow& row = GetParam();
    auto* unit = new (NonPagedPool, kernel::PoolTag("tSwp")) CHva1ChannelSwapUnit(nullptr);
    unit->NonDelegatingAddRef();
    const WAVEFORMATEXTENSIBLE format = ExtensibleFormat(row.tag, row.channels);
    // A copy of the pointers, since the unit rearranges the list itself.
    std::array<float*, 8> before = pointers_;
    // Non-PCM data is handed over as one plain buffer, so that row passes sample memory in place
    // of the pointer list.
    EXPECT_EQ(unit->Process(&format, row.tag == 1 ? static_cast<PVOID>(pointers_.data()) : samples_[0].data(),
                            kUnitFrames),
              STATUS_SUCCESS);
    // In the swapped case, position 4 must now hold the pointer that was at 6, and position 6 the
    // one from 4.
    for (ULONG c = 0; c < 8; ++c) EXPECT_EQ(pointers_[c], before[row.order[c]]) << c;
    // Twice: back where it started (each chunk's interleaving indexes through
    // the swapped list the deinterleaving filled).
    if (row.tag == 1 && row.channels == 8) {
        EXPECT_EQ(unit->Process(&format, pointers_.data(), kUnitFrames), STATUS_SUCCESS);
        EXPECT_EQ(pointers_, before);
    }
    unit->NonDelegatingRelease();
}

INSTANTIATE_TEST_SUITE_P(Rows, Hva1Swap, ::testing::ValuesIn(kSwapRows),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
