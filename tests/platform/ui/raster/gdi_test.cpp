#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/display.h"
#include "platform/ui/winuser.h"
#include "tests/platform/ui/raster/ui_test_support.h"

namespace {

// A memory DC holding a 32-bit DIB section.
struct Canvas {
    Canvas(int w, int h, bool topDown = true) : width(w), height(h), dc(CreateCompatibleDC(nullptr)) {
        BITMAPINFO info{};
        info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, topDown ? -h : h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* pixels = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
        bits = static_cast<std::uint32_t*>(pixels);
        previous = SelectObject(dc, bitmap);
        memoryRowOfTop = topDown ? 0 : h - 1;
        rowStep = topDown ? 1 : -1;
    }
    ~Canvas() {
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    // Pixel (x, y) counted from the top, read through the bits pointer.
    std::uint32_t At(int x, int y) const { return bits[(memoryRowOfTop + rowStep * y) * width + x]; }
    int InkColumns(int& first, int& last) const {
        first = width, last = -1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if ((At(x, y) & 0xFFFFFF) != 0xFFFFFF) first = std::min(first, x), last = std::max(last, x);
        return last - first + 1;
    }
    void Fill(COLORREF color) {
        HBRUSH brush = CreateSolidBrush(color);
        RECT all{0, 0, width, height};
        FillRect(dc, &all, brush);
        DeleteObject(brush);
    }

    int width, height;
    HDC dc;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    std::uint32_t* bits = nullptr;
    int memoryRowOfTop = 0, rowStep = 1;
};

using GdiTest = ui_test::UiTest;

TEST_F(GdiTest, DibSectionsShowRowsInTheirOrder) {
    for (bool topDown : {true, false}) {
        Canvas canvas(4, 3, topDown);
        ASSERT_NE(canvas.bits, nullptr);
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        RECT topRow{0, 0, 4, 1};
        FillRect(canvas.dc, &topRow, red);
        DeleteObject(red);
        // A bottom-up section keeps the top row last in memory.
        const std::uint32_t* firstInMemory = canvas.bits;
        const std::uint32_t* lastInMemory = canvas.bits + 4 * 2;
        EXPECT_EQ(topDown ? firstInMemory[0] : lastInMemory[0], 0xFFFF0000u) << topDown;
        EXPECT_EQ(topDown ? lastInMemory[0] : firstInMemory[0], 0u) << topDown;
        EXPECT_EQ(GetPixel(canvas.dc, 3, 0), RGB(255, 0, 0));
        EXPECT_EQ(GetPixel(canvas.dc, 3, 2), RGB(0, 0, 0));
        EXPECT_EQ(GetPixel(canvas.dc, 4, 0), CLR_INVALID);
    }
}

TEST_F(GdiTest, DibSectionRefusesFormsOtherThan32BitRgb) {
    HDC dc = CreateCompatibleDC(nullptr);
    const struct {
        WORD bits;
        DWORD compression;
        LONG height;
    } refused[] = {{24, BI_RGB, 4}, {32, BI_BITFIELDS, 4}, {32, BI_RGB, 0}};
    for (const auto& r : refused) {
        BITMAPINFO info{};
        info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 4, r.height, 1, r.bits, r.compression, 0, 0, 0, 0, 0};
        void* bits = reinterpret_cast<void*>(1);
        EXPECT_EQ(CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
        EXPECT_EQ(bits, nullptr);
    }
    DeleteDC(dc);
}

TEST_F(GdiTest, SelectionReturnsThePreviousObjectAndGuardsDeletion) {
    HDC first = CreateCompatibleDC(nullptr);
    HDC second = CreateCompatibleDC(first);
    HBITMAP bitmap = CreateCompatibleBitmap(first, 8, 8);
    HGDIOBJ original = SelectObject(first, bitmap);
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(SelectObject(second, bitmap), nullptr) << "a bitmap lives in one DC at a time";
    EXPECT_FALSE(DeleteObject(bitmap)) << "a selected bitmap cannot be deleted";
    EXPECT_EQ(SelectObject(first, original), bitmap);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_FALSE(DeleteObject(bitmap)) << "a stale handle is refused";

    HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
    EXPECT_EQ(SelectObject(first, pen), GetStockObject(BLACK_PEN));
    EXPECT_EQ(SelectObject(first, GetStockObject(WHITE_BRUSH)), GetStockObject(WHITE_BRUSH));
    EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH))) << "deleting a stock object does nothing";
    EXPECT_EQ(GetCurrentObject(first, OBJ_PEN), pen);
    DeleteDC(first);  // releases the pen
    EXPECT_TRUE(DeleteObject(pen));
    DeleteDC(second);
    EXPECT_EQ(SelectObject(second, GetStockObject(BLACK_PEN)), nullptr);
}

