#pragma once
// The system version and locale the machine reports, settable per machine by
// tests and hosts. By default the machine is what a program without a
// compatibility manifest sees on Windows 10: GetVersionExW reports 6.2 (build
// 9200) while ntdll's RtlGetNtVersionNumbers (ntdll.dll of the system folder)
// gives the true 10.0 with the build's high flag bits set.
#include <string>

#include "platform/base/windows_types.h"
#include "platform/kernel/machine.h"

constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
using LPOSVERSIONINFOW = OSVERSIONINFOW*;

// FALSE with ERROR_INSUFFICIENT_BUFFER unless dwOSVersionInfoSize is the
// structure's size (the extended form is not served).
BOOL GetVersionExW(LPOSVERSIONINFOW info);

using LCID = DWORD;
constexpr LCID MakeLcid(WORD primary, WORD sub) { return static_cast<LCID>((sub << 10) | primary); }
LCID GetSystemDefaultLCID();

namespace ui {

struct SystemVersion {
    // What GetVersionExW reports.
    DWORD major = 6;
    DWORD minor = 2;
    DWORD build = 9200;
    DWORD platform = VER_PLATFORM_WIN32_NT;
    std::u16string servicePack;
    // What ntdll's version export gives (build with its flag bits).
    DWORD ntMajor = 10;
    DWORD ntMinor = 0;
    DWORD ntBuild = 0xF0000000 | 19045;
    // GetSystemDefaultLCID: English (United States).
    LCID locale = 0x0409;
};

// The machine's values; change them before the code under test reads them.
SystemVersion& MachineSystemVersion(kernel::Machine& machine);

}  // namespace ui
