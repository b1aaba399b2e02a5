/*
 * Checks loading icons from files and from registered resources, and drawing them. The file tests
 * build .ico bytes in memory, write them under the machine root as icons/test.ico and load them as
 * C:\icons\test.ico, then look the handle up in the machine's icon table to see the size or pixels
 * kept. File icons belong to the caller and are destroyed once; resource icons are shared and
 * DestroyIcon refuses them.
 */
#include "platform/ui/icon_api.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/ui/image_snapshot.h"
#include "platform/ui/sync_errors.h"
#include "platform/ui/wingdi.h"
#include "tests/platform/ui/library/machine_root.h"
#include "tests/platform/ui/raster/ui_test_support.h"

namespace {

// An icon file with one 16 by 16 entry of `imageBytes` at `offset`.
std::string IconFile(int width, uint32_t imageBytes, uint32_t offset, size_t payload) {
    // The 6-byte directory header, as little-endian 16-bit fields: reserved 0, type 1 for an icon,
    // then a count of one entry.
    std::string bytes = {0, 0, 1, 0, 1, 0};
    // Size and offset are 32-bit fields of which just the low two bytes are written, so values
    // must stay below 65536; a width byte of 0 means 256.
    const char entry[16] = {static_cast<char>(width), 16, 0, 0, 1, 0, 32, 0,
                            static_cast<char>(imageBytes), static_cast<char>(imageBytes >> 8), 0, 0,
                            static_cast<char>(offset), static_cast<char>(offset >> 8), 0, 0};
    bytes.append(entry, sizeof(entry));
    bytes.append(payload, 'x');
    return bytes;
}

TEST(IconTest, AnIconFileLoadsOnlyWhenItsDirectoryLiesInsideIt) {
    ui::testing::MachineRoot root;
    struct Row {
        const char* name;
        std::string bytes;
        int width;  // 0: refused
    };
    // The image starts at 22, after the 6-byte header and the 16-byte entry, so 40 bytes end
    // exactly at the file's 62 bytes and 41 run one past it. The payload is plain filler, so here
    // a load depends on the directory alone. Literals with leading nulls need the explicit length
    // 6, or the string would be empty.
    const Row rows[] = {
        {"one entry", IconFile(16, 40, 22, 40), 16},
        {"256 pixels wide", IconFile(0, 40, 22, 40), 256},
        {"empty file", "", 0},
        {"header only", std::string("\0\0\1\0\1\0", 6), 0},
        {"a cursor file", std::string("\0\0\2\0\0\0", 6), 0},
        {"no entries", std::string("\0\0\1\0\0\0", 6), 0},
        {"image past the end", IconFile(16, 41, 22, 40), 0},
        {"zero-sized image", IconFile(16, 0, 22, 40), 0},
    };
    for (const Row& row : rows) {
        root.WriteFile("icons/test.ico", row.bytes);
        HICON icon = static_cast<HICON>(LoadImageW(nullptr, u"C:\\icons\\test.ico", IMAGE_ICON, 0, 0,
                                                   LR_LOADFROMFILE | LR_DEFAULTSIZE));
        if (row.width == 0) {
            EXPECT_EQ(icon, nullptr) << row.name;
            EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA) << row.name;
            continue;
        }
        ASSERT_NE(icon, nullptr) << row.name;
        ui::LoadedIcon loaded{};
        ASSERT_TRUE(ui::MachineIcons(root.Machine()).Find(icon, loaded));
        EXPECT_EQ(loaded.width, row.width) << row.name;
        EXPECT_TRUE(DestroyIcon(icon));
        EXPECT_FALSE(DestroyIcon(icon));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_ICON_HANDLE);
    }
    EXPECT_EQ(LoadImageW(nullptr, u"C:\\icons\\missing.ico", IMAGE_ICON, 0, 0, LR_LOADFROMFILE), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Each icon that loaded was destroyed, and the refused files left nothing behind.
    EXPECT_EQ(ui::MachineIcons(root.Machine()).LiveFileIcons(), 0u);
}

TEST(IconTest, OnlyRegisteredIconResourcesLoadAndTheyAreShared) {
    ui::testing::MachineRoot root;
    // Asked before the id is registered, so it must fail; the same call succeeds below.
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(128)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    const UINT ids[] = {128};
    ui::RegisterIconResources(ids);
    HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(128));
    ASSERT_NE(icon, nullptr);
    // A second load gives the same handle, so destroying it for one caller would take it from the
    // other.
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(128)), icon);
    EXPECT_FALSE(DestroyIcon(icon));
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(129)), nullptr);
}

// The PNG of a 4 by 4 picture: opaque red on the left half, transparent on
// the right.
std::string HalfRedPng() {
    const BITMAPINFO info = ui_test::Dib32Info(4, -4);  // top-down
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    EXPECT_NE(bitmap, nullptr);
    auto* pixels = static_cast<uint32_t*>(bits);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) pixels[y * 4 + x] = x < 2 ? 0xFFFF0000u : 0u;
    // The process id keeps test processes that run at once from writing the same file.
    const std::string path = ::testing::TempDir() + "/orv_icon_half_red_" + std::to_string(::getpid()) + ".png";
    EXPECT_TRUE(ui::SavePng(bitmap, path));
    DeleteObject(bitmap);
    std::ifstream file(path, std::ios::binary);
    std::string png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return png;
}

