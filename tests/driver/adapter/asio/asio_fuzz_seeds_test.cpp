// The ASIO request fuzzer's seeds run clean in the test build too, so the
// fuzz target cannot rot between fuzzing runs: each seed scripts hosts that
// map, stream, scribble, hold stops and exit, and must leave nothing behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(AsioFuzzSeeds, EverySeedRunsAndLeavesNothing) {
    const std::filesystem::path corpus = ORV_ASIO_FUZZ_CORPUS;
    size_t seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
        ++seeds;
    }
    EXPECT_GE(seeds, 4u);
}

}  // namespace
