// The store of freed blocks kept for the next block of their size: which
// block a request gets (oldest first, only past the quarantine, never one of
// another size), what the bound releases, and the poison on kept blocks.
#include "platform/kernel/kept_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_KEPT_BLOCKS_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ORV_KEPT_BLOCKS_TEST_ASAN 1
#endif
#if defined(ORV_KEPT_BLOCKS_TEST_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace {

std::vector<void*> g_keptBlocksReleased;

void ReleaseKeptBlockForTest(void* block, size_t) {
    g_keptBlocksReleased.push_back(block);
    std::free(block);
}

struct KeptBlocksCase {
    const char* name;
    size_t limitBytes;
    size_t quarantined;
    std::vector<size_t> kept;  // sizes, kept in this order (blocks 0, 1, ...)
    size_t asked;
    int expectedBlock;  // index into `kept`, -1: none comes back
    std::vector<int> expectedReleased;
};

const KeptBlocksCase kKeptBlocksCases[] = {
    {"the oldest of the size comes back", 1000, 0, {64, 64}, 64, 0, {}},
    {"never a block of another size", 1000, 0, {64, 128}, 96, -1, {}},
    {"another size is passed over", 1000, 0, {128, 64}, 64, 1, {}},
    {"a block waits behind its quarantine", 1000, 2, {64, 64}, 64, -1, {}},
    {"past the quarantine the oldest comes back", 1000, 2, {64, 64, 64}, 64, 0, {}},
    {"newer blocks of other sizes do not count", 1000, 1, {64, 128, 128}, 64, -1, {}},
    {"past the bound the oldest go", 200, 0, {64, 64, 64, 64}, 64, 1, {0}},
    {"the bound drops old sizes for the new", 200, 0, {128, 64, 64}, 128, -1, {0}},
    {"a block larger than the bound is not kept", 100, 0, {64, 128}, 128, -1, {1}},
};

class KeptBlocksRows : public testing::TestWithParam<KeptBlocksCase> {};

TEST_P(KeptBlocksRows, HandsBackTheRightBlock) {
    const KeptBlocksCase& row = GetParam();
    g_keptBlocksReleased.clear();
    std::vector<void*> blocks;
    {
        kernel::KeptBlocks store(row.limitBytes, row.quarantined, ReleaseKeptBlockForTest);
        for (size_t bytes : row.kept) {
            blocks.push_back(std::malloc(bytes));
            store.Keep(blocks.back(), bytes);
        }
        std::vector<void*> expectedReleased;
        for (int index : row.expectedReleased) expectedReleased.push_back(blocks[index]);
        EXPECT_EQ(g_keptBlocksReleased, expectedReleased);
        size_t keptBytes = 0;
        for (size_t i = 0; i < row.kept.size(); ++i)
            if (std::find(expectedReleased.begin(), expectedReleased.end(), blocks[i]) == expectedReleased.end())
                keptBytes += row.kept[i];
        EXPECT_EQ(store.KeptBytes(), keptBytes);

        void* taken = store.Take(row.asked);
        EXPECT_EQ(taken, row.expectedBlock < 0 ? nullptr : blocks[row.expectedBlock]);
        if (taken != nullptr) {
            EXPECT_EQ(store.KeptBytes(), keptBytes - row.asked);
            std::free(taken);
        }
        g_keptBlocksReleased.clear();
    }
    // The store gives back what it still keeps when it goes.
    EXPECT_EQ(g_keptBlocksReleased.size(), row.kept.size() - row.expectedReleased.size() - (row.expectedBlock < 0 ? 0 : 1));
}

INSTANTIATE_TEST_SUITE_P(Rows, KeptBlocksRows, testing::ValuesIn(kKeptBlocksCases),
                         [](const testing::TestParamInfo<KeptBlocksCase>& rowInfo) {
                             std::string name;
                             for (const char* c = rowInfo.param.name; *c != '\0'; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

#if defined(ORV_KEPT_BLOCKS_TEST_ASAN)
// A use after free of a kept block still meets poison; a block taken again
// is whole, and a block released past the bound goes back unpoisoned.
TEST(KeptBlocks, KeptBlocksArePoisonedUntilTaken) {
    kernel::KeptBlocks store(256, 0, ReleaseKeptBlockForTest);
    char* first = static_cast<char*>(std::malloc(128));
    store.Keep(first, 128);
    EXPECT_TRUE(__asan_address_is_poisoned(first));
    EXPECT_TRUE(__asan_address_is_poisoned(first + 127));
    ASSERT_EQ(store.Take(128), first);
    EXPECT_EQ(__asan_region_is_poisoned(first, 128), nullptr);
    first[0] = first[127] = 1;
    store.Keep(first, 128);
    g_keptBlocksReleased.clear();
    char* second = static_cast<char*>(std::malloc(200));
    store.Keep(second, 200);  // past the bound: the first goes
    ASSERT_EQ(g_keptBlocksReleased, std::vector<void*>{first});
    EXPECT_TRUE(__asan_address_is_poisoned(second));
}
#endif

}  // namespace
