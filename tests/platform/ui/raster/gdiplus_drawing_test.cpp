#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "platform/ui/pixel_format.h"
#include "platform/ui/winuser.h"
#include "tests/platform/ui/raster/ui_test_support.h"

namespace {

using namespace Gdiplus;
using ui_test::Held;
using ui_test::Near;

using GdiplusDrawing = ui_test::UiTest;

std::unique_ptr<Bitmap> Solid(int w, int h, ARGB color) {
    auto bitmap = std::make_unique<Bitmap>(w, h, PixelFormat32bppARGB);
    Graphics(bitmap.get()).Clear(Color(color));
    return bitmap;
}

ColorMatrix AlphaMatrix(REAL alpha) {
    ColorMatrix m{};
    for (int i = 0; i < 5; ++i) m.m[i][i] = 1;
    m.m[3][3] = alpha;
    return m;
}

ColorMatrix GreyHalfMatrix() {
    ColorMatrix m{};
    for (int column = 0; column < 3; ++column) {
        m.m[0][column] = 0.299f;
        m.m[1][column] = 0.587f;
        m.m[2][column] = 0.114f;
    }
    m.m[3][3] = 0.5f;
    m.m[4][4] = 1;
    return m;
}

TEST_F(GdiplusDrawing, ColorMatrixBlendsOverAKnownBackground) {
    const struct {
        const char* name;
        ARGB source;      // straight
        ARGB background;  // straight
        ColorMatrix matrix;
        ARGB expected;  // premultiplied
    } cases[] = {
        {"opaque red at half over blue", 0xFFFF0000, 0xFF0000FF, AlphaMatrix(0.5f), 0xFF800080},
        {"half white at half over black", 0x80FFFFFF, 0xFF000000, AlphaMatrix(0.5f), 0xFF404040},
        {"green at half over nothing", 0xFF00FF00, 0x00000000, AlphaMatrix(0.5f), 0x80008000},
        {"full opacity changes nothing", 0xFF336699, 0xFF000000, AlphaMatrix(1.0f), 0xFF336699},
        {"zero opacity draws nothing", 0xFF336699, 0xFF102030, AlphaMatrix(0.0f), 0xFF102030},
        {"grey at half, as a disabled slider", 0xFFFF0000, 0xFFFFFFFF, GreyHalfMatrix(), 0xFFA5A5A5},
    };
    for (const auto& c : cases) {
        auto image = Solid(4, 4, c.source);
        auto target = Solid(8, 8, c.background);
        ImageAttributes attributes;
        ASSERT_EQ(attributes.SetColorMatrix(&c.matrix), Ok);
        Graphics graphics(target.get());
        ASSERT_EQ(graphics.DrawImage(image.get(), Rect(2, 2, 4, 4), 0, 0, 4, 4, UnitPixel, &attributes), Ok);
        EXPECT_TRUE(Near(Held(*target, 3, 3), c.expected, 1)) << c.name << std::hex << ": " << Held(*target, 3, 3);
        EXPECT_EQ(Held(*target, 1, 1), ui::PremultiplyArgb(c.background)) << c.name;
    }
}

TEST_F(GdiplusDrawing, ColorKeyMakesItsColoursTransparent) {
    Bitmap image(3, 1, PixelFormat32bppARGB);
    image.SetPixel(0, 0, Color(0xFFFF00FF));  // the key
    image.SetPixel(1, 0, Color(0xFF00FF00));
    image.SetPixel(2, 0, Color(0xFFFE01FE));  // inside the key's range
    auto target = Solid(3, 1, 0xFF0000FF);
    ImageAttributes attributes;
    attributes.SetColorKey(Color(0xFFFE00FE), Color(0xFFFF01FF));
    Graphics(target.get()).DrawImage(&image, Rect(0, 0, 3, 1), 0, 0, 3, 1, UnitPixel, &attributes);
    EXPECT_EQ(Held(*target, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(Held(*target, 1, 0), 0xFF00FF00u);
    EXPECT_EQ(Held(*target, 2, 0), 0xFF0000FFu);
}

TEST_F(GdiplusDrawing, GraphicsOnADcHonoursItsViewportOriginAndClip) {
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 40, 40, 1, 32, BI_RGB, 0, 0, 0, 0, 0};  // bottom-up
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, dib);
    SetViewportOrgEx(dc, 10, 10, nullptr);
    {
        Graphics graphics(dc);
        SolidBrush red(Color(0xFFFF0000));
        graphics.FillRectangle(&red, 0, 0, 5, 5);
    }
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0)) << "logical (0, 0) is device (10, 10)";
    SetViewportOrgEx(dc, 0, 0, nullptr);
    EXPECT_EQ(GetPixel(dc, 10, 10), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 14, 14), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 9, 9), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 15, 15), RGB(0, 0, 0));
    const auto* rows = static_cast<const std::uint32_t*>(bits);
    EXPECT_EQ(rows[(39 - 10) * 40 + 10], 0xFFFF0000u) << "bottom-up memory holds row 10 at 29";

    IntersectClipRect(dc, 20, 20, 22, 22);
    {
        Graphics graphics(dc);
        SolidBrush blue(Color(0xFF0000FF));
        graphics.FillRectangle(&blue, 0, 0, 40, 40);
    }
    SelectClipRgn(dc, nullptr);
    EXPECT_EQ(GetPixel(dc, 21, 21), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, 22, 22), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 12, 12), RGB(255, 0, 0));
    SelectObject(dc, old);
    DeleteObject(dib);
    DeleteDC(dc);
}

