// Under ThreadSanitizer the tapped vector kernels, the room model's block
// arithmetic, the headphone groups, the dry path's mix and the kit's vector operations and
// eight-channel conversions run uninstrumented and tell the sanitizer what
// each call reads and writes (platform/dsp/kernel_accesses.h).
// What they tell must be exactly what they touch, and how: another thread's
// unordered write to the first or last element of each buffer a call reads,
// or read of one it writes, is reported as a race, and a write to the element
// just beyond is not. (Without ThreadSanitizer there is nothing to see.)
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "driver/effects/dry_mix.h"
#include "driver/effects/room_block.h"
#include "driver/effects/room_records.h"
#include "driver/effects/room_tap_sums.h"
#include "driver/virtualizer/headphone_groups.h"
#include "driver/virtualizer/iir_lookahead.h"
#include "driver/virtualizer/spectrum_sum.h"
#include "platform/dsp/cpu_features.h"
#include "platform/dsp/fft_tables.h"
#include "platform/dsp/sample_conversion_avx2.h"
#include "platform/dsp/vector.h"
#include "tests/fakes/race_reports.h"
#include "tests/fakes/thread_sanitizer.h"

namespace virtualizer_test {
namespace {

namespace la = iir_lookahead;

// Every kernel's buffers, with room before and after: element i of a buffer
// is at its base + kMargin + i.
constexpr long kMargin = 128;

// One set of operands, built afresh for every row checked. The margins serve two ends: kernels
// that look back or ahead of their output have real memory there, and the elements just outside a
// kernel's range can be written by the other thread without leaving the allocation. With 64 floats
// between margins, `x` has 320 floats and takes indices from -128 to 191.
struct Buffers {
    std::vector<float> x = std::vector<float>(2 * kMargin + 64, 0.25f);
    std::vector<float> y = std::vector<float>(2 * kMargin + 64, 0.0f);
    std::vector<float> spectra[7][3];  // input, left, right of each term
    std::vector<float> left = std::vector<float>(2 * kMargin + 20, 0.0f);
    // Copies the zeroed `left`, so `left` must stay declared before it: members are initialised in
    // the order they are declared. The same holds for `bins`, which copies `samples`.
    std::vector<float> right = left;
    // Holds two runs of 20 floats one after the other for the seven-term spectrum sum: the second
    // run starts at index 20, so its last vector float is element 35.
    std::vector<float> scratch = std::vector<float>(2 * kMargin + 40, 0.0f);
    // Serves two kinds of caller: as floats it holds the transform's real samples, and the
    // eight-channel conversions view the same memory as 16-bit integers, two to a float.
    std::vector<float> samples = std::vector<float>(2 * kMargin + dsp::FftReal1024::kLength, 0.125f);
    std::vector<float> bins = samples;
    std::unique_ptr<dsp::FftReal1024::Tables> tables = std::make_unique<dsp::FftReal1024::Tables>();
    std::unique_ptr<dsp::FftReal1024::Work> work = std::make_unique<dsp::FftReal1024::Work>();
    std::unique_ptr<room_block::Scratch> room = std::make_unique<room_block::Scratch>();
    // A copy of the 48000 record rather than a pointer to it, because the other thread writes 1.0f
    // into the record's elements. Writing through to the original would change the coefficients
    // for later rows.
    std::unique_ptr<RoomRecord> record = std::make_unique<RoomRecord>(kRoomRecord48000);
    std::vector<float> channels[8];
    // The channels' first elements, past the margin, in the form the kernels take them. The
    // pointers are set once in the constructor and hold only while no channel vector is resized or
    // reassigned afterwards.
    float* channelAt[8] = {};
    Buffers() {
        // Filled here, before the second thread exists. Starting a thread orders everything done
        // earlier before it, so these initialising writes cannot show up as races with the other
        // thread's access.
        dsp::FillFftTables(*tables);
        for (int c = 0; c < 8; ++c) {
            // 24 floats between the margins: the 20 or 21 frames used by the channel kernels,
            // rounded up to whole groups of eight.
            channels[c].assign(2 * kMargin + 24, 0.5f);
            channelAt[c] = At(channels[c], 0);
        }
        for (auto& term : spectra)
            for (auto& spectrum : term) spectrum.assign(2 * kMargin + 20, 0.5f);
    }
    // Element 0 lies kMargin floats into the vector, so a negative index is valid down to -128.
    // The index is not checked: a new row must stay inside the margins of the buffer it names.
    float* At(std::vector<float>& buffer, long i) { return buffer.data() + kMargin + i; }
};

// Turns eight taps into the form that the forward and backward runs take. A refused design is
// recorded as a failed expectation, but the form is returned all the same, since EXPECT_TRUE does
// not leave the function.
la::Form FormOf(const float (&taps)[8]) {
    la::Form form;
    EXPECT_TRUE(la::Design(taps, &form));
    return form;
}

// The converters' two sections: 10 taps and one feedback term, 25 and three.
const float kFactor1[8] = {1.0f / 6, 0.5f, 0.5f, 1.0f / 6, 1.0f, 0.0f, 1.0f / 3, 0.0f};
// The second half holds three nonzero values after the leading 1, the three feedback terms; in
// `kFactor1` only 1/3 follows the 1. The two halves of a section add up to the same value, 4/3 in
// `kFactor1` and about 0.5108 here.
const float kFactor2[8] = {0.0638559237f, 0.1915677786f, 0.1915677786f, 0.0638559237f,
                           1.0f, -0.9657797217f, 0.5826441646f, -0.1060170531f};

// Selects the call that RunKernel makes. `Vector` stands for the whole family of vector
// operations: there the row brings its own function, so a new operation needs no new enumerator.
enum class Kernel {
    IirForward,
    IirBackward,
    RoomTaps,
    SpectrumSum,
    FftForward,
    FftInverse,
    RoomInputs,
    RoomOutputs,
    ToChannels,
    FromChannels,
    GroupSix,
    GroupEight,
    SumSpectra,
    DryMixSix,
    DryMixEight,
    Vector
};

// The headphone groups over 20 samples: the channels' buffers in, groups
// into the right ears' spectra of the first five terms; the sum adds the
// first five terms' left spectra into the scratch.
constexpr ULONG kGroupSamples = 20;

// The eight-channel conversions run 21 frames: two whole groups of eight,
// the rest left to their caller. The interleaved 16-bit samples lie in
// `samples`, two to a float.
constexpr int kConversionFrames = 21;

// The room model's block kernels run 37 frames: 40 in whole lanes.
constexpr ULONG kRoomFrames = 37;

using VectorCall = void (*)(Buffers&);

// Makes one call with fixed lengths and operands. The indices in `kRows` follow from these
// lengths, so changing a length, an offset or a number of taps here means working out that
// kernel's rows again. `vectorCall` is used only for Kernel::Vector and must not be null there;
// the other cases ignore it.
void RunKernel(Kernel kernel, VectorCall vectorCall, Buffers& b) {
    switch (kernel) {
    // Output i takes inputs i-9 to i, so output 0 reaches back to x[-9] and output 31 ends at
    // x[31]. The feedback starts from the eight outputs before the first, which must already lie
    // in `y`.
    case Kernel::IirForward:  // 32 outputs of 10 taps: x[-9, 32), y[-8, 0) read, y[0, 32) written
        la::avx2::Run(FormOf(kFactor1), b.At(b.x, 0), b.At(b.y, 0), 32);
        break;
    // Works from the end towards the start: the 32 outputs made in steps are 36 down to 5, and
    // output i takes inputs i to i+24, so the last input is 36+24 = 60. Outputs 0 to 4 are the
    // remainder that this call leaves alone, which is why y[4] is expected untouched.
    case Kernel::IirBackward:  // 37 outputs, 32 of them in steps, 25 taps: x[5, 61), y[37, 61) read, y[5, 37) written
        la::avx2::RunBackward(FormOf(kFactor2), b.At(b.x, 0), b.At(b.y, 0), 37);
        break;
    // The 40 frames are rounded up to two groups of 32, so 64 sums are written. The far tap at
    // -100 reads 64 inputs ending at -37, while the taps at 0 to -3 together read from -3 to 63.
    // The gap between the two stretches lets the rows check that they are told separately and not
    // as one long range.
    case Kernel::RoomTaps: {  // 40 frames, two groups: from[-100, -36) and [-3, 64) read, sums[0, 64) written
        static const float kCoefficients[] = {0.5f, 0.25f, 0.125f, 0.0625f, 0.03125f};
        static const std::ptrdiff_t kOffsets[] = {-100, 0, -1, -2, -3};
        room_tap_sums::avx2::Sum(b.At(b.y, 0), {kCoefficients, kOffsets, 5}, b.At(b.x, 0), 40);
        break;
    }
    // Of the 20 floats only the first 16 fill whole vectors of eight; elements 16 to 19 are left
    // to a scalar rest, so the rows expect them untouched in inputs and sums. Seven terms are
    // enough to bring the scratch into use, which fewer terms might not do.
    case Kernel::SpectrumSum: {  // 20 floats, 16 in vectors; seven terms take two passes, so the scratch is used
        spectrum_sum::Term terms[7];
        for (int t = 0; t < 7; ++t)
            terms[t] = {b.At(b.spectra[t][0], 0), b.At(b.spectra[t][1], 0), b.At(b.spectra[t][2], 0)};
        spectrum_sum::avx2::SumProducts(terms, 7, b.At(b.left, 0), b.At(b.right, 0), b.At(b.scratch, 0), 20);
        break;
    }
    case Kernel::FftForward:  // samples[0, 1024) into bins[0, 1024)
        dsp::fft_avx2::Forward(*b.tables, *b.work, b.At(b.samples, 0), b.At(b.bins, 0));
        break;
    case Kernel::FftInverse:  // bins[0, 1024) into samples[0, 1024)
        dsp::fft_avx2::Inverse(*b.tables, *b.work, b.At(b.bins, 0), b.At(b.samples, 0));
        break;
    case Kernel::RoomInputs:
        room_block::RenderInputs(*b.record, *b.room, kRoomFrames);
        break;
    case Kernel::RoomOutputs:
        room_block::RenderOutputs(*b.record, *b.room, kRoomFrames);
        break;
    // Two groups of eight frames with eight channels are 128 samples of 16 bits, which fill 64
    // floats. That is why the rows expect samples[63] to be read and samples[64] not, and channel
    // element 15 to be written and 16 not. The last five of the 21 frames stay with the caller.
    case Kernel::ToChannels:
        dsp::conversion_avx2::Int16ToChannels8(reinterpret_cast<const std::int16_t*>(b.At(b.samples, 0)), b.channelAt,
                                               kConversionFrames);
        break;
    case Kernel::FromChannels:
        dsp::conversion_avx2::ChannelsToInt16_8(b.channelAt, reinterpret_cast<std::int16_t*>(b.At(b.samples, 0)),
                                                kConversionFrames);
        break;
    // Both variants write the same five groups and differ only in the number of channels. With
    // six, the pointers to the last two channels are still in the array but must not be followed,
    // which the row on the side pair checks.
    case Kernel::GroupSix:
    case Kernel::GroupEight: {
        float* const groups[5] = {b.At(b.spectra[0][2], 0), b.At(b.spectra[1][2], 0), b.At(b.spectra[2][2], 0),
                                  b.At(b.spectra[3][2], 0), b.At(b.spectra[4][2], 0)};
        headphone_groups::GroupChannels(b.channelAt, kernel == Kernel::GroupEight ? 8 : 6, groups, kGroupSamples);
        break;
    }
    case Kernel::SumSpectra: {
        const float* const spectra[5] = {b.At(b.spectra[0][1], 0), b.At(b.spectra[1][1], 0), b.At(b.spectra[2][1], 0),
                                         b.At(b.spectra[3][1], 0), b.At(b.spectra[4][1], 0)};
        headphone_groups::SumSpectra(spectra, 5, b.At(b.scratch, 0), kGroupSamples);
        break;
    }
    // Mixes in place: the first two channels are source and destination at once, so the rows
    // expect them as written, and the remaining channels in use are only read. With six channels
    // the last pair must stay untouched.
    case Kernel::DryMixSix:
    case Kernel::DryMixEight:  // over 20 frames, like the groups
        dry_mix::MixIntoFront(b.channelAt, kernel == Kernel::DryMixEight ? 8 : 6, kGroupSamples);
        break;
    case Kernel::Vector:
        vectorCall(b);
        break;
    }
}

// Names a place to count from rather than a vector: several values are different parts of the same
// storage, and `WorkEnd` counts back from an end. Element turns each one into an address, so a new
// value needs its case there.
enum class Buffer { X, Y, LastInput, Left, Scratch, Samples, Bins, SplitCos, WorkEnd, Room, Record, FirstChannel, SecondChannel,
                    ThirdChannel, LastChannel, FirstGroup, LastGroup, FirstSpectrum, LastSpectrum };

// An element of one of the room block's rows (Buffer::Room) or of the
// record (Buffer::Record), as floats from the start of its structure.
struct Rows {
    // In bytes, as offsetof gives it, while `length` counts floats. In brings the two to the same
    // unit.
    std::size_t at;
    long length;
};
// Turns the byte offset into floats, skips the earlier rows and adds the element. With row length
// 2 + kBlock, row 3 and element 38 lie 3 * (2 + kBlock) + 38 floats past the array's start.
// Nothing limits `i`, which the rows use on purpose: element -1 of the gains is the float just in
// front of them.
constexpr long In(Rows rows, long row, long i) { return static_cast<long>(rows.at / sizeof(float)) + row * rows.length + i; }
using RoomScratch = room_block::Scratch;
constexpr long kBlock = room_block::kBlockFrames;
constexpr Rows kCh{offsetof(RoomScratch, ch), kBlock};
constexpr Rows kA{offsetof(RoomScratch, a), kBlock};
// Each row starts with two floats of history, so frame f lies at element f + 2. For 37 frames the
// last frame is element 38, and the last of the 40 lanes is element 41.
constexpr Rows kHighPassIn{offsetof(RoomScratch, highPassIn), 2 + kBlock};
constexpr Rows kHighPassOut{offsetof(RoomScratch, highPassOut), 2 + kBlock};
constexpr Rows kS{offsetof(RoomScratch, s), kBlock};
// The row length is taken from the array's second dimension, so the offsets follow if the FIR rows
// change size.
constexpr Rows kW{offsetof(RoomScratch, w), static_cast<long>(std::extent_v<decltype(RoomScratch::w), 1>)};
constexpr Rows kFirSum{offsetof(RoomScratch, firSum), kBlock};
constexpr Rows kPath{offsetof(RoomScratch, path), 2 + kBlock};
constexpr Rows kLineOut{offsetof(RoomScratch, lineOut), kBlock};
constexpr Rows kV{offsetof(RoomScratch, v), kBlock};
// A single run of coefficients, so the row length is 0 and only row 0 is meaningful. The same goes
// for `kG`.
constexpr Rows kQ{offsetof(RoomRecord, q), 0};
constexpr Rows kG{offsetof(RoomRecord, g), 0};
constexpr Rows kFeedback{offsetof(RoomRecord, feedback), kRoomLines};
// Where the current block starts within a FIR row; the floats in front of it are history. The
// input kernel writes from here on and must leave the element just before it alone.
constexpr long kFirAt = room_block::kFirBlockAt;

// What the kernel does to the row's element. The other thread reads an
// element the kernel writes (a read told as a read would clash with no read)
// and writes any other.
enum class Touch { None, Read, Written };
constexpr Touch kNone = Touch::None, kRead = Touch::Read, kWritten = Touch::Written;

// One expectation: running `kernel` does `touch` to element `index` of `buffer`. An element that a
// kernel both reads and writes is entered as written, the stronger of the two.
struct AccessRow {
    // An owned string because VectorRows puts its names together at run time. It is what the
    // failure message prints, so it should identify the row by itself.
    std::string name;
    Kernel kernel;
    Buffer buffer;
    long index;
    Touch touch;
    VectorCall vectorCall = nullptr;  // Kernel::Vector: the call
};

// The rows mostly come as neighbours: the last element touched and the one beyond it. In the room
// rows two limits occur for 37 frames. What is worked out in whole lanes ends at frame 39, what
// goes frame by frame ends at 36: the high-pass inputs are written up to element 41, their outputs
// only up to 38, both after two floats of history. The line sums are written to 36 by the input
// kernel, yet read to 39 by the output kernel.
const AccessRow kRows[] = {
    {"forward: earliest input", Kernel::IirForward, Buffer::X, -9, kRead},
    {"forward: before the earliest input", Kernel::IirForward, Buffer::X, -10, kNone},
    {"forward: last input", Kernel::IirForward, Buffer::X, 31, kRead},
    {"forward: past the last input", Kernel::IirForward, Buffer::X, 32, kNone},
    {"forward: earliest output fed back", Kernel::IirForward, Buffer::Y, -8, kRead},
    {"forward: before the outputs fed back", Kernel::IirForward, Buffer::Y, -9, kNone},
    {"forward: last output", Kernel::IirForward, Buffer::Y, 31, kWritten},
    {"forward: past the last output", Kernel::IirForward, Buffer::Y, 32, kNone},
    {"backward: first input", Kernel::IirBackward, Buffer::X, 5, kRead},
    {"backward: before the first input", Kernel::IirBackward, Buffer::X, 4, kNone},
    {"backward: last input", Kernel::IirBackward, Buffer::X, 60, kRead},
    {"backward: past the last input", Kernel::IirBackward, Buffer::X, 61, kNone},
    {"backward: first output", Kernel::IirBackward, Buffer::Y, 5, kWritten},
    {"backward: an output left to the scalar rest", Kernel::IirBackward, Buffer::Y, 4, kNone},
    {"backward: last output fed back", Kernel::IirBackward, Buffer::Y, 60, kRead},
    {"backward: past the outputs fed back", Kernel::IirBackward, Buffer::Y, 61, kNone},
    {"room: the far tap's first input", Kernel::RoomTaps, Buffer::X, -100, kRead},
    {"room: the far tap's last input", Kernel::RoomTaps, Buffer::X, -37, kRead},
    {"room: between the taps' stretches", Kernel::RoomTaps, Buffer::X, -36, kNone},
    {"room: just before the near taps", Kernel::RoomTaps, Buffer::X, -4, kNone},
    {"room: the near taps' first input", Kernel::RoomTaps, Buffer::X, -3, kRead},
    {"room: the last input of the second group", Kernel::RoomTaps, Buffer::X, 63, kRead},
    {"room: past the second group", Kernel::RoomTaps, Buffer::X, 64, kNone},
    {"room: the last sum", Kernel::RoomTaps, Buffer::Y, 63, kWritten},
    {"room: past the last sum", Kernel::RoomTaps, Buffer::Y, 64, kNone},
    {"spectra: a term's last vector input", Kernel::SpectrumSum, Buffer::LastInput, 15, kRead},
    {"spectra: a term's input left to the scalar rest", Kernel::SpectrumSum, Buffer::LastInput, 16, kNone},
    {"spectra: the left sum's last vector float", Kernel::SpectrumSum, Buffer::Left, 15, kWritten},
    {"spectra: the left sum left to the scalar rest", Kernel::SpectrumSum, Buffer::Left, 16, kNone},
    {"spectra: the second scratch's last float", Kernel::SpectrumSum, Buffer::Scratch, 20 + 15, kWritten},
    {"spectra: between the two scratches", Kernel::SpectrumSum, Buffer::Scratch, 16, kNone},
    {"fft: the first sample", Kernel::FftForward, Buffer::Samples, 0, kRead},
    {"fft: the last sample", Kernel::FftForward, Buffer::Samples, 1023, kRead},
    {"fft: past the samples", Kernel::FftForward, Buffer::Samples, 1024, kNone},
    {"fft: the last bin", Kernel::FftForward, Buffer::Bins, 1023, kWritten},
    {"fft: past the bins", Kernel::FftForward, Buffer::Bins, 1024, kNone},
    {"fft: the split table's unread first entry", Kernel::FftForward, Buffer::SplitCos, 0, kNone},
    {"fft: the split table's first entry read", Kernel::FftForward, Buffer::SplitCos, 1, kRead},
    {"fft: the split table's last entry read", Kernel::FftForward, Buffer::SplitCos, 256, kRead},
    {"fft: the split table's padding", Kernel::FftForward, Buffer::SplitCos, 257, kNone},
    {"fft: the work buffers' last float", Kernel::FftForward, Buffer::WorkEnd, -1, kWritten},
    {"inverse fft: the first bin", Kernel::FftInverse, Buffer::Bins, 0, kRead},
    {"inverse fft: before the bins", Kernel::FftInverse, Buffer::Bins, -1, kNone},
    {"inverse fft: the last sample", Kernel::FftInverse, Buffer::Samples, 1023, kWritten},
    {"inverse fft: past the samples", Kernel::FftInverse, Buffer::Samples, 1024, kNone},
    {"to channels: the first two samples", Kernel::ToChannels, Buffer::Samples, 0, kRead},
    {"to channels: the last two samples of the second group", Kernel::ToChannels, Buffer::Samples, 63, kRead},
    {"to channels: the samples left to the caller", Kernel::ToChannels, Buffer::Samples, 64, kNone},
    {"to channels: before the first channel", Kernel::ToChannels, Buffer::FirstChannel, -1, kNone},
    {"to channels: the first channel's first frame", Kernel::ToChannels, Buffer::FirstChannel, 0, kWritten},
    {"to channels: the last channel's last frame of the groups", Kernel::ToChannels, Buffer::LastChannel, 15, kWritten},
    {"to channels: the frames left to the caller", Kernel::ToChannels, Buffer::LastChannel, 16, kNone},
    {"from channels: the first channel's first frame", Kernel::FromChannels, Buffer::FirstChannel, 0, kRead},
    {"from channels: the last channel's last frame of the groups", Kernel::FromChannels, Buffer::LastChannel, 15, kRead},
    {"from channels: the frames left to the caller", Kernel::FromChannels, Buffer::LastChannel, 16, kNone},
    {"from channels: before the samples", Kernel::FromChannels, Buffer::Samples, -1, kNone},
    {"from channels: the first two samples", Kernel::FromChannels, Buffer::Samples, 0, kWritten},
    {"from channels: the last two samples of the second group", Kernel::FromChannels, Buffer::Samples, 63, kWritten},
    {"from channels: the samples left to the caller", Kernel::FromChannels, Buffer::Samples, 64, kNone},
    {"six groups: the first channel's first sample", Kernel::GroupSix, Buffer::FirstChannel, 0, kRead},
    {"six groups: the side pair unread", Kernel::GroupSix, Buffer::LastChannel, 0, kNone},
    {"six groups: the first group's first sample", Kernel::GroupSix, Buffer::FirstGroup, 0, kWritten},
    {"six groups: the last group's last sample", Kernel::GroupSix, Buffer::LastGroup, 19, kWritten},
    {"six groups: past the last group", Kernel::GroupSix, Buffer::LastGroup, 20, kNone},
    {"eight groups: before the first channel", Kernel::GroupEight, Buffer::FirstChannel, -1, kNone},
    {"eight groups: the last channel's last sample", Kernel::GroupEight, Buffer::LastChannel, 19, kRead},
    {"eight groups: past the last channel", Kernel::GroupEight, Buffer::LastChannel, 20, kNone},
    {"eight groups: before the first group", Kernel::GroupEight, Buffer::FirstGroup, -1, kNone},
    {"eight groups: the last group's last sample", Kernel::GroupEight, Buffer::LastGroup, 19, kWritten},
    {"dry mix of six: the front left before its first sample", Kernel::DryMixSix, Buffer::FirstChannel, -1, kNone},
    {"dry mix of six: the front left's first sample", Kernel::DryMixSix, Buffer::FirstChannel, 0, kWritten},
    {"dry mix of six: the front right's last sample", Kernel::DryMixSix, Buffer::SecondChannel, 19, kWritten},
    {"dry mix of six: past the front right", Kernel::DryMixSix, Buffer::SecondChannel, 20, kNone},
    {"dry mix of six: the centre's first sample", Kernel::DryMixSix, Buffer::ThirdChannel, 0, kRead},
    {"dry mix of six: the side pair unread", Kernel::DryMixSix, Buffer::LastChannel, 0, kNone},
    {"dry mix of eight: the last channel's first sample", Kernel::DryMixEight, Buffer::LastChannel, 0, kRead},
    {"dry mix of eight: the last channel's last sample", Kernel::DryMixEight, Buffer::LastChannel, 19, kRead},
    {"dry mix of eight: past the last channel", Kernel::DryMixEight, Buffer::LastChannel, 20, kNone},
    {"spectra sum: the first spectrum's first float", Kernel::SumSpectra, Buffer::FirstSpectrum, 0, kRead},
    {"spectra sum: the last spectrum's last float", Kernel::SumSpectra, Buffer::LastSpectrum, 19, kRead},
    {"spectra sum: past the last spectrum", Kernel::SumSpectra, Buffer::LastSpectrum, 20, kNone},
    {"spectra sum: the sum's first float", Kernel::SumSpectra, Buffer::Scratch, 0, kWritten},
    {"spectra sum: the sum's last float", Kernel::SumSpectra, Buffer::Scratch, 19, kWritten},
    {"spectra sum: past the sum", Kernel::SumSpectra, Buffer::Scratch, 20, kNone},
    {"room inputs: the first channel's first frame", Kernel::RoomInputs, Buffer::Room, In(kCh, 0, 0), kRead},
    {"room inputs: the last channel's last lane", Kernel::RoomInputs, Buffer::Room, In(kCh, 7, 39), kRead},
    {"room inputs: past the last channel's lanes", Kernel::RoomInputs, Buffer::Room, In(kCh, 7, 40), kNone},
    {"room inputs: the last line's last tap sum", Kernel::RoomInputs, Buffer::Room, In(kA, 3, 39), kRead},
    {"room inputs: past the tap sums' lanes", Kernel::RoomInputs, Buffer::Room, In(kA, 3, 40), kNone},
    {"room inputs: a high-pass input's history", Kernel::RoomInputs, Buffer::Room, In(kHighPassIn, 0, 0), kRead},
    {"room inputs: the first high-pass input", Kernel::RoomInputs, Buffer::Room, In(kHighPassIn, 0, 2), kWritten},
    {"room inputs: the last high-pass input", Kernel::RoomInputs, Buffer::Room, In(kHighPassIn, 3, 41), kWritten},
    {"room inputs: past the high-pass inputs", Kernel::RoomInputs, Buffer::Room, In(kHighPassIn, 3, 42), kNone},
    {"room inputs: a high-pass output's history", Kernel::RoomInputs, Buffer::Room, In(kHighPassOut, 0, 1), kRead},
    {"room inputs: the first high-pass output", Kernel::RoomInputs, Buffer::Room, In(kHighPassOut, 0, 2), kWritten},
    {"room inputs: the last frame's high-pass output", Kernel::RoomInputs, Buffer::Room, In(kHighPassOut, 3, 38), kWritten},
    {"room inputs: no high-pass output past the frames", Kernel::RoomInputs, Buffer::Room, In(kHighPassOut, 3, 39), kNone},
    {"room inputs: the last frame's line sum", Kernel::RoomInputs, Buffer::Room, In(kS, 3, 36), kWritten},
    {"room inputs: no line sum past the frames", Kernel::RoomInputs, Buffer::Room, In(kS, 3, 37), kNone},
    {"room inputs: a mix's row", Kernel::RoomInputs, Buffer::Room, In(kPath, 1, 2), kNone},
    {"room inputs: the centre's history", Kernel::RoomInputs, Buffer::Room, In(kPath, 2, 1), kNone},
    {"room inputs: the centre's first frame", Kernel::RoomInputs, Buffer::Room, In(kPath, 2, 2), kWritten},
    {"room inputs: the last path's last lane", Kernel::RoomInputs, Buffer::Room, In(kPath, 8, 41), kWritten},
    {"room inputs: past the paths' lanes", Kernel::RoomInputs, Buffer::Room, In(kPath, 8, 42), kNone},
    {"room inputs: a FIR's history", Kernel::RoomInputs, Buffer::Room, In(kW, 6, kFirAt - 1), kNone},
    {"room inputs: a FIR's first input", Kernel::RoomInputs, Buffer::Room, In(kW, 6, kFirAt), kWritten},
    {"room inputs: a FIR's last input", Kernel::RoomInputs, Buffer::Room, In(kW, 6, kFirAt + 39), kWritten},
    {"room inputs: past a FIR's inputs", Kernel::RoomInputs, Buffer::Room, In(kW, 6, kFirAt + 40), kNone},
    {"room inputs: the first coefficient", Kernel::RoomInputs, Buffer::Record, In(kQ, 0, 0), kRead},
    {"room inputs: the last coefficient", Kernel::RoomInputs, Buffer::Record, In(kQ, 0, kRoomQ - 1), kRead},
    {"room inputs: past the coefficients", Kernel::RoomInputs, Buffer::Record, In(kQ, 0, kRoomQ), kNone},
    {"room inputs: the output gains", Kernel::RoomInputs, Buffer::Record, In(kG, 0, 0), kNone},
    {"room outputs: the first FIR sum", Kernel::RoomOutputs, Buffer::Room, In(kFirSum, 0, 0), kRead},
    {"room outputs: the last FIR sum's last lane", Kernel::RoomOutputs, Buffer::Room, In(kFirSum, 6, 39), kRead},
    {"room outputs: past the FIR sums' lanes", Kernel::RoomOutputs, Buffer::Room, In(kFirSum, 6, 40), kNone},
    {"room outputs: a mix's history", Kernel::RoomOutputs, Buffer::Room, In(kPath, 0, 1), kRead},
    {"room outputs: a mix's first frame", Kernel::RoomOutputs, Buffer::Room, In(kPath, 0, 2), kWritten},
    {"room outputs: a mix's last lane", Kernel::RoomOutputs, Buffer::Room, In(kPath, 1, 41), kWritten},
    {"room outputs: past a mix's lanes", Kernel::RoomOutputs, Buffer::Room, In(kPath, 1, 42), kNone},
    {"room outputs: a path's history", Kernel::RoomOutputs, Buffer::Room, In(kPath, 8, 0), kRead},
    {"room outputs: a path's last lane", Kernel::RoomOutputs, Buffer::Room, In(kPath, 8, 41), kRead},
    {"room outputs: past a path's lanes", Kernel::RoomOutputs, Buffer::Room, In(kPath, 8, 42), kNone},
    {"room outputs: a line sum's last lane", Kernel::RoomOutputs, Buffer::Room, In(kS, 0, 39), kRead},
    {"room outputs: past the line sums' lanes", Kernel::RoomOutputs, Buffer::Room, In(kS, 0, 40), kNone},
    {"room outputs: the right output's last lane", Kernel::RoomOutputs, Buffer::Room, In(kV, 1, 39), kWritten},
    {"room outputs: past the outputs' lanes", Kernel::RoomOutputs, Buffer::Room, In(kV, 1, 40), kNone},
    {"room outputs: the last line input's last lane", Kernel::RoomOutputs, Buffer::Room, In(kLineOut, 3, 39), kWritten},
    {"room outputs: past the line inputs' lanes", Kernel::RoomOutputs, Buffer::Room, In(kLineOut, 3, 40), kNone},
    {"room outputs: the input coefficients", Kernel::RoomOutputs, Buffer::Record, In(kQ, 0, 0), kNone},
    {"room outputs: before the gains", Kernel::RoomOutputs, Buffer::Record, In(kG, 0, -1), kNone},
    {"room outputs: the first gain", Kernel::RoomOutputs, Buffer::Record, In(kG, 0, 0), kRead},
    {"room outputs: the last gain", Kernel::RoomOutputs, Buffer::Record, In(kG, 0, kRoomG - 1), kRead},
    {"room outputs: the last feedback", Kernel::RoomOutputs, Buffer::Record, In(kFeedback, 3, 3), kRead},
};

// The kit's vector operations over 20 floats: the first source is x, the
// second `left`, the destination y; a reduction's result is y[0].
constexpr long kVectorLength = 20;
// Which separate sources the call reads. An operation that works in place on the destination alone
// counts as `None`, since its operand is already covered by the destination's rows.
enum class Sources { None, First, Both };
// `Vector` writes all 20 elements of y. `Scalar` writes y[0] alone, so y[1] is then the first
// element that must stay untouched.
enum class Result { Vector, Scalar };
struct VectorOpRow {
    const char* name;
    VectorCall call;
    Sources sources;
    Result result;
};
// These three fix which buffer plays which part in the calls below. VectorRows names the same
// buffers as Buffer::X, Buffer::Left and Buffer::Y, so the two must change together.
float* X(Buffers& b) { return b.At(b.x, 0); }
float* Second(Buffers& b) { return b.At(b.left, 0); }
float* Y(Buffers& b) { return b.At(b.y, 0); }
// The length as the int passed to the calls; the rows keep the long for their indices. Being no
// multiple of eight, 20 makes an operation handle a remainder after its whole vectors of eight
// floats.
constexpr int kOpLength = static_cast<int>(kVectorLength);
// The lambdas capture nothing, which is what lets them convert to the plain function pointer in
// the row. An entry here is all a new operation needs: VectorRows derives its eleven access rows
// from the sources and the kind of result.
const VectorOpRow kVectorOps[] = {
    {"Set", [](Buffers& b) { dsp::Set(2.0f, Y(b), kOpLength); }, Sources::None, Result::Vector},
    {"Zero", [](Buffers& b) { dsp::Zero(Y(b), kOpLength); }, Sources::None, Result::Vector},
    {"Copy", [](Buffers& b) { dsp::Copy(X(b), Y(b), kOpLength); }, Sources::First, Result::Vector},
    {"Flip", [](Buffers& b) { dsp::Flip(X(b), Y(b), kOpLength); }, Sources::First, Result::Vector},
    {"Add", [](Buffers& b) { dsp::Add(X(b), Second(b), Y(b), kOpLength); }, Sources::Both, Result::Vector},
    {"Subtract", [](Buffers& b) { dsp::Subtract(X(b), Second(b), Y(b), kOpLength); }, Sources::Both, Result::Vector},
    {"Multiply", [](Buffers& b) { dsp::Multiply(X(b), Second(b), Y(b), kOpLength); }, Sources::Both, Result::Vector},
    {"AddInPlace", [](Buffers& b) { dsp::AddInPlace(X(b), Y(b), kOpLength); }, Sources::First, Result::Vector},
    {"AddConstant", [](Buffers& b) { dsp::AddConstant(X(b), 0.5f, Y(b), kOpLength); }, Sources::First, Result::Vector},
    {"AddConstantInPlace", [](Buffers& b) { dsp::AddConstantInPlace(0.5f, Y(b), kOpLength); }, Sources::None, Result::Vector},
    {"MultiplyByConstant", [](Buffers& b) { dsp::MultiplyByConstant(X(b), 0.5f, Y(b), kOpLength); }, Sources::First,
     Result::Vector},
    {"MultiplyByConstantInPlace", [](Buffers& b) { dsp::MultiplyByConstantInPlace(0.5f, Y(b), kOpLength); }, Sources::None,
     Result::Vector},
    {"AddProductWithConstant", [](Buffers& b) { dsp::AddProductWithConstant(X(b), 0.5f, Y(b), kOpLength); },
     Sources::First, Result::Vector},
    {"AbsInPlace", [](Buffers& b) { dsp::AbsInPlace(Y(b), kOpLength); }, Sources::None, Result::Vector},
    {"Max", [](Buffers& b) { dsp::Max(X(b), kOpLength, Y(b)); }, Sources::First, Result::Scalar},
    {"Min", [](Buffers& b) { dsp::Min(X(b), kOpLength, Y(b)); }, Sources::First, Result::Scalar},
    {"Sum", [](Buffers& b) { dsp::Sum(X(b), kOpLength, Y(b)); }, Sources::First, Result::Scalar},
    {"MaxAbs", [](Buffers& b) { dsp::MaxAbs(X(b), kOpLength, Y(b)); }, Sources::First, Result::Scalar},
};

// Each operation's rows: the first and last element of each source read and
// those just outside untouched (the first source untouched where the
// operation has none), the destination written from first to last and
// nothing beyond, or the result alone written.
std::vector<AccessRow> VectorRows() {
    std::vector<AccessRow> rows;
    for (const VectorOpRow& op : kVectorOps) {
        const auto add = [&](const char* what, Buffer buffer, long index, Touch touch) {
            rows.push_back({std::string("vector ") + op.name + ": " + what, Kernel::Vector, buffer, index, touch, op.call});
        };
        // A source the operation does not have is still checked, with the expectation turned
        // round: for Set, a race on x[0] or x[19] would mean that it reports a buffer it was not
        // given.
        const Touch first = op.sources == Sources::None ? kNone : kRead;
        add("the first source's first element", Buffer::X, 0, first);
        add("the first source's last element", Buffer::X, kVectorLength - 1, first);
        add("before the first source", Buffer::X, -1, kNone);
        add("past the first source", Buffer::X, kVectorLength, kNone);
        const Touch second = op.sources == Sources::Both ? kRead : kNone;
        add("the second source's first element", Buffer::Left, 0, second);
        add("the second source's last element", Buffer::Left, kVectorLength - 1, second);
        add("past the second source", Buffer::Left, kVectorLength, kNone);
        add("before the destination", Buffer::Y, -1, kNone);
        add("the destination's first element", Buffer::Y, 0, kWritten);
        // For a vector result the last element is 19 and the one beyond 20; for a reduction they
        // are 0 and 1, so its first and last rows check the same element.
        const long last = op.result == Result::Vector ? kVectorLength - 1 : 0;
        add("the destination's last element", Buffer::Y, last, kWritten);
        add("past the destination", Buffer::Y, last + 1, kNone);
    }
    return rows;
}

// Gives the address the other thread will access. It has to name the same storage that RunKernel
// hands to the kernel; otherwise a row expecting no touch would pass without checking anything.
float* Element(Buffers& b, const AccessRow& row) {
    switch (row.buffer) {
    case Buffer::X: return b.At(b.x, row.index);
    case Buffer::Y: return b.At(b.y, row.index);
    // The input of the seventh and last term, which a report covering only the first pass over the
    // terms would miss.
    case Buffer::LastInput: return b.At(b.spectra[6][0], row.index);
    case Buffer::Left: return b.At(b.left, row.index);
    case Buffer::Scratch: return b.At(b.scratch, row.index);
    case Buffer::Samples: return b.At(b.samples, row.index);
    case Buffer::Bins: return b.At(b.bins, row.index);
    case Buffer::SplitCos: return b.tables->splitCos + row.index;
    // Counts from one past the end of `yi`, so index -1 is its last float.
    case Buffer::WorkEnd: return b.work->yi + dsp::kFftComplexLength + row.index;
    case Buffer::FirstGroup: return b.At(b.spectra[0][2], row.index);
    case Buffer::LastGroup: return b.At(b.spectra[4][2], row.index);
    case Buffer::FirstSpectrum: return b.At(b.spectra[0][1], row.index);
    case Buffer::LastSpectrum: return b.At(b.spectra[4][1], row.index);
    case Buffer::FirstChannel: return b.At(b.channels[0], row.index);
    case Buffer::SecondChannel: return b.At(b.channels[1], row.index);
    case Buffer::ThirdChannel: return b.At(b.channels[2], row.index);
    case Buffer::LastChannel: return b.At(b.channels[7], row.index);
    // The index comes from In and already contains the array's offset within the structure, so it
    // is added to the structure's start. The record is treated the same way.
    case Buffer::Room: return reinterpret_cast<float*>(b.room.get()) + row.index;
    case Buffer::Record: return reinterpret_cast<float*>(b.record.get()) + row.index;
    }
    // Every enumerator returns above, so this is reached only by a value outside the enumeration.
    return nullptr;
}

// Another thread writes the row's element, then the kernel runs, with nothing
// ordering the two (a relaxed flag is no synchronisation for the sanitizer).
// Whether a race was reported.
bool RaceReported(const AccessRow& row) {
    // New buffers for each row keep the values stored by one row's other thread out of the next
    // row's kernel run.
    Buffers buffers;
    float* element = Element(buffers, row);
    std::atomic<bool> written{false};
    // The count runs on over all rows, so only its change during this call tells whether this row
    // raced.
    const int before = fakes::RaceReportsSoFar();
    std::thread other([&] {
        // Two accesses clash only if one of them is a write. Against a read or an untouched
        // element the other thread therefore writes, which exposes a reported read as well as a
        // reported write. Against a written element it only reads, so a kernel that told its write
        // as a read would raise no race and fail the row. The volatile keeps the unused load from
        // being optimised away.
        if (row.touch == Touch::Written) {
            volatile float seen = *element;
            (void)seen;
        } else {
            *element = 1.0f;
        }
        // The waiting loop makes sure the access has happened before the kernel starts, so the
        // result does not depend on scheduling. Release and acquire here would order the two
        // accesses for the sanitizer, and no row could report a race any more.
        written.store(true, std::memory_order_relaxed);
    });
    while (!written.load(std::memory_order_relaxed)) std::this_thread::yield();
    // Must come before the join: joining first would order the other thread's access before the
    // kernel's, and the race would disappear.
    RunKernel(row.kernel, row.vectorCall, buffers);
    // The thread's lambda refers to locals of this function, and destroying a std::thread that is
    // still joinable ends the program, so the join has to come before the return.
    other.join();
    return fakes::RaceReportsSoFar() != before;
}

// Runs all rows in a child process and judges them by the single line it prints, because the races
// provoked on purpose would otherwise count against the test process itself.
TEST(KernelAccessesDeathTest, EachCallReportsExactlyTheElementsItTouches) {
    if (!fakes::kThreadSanitizer) GTEST_SKIP() << "needs a ThreadSanitizer build (make test-tsan)";
    // Several rows call the AVX2 kernels directly, so the test goes on only if AVX2 is what this
    // call returns.
    if (dsp::LimitInstructionSet(dsp::InstructionSet::Avx2) != dsp::InstructionSet::Avx2)
        GTEST_SKIP() << "the processor has no AVX2";
    // In this style the child starts the test binary again instead of merely forking. That matters
    // here because the sanitizer reads TSAN_OPTIONS at start-up: a forked child would keep the
    // options its parent began with.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports every race, however like an earlier one it looks
    // (the rows share their stacks), and goes on after each.
    const char* options = std::getenv("TSAN_OPTIONS");
    // The added options come after those already set, so they win where both name the same one.
    // Without them a race resembling an earlier one could be dropped, and its row would wrongly
    // show no race; halting at the first report would leave the remaining rows unchecked.
    const std::string childOptions = std::string(options != nullptr ? options : "") +
                                     " suppress_equal_stacks=0 suppress_equal_addresses=0 halt_on_error=0";
    // Has to be set before the child is started, since the child takes over the environment as it
    // is at that moment.
    setenv("TSAN_OPTIONS", childOptions.c_str(), 1);
    // The child goes through the whole table and collects the names of failing rows, so one run
    // shows all of them. The exit predicate accepts any status, as a process that has reported
    // races may end with the sanitizer's own code; the verdict rests on the text alone. _Exit
    // leaves without running static destructors or exit handlers.
    EXPECT_EXIT(
        {
            std::string wrong;
            std::vector<AccessRow> rows(std::begin(kRows), std::end(kRows));
            for (AccessRow& row : VectorRows()) rows.push_back(std::move(row));
            for (const AccessRow& row : rows)
                if (const bool touched = row.touch != Touch::None; RaceReported(row) != touched)
                    wrong += " [" + row.name + (touched ? ": no race seen]" : ": a race seen]");
            fprintf(stderr, "kernel access rows:%s\n", wrong.empty() ? " all as expected" : wrong.c_str());
            std::_Exit(0);
        },
        [](int) { return true; }, "kernel access rows: all as expected");
    if (options != nullptr) setenv("TSAN_OPTIONS", options, 1);
    else unsetenv("TSAN_OPTIONS");
}

}  // namespace
}  // namespace virtualizer_test
