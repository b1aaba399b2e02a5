/*
 * Stores pixels in system memory and lends them out in two ways. LockRect gives a pointer straight
 * into the pixel array, while GetDC copies the array into a GDI bitmap and EndDc copies it back.
 * Busy() covers both, so only one loan can be open at a time, and each must be ended by its own
 * counterpart.
 */
#include "platform/ui/d3d/device/d3d9_surface.h"

#include <cstring>

namespace d3d9 {
namespace {

LiveSet<Surface, IDirect3DSurface9>& Surfaces() {
    static LiveSet<Surface, IDirect3DSurface9> surfaces;
    return surfaces;
}

bool IsColorFormat(D3DFORMAT format) { return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8; }

}  // namespace

Surface* Surface::Create(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, DWORD usage) {
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return nullptr;
    // The area is a separate limit, multiplied in 64 bits: 8192 x 8192 is exactly 2^26 and passes,
    // while 16384 x 16384 has legal sides but is refused.
    if (std::uint64_t{width} * height > kMaxPixels || !IsColorFormat(format)) return nullptr;
    return new Surface(width, height, format, pool, usage);
}

Surface::Surface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, DWORD usage)
    : width_(width), height_(height), format_(format), pool_(pool), usage_(usage),
      pixels_(std::size_t{width} * height, 0) {
    Surfaces().Insert(this);
}

Surface::~Surface() {
    // A DC still out at destruction is ended here, which frees its GDI objects while the pixel
    // array still exists.
    if (dc_ != nullptr) EndDc();
    Surfaces().Erase(this);
}

Surface* AsSurface(IDirect3DSurface9* surface) {
    return Surfaces().Find(surface);
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
    ORV_D3D9_INJECTED_FAILURE();
    if (desc == nullptr) return D3DERR_INVALIDCALL;
    *desc = D3DSURFACE_DESC{format_, D3DRTYPE_SURFACE, usage_, pool_, D3DMULTISAMPLE_NONE, 0, width_, height_};
    return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD) {
    ORV_D3D9_INJECTED_FAILURE();
    if (locked == nullptr || Busy()) return D3DERR_INVALIDCALL;
    // Default-pool surfaces live on the card: only a lockable render target may be read.
    if (pool_ == D3DPOOL_DEFAULT && (usage_ & D3DUSAGE_RENDERTARGET) == 0) return D3DERR_INVALIDCALL;
    std::size_t offset = 0;
    if (rect != nullptr) {
        // Empty and inverted rectangles fail. Since left and top are not negative and right and
        // bottom exceed them, the casts to unsigned cannot turn a negative value into a large one.
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
            static_cast<std::uint64_t>(rect->right) > width_ || static_cast<std::uint64_t>(rect->bottom) > height_)
            return D3DERR_INVALIDCALL;
        // Counted in pixels: on a surface 100 wide, left 10 and top 2 give 210. The pitch stays
        // that of a full row, 400 bytes, whatever the rectangle.
        offset = static_cast<std::size_t>(rect->top) * width_ + static_cast<std::size_t>(rect->left);
    }
    locked->Pitch = static_cast<INT>(width_ * 4);
    locked->pBits = pixels_.data() + offset;
    locked_ = true;
    return D3D_OK;
}

HRESULT Surface::UnlockRect() {
    ORV_D3D9_INJECTED_FAILURE();
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    return D3D_OK;
}

// The DC draws into a DIB section of its own; its pixels come from the
// surface at GetDC and go back at ReleaseDC.
HRESULT Surface::GetDC(HDC* dc) {
    ORV_D3D9_INJECTED_FAILURE();
    const OrvLibraryImports* imports = Library::Instance().Imports();
    if (dc == nullptr || Busy() || imports == nullptr) return D3DERR_INVALIDCALL;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(width_);
    // A negative height makes the bitmap top-down, matching the row order of pixels_. Rows of
    // 32-bit pixels need no padding either, so one memcpy moves the whole image.
    info.bmiHeader.biHeight = -static_cast<LONG>(height_);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC memory = imports->CreateCompatibleDC(nullptr);
    HBITMAP bitmap = memory == nullptr ? nullptr
                                       : imports->CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // Either step may fail, so whatever was made is freed; no member has been set yet and the
    // surface stays usable.
    if (bitmap == nullptr || bits == nullptr) {
        if (bitmap != nullptr) imports->DeleteObject(bitmap);
        if (memory != nullptr) imports->DeleteDC(memory);
        return D3DERR_INVALIDCALL;
    }
    std::memcpy(bits, pixels_.data(), pixels_.size() * 4);
    // The previous bitmap is kept because EndDc must select it back before it can delete ours.
    dcOldBitmap_ = imports->SelectObject(memory, bitmap);
    dc_ = memory;
    dcBitmap_ = bitmap;
    dcBits_ = static_cast<std::uint32_t*>(bits);
    *dc = memory;
    return D3D_OK;
}

HRESULT Surface::ReleaseDC(HDC dc) {
    ORV_D3D9_INJECTED_FAILURE();
    // Null is tested by itself because dc_ is null when no DC is out, and the two would compare
    // equal.
    if (dc == nullptr || dc != dc_) return D3DERR_INVALIDCALL;
    EndDc();
    return D3D_OK;
}

void Surface::EndDc() {
    const OrvLibraryImports* imports = Library::Instance().Imports();
    // The copy must come first, since deleting the bitmap frees the memory dcBits_ points to.
    std::memcpy(pixels_.data(), dcBits_, pixels_.size() * 4);
    imports->SelectObject(dc_, dcOldBitmap_);
    imports->DeleteObject(dcBitmap_);
    imports->DeleteDC(dc_);
    // Clearing dc_ ends the busy state and keeps the destructor from ending the same DC twice.
    dc_ = nullptr;
    dcBitmap_ = nullptr;
    dcOldBitmap_ = nullptr;
    dcBits_ = nullptr;
}

}  // namespace d3d9
