/*
 * Checks that version and locale queries are answered from the SystemVersion record of the current
 * machine. Each test builds a MachineRoot, changes fields of that record and calls the Win32
 * functions, which must give the new values on the next call. The ntdll test also hides an export
 * and removes the library, then restores both before it ends.
 */
#include "platform/ui/version_api.h"

#include <gtest/gtest.h>

#include "platform/ui/library_api.h"
#include "tests/platform/ui/library/machine_root.h"

namespace {

using VersionProc = void (*)(DWORD*, DWORD*, DWORD*);

TEST(SystemVersionTest, ReportsWhatTheMachineIsSetTo) {
    ui::testing::MachineRoot root;
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_TRUE(GetVersionExW(&info));
    EXPECT_EQ(info.dwMajorVersion, 6u);  // a program without a manifest on Windows 10
    EXPECT_EQ(info.dwMinorVersion, 2u);
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(GetSystemDefaultLCID(), 0x0409u);

    ui::SystemVersion& version = ui::MachineSystemVersion(root.Machine());
    version.major = 4;
    version.minor = 10;
    version.platform = VER_PLATFORM_WIN32_WINDOWS;
    version.servicePack = u" A ";
    // The sublanguage sits above the ten bits of the primary language: (0x01 << 10) | 0x16 =
    // 0x0416, as expected below.
    version.locale = MakeLcid(0x16, 0x01);
    ASSERT_TRUE(GetVersionExW(&info));
    EXPECT_EQ(info.dwMinorVersion, 10u);
    EXPECT_EQ(std::u16string(info.szCSDVersion), u" A ");
    EXPECT_EQ(GetSystemDefaultLCID(), 0x0416u);

    info.dwOSVersionInfoSize = sizeof(info) + 8;  // the extended form
    EXPECT_FALSE(GetVersionExW(&info));
    EXPECT_FALSE(GetVersionExW(nullptr));
}

TEST(SystemVersionTest, NtdllGivesTheTrueVersionUnlessHidden) {
    ui::testing::MachineRoot root;
    ui::MachineSystemVersion(root.Machine()).ntBuild = 0xF0000000u | 22631u;
    HMODULE ntdll = LoadLibraryW(u"ntdll.dll");
    ASSERT_NE(ntdll, nullptr);
    auto proc = reinterpret_cast<VersionProc>(GetProcAddress(ntdll, "RtlGetNtVersionNumbers"));
    ASSERT_NE(proc, nullptr);
    // Starting minor at 7 makes the expected 0 proof that the call wrote it.
    DWORD major = 0, minor = 7, build = 0;
    proc(&major, &minor, &build);
    EXPECT_EQ(major, 10u);
    EXPECT_EQ(minor, 0u);
    EXPECT_EQ(build, 0xF0000000u | 22631u);
    EXPECT_EQ(GetProcAddress(ntdll, "NtQuerySystemInformation"), nullptr);  // nothing else is there
    EXPECT_TRUE(FreeLibrary(ntdll));

    // Hidden in capitals but loaded in lower case, so the library name has to match whatever its
    // case.
    ui::HideLibraryExport(u"NTDLL.DLL", "RtlGetNtVersionNumbers");
    ntdll = LoadLibraryW(u"ntdll.dll");
    EXPECT_EQ(GetProcAddress(ntdll, "RtlGetNtVersionNumbers"), nullptr);
    FreeLibrary(ntdll);
    ui::ShowAllLibraryExports();
    ui::RemoveSystemLibrary(u"ntdll.dll");
    EXPECT_EQ(LoadLibraryW(u"ntdll.dll"), nullptr);
    ui::RestoreSystemLibraries();
}

}  // namespace
