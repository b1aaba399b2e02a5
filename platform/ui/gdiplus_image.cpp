/*
 * Loads, creates, copies and converts bitmaps, and keeps the colour settings used when images are
 * drawn. Pixels live in a ui::Surface as 32-bit premultiplied values whatever the nominal format,
 * so straight colours are converted on the way in and out. Formats without alpha are kept with the
 * alpha byte at 0xFF. Code that touches rows directly flushes the surface first and marks it dirty
 * after writing, because cairo draws on the same memory. LockBits hands out a private buffer, and
 * UnlockBits carries it back to the surface if the lock was for writing.
 */
#include <algorithm>
#include <cstring>

#include "platform/base/text_conversion.h"
#include "platform/ui/file_api.h"
#include "platform/ui/gdi_objects.h"
#include "platform/ui/gdiplus_internal.h"
#include "platform/ui/image_codec.h"
#include "platform/ui/pixel_format.h"

namespace Gdiplus {
namespace {

struct ErrorRow {
    ui::ImageError error;
    Status status;
};

// Maps decoder errors to GDI+ statuses. A new ImageError needs a row here, or StatusOf reports it
// as GenericError.
constexpr ErrorRow kLoadStatus[] = {
    {ui::ImageError::None, Ok},
    {ui::ImageError::NotFound, Win32Error},
    {ui::ImageError::NotAnImage, UnknownImageFormat},
    {ui::ImageError::Truncated, InvalidParameter},
    {ui::ImageError::Malformed, InvalidParameter},
    {ui::ImageError::Unsupported, NotImplemented},
    {ui::ImageError::TooLarge, OutOfMemory},
};

Status StatusOf(ui::ImageError error) {
    for (const ErrorRow& row : kLoadStatus)
        if (row.error == error) return row.status;
    return GenericError;
}

// Formats without alpha. They still take 32 bits a pixel in the surface, 24bpp included, so this
// decides whether the alpha byte is forced to 0xFF, not how the pixels are laid out.
bool Opaque(PixelFormat format) { return format == PixelFormat32bppRGB || format == PixelFormat24bppRGB; }
// Formats a bitmap can be created in or cloned to. LockBits has its own, narrower list, which
// leaves out 24bpp.
bool Supported(PixelFormat format) {
    return format == PixelFormat32bppARGB || format == PixelFormat32bppPARGB || Opaque(format);
}

// Returns an independent copy of the rectangle, or null if the surface cannot be created. The
// rectangle is not checked here, so callers must make sure it lies inside the source. With opaque
// set, the colour bytes stay as they are and alpha becomes 0xFF: the premultiplied pixel
// 0x80400000 turns into 0xFF400000, the same as laying it over black.
std::shared_ptr<ui::Surface> CopyRect(ui::Surface& from, const Rect& rect, bool opaque) {
    auto copy = ui::Surface::Create(rect.Width, rect.Height);
    if (!copy) return nullptr;
    from.Flush();
    // Row by row, the choice made once: a plain copy moves each row whole
    // (every page's skin images are copies of the decoded ones).
    for (int y = 0; y < rect.Height; ++y) {
        const std::uint32_t* source = from.Row(rect.Y + y) + rect.X;
        std::uint32_t* target = copy->Row(y);
        if (opaque) std::transform(source, source + rect.Width, target, [](std::uint32_t p) { return p | 0xFF000000u; });
        else std::copy_n(source, rect.Width, target);
    }
    copy->MarkDirty();
    return copy;
}

}  // namespace

Image::Image(const WCHAR* filename, BOOL) { Load(filename); }

// The object is returned even when loading fails, so the caller must look at its status and must
// delete it either way. The colour management flag has no effect.
Image* Image::FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement) {
    return new Image(filename, useEmbeddedColorManagement);
}

Image::~Image() = default;

