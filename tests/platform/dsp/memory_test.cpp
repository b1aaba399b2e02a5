/*
 * Checks that the transform and the filters take their memory from the installed callback table
 * and give it back there. A counting table replaces the active one during each test, and its
 * static map shows which blocks are still held. The fixture clears that map and the refusal flag
 * before it installs the table.
 */
#include "platform/dsp/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>

#include "platform/dsp/fft_real_1024.h"
#include "platform/dsp/fir_filter.h"
#include "platform/dsp/iir_filter.h"

namespace dsp {
namespace {

// A host table that counts its live blocks and can refuse to allocate.
struct CountingHost {
    // Block address to requested byte count. Static, because the callbacks are plain function
    // pointers and receive no context.
    static inline std::map<void*, std::uint32_t> live;
    static inline bool refuse = false;
    static void* Allocate(std::uint32_t bytes) {
        if (refuse) return nullptr;
        void* p = std::malloc(bytes);
        live[p] = bytes;
        return p;
    }
    static void* AllocateArray(std::size_t count, std::size_t size) { return Allocate(static_cast<std::uint32_t>(count * size)); }
    static int Idle() { return 0; }
    static void Release(void* p) {
        live.erase(p);
        std::free(p);
    }
    static constexpr MemoryCallbacks kTable = {&Allocate, &AllocateArray, &Idle, &Release};
};

class DspMemory : public ::testing::Test {
protected:
    void SetUp() override {
        CountingHost::live.clear();
        CountingHost::refuse = false;
        // Keeps the table that was active, so that TearDown can put it back even after a test has
        // switched tables itself.
        previous_ = InstallMemoryCallbacks(&CountingHost::kTable);
    }
    void TearDown() override { InstallMemoryCallbacks(previous_); }
    const MemoryCallbacks* previous_ = nullptr;
};

TEST_F(DspMemory, EveryObjectTakesOneHostBlockAndGivesItBack) {
    const float taps[8] = {1, 0, 0, 0, 1, 0, 0, 0};
    FftReal1024* fft = nullptr;
    FirFilter* fir = nullptr;
    IirFilter* iir = nullptr;
    ASSERT_EQ(FftReal1024::Create(10, &fft), Status::Ok);
    ASSERT_EQ(FirFilter::Create(taps, 8, &fir), Status::Ok);
    ASSERT_EQ(IirFilter::Create(taps, 3, &iir), Status::Ok);
    EXPECT_EQ(CountingHost::live.size(), 3u);
    for (const auto& [block, bytes] : CountingHost::live) {
        EXPECT_TRUE(bytes >= FirFilter::AllocationBytes(8) || bytes >= IirFilter::AllocationBytes());
    }
    // The object must start on a 64-byte boundary, which malloc alone does not promise.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(fft) % 64, 0u);
    FftReal1024::Destroy(fft);
    FirFilter::Destroy(fir);
    IirFilter::Destroy(iir);
    EXPECT_TRUE(CountingHost::live.empty());
}

TEST_F(DspMemory, RefusedAllocationReportsNoMemory) {
    CountingHost::refuse = true;
    const float taps[8] = {1, 0, 0, 0, 1, 0, 0, 0};
    FftReal1024* fft = nullptr;
    FirFilter* fir = nullptr;
    IirFilter* iir = nullptr;
    EXPECT_EQ(FftReal1024::Create(10, &fft), Status::NoMemory);
    EXPECT_EQ(FirFilter::Create(taps, 8, &fir), Status::NoMemory);
    EXPECT_EQ(IirFilter::Create(taps, 3, &iir), Status::NoMemory);
    // A failed Create must leave the caller's pointers null.
    EXPECT_EQ(fft, nullptr);
    EXPECT_EQ(fir, nullptr);
    EXPECT_EQ(iir, nullptr);
}

TEST_F(DspMemory, BlocksGoBackToTheTableThatGaveThem) {
    FftReal1024* fft = nullptr;
    ASSERT_EQ(FftReal1024::Create(10, &fft), Status::Ok);
    InstallMemoryCallbacks(nullptr);  // the C heap from now on
    // Only the counting table's Release erases the map entry; a plain free would leave it behind.
    FftReal1024::Destroy(fft);
    EXPECT_TRUE(CountingHost::live.empty());
}

}  // namespace
}  // namespace dsp
