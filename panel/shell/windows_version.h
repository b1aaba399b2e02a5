#pragma once
// Which Windows the panel runs on, as the small class numbers the sound-tool
// launchers and the start-up flags compare.
#include "platform/base/windows_types.h"

enum WindowsVersionClass : int {
    kWindows95 = 0,
    kWindows98 = 1,
    kWindows98SecondEdition = 2,
    kWindowsMe = 3,
    kWindowsNt4 = 4,
    kWindows2000 = 5,
    kWindowsXp = 6,
    kWindowsVista = 7,  // and any 6.x not known
    kWindows7 = 9,
    kWindows8 = 10,
    kWindows81 = 11,
    kWindows10 = 12,
    kWindowsOther = 20,
};

// A program without a compatibility manifest is told 6.2 on every later
// system; 6.2 is therefore corrected by the numbers of GetNtVersionNumbers
// (6.3 gives 8.1, 10.0 gives 10, anything else Vista-class; without the export
// it stays Windows 8). A 6.3 read directly is 8.1, a 10.x read directly 10.
int GetWindowsVersionClass();

// The true version from ntdll's version export, fetched by name; false when
// the library or the export is missing. The build keeps its low 16 bits.
bool GetNtVersionNumbers(DWORD& major, DWORD& minor, DWORD& build);