// The surface and format are replaced only after decoding and allocation have succeeded, so a
// failed load leaves the image's earlier contents in place.
Status Image::Load(const WCHAR* filename) {
    if (!ui::GdiplusStarted()) return SetStatus(GdiplusNotInitialized);
    if (filename == nullptr) return SetStatus(InvalidParameter);
    // The file is the machine's, named as the file calls name it: a Windows
    // path that maps into the machine's root. Anything else is not there.
    std::filesystem::path hostPath;
    if (ui::HostPathOf(filename, hostPath) != ERROR_SUCCESS) return SetStatus(Win32Error);
    ui::DecodedImage decoded;
    const ui::ImageError error = ui::LoadImageFile(hostPath.string(), decoded);
    if (error != ui::ImageError::None) return SetStatus(StatusOf(error));
    auto surface = ui::Surface::Create(decoded.width, decoded.height);
    if (!surface) return SetStatus(OutOfMemory);
    // Decoded pixels are packed without gaps, so row 3 of an image 100 wide starts at index 300,
    // while the surface finds its own rows through Row. The values are copied unconverted, so the
    // decoder has to deliver them premultiplied. The cast comes before the multiplication to keep
    // large offsets out of int.
    for (int y = 0; y < decoded.height; ++y)
        std::copy_n(decoded.pixels.begin() + static_cast<std::ptrdiff_t>(y) * decoded.width, decoded.width, surface->Row(y));
    surface->MarkDirty();
    surface_ = std::move(surface);
    format_ = decoded.format == ui::ImageSourceFormat::Argb32   ? PixelFormat32bppARGB
              : decoded.format == ui::ImageSourceFormat::Rgb24 ? PixelFormat24bppRGB
                                                                : PixelFormat32bppRGB;
    return Ok;
}

// The pixels are copied, not shared, so drawing on one image does not change the other. An image
// without a surface gives a clone without one.
Image* Image::Clone() const {
    auto* copy = new Image();
    copy->format_ = format_;
    if (surface_) copy->surface_ = CopyRect(*surface_, Rect(0, 0, surface_->Width(), surface_->Height()), false);
    return copy;
}

UINT Image::GetWidth() const { return surface_ ? static_cast<UINT>(surface_->Width()) : 0; }
UINT Image::GetHeight() const { return surface_ ? static_cast<UINT>(surface_->Height()) : 0; }

Bitmap::Bitmap(const WCHAR* filename, BOOL) { Load(filename); }

Bitmap::Bitmap(INT width, INT height, PixelFormat format) {
    if (!ui::GdiplusStarted()) {
        SetStatus(GdiplusNotInitialized);
        return;
    }
    if (!Supported(format)) {
        SetStatus(NotImplemented);
        return;
    }
    surface_ = ui::Surface::Create(width, height);
    if (!surface_) {
        // Create reports failure only as null, so the sizes are looked at again to choose the
        // status: a width of 0 gives InvalidParameter, a valid size that could not be allocated
        // gives OutOfMemory.
        SetStatus(width < 1 || height < 1 ? InvalidParameter : OutOfMemory);
        return;
    }
    format_ = format;
    // A format without alpha must hold 0xFF in each alpha byte from the start, so such a bitmap
    // begins as opaque black.
    if (Opaque(format)) {
        for (int y = 0; y < height; ++y) std::fill_n(surface_->Row(y), width, 0xFF000000u);
        surface_->MarkDirty();
    }
}

Bitmap::Bitmap(INT width, INT height, Graphics* target) : Bitmap(width, height, PixelFormat32bppPARGB) {
    if (target == nullptr) SetStatus(InvalidParameter);
}

Bitmap::Bitmap(HBITMAP bitmap, HPALETTE) {
    if (!ui::GdiplusStarted()) {
        SetStatus(GdiplusNotInitialized);
        return;
    }
    auto source = ui::Gdi().LookupAs<ui::GdiBitmap>(bitmap, ui::GdiKind::Bitmap);
    if (!source || !source->surface) {
        SetStatus(InvalidParameter);
        return;
    }
    // The pixels are copied, so the caller keeps its handle and may delete it afterwards. Alpha is
    // forced to 0xFF because GDI drawing generally does not maintain that byte.
    surface_ = CopyRect(*source->surface, Rect(0, 0, source->surface->Width(), source->surface->Height()), true);
    format_ = PixelFormat32bppRGB;
    if (!surface_) SetStatus(OutOfMemory);
}

Bitmap* Bitmap::FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement) {
    return new Bitmap(filename, useEmbeddedColorManagement);
}

Bitmap* Bitmap::FromHBITMAP(HBITMAP bitmap, HPALETTE palette) { return new Bitmap(bitmap, palette); }

Image* Bitmap::Clone() const { return Clone(0, 0, static_cast<INT>(GetWidth()), static_cast<INT>(GetHeight()), format_); }

Bitmap* Bitmap::Clone(const Rect& rect, PixelFormat format) const {
    return Clone(rect.X, rect.Y, rect.Width, rect.Height, format);
}

