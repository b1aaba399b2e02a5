/*
 * Loads icons and hands out their handles, which live in one IconTable per machine. LoadImageW
 * reads the whole file, checks its directory and first image, and adds the result as an unshared
 * entry that DestroyIcon can remove. LoadIconW instead checks that the id was registered and has
 * ResourceIcon make a shared entry on first use, which later calls reuse. Every IconTable method
 * works under the table's lock_.
 */
#include <algorithm>
#include <cassert>
#include <cstring>

#include "platform/ui/file_api.h"
#include "platform/ui/icon_api.h"
#include "platform/ui/image_codec.h"
#include "platform/ui/sync_errors.h"

namespace {

constexpr size_t kHeaderBytes = 6;
constexpr size_t kEntryBytes = 16;
// An icon file larger than this is refused rather than read.
constexpr DWORD kMaxIconFileBytes = 4u << 20;

// Little-endian reads without a bounds check: the caller must have made sure that at + 1, or at +
// 3 for ReadU32, lies inside the vector.
uint32_t ReadU16(const std::vector<BYTE>& bytes, size_t at) { return bytes[at] | (bytes[at + 1] << 8); }
uint32_t ReadU32(const std::vector<BYTE>& bytes, size_t at) {
    return ReadU16(bytes, at) | (ReadU16(bytes, at + 2) << 16);
}

// When the file cannot be opened, the error from CreateFileW is left in place; a failed size
// query, an oversized file or a short read ends as ERROR_INVALID_DATA.
bool ReadMachineFile(LPCWSTR path, std::vector<BYTE>& bytes) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const DWORD size = GetFileSize(file, nullptr);
    bool ok = size != INVALID_FILE_SIZE && size <= kMaxIconFileBytes;
    if (ok) {
        bytes.resize(size);
        DWORD read = 0;
        // An empty file counts as read; ParseIconFile then refuses it for lacking a header.
        ok = size == 0 || (ReadFile(file, bytes.data(), size, &read, nullptr) && read == size);
    }
    CloseHandle(file);
    // Set after CloseHandle so that closing the file cannot replace the error.
    if (!ok) SetLastError(ERROR_INVALID_DATA);
    return ok;
}

constexpr BYTE kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The size of the file's first image, when the header and every directory
// entry lie inside the file; its picture when that image is PNG (which
// must then decode, at the size the directory gives).
bool ParseIconFile(const std::vector<BYTE>& bytes, int& width, int& height, ui::IconPixels& pixels) {
    if (bytes.size() < kHeaderBytes) return false;
    // The first word is reserved and must be 0; the second is the type, 1 for an icon (a cursor
    // file has 2).
    if (ReadU16(bytes, 0) != 0 || ReadU16(bytes, 2) != 1) return false;
    const uint64_t count = ReadU16(bytes, 4);
    // One entry needs at least 6 + 16 = 22 bytes. This must come before the loop, whose reads rely
    // on the whole directory being present.
    if (count == 0 || kHeaderBytes + count * kEntryBytes > bytes.size()) return false;
    for (uint64_t i = 0; i < count; ++i) {
        const size_t entry = kHeaderBytes + i * kEntryBytes;
        const uint64_t imageBytes = ReadU32(bytes, entry + 8);
        const uint64_t offset = ReadU32(bytes, entry + 12);
        // Both values are 64-bit, so the sum of two 32-bit fields cannot wrap around and slip
        // under the file size.
        if (imageBytes == 0 || offset + imageBytes > bytes.size()) return false;
    }
    // The directory gives each side one byte, and 0 stands for 256.
    width = bytes[kHeaderBytes] == 0 ? 256 : bytes[kHeaderBytes];
    height = bytes[kHeaderBytes + 1] == 0 ? 256 : bytes[kHeaderBytes + 1];
    const std::span<const BYTE> image(bytes.data() + ReadU32(bytes, kHeaderBytes + 12), ReadU32(bytes, kHeaderBytes + 8));
    if (image.size() < sizeof(kPngSignature) || !std::equal(std::begin(kPngSignature), std::end(kPngSignature), image.begin()))
        return true;  // a bitmap image: its size is known, its picture is not read
    ui::DecodedImage decoded;
    // Later code copies width * height pixels using the directory's size, so a picture of another
    // size must be refused here.
    if (ui::DecodePng(image, decoded) != ui::ImageError::None || decoded.width != width || decoded.height != height)
        return false;
    pixels = std::make_shared<const std::vector<std::uint32_t>>(std::move(decoded.pixels));
    return true;
}

}  // namespace