TEST_F(GdiplusDrawing, ClipStopsDrawingOutsideIt) {
    const ARGB inside = 0xFF00FF00;
    auto target = Solid(12, 12, 0xFF000000);
    Graphics graphics(target.get());
    SolidBrush green{Color(inside)};

    graphics.SetClip(Rect(2, 2, 4, 4));
    graphics.FillRectangle(&green, 0, 0, 12, 12);
    EXPECT_EQ(Held(*target, 2, 2), inside);
    EXPECT_EQ(Held(*target, 5, 5), inside);
    EXPECT_EQ(Held(*target, 6, 6), 0xFF000000u);
    EXPECT_EQ(Held(*target, 1, 3), 0xFF000000u);

    // Saved and restored under a transform, as the shape's gradient bands do.
    graphics.TranslateTransform(6, 0);
    Region saved;
    graphics.GetClip(&saved);
    graphics.SetClip(Rect(0, 8, 2, 2), CombineModeReplace);
    graphics.FillRectangle(&green, 0, 0, 12, 12);
    EXPECT_EQ(Held(*target, 6, 8), inside);
    EXPECT_EQ(Held(*target, 5, 8), 0xFF000000u);
    graphics.SetClip(&saved);
    graphics.ResetTransform();
    SolidBrush white(Color(0xFFFFFFFF));
    graphics.FillRectangle(&white, 0, 0, 12, 12);
    EXPECT_EQ(Held(*target, 3, 3), 0xFFFFFFFFu);
    EXPECT_EQ(Held(*target, 6, 8), inside) << "the restored clip is the first one again";

    // A triangular path clip.
    graphics.ResetClip();
    GraphicsPath triangle;
    const PointF corners[3] = {{0, 0}, {12, 0}, {0, 12}};
    triangle.AddPolygon(corners, 3);
    graphics.SetClip(&triangle);
    graphics.Clear(Color(0xFFFF0000));
    EXPECT_EQ(Held(*target, 1, 1), 0xFFFF0000u);
    EXPECT_EQ(Held(*target, 10, 10), 0xFF000000u) << "outside the triangle and the earlier clips";
}

TEST_F(GdiplusDrawing, LinearGradientRunsFromFirstToLastColour) {
    const struct {
        LinearGradientMode mode;
        bool horizontal;
    } cases[] = {{LinearGradientModeHorizontal, true}, {LinearGradientModeVertical, false}};
    for (const auto& c : cases) {
        auto target = Solid(100, 100, 0);
        Graphics graphics(target.get());
        LinearGradientBrush brush(Rect(0, 0, 100, 100), Color(0xFFFF0000), Color(0xFF0000FF), c.mode);
        graphics.FillRectangle(&brush, 0, 0, 100, 100);
        auto at = [&](int i) { return c.horizontal ? Held(*target, i, 50) : Held(*target, 50, i); };
        EXPECT_TRUE(Near(at(0), 0xFFFF0000, 2)) << std::hex << at(0);
        EXPECT_TRUE(Near(at(50), 0xFF7F0080, 2)) << std::hex << at(50);
        EXPECT_TRUE(Near(at(99), 0xFF0000FF, 2)) << std::hex << at(99);
        // Constant across the gradient.
        EXPECT_EQ(c.horizontal ? Held(*target, 30, 0) : Held(*target, 0, 30), at(30));
    }
}

