/*
 * Turns the platform, major and minor numbers that Windows reports into one class number through
 * an ordered table. GetWindowsVersionClass asks GetVersionExW first and refines the answer in two
 * cases: Windows 98 by its service-pack text, and a reported 6.2 by the numbers
 * GetNtVersionNumbers reads from ntdll. Both sets of numbers go through the same lookup, ClassOf.
 */
#include "panel/shell/windows_version.h"

#include "platform/ui/library_api.h"
#include "platform/ui/version_api.h"

namespace {

constexpr DWORD kAnyMinor = 0xFFFFFFFF;

struct VersionRow {
    DWORD platform;
    DWORD major;
    DWORD minor;  // kAnyMinor: every minor version of the major one
    int versionClass;
};

// First match wins, so exact rows stand before the catch-all of their major.
constexpr VersionRow kVersionRows[] = {
    {VER_PLATFORM_WIN32_WINDOWS, 4, 0, kWindows95},
    {VER_PLATFORM_WIN32_WINDOWS, 4, 10, kWindows98},
    {VER_PLATFORM_WIN32_WINDOWS, 4, 90, kWindowsMe},
    {VER_PLATFORM_WIN32_NT, 5, 0, kWindows2000},
    {VER_PLATFORM_WIN32_NT, 5, 1, kWindowsXp},
    {VER_PLATFORM_WIN32_NT, 5, 2, kWindowsXp},
    {VER_PLATFORM_WIN32_NT, 6, 0, kWindowsVista},
    {VER_PLATFORM_WIN32_NT, 6, 1, kWindows7},
    {VER_PLATFORM_WIN32_NT, 6, 2, kWindows8},
    {VER_PLATFORM_WIN32_NT, 6, 3, kWindows81},
    {VER_PLATFORM_WIN32_NT, 6, kAnyMinor, kWindowsVista},
    {VER_PLATFORM_WIN32_NT, 10, kAnyMinor, kWindows10},
};

int ClassOf(DWORD platform, DWORD major, DWORD minor) {
    // Settled before the table, which has no NT row below 5: without this line NT 4.0 would end as
    // kWindowsOther.
    if (platform == VER_PLATFORM_WIN32_NT && major <= 4) return kWindowsNt4;
    for (const VersionRow& row : kVersionRows)
        if (row.platform == platform && row.major == major && (row.minor == kAnyMinor || row.minor == minor))
            return row.versionClass;
    return kWindowsOther;
}

}  // namespace

bool GetNtVersionNumbers(DWORD& major, DWORD& minor, DWORD& build) {
    using VersionProc = void (*)(DWORD*, DWORD*, DWORD*);
    HMODULE ntdll = LoadLibraryW(u"ntdll.dll");
    if (ntdll == nullptr) return false;
    auto proc = reinterpret_cast<VersionProc>(GetProcAddress(ntdll, "RtlGetNtVersionNumbers"));
    if (proc != nullptr) {
        proc(&major, &minor, &build);
        // The high bits are not part of the build number: 0xF0004A61 becomes 0x4A61, which is
        // 19041.
        build &= 0xFFFF;
    }
    // Balances the LoadLibraryW above whether or not the export was found; proc must not be called
    // after this.
    FreeLibrary(ntdll);
    return proc != nullptr;
}

int GetWindowsVersionClass() {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (!GetVersionExW(&info)) return kWindowsOther;
    int versionClass = ClassOf(info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion);
    // The second character is tested, so a text such as " A " marks the second edition; the first
    // check keeps an empty text from matching.
    if (versionClass == kWindows98 && info.szCSDVersion[0] != 0 && info.szCSDVersion[1] == u'A')
        versionClass = kWindows98SecondEdition;
    DWORD major = 0, minor = 0, build = 0;
    if (versionClass == kWindows8 && GetNtVersionNumbers(major, minor, build)) {
        // For example, a reported 6.2 with true numbers 10.0 gives kWindows10, while true numbers
        // 6.4 match the catch-all row and give kWindowsVista.
        const int trueClass = ClassOf(VER_PLATFORM_WIN32_NT, major, minor);
        // Only what a 6.2 can stand for; anything else is a 6.x not known.
        versionClass = trueClass == kWindows8 || trueClass == kWindows81 || trueClass == kWindows10 ? trueClass
                                                                                                    : kWindowsVista;
    }
    return versionClass;
}
