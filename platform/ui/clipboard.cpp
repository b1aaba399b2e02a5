#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ui/clipboard_api.h"
#include "platform/ui/window_system.h"

namespace {

struct GlobalBlock {
    std::vector<BYTE> bytes;
    LONG locks = 0;
};

// The machine's global blocks (a handle is its block's address) and its clipboard.
struct GlobalMemory {
    std::mutex lock;
    std::map<HGLOBAL, std::unique_ptr<GlobalBlock>> blocks;
    DWORD clipboardOpenBy = 0;  // thread, 0 when closed
    std::map<UINT, HGLOBAL> clipboard;
};

GlobalMemory& Memory() { return kernel::CurrentMachine().Get<GlobalMemory>(); }

GlobalBlock* FindLocked(GlobalMemory& memory, HGLOBAL handle) {
    auto found = memory.blocks.find(handle);
    if (found == memory.blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return found->second.get();
}

bool OpenedHere(GlobalMemory& memory) {
    if (memory.clipboardOpenBy == ui::CurrentThreadId()) return true;
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return false;
}

void EmptyLocked(GlobalMemory& memory) {
    for (auto& [format, handle] : memory.clipboard) memory.blocks.erase(handle);
    memory.clipboard.clear();
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    if ((flags & ~(GMEM_MOVEABLE | GMEM_ZEROINIT)) != 0 || bytes > (SIZE_T{1} << 30)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto block = std::make_unique<GlobalBlock>();
    block->bytes.assign(bytes == 0 ? 1 : bytes, 0);  // zeroed whatever the flags
    block->bytes.resize(bytes);
    HGLOBAL handle = block.get();
    GlobalMemory& memory = Memory();
    std::lock_guard guard(memory.lock);
    memory.blocks.emplace(handle, std::move(block));
    return handle;
}

LPVOID GlobalLock(HGLOBAL handle) {
    GlobalMemory& memory = Memory();
    std::lock_guard guard(memory.lock);
    GlobalBlock* block = FindLocked(memory, handle);
    if (block == nullptr) return nullptr;
    ++block->locks;
    return block->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL handle) {
    GlobalMemory& memory = Memory();
    std::lock_guard guard(memory.lock);
    GlobalBlock* block = FindLocked(memory, handle);
    if (block == nullptr || block->locks == 0) return FALSE;
    SetLastError(ERROR_SUCCESS);
    return --block->locks > 0 ? TRUE : FALSE;
}

SIZE_T GlobalSize(HGLOBAL handle) {
    GlobalMemory& memory = Memory();
    std::lock_guard guard(memory.lock);
    GlobalBlock* block = FindLocked(memory, handle);
    return block == nullptr ? 0 : block->bytes.size();
}

HGLOBAL GlobalFree(HGLOBAL handle) {
    GlobalMemory& memory = Memory();
    std::lock_guard guard(memory.lock);
    if (FindLocked(memory, handle) == nullptr) return handle;
    memory.blocks.erase(handle);
    return nullptr;
}

BOOL OpenClipboard(HWND) {
    GlobalMemory& memory = Memory();
    std::lock_guard guard(memory.lock);
    if (memory.clipboardOpenBy != 0 && memory.clipboardOpenBy != ui::CurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    memory.clipboardOpenBy = ui::CurrentThreadId();
    return TRUE;
}

BOOL CloseClipboard() {
    GlobalMemory& memory = Memory();
    std::lock_guard guard(memory.lock);
    if (!OpenedHere(memory)) return FALSE;
    memory.clipboardOpenBy = 0;
    return TRUE;
}

BOOL EmptyClipboard() {
    GlobalMemory& memory = Memory();
    std::lock_guard guard(memory.lock);
    if (!OpenedHere(memory)) return FALSE;
    EmptyLocked(memory);
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE handle) {
    GlobalMemory& memory = Memory();
    std::lock_guard guard(memory.lock);
    if (!OpenedHere(memory) || FindLocked(memory, handle) == nullptr) return nullptr;
    if (auto old = memory.clipboard.find(format); old != memory.clipboard.end() && old->second != handle) {
        memory.blocks.erase(old->second);
    }
    memory.clipboard[format] = handle;
    return handle;
}

HANDLE GetClipboardData(UINT format) {
    GlobalMemory& memory = Memory();
    std::lock_guard guard(memory.lock);
    if (!OpenedHere(memory)) return nullptr;
    auto found = memory.clipboard.find(format);
    return found == memory.clipboard.end() ? nullptr : found->second;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    GlobalMemory& memory = Memory();
    std::lock_guard guard(memory.lock);
    return memory.clipboard.count(format) != 0 ? TRUE : FALSE;
}