TEST_F(GdiTest, BitBltCopiesBetweenViewports) {
    Canvas source(8, 8), target(8, 8, false);
    source.Fill(RGB(0, 0, 255));
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    RECT spot{2, 2, 4, 4};
    FillRect(source.dc, &spot, green);
    DeleteObject(green);
    SetViewportOrgEx(source.dc, 1, 1, nullptr);  // logical (1, 1) is device (2, 2)
    SetViewportOrgEx(target.dc, 3, 0, nullptr);
    ASSERT_TRUE(BitBlt(target.dc, 0, 0, 2, 2, source.dc, 1, 1, SRCCOPY | CAPTUREBLT));
    EXPECT_EQ(target.At(3, 0), 0xFF00FF00u);
    EXPECT_EQ(target.At(4, 1), 0xFF00FF00u);
    EXPECT_EQ(target.At(5, 0), 0u);
    EXPECT_EQ(target.At(2, 0), 0u);

    // Within one surface the copy reads the pixels as they were before it.
    SetViewportOrgEx(source.dc, 0, 0, nullptr);
    ASSERT_TRUE(BitBlt(source.dc, 3, 3, 4, 4, source.dc, 2, 2, SRCCOPY));
    EXPECT_EQ(source.At(3, 3), 0xFF00FF00u);
    EXPECT_EQ(source.At(4, 4), 0xFF00FF00u);
    EXPECT_EQ(source.At(5, 5), 0xFF0000FFu);
}

TEST_F(GdiTest, ClipRegionsLimitDrawingAndReportInLogicalCoordinates) {
    Canvas canvas(10, 10);
    SetViewportOrgEx(canvas.dc, 2, 2, nullptr);
    EXPECT_EQ(IntersectClipRect(canvas.dc, 0, 0, 3, 3), SIMPLEREGION);  // device (2, 2)-(5, 5)
    RECT box{};
    EXPECT_EQ(GetClipBox(canvas.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, 3);
    canvas.Fill(RGB(255, 255, 255));
    EXPECT_EQ(canvas.At(2, 2), 0xFFFFFFFFu);
    EXPECT_EQ(canvas.At(4, 4), 0xFFFFFFFFu);
    EXPECT_EQ(canvas.At(5, 5), 0u);
    EXPECT_EQ(canvas.At(1, 1), 0u);
    EXPECT_EQ(GetPixel(canvas.dc, 4, 4), CLR_INVALID) << "outside the clip";

    HRGN region = CreateRectRgn(9, 9, 7, 7);  // corners in any order
    EXPECT_EQ(SelectClipRgn(canvas.dc, region), SIMPLEREGION);
    DeleteObject(region);  // the DC keeps its own copy
    EXPECT_EQ(GetClipBox(canvas.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 5);
    EXPECT_EQ(box.bottom, 7);
    EXPECT_EQ(IntersectClipRect(canvas.dc, 0, 0, 1, 1), NULLREGION);
    EXPECT_EQ(SelectClipRgn(canvas.dc, nullptr), SIMPLEREGION);
    EXPECT_EQ(GetClipBox(canvas.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.right, 8);  // the whole surface, less the viewport origin
}

TEST_F(GdiTest, DisplayDcFollowsTheDisplaySettings) {
    ui::CurrentDisplay().SetMetrics(640, 480, 120);
    HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 120);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 120);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 640);
    RECT box{};
    GetClipBox(screen, &box);
    EXPECT_EQ(box.right, 640);
    EXPECT_EQ(box.bottom, 480);
    EXPECT_EQ(CreateDCW(u"PRINTER", nullptr, nullptr, nullptr), nullptr);
    DeleteDC(screen);
}

