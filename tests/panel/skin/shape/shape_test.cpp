// The shape: its stops, the gradient's orientation, the box it draws in,
// its fills by pixel and the clip it leaves behind.
#include <gtest/gtest.h>

#include <vector>

#include "panel/skin/skin_shape.h"
#include "tests/panel/skin/support/skin_test_support.h"
#include "tests/panel/skin/support/test_controls.h"

namespace skin_test {
namespace {

// Checks a shape both through its getters, for stops and gradient direction, and through the
// pixels it draws. The pixel tests set the type, fill and colours, let the shape draw into a
// bitmap in memory and probe single points. Alpha tells painted from untouched there, because the
// bitmap starts out transparent. The last test places a shape on a real dialog and reads a
// snapshot instead. Pure red, green and blue let a probe tell from one channel which stop it is
// near.
constexpr Gdiplus::ARGB kShapeRed = 0xFFFF0000, kShapeGreen = 0xFF00FF00, kShapeBlue = 0xFF0000FF;

// Whole ints, as the sum of three channels reaches 765 and gtest would print bytes as characters.
struct ShapeRgb {
    int r, g, b, a;
};

ShapeRgb ShapePixelAt(const Gdiplus::Bitmap& bitmap, int x, int y) {
    Gdiplus::Color color;
    bitmap.GetPixel(x, y, &color);
    return ShapeRgb{color.GetR(), color.GetG(), color.GetB(), color.GetA()};
}

class ShapeTest : public SkinTest {
protected:
    // The shape drawn alone into a transparent width x height bitmap.
    std::unique_ptr<Gdiplus::Bitmap> Render(CxSkinShape& shape, int width, int height) {
        // A new bitmap of this format is all zero, so an alpha of 0 later means that nothing was
        // drawn there. The Graphics is gone by the time the caller reads the pixels.
        auto bitmap = std::make_unique<Gdiplus::Bitmap>(width, height, PixelFormat32bppARGB);
        Gdiplus::Graphics graphics(bitmap.get());
        shape.DrawShape(graphics, RECT{0, 0, width, height});
        return bitmap;
    }
    // A shape of the given declared size, as the markup leaves it.
    static void Size(CxSkinShape& shape, int width, int height) {
        // Gradient points are turned into pixels with this declared size, so it is needed even
        // where nothing is drawn.
        shape.SetWidth(width);
        shape.SetHeight(height);
    }
};

TEST_F(ShapeTest, StopsComeInIncreasingOrder) {
    CxSkinShape shape;
    // An offset must be greater than the last one accepted. After 0.5, a second 0.5 and a 0.3 are
    // both refused and leave the list as it was, so three of the six remain.
    const struct {
        double offset;
        BOOL added;
    } steps[] = {{0.0, TRUE}, {0.5, TRUE}, {0.5, FALSE}, {0.3, FALSE}, {1.0, TRUE}, {1.0, FALSE}};
    for (const auto& step : steps) EXPECT_EQ(shape.AddGradientStop(step.offset, kShapeRed), step.added) << step.offset;
    ASSERT_EQ(shape.GetStopCount(), 3);
    EXPECT_EQ(shape.GetStop(1).offset, 0.5);
}

TEST_F(ShapeTest, TheCentreMovesThreeStopsOnly) {
    // The middle stop goes to the centre and the outer ones 0.4 to either side, held within 0 and
    // 1. A centre of 0.2 gives -0.2, held at 0, then 0.2 and 0.6; a centre of 0.9 gives 0.5, 0.9
    // and 1.3, held at 1. Lists of two or four stops stay unchanged.
    const struct {
        std::vector<double> stops;
        double centre;
        std::vector<double> expected;
    } rows[] = {
        {{0.0, 0.5, 1.0}, 0.2, {0.0, 0.2, 0.6}},
        {{0.0, 0.5, 1.0}, 0.9, {0.5, 0.9, 1.0}},
        {{0.0, 0.5, 1.0}, 0.5, {0.1, 0.5, 0.9}},
        {{0.0, 0.3, 0.6, 1.0}, 0.2, {0.0, 0.3, 0.6, 1.0}},
        {{0.0, 1.0}, 0.2, {0.0, 1.0}},
    };
    for (const auto& row : rows) {
        CxSkinShape shape;
        for (double offset : row.stops) shape.AddGradientStop(offset, kShapeRed);
        shape.SetGradientCenter(row.centre);
        // Stops the test before the loop asks for a stop that does not exist.
        ASSERT_EQ(shape.GetStopCount(), static_cast<int>(row.expected.size()));
        // The offsets are sums of doubles, and 0.2 + 0.4 is not exactly 0.6, hence the tiny
        // tolerance.
        for (size_t i = 0; i < row.expected.size(); ++i)
            EXPECT_NEAR(shape.GetStop(static_cast<int>(i)).offset, row.expected[i], 1e-12) << row.centre << " " << i;
    }
}

TEST_F(ShapeTest, TheGradientRunsVerticallyUnlessItsEndsLieTwoPixelsApart) {
    // Points are fractions of the 100 by 40 size, so an x of 0.52 becomes pixel 52. The horizontal
    // distance alone decides: 50 to 52 makes the gradient horizontal although it also runs 40
    // pixels down.
    const struct {
        double startX, startY, endX, endY;
        POINT start, end;
        bool vertical;
    } rows[] = {
        {0.5, 0.0, 0.5, 1.0, {50, 0}, {50, 40}, true},
        {0.0, 0.5, 1.0, 0.5, {0, 20}, {100, 20}, false},
        {0.5, 0.0, 0.51, 1.0, {50, 0}, {51, 40}, true},   // one pixel across
        {0.5, 0.0, 0.52, 1.0, {50, 0}, {52, 40}, false},  // two
        {0.7, 0.0, 0.68, 1.0, {70, 0}, {68, 40}, false},  // two, leftwards
    };
    for (const auto& row : rows) {
        CxSkinShape shape;
        Size(shape, 100, 40);
        shape.SetGradientStartPoint(row.startX, row.startY);
        shape.SetGradientEndPoint(row.endX, row.endY);
        // POINT has no comparison of its own, so both sides are wrapped in CPoint.
        EXPECT_EQ(CPoint(shape.GetGradientStart()), CPoint(row.start));
        EXPECT_EQ(CPoint(shape.GetGradientEnd()), CPoint(row.end));
        EXPECT_EQ(shape.IsGradientVertical(), row.vertical) << row.endX;
    }
}

// A shape 100 x 50 draws inside (0, 0, 98, 48): the 2-pixel pen straddles
// the box's lines, filled shapes stop at them.
TEST_F(ShapeTest, OutlinesAndFillsKeepToTheBox) {
    // On the right side the pen around x = 98 covers columns 97 and 98, so an outline paints 98
    // and leaves 99 clear. A solid shape ends with column 97 and leaves 98 clear.
    const struct {
        const char* name;
        int type, fill;
        std::vector<POINT> painted, clear;
    } rows[] = {
        {"rectangle outline", CxSkinShape::kRectangle, CxSkinShape::kOutline,
         {{0, 24}, {98, 24}, {50, 0}, {50, 48}}, {{99, 24}, {50, 49}, {50, 24}, {4, 4}}},
        {"ellipse outline", CxSkinShape::kEllipse, CxSkinShape::kOutline,
         {{49, 0}, {49, 48}, {0, 24}, {98, 24}}, {{1, 1}, {97, 47}, {49, 24}, {99, 24}}},
        {"triangle outline", CxSkinShape::kTriangle, CxSkinShape::kOutline,
         {{49, 1}, {49, 48}, {2, 48}, {96, 48}}, {{49, 24}, {5, 5}, {93, 5}, {49, 49}}},
        {"rectangle solid", CxSkinShape::kRectangle, CxSkinShape::kSolid, {{0, 0}, {97, 47}, {50, 24}},
         {{98, 24}, {50, 48}, {99, 49}}},
        {"ellipse solid", CxSkinShape::kEllipse, CxSkinShape::kSolid, {{49, 24}, {3, 24}, {49, 3}},
         {{1, 1}, {97, 1}, {1, 47}, {98, 24}}},
        {"triangle solid", CxSkinShape::kTriangle, CxSkinShape::kSolid, {{49, 40}, {49, 4}, {5, 46}},
         {{5, 5}, {93, 5}, {49, 48}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CxSkinShape shape;
        shape.SetShapeType(row.type);
        shape.SetFillType(row.fill);
        shape.SetSolidColor(kShapeBlue);
        // No size was declared here: the box comes from the rectangle handed to DrawShape.
        const auto bitmap = Render(shape, 100, 50);
        // Smoothed edges may fall short of full alpha, so 200 is enough for a painted point, while
        // a clear one must be exactly 0. Only alpha is compared, not the colour.
        for (POINT p : row.painted) EXPECT_GT(ShapePixelAt(*bitmap, p.x, p.y).a, 200) << p.x << "," << p.y;
        for (POINT p : row.clear) EXPECT_EQ(ShapePixelAt(*bitmap, p.x, p.y).a, 0) << p.x << "," << p.y;
    }
}

TEST_F(ShapeTest, GradientBandsRunFromStopToStop) {
    // The box is 98 by 48, which puts the middle stop at x = 49 or y = 24 and the last painted
    // pixel at 97 or 47. The across step is scaled below: (2, 0) times 20 moves the vertical probe
    // from x = 50 to 90.
    const struct {
        const char* name;
        double endX, endY;
        // Probes along the gradient's axis at its start, its middle stop and its end.
        POINT first, middle, last, across;
    } rows[] = {
        {"vertical", 0.0, 1.0, {50, 0}, {50, 24}, {50, 47}, {2, 0}},
        {"horizontal", 1.0, 0.0, {0, 24}, {49, 24}, {97, 24}, {0, 2}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CxSkinShape shape;
        Size(shape, 100, 50);
        shape.SetFillType(CxSkinShape::kGradient);
        shape.SetGradientStartPoint(0.0, 0.0);
        shape.SetGradientEndPoint(row.endX, row.endY);
        shape.AddGradientStop(0.0, kShapeRed);
        shape.AddGradientStop(0.5, kShapeGreen);
        shape.AddGradientStop(1.0, kShapeBlue);
        const auto bitmap = Render(shape, 100, 50);
        const ShapeRgb first = ShapePixelAt(*bitmap, row.first.x, row.first.y);
        const ShapeRgb middle = ShapePixelAt(*bitmap, row.middle.x, row.middle.y);
        const ShapeRgb last = ShapePixelAt(*bitmap, row.last.x, row.last.y);
        // The limits leave room for the blend, since a probe lies near its stop and not exactly on
        // it.
        EXPECT_GT(first.r, 200);
        EXPECT_LT(first.g, 40);
        EXPECT_GT(middle.g, 200);
        EXPECT_LT(middle.r, 40);
        EXPECT_GT(last.b, 200);
        EXPECT_LT(last.g, 40);
        // Across the axis the colour does not change.
        const ShapeRgb across = ShapePixelAt(*bitmap, row.first.x + row.across.x * 20, row.first.y + row.across.y * 10);
        EXPECT_NEAR(across.r, first.r, 2);
        EXPECT_NEAR(across.g, first.g, 2);
    }
}

TEST_F(ShapeTest, OneStopDrawsNothingAndTheClipIsRestored) {
    CxSkinShape lone;
    lone.SetFillType(CxSkinShape::kGradient);
    lone.AddGradientStop(0.0, kShapeRed);
    // A gradient needs two stops to run between, so even the centre stays transparent.
    EXPECT_EQ(ShapePixelAt(*Render(lone, 40, 40), 20, 20).a, 0);

    CxSkinShape shape;
    Size(shape, 100, 50);
    shape.SetFillType(CxSkinShape::kGradient);
    shape.AddGradientStop(0.0, kShapeRed);
    shape.AddGradientStop(0.5, kShapeGreen);
    shape.AddGradientStop(1.0, kShapeBlue);
    Gdiplus::Bitmap bitmap(100, 50, PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(&bitmap);
    // The caller's clip is smaller than the shape, so it shows both whether the bands respect it
    // and whether it survives the drawing.
    graphics.SetClip(Gdiplus::Rect(0, 0, 30, 30));
    shape.DrawShape(graphics, RECT{0, 0, 100, 50});
    EXPECT_EQ(ShapePixelAt(bitmap, 60, 10).a, 0);  // the bands kept to the caller's clip
    const Gdiplus::SolidBrush white{Gdiplus::Color(0xFFFFFFFF)};
    // Filling everything with white makes the remaining clip visible. Had the shape removed it,
    // (60, 10) would turn white; had a narrower one stayed behind, (10, 10) could keep its
    // gradient colour.
    graphics.FillRectangle(&white, 0, 0, 100, 50);
    const ShapeRgb inside = ShapePixelAt(bitmap, 10, 10);
    EXPECT_EQ(inside.r + inside.g + inside.b, 3 * 255);
    EXPECT_EQ(ShapePixelAt(bitmap, 60, 10).a, 0);
    EXPECT_EQ(ShapePixelAt(bitmap, 10, 40).a, 0);
}

class ShapeOnDialogTest : public DialogTest {};

TEST_F(ShapeOnDialogTest, DrawsAtItsPlaceUnderTheDialog) {
    MakeDialog(200, 120);
    auto* shape = new CxSkinShape;
    shape->SetFillType(CxSkinShape::kSolid);
    shape->SetSolidColor(kShapeRed);
    // The control is 100 by 50, so its box ends at x = 118. The probe at 119 is still within the
    // control's rectangle but must not be red.
    MakeControl(dialog_, {20, 10, 120, 60}, u"shape", shape);
    shape->Redraw(TRUE);
    const ui::Snapshot picture = Snapshot();
    EXPECT_EQ(picture.At(20 + 50, 10 + 20), 0xFFFF0000u);
    EXPECT_NE(picture.At(20 + 99, 10 + 20), 0xFFFF0000u);  // past the box
    EXPECT_NE(picture.At(19, 30), 0xFFFF0000u);
    EXPECT_EQ(shape->GetTypeName(), u"control");
}

}  // namespace
}  // namespace skin_test