namespace ui {

HICON IconTable::Add(int width, int height, bool shared, IconPixels pixels) {
    std::lock_guard guard(lock_);
    // Handles count up in steps of 4 from 0x7000 and are not reused, so a destroyed icon's handle
    // never comes to mean a newer icon.
    HICON handle = reinterpret_cast<HICON>(next_);
    next_ += 4;
    icons_.push_back({handle, width, height, shared, std::move(pixels)});
    return handle;
}

bool IconTable::Find(HICON icon, LoadedIcon& out) const {
    std::lock_guard guard(lock_);
    for (const LoadedIcon& each : icons_) {
        if (each.handle == icon) {
            // The caller gets a copy that shares ownership of the pixels, so the picture stays
            // alive even if the icon is removed while being drawn.
            out = each;
            return true;
        }
    }
    return false;
}

bool IconTable::Remove(HICON icon) {
    std::lock_guard guard(lock_);
    // Shared icons are made not to match, so trying to destroy a resource icon looks the same as
    // an unknown handle.
    auto found = std::find_if(icons_.begin(), icons_.end(),
                              [&](const LoadedIcon& each) { return each.handle == icon && !each.shared; });
    if (found == icons_.end()) return false;
    icons_.erase(found);
    return true;
}

size_t IconTable::LiveFileIcons() const {
    std::lock_guard guard(lock_);
    return static_cast<size_t>(std::count_if(icons_.begin(), icons_.end(), [](const LoadedIcon& each) { return !each.shared; }));
}

void IconTable::AddResources(std::span<const UINT> ids) {
    std::lock_guard guard(lock_);
    // A null handle means that the icon has been registered but not yet asked for.
    for (UINT id : ids) resources_.emplace_back(id, nullptr);
}

bool IconTable::HasResource(UINT id) const {
    std::lock_guard guard(lock_);
    return std::any_of(resources_.begin(), resources_.end(), [&](const auto& entry) { return entry.first == id; });
}

// Expects a registered id: for any other, the new icon would be stored in no slot and each call
// would add one more. LoadIconW checks HasResource first.
HICON IconTable::ResourceIcon(UINT id) {
    {
        std::lock_guard guard(lock_);
        for (const auto& [each, handle] : resources_)
            if (each == id && handle != nullptr) return handle;
    }
    // The lock is released around this call because Add takes the same mutex, which is not
    // recursive; holding it here would deadlock.
    HICON handle = Add(32, 32, true);
    std::lock_guard guard(lock_);
    // Fills every slot with this id, so an id registered twice still gives one handle.
    for (auto& [each, slot] : resources_)
        if (each == id) slot = handle;
    return handle;
}

IconTable& MachineIcons(kernel::Machine& machine) { return machine.Get<IconTable>(); }

void RegisterIconResources(std::span<const UINT> ids) { MachineIcons(kernel::CurrentMachine()).AddResources(ids); }

}  // namespace ui

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int, int, UINT flags) {
    // The panel loads only icon files; resource images are not served.
    assert(type == IMAGE_ICON && (flags & LR_LOADFROMFILE) != 0 && instance == nullptr);
    // Repeats the assert's conditions for builds where assert is compiled out, and also refuses a
    // null name or a resource id, since the name must be a path. The requested width and height
    // are ignored; the icon keeps the file's size.
    if (type != IMAGE_ICON || (flags & LR_LOADFROMFILE) == 0 || instance != nullptr || name == nullptr ||
        IS_INTRESOURCE(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<BYTE> bytes;
    if (!ReadMachineFile(name, bytes)) return nullptr;
    int width = 0, height = 0;
    ui::IconPixels pixels;
    if (!ParseIconFile(bytes, width, height, pixels)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return ui::MachineIcons(kernel::CurrentMachine()).Add(width, height, false, std::move(pixels));
}

HICON LoadIconW(HINSTANCE, LPCWSTR name) {
    ui::IconTable& icons = ui::MachineIcons(kernel::CurrentMachine());
    const UINT id = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name));
    // The range test comes first: id was cut down from a pointer and means something only when
    // name is really a small integer.
    if (!IS_INTRESOURCE(name) || !icons.HasResource(id)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return icons.ResourceIcon(id);
}

BOOL DestroyIcon(HICON icon) {
    if (!ui::MachineIcons(kernel::CurrentMachine()).Remove(icon)) {
        SetLastError(ERROR_INVALID_ICON_HANDLE);
        return FALSE;
    }
    return TRUE;
}