TEST_F(GdiplusDrawing, RotatedTransformMovesTheRectangleCorner) {
    auto target = Solid(60, 60, 0);
    Graphics graphics(target.get());
    graphics.TranslateTransform(30, 10);
    graphics.RotateTransform(30);
    SolidBrush white(Color(0xFFFFFFFF));
    graphics.FillRectangle(&white, 0, 0, 20, 10);
    Matrix matrix;
    graphics.GetTransform(&matrix);
    // Just inside the far corner (20, 10), and just outside it.
    PointF points[2] = {PointF(19, 9), PointF(21.5f, 11.5f)};
    matrix.TransformPoints(points, 2);
    EXPECT_EQ(Held(*target, static_cast<int>(points[0].X), static_cast<int>(points[0].Y)), 0xFFFFFFFFu);
    EXPECT_EQ(Held(*target, static_cast<int>(points[1].X), static_cast<int>(points[1].Y)), 0u);
    // Where the corner would be without rotation is empty.
    EXPECT_EQ(Held(*target, 49, 19), 0u);
    REAL e[6];
    matrix.GetElements(e);
    EXPECT_NEAR(e[0], std::cos(30 * 3.14159265 / 180), 1e-6);
    EXPECT_NEAR(e[4], 30, 1e-6);
}

TEST_F(GdiplusDrawing, MatrixOrderAndInversion) {
    Matrix prepend, append;
    prepend.Translate(10, 0);
    prepend.Scale(2, 2);  // scale first, then translate
    append.Translate(10, 0);
    append.Scale(2, 2, MatrixOrderAppend);  // translate first, then scale
    PointF p(1, 1), q(1, 1);
    prepend.TransformPoints(&p);
    append.TransformPoints(&q);
    EXPECT_FLOAT_EQ(p.X, 12);
    EXPECT_FLOAT_EQ(q.X, 22);
    ASSERT_EQ(prepend.Invert(), Ok);
    prepend.TransformPoints(&p);
    EXPECT_FLOAT_EQ(p.X, 1);
    EXPECT_FLOAT_EQ(p.Y, 1);
    Matrix singular(0, 0, 0, 0, 1, 1);
    EXPECT_EQ(singular.Invert(), InvalidParameter);
}

TEST_F(GdiplusDrawing, PathsAndRegionsFill) {
    GraphicsPath ellipse;
    ellipse.AddEllipse(RectF(10, 10, 20, 10));
    RectF bounds;
    ellipse.GetBounds(&bounds);
    EXPECT_NEAR(bounds.X, 10, 0.01);
    EXPECT_NEAR(bounds.Width, 20, 0.01);
    EXPECT_NEAR(bounds.Height, 10, 0.01);

    GraphicsPath arc;
    arc.AddArc(0.0f, 0.0f, 40.0f, 40.0f, 270.0f, 90.0f);  // the top-right quarter
    arc.GetBounds(&bounds);
    EXPECT_NEAR(bounds.X, 20, 0.01);
    EXPECT_NEAR(bounds.Y, 0, 0.01);
    EXPECT_NEAR(bounds.GetRight(), 40, 0.01);
    EXPECT_NEAR(bounds.GetBottom(), 20, 0.01);

    auto target = Solid(40, 30, 0);
    Graphics graphics(target.get());
    SolidBrush white(Color(0xFFFFFFFF));
    graphics.FillPath(&white, &ellipse);
    EXPECT_EQ(Held(*target, 20, 15), 0xFFFFFFFFu);
    EXPECT_EQ(Held(*target, 11, 11), 0u);

    GraphicsPath triangle;
    const Point corners[3] = {{0, 29}, {10, 20}, {20, 29}};
    triangle.AddPolygon(corners, 3);
    Region region(&triangle);
    SolidBrush red(Color(0xFFFF0000));
    graphics.FillRegion(&red, &region);
    EXPECT_EQ(Held(*target, 10, 27), 0xFFFF0000u);
    EXPECT_EQ(Held(*target, 2, 21), 0u);
    Region other(Rect(0, 0, 5, 5));
    EXPECT_EQ(region.Union(&other), NotImplemented);
}

