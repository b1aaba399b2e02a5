#include "platform/ui/find_file_api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/ui/library/machine_root.h"

namespace {

class FindFileTest : public testing::Test {
protected:
    FindFileTest() {
        root_.WriteFile("lang/en-US/common.xaml", "<a/>");
        root_.WriteFile("lang/en-US/Main.XAML", "<b/>");
        root_.WriteFile("lang/en-US/about.xaml", "12345");
        root_.WriteFile("lang/en-US/readme.txt", "");
        root_.WriteFile("lang/en-US/noext", "");
        std::filesystem::create_directories(root_.HostPath("lang/en-US/sub.xaml"));
    }

    // Every name the pattern lists, in order; "!" and the error when none.
    static std::vector<std::u16string> List(const std::u16string& pattern) {
        WIN32_FIND_DATAW data{};
        HANDLE find = FindFirstFileW(pattern.c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) return {u"!" + std::u16string(1, static_cast<char16_t>(GetLastError()))};
        std::vector<std::u16string> names;
        do names.emplace_back(data.cFileName);
        while (FindNextFileW(find, &data));
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(FindClose(find));
        return names;
    }

    ui::testing::MachineRoot root_;
};

TEST_F(FindFileTest, PatternsListSortedWithoutCase) {
    using Names = std::vector<std::u16string>;
    struct Row {
        const char* name;
        std::u16string pattern;
        Names expected;
    };
    const Row rows[] = {
        {"extension without case, folders too", u"C:\\lang\\en-US\\*.xaml",
         {u"about.xaml", u"common.xaml", u"Main.XAML", u"sub.xaml"}},
        {"star dot star lists every name with the dots", u"C:\\lang\\en-US\\*.*",
         {u".", u"..", u"about.xaml", u"common.xaml", u"Main.XAML", u"noext", u"readme.txt", u"sub.xaml"}},
        {"question mark is one character", u"C:/lang/en-US/??????.xaml", {u"common.xaml"}},
        {"an exact name", u"C:\\lang\\en-US\\COMMON.xaml", {u"common.xaml"}},
        {"the drive's root is not listed", u"C:\\*", {u"!\x03"}},
        {"no match", u"C:\\lang\\en-US\\*.ini", {u"!\x02"}},
        {"missing folder", u"C:\\lang\\fr-FR\\*.xaml", {u"!\x03"}},
        {"no folder part", u"*.xaml", {u"!\x03"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(List(row.pattern), row.expected);
    }
}

TEST_F(FindFileTest, EntriesCarryAttributesAndSize) {
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(u"C:\\lang\\en-US\\a*", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(data.cFileName), u"about.xaml");
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    FindClose(find);
    find = FindFirstFileW(u"C:\\lang\\en-US\\sub*", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    FindClose(find);
}

TEST_F(FindFileTest, BadHandlesAndArgumentsAreRefused) {
    WIN32_FIND_DATAW data{};
    EXPECT_EQ(FindFirstFileW(nullptr, &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(FindNextFileW(reinterpret_cast<HANDLE>(4000), &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FindClose(reinterpret_cast<HANDLE>(4000)));
    HANDLE find = FindFirstFileW(u"C:\\lang\\en-US\\*.xaml", &data);
    ASSERT_TRUE(FindClose(find));
    EXPECT_FALSE(FindNextFileW(find, &data));  // closed
}

}  // namespace
