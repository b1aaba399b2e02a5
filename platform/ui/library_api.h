#pragma once
// Run-time libraries: LoadLibraryW maps a program path into the machine root
// (either separator) and loads the shared object found there. Every machine
// gets its own instance of a library (its own globals and threads), even
// when two machines of one process load the same file; within a machine a
// second load counts a reference, as Windows does.
#include <string_view>

#include "platform/base/windows_types.h"
#include "platform/ui/window_types.h"

constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;

// Windows declares it returning INT_PTR; void() is the type the compiler
// lets code cast to any function type without a warning, as Windows code does.
using FARPROC = void (*)();

// Full paths, or a bare file name looked for in the system folder
// (C:\Windows\System32), which holds the system libraries of ours (d3d9.dll)
// unless a test removes them. Null with ERROR_INVALID_PARAMETER for a null
// name, ERROR_MOD_NOT_FOUND when the file is not there (or the path is
// neither a bare name nor a full one on drive C:), ERROR_BAD_EXE_FORMAT when
// it does not load.
HMODULE LoadLibraryW(LPCWSTR fileName);
// Null with ERROR_PROC_NOT_FOUND for an unknown or hidden name,
// ERROR_INVALID_HANDLE for a module this machine did not load.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
// Unloads on the last reference, after DllMain's detach.
BOOL FreeLibrary(HMODULE module);

namespace ui {

// Test hooks: GetProcAddress answers null for `exportName` of every library
// whose file name (without folders, compared without case) is `fileName`.
void HideLibraryExport(std::u16string_view fileName, std::string_view exportName);
void ShowAllLibraryExports();
// How many libraries the machine holds loaded.
size_t LoadedLibraryCount();
// Takes a built-in library out of the machine's system folder (a library
// already loaded stays loaded), and puts every one back.
void RemoveSystemLibrary(std::u16string_view fileName);
void RestoreSystemLibraries();

}  // namespace ui