TEST_F(GdiTest, RectangleAndPolygonUsePenAndBrush) {
    Canvas canvas(10, 10);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    SelectObject(canvas.dc, pen);
    SelectObject(canvas.dc, brush);
    Rectangle(canvas.dc, 1, 1, 6, 6);
    EXPECT_EQ(canvas.At(1, 1), 0xFFFF0000u);
    EXPECT_EQ(canvas.At(5, 3), 0xFFFF0000u) << "the frame's right edge is right - 1";
    EXPECT_EQ(canvas.At(3, 3), 0xFF0000FFu);
    EXPECT_EQ(canvas.At(6, 3), 0u);
    SelectObject(canvas.dc, GetStockObject(NULL_PEN));
    const POINT triangle[3] = {{0, 9}, {9, 9}, {9, 0}};
    Polygon(canvas.dc, triangle, 3);
    EXPECT_EQ(canvas.At(8, 8), 0xFF0000FFu);
    EXPECT_EQ(canvas.At(1, 7), 0u) << "outside the triangle";
    SelectObject(canvas.dc, GetStockObject(BLACK_PEN));
    SelectObject(canvas.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(pen);
    DeleteObject(brush);
}

HFONT MakeFont(LONG height, const char16_t* face = u"Tahoma") {
    LOGFONTW font{};
    font.lfHeight = height;
    font.lfWeight = FW_NORMAL;
    std::char_traits<char16_t>::copy(font.lfFaceName, face, std::char_traits<char16_t>::length(face));
    return CreateFontIndirectW(&font);
}

// A 200 x 100 canvas with a font of the given height selected, and the
// font's metrics on it.
struct FontCanvas {
    explicit FontCanvas(LONG height) : canvas(200, 100), font(MakeFont(height)) {
        SelectObject(canvas.dc, font);
        measured = GetTextMetricsW(canvas.dc, &metrics) != FALSE;
    }
    ~FontCanvas() {
        SelectObject(canvas.dc, GetStockObject(DEFAULT_GUI_FONT));
        DeleteObject(font);
    }
    Canvas canvas;
    HFONT font;
    TEXTMETRICW metrics{};
    bool measured = false;
};

TEST_F(GdiTest, TextExtentsAndMetricsAgreeWithDrawTextMeasure) {
    FontCanvas text(-16);
    ASSERT_TRUE(text.measured);
    Canvas& canvas = text.canvas;
    const TEXTMETRICW& metrics = text.metrics;
    EXPECT_EQ(metrics.tmHeight, metrics.tmAscent + metrics.tmDescent);
    EXPECT_GE(metrics.tmHeight, 16);
    EXPECT_LT(metrics.tmHeight, 24);
    SIZE extent{};
    ASSERT_TRUE(GetTextExtentPoint32W(canvas.dc, u"Volume 75%", 10, &extent));
    EXPECT_EQ(extent.cy, metrics.tmHeight);
    RECT rect{10, 20, 11, 21};
    const int height = DrawTextW(canvas.dc, u"Volume 75%", -1, &rect, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    EXPECT_EQ(height, metrics.tmHeight);
    EXPECT_EQ(rect.right - rect.left, extent.cx);
    EXPECT_EQ(rect.bottom - rect.top, metrics.tmHeight);
    EXPECT_EQ(canvas.At(15, 25), 0u) << "measuring draws nothing";

    // Word breaking: at the width of one word, three words take three lines.
    SIZE word{};
    GetTextExtentPoint32W(canvas.dc, u"Balance", 7, &word);
    RECT narrow{0, 0, word.cx + 2, 0};
    EXPECT_EQ(DrawTextW(canvas.dc, u"Balance Balance Balance", -1, &narrow, DT_CALCRECT | DT_WORDBREAK),
              3 * metrics.tmHeight);
    EXPECT_EQ(narrow.right, word.cx);

    // Prefix characters: "&&" shows one ampersand, "&x" shows x.
    SIZE plain{}, ampersand{};
    GetTextExtentPoint32W(canvas.dc, u"Bass", 4, &plain);
    RECT prefixed{0, 0, 0, 0};
    DrawTextW(canvas.dc, u"B&ass", -1, &prefixed, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(prefixed.right, plain.cx);
    GetTextExtentPoint32W(canvas.dc, u"&", 1, &ampersand);
    DrawTextW(canvas.dc, u"B&&ass", -1, &prefixed, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_NEAR(prefixed.right, plain.cx + ampersand.cx, 1);
}

// Word breaking breaks between words only: a word wider than the
// rectangle keeps a line of its own and widens the measured rectangle; a
// multi-line edit control's breaking (DT_EDITCONTROL) breaks it inside.
TEST_F(GdiTest, WordBreakingBreaksInsideAWordOnlyAsAnEditControl) {
    FontCanvas text(-16);
    ASSERT_TRUE(text.measured);
    Canvas& canvas = text.canvas;
    const TEXTMETRICW& metrics = text.metrics;
    SIZE centre{}, front{};
    GetTextExtentPoint32W(canvas.dc, u"Centre", 6, &centre);
    GetTextExtentPoint32W(canvas.dc, u"Front", 5, &front);
    const struct {
        const char* name;
        const char16_t* text;
        LONG width;
        UINT format;
        int lines;
        LONG measuredWidth;  // 0: no wider than the rectangle
    } kCases[] = {
        {"a word wider than the line stays whole", u"Centre", centre.cx / 2, DT_WORDBREAK, 1, centre.cx},
        {"and so does each of several", u"Front Centre", front.cx / 2, DT_WORDBREAK, 2, centre.cx},
        {"words that fit break between them", u"Front Centre", centre.cx + 2, DT_WORDBREAK, 2, 0},
        {"an edit control breaks the word", u"Centre", centre.cx - 2, DT_WORDBREAK | DT_EDITCONTROL, 2, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        RECT rect{0, 0, c.width, 0};
        EXPECT_EQ(DrawTextW(canvas.dc, c.text, -1, &rect, c.format | DT_CALCRECT | DT_NOPREFIX),
                  c.lines * metrics.tmHeight);
        if (c.measuredWidth != 0) EXPECT_EQ(rect.right, c.measuredWidth);
        else EXPECT_LE(rect.right, c.width);
    }
}

TEST_F(GdiTest, DrawTextEndEllipsisCutsToWhatFitsAndAddsDots) {
    const std::u16string text = u"Headphone surround";
    HFONT font = MakeFont(-14);
    Canvas measure(10, 10);
    SelectObject(measure.dc, font);
    SIZE full{};
    GetTextExtentPoint32W(measure.dc, text.c_str(), static_cast<int>(text.size()), &full);
    const int limit = full.cx * 2 / 3;

    auto draw = [&](const std::u16string& shown, UINT format) {
        auto canvas = std::make_unique<Canvas>(160, 30);
        canvas->Fill(RGB(255, 255, 255));
        SelectObject(canvas->dc, font);
        SetBkMode(canvas->dc, TRANSPARENT);
        RECT rect{5, 5, 5 + limit, 25};
        DrawTextW(canvas->dc, shown.c_str(), -1, &rect, format | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(canvas->dc, GetStockObject(DEFAULT_GUI_FONT));
        return canvas;
    };
    auto trimmed = draw(text, DT_END_ELLIPSIS);
    int first = 0, last = 0;
    ASSERT_GT(trimmed->InkColumns(first, last), 0);
    EXPECT_LT(last, 5 + limit) << "nothing is drawn past the rectangle";

    // The drawing equals one prefix followed by "...": the longest that fits.
    int matches = 0;
    for (size_t keep = 0; keep < text.size(); ++keep) {
        const std::u16string candidate = text.substr(0, keep) + u"...";
        auto plain = draw(candidate, 0);
        if (std::memcmp(plain->bits, trimmed->bits, 160 * 30 * 4) != 0) continue;
        ++matches;
        SIZE fits{}, oneMore{};
        GetTextExtentPoint32W(measure.dc, candidate.c_str(), static_cast<int>(candidate.size()), &fits);
        const std::u16string longer = text.substr(0, keep + 1) + u"...";
        GetTextExtentPoint32W(measure.dc, longer.c_str(), static_cast<int>(longer.size()), &oneMore);
        EXPECT_LE(fits.cx, limit);
        EXPECT_GT(oneMore.cx, limit - 1);
    }
    EXPECT_EQ(matches, 1);
    SelectObject(measure.dc, GetStockObject(DEFAULT_GUI_FONT));
    DeleteObject(font);
}

TEST_F(GdiTest, DrawTextAlignsInsideTheRectangle) {
    HFONT font = MakeFont(-14);
    const struct {
        UINT format;
        double expectedCentre;  // of the ink, as a fraction of the rectangle width
    } cases[] = {{DT_LEFT, -1}, {DT_CENTER, 0.5}, {DT_RIGHT, -2}};
    for (const auto& c : cases) {
        Canvas canvas(200, 30);
        canvas.Fill(RGB(255, 255, 255));
        SelectObject(canvas.dc, font);
        SetTextColor(canvas.dc, RGB(0, 0, 0));
        RECT rect{0, 0, 200, 30};
        DrawTextW(canvas.dc, u"Mic", -1, &rect, c.format | DT_SINGLELINE | DT_VCENTER);
        int first = 0, last = 0;
        ASSERT_GT(canvas.InkColumns(first, last), 0);
        if (c.expectedCentre == -1) EXPECT_LE(first, 3);
        else if (c.expectedCentre == -2) EXPECT_GE(last, 195);
        else EXPECT_NEAR((first + last) / 2.0, 100, 3);
        SelectObject(canvas.dc, GetStockObject(DEFAULT_GUI_FONT));
    }
    DeleteObject(font);
}

TEST_F(GdiTest, TextAndShapesLookTheSameInEitherRowOrder) {
    HFONT font = MakeFont(-15);
    auto draw = [&](Canvas& canvas) {
        canvas.Fill(RGB(255, 255, 255));
        SelectObject(canvas.dc, font);
        SetBkMode(canvas.dc, TRANSPARENT);
        RECT rect{2, 2, 118, 20};
        DrawTextW(canvas.dc, u"Bass boost", -1, &rect, DT_SINGLELINE | DT_NOPREFIX);
        Gdiplus::Graphics graphics(canvas.dc);
        graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        Gdiplus::Font gdiplusFont(u"Segoe UI", 10);
        Gdiplus::SolidBrush brush(Gdiplus::Color(0xFF2060A0));
        graphics.DrawString(u"Treble", -1, &gdiplusFont, Gdiplus::PointF(4, 22), &brush);
        graphics.FillEllipse(&brush, 80, 24, 30, 14);
        SelectObject(canvas.dc, GetStockObject(DEFAULT_GUI_FONT));
    };
    Canvas topDown(120, 40, true), bottomUp(120, 40, false);
    draw(topDown);
    draw(bottomUp);
    int differing = 0, inked = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) {
            // Edges rasterised through the flip may round a level apart.
            differing += !ui_test::Near(topDown.At(x, y), bottomUp.At(x, y), 4);
            inked += topDown.At(x, y) != 0xFFFFFFFFu;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(inked, 100);
    // Upright: the capital's stem starts near the top of its line, not the bottom.
    int firstInkRow = -1;
    for (int y = 0; y < 20 && firstInkRow < 0; ++y)
        for (int x = 0; x < 12; ++x)
            if (bottomUp.At(x, y) != 0xFFFFFFFFu) firstInkRow = y;
    EXPECT_GE(firstInkRow, 2);
    EXPECT_LE(firstInkRow, 7);
    DeleteObject(font);
}

}  // namespace