// An icon file whose one entry is `image`, said to be `side` pixels square.
std::string IconFileOf(const std::string& image, int side) {
    // The image follows the directory directly, hence the offset of 22 in the entry. Its size is
    // written in two bytes, which limits it to 65535.
    std::string bytes = {0, 0, 1, 0, 1, 0};
    const uint32_t size = static_cast<uint32_t>(image.size());
    const char entry[16] = {static_cast<char>(side), static_cast<char>(side), 0, 0, 1, 0, 32, 0,
                            static_cast<char>(size), static_cast<char>(size >> 8), 0, 0, 22, 0, 0, 0};
    bytes.append(entry, sizeof(entry));
    return bytes + image;
}

// Loads whatever was last written to icons/test.ico, so the caller needs a live MachineRoot and a
// written file first.
HICON LoadTestIcon() {
    return static_cast<HICON>(LoadImageW(nullptr, u"C:\\icons\\test.ico", IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
}

TEST(IconTest, APngIconKeepsItsPictureAndOneThatDoesNotDecodeIsRefused) {
    ui::testing::MachineRoot root;
    const std::string png = HalfRedPng();
    struct Row {
        const char* name;
        std::string bytes;
        bool loads;
    };
    std::string cut = png;
    // IconFileOf takes the size from the shortened data, so the directory still fits the file and
    // the refusal comes from decoding.
    cut.resize(cut.size() / 2);
    std::string spoiled = png;
    // Changes a byte inside the PNG's header chunk, so the chunk no longer matches its stored
    // checksum.
    spoiled[20] ^= 0x55;  // the header's width
    const Row rows[] = {
        {"a PNG entry", IconFileOf(png, 4), true},
        {"a PNG entry of another size than the directory's", IconFileOf(png, 16), false},
        {"a cut PNG", IconFileOf(cut, 4), false},
        {"a PNG with a spoiled header", IconFileOf(spoiled, 4), false},
    };
    for (const Row& row : rows) {
        root.WriteFile("icons/test.ico", row.bytes);
        HICON icon = LoadTestIcon();
        if (!row.loads) {
            EXPECT_EQ(icon, nullptr) << row.name;
            EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA) << row.name;
            continue;
        }
        ui::LoadedIcon loaded{};
        ASSERT_TRUE(ui::MachineIcons(root.Machine()).Find(icon, loaded)) << row.name;
        ASSERT_TRUE(loaded.pixels) << row.name;
        // 4 * 4 pixels, top row first: index 0 is in the red half, index 3 ends the same row in
        // the clear half.
        ASSERT_EQ(loaded.pixels->size(), 16u);
        EXPECT_EQ((*loaded.pixels)[0], 0xFFFF0000u);
        EXPECT_EQ((*loaded.pixels)[3], 0u);
        EXPECT_TRUE(DestroyIcon(icon));
    }
}

TEST(IconTest, DrawIconBlendsThePictureAtItsPlaceAndRefusesUnknownHandles) {
    ui::testing::MachineRoot root;
    root.WriteFile("icons/test.ico", IconFileOf(HalfRedPng(), 4));
    HICON icon = LoadTestIcon();
    ASSERT_NE(icon, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 10, 10);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, 10, 10};
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(dc, &all, blue);
    ASSERT_TRUE(DrawIcon(dc, 3, 2, icon));
    struct Row {
        int x, y;
        COLORREF color;
    };
    // Drawn at (3, 2), the 4 by 4 icon covers x 3 to 6 and y 2 to 5: columns 3 and 4 are red, 5
    // and 6 clear. Row 6 is the first below it.
    const Row rows[] = {
        {3, 2, RGB(255, 0, 0)}, {4, 5, RGB(255, 0, 0)},   // the opaque half
        {5, 2, RGB(0, 0, 255)}, {6, 5, RGB(0, 0, 255)},   // the transparent half shows what was there
        {2, 2, RGB(0, 0, 255)}, {3, 6, RGB(0, 0, 255)},   // beside and below the icon
    };
    for (const Row& row : rows) EXPECT_EQ(GetPixel(dc, row.x, row.y), row.color) << row.x << "," << row.y;

    EXPECT_FALSE(DrawIcon(dc, 0, 0, reinterpret_cast<HICON>(0x12)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ICON_HANDLE);
    EXPECT_FALSE(DrawIcon(reinterpret_cast<HDC>(0x12), 0, 0, icon));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // A resource icon has no picture here: drawn as nothing.
    const UINT ids[] = {128};
    ui::RegisterIconResources(ids);
    EXPECT_TRUE(DrawIcon(dc, 0, 0, LoadIconW(nullptr, MAKEINTRESOURCEW(128))));
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 255));

    // The bitmap must leave the DC before it is deleted, as GDI does not delete a bitmap that is
    // still selected.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteObject(blue);
    DeleteDC(dc);
    EXPECT_TRUE(DestroyIcon(icon));
}

}  // namespace
