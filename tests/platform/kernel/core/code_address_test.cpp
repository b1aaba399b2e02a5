// The machine's stops name code by address: a routine by its entry (the DPC
// that ran away), a caller by the return address into it (the code that
// took a lock or allocated a block). Each names that code in every build,
// not what lies just before it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "platform/kernel/code_address.h"
#include "tests/fakes/routine_pattern.h"

namespace kernel {
namespace {

// Laid out back to back, so that a look one byte before an entry lands in
// the routine before it. Different bodies, so that no build folds them into
// one.
[[gnu::noinline]] int LaidOutFirst(int value) { return 3 * value + 1; }
[[gnu::noinline]] int LaidOutSecond(int value) { return value ^ 0x5a; }
[[gnu::noinline]] int LaidOutThird(int value) { return value - 7; }

struct NamedEntry {
    int (*routine)(int);
    const char* name;
};

const NamedEntry kLaidOut[] = {
    {&LaidOutFirst, "kernel::(anonymous namespace)::LaidOutFirst"},
    {&LaidOutSecond, "kernel::(anonymous namespace)::LaidOutSecond"},
    {&LaidOutThird, "kernel::(anonymous namespace)::LaidOutThird"},
};

TEST(CodeAddress, AnEntryNamesItsOwnRoutineNotTheOneLaidOutBefore) {
    for (const NamedEntry& row : kLaidOut) {
        SCOPED_TRACE(row.name);
        const auto* entry = reinterpret_cast<const void*>(row.routine);
        EXPECT_THAT(DescribeCodeAddress(entry), ::testing::MatchesRegex(fakes::RoutinePattern(entry, row.name)));
    }
}

// The caller whose return address is taken. Neither call is the last thing
// its function does, so each stays a call, with a frame, in every build.
[[gnu::noinline]] void TakeCallersReturnAddress(void** frame) {
    CaptureCallers(frame, 1, 0);
    asm volatile("" ::: "memory");
}
[[gnu::noinline]] void CallsAndGoesOn(void** frame) {
    TakeCallersReturnAddress(frame);
    asm volatile("" ::: "memory");
}

TEST(CodeAddress, AReturnAddressNamesTheCallItReturnsFrom) {
    void* frame = nullptr;
    CallsAndGoesOn(&frame);
    ASSERT_NE(frame, nullptr);
    const std::string described = DescribeReturnAddress(frame);
#if defined(ORV_ROUTINES_NAMED)
    const std::string caller = fakes::RoutinePattern(reinterpret_cast<const void*>(&CallsAndGoesOn),
                                                     "kernel::(anonymous namespace)::CallsAndGoesOn");
    EXPECT_THAT(described, ::testing::MatchesRegex(caller));
#else
    // The offset of the call, a few instructions into the caller.
    auto offsetIn = [](const std::string& text) -> std::optional<size_t> {
        const size_t at = text.rfind("+0x");
        size_t offset = 0;
        if (at == std::string::npos || std::sscanf(text.c_str() + at, "+0x%zx", &offset) != 1) return std::nullopt;
        return offset;
    };
    const std::string entry = DescribeCodeAddress(reinterpret_cast<const void*>(&CallsAndGoesOn));
    ASSERT_TRUE(offsetIn(entry).has_value()) << entry;
    ASSERT_TRUE(offsetIn(described).has_value()) << described;
    EXPECT_GT(*offsetIn(described), *offsetIn(entry)) << described;
    EXPECT_LT(*offsetIn(described), *offsetIn(entry) + 64) << described;
#endif
}

}  // namespace
}  // namespace kernel
