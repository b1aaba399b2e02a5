#pragma once
// Icons: loaded from an icon file of the machine or from the program's icon
// resources (the ids a program registers, as Windows finds them in the
// executable). An icon here is its handle, its size and, for an icon file
// whose first image is PNG, its picture; DrawIcon draws that picture.
// Resource icons carry no picture here (the program's resources hold no
// images) and draw as nothing.
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/base/windows_types.h"
#include "platform/kernel/machine.h"
#include "platform/ui/window_types.h"

constexpr UINT IMAGE_ICON = 1;
constexpr UINT LR_DEFAULTSIZE = 0x00000040;
constexpr UINT LR_LOADFROMFILE = 0x00000010;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
constexpr DWORD ERROR_INVALID_ICON_HANDLE = 1414;
constexpr DWORD ERROR_INVALID_DATA = 13;

// IMAGE_ICON with LR_LOADFROMFILE (and no module) reads an icon file: the
// handle, or null with ERROR_FILE_NOT_FOUND for a missing file and
// ERROR_INVALID_DATA for one that is not an icon file. Other kinds of image
// and resource loads are not served (a loud failure).
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int width, int height, UINT flags);
// A registered icon resource of the program; null with
// ERROR_RESOURCE_NAME_NOT_FOUND otherwise. Shared: never destroyed.
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
// FALSE with ERROR_INVALID_ICON_HANDLE for an icon that is not loaded or is
// a shared resource icon.
BOOL DestroyIcon(HICON icon);
// Draws the icon's picture at its own size with its top-left corner at the
// logical point (x, y), blended over what is there. FALSE with
// ERROR_INVALID_ICON_HANDLE for an unknown icon, ERROR_INVALID_HANDLE for
// an unknown DC; TRUE (and nothing drawn) for an icon without a picture.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);

namespace ui {

void RegisterIconResources(std::span<const UINT> ids);

// Premultiplied 0xAARRGGBB words, top row first, width by height.
using IconPixels = std::shared_ptr<const std::vector<std::uint32_t>>;

struct LoadedIcon {
    HICON handle;
    int width;
    int height;
    bool shared;  // a resource icon
    IconPixels pixels;  // null: no picture
};

class IconTable {
public:
    HICON Add(int width, int height, bool shared, IconPixels pixels = nullptr);
    bool Find(HICON icon, LoadedIcon& out) const;
    bool Remove(HICON icon);
    // Icons loaded from files and not destroyed.
    size_t LiveFileIcons() const;
    void AddResources(std::span<const UINT> ids);
    bool HasResource(UINT id) const;
    HICON ResourceIcon(UINT id);

private:
    mutable std::mutex lock_;
    std::vector<LoadedIcon> icons_;
    std::vector<std::pair<UINT, HICON>> resources_;
    ULONG_PTR next_ = 0x7000;
};

IconTable& MachineIcons(kernel::Machine& machine);

}  // namespace ui
