#pragma once
// A surface: the pixels of an offscreen plain surface, a texture level or a
// render target, 32 bits each (0xAARRGGBB, as GDI's BGRA bytes show it).
#include <cstdint>
#include <vector>

#include "platform/ui/d3d/device/com_object.h"

namespace d3d9 {

class Surface final : public ComObject<IDirect3DSurface9> {
public:
    // Null when the size or format is not served.
    static Surface* Create(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, DWORD usage);
    ~Surface() override;

    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;
    HRESULT GetDC(HDC* dc) override;
    HRESULT ReleaseDC(HDC dc) override;

    UINT Width() const { return width_; }
    UINT Height() const { return height_; }
    D3DFORMAT Format() const { return format_; }
    D3DPOOL Pool() const { return pool_; }
    DWORD Usage() const { return usage_; }
    bool Busy() const { return locked_ || dc_ != nullptr; }
    std::uint32_t* Pixels() { return pixels_.data(); }

private:
    Surface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, DWORD usage);
    void EndDc();

    UINT width_, height_;
    D3DFORMAT format_;
    D3DPOOL pool_;
    DWORD usage_;
    std::vector<std::uint32_t> pixels_;
    bool locked_ = false;
    HDC dc_ = nullptr;
    HBITMAP dcBitmap_ = nullptr;
    HGDIOBJ dcOldBitmap_ = nullptr;
    std::uint32_t* dcBits_ = nullptr;
};

// A surface of this instance behind an interface pointer, or null for any other.
Surface* AsSurface(IDirect3DSurface9* surface);

// The largest side and area a resource may have.
inline constexpr UINT kMaxSide = 16384;
inline constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 26;

}  // namespace d3d9