TEST_F(GdiplusDrawing, FiguresConnectUntilStartedOrClosedAgain) {
    GraphicsPath path;
    path.AddLine(0, 0, 10, 0);
    path.AddLine(10, 5, 20, 5);  // joined to the open figure by a line
    path.AddBezier(PointF(20, 5), PointF(25, 5), PointF(25, 10), PointF(20, 10));
    const PathData& data = path.Data();
    ASSERT_EQ(data.points.size(), 7u);
    EXPECT_EQ(data.types[0], PathPointTypeStart);
    EXPECT_EQ(data.types[2], PathPointTypeLine);
    EXPECT_EQ(data.types[4], PathPointTypeBezier) << "a curve from the figure's last point adds no line";
    path.CloseFigure();
    EXPECT_EQ(data.types.back(), PathPointTypeBezier | PathPointTypeCloseSubpath);
    path.AddLine(30, 0, 40, 0);
    EXPECT_EQ(data.types[7], PathPointTypeStart) << "a closed figure is not continued";
    path.StartFigure();
    path.AddLine(50, 0, 60, 0);
    EXPECT_EQ(data.types[9], PathPointTypeStart);
    RectF bounds;
    path.GetBounds(&bounds);
    EXPECT_NEAR(bounds.GetRight(), 60, 0.01);
    EXPECT_NEAR(bounds.GetBottom(), 10, 0.01);
    path.Reset();
    EXPECT_EQ(path.GetPointCount(), 0);
}

TEST_F(GdiplusDrawing, DataTakenFromAPathLeavesItEmptyWithItsFillMode) {
    GraphicsPath path(FillModeWinding);
    path.AddRectangle(RectF(1, 2, 3, 4));
    const PathData taken = std::move(path).TakeData();
    ASSERT_EQ(taken.points.size(), 4u);
    EXPECT_EQ(taken.fillMode, FillModeWinding);
    EXPECT_EQ(taken.types[0], PathPointTypeStart);
    EXPECT_EQ(taken.types[3], PathPointTypeLine | PathPointTypeCloseSubpath);
    EXPECT_NEAR(taken.points[2].X, 4, 0.001);
    EXPECT_NEAR(taken.points[2].Y, 6, 0.001);
    EXPECT_EQ(path.GetPointCount(), 0);  // NOLINT(bugprone-use-after-move): taking leaves it empty
    EXPECT_EQ(path.GetFillMode(), FillModeWinding);
    path.AddLine(0, 0, 5, 5);
    EXPECT_EQ(path.Data().types[0], PathPointTypeStart) << "no figure is left open to continue";
}

TEST_F(GdiplusDrawing, PensStrokeLinesAndOutlines) {
    auto target = Solid(20, 20, 0);
    Graphics graphics(target.get());
    Pen pen(Color(0xFF00FF00), 2.0f);
    graphics.DrawLine(&pen, 0, 10, 20, 10);
    EXPECT_EQ(Held(*target, 5, 9), 0xFF00FF00u);
    EXPECT_EQ(Held(*target, 5, 10), 0xFF00FF00u);
    EXPECT_EQ(Held(*target, 5, 12), 0u);
    Pen thin(Color(0xFFFF0000), 1.0f);
    graphics.DrawRectangle(&thin, RectF(2.5f, 2.5f, 5, 5));
    EXPECT_EQ(Held(*target, 2, 4), 0xFFFF0000u);
    EXPECT_EQ(Held(*target, 4, 4), 0u) << "an outline leaves the inside alone";
}

// Pixel centres lie on integer coordinates (the default pixel offset), so a
// one-pixel pen on an integer line covers exactly that pixel row or column,
// smoothed or not, and an outline of (0, 0, w - 1, h - 1) stays inside w x h.
TEST_F(GdiplusDrawing, AOnePixelPenOnAnIntegerLineCoversThatPixel) {
    for (const SmoothingMode smoothing : {SmoothingModeNone, SmoothingModeAntiAlias}) {
        SCOPED_TRACE(smoothing);
        auto target = Solid(10, 10, 0);
        Graphics graphics(target.get());
        graphics.SetSmoothingMode(smoothing);
        const Pen pen(Color(0xFFFF0000), 1.0f);
        graphics.DrawLine(&pen, 5, 0, 5, 10);
        EXPECT_EQ(Held(*target, 4, 3), 0u);
        EXPECT_EQ(Held(*target, 5, 3), 0xFFFF0000u);
        EXPECT_EQ(Held(*target, 6, 3), 0u);

        auto box = Solid(10, 10, 0);
        Graphics boxGraphics(box.get());
        boxGraphics.SetSmoothingMode(smoothing);
        boxGraphics.DrawRectangle(&pen, 0, 0, 9, 9);
        for (const POINT edge : {POINT{0, 5}, POINT{9, 5}, POINT{5, 0}, POINT{5, 9}})
            EXPECT_EQ(Held(*box, edge.x, edge.y), 0xFFFF0000u) << edge.x << "," << edge.y;
        EXPECT_EQ(Held(*box, 1, 5), 0u);
        EXPECT_EQ(Held(*box, 8, 5), 0u);

        // Through a translation the line follows in whole pixels.
        auto moved = Solid(10, 10, 0);
        Graphics movedGraphics(moved.get());
        movedGraphics.SetSmoothingMode(smoothing);
        movedGraphics.TranslateTransform(2, 0);
        movedGraphics.DrawLine(&pen, 5, 0, 5, 10);
        EXPECT_EQ(Held(*moved, 7, 3), 0xFFFF0000u);
        EXPECT_EQ(Held(*moved, 6, 3), 0u);
    }
}

