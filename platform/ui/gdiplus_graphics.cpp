/*
 * Draws images, shapes and text with cairo on the surface behind a DC or an image. The many public
 * overloads convert their arguments and end in a few cores: DrawImageCore, StrokePath,
 * FillPathData, FillRegion and StringCore. Each core asks GraphicsAccess::BeginDraw for a new
 * context that carries the clips, transform, smoothing and compositing of that moment, so cairo
 * settings do not leak from one call to the next. Clips are stored already transformed by the
 * world matrix in force when they were set, and NewContext relies on this when it installs them
 * before the transform. Failures are returned and recorded through SetStatus.
 */
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/ui/display.h"
#include "platform/ui/gdi_objects.h"
#include "platform/ui/gdiplus_internal.h"
#include "platform/ui/pixel_format.h"

namespace Gdiplus {

// What a Graphics draws on. The surface stays null when construction fails, and BeginDraw then
// gives no context, so later drawing calls fail with a status instead of touching memory.
struct Graphics::Target {
    std::shared_ptr<ui::Surface> surface;
    POINT origin{0, 0};              // a DC's viewport origin
    std::optional<RECT> deviceClip;  // a DC's clip, device coordinates
    double dpi = 96;
};

namespace {

// High quality and the bicubic modes share cairo's GOOD filter; modes not listed, the default
// among them, are drawn bilinear.
cairo_filter_t FilterFor(InterpolationMode mode) {
    switch (mode) {
    case InterpolationModeNearestNeighbor: return CAIRO_FILTER_NEAREST;
    case InterpolationModeHighQuality:
    case InterpolationModeBicubic:
    case InterpolationModeHighQualityBilinear:
    case InterpolationModeHighQualityBicubic: return CAIRO_FILTER_GOOD;
    default: return CAIRO_FILTER_BILINEAR;
    }
}

bool Antialiased(SmoothingMode mode) { return mode == SmoothingModeAntiAlias || mode == SmoothingModeHighQuality; }

// Just the two single-bit hints turn smoothing off. ClearType hints get grey smoothing like the
// rest, without subpixel colour.
cairo_antialias_t TextAntialias(TextRenderingHint hint) {
    return (hint == TextRenderingHintSingleBitPerPixel || hint == TextRenderingHintSingleBitPerPixelGridFit)
               ? CAIRO_ANTIALIAS_NONE
               : CAIRO_ANTIALIAS_GRAY;
}

// The opacity when the matrix only scales alpha (what skins use to fade), or
// a negative value when it does more.
double AlphaOnlyScale(const ColorMatrix& m) {
    // Every entry except m[3][3] must equal the identity exactly, the offset row and the last
    // column included. An identity with 0.5 at [3][3] gives 0.5; one that also has 0.1 at [4][0]
    // adds red and gives -1. The clamp keeps a real scale from being taken for that negative
    // answer.
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 5; ++column)
            if (!(row == 3 && column == 3) && m.m[row][column] != (row == column ? 1.0f : 0.0f)) return -1;
    return std::clamp(static_cast<double>(m.m[3][3]), 0.0, 1.0);
}

// Clamps first, since a colour matrix can push a channel outside 0 to 1, then rounds to nearest:
// 0.5 becomes 127.5 and so 128.
std::uint8_t ToChannel(double value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

// The colour key, then the colour matrix, on straight colour, of one
// premultiplied pixel.
std::uint32_t RecolorPixel(std::uint32_t pixel, const ImageAttributes& attributes) {
    // The key bounds and the matrix are meant for straight colour, so the premultiplied pixel is
    // divided by its alpha first. Otherwise a half transparent red of 255 would be compared as
    // about 128.
    const Color c(ui::UnpremultiplyArgb(pixel));
    if (attributes.HasColorKey()) {
        const Color low = attributes.KeyLow(), high = attributes.KeyHigh();
        // Both bounds are inclusive, and red, green and blue must all lie within them; alpha is
        // not looked at. A match becomes fully transparent and skips the matrix.
        if (c.GetR() >= low.GetR() && c.GetR() <= high.GetR() && c.GetG() >= low.GetG() && c.GetG() <= high.GetG() &&
            c.GetB() >= low.GetB() && c.GetB() <= high.GetB())
            return 0;
    }
    const ColorMatrix* matrix = attributes.Matrix();
    // With a colour key alone the original premultiplied value is returned, which avoids rounding
    // losses from converting there and back.
    if (matrix == nullptr) return pixel;
    // The colour is a row vector with a constant 1 at the end, so row 4 of the matrix adds an
    // offset: 0.2 at m[4][0] raises a red of 0 to 51. The fifth column is not worked out because
    // the result has four channels.
    const double v[5] = {c.GetR() / 255.0, c.GetG() / 255.0, c.GetB() / 255.0, c.GetA() / 255.0, 1.0};
    double r[4];
    for (int column = 0; column < 4; ++column) {
        r[column] = 0;
        for (int row = 0; row < 5; ++row) r[column] += v[row] * matrix->m[row][column];
    }
    return ui::PremultiplyArgb(ui::PackArgb(ToChannel(r[3]), ToChannel(r[0]), ToChannel(r[1]), ToChannel(r[2])));
}

// The pixels of `area` of the source recoloured. A skin image holds few
// colours, mostly in runs, and a disabled control's image is recoloured at
// every redraw: each colour is worked out once a call, the answers kept in
// a small table by colour.
std::shared_ptr<ui::Surface> Recolor(ui::Surface& source, const Rect& area, const ImageAttributes& attributes) {
    auto result = ui::Surface::Create(area.Width, area.Height);
    if (!result) return nullptr;
    struct Answer {
        std::uint32_t pixel = 0;
        std::uint32_t recoloured = 0;
        // Tells an unused slot from one that holds pixel 0. Without it a transparent pixel would
        // match an empty slot and skip a matrix that gives it colour or alpha.
        bool known = false;
    };
    constexpr unsigned kAnswerBits = 8;
    std::array<Answer, std::size_t{1} << kAnswerBits> answers{};
    // Pending drawing must reach memory before the rows are read directly, and MarkDirty at the
    // end tells cairo that the result's memory was written behind its back.
    source.Flush();
    for (int y = 0; y < area.Height; ++y) {
        const std::uint32_t* in = source.Row(area.Y + y) + area.X;
        std::uint32_t* out = result->Row(y);
        for (int x = 0; x < area.Width; ++x) {
            // The multiplication wraps at 32 bits, and the top 8 bits pick one of 256 slots. Two
            // colours may fall on the same slot; the stored pixel is compared, so a clash costs a
            // new calculation and never gives a wrong colour.
            Answer& answer = answers[(in[x] * 0x9E3779B1u) >> (32 - kAnswerBits)];
            if (!answer.known || answer.pixel != in[x]) answer = {in[x], RecolorPixel(in[x], attributes), true};
            out[x] = answer.recoloured;
        }
    }
    result->MarkDirty();
    return result;
}

// This and the two helpers below let GraphicsPath build the points, so shapes drawn directly and
// shapes added to a path share the same geometry. TakeData moves the points out of the temporary
// path.
PathData RectanglePath(const RectF& rect) {
    GraphicsPath path;
    path.AddRectangle(rect);
    return std::move(path).TakeData();
}

PathData EllipsePath(const RectF& rect) {
    GraphicsPath path;
    path.AddEllipse(rect);
    return std::move(path).TakeData();
}

// With close set, the last point is joined to the first and the corner there gets a proper join;
// DrawLines leaves the figure open.
PathData PolygonPath(const PointF* points, INT count, bool close) {
    GraphicsPath path;
    path.AddLines(points, count);
    if (close) path.CloseFigure();
    return std::move(path).TakeData();
}

// Bad input gives an empty vector, as a negative count would make an invalid range. The callers
// turn an empty vector into a null pointer, which the PointF overload refuses with
// InvalidParameter.
std::vector<PointF> ToPointF(const Point* points, INT count) {
    return points == nullptr || count < 1 ? std::vector<PointF>() : std::vector<PointF>(points, points + count);
}

}  // namespace

// The origin, clip and resolution are copied here, so later changes to the DC do not reach this
// object. The surface is shared and stays alive as long as the graphics does.
Graphics::Graphics(HDC hdc) : target_(std::make_unique<Target>()) {
    if (!ui::GdiplusStarted()) {
        SetStatus(GdiplusNotInitialized);
        return;
    }
    auto dc = ui::LookupDc(hdc);
    if (!dc) {
        SetStatus(InvalidParameter);
        return;
    }
    target_->surface = dc->Target();
    target_->origin = dc->viewportOrigin;
    target_->deviceClip = dc->clip;
    target_->dpi = ui::CurrentDisplay().Dpi();
    if (!target_->surface) SetStatus(InvalidParameter);
}

// Draws straight into the image's own pixels. There is no viewport origin or device clip, so those
// keep their defaults.
Graphics::Graphics(Image* image) : target_(std::make_unique<Target>()) {
    if (!ui::GdiplusStarted()) {
        SetStatus(GdiplusNotInitialized);
        return;
    }
    if (image == nullptr || !image->Pixels()) {
        SetStatus(InvalidParameter);
        return;
    }
    target_->surface = image->Pixels();
    target_->dpi = ui::CurrentDisplay().Dpi();
}

// Defined here because the unique_ptr must see the complete Target to delete it.
Graphics::~Graphics() = default;

REAL Graphics::GetDpiX() const { return static_cast<REAL>(target_->dpi); }
REAL Graphics::GetDpiY() const { return static_cast<REAL>(target_->dpi); }

namespace {

// A context with the target's clips, the graphics' clip and world transform.
ui::CairoContext NewContext(ui::Surface& surface, const POINT& origin, const std::optional<RECT>& deviceClip,
                            const std::vector<PathData>& clip, bool clipEmpty, const Matrix& world) {
    ui::CairoContext context(surface.NewContext());
    cairo_t* c = context.get();
    // The DC's clip is in device coordinates and so must come before the viewport origin is
    // applied.
    if (deviceClip) {
        cairo_rectangle(c, deviceClip->left, deviceClip->top, deviceClip->right - deviceClip->left,
                        deviceClip->bottom - deviceClip->top);
        cairo_clip(c);
    }
    cairo_translate(c, origin.x, origin.y);
    // An empty clip cannot be told from the path list, since no paths mean no limit. Clipping to a
    // rectangle without area makes the drawing that follows invisible.
    if (clipEmpty) {
        cairo_rectangle(c, 0, 0, 0, 0);
        cairo_clip(c);
    }
    // cairo_clip intersects with the clip so far and clears the path, so the result is the part
    // common to all the paths, each under its own fill rule.
    for (const PathData& path : clip) {
        ui::AppendPath(c, path);
        cairo_set_fill_rule(c, ui::ToFillRule(path.fillMode));
        cairo_clip(c);
    }
    // The world transform comes last because AddClip has already applied it to the clip paths; any
    // earlier and they would be transformed twice.
    const cairo_matrix_t matrix = ui::ToCairoMatrix(world);
    cairo_transform(c, &matrix);
    return context;
}

// The graphics' default pixel offset puts pixel centres on integer
// coordinates, where cairo has their corners: a one-pixel pen at x = 5
// covers pixel 5 exactly, not half of pixels 4 and 5, and a smoothed fill of
// (2, 2, 5, 5) covers half of its edge pixels 2 and 7, where its one-pixel
// outline lies. Strokes and smoothed path fills share the shift, so a shape
// and its outline meet as they do on the system. An aliased fill keeps whole
// pixels: on whole coordinates its edges would fall on the sampled centres,
// and corners give the system's pixels in either row order; so do images,
// regions and clips (the system's are aliased, and an unscaled image lands
// pixel for pixel). Shifted by half a pixel of the target as the system
// counts them (down its rows whatever their order in memory), so a
// transformed path lands as it would on the system.
void OnPixelCentres(cairo_t* c, const cairo_matrix_t& base) {
    cairo_matrix_t shifted;
    cairo_get_matrix(c, &shifted);
    // The offsets are added after scaling and rotation, so the shift stays half a target pixel
    // under any world transform. With an identity base both offsets grow by 0.5; with base.yy at
    // -1, y0 falls by 0.5, which is still down the picture.
    shifted.x0 += 0.5 * (base.xx + base.xy);
    shifted.y0 += 0.5 * (base.yx + base.yy);
    cairo_set_matrix(c, &shifted);
}

}  // namespace

// Reaches the graphics' state from the helpers of this file.
struct GraphicsAccess {
    // A context for one drawing call with the graphics' clips, transform,
    // smoothing and compositing; null when the graphics has no target.
    static ui::CairoContext BeginDraw(const Graphics& graphics, bool onPixelCentres = false) {
        // The caller owns the context and may change it freely, as the next call gets a new one.
        // The pixel centre shift follows NewContext, so it moves the drawing but not the clips
        // installed there.
        const Graphics::Target& target = *graphics.target_;
        if (!target.surface) return nullptr;
        ui::CairoContext context = NewContext(*target.surface, target.origin, target.deviceClip, graphics.clip_,
                                              graphics.clipEmpty_, graphics.world_);
        if (onPixelCentres) OnPixelCentres(context.get(), target.surface->BaseMatrix());
        cairo_set_antialias(context.get(), Antialiased(graphics.smoothing_) ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
        cairo_set_operator(context.get(), graphics.compositing_ == CompositingModeSourceCopy ? CAIRO_OPERATOR_SOURCE
                                                                                            : CAIRO_OPERATOR_OVER);
        return context;
    }
};

Status Graphics::Clear(const Color& color) {
    ui::CairoContext context = GraphicsAccess::BeginDraw(*this);
    if (!context) return SetStatus(InvalidParameter);
    cairo_t* c = context.get();
    // Overrides the compositing mode so that the colour replaces what is there. Under OVER,
    // clearing to a transparent colour would change nothing. The paint still keeps to the clips.
    cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
    ui::SetColorSource(c, color.GetValue());
    cairo_paint(c);
    return Ok;
}

Status Graphics::DrawImage(Image* image, INT x, INT y) {
    // Tested here because the image's size is read before DrawImageCore could refuse a null image.
    if (image == nullptr) return SetStatus(InvalidParameter);
    return DrawImage(image, RectF(static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(image->GetWidth()),
                                  static_cast<REAL>(image->GetHeight())));
}

Status Graphics::DrawImage(Image* image, REAL x, REAL y) {
    if (image == nullptr) return SetStatus(InvalidParameter);
    return DrawImage(image, RectF(x, y, static_cast<REAL>(image->GetWidth()), static_cast<REAL>(image->GetHeight())));
}

Status Graphics::DrawImage(Image* image, INT x, INT y, INT width, INT height) {
    return DrawImage(image, RectF(Rect(x, y, width, height)));
}

Status Graphics::DrawImage(Image* image, REAL x, REAL y, REAL width, REAL height) {
    return DrawImage(image, RectF(x, y, width, height));
}

Status Graphics::DrawImage(Image* image, const Rect& destination) { return DrawImage(image, RectF(destination)); }

// Takes the whole image as the source, so a destination of another size stretches it.
Status Graphics::DrawImage(Image* image, const RectF& destination) {
    if (image == nullptr) return SetStatus(InvalidParameter);
    return DrawImageCore(image, destination,
                         RectF(0, 0, static_cast<REAL>(image->GetWidth()), static_cast<REAL>(image->GetHeight())), nullptr);
}

Status Graphics::DrawImage(Image* image, const Rect& destination, INT sourceX, INT sourceY, INT sourceWidth,
                           INT sourceHeight, Unit sourceUnit, const ImageAttributes* attributes, void*, void*) {
    // Only pixel units are supported for the source rectangle. The two trailing pointers, the
    // abort callback and its data in GDI+, are ignored.
    if (sourceUnit != UnitPixel) return SetStatus(NotImplemented);
    return DrawImageCore(image, RectF(destination), RectF(Rect(sourceX, sourceY, sourceWidth, sourceHeight)), attributes);
}

Status Graphics::DrawImage(Image* image, const RectF& destination, REAL sourceX, REAL sourceY, REAL sourceWidth,
                           REAL sourceHeight, Unit sourceUnit, const ImageAttributes* attributes, void*, void*) {
    if (sourceUnit != UnitPixel) return SetStatus(NotImplemented);
    return DrawImageCore(image, destination, RectF(sourceX, sourceY, sourceWidth, sourceHeight), attributes);
}

// Every DrawImage overload ends here. Colour changes are handled in one of two ways: a plain fade
// goes to cairo as an opacity, while a colour key or any other matrix needs a recoloured copy of
// the pixels.
Status Graphics::DrawImageCore(Image* image, const RectF& destination, const RectF& source,
                               const ImageAttributes* attributes) {
    if (image == nullptr || !image->Pixels()) return SetStatus(InvalidParameter);
    // A rectangle without area draws nothing and is no error. Negative destination sizes go on and
    // mirror the image, whereas a source must have positive sizes.
    if (destination.Width == 0 || destination.Height == 0 || source.Width <= 0 || source.Height <= 0) return Ok;
    std::shared_ptr<ui::Surface> pixels = image->Pixels();
    double alpha = 1.0;
    RectF from = source;
    const ColorMatrix* matrix = attributes != nullptr ? attributes->Matrix() : nullptr;
    const double alphaScale = matrix != nullptr ? AlphaOnlyScale(*matrix) : 1.0;
    // If a key comes together with a matrix that only fades, Recolor applies both and alpha stays
    // 1, so the fade is not applied twice.
    if (attributes != nullptr && (attributes->HasColorKey() || alphaScale < 0)) {
        // Recolour only the pixels the source rectangle reaches.
        const int left = std::clamp(static_cast<int>(std::floor(source.X)) - 1, 0, pixels->Width() - 1);
        const int top = std::clamp(static_cast<int>(std::floor(source.Y)) - 1, 0, pixels->Height() - 1);
        const int right = std::clamp(static_cast<int>(std::ceil(source.GetRight())) + 1, left + 1, pixels->Width());
        const int bottom = std::clamp(static_cast<int>(std::ceil(source.GetBottom())) + 1, top + 1, pixels->Height());
        pixels = Recolor(*pixels, Rect(left, top, right - left, bottom - top), *attributes);
        if (!pixels) return SetStatus(OutOfMemory);
        // The copy starts at (left, top) of the image, so the source rectangle moves by the same
        // amount.
        from.X -= static_cast<REAL>(left);
        from.Y -= static_cast<REAL>(top);
    } else if (alphaScale >= 0) {
        alpha = alphaScale;
    }
    ui::CairoContext context = GraphicsAccess::BeginDraw(*this);
    if (!context) return SetStatus(InvalidParameter);
    cairo_t* c = context.get();
    // Set whatever the smoothing mode is, so the clip below blends the edges of a destination that
    // falls between pixels.
    cairo_set_antialias(c, CAIRO_ANTIALIAS_DEFAULT);
    ui::CairoPattern pattern(pixels->NewSourcePattern());
    // User space to the image's pixels, then to its memory rows.
    const double scaleX = from.Width / destination.Width, scaleY = from.Height / destination.Height;
    cairo_matrix_t toImage, toMemory;
    // A cairo pattern matrix runs from user space to the image, so the scale is source over
    // destination. Drawing a source of width 100 from 0 into x 100 to 300 gives a scale of 0.5 and
    // an offset of -50: x = 100 reads column 0 and x = 300 reads column 100. A negative width
    // makes the scale negative, which mirrors the image.
    cairo_matrix_init(&toImage, scaleX, 0, 0, scaleY, from.X - destination.X * scaleX, from.Y - destination.Y * scaleY);
    const cairo_matrix_t base = pixels->BaseMatrix();
    // cairo_matrix_multiply applies its first operand first: to image pixels, then to rows as they
    // lie in memory.
    cairo_matrix_multiply(&toMemory, &toImage, &base);
    cairo_pattern_set_matrix(pattern.get(), &toMemory);
    cairo_pattern_set_filter(pattern.get(), FilterFor(interpolation_));
    // Repeats the border pixels outward, so that filtering at the image's edge does not mix in
    // transparency and leave a faded rim.
    cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
    cairo_set_source(c, pattern.get());
    cairo_rectangle(c, destination.X, destination.Y, destination.Width, destination.Height);
    // The rectangle becomes a clip, not a fill, because cairo takes an opacity with a paint and
    // not with a fill.
    cairo_clip(c);
    if (alpha < 1.0) cairo_paint_with_alpha(c, alpha);
    else cairo_paint(c);
    return Ok;
}

Status Graphics::SetInterpolationMode(InterpolationMode mode) {
    // An invalid mode is refused and the earlier one stays in force; the smoothing and quality
    // setters do the same.
    if (mode == InterpolationModeInvalid) return SetStatus(InvalidParameter);
    interpolation_ = mode;
    return Ok;
}
Status Graphics::SetSmoothingMode(SmoothingMode mode) {
    if (mode == SmoothingModeInvalid) return SetStatus(InvalidParameter);
    smoothing_ = mode;
    return Ok;
}
Status Graphics::SetCompositingMode(CompositingMode mode) {
    compositing_ = mode;
    return Ok;
}
Status Graphics::SetCompositingQuality(CompositingQuality quality) {
    if (quality == CompositingQualityInvalid) return SetStatus(InvalidParameter);
    compositingQuality_ = quality;  // blending is the same at every quality
    return Ok;
}
Status Graphics::SetTextRenderingHint(TextRenderingHint hint) {
    textHint_ = hint;
    return Ok;
}

Status Graphics::TranslateTransform(REAL dx, REAL dy, MatrixOrder order) { return world_.Translate(dx, dy, order); }
Status Graphics::RotateTransform(REAL angle, MatrixOrder order) { return world_.Rotate(angle, order); }
Status Graphics::ScaleTransform(REAL sx, REAL sy, MatrixOrder order) { return world_.Scale(sx, sy, order); }
Status Graphics::MultiplyTransform(const Matrix* matrix, MatrixOrder order) {
    if (matrix == nullptr) return SetStatus(InvalidParameter);
    return world_.Multiply(matrix, order);
}
// Replaces the world transform for later drawing. Clips already set stay where they are, since
// they were stored transformed.
Status Graphics::SetTransform(const Matrix* matrix) {
    if (matrix == nullptr) return SetStatus(InvalidParameter);
    world_.SetElementsExact(matrix->Elements());
    return Ok;
}
Status Graphics::GetTransform(Matrix* matrix) const {
    if (matrix == nullptr) return SetStatus(InvalidParameter);
    matrix->SetElementsExact(world_.Elements());
    return Ok;
}
Status Graphics::ResetTransform() { return world_.Reset(); }

// All the SetClip overloads end here. The paths arrive by value and are transformed in place,
// which fixes the clip on the target: a clip set at x = 5 under a translation of 10 is stored at
// 15 and stays there when the transform changes.
Status Graphics::AddClip(std::vector<PathData> paths, bool empty, CombineMode mode) {
    for (PathData& path : paths)
        for (PointF& point : path.points) point = world_.Apply(point.X, point.Y);
    switch (mode) {
    case CombineModeReplace:
        clip_ = std::move(paths);
        clipEmpty_ = empty;
        return Ok;
    case CombineModeIntersect:
        // No geometry is worked out: NewContext clips to each path of the list in turn, which
        // gives their intersection. Once empty, the clip stays empty through further intersections
        // until it is replaced or reset.
        clip_.insert(clip_.end(), paths.begin(), paths.end());
        clipEmpty_ = clipEmpty_ || empty;
        return Ok;
    // The other combine modes are refused and leave the clip as it was.
    default: return SetStatus(NotImplemented);
    }
}

Status Graphics::SetClip(const Rect& rect, CombineMode mode) { return SetClip(RectF(rect), mode); }
Status Graphics::SetClip(const RectF& rect, CombineMode mode) {
    // The empty flag must go along, because an empty path list alone would mean an unlimited clip.
    const bool empty = rect.Width <= 0 || rect.Height <= 0;
    std::vector<PathData> paths;  // moved in: a list initialiser would copy the path
    if (!empty) paths.push_back(RectanglePath(rect));
    return AddClip(std::move(paths), empty, mode);
}
Status Graphics::SetClip(const GraphicsPath* path, CombineMode mode) {
    if (path == nullptr) return SetStatus(InvalidParameter);
    return AddClip(std::vector<PathData>(1, path->Data()), false, mode);
}
Status Graphics::SetClip(const Region* region, CombineMode mode) {
    if (region == nullptr) return SetStatus(InvalidParameter);
    return AddClip(region->Paths(), region->Empty(), mode);
}
// Removes the clip set on the graphics; the DC's own clip, kept in the target, still applies.
Status Graphics::ResetClip() {
    clip_.clear();
    clipEmpty_ = false;
    return Ok;
}
// Gives the clip in current world coordinates by undoing the transform: a path stored at x = 15
// comes back at 5 under a translation of 10, and passing the region to SetClip restores it. This
// needs an invertible matrix, so a scale of zero fails.
Status Graphics::GetClip(Region* region) const {
    if (region == nullptr) return SetStatus(InvalidParameter);
    Matrix inverse;
    inverse.SetElementsExact(world_.Elements());
    if (inverse.Invert() != Ok) return SetStatus(InvalidParameter);
    std::vector<PathData> paths = clip_;
    for (PathData& path : paths)
        for (PointF& point : path.points) point = inverse.Apply(point.X, point.Y);
    region->SetPaths(std::move(paths), clipEmpty_);
    return Ok;
}
BOOL Graphics::IsClipEmpty() const { return clipEmpty_; }

// All outlines end here. They take the pixel centre shift whether smoothing is on or not.
Status Graphics::StrokePath(const Pen* pen, const PathData& path) {
    if (pen == nullptr) return SetStatus(InvalidParameter);
    ui::CairoContext context = GraphicsAccess::BeginDraw(*this, true);
    if (!context) return SetStatus(InvalidParameter);
    cairo_t* c = context.get();
    ui::AppendPath(c, path);
    // A pen made from a brush paints with it; otherwise its plain colour is used.
    if (const Brush* brush = pen->GetBrushOrNull()) ui::SetBrushSource(c, *brush);
    else {
        Color color;
        pen->GetColor(&color);
        ui::SetColorSource(c, color.GetValue());
    }
    // A width of zero or less is drawn as 1. Cairo applies the current matrix to the width, so a
    // pen of 2 under a scale of 3 covers 6 pixels.
    cairo_set_line_width(c, pen->GetWidth() > 0 ? pen->GetWidth() : 1.0);
    cairo_set_line_cap(c, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(c, CAIRO_LINE_JOIN_MITER);
    cairo_stroke(c);
    return Ok;
}

// Filled shapes other than regions end here. The pixel centre shift is asked for just when
// smoothing is on, unlike in StrokePath.
Status Graphics::FillPathData(const Brush* brush, const PathData& path) {
    if (brush == nullptr) return SetStatus(InvalidParameter);
    ui::CairoContext context = GraphicsAccess::BeginDraw(*this, Antialiased(smoothing_));
    if (!context) return SetStatus(InvalidParameter);
    cairo_t* c = context.get();
    ui::AppendPath(c, path);
    cairo_set_fill_rule(c, ui::ToFillRule(path.fillMode));
    ui::SetBrushSource(c, *brush);
    cairo_fill(c);
    return Ok;
}

Status Graphics::DrawLine(const Pen* pen, INT x1, INT y1, INT x2, INT y2) {
    return DrawLine(pen, PointF(Point(x1, y1)), PointF(Point(x2, y2)));
}
Status Graphics::DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2) {
    return DrawLine(pen, PointF(x1, y1), PointF(x2, y2));
}
Status Graphics::DrawLine(const Pen* pen, const Point& a, const Point& b) { return DrawLine(pen, PointF(a), PointF(b)); }
Status Graphics::DrawLine(const Pen* pen, const PointF& a, const PointF& b) {
    const PointF points[2] = {a, b};
    return DrawLines(pen, points, 2);
}
Status Graphics::DrawLines(const Pen* pen, const PointF* points, INT count) {
    // A line needs two points. The Point overload passes null for bad input and so is refused here
    // too.
    if (points == nullptr || count < 2) return SetStatus(InvalidParameter);
    return StrokePath(pen, PolygonPath(points, count, false));
}
Status Graphics::DrawLines(const Pen* pen, const Point* points, INT count) {
    const std::vector<PointF> converted = ToPointF(points, count);
    return DrawLines(pen, converted.empty() ? nullptr : converted.data(), count);
}

Status Graphics::DrawRectangle(const Pen* pen, const Rect& rect) { return DrawRectangle(pen, RectF(rect)); }
Status Graphics::DrawRectangle(const Pen* pen, const RectF& rect) { return StrokePath(pen, RectanglePath(rect)); }
Status Graphics::DrawRectangle(const Pen* pen, INT x, INT y, INT width, INT height) {
    return DrawRectangle(pen, RectF(Rect(x, y, width, height)));
}
Status Graphics::DrawRectangle(const Pen* pen, REAL x, REAL y, REAL width, REAL height) {
    return DrawRectangle(pen, RectF(x, y, width, height));
}
Status Graphics::FillRectangle(const Brush* brush, const Rect& rect) { return FillRectangle(brush, RectF(rect)); }
Status Graphics::FillRectangle(const Brush* brush, const RectF& rect) { return FillPathData(brush, RectanglePath(rect)); }
Status Graphics::FillRectangle(const Brush* brush, INT x, INT y, INT width, INT height) {
    return FillRectangle(brush, RectF(Rect(x, y, width, height)));
}
Status Graphics::FillRectangle(const Brush* brush, REAL x, REAL y, REAL width, REAL height) {
    return FillRectangle(brush, RectF(x, y, width, height));
}
Status Graphics::DrawEllipse(const Pen* pen, const Rect& rect) { return DrawEllipse(pen, RectF(rect)); }
Status Graphics::DrawEllipse(const Pen* pen, const RectF& rect) { return StrokePath(pen, EllipsePath(rect)); }
Status Graphics::DrawEllipse(const Pen* pen, INT x, INT y, INT width, INT height) {
    return DrawEllipse(pen, RectF(Rect(x, y, width, height)));
}
Status Graphics::DrawEllipse(const Pen* pen, REAL x, REAL y, REAL width, REAL height) {
    return DrawEllipse(pen, RectF(x, y, width, height));
}
Status Graphics::FillEllipse(const Brush* brush, const Rect& rect) { return FillEllipse(brush, RectF(rect)); }
Status Graphics::FillEllipse(const Brush* brush, const RectF& rect) { return FillPathData(brush, EllipsePath(rect)); }
Status Graphics::FillEllipse(const Brush* brush, INT x, INT y, INT width, INT height) {
    return FillEllipse(brush, RectF(Rect(x, y, width, height)));
}
Status Graphics::FillEllipse(const Brush* brush, REAL x, REAL y, REAL width, REAL height) {
    return FillEllipse(brush, RectF(x, y, width, height));
}
Status Graphics::DrawPolygon(const Pen* pen, const PointF* points, INT count) {
    // Two points are accepted and give a line there and back.
    if (points == nullptr || count < 2) return SetStatus(InvalidParameter);
    return StrokePath(pen, PolygonPath(points, count, true));
}
Status Graphics::DrawPolygon(const Pen* pen, const Point* points, INT count) {
    const std::vector<PointF> converted = ToPointF(points, count);
    return DrawPolygon(pen, converted.empty() ? nullptr : converted.data(), count);
}
Status Graphics::FillPolygon(const Brush* brush, const PointF* points, INT count) {
    if (points == nullptr || count < 2) return SetStatus(InvalidParameter);
    return FillPathData(brush, PolygonPath(points, count, true));
}
Status Graphics::FillPolygon(const Brush* brush, const Point* points, INT count) {
    const std::vector<PointF> converted = ToPointF(points, count);
    return FillPolygon(brush, converted.empty() ? nullptr : converted.data(), count);
}
// The path's own points are stroked, under the graphics' transform; the path itself is not
// changed.
Status Graphics::DrawPath(const Pen* pen, const GraphicsPath* path) {
    if (path == nullptr) return SetStatus(InvalidParameter);
    return StrokePath(pen, path->Data());
}
Status Graphics::FillPath(const Brush* brush, const GraphicsPath* path) {
    if (path == nullptr) return SetStatus(InvalidParameter);
    return FillPathData(brush, path->Data());
}

// A region is the intersection of its paths, so each becomes a further clip and one paint covers
// what is left. Filling them one by one would give their union instead. A region that has no paths
// and is not empty paints everything the graphics' clip allows.
Status Graphics::FillRegion(const Brush* brush, const Region* region) {
    if (brush == nullptr || region == nullptr) return SetStatus(InvalidParameter);
    if (region->Empty()) return Ok;
    ui::CairoContext context = GraphicsAccess::BeginDraw(*this);
    if (!context) return SetStatus(InvalidParameter);
    cairo_t* c = context.get();
    for (const PathData& path : region->Paths()) {
        ui::AppendPath(c, path);
        cairo_set_fill_rule(c, ui::ToFillRule(path.fillMode));
        cairo_clip(c);
    }
    ui::SetBrushSource(c, *brush);
    cairo_paint(c);
    return Ok;
}

// Measures when bounds is given and draws otherwise, so both use the same layout and agree on line
// breaks and positions. The brush is needed just for drawing, and the two counts are written just
// when measuring.
Status Graphics::StringCore(const WCHAR* text, INT length, const Font* font, const RectF& box,
                            const StringFormat* format, const Brush* brush, RectF* bounds, INT* codepointsFitted,
                            INT* linesFilled) const {
    if (text == nullptr || font == nullptr || (brush == nullptr && bounds == nullptr)) return SetStatus(InvalidParameter);
    if (!target_->surface || !font->IsAvailable()) return SetStatus(InvalidParameter);
    // The layout works with an em in pixels, so the font's unit is resolved first: 9 points at 96
    // dpi give 12.
    const double em = ui::EmPixels(font->GetSize(), font->GetUnit(), target_->dpi);
    auto instance = ui::ResolveFont(font->Family(), font->GetStyle(), em);
    if (!instance) return SetStatus(InvalidParameter);
    // A negative length means the text ends at its terminator; otherwise exactly that many UTF-16
    // units are taken.
    const std::u16string_view view = length < 0 ? std::u16string_view(text) : std::u16string_view(text, static_cast<size_t>(length));
    const ui::TextBox textBox{box.X, box.Y, box.Width, box.Height};
    const ui::TextLayout layout = ui::LayOutText(*instance, view, textBox, ui::OptionsFor(format, em));
    if (bounds != nullptr) {
        *bounds = view.empty() ? RectF(box.X, box.Y, 0, 0)
                               : RectF(static_cast<REAL>(layout.left), static_cast<REAL>(layout.top),
                                       static_cast<REAL>(layout.width), static_cast<REAL>(layout.height));
        // Receives a count of UTF-16 code units, so a character outside the basic plane counts as
        // two.
        if (codepointsFitted != nullptr) *codepointsFitted = layout.codeUnitsFitted;
        if (linesFilled != nullptr) *linesFilled = layout.linesFilled;
        return Ok;
    }
    // The surface was tested above, which is the case BeginDraw answers with null.
    ui::CairoContext context = GraphicsAccess::BeginDraw(*this);
    cairo_t* c = context.get();
    // The overloads that take an origin pass a box of zero size, so their text is not cut off. A
    // box with an area clips unless the format says otherwise.
    if (box.Width > 0 && box.Height > 0 && !ui::NoClip(format)) {
        cairo_rectangle(c, box.X, box.Y, box.Width, box.Height);
        cairo_clip(c);
    }
    ui::SetBrushSource(c, *brush);
    ui::DrawTextLayout(c, *instance, layout, (font->GetStyle() & FontStyleUnderline) != 0,
                       (font->GetStyle() & FontStyleStrikeout) != 0, TextAntialias(textHint_));
    return Ok;
}

// Lays the text out as StringCore does and gives each range one rectangle around its clusters. The
// caller provides at least as many regions as the format has ranges; any beyond that are left
// alone.
Status Graphics::MeasureCharacterRanges(const WCHAR* text, INT length, const Font* font, const RectF& layoutRect,
                                        const StringFormat* format, INT regionCount, Region* regions) const {
    if (text == nullptr || font == nullptr || format == nullptr || regions == nullptr) return SetStatus(InvalidParameter);
    const std::vector<CharacterRange>& ranges = format->MeasurableCharacterRanges();
    if (regionCount < static_cast<INT>(ranges.size())) return SetStatus(InvalidParameter);
    if (!target_->surface || !font->IsAvailable()) return SetStatus(InvalidParameter);
    const double em = ui::EmPixels(font->GetSize(), font->GetUnit(), target_->dpi);
    auto instance = ui::ResolveFont(font->Family(), font->GetStyle(), em);
    if (!instance) return SetStatus(InvalidParameter);
    const std::u16string_view view = length < 0 ? std::u16string_view(text) : std::u16string_view(text, static_cast<size_t>(length));
    // All ranges are checked before the first region is written, so a bad range leaves the regions
    // unchanged.
    for (const CharacterRange& range : ranges)
        if (range.First < 0 || range.Length < 0 || range.First + range.Length > static_cast<INT>(view.size()))
            return SetStatus(InvalidParameter);
    ui::TextOptions options = ui::OptionsFor(format, em);
    // Asks the layout for the position of each cluster, which the loops below read.
    options.placeClusters = true;
    const ui::TextLayout layout =
        ui::LayOutText(*instance, view, ui::TextBox{layoutRect.X, layoutRect.Y, layoutRect.Width, layoutRect.Height}, options);
    // The total height shared evenly: three lines in 48 pixels give 16 each. The test avoids
    // dividing by zero when nothing was laid out.
    const double lineHeight = layout.lines.empty() ? 0 : layout.height / static_cast<double>(layout.lines.size());
    for (size_t r = 0; r < ranges.size(); ++r) {
        const int first = ranges[r].First, end = ranges[r].First + ranges[r].Length;
        double left = 0, right = 0, top = 0, bottom = 0;
        bool any = false;
        for (const ui::LaidLine& line : layout.lines)
            for (const ui::PlacedCluster& cluster : line.clusters) {
                // Both spans leave out their end. For a range of 3 units from unit 2, a cluster at
                // unit 5 is skipped, while one that starts at 1 and holds 2 units overlaps and
                // counts whole, since a cluster is not split.
                if (cluster.unit >= end || cluster.unit + cluster.units <= first) continue;
                // The first match sets the bounds and later ones widen them; starting from the
                // zeros would pull the rectangle towards the origin. A range over several lines
                // gets one rectangle from the top of its first line to the bottom of its last.
                left = any ? std::min(left, cluster.x) : cluster.x;
                right = any ? std::max(right, cluster.x + cluster.width) : cluster.x + cluster.width;
                top = any ? std::min(top, line.top) : line.top;
                bottom = any ? std::max(bottom, line.top + lineHeight) : line.top + lineHeight;
                any = true;
            }
        Region& region = regions[r];
        // A range with no cluster laid out, such as text that was trimmed away, gets an empty
        // region and not a default one.
        if (!any) region.MakeEmpty();
        else region = Region(RectF(static_cast<REAL>(left), static_cast<REAL>(top), static_cast<REAL>(right - left),
                                   static_cast<REAL>(bottom - top)));
    }
    return Ok;
}

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin, const Brush* brush) {
    return DrawString(text, length, font, origin, nullptr, brush);
}
Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                            const StringFormat* format, const Brush* brush) {
    if (brush == nullptr) return SetStatus(InvalidParameter);
    return StringCore(text, length, font, RectF(origin.X, origin.Y, 0, 0), format, brush, nullptr, nullptr, nullptr);
}
Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const RectF& layoutRect,
                            const StringFormat* format, const Brush* brush) {
    if (brush == nullptr) return SetStatus(InvalidParameter);
    return StringCore(text, length, font, layoutRect, format, brush, nullptr, nullptr, nullptr);
}
Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                               RectF* bounds) const {
    return MeasureString(text, length, font, origin, nullptr, bounds);
}
Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                               const StringFormat* format, RectF* bounds) const {
    // The bounds pointer is what makes StringCore measure, so it is required here.
    if (bounds == nullptr) return SetStatus(InvalidParameter);
    return StringCore(text, length, font, RectF(origin.X, origin.Y, 0, 0), format, nullptr, bounds, nullptr, nullptr);
}
Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& layoutRect,
                               const StringFormat* format, RectF* bounds, INT* codepointsFitted,
                               INT* linesFilled) const {
    if (bounds == nullptr) return SetStatus(InvalidParameter);
    return StringCore(text, length, font, layoutRect, format, nullptr, bounds, codepointsFitted, linesFilled);
}
Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const SizeF& layoutArea,
                               const StringFormat* format, SizeF* size, INT* codepointsFitted,
                               INT* linesFilled) const {
    if (size == nullptr) return SetStatus(InvalidParameter);
    // Measures in a box at the origin and hands on just the size. On failure the size is still
    // written, from the untouched bounds.
    RectF bounds;
    const Status status = MeasureString(text, length, font, RectF(0, 0, layoutArea.Width, layoutArea.Height), format,
                                        &bounds, codepointsFitted, linesFilled);
    *size = SizeF(bounds.Width, bounds.Height);
    return status;
}

// Without a graphics the display's resolution is used, the same value a Graphics takes when it is
// built.
REAL Font::GetHeight(const Graphics* graphics) const {
    return GetHeight(graphics != nullptr ? graphics->GetDpiY() : static_cast<REAL>(ui::CurrentDisplay().Dpi()));
}

}  // namespace Gdiplus
