/*
 * Checks how a Windows version is sorted into one class, and how the version numbers are fetched
 * from ntdll. A table row describes a machine: the reported version, the numbers ntdll would give
 * and whether ntdll or its export can be found. The test copies the row into a fresh simulated
 * machine, asks for the class, then puts the libraries back before the next row.
 */
#include "panel/shell/windows_version.h"

#include <gtest/gtest.h>

#include "platform/ui/library_api.h"
#include "platform/ui/version_api.h"
#include "tests/platform/ui/library/machine_root.h"

namespace {

enum class Ntdll { Present, ExportHidden, Missing };

// Holds two sets of numbers: platform, major and minor are the reported version, ntMajor and
// ntMinor are what ntdll answers. The second set decides the result only for a reported 6.2.
struct VersionCase {
    const char* name;
    DWORD platform;
    DWORD major;
    DWORD minor;
    const char16_t* servicePack;
    DWORD ntMajor;
    DWORD ntMinor;
    Ntdll ntdll;
    int expected;
};

constexpr DWORD kWin9x = VER_PLATFORM_WIN32_WINDOWS;
constexpr DWORD kNt = VER_PLATFORM_WIN32_NT;

// A reported 6.2 may stand for a later system, so ntdll is asked: 6.3 there gives kWindows81 and
// 10.1 still gives kWindows10, but 6.4 or 11.0 falls back to kWindowsVista. If ntdll cannot be
// asked, 6.2 is taken as it stands, kWindows8. Other versions ignore ntdll: 6.4 with 10.0 behind
// it remains kWindowsVista.
const VersionCase kVersionCases[] = {
    {"Windows 95", kWin9x, 4, 0, u"", 0, 0, Ntdll::Present, kWindows95},
    {"Windows 98", kWin9x, 4, 10, u"", 0, 0, Ntdll::Present, kWindows98},
    {"Windows 98 second edition", kWin9x, 4, 10, u" A ", 0, 0, Ntdll::Present, kWindows98SecondEdition},
    {"Windows 98, other service pack", kWin9x, 4, 10, u" B ", 0, 0, Ntdll::Present, kWindows98},
    {"Windows Me", kWin9x, 4, 90, u"", 0, 0, Ntdll::Present, kWindowsMe},
    {"unknown 9x", kWin9x, 4, 50, u"", 0, 0, Ntdll::Present, kWindowsOther},
    {"NT 3.51", kNt, 3, 51, u"", 0, 0, Ntdll::Present, kWindowsNt4},
    {"NT 4.0", kNt, 4, 0, u"", 0, 0, Ntdll::Present, kWindowsNt4},
    {"2000", kNt, 5, 0, u"", 0, 0, Ntdll::Present, kWindows2000},
    {"XP", kNt, 5, 1, u"Service Pack 3", 0, 0, Ntdll::Present, kWindowsXp},
    {"Server 2003 (5.2)", kNt, 5, 2, u"", 0, 0, Ntdll::Present, kWindowsXp},
    {"unknown 5.x", kNt, 5, 3, u"", 0, 0, Ntdll::Present, kWindowsOther},
    {"Vista", kNt, 6, 0, u"", 0, 0, Ntdll::Present, kWindowsVista},
    {"7", kNt, 6, 1, u"", 0, 0, Ntdll::Present, kWindows7},
    {"6.2 on 8", kNt, 6, 2, u"", 6, 2, Ntdll::Present, kWindows8},
    {"6.2 on 8.1", kNt, 6, 2, u"", 6, 3, Ntdll::Present, kWindows81},
    {"6.2 on 10", kNt, 6, 2, u"", 10, 0, Ntdll::Present, kWindows10},
    {"6.2 on an unknown 6.x", kNt, 6, 2, u"", 6, 4, Ntdll::Present, kWindowsVista},
    {"6.2 on a later major", kNt, 6, 2, u"", 11, 0, Ntdll::Present, kWindowsVista},
    {"6.2 on 10.1", kNt, 6, 2, u"", 10, 1, Ntdll::Present, kWindows10},
    {"6.2 without the export", kNt, 6, 2, u"", 10, 0, Ntdll::ExportHidden, kWindows8},
    {"6.2 without ntdll", kNt, 6, 2, u"", 10, 0, Ntdll::Missing, kWindows8},
    {"6.3 read directly", kNt, 6, 3, u"", 0, 0, Ntdll::Present, kWindows81},
    {"unknown 6.x", kNt, 6, 4, u"", 10, 0, Ntdll::Present, kWindowsVista},
    {"10 read directly", kNt, 10, 0, u"", 6, 2, Ntdll::Present, kWindows10},
    {"11 read directly", kNt, 11, 0, u"", 0, 0, Ntdll::Present, kWindowsOther},
    {"other platform", 3, 6, 1, u"", 0, 0, Ntdll::Present, kWindowsOther},
};

TEST(WindowsVersionTest, VersionClassRows) {
    for (const VersionCase& row : kVersionCases) {
        SCOPED_TRACE(row.name);
        ui::testing::MachineRoot root;
        // A reference into the machine's own state, so the assignments below take effect at once
        // and must come before the call under test.
        ui::SystemVersion& version = ui::MachineSystemVersion(root.Machine());
        version.platform = row.platform;
        version.major = row.major;
        version.minor = row.minor;
        version.servicePack = row.servicePack;
        version.ntMajor = row.ntMajor;
        version.ntMinor = row.ntMinor;
        if (row.ntdll == Ntdll::ExportHidden) ui::HideLibraryExport(u"ntdll.dll", "RtlGetNtVersionNumbers");
        if (row.ntdll == Ntdll::Missing) ui::RemoveSystemLibrary(u"ntdll.dll");
        EXPECT_EQ(GetWindowsVersionClass(), row.expected);
        // Hiding and removing take no machine argument, so a new MachineRoot is not relied on to
        // undo them; both are reversed here for each row.
        ui::ShowAllLibraryExports();
        ui::RestoreSystemLibraries();
        EXPECT_EQ(ui::LoadedLibraryCount(), 0u);  // the probe frees what it loads
    }
}

TEST(WindowsVersionTest, NtNumbersKeepTheBuildsLowBits) {
    ui::testing::MachineRoot root;
    // RtlGetNtVersionNumbers sets the top bits of the build number on release systems. Here
    // 0xF0000000 | 19045 must come back as plain 19045.
    ui::MachineSystemVersion(root.Machine()).ntBuild = 0xF0000000u | 19045u;
    DWORD major = 0, minor = 0, build = 0;
    ASSERT_TRUE(GetNtVersionNumbers(major, minor, build));
    EXPECT_EQ(major, 10u);
    EXPECT_EQ(minor, 0u);
    EXPECT_EQ(build, 19045u);
    ui::HideLibraryExport(u"ntdll.dll", "RtlGetNtVersionNumbers");
    // A marker value: it must still be 7 after the failed call, which shows that a failure leaves
    // the caller's variable alone.
    major = 7;
    EXPECT_FALSE(GetNtVersionNumbers(major, minor, build));
    EXPECT_EQ(major, 7u);
    ui::ShowAllLibraryExports();
}

}  // namespace
