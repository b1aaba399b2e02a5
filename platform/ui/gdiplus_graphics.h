/*
 * Draws images, shapes and text onto one target, chosen when the graphics is made from a device
 * context or an image. Settings work as standing state: the world transform, the clip and the mode
 * fields stay in force until another call changes them. Rectangles and points arrive in integer
 * and floating-point overloads, while the private helpers take RectF and PathData. The clip is
 * held in page coordinates, apart from the world transform, so the order of transform calls and
 * clip calls matters.
 */
#pragma once
// Drawing on an image or a device context. A graphics on a DC draws into the
// DC's surface with the DC's viewport origin and clip rectangle as they are
// when the graphics is made, as GDI+ takes them.
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/gdiplus_brush.h"
#include "platform/ui/gdiplus_font.h"
#include "platform/ui/gdiplus_image.h"
#include "platform/ui/gdiplus_matrix.h"
#include "platform/ui/gdiplus_path.h"
#include "platform/ui/gdiplus_types.h"

namespace Gdiplus {

class Graphics : public StatusHolder {
public:
    explicit Graphics(HDC hdc);
    explicit Graphics(Image* image);
    // Both factories hand over a new object that the caller must delete. Plain new does not return
    // null, so a null test on the result says nothing about whether the graphics is usable; ask
    // for its status instead.
    static Graphics* FromHDC(HDC hdc) { return new Graphics(hdc); }
    static Graphics* FromImage(Image* image) { return new Graphics(image); }
    // Defined out of line because Target is only declared in this header. The unique_ptr needs the
    // complete type to delete it, so a destructor defined here would not compile where Target is
    // unknown.
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    REAL GetDpiX() const;
    REAL GetDpiY() const;

    Status Clear(const Color& color);

    // The INT and REAL overloads match equally well when argument types are mixed:
    // DrawImage(image, 1, 2.0f) is ambiguous and does not compile. Two double literals are
    // ambiguous too, so write both coordinates as ints or both as floats.
    Status DrawImage(Image* image, INT x, INT y);
    Status DrawImage(Image* image, REAL x, REAL y);
    Status DrawImage(Image* image, INT x, INT y, INT width, INT height);
    Status DrawImage(Image* image, REAL x, REAL y, REAL width, REAL height);
    Status DrawImage(Image* image, const Rect& destination);
    Status DrawImage(Image* image, const RectF& destination);
    // The callback is a plain void pointer, and standard C++ does not convert a function pointer
    // to that implicitly, so a caller that has a callback must cast it.
    Status DrawImage(Image* image, const Rect& destination, INT sourceX, INT sourceY, INT sourceWidth,
                     INT sourceHeight, Unit sourceUnit, const ImageAttributes* attributes = nullptr,
                     void* callback = nullptr, void* callbackData = nullptr);
    Status DrawImage(Image* image, const RectF& destination, REAL sourceX, REAL sourceY, REAL sourceWidth,
                     REAL sourceHeight, Unit sourceUnit, const ImageAttributes* attributes = nullptr,
                     void* callback = nullptr, void* callbackData = nullptr);

    Status SetInterpolationMode(InterpolationMode mode);
    InterpolationMode GetInterpolationMode() const { return interpolation_; }
    Status SetSmoothingMode(SmoothingMode mode);
    SmoothingMode GetSmoothingMode() const { return smoothing_; }
    Status SetCompositingMode(CompositingMode mode);
    CompositingMode GetCompositingMode() const { return compositing_; }
    Status SetCompositingQuality(CompositingQuality quality);
    CompositingQuality GetCompositingQuality() const { return compositingQuality_; }
    Status SetTextRenderingHint(TextRenderingHint hint);
    TextRenderingHint GetTextRenderingHint() const { return textHint_; }

    // With the default prepend order, GDI+ applies the newest transform to a point first. After
    // TranslateTransform(10, 0) and then ScaleTransform(2, 2), the point (1, 1) is scaled to (2,
    // 2) and then moved to (12, 2). With append on the second call it would be moved to (11, 1)
    // and then scaled to (22, 2).
    Status TranslateTransform(REAL dx, REAL dy, MatrixOrder order = MatrixOrderPrepend);
    // The angle is in degrees, as GDI+ takes it, not in radians.
    Status RotateTransform(REAL angle, MatrixOrder order = MatrixOrderPrepend);
    Status ScaleTransform(REAL sx, REAL sy, MatrixOrder order = MatrixOrderPrepend);
    Status MultiplyTransform(const Matrix* matrix, MatrixOrder order = MatrixOrderPrepend);
    Status SetTransform(const Matrix* matrix);
    Status GetTransform(Matrix* matrix) const;
    Status ResetTransform();

    // The default mode replaces the clip in force. Code that means to narrow a caller's clip must
    // pass CombineModeIntersect or use IntersectClip.
    Status SetClip(const Rect& rect, CombineMode mode = CombineModeReplace);
    Status SetClip(const RectF& rect, CombineMode mode = CombineModeReplace);
    Status SetClip(const GraphicsPath* path, CombineMode mode = CombineModeReplace);
    Status SetClip(const Region* region, CombineMode mode = CombineModeReplace);
    Status IntersectClip(const Rect& rect) { return SetClip(rect, CombineModeIntersect); }
    Status IntersectClip(const RectF& rect) { return SetClip(rect, CombineModeIntersect); }
    Status ResetClip();
    Status GetClip(Region* region) const;
    BOOL IsClipEmpty() const;

