#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/library_api.h"
#include "platform/ui/sync_errors.h"
#include "tests/platform/ui/library/machine_root.h"

namespace ui::testing {
namespace {

using IntProc = int (*)();

class LibraryLoaderTest : public ::testing::Test {
protected:
    LibraryLoaderTest() { root_.CopyIn(ORV_TEST_LIBRARY, "Program Files/Orv/TestLib.dll"); }
    MachineRoot root_;
};

int Call(HMODULE module, const char* name) {
    auto proc = reinterpret_cast<IntProc>(GetProcAddress(module, name));
    return proc ? proc() : -1;
}

TEST_F(LibraryLoaderTest, BothSeparatorsAndAnyCaseFindTheFileAndASecondLoadCountsAReference) {
    HMODULE first = LoadLibraryW(u"C:\\Program Files\\Orv\\TestLib.dll");
    ASSERT_NE(first, nullptr);
    HMODULE second = LoadLibraryW(u"c:/program files/orv/testlib.DLL");
    EXPECT_EQ(second, first);
    EXPECT_EQ(Call(first, "TestAttached"), 1);
    EXPECT_EQ(Call(first, "TestIncrement"), 1);
    EXPECT_EQ(Call(second, "TestIncrement"), 2);
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(LoadedLibraryCount(), 1u);
    EXPECT_TRUE(FreeLibrary(second));
    EXPECT_EQ(LoadedLibraryCount(), 0u);
    EXPECT_FALSE(FreeLibrary(second));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(LibraryLoaderTest, EveryMachineAndEveryFreshLoadHasItsOwnGlobals) {
    HMODULE here = LoadLibraryW(u"C:\\Program Files\\Orv\\TestLib.dll");
    EXPECT_EQ(Call(here, "TestIncrement"), 1);
    std::thread other([] {
        MachineRoot otherRoot;
        otherRoot.CopyIn(ORV_TEST_LIBRARY, "Program Files/Orv/TestLib.dll");
        HMODULE there = LoadLibraryW(u"C:\\Program Files\\Orv\\TestLib.dll");
        EXPECT_EQ(Call(there, "TestIncrement"), 1);
        EXPECT_TRUE(FreeLibrary(there));
    });
    other.join();
    EXPECT_EQ(Call(here, "TestIncrement"), 2);
    EXPECT_TRUE(FreeLibrary(here));
    HMODULE again = LoadLibraryW(u"C:\\Program Files\\Orv\\TestLib.dll");
    EXPECT_EQ(Call(again, "TestIncrement"), 1);
    FreeLibrary(again);
}

TEST_F(LibraryLoaderTest, TheLibraryGetsItsFolderAndTheMachineClockThroughItsImports) {
    HMODULE module = LoadLibraryW(u"C:\\Program Files\\Orv\\TestLib.dll");
    using TextProc = const char* (*)();
    auto folder = reinterpret_cast<TextProc>(GetProcAddress(module, "TestHostFolder"));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(std::filesystem::path(folder()), std::filesystem::weakly_canonical(root_.HostPath("Program Files/Orv")));
    using TickProc = DWORD (*)();
    EXPECT_EQ(reinterpret_cast<TickProc>(GetProcAddress(module, "TestTickCount"))(), 0u);
    FreeLibrary(module);
}

TEST_F(LibraryLoaderTest, AHiddenExportIsNotFoundWhileTheOthersAre) {
    HideLibraryExport(u"TESTLIB.dll", "TestIncrement");
    HMODULE module = LoadLibraryW(u"C:\\Program Files\\Orv\\TestLib.dll");
    EXPECT_EQ(GetProcAddress(module, "TestIncrement"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_NE(GetProcAddress(module, "TestAttached"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
    ShowAllLibraryExports();
    EXPECT_NE(GetProcAddress(module, "TestIncrement"), nullptr);
    FreeLibrary(module);
}

// Process ids come round again: the copy folders an earlier process of this
// id left behind (it crashed, was killed, or was a death test's child) do
// not stop a load, and the load leaves them as they were.
TEST_F(LibraryLoaderTest, FoldersLeftByAnEarlierProcessOfTheSameIdDoNotStopALoad) {
    std::vector<std::filesystem::path> left;
    for (int count = 0; count < 256; ++count) {
        left.push_back(std::filesystem::temp_directory_path() /
                       ("orv-library-" + std::to_string(::getpid()) + "-" + std::to_string(count)));
        std::filesystem::create_directories(left.back());
        std::ofstream(left.back() / "TestLib.dll") << "left behind";
    }
    HMODULE module = LoadLibraryW(u"C:\\Program Files\\Orv\\TestLib.dll");
    EXPECT_NE(module, nullptr) << GetLastError();
    EXPECT_EQ(Call(module, "TestIncrement"), 1);
    if (module != nullptr) {
        EXPECT_TRUE(FreeLibrary(module));
    }
    for (const std::filesystem::path& folder : left) {
        EXPECT_TRUE(std::filesystem::exists(folder / "TestLib.dll")) << folder;
        std::filesystem::remove_all(folder);
    }
}

struct BadLoad {
    const char16_t* path;
    DWORD error;
};

TEST_F(LibraryLoaderTest, PathsThatNameNoLibraryFail) {
    root_.WriteFile("Program Files/Orv/Broken.dll", "not a shared object");
    const BadLoad kRows[] = {
        {u"C:\\Program Files\\Orv\\Missing.dll", ERROR_MOD_NOT_FOUND},
        {u"C:\\Program Files\\Nowhere\\TestLib.dll", ERROR_MOD_NOT_FOUND},
        {u"C:\\Program Files\\Orv\\..\\Orv\\TestLib.dll", ERROR_MOD_NOT_FOUND},
        {u"TestLib.dll", ERROR_MOD_NOT_FOUND},
        {u"C:\\Program Files\\Orv", ERROR_MOD_NOT_FOUND},
        {u"C:\\Program Files\\Orv\\Broken.dll", ERROR_BAD_EXE_FORMAT},
    };
    for (const BadLoad& row : kRows) {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryW(row.path), nullptr);
        EXPECT_EQ(GetLastError(), row.error);
    }
    EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LoadedLibraryCount(), 0u);
}

}  // namespace
}  // namespace ui::testing
