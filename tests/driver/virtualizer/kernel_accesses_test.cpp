// Under ThreadSanitizer the tapped vector kernels run uninstrumented and tell
// the sanitizer what each call reads and writes (platform/dsp/kernel_accesses.h).
// What they tell must be exactly what they touch, and how: another thread's
// unordered write to the first or last element of each buffer a call reads,
// or read of one it writes, is reported as a race, and a write to the element
// just beyond is not. (Without ThreadSanitizer there is nothing to see.)
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/effects/room_tap_sums.h"
#include "driver/virtualizer/iir_lookahead.h"
#include "driver/virtualizer/spectrum_sum.h"
#include "platform/dsp/cpu_features.h"
#include "platform/dsp/fft_tables.h"
#include "tests/fakes/race_reports.h"
#include "tests/fakes/thread_sanitizer.h"

namespace virtualizer_test {
namespace {

namespace la = iir_lookahead;

// Every kernel's buffers, with room before and after: element i of a buffer
// is at its base + kMargin + i.
constexpr long kMargin = 128;

struct Buffers {
    std::vector<float> x = std::vector<float>(2 * kMargin + 64, 0.25f);
    std::vector<float> y = std::vector<float>(2 * kMargin + 64, 0.0f);
    std::vector<float> spectra[7][3];  // input, left, right of each term
    std::vector<float> left = std::vector<float>(2 * kMargin + 20, 0.0f);
    std::vector<float> right = left;
    std::vector<float> scratch = std::vector<float>(2 * kMargin + 40, 0.0f);
    std::vector<float> samples = std::vector<float>(2 * kMargin + dsp::FftReal1024::kLength, 0.125f);
    std::vector<float> bins = samples;
    std::unique_ptr<dsp::FftReal1024::Tables> tables = std::make_unique<dsp::FftReal1024::Tables>();
    std::unique_ptr<dsp::FftReal1024::Work> work = std::make_unique<dsp::FftReal1024::Work>();
    Buffers() {
        dsp::FillFftTables(*tables);
        for (auto& term : spectra)
            for (auto& spectrum : term) spectrum.assign(2 * kMargin + 20, 0.5f);
    }
    float* At(std::vector<float>& buffer, long i) { return buffer.data() + kMargin + i; }
};

la::Form FormOf(const float (&taps)[8]) {
    la::Form form;
    EXPECT_TRUE(la::Design(taps, &form));
    return form;
}

// The converters' two sections: 10 taps and one feedback term, 25 and three.
const float kFactor1[8] = {1.0f / 6, 0.5f, 0.5f, 1.0f / 6, 1.0f, 0.0f, 1.0f / 3, 0.0f};
const float kFactor2[8] = {0.0638559237f, 0.1915677786f, 0.1915677786f, 0.0638559237f,
                           1.0f, -0.9657797217f, 0.5826441646f, -0.1060170531f};

enum class Kernel { IirForward, IirBackward, RoomTaps, SpectrumSum, FftForward, FftInverse };

void RunKernel(Kernel kernel, Buffers& b) {
    switch (kernel) {
    case Kernel::IirForward:  // 32 outputs of 10 taps: x[-9, 32), y[-8, 0) read, y[0, 32) written
        la::avx2::Run(FormOf(kFactor1), b.At(b.x, 0), b.At(b.y, 0), 32);
        break;
    case Kernel::IirBackward:  // 37 outputs, 32 of them in steps, 25 taps: x[5, 61), y[37, 61) read, y[5, 37) written
        la::avx2::RunBackward(FormOf(kFactor2), b.At(b.x, 0), b.At(b.y, 0), 37);
        break;
    case Kernel::RoomTaps: {  // 40 frames, two groups: from[-100, -36) and [-3, 64) read, sums[0, 64) written
        static const float kCoefficients[] = {0.5f, 0.25f, 0.125f, 0.0625f, 0.03125f};
        static const std::ptrdiff_t kOffsets[] = {-100, 0, -1, -2, -3};
        room_tap_sums::avx2::Sum(b.At(b.y, 0), {kCoefficients, kOffsets, 5}, b.At(b.x, 0), 40);
        break;
    }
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
    }
}

enum class Buffer { X, Y, LastInput, Left, Scratch, Samples, Bins, SplitCos, WorkEnd };

// What the kernel does to the row's element. The other thread reads an
// element the kernel writes (a read told as a read would clash with no read)
// and writes any other.
enum class Touch { None, Read, Written };
constexpr Touch kNone = Touch::None, kRead = Touch::Read, kWritten = Touch::Written;

struct AccessRow {
    const char* name;
    Kernel kernel;
    Buffer buffer;
    long index;
    Touch touch;
};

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
};

float* Element(Buffers& b, const AccessRow& row) {
    switch (row.buffer) {
    case Buffer::X: return b.At(b.x, row.index);
    case Buffer::Y: return b.At(b.y, row.index);
    case Buffer::LastInput: return b.At(b.spectra[6][0], row.index);
    case Buffer::Left: return b.At(b.left, row.index);
    case Buffer::Scratch: return b.At(b.scratch, row.index);
    case Buffer::Samples: return b.At(b.samples, row.index);
    case Buffer::Bins: return b.At(b.bins, row.index);
    case Buffer::SplitCos: return b.tables->splitCos + row.index;
    case Buffer::WorkEnd: return b.work->yi + dsp::kFftComplexLength + row.index;
    }
    return nullptr;
}

// Another thread writes the row's element, then the kernel runs, with nothing
// ordering the two (a relaxed flag is no synchronisation for the sanitizer).
// Whether a race was reported.
bool RaceReported(const AccessRow& row) {
    Buffers buffers;
    float* element = Element(buffers, row);
    std::atomic<bool> written{false};
    const int before = fakes::RaceReportsSoFar();
    std::thread other([&] {
        if (row.touch == Touch::Written) {
            volatile float seen = *element;
            (void)seen;
        } else {
            *element = 1.0f;
        }
        written.store(true, std::memory_order_relaxed);
    });
    while (!written.load(std::memory_order_relaxed)) std::this_thread::yield();
    RunKernel(row.kernel, buffers);
    other.join();
    return fakes::RaceReportsSoFar() != before;
}

TEST(KernelAccessesDeathTest, EachCallReportsExactlyTheElementsItTouches) {
    if (!fakes::kThreadSanitizer) GTEST_SKIP() << "needs a ThreadSanitizer build (make test-tsan)";
    if (dsp::LimitInstructionSet(dsp::InstructionSet::Avx2) != dsp::InstructionSet::Avx2)
        GTEST_SKIP() << "the processor has no AVX2";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports every race, however like an earlier one it looks
    // (the rows share their stacks), and goes on after each.
    const char* options = std::getenv("TSAN_OPTIONS");
    const std::string childOptions = std::string(options != nullptr ? options : "") +
                                     " suppress_equal_stacks=0 suppress_equal_addresses=0 halt_on_error=0";
    setenv("TSAN_OPTIONS", childOptions.c_str(), 1);
    EXPECT_EXIT(
        {
            std::string wrong;
            for (const AccessRow& row : kRows)
                if (const bool touched = row.touch != Touch::None; RaceReported(row) != touched)
                    wrong += std::string(" [") + row.name + (touched ? ": no race seen]" : ": a race seen]");
            fprintf(stderr, "kernel access rows:%s\n", wrong.empty() ? " all as expected" : wrong.c_str());
            std::_Exit(0);
        },
        [](int) { return true; }, "kernel access rows: all as expected");
    if (options != nullptr) setenv("TSAN_OPTIONS", options, 1);
    else unsetenv("TSAN_OPTIONS");
}

}  // namespace
}  // namespace virtualizer_test
