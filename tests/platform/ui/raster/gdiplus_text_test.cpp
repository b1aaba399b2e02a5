/*
 * Checks GDI+ text by comparing what is measured with what is drawn, and related measurements with
 * each other. Tests that look at pixels draw black text into new transparent bitmaps and reduce
 * them to the bounds of their non-transparent pixels. The others compare ratios, statuses or
 * outline bounds, so no expected glyph sizes are written down. Display dpi is shared state, so the
 * test that changes it builds new bitmaps afterwards.
 */
#include <memory>
#include <string>

#include "platform/ui/display.h"
#include "tests/platform/ui/raster/ui_test_support.h"

namespace {

using namespace Gdiplus;
using ui_test::Held;

using GdiplusText = ui_test::UiTest;

// Bounds are inclusive pixel coordinates, so the width is right - left + 1; all four stay -1 when
// nothing was drawn.
struct Ink {
    int left = -1, right = -1, top = -1, bottom = -1;
};

// Counts a pixel as ink at any alpha above zero, so faint antialiased edges widen the bounds. Rows
// are scanned downwards, so the first inked row fixes top and the last one seen is bottom; columns
// restart on each row and need a real minimum and maximum.
Ink InkOf(Bitmap& bitmap) {
    Ink ink;
    const std::vector<std::uint32_t> pixels = ui_test::AllHeld(bitmap);
    const int width = static_cast<int>(bitmap.GetWidth());
    for (int y = 0; y < static_cast<int>(bitmap.GetHeight()); ++y)
        for (int x = 0; x < width; ++x)
            if (pixels[static_cast<size_t>(y) * width + x] >> 24) {
                // The -1 start value would win a plain minimum, so it is tested for first; right
                // can use max because -1 is below every x.
                if (ink.left < 0 || x < ink.left) ink.left = x;
                ink.right = std::max(ink.right, x);
                if (ink.top < 0) ink.top = y;
                ink.bottom = y;
            }
    return ink;
}

TEST_F(GdiplusText, MeasuredWidthIsTheDrawnWidth) {
    const struct {
        const char16_t* text;
        const char16_t* face;
        REAL points;
        INT style;
    } cases[] = {
        {u"Virtual Surround", u"Tahoma", 10, FontStyleRegular},
        {u"Equalizer 31 Hz", u"Segoe UI", 14, FontStyleBold},
        {u"Microphone boost", u"MS Shell Dlg 2", 9, FontStyleItalic},
        {u"WWW iii", u"Arial", 20, FontStyleBoldItalic},
    };
    for (const auto& c : cases) {
        Font font(c.face, c.points, c.style, UnitPoint);
        ASSERT_EQ(font.GetLastStatus(), Ok) << std::string(c.text, c.text + 3);
        const StringFormat* format = StringFormat::GenericTypographic();
        Bitmap whole(400, 60), parts(400, 60);
        Graphics wholeGraphics(&whole), partsGraphics(&parts);
        SolidBrush black(Color(0xFF000000));
        RectF measured;
        ASSERT_EQ(wholeGraphics.MeasureString(c.text, -1, &font, PointF(10, 10), format, &measured), Ok);
        // The text followed by a marker in one call, and the marker drawn on
        // its own at the measured width: the same pixels.
        const std::u16string withMarker = std::u16string(c.text) + u"|";
        wholeGraphics.DrawString(withMarker.c_str(), -1, &font, PointF(10, 10), format, &black);
        partsGraphics.DrawString(c.text, -1, &font, PointF(10, 10), format, &black);
        partsGraphics.DrawString(u"|", -1, &font, PointF(10 + measured.Width, 10), format, &black);
        // The text is black, so only alpha can differ between the two bitmaps; the largest gap out
        // of 255 is kept.
        int worst = 0;
        const std::vector<std::uint32_t> a = ui_test::AllHeld(whole), b = ui_test::AllHeld(parts);
        for (size_t i = 0; i < a.size(); ++i)
            worst = std::max(worst, std::abs(static_cast<int>(a[i] >> 24) - static_cast<int>(b[i] >> 24)));
        EXPECT_LE(worst, 2) << "face " << std::string(c.face, c.face + 5);

        Bitmap alone(400, 60);
        Graphics(&alone).DrawString(c.text, -1, &font, PointF(10, 10), format, &black);
        const Ink ink = InkOf(alone);
        EXPECT_GE(ink.left, 9);
        EXPECT_LE(ink.right, 10 + measured.Width + 1);
        EXPECT_GT(ink.right - ink.left + 1, measured.Width - font.GetSize());  // only side bearings differ
    }
}

// A sixth of the 12 pixel em on each side is 2 + 2 = 4 extra pixels, which is the 12 / 3 below;
// the height gets no padding.
TEST_F(GdiplusText, DefaultFormatPadsBySixthOfTheEm) {
    Bitmap bitmap(10, 10);
    Graphics graphics(&bitmap);
    Font font(u"Tahoma", 12, FontStyleRegular, UnitPixel);
    RectF typographic, padded;
    graphics.MeasureString(u"Bass", -1, &font, PointF(0, 0), StringFormat::GenericTypographic(), &typographic);
    graphics.MeasureString(u"Bass", -1, &font, PointF(0, 0), &padded);
    EXPECT_NEAR(padded.Width, typographic.Width + 12.0 / 3, 0.01);
    EXPECT_FLOAT_EQ(padded.Height, typographic.Height);
    RectF empty;
    graphics.MeasureString(u"", 0, &font, PointF(3, 4), &empty);
    EXPECT_EQ(empty.Width, 0);
    EXPECT_EQ(empty.Height, 0);
}

// One font object is measured at both resolutions, so its point size has to be turned into pixels
// at measuring time, not when the font is built.
TEST_F(GdiplusText, PointSizesFollowTheDisplayDpi) {
    Font font(u"Tahoma", 12, FontStyleRegular, UnitPoint);
    RectF at96, at120;
    {
        Bitmap bitmap(10, 10);
        Graphics graphics(&bitmap);
        EXPECT_EQ(graphics.GetDpiY(), 96);
        graphics.MeasureString(u"Speaker", -1, &font, PointF(0, 0), StringFormat::GenericTypographic(), &at96);
    }
    // Has to be set before the second bitmap and graphics are created, so that they start out with
    // it; 120 / 96 gives the 1.25 below.
    ui::CurrentDisplay().SetMetrics(1920, 1080, 120);
    {
        Bitmap bitmap(10, 10);
        Graphics graphics(&bitmap);
        graphics.MeasureString(u"Speaker", -1, &font, PointF(0, 0), StringFormat::GenericTypographic(), &at120);
    }
    EXPECT_NEAR(at120.Width / at96.Width, 1.25, 0.001);
    Font pixels(u"Tahoma", 16, FontStyleRegular, UnitPixel);  // 12 points at 96 dpi
    // The dpi is passed in, so the display still being at 120 does not matter: 12 * 96 / 72 = 16
    // pixels for both fonts.
    EXPECT_NEAR(pixels.GetHeight(96.0f) / font.GetHeight(96.0f), 1.0, 0.001);
}

TEST_F(GdiplusText, FamiliesMapWindowsFacesAndReportUnknownOnes) {
    for (const char16_t* face : {u"Tahoma", u"MS Shell Dlg 2", u"Arial", u"Segoe UI", u"Microsoft Sans Serif", u"DejaVu Sans"}) {
        FontFamily family(face);
        EXPECT_EQ(family.GetLastStatus(), Ok);
        EXPECT_TRUE(family.IsAvailable());
        WCHAR name[LF_FACESIZE];
        family.GetFamilyName(name);
        // The name returned is the one asked for, even if another installed font stands in for it.
        EXPECT_EQ(std::u16string(name), std::u16string(face));
    }
    FontFamily unknown(u"No Such Face 7");
    EXPECT_EQ(unknown.GetLastStatus(), FontFamilyNotFound);
    // An unknown face leaves the font failed instead of quietly replaced, and drawing with it is
    // then refused.
    Font fallback(u"No Such Face 7", 10);
    EXPECT_EQ(fallback.GetLastStatus(), FontFamilyNotFound);
    EXPECT_TRUE(FontFamily::GenericSansSerif()->IsAvailable());
    {
        Bitmap target(4, 4);
        SolidBrush black(Color(0xFF000000));
        EXPECT_EQ(Graphics(&target).DrawString(u"x", 1, &fallback, PointF(0, 0), &black), InvalidParameter)
            << "a font that failed is not drawn with";
    }

    // Bold is wider than regular in the same family.
    Bitmap bitmap(10, 10);
    Graphics graphics(&bitmap);
    Font regular(u"Tahoma", 12, FontStyleRegular, UnitPixel), bold(u"Tahoma", 12, FontStyleBold, UnitPixel);
    RectF a, b;
    graphics.MeasureString(u"Lighting", -1, &regular, PointF(0, 0), &a);
    graphics.MeasureString(u"Lighting", -1, &bold, PointF(0, 0), &b);
    EXPECT_GT(b.Width, a.Width);
}

TEST_F(GdiplusText, FontsFromGdiKeepTheirPixelHeight) {
    LOGFONTW logFont{};
    // A negative lfHeight asks for the em height instead of the cell height, so -16 becomes a size
    // of 16.
    logFont.lfHeight = -16;
    logFont.lfWeight = FW_BOLD;
    std::char_traits<char16_t>::copy(logFont.lfFaceName, u"Tahoma", 7);
    HDC dc = CreateCompatibleDC(nullptr);
    Font fromLogFont(dc, &logFont);
    EXPECT_EQ(fromLogFont.GetLastStatus(), Ok);
    EXPECT_EQ(fromLogFont.GetSize(), 16);
    EXPECT_EQ(fromLogFont.GetUnit(), UnitWorld);
    EXPECT_EQ(fromLogFont.GetStyle(), FontStyleBold);
    HFONT gdiFont = CreateFontIndirectW(&logFont);
    HGDIOBJ old = SelectObject(dc, gdiFont);
    // Takes the font selected in the DC at this moment, so the selection has to come first.
    Font fromDc(dc);
    EXPECT_EQ(fromDc.GetSize(), 16);
    // The old font goes back in before the delete, because GDI objects must not be deleted while
    // selected into a DC.
    SelectObject(dc, old);
    DeleteObject(gdiFont);
    DeleteDC(dc);
}

TEST_F(GdiplusText, NoWrapEllipsisStaysInsideItsBox) {
    Font font(u"Tahoma", 14, FontStyleRegular, UnitPixel);
    StringFormat format;
    format.SetFormatFlags(StringFormatFlagsNoWrap);
    format.SetTrimming(StringTrimmingEllipsisCharacter);
    format.SetLineAlignment(StringAlignmentCenter);
    Bitmap bitmap(200, 30);
    Graphics graphics(&bitmap);
    SolidBrush black(Color(0xFF000000));
    const RectF box(10, 0, 80, 30);
    RectF measured;
    INT fitted = 0, lines = 0;
    const char16_t* text = u"Environment effects and more";
    graphics.MeasureString(text, -1, &font, box, &format, &measured, &fitted, &lines);
    EXPECT_LE(measured.Width, 80.01);
    EXPECT_EQ(lines, 1);
    EXPECT_GT(fitted, 3);
    // The text has 28 characters, so fewer means that it was cut.
    EXPECT_LT(fitted, 28);
    graphics.DrawString(text, -1, &font, box, &format, &black);
    const Ink ink = InkOf(bitmap);
    EXPECT_GE(ink.left, 10);
    EXPECT_LE(ink.right, 89);

    // The longest text a text box holds is cut in one pass.
    const std::u16string huge(65533, u'a');
    graphics.MeasureString(huge.c_str(), -1, &font, box, &format, &measured, &fitted, &lines);
    EXPECT_EQ(lines, 1);
    EXPECT_LT(fitted, 20);

    // With wrapping the same box takes several lines.
    StringFormat wrapping;
    // A layout height of 0 sets no lower limit, so all 28 characters fit by running onto further
    // lines.
    graphics.MeasureString(text, -1, &font, RectF(0, 0, 80, 0), &wrapping, &measured, &fitted, &lines);
    EXPECT_GE(lines, 3);
    EXPECT_EQ(fitted, 28);
}

TEST_F(GdiplusText, CentredTextSitsInTheMiddleOfItsBox) {
    Font font(u"Arial", 12, FontStyleRegular, UnitPoint);
    StringFormat format;
    format.SetAlignment(StringAlignmentCenter);
    format.SetLineAlignment(StringAlignmentCenter);
    Bitmap bitmap(120, 40);
    Graphics graphics(&bitmap);
    graphics.SetTextRenderingHint(TextRenderingHintAntiAlias);
    SolidBrush black(Color(0xFF000000));
    graphics.DrawString(u"HOH", -1, &font, RectF(0, 0, 120, 40), &format, &black);
    const Ink ink = InkOf(bitmap);
    // Columns 0 to 119 have their middle at 59.5 and rows 0 to 39 at 19.5. HOH reads the same both
    // ways, so its side bearings balance.
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 59.5, 1.5);
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 19.5, 4);  // capitals sit above the line's centre
}

TEST_F(GdiplusText, StringPathsFollowTheLayout) {
    FontFamily family(u"Tahoma");
    GraphicsPath path;
    // Size 20 is in path units and the null format stands for the default one, which matches the
    // 20 pixel font measured without a format below; the outline has to lie inside that padded
    // box.
    ASSERT_EQ(path.AddString(u"Glow", -1, &family, FontStyleBold, 20, PointF(5, 5), nullptr), Ok);
    EXPECT_GT(path.GetPointCount(), 20);
    RectF bounds;
    path.GetBounds(&bounds);
    Bitmap bitmap(10, 10);
    Font font(&family, 20, FontStyleBold, UnitPixel);
    RectF measured;
    Graphics(&bitmap).MeasureString(u"Glow", -1, &font, PointF(5, 5), &measured);
    EXPECT_GE(bounds.X, measured.X);
    EXPECT_LE(bounds.GetRight(), measured.GetRight());
    EXPECT_GE(bounds.Y, measured.Y);
    EXPECT_LE(bounds.GetBottom(), measured.GetBottom());
}

}  // namespace
