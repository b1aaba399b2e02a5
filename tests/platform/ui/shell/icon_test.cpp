#include "platform/ui/icon_api.h"

#include <gtest/gtest.h>

#include "platform/ui/sync_errors.h"
#include "tests/platform/ui/library/machine_root.h"

namespace {

// An icon file with one 16 by 16 entry of `imageBytes` at `offset`.
std::string IconFile(int width, uint32_t imageBytes, uint32_t offset, size_t payload) {
    std::string bytes = {0, 0, 1, 0, 1, 0};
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
    EXPECT_EQ(ui::MachineIcons(root.Machine()).LiveFileIcons(), 0u);
}

TEST(IconTest, OnlyRegisteredIconResourcesLoadAndTheyAreShared) {
    ui::testing::MachineRoot root;
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(128)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    const UINT ids[] = {128};
    ui::RegisterIconResources(ids);
    HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(128));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(128)), icon);
    EXPECT_FALSE(DestroyIcon(icon));
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(129)), nullptr);
}

}  // namespace