Bitmap* Bitmap::Clone(INT x, INT y, INT width, INT height, PixelFormat format) const {
    // The area must lie wholly inside the bitmap and is refused rather than trimmed: x 60 with
    // width 50 reaches 110, too far for a bitmap 100 wide. The error is recorded on this bitmap,
    // since the caller gets null and has no other object to ask.
    if (!surface_ || x < 0 || y < 0 || width < 1 || height < 1 || x + width > surface_->Width() ||
        y + height > surface_->Height()) {
        SetStatus(InvalidParameter);
        return nullptr;
    }
    if (!Supported(format)) {
        SetStatus(NotImplemented);
        return nullptr;
    }
    auto* copy = new Bitmap();
    copy->format_ = format;
    copy->surface_ = CopyRect(*surface_, Rect(x, y, width, height), Opaque(format));
    if (!copy->surface_) {
        delete copy;
        SetStatus(OutOfMemory);
        return nullptr;
    }
    return copy;
}

Status Bitmap::GetPixel(INT x, INT y, Color* color) const {
    if (color == nullptr || !surface_ || !surface_->Contains(x, y)) return SetStatus(InvalidParameter);
    // Lets cairo finish pending drawing, so that the pixel read from memory is current.
    surface_->Flush();
    *color = Color(ui::UnpremultiplyArgb(surface_->Row(y)[x]));
    return Ok;
}

Status Bitmap::SetPixel(INT x, INT y, const Color& color) {
    if (!surface_ || !surface_->Contains(x, y)) return SetStatus(InvalidParameter);
    // Refused during a lock, because unlocking after a write copies the whole locked area back and
    // would overwrite the new pixel.
    if (lock_.active) return SetStatus(WrongState);
    // A bitmap without alpha ignores the caller's alpha: 0x80FF0000 is stored as 0xFFFF0000.
    const ARGB argb = Opaque(format_) ? (color.GetValue() | 0xFF000000u) : color.GetValue();
    surface_->Flush();
    surface_->Row(y)[x] = ui::PremultiplyArgb(argb);
    surface_->MarkDirty();
    return Ok;
}

// Copies the area into lock_.buffer, converted to the requested format, and points Scan0 at it.
// One lock can be held at a time. The copy is made for write-only locks too, because UnlockBits
// writes the whole area back and pixels the caller leaves alone must keep their values.
Status Bitmap::LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* data) {
    if (!surface_ || data == nullptr) return SetStatus(InvalidParameter);
    if (lock_.active) return SetStatus(WrongState);
    if (flags & ImageLockModeUserInputBuf) return SetStatus(NotImplemented);
    if (format != PixelFormat32bppARGB && format != PixelFormat32bppPARGB && format != PixelFormat32bppRGB)
        return SetStatus(NotImplemented);
    const Rect area = rect != nullptr ? *rect : Rect(0, 0, surface_->Width(), surface_->Height());
    if (area.X < 0 || area.Y < 0 || area.Width < 1 || area.Height < 1 || area.GetRight() > surface_->Width() ||
        area.GetBottom() > surface_->Height())
        return SetStatus(InvalidParameter);
    // The buffer stays with the bitmap between locks: a bitmap locked once a
    // frame allocates once.
    lock_.active = true;
    lock_.rect = area;
    lock_.flags = flags;
    lock_.format = format;
    // Rows are packed at 4 bytes a pixel: a 10 by 4 area takes 40 entries and has a stride of 40
    // bytes. Resizing may move the buffer, so a Scan0 from an earlier lock must not be used again.
    lock_.buffer.resize(static_cast<size_t>(area.Width) * area.Height);
    surface_->Flush();
    // One loop per format, so the pixel loop holds no choice.
    const auto rows = [&](auto convert) {
        for (int y = 0; y < area.Height; ++y) {
            const std::uint32_t* source = surface_->Row(area.Y + y) + area.X;
            std::uint32_t* target = lock_.buffer.data() + static_cast<size_t>(y) * area.Width;
            for (int x = 0; x < area.Width; ++x) target[x] = convert(source[x]);
        }
    };
    // The premultiplied format is the stored form and needs no conversion. The other two are
    // turned into straight colour, and the one without alpha reads as fully opaque.
    if (format == PixelFormat32bppPARGB)
        rows([](std::uint32_t p) { return p; });
    else if (format == PixelFormat32bppARGB)
        rows([](std::uint32_t p) { return ui::UnpremultiplyArgb(p); });
    else
        rows([](std::uint32_t p) { return ui::UnpremultiplyArgb(p) | 0xFF000000u; });
    *data = BitmapData{static_cast<UINT>(area.Width), static_cast<UINT>(area.Height), area.Width * 4, format,
                       lock_.buffer.data(), 0};
    return Ok;
}