    Status DrawLine(const Pen* pen, INT x1, INT y1, INT x2, INT y2);
    Status DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
    Status DrawLine(const Pen* pen, const Point& a, const Point& b);
    Status DrawLine(const Pen* pen, const PointF& a, const PointF& b);
    // The count is the number of points, not of segments or bytes. A pointer carries no length, so
    // the caller must keep at least that many points behind it.
    Status DrawLines(const Pen* pen, const PointF* points, INT count);
    Status DrawLines(const Pen* pen, const Point* points, INT count);
    Status DrawRectangle(const Pen* pen, const Rect& rect);
    Status DrawRectangle(const Pen* pen, const RectF& rect);
    Status DrawRectangle(const Pen* pen, INT x, INT y, INT width, INT height);
    Status DrawRectangle(const Pen* pen, REAL x, REAL y, REAL width, REAL height);
    Status FillRectangle(const Brush* brush, const Rect& rect);
    Status FillRectangle(const Brush* brush, const RectF& rect);
    Status FillRectangle(const Brush* brush, INT x, INT y, INT width, INT height);
    Status FillRectangle(const Brush* brush, REAL x, REAL y, REAL width, REAL height);
    Status DrawEllipse(const Pen* pen, const Rect& rect);
    Status DrawEllipse(const Pen* pen, const RectF& rect);
    Status DrawEllipse(const Pen* pen, INT x, INT y, INT width, INT height);
    Status DrawEllipse(const Pen* pen, REAL x, REAL y, REAL width, REAL height);
    Status FillEllipse(const Brush* brush, const Rect& rect);
    Status FillEllipse(const Brush* brush, const RectF& rect);
    Status FillEllipse(const Brush* brush, INT x, INT y, INT width, INT height);
    Status FillEllipse(const Brush* brush, REAL x, REAL y, REAL width, REAL height);
    Status DrawPolygon(const Pen* pen, const PointF* points, INT count);
    Status DrawPolygon(const Pen* pen, const Point* points, INT count);
    Status FillPolygon(const Brush* brush, const PointF* points, INT count);
    Status FillPolygon(const Brush* brush, const Point* points, INT count);
    Status DrawPath(const Pen* pen, const GraphicsPath* path);
    Status FillPath(const Brush* brush, const GraphicsPath* path);
    Status FillRegion(const Brush* brush, const Region* region);

    Status DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin, const Brush* brush);
    Status DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                      const StringFormat* format, const Brush* brush);
    Status DrawString(const WCHAR* text, INT length, const Font* font, const RectF& layoutRect,
                      const StringFormat* format, const Brush* brush);
    Status MeasureString(const WCHAR* text, INT length, const Font* font, const PointF& origin, RectF* bounds) const;
    Status MeasureString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                         const StringFormat* format, RectF* bounds) const;
    Status MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& layoutRect,
                         const StringFormat* format, RectF* bounds, INT* codepointsFitted = nullptr,
                         INT* linesFilled = nullptr) const;
    Status MeasureString(const WCHAR* text, INT length, const Font* font, const SizeF& layoutArea,
                         const StringFormat* format, SizeF* size, INT* codepointsFitted = nullptr,
                         INT* linesFilled = nullptr) const;
    // The area each of the format's measurable ranges takes as drawn (on
    // each line, from its first to its last piece).
    Status MeasureCharacterRanges(const WCHAR* text, INT length, const Font* font, const RectF& layoutRect,
                                  const StringFormat* format, INT regionCount, Region* regions) const;

private:
    // GraphicsAccess can reach the private members, so renaming them or changing their meaning
    // affects it as well as this class.
    friend struct GraphicsAccess;
    struct Target;
    Status DrawImageCore(Image* image, const RectF& destination, const RectF& source, const ImageAttributes* attributes);
    Status StrokePath(const Pen* pen, const PathData& path);
    Status FillPathData(const Brush* brush, const PathData& path);
    // Const so that the const MeasureString overloads can call it. It takes a brush as well as the
    // result pointers, so its parameters cover both drawing and measuring.
    Status StringCore(const WCHAR* text, INT length, const Font* font, const RectF& box, const StringFormat* format,
                      const Brush* brush, RectF* bounds, INT* codepointsFitted, INT* linesFilled) const;
    // The paths are taken by value, so a caller can move a list in. The separate empty flag states
    // outright that the new area holds nothing, which a list without paths would leave unclear.
    Status AddClip(std::vector<PathData> paths, bool empty, CombineMode mode);

    std::unique_ptr<Target> target_;
    Matrix world_;
    // Being past the world transform, a stored clip does not move when the transform changes
    // later. A clip from x 0 to 10 set under a translation of 5 is held as 5 to 15, and stays
    // there after ResetTransform.
    std::vector<PathData> clip_;  // in page coordinates (after the world transform)
    // Tells a clip that lets nothing through from having no clip. Both can have no paths in clip_,
    // and a new graphics starts with no paths and this flag false.
    bool clipEmpty_ = false;
    InterpolationMode interpolation_ = InterpolationModeBilinear;
    SmoothingMode smoothing_ = SmoothingModeNone;
    CompositingMode compositing_ = CompositingModeSourceOver;
    CompositingQuality compositingQuality_ = CompositingQualityDefault;
    TextRenderingHint textHint_ = TextRenderingHintSystemDefault;
};

}  // namespace Gdiplus
