#pragma once
// The state of one instance of d3d9.dll (one per machine: the loader maps a
// private copy of the file for each): the imports the loader bound, the caps
// and injected failures the tests set, the ledger of live objects and the
// record of transforms.
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/d3d/d3d9.h"
#include "platform/ui/library_imports.h"

namespace d3d9 {

class Library {
public:
    static Library& Instance();

    void Bind(const OrvLibraryImports* imports) { imports_ = imports; }
    const OrvLibraryImports* Imports() const { return imports_; }

    D3DCAPS9 Caps();
    void SetCaps(const D3DCAPS9* caps);

    // True when a test asked every call of `method` to fail.
    bool Fails(const char* method);
    void FailCall(const char* method);

    void ObjectCreated() { ++liveObjects_; }
    void ObjectDestroyed() { --liveObjects_; }
    ULONG LiveObjects() const { return liveObjects_.load(); }

    void RecordTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX& matrix);
    BOOL Transform(D3DTRANSFORMSTATETYPE state, UINT index, D3DMATRIX* matrix, UINT* count);

private:
    static constexpr size_t kMaxRecordedTransforms = 1 << 16;

    const OrvLibraryImports* imports_ = nullptr;
    std::mutex lock_;
    bool customCaps_ = false;
    D3DCAPS9 caps_{};
    std::set<std::string> failing_;
    std::atomic<ULONG> liveObjects_{0};
    std::map<DWORD, std::vector<D3DMATRIX>> transforms_;
};

D3DCAPS9 DefaultCaps();

// Failure of a method a test asked to fail.
#define ORV_D3D9_INJECTED_FAILURE()                                                   \
    do {                                                                              \
        if (::d3d9::Library::Instance().Fails(__func__)) return D3DERR_NOTAVAILABLE; \
    } while (false)

}  // namespace d3d9
