// The library the loader tests load.
#include "platform/ui/library_imports.h"

namespace {
int gCounter = 0;
const OrvLibraryImports* gImports = nullptr;
int gAttached = 0;
}

extern "C" {
__attribute__((visibility("default"))) void OrvBindImports(const OrvLibraryImports* imports) { gImports = imports; }
__attribute__((visibility("default"))) BOOL DllMain(void*, DWORD reason, void*) {
    gAttached = reason == DLL_PROCESS_ATTACH ? 1 : 0;
    return TRUE;
}
__attribute__((visibility("default"))) int TestIncrement() { return ++gCounter; }
__attribute__((visibility("default"))) int TestAttached() { return gAttached; }
__attribute__((visibility("default"))) const char* TestHostFolder() { return gImports ? gImports->hostFolder : ""; }
__attribute__((visibility("default"))) DWORD TestTickCount() { return gImports ? gImports->GetTickCount() : 0xFFFFFFFF; }
}
