// A bitmap's pixel memory: a large block released with one bitmap serves
// the next bitmap of its size, which must still start transparent black
// whatever the block held, as a new DIB section does.
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/platform/ui/raster/ui_test_support.h"

namespace {

struct SurfacePixelsCase {
    const char* name;
    LONG width;
    LONG height;  // negative: top-down rows
    bool served;  // the first bitmap's memory serves the fourth
};

// Sizes no other test of the program makes, so only these rows feed the
// kept blocks of their size.
const SurfacePixelsCase kSurfacePixelsCases[] = {
    {"LargeTopDown", 301, -217, true},
    {"LargeBottomUp", 299, 211, true},
    {"SmallFromTheHeap", 31, 17, false},
};

class SurfacePixelsRows : public ui_test::UiTest, public testing::WithParamInterface<SurfacePixelsCase> {};

TEST_P(SurfacePixelsRows, EachNewBitmapStartsTransparentBlack) {
    const SurfacePixelsCase& row = GetParam();
    const std::size_t bytes = static_cast<std::size_t>(row.width) * std::abs(row.height) * 4;
    const std::vector<std::uint8_t> clear(bytes, 0);
    std::vector<const void*> memory;
    for (int turn = 0; turn < 4; ++turn) {
        BITMAPINFO info{};
        info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), row.width, row.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(std::memcmp(bits, clear.data(), bytes), 0) << "turn " << turn;
        std::memset(bits, 0xA5, bytes);  // painted all over before it goes
        memory.push_back(bits);
        DeleteObject(bitmap);
    }
    if (row.served) {
        EXPECT_EQ(memory[3], memory[0]);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SurfacePixelsRows, testing::ValuesIn(kSurfacePixelsCases),
                         [](const testing::TestParamInfo<SurfacePixelsCase>& rowInfo) { return rowInfo.param.name; });

}  // namespace
