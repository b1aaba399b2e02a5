#pragma once
// What a library loaded by LoadLibraryW receives from the system in place of
// the imports a Windows loader would bind: the few kernel32 services the
// outside libraries call, running in the machine that loaded them (threads
// they start count for its clock, waits are its waits). Plain C types only:
// the libraries are shared objects built apart from the platform.
#include "platform/base/windows_types.h"
#include "platform/ui/wingdi.h"

extern "C" {

struct OrvLibraryImports {
    DWORD size;                // sizeof(OrvLibraryImports)
    const char* hostFolder;    // UTF-8 folder on the host holding the file as it was found
    HANDLE (*CreateThread)(DWORD (*start)(LPVOID), LPVOID parameter);
    HANDLE (*CreateEvent)(BOOL manualReset, BOOL initialState);
    BOOL (*SetEvent)(HANDLE event);
    DWORD (*WaitForSingleObject)(HANDLE handle, DWORD milliseconds);
    BOOL (*CloseHandle)(HANDLE handle);
    DWORD (*GetTickCount)();
    // GDI, for libraries that hand out device contexts (d3d9.dll's surfaces).
    HDC (*CreateCompatibleDC)(HDC dc);
    HBITMAP (*CreateDIBSection)(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                                DWORD offset);
    HGDIOBJ (*SelectObject)(HDC dc, HGDIOBJ object);
    BOOL (*DeleteDC)(HDC dc);
    BOOL (*DeleteObject)(HGDIOBJ object);
    // The machine's true system version, for ntdll.dll's version export.
    void (*GetNtVersionNumbers)(DWORD* major, DWORD* minor, DWORD* build);
};

// Exported by a library as "OrvBindImports"; called once right after the
// file is mapped, before DllMain. The table lives until the library is freed.
using OrvBindImportsProc = void (*)(const OrvLibraryImports* imports);

// Exported as "DllMain": DLL_PROCESS_ATTACH after the imports are bound,
// DLL_PROCESS_DETACH before the file is unmapped (the library must have
// stopped its threads when it returns).
using OrvDllMainProc = BOOL (*)(void* module, DWORD reason, void* reserved);
}

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
