// A fuzz target's seeds run clean in the test build too, so the target
// cannot rot between fuzzing runs. Built once per target: the target's
// source is linked in, ORV_FUZZ_CORPUS names its seed folder and
// ORV_FUZZ_SUITE the suite the test shows under. Every
// target aborts on what it must never see (a leak, a thread left running).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

TEST(ORV_FUZZ_SUITE, EverySeedRunsAndLeavesNothing) {
    const std::filesystem::path corpus = ORV_FUZZ_CORPUS;
    std::size_t seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                              std::istreambuf_iterator<char>());
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
        ++seeds;
    }
    EXPECT_GE(seeds, 3u);
}

}  // namespace