// Fills share the pens' pixel centres: a smoothed fill of (2, 2, 5, 5)
// covers half of columns 2 and 7, the columns its one-pixel outline
// covers, so a shape and its outline meet; unsmoothed, the same fill takes
// the whole columns 2 to 6 as before.
TEST_F(GdiplusDrawing, AFillAndItsOutlineShareThePixelCentres) {
    const struct {
        SmoothingMode smoothing;
        int column;
        BYTE alphaAtLeast;
        BYTE alphaAtMost;
    } rows[] = {
        {SmoothingModeAntiAlias, 1, 0, 0},       {SmoothingModeAntiAlias, 2, 0x70, 0x90},
        {SmoothingModeAntiAlias, 4, 0xFF, 0xFF}, {SmoothingModeAntiAlias, 7, 0x70, 0x90},
        {SmoothingModeAntiAlias, 8, 0, 0},       {SmoothingModeNone, 1, 0, 0},
        {SmoothingModeNone, 2, 0xFF, 0xFF},      {SmoothingModeNone, 6, 0xFF, 0xFF},
        {SmoothingModeNone, 7, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.smoothing) + " column " + std::to_string(row.column));
        auto target = Solid(10, 10, 0);
        Graphics graphics(target.get());
        graphics.SetSmoothingMode(row.smoothing);
        const SolidBrush brush(Color(0xFF00FF00));
        graphics.FillRectangle(&brush, 2, 2, 5, 5);
        const BYTE alpha = static_cast<BYTE>(Held(*target, row.column, 4) >> 24);
        EXPECT_GE(alpha, row.alphaAtLeast);
        EXPECT_LE(alpha, row.alphaAtMost);
    }
    // The outline of the same rectangle lies on the fill's edge columns.
    auto outline = Solid(10, 10, 0);
    Graphics outlineGraphics(outline.get());
    outlineGraphics.SetSmoothingMode(SmoothingModeAntiAlias);
    const Pen pen(Color(0xFFFF0000), 1.0f);
    outlineGraphics.DrawRectangle(&pen, 2, 2, 5, 5);
    EXPECT_EQ(Held(*outline, 2, 4), 0xFFFF0000u);
    EXPECT_EQ(Held(*outline, 7, 4), 0xFFFF0000u);
}

TEST_F(GdiplusDrawing, BitmapPixelsLocksAndConversions) {
    Bitmap bitmap(4, 4, PixelFormat32bppARGB);
    ASSERT_EQ(bitmap.GetLastStatus(), Ok);
    Color color;
    bitmap.GetPixel(0, 0, &color);
    EXPECT_EQ(color.GetValue(), 0u) << "a new bitmap is transparent";
    bitmap.SetPixel(1, 1, Color(0x80FF8040));
    EXPECT_EQ(Held(bitmap, 1, 1), ui::PremultiplyArgb(0x80FF8040));
    bitmap.GetPixel(1, 1, &color);
    EXPECT_TRUE(Near(color.GetValue(), 0x80FF8040, 1));

    BitmapData data{};
    const Rect area(1, 1, 2, 2);
    ASSERT_EQ(bitmap.LockBits(&area, ImageLockModeRead | ImageLockModeWrite, PixelFormat32bppARGB, &data), Ok);
    EXPECT_EQ(bitmap.LockBits(&area, ImageLockModeRead, PixelFormat32bppARGB, &data), WrongState);
    auto* pixels = static_cast<std::uint32_t*>(data.Scan0);
    EXPECT_TRUE(Near(pixels[0], 0x80FF8040, 1));
    pixels[1] = 0x40FFFFFF;  // straight white at quarter alpha
    ASSERT_EQ(bitmap.UnlockBits(&data), Ok);
    EXPECT_EQ(Held(bitmap, 2, 1), 0x40404040u);
    EXPECT_EQ(bitmap.UnlockBits(&data), WrongState);
    const Rect outside(3, 3, 2, 2);
    EXPECT_EQ(bitmap.LockBits(&outside, ImageLockModeRead, PixelFormat32bppARGB, &data), InvalidParameter);

    std::unique_ptr<Bitmap> part(bitmap.Clone(Rect(1, 1, 2, 1), PixelFormat32bppARGB));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetWidth(), 2u);
    EXPECT_EQ(Held(*part, 1, 0), 0x40404040u);

    // To GDI and back: composed over a background, then opaque as GDI+ reads HBITMAPs.
    HBITMAP gdi = nullptr;
    ASSERT_EQ(bitmap.GetHBITMAP(Color(0xFF000000), &gdi), Ok);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, gdi);
    EXPECT_EQ(GetPixel(dc, 2, 1), RGB(0x40, 0x40, 0x40));
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));
    SelectObject(dc, old);
    Bitmap back(gdi, nullptr);
    EXPECT_EQ(back.GetPixelFormat(), PixelFormat32bppRGB);
    EXPECT_EQ(Held(back, 2, 1), 0xFF404040u);
    DeleteDC(dc);
    DeleteObject(gdi);
}

