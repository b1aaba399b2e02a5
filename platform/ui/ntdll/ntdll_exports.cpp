// The one export of the machine's ntdll.dll that the panel fetches by name:
// the true system version, whatever version the program is told elsewhere.
#include "platform/ui/library_imports.h"

#define ORV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const OrvLibraryImports* gImports = nullptr;

}  // namespace

ORV_EXPORT void OrvBindImports(const OrvLibraryImports* imports) { gImports = imports; }

ORV_EXPORT BOOL DllMain(void*, DWORD, void*) { return TRUE; }

ORV_EXPORT void RtlGetNtVersionNumbers(DWORD* major, DWORD* minor, DWORD* build) {
    DWORD values[3] = {};
    if (gImports != nullptr && gImports->size >= sizeof(OrvLibraryImports) && gImports->GetNtVersionNumbers != nullptr)
        gImports->GetNtVersionNumbers(&values[0], &values[1], &values[2]);
    if (major != nullptr) *major = values[0];
    if (minor != nullptr) *minor = values[1];
    if (build != nullptr) *build = values[2];
}
