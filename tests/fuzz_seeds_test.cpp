// A fuzz target's seeds run clean in the test build too, so the target
// cannot rot between fuzzing runs. Built once per target: the target's
// source is linked in, ORV_FUZZ_CORPUS names its seed folder and
// ORV_FUZZ_SUITE the suite the test shows under. Every
// target aborts on what it must never see (a leak, a thread left running).
//
// A target built with ORV_FUZZ_STANDS_ALONE runs each input on state of its
// own (a machine built and ended within the input): under AddressSanitizer
// each seed, run again, must take as many blocks of the host's heap as it
// gives back, as libFuzzer's leak check needs (it turns itself off when
// inputs keep what they took for the next).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(ORV_FUZZ_STANDS_ALONE) && defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#define ORV_FUZZ_COUNT_HEAP 1
#endif
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

#ifdef ORV_FUZZ_COUNT_HEAP
namespace fuzz_seeds {
// The heap's takes and gives while `counting`, from every thread; the hooks
// go in once for the program (the sanitizer keeps a handful).
struct HeapCount {
    std::atomic<bool> counting{false};
    std::atomic<long> taken{0}, given{0};
};
inline HeapCount& Heap() {
    static HeapCount* const heap = [] {
        auto* made = new HeapCount;
        __sanitizer_install_malloc_and_free_hooks(
            [](const volatile void*, std::size_t) {
                if (Heap().counting) ++Heap().taken;
            },
            [](const volatile void*) {
                if (Heap().counting) ++Heap().given;
            });
        return made;
    }();
    return *heap;
}
}  // namespace fuzz_seeds
#endif

namespace {

struct Seed {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

std::vector<Seed> Seeds() {
    std::vector<Seed> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(ORV_FUZZ_CORPUS)) {
        std::ifstream file(entry.path(), std::ios::binary);
        seeds.push_back({entry.path().filename().string(),
                         {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()}});
    }
    return seeds;
}

TEST(ORV_FUZZ_SUITE, EverySeedRunsAndLeavesNothing) {
    const std::vector<Seed> seeds = Seeds();
    for (const Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        EXPECT_EQ(LLVMFuzzerTestOneInput(seed.bytes.data(), seed.bytes.size()), 0);
    }
    EXPECT_GE(seeds.size(), 3u);
}

#ifdef ORV_FUZZ_COUNT_HEAP
TEST(ORV_FUZZ_SUITE, EachSeedGivesBackTheHeapItTook) {
    const std::vector<Seed> seeds = Seeds();
    // What the program makes once for its whole run is made in a first pass.
    for (const Seed& seed : seeds) ASSERT_EQ(LLVMFuzzerTestOneInput(seed.bytes.data(), seed.bytes.size()), 0);
    fuzz_seeds::HeapCount& heap = fuzz_seeds::Heap();
    for (const Seed& seed : seeds) {
        heap.taken = heap.given = 0;
        heap.counting = true;
        const int result = LLVMFuzzerTestOneInput(seed.bytes.data(), seed.bytes.size());
        heap.counting = false;
        EXPECT_EQ(result, 0) << seed.name;
        EXPECT_EQ(heap.taken.load(), heap.given.load()) << seed.name;
    }
}
#endif

}  // namespace