// Each pixel of the copies tells where it came from, so a copy shifted by a
// row or a column, or one that reads a bottom-up bitmap upside down, shows.
std::uint32_t Marked(int x, int y) { return 0x80000000u | static_cast<std::uint32_t>(y << 8 | x); }

struct CopyCase {
    const char* name;
    Rect rect;
    PixelFormat format;
    bool opaque;
};

TEST_F(GdiplusDrawing, CopiesHoldEveryPixelOfTheirRectangle) {
    constexpr int kWidth = 5, kHeight = 4;
    Bitmap bitmap(kWidth, kHeight, PixelFormat32bppPARGB);
    BitmapData data{};
    ASSERT_EQ(bitmap.LockBits(nullptr, ImageLockModeWrite, PixelFormat32bppPARGB, &data), Ok);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            static_cast<std::uint32_t*>(data.Scan0)[y * data.Stride / 4 + x] = Marked(x, y);
    ASSERT_EQ(bitmap.UnlockBits(&data), Ok);

    const CopyCase cases[] = {
        {"whole", Rect(0, 0, kWidth, kHeight), PixelFormat32bppPARGB, false},
        {"inside", Rect(1, 1, 3, 2), PixelFormat32bppPARGB, false},
        {"last column", Rect(4, 0, 1, 4), PixelFormat32bppPARGB, false},
        {"last row, opaque", Rect(0, 3, 5, 1), PixelFormat32bppRGB, true},
        {"whole, opaque", Rect(0, 0, kWidth, kHeight), PixelFormat32bppRGB, true},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Bitmap> copy(bitmap.Clone(c.rect, c.format));
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(copy->GetWidth(), static_cast<UINT>(c.rect.Width));
        ASSERT_EQ(copy->GetHeight(), static_cast<UINT>(c.rect.Height));
        for (int y = 0; y < c.rect.Height; ++y)
            for (int x = 0; x < c.rect.Width; ++x)
                EXPECT_EQ(Held(*copy, x, y), Marked(c.rect.X + x, c.rect.Y + y) | (c.opaque ? 0xFF000000u : 0u))
                    << x << "," << y;
    }

    // A bottom-up DIB read as GDI+ reads HBITMAPs: top row first, opaque.
    const BITMAPINFO info = ui_test::Dib32Info(kWidth, kHeight);
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) static_cast<std::uint32_t*>(bits)[(kHeight - 1 - y) * kWidth + x] = Marked(x, y);
    Bitmap fromDib(dib, nullptr);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) EXPECT_EQ(Held(fromDib, x, y), Marked(x, y) | 0xFF000000u) << x << "," << y;
    DeleteObject(dib);
}

TEST(GdiplusSession, ObjectsNeedStartup) {
    kernel::Machine machine;
    kernel::MachineScope scope(machine);
    Bitmap early(2, 2);
    EXPECT_EQ(early.GetLastStatus(), GdiplusNotInitialized);
    ULONG_PTR token = 0;
    GdiplusStartupInput input;
    ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), Ok);
    Bitmap later(2, 2);
    EXPECT_EQ(later.GetLastStatus(), Ok);
    EXPECT_EQ(later.GetLastStatus(), Ok) << "reading the status clears it";
    GdiplusShutdown(token);
}

}  // namespace
