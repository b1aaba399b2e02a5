#pragma once
// Images and bitmaps (from PNG or BMP files, from a size, from an HBITMAP)
// and the image attributes that recolour them as they are drawn. Pixels are
// held premultiplied; GetPixel, SetPixel and straight-alpha locks convert
// exactly at the edge.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/gdiplus_types.h"

namespace ui {
class Surface;
}

namespace Gdiplus {

class Graphics;

// A file that cannot be opened gives Win32Error, one that is neither PNG nor
// BMP UnknownImageFormat, a truncated or damaged one InvalidParameter, a BMP
// form that is not read (palettes, compression) NotImplemented, and one
// larger than any surface OutOfMemory.
class Image : public StatusHolder {
public:
    explicit Image(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
    static Image* FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
    virtual ~Image();
    virtual Image* Clone() const;

    UINT GetWidth() const;
    UINT GetHeight() const;
    PixelFormat GetPixelFormat() const { return format_; }

    // The pixels; null when the image failed to load.
    const std::shared_ptr<ui::Surface>& Pixels() const { return surface_; }

protected:
    Image() = default;
    Status Load(const WCHAR* filename);

    std::shared_ptr<ui::Surface> surface_;
    PixelFormat format_ = PixelFormat32bppARGB;
};

class Bitmap : public Image {
public:
    explicit Bitmap(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
    Bitmap(INT width, INT height, PixelFormat format = PixelFormat32bppARGB);
    // A bitmap to draw off screen for `target` (premultiplied, like a surface).
    Bitmap(INT width, INT height, Graphics* target);
    // A copy of the bitmap's pixels; as in GDI+ the fourth byte of a 32-bit
    // bitmap is not taken as alpha: the copy is opaque.
    Bitmap(HBITMAP bitmap, HPALETTE palette);
    static Bitmap* FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
    static Bitmap* FromHBITMAP(HBITMAP bitmap, HPALETTE palette);

    Image* Clone() const override;
    Bitmap* Clone(const Rect& rect, PixelFormat format) const;
    Bitmap* Clone(INT x, INT y, INT width, INT height, PixelFormat format) const;

    Status GetPixel(INT x, INT y, Color* color) const;
    Status SetPixel(INT x, INT y, const Color& color);
    // Formats: 32bppARGB (straight), 32bppPARGB (as held), 32bppRGB (opaque).
    Status LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* data);
    Status UnlockBits(BitmapData* data);
    // A new top-down 32-bit bitmap of this one composed over `background`.
    Status GetHBITMAP(const Color& background, HBITMAP* bitmap) const;

private:
    Bitmap() = default;
    struct Lock {
        bool active = false;
        Rect rect;
        UINT flags = 0;
        PixelFormat format = 0;
        std::vector<std::uint32_t> buffer;
    };
    Lock lock_;
};

class ImageAttributes : public StatusHolder {
public:
    ImageAttributes() = default;
    ImageAttributes* Clone() const { return new ImageAttributes(*this); }

    Status SetColorMatrix(const ColorMatrix* matrix, ColorMatrixFlags flags = ColorMatrixFlagsDefault,
                          ColorAdjustType type = ColorAdjustTypeDefault);
    Status ClearColorMatrix(ColorAdjustType type = ColorAdjustTypeDefault);
    // Pixels whose red, green and blue each lie between low's and high's
    // become transparent.
    Status SetColorKey(const Color& low, const Color& high, ColorAdjustType type = ColorAdjustTypeDefault);
    Status ClearColorKey(ColorAdjustType type = ColorAdjustTypeDefault);
    Status Reset(ColorAdjustType type = ColorAdjustTypeDefault);

    const ColorMatrix* Matrix() const { return hasMatrix_ ? &matrix_ : nullptr; }
    bool HasColorKey() const { return hasKey_; }
    Color KeyLow() const { return keyLow_; }
    Color KeyHigh() const { return keyHigh_; }

private:
    ImageAttributes(const ImageAttributes&) = default;
    bool hasMatrix_ = false;
    ColorMatrix matrix_{};
    bool hasKey_ = false;
    Color keyLow_, keyHigh_;
};

}  // namespace Gdiplus