Status Bitmap::UnlockBits(BitmapData* data) {
    // The lock is recognised by its Scan0, so the caller must hand that pointer back unchanged.
    // The area and format come from lock_, not from the caller's data. A mismatch returns with the
    // lock still held.
    if (!lock_.active || data == nullptr || data->Scan0 != lock_.buffer.data()) return SetStatus(WrongState);
    // Without the write flag, changes made in the buffer are dropped.
    if (lock_.flags & ImageLockModeWrite) {
        const Rect& area = lock_.rect;
        const auto rows = [&](auto convert) {
            for (int y = 0; y < area.Height; ++y) {
                const std::uint32_t* source = lock_.buffer.data() + static_cast<size_t>(y) * area.Width;
                std::uint32_t* target = surface_->Row(area.Y + y) + area.X;
                for (int x = 0; x < area.Width; ++x) target[x] = convert(source[x]);
            }
        };
        // Through straight colour, so that a premultiplied lock with a
        // channel above its alpha cannot leave an ill-formed pixel.
        const bool straight = lock_.format == PixelFormat32bppPARGB;
        // Either side can lack alpha: writing through a 32bppRGB lock makes the area opaque even
        // in an ARGB bitmap. That branch needs no premultiplying, since at alpha 0xFF straight and
        // premultiplied colours are equal.
        const bool opaque = lock_.format == PixelFormat32bppRGB || Opaque(format_);
        if (opaque)
            rows([straight](std::uint32_t p) { return (straight ? ui::UnpremultiplyArgb(p) : p) | 0xFF000000u; });
        else if (straight)
            rows([](std::uint32_t p) { return ui::PremultiplyArgb(ui::UnpremultiplyArgb(p)); });
        else
            rows([](std::uint32_t p) { return ui::PremultiplyArgb(p); });
        surface_->MarkDirty();
    }
    lock_.active = false;
    return Ok;
}

// Flattens the bitmap onto the background in a new surface and registers that as a GDI bitmap. The
// handle shares no pixels with this object, and the caller must delete it. The output is nulled
// before allocating, so running out of memory leaves no stale handle.
Status Bitmap::GetHBITMAP(const Color& background, HBITMAP* bitmap) const {
    if (bitmap == nullptr || !surface_) return SetStatus(InvalidParameter);
    *bitmap = nullptr;
    auto composed = ui::Surface::Create(surface_->Width(), surface_->Height());
    if (!composed) return SetStatus(OutOfMemory);
    ui::CairoContext context(composed->NewContext());
    ui::SetColorSource(context.get(), background.GetValue());
    // SOURCE stores the background as given instead of blending it with the new surface. OVER then
    // lets it show through wherever the image is not opaque.
    cairo_set_operator(context.get(), CAIRO_OPERATOR_SOURCE);
    cairo_paint(context.get());
    cairo_set_operator(context.get(), CAIRO_OPERATOR_OVER);
    ui::CairoPattern pattern(surface_->NewSourcePattern());
    cairo_set_source(context.get(), pattern.get());
    cairo_paint(context.get());
    // Drawing must be finished and the context released before the surface is handed to the GDI
    // bitmap.
    context.reset();
    *bitmap = static_cast<HBITMAP>(ui::Gdi().Insert(std::make_shared<ui::GdiBitmap>(std::move(composed))));
    return Ok;
}

Status ImageAttributes::SetColorMatrix(const ColorMatrix* matrix, ColorMatrixFlags flags, ColorAdjustType type) {
    if (matrix == nullptr) return SetStatus(InvalidParameter);
    if (flags != ColorMatrixFlagsDefault) return SetStatus(NotImplemented);
    // Adjustments for other kinds, such as pens or brushes, are accepted but not stored. The flags
    // are checked first, so unsupported flags fail whatever the type.
    if (type != ColorAdjustTypeDefault && type != ColorAdjustTypeBitmap) return Ok;  // affects no image
    matrix_ = *matrix;
    hasMatrix_ = true;
    return Ok;
}

Status ImageAttributes::ClearColorMatrix(ColorAdjustType) {
    // Dropping the flag is enough, but the old values stay in matrix_, so readers must check
    // hasMatrix_ first.
    hasMatrix_ = false;
    return Ok;
}

Status ImageAttributes::SetColorKey(const Color& low, const Color& high, ColorAdjustType type) {
    if (type != ColorAdjustTypeDefault && type != ColorAdjustTypeBitmap) return Ok;
    // The two bounds are stored as given, with no check that low lies below high.
    keyLow_ = low;
    keyHigh_ = high;
    hasKey_ = true;
    return Ok;
}

Status ImageAttributes::ClearColorKey(ColorAdjustType) {
    hasKey_ = false;
    return Ok;
}

// Clears both settings whatever the type, leaving the object ready to be filled again.
Status ImageAttributes::Reset(ColorAdjustType) {
    hasMatrix_ = false;
    hasKey_ = false;
    return Ok;
}

}  // namespace Gdiplus
