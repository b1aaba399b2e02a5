/*
 * Checks that the DSP kit's memory requests, routed through the host's callback table, end up in
 * the kernel pool under a single tag. The fixture sets up a machine with its own pool ledger,
 * installs the table before each test and puts the earlier one back afterwards. Tests then create
 * kit objects or call the table directly and read the ledger's counts. Whatever a test allocates
 * must be released before teardown, which expects an empty leak report.
 */
#include "driver/effects/dsp_host_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "platform/dsp/fft_real_1024.h"
#include "platform/dsp/fir_filter.h"
#include "platform/dsp/iir_filter.h"
#include "platform/dsp/packed_spectrum.h"
#include "platform/dsp/resampling.h"
#include "platform/dsp/sample_conversion.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"

namespace {

constexpr ULONG kIppTag = kernel::PoolTag("IPP ");

const float kFirTaps[256] = {0.5f};
// Order 3 goes with 2 * (3 + 1) = 8 values; each half sums to 4/3.
const float kIirTaps[8] = {1.0f / 6, 0.5f, 0.5f, 1.0f / 6, 1.0f, 0.0f, 1.0f / 3, 0.0f};

// One object of each kind the kit allocates.
struct KitObjects {
    // The checks are non-fatal because a constructor cannot use ASSERT, so tests must check the
    // three pointers before using them.
    KitObjects() {
        dsp::FftReal1024* f = nullptr;
        dsp::FirFilter* r = nullptr;
        dsp::IirFilter* i = nullptr;
        EXPECT_EQ(dsp::FftReal1024::Create(10, &f), dsp::Status::Ok);
        EXPECT_EQ(dsp::FirFilter::Create(kFirTaps, 256, &r), dsp::Status::Ok);
        EXPECT_EQ(dsp::IirFilter::Create(kIirTaps, 3, &i), dsp::Status::Ok);
        fft.reset(f);
        fir.reset(r);
        iir.reset(i);
    }
    dsp::FftReal1024Ptr fft;
    dsp::FirFilterPtr fir;
    dsp::IirFilterPtr iir;
};

class DspHostMemory : public ::testing::Test {
protected:
    void SetUp() override { previous_ = dsp::InstallMemoryCallbacks(&DspHostMemoryCallbacks()); }
    void TearDown() override {
        dsp::InstallMemoryCallbacks(previous_);
        EXPECT_EQ(pool_.LeakReport(), "");
    }
    kernel::Machine machine_;
    // Declared after machine_, so the scope starts once the machine exists and ends before it is
    // destroyed.
    kernel::MachineScope scope_{machine_};
    kernel::PoolLedger& pool_ = machine_.Get<kernel::PoolLedger>();
    const dsp::MemoryCallbacks* previous_ = nullptr;
};

// The first character takes the lowest byte: 'I' 0x49, 'P' 0x50, 'P' 0x50, space 0x20.
TEST_F(DspHostMemory, TagIsIppSpaceInMemoryOrder) { EXPECT_EQ(kIppTag, 0x20505049u); }

TEST_F(DspHostMemory, KitObjectsLiveInTheLedgerUntilTeardown) {
    {
        KitObjects kit;
        ASSERT_TRUE(kit.fft && kit.fir && kit.iir);
        EXPECT_EQ(pool_.Usage(kIppTag).liveBlocks, 3u);
        // A lower bound only, since the IIR filter's bytes are left out of the sum.
        EXPECT_GE(pool_.Usage(kIppTag).liveBytes,
                  dsp::FftReal1024::AllocationBytes() + dsp::FirFilter::AllocationBytes(256));
    }
    EXPECT_EQ(pool_.Usage(kIppTag).liveBlocks, 0u);
    // Unlike liveBlocks, this count does not fall on release.
    EXPECT_EQ(pool_.Usage(kIppTag).allocations, 3u);
}

TEST_F(DspHostMemory, ProcessingNeverTouchesThePool) {
    // Built before the no-allocation scope below, because creating the objects allocates.
    KitObjects kit;
    ASSERT_TRUE(kit.fft && kit.fir && kit.iir);
    std::vector<float> a(4096, 0.25f), b(4096, 0.5f);
    std::vector<std::int16_t> interleaved(4096);
    float* channels[8];
    // Eight channels of 512 frames fill the 4096 floats of a exactly.
    for (int c = 0; c < 8; ++c) channels[c] = a.data() + 512 * c;
    {
        kernel::ForbidPoolAllocations realTime;
        int length = 0, phase = 0;
        EXPECT_EQ(kit.fft->Forward(a.data(), b.data()), dsp::Status::Ok);
        EXPECT_EQ(dsp::MultiplyAccumulatePackedSpectra(b.data(), b.data(), b.data() + 1024, 1024), dsp::Status::Ok);
        EXPECT_EQ(kit.fft->Inverse(b.data(), b.data()), dsp::Status::Ok);
        EXPECT_EQ(kit.fir->Filter(a.data(), b.data(), 3000), dsp::Status::Ok);
        EXPECT_EQ(kit.iir->Filter(b.data(), b.data(), 4096), dsp::Status::Ok);
        EXPECT_EQ(dsp::SampleDown(a.data(), 1024, b.data(), &length, 2, &phase), dsp::Status::Ok);
        EXPECT_EQ(dsp::ConvertFloatToInt16(channels, 8, interleaved.data(), 512), dsp::Status::Ok);
        EXPECT_EQ(dsp::ConvertInt16ToFloat(interleaved.data(), channels, 8, 512), dsp::Status::Ok);
    }
}

TEST_F(DspHostMemory, PoolFailureBecomesTheKitsMemoryStatus) {
    pool_.FailEveryAllocationOfTag(kIppTag);
    dsp::FftReal1024* fft = nullptr;
    EXPECT_EQ(dsp::FftReal1024::Create(10, &fft), dsp::Status::NoMemory);
    EXPECT_EQ(fft, nullptr);
    pool_.ClearInjectedFailures();
}

TEST_F(DspHostMemory, EntriesInTableOrder) {
    const dsp::MemoryCallbacks& table = DspHostMemoryCallbacks();
    void* one = table.allocate(40);
    void* array = table.allocateArray(10, sizeof(float));
    ASSERT_NE(one, nullptr);
    ASSERT_NE(array, nullptr);
    // 40 + 10 * 4 = 80, so the ledger counts requested bytes without overhead.
    EXPECT_EQ(pool_.Usage(kIppTag).liveBytes, 80u);
    EXPECT_EQ(table.idle(), 0);
    EXPECT_EQ(table.allocateArray(std::numeric_limits<SIZE_T>::max() / 2, 4), nullptr);  // overflow
    table.release(one);
    table.release(array);
}

}  // namespace
