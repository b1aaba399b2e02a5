// Direct3DCreate9 as a delay-loaded import: the first call of a machine binds
// to its d3d9.dll, which then stays loaded for the machine's life (the loader
// unloads it with the machine). Code that must not fail here checks first
// that the library exists, as the panel does.
#include <mutex>

#include "platform/kernel/machine.h"
#include "platform/ui/d3d/d3d9.h"
#include "platform/ui/library_api.h"

namespace {

using Direct3DCreate9Proc = IDirect3D9* (*)(UINT);

struct Direct3DImport {
    std::mutex lock;
    Direct3DCreate9Proc create = nullptr;
};

Direct3DCreate9Proc Bind() {
    Direct3DImport& import = kernel::CurrentMachine().Get<Direct3DImport>();
    std::lock_guard guard(import.lock);
    if (import.create != nullptr) return import.create;
    HMODULE module = LoadLibraryW(u"d3d9.dll");
    if (module == nullptr) return nullptr;
    import.create = reinterpret_cast<Direct3DCreate9Proc>(GetProcAddress(module, "Direct3DCreate9"));
    if (import.create == nullptr) FreeLibrary(module);
    return import.create;
}

}  // namespace

extern "C" IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    const Direct3DCreate9Proc create = Bind();
    return create == nullptr ? nullptr : create(sdkVersion);
}
