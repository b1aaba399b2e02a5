// The kit asks the platform before its AVX2 kernels run: in kernel context
// (here DISPATCH_LEVEL) they need an extended-state save of AVX, while the
// SSE2 kernels and user-mode callers need nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "instruction_sets.h"
#include "platform/dsp/sample_conversion.h"
#include "platform/kernel/fp_state.h"
#include "platform/kernel/irql.h"

namespace dsp::test {
namespace {

constexpr int kChannels = 8;
constexpr int kFrames = 64;

// 8 interleaved channels of 16-bit samples into channel buffers: the
// conversion with an AVX2 form.
Status ConvertEightChannels() {
    std::vector<std::int16_t> interleaved(kChannels * kFrames, 1000);
    std::vector<std::vector<float>> buffers(kChannels, std::vector<float>(kFrames));
    float* channels[kChannels];
    for (int c = 0; c < kChannels; ++c) channels[c] = buffers[c].data();
    return ConvertInt16ToFloat(interleaved.data(), channels, kChannels, kFrames);
}

class AtDispatchLevel : public ::testing::Test {
protected:
    AtDispatchLevel() { KeRaiseIrql(DISPATCH_LEVEL, &old_); }
    ~AtDispatchLevel() override {
        KeLowerIrql(old_);
        LimitInstructionSet(InstructionSet::Avx2);
    }
    KIRQL old_ = PASSIVE_LEVEL;
};

TEST_F(AtDispatchLevel, TheAvx2KernelsRunInsideAnAvxSave) {
    if (LimitInstructionSet(InstructionSet::Avx2) != InstructionSet::Avx2) GTEST_SKIP() << "no AVX2 here";
    XSTATE_SAVE save;
    ASSERT_EQ(KeSaveExtendedProcessorState(XSTATE_MASK_LEGACY | XSTATE_MASK_AVX, &save), STATUS_SUCCESS);
    EXPECT_EQ(ConvertEightChannels(), Status::Ok);
    KeRestoreExtendedProcessorState(&save);
}

TEST_F(AtDispatchLevel, TheSse2KernelsNeedNoSave) {
    LimitInstructionSet(InstructionSet::Sse2);
    EXPECT_EQ(ConvertEightChannels(), Status::Ok);
}

TEST(KernelContextDeathTest, TheAvx2KernelsWithoutASaveFailLoudly) {
    if (LimitInstructionSet(InstructionSet::Avx2) != InstructionSet::Avx2) GTEST_SKIP() << "no AVX2 here";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            ConvertEightChannels();
        },
        "AVX state not saved: the 16-bit to float conversion");
    EXPECT_EQ(ConvertEightChannels(), Status::Ok) << "a user-mode caller is free";
}

}  // namespace
}  // namespace dsp::test
