/*
 * Keeps a machine's global memory blocks and its clipboard, and can share the clipboard's Unicode
 * text with a desktop clipboard. Clipboard entries are handles into the same block table that
 * GlobalAlloc fills. A thread opens the clipboard, empties, sets or gets data, and closes it; the
 * availability query and the Global functions need no opening. All state sits in GlobalMemory
 * under one lock, which the helpers taking a GlobalMemory expect to be held. Text goes out to the
 * desktop at the close and is fetched from it on request, both with the lock released.
 */
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/clipboard_api.h"
#include "platform/ui/desktop_clipboard.h"
#include "platform/ui/window_system.h"

namespace {

struct GlobalBlock {
    // Not resized once the handle is given out, so pointers from GlobalLock hold until the block
    // is erased.
    std::vector<BYTE> bytes;
    // GlobalLock calls not yet matched by GlobalUnlock, whose result depends on it.
    LONG locks = 0;
};

// The machine's global blocks (a handle is its block's address) and its clipboard.
struct GlobalMemory {
    std::mutex lock;
    // The unique_ptr keeps a block at one address while the map changes, which is what lets the
    // address serve as the handle.
    std::map<HGLOBAL, std::unique_ptr<GlobalBlock>> blocks;
    DWORD clipboardOpenBy = 0;  // thread, 0 when closed
    // Format to handle. The blocks must stay in `blocks` while listed here: TextLocked looks its
    // block up with at(), which throws when it is gone.
    std::map<UINT, HGLOBAL> clipboard;
    std::shared_ptr<ui::DesktopClipboard> desktop;  // null: the clipboard is the machine's own
    bool textSet = false;  // CF_UNICODETEXT set since the clipboard was opened: the desktop gets it at the close
};

GlobalMemory& Memory() { return kernel::CurrentMachine().Get<GlobalMemory>(); }

// The handle is only compared with the map's keys, so an unknown or null one ends in
// ERROR_INVALID_HANDLE instead of being dereferenced.
GlobalBlock* FindLocked(GlobalMemory& memory, HGLOBAL handle) {
    auto found = memory.blocks.find(handle);
    if (found == memory.blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return found->second.get();
}

// Opening belongs to a thread, not a window: another thread gets ERROR_CLIPBOARD_NOT_OPEN even
// while the clipboard is open.
bool OpenedHere(GlobalMemory& memory) {
    if (memory.clipboardOpenBy == ui::CurrentThreadId()) return true;
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return false;
}

// Frees the blocks as well as the entries, so handles obtained from the clipboard earlier are dead
// afterwards.
void EmptyLocked(GlobalMemory& memory) {
    for (auto& [format, handle] : memory.clipboard) memory.blocks.erase(handle);
    memory.clipboard.clear();
}

// The text of the machine's CF_UNICODETEXT block, up to its first NUL
// within the block.
std::u16string TextLocked(GlobalMemory& memory) {
    auto found = memory.clipboard.find(CF_UNICODETEXT);
    if (found == memory.clipboard.end()) return {};
    const std::vector<BYTE>& bytes = memory.blocks.at(found->second)->bytes;
    // An odd last byte is dropped: 7 bytes give 3 units. The string's own terminator stops the
    // length count below when the block holds no NUL.
    std::u16string text(bytes.size() / sizeof(char16_t), u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * sizeof(char16_t));
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}

// Makes another program's text the machine's CF_UNICODETEXT block (the
// block it had stays when the text is the same).
HANDLE KeepDesktopTextLocked(GlobalMemory& memory, const std::u16string& text) {
    auto found = memory.clipboard.find(CF_UNICODETEXT);
    // Returning the old handle keeps pointers the caller already has into that block valid across
    // repeated reads.
    if (found != memory.clipboard.end() && TextLocked(memory) == text) return found->second;
    auto block = std::make_unique<GlobalBlock>();
    // One unit more for the terminating NUL: "ab" takes 6 bytes, the last two zero.
    block->bytes.resize((text.size() + 1) * sizeof(char16_t), 0);
    std::memcpy(block->bytes.data(), text.data(), text.size() * sizeof(char16_t));
    // Taken before the move below, which leaves `block` null.
    HGLOBAL handle = block.get();
    if (found != memory.clipboard.end()) memory.blocks.erase(found->second);
    memory.blocks.emplace(handle, std::move(block));
    memory.clipboard[CF_UNICODETEXT] = handle;
    return handle;
}

// Drops the machine's copy once the desktop reports that it has no text, so a later lookup cannot
// return outdated text.
void ForgetTextLocked(GlobalMemory& memory) {
    auto found = memory.clipboard.find(CF_UNICODETEXT);
    if (found == memory.clipboard.end()) return;
    memory.blocks.erase(found->second);
    memory.clipboard.erase(found);
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    // A block of exactly 1 GiB is still accepted; a larger one, or any other flag, fails.
    if ((flags & ~(GMEM_MOVEABLE | GMEM_ZEROINIT)) != 0 || bytes > (SIZE_T{1} << 30)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto block = std::make_unique<GlobalBlock>();
    // For a size of 0, one byte is assigned and then cut off: the storage remains, so GlobalLock
    // has an address to return while GlobalSize says 0.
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

// TRUE means still locked. After two locks the first unlock returns TRUE and the second FALSE with
// the last error cleared, which tells that FALSE from the one for an unknown handle.
BOOL GlobalUnlock(HGLOBAL handle) {
    GlobalMemory& memory = Memory();
    std::lock_guard guard(memory.lock);
    GlobalBlock* block = FindLocked(memory, handle);
    if (block == nullptr || block->locks == 0) return FALSE;
    SetLastError(ERROR_SUCCESS);
    return --block->locks > 0 ? TRUE : FALSE;
}

// An unknown handle and an empty block both give 0; only the former sets the last error.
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

// The window is ignored. The thread that has the clipboard open may open it again, but openings
// are not counted: one CloseClipboard ends them all.
BOOL OpenClipboard(HWND) {
    GlobalMemory& memory = Memory();
    std::lock_guard guard(memory.lock);
    if (memory.clipboardOpenBy != 0 && memory.clipboardOpenBy != ui::CurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    memory.clipboardOpenBy = ui::CurrentThreadId();
    memory.textSet = false;
    return TRUE;
}

BOOL CloseClipboard() {
    GlobalMemory& memory = Memory();
    std::shared_ptr<ui::DesktopClipboard> desktop;
    std::u16string text;
    {
        std::lock_guard guard(memory.lock);
        if (!OpenedHere(memory)) return FALSE;
        memory.clipboardOpenBy = 0;
        // The text is copied under the lock and offered after it is released. The shared_ptr copy
        // keeps the desktop object alive even if ConnectDesktopClipboard replaces it meanwhile.
        if (memory.textSet && memory.desktop != nullptr) {
            desktop = memory.desktop;
            text = TextLocked(memory);
        }
        memory.textSet = false;
    }
    if (desktop != nullptr) desktop->Offer(std::move(text));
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
    // The handle must be a live block of this machine; null is refused too.
    if (!OpenedHere(memory) || FindLocked(memory, handle) == nullptr) return nullptr;
    // The replaced block is freed, except when the same handle is set again, since erasing it
    // would destroy the very block being stored.
    if (auto old = memory.clipboard.find(format); old != memory.clipboard.end() && old->second != handle) {
        memory.blocks.erase(old->second);
    }
    memory.clipboard[format] = handle;
    if (format == CF_UNICODETEXT) memory.textSet = true;
    return handle;
}

// The desktop is asked outside the lock: only the thread that has the
// clipboard open changes its blocks meanwhile, and that thread is here.
HANDLE GetClipboardData(UINT format) {
    GlobalMemory& memory = Memory();
    std::shared_ptr<ui::DesktopClipboard> desktop;
    {
        std::lock_guard guard(memory.lock);
        if (!OpenedHere(memory)) return nullptr;
        // Only Unicode text is shared with the desktop; other formats, and text when no desktop is
        // connected, come from the machine's own map.
        if (format == CF_UNICODETEXT) desktop = memory.desktop;
        if (desktop == nullptr) {
            auto found = memory.clipboard.find(format);
            return found == memory.clipboard.end() ? nullptr : found->second;
        }
    }
    const ui::DesktopRead read = desktop->Read(true);
    std::lock_guard guard(memory.lock);
    switch (read.answer) {
        // The machine's own block is the current one, so the lookup after the switch answers.
        case ui::DesktopAnswer::Ours: break;
        case ui::DesktopAnswer::Text: return KeepDesktopTextLocked(memory, read.text);
        case ui::DesktopAnswer::NoText: ForgetTextLocked(memory); return nullptr;
        case ui::DesktopAnswer::Refused: return nullptr;  // the machine's own copy stays as it was
    }
    auto found = memory.clipboard.find(format);
    return found == memory.clipboard.end() ? nullptr : found->second;
}

// Works without opening the clipboard. With a desktop connected, NoText and Refused both count as
// not available.
BOOL IsClipboardFormatAvailable(UINT format) {
    GlobalMemory& memory = Memory();
    std::shared_ptr<ui::DesktopClipboard> desktop;
    {
        std::lock_guard guard(memory.lock);
        if (format == CF_UNICODETEXT) desktop = memory.desktop;
        if (desktop == nullptr) return memory.clipboard.count(format) != 0 ? TRUE : FALSE;
    }
    const ui::DesktopRead read = desktop->Read(false);
    if (read.answer != ui::DesktopAnswer::Ours) return read.answer == ui::DesktopAnswer::Text ? TRUE : FALSE;
    std::lock_guard guard(memory.lock);
    return memory.clipboard.count(format) != 0 ? TRUE : FALSE;
}

namespace ui {

// Null disconnects the desktop. Blocks already on the machine's clipboard stay.
void ConnectDesktopClipboard(kernel::Machine& machine, std::shared_ptr<DesktopClipboard> desktop) {
    GlobalMemory& memory = machine.Get<GlobalMemory>();
    std::lock_guard guard(memory.lock);
    memory.desktop = std::move(desktop);
}

}  // namespace ui
