/*
 * Keeps the settings tests inject and the transforms recorded for them to read back. The device
 * code asks for caps and failures on its calls, so a change applies from the next call. One mutex
 * guards all three.
 */
#include "platform/ui/d3d/device/d3d9_library.h"

namespace d3d9 {

Library& Library::Instance() {
    static Library library;
    return library;
}

D3DCAPS9 DefaultCaps() {
    D3DCAPS9 caps{};
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    caps.TextureCaps = 0;  // any size, any shape
    caps.MaxTextureWidth = 4096;
    caps.MaxTextureHeight = 4096;
    return caps;
}

// Returned by value, so the caller's copy cannot change under a later SetCaps.
D3DCAPS9 Library::Caps() {
    std::lock_guard guard(lock_);
    return customCaps_ ? caps_ : DefaultCaps();
}

void Library::SetCaps(const D3DCAPS9* caps) {
    std::lock_guard guard(lock_);
    customCaps_ = caps != nullptr;
    if (caps != nullptr) caps_ = *caps;
}

bool Library::Fails(const char* method) {
    std::lock_guard guard(lock_);
    // The empty check spares ordinary calls the std::string that contains() would build.
    return !failing_.empty() && failing_.contains(method);
}

void Library::FailCall(const char* method) {
    std::lock_guard guard(lock_);
    if (method == nullptr)
        failing_.clear();
    else
        failing_.emplace(method);
}

void Library::RecordTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX& matrix) {
    std::lock_guard guard(lock_);
    auto& record = transforms_[state];
    // The first 65536 matrices of a state are kept and later ones dropped, which bounds memory.
    if (record.size() < kMaxRecordedTransforms) record.push_back(matrix);
}

BOOL Library::Transform(D3DTRANSFORMSTATETYPE state, UINT index, D3DMATRIX* matrix, UINT* count) {
    std::lock_guard guard(lock_);
    const auto found = transforms_.find(state);
    const size_t size = found == transforms_.end() ? 0 : found->second.size();
    // Written before the range check: with 3 matrices, index 3 returns FALSE but still reports 3.
    if (count != nullptr) *count = static_cast<UINT>(size);
    if (index >= size) return FALSE;
    if (matrix != nullptr) *matrix = found->second[index];
    return TRUE;
}

}  // namespace d3d9
