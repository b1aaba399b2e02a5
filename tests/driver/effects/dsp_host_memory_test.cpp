#include "driver/effects/dsp_host_memory.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/dsp/fft_real_1024.h"
#include "platform/dsp/fir_filter.h"
#include "platform/dsp/iir_filter.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"

namespace {

constexpr ULONG kIppTag = kernel::PoolTag("IPP ");

class DspHostMemory : public ::testing::Test {
protected:
    void SetUp() override { previous_ = dsp::InstallMemoryCallbacks(&DspHostMemoryCallbacks()); }
    void TearDown() override {
        dsp::InstallMemoryCallbacks(previous_);
        EXPECT_EQ(pool_.LeakReport(), "");
    }
    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    kernel::PoolLedger& pool_ = machine_.Get<kernel::PoolLedger>();
    const dsp::MemoryCallbacks* previous_ = nullptr;
};

TEST_F(DspHostMemory, TagIsIppSpaceInMemoryOrder) { EXPECT_EQ(kIppTag, 0x20505049u); }

TEST_F(DspHostMemory, KitObjectsLiveInTheLedgerUntilTeardown) {
    const float taps[256] = {1.0f};
    const float iirTaps[8] = {1.0f / 6, 0.5f, 0.5f, 1.0f / 6, 1.0f, 0.0f, 1.0f / 3, 0.0f};
    dsp::FftReal1024* fft = nullptr;
    dsp::FirFilter* fir = nullptr;
    dsp::IirFilter* iir = nullptr;
    ASSERT_EQ(dsp::FftReal1024::Create(10, &fft), dsp::Status::Ok);
    ASSERT_EQ(dsp::FirFilter::Create(taps, 256, &fir), dsp::Status::Ok);
    ASSERT_EQ(dsp::IirFilter::Create(iirTaps, 3, &iir), dsp::Status::Ok);
    EXPECT_EQ(pool_.Usage(kIppTag).liveBlocks, 3u);
    EXPECT_GE(pool_.Usage(kIppTag).liveBytes, dsp::FftReal1024::AllocationBytes() + dsp::FirFilter::AllocationBytes(256));
    dsp::FftReal1024::Destroy(fft);
    dsp::FirFilter::Destroy(fir);
    dsp::IirFilter::Destroy(iir);
    EXPECT_EQ(pool_.Usage(kIppTag).liveBlocks, 0u);
    EXPECT_EQ(pool_.Usage(kIppTag).allocations, 3u);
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
    EXPECT_EQ(pool_.Usage(kIppTag).liveBytes, 80u);
    EXPECT_EQ(table.idle(), 0);
    EXPECT_EQ(table.allocateArray(std::numeric_limits<SIZE_T>::max() / 2, 4), nullptr);  // overflow
    table.release(one);
    table.release(array);
}

}  // namespace
