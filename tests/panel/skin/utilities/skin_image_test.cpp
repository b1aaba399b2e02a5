#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "panel/skin/skin_exception.h"
#include "panel/skin/skin_image.h"
#include "panel/skin/skin_image_cache.h"
#include "panel/skin/skin_text_image_cache.h"
#include "platform/base/text_conversion.h"
#include "tests/panel/skin/support/skin_test_support.h"

namespace skin_test {
namespace {

class SkinImageTest : public SkinTest {
protected:
    // A transparent canvas to draw on, read back straight ARGB.
    struct Canvas {
        Canvas(int width, int height) : bitmap(width, height, PixelFormat32bppARGB), graphics(&bitmap) {}
        Gdiplus::ARGB At(int x, int y) {
            Gdiplus::Color color;
            bitmap.GetPixel(x, y, &color);
            return color.GetValue();
        }
        BYTE AlphaAt(int x, int y) { return Gdiplus::Color(At(x, y)).GetA(); }
        Gdiplus::Bitmap bitmap;
        Gdiplus::Graphics graphics;
    };
};

TEST_F(SkinImageTest, LoadSkinBitmapGivesNullForEmptyMissingAndDamagedFiles) {
    EXPECT_EQ(LoadSkinBitmap(nullptr), nullptr);
    EXPECT_EQ(LoadSkinBitmap(u""), nullptr);
    EXPECT_EQ(LoadSkinBitmap(PathOf("missing.png").c_str()), nullptr);
    FILE* file = fopen(HostFileOf("junk.png").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fputs("\x89PNG\r\n\x1a\nthis is not one", file);
    fclose(file);
    EXPECT_EQ(LoadSkinBitmap(PathOf("junk.png").c_str()), nullptr);
    std::unique_ptr<Gdiplus::Bitmap> good(LoadSkinBitmap(SolidPng("good.png", 3, 2, 0xFF123456).c_str()));
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(good->GetWidth(), 3u);
    EXPECT_EQ(good->GetHeight(), 2u);
}

// The installed skin's images are decoded once: a file rewritten after its
// first load still gives the first picture when it lies in the shared
// folder, and the new one anywhere else.
TEST_F(SkinImageTest, ImagesOfTheSharedFolderAreDecodedOnceAndOthersAtEachLoad) {
    const struct {
        const char* name;
        std::u16string shared;  // the folder shared before the loads
        std::u16string path;    // as the skin names the file
        bool firstPictureStays;
    } rows[] = {
        {"in the folder", u"C:\\skin\\", PathOf("a.png"), true},
        {"in the folder, named in other letters", u"c:\\SKIN\\", u"C:\\Skin\\b.png", true},
        {"outside the folder", u"C:\\other\\", PathOf("c.png"), false},
        {"nothing shared", u"", PathOf("e.png"), false},
    };
    for (const auto& row : rows) {
        ShareSkinImagesUnder(row.shared);
        const std::string file = base::Utf16ToUtf8(row.path.substr(row.path.rfind(u'\\') + 1));
        SolidPng(file, 2, 2, 0xFFFF0000);
        std::unique_ptr<Gdiplus::Bitmap> first(LoadSkinBitmap(row.path.c_str()));
        ASSERT_NE(first, nullptr) << row.name;
        first->SetPixel(0, 0, Gdiplus::Color(0xFF00FF00));  // a copy: what is shared stays
        SolidPng(file, 2, 2, 0xFF0000FF);
        std::unique_ptr<Gdiplus::Bitmap> second(LoadSkinBitmap(row.path.c_str()));
        ASSERT_NE(second, nullptr) << row.name;
        Gdiplus::Color color;
        second->GetPixel(0, 0, &color);
        EXPECT_EQ(color.GetValue(), row.firstPictureStays ? 0xFFFF0000u : 0xFF0000FFu) << row.name;
    }
    // Sharing a folder again forgets what was shared; a file that could not
    // be loaded is not remembered.
    ShareSkinImagesUnder(u"C:\\skin\\");
    std::unique_ptr<Gdiplus::Bitmap> again(LoadSkinBitmap(PathOf("a.png").c_str()));
    ASSERT_NE(again, nullptr);
    Gdiplus::Color color;
    again->GetPixel(0, 0, &color);
    EXPECT_EQ(color.GetValue(), 0xFF0000FFu);
    EXPECT_EQ(LoadSkinBitmap(PathOf("late.png").c_str()), nullptr);
    SolidPng("late.png", 2, 2, 0xFFFF0000);
    std::unique_ptr<Gdiplus::Bitmap> late(LoadSkinBitmap(PathOf("late.png").c_str()));
    EXPECT_NE(late, nullptr);
    ShareSkinImagesUnder(u"");
}

// Opacity -> the alpha an opaque image leaves on a transparent canvas.
TEST_F(SkinImageTest, OpacityTable) {
    const struct {
        int transparency;
        BOOL disabled;
        float alpha;
    } rows[] = {{0, FALSE, 1.0f}, {25, TRUE, 0.3f}, {0, TRUE, 0.4f}, {50, FALSE, 0.5f}, {100, FALSE, 0.0f},
                {-5, FALSE, 1.0f}, {100, TRUE, 0.0f}};
    std::unique_ptr<Gdiplus::Bitmap> red(LoadSkinBitmap(SolidPng("red.png", 4, 4, 0xFFFF0000).c_str()));
    for (const auto& row : rows) {
        EXPECT_FLOAT_EQ(SkinImageAlpha(row.transparency, row.disabled), row.alpha);
        Canvas canvas(4, 4);
        DrawSkinImage(canvas.graphics, red.get(), RECT{0, 0, 4, 4}, row.transparency, row.disabled, FALSE, 15, 15);
        EXPECT_NEAR(canvas.AlphaAt(2, 2), row.alpha * 255, 1.5) << row.transparency << " " << row.disabled;
        Canvas fitted(4, 4);
        DrawImageFit(fitted.graphics, red.get(), RECT{0, 0, 4, 4}, kStretchFill, row.transparency, row.disabled);
        EXPECT_NEAR(fitted.AlphaAt(1, 1), row.alpha * 255, 1.5);
    }
}

// A text's picture is kept once drawn: a text that differs from a kept one
// in any of what its picture is made from gets a picture of its own, the
// same as when nothing was kept.
TEST_F(SkinImageTest, AKeptTextPictureServesOnlyTheSameText) {
    struct Text {
        const char16_t* text = u"Ab";
        RECT box{0, 0, 40, 20};
        float size = 9;
        INT style = Gdiplus::FontStyleRegular;
        Gdiplus::ARGB color = 0xFFFF0000;
        Gdiplus::StringAlignment alignment = Gdiplus::StringAlignmentNear;
    };
    const auto draw = [](const Text& text) {
        auto canvas = std::make_unique<Canvas>(40, 20);
        const Gdiplus::Font font(u"Arial", text.size, text.style, Gdiplus::UnitPoint);
        const Gdiplus::SolidBrush brush{Gdiplus::Color(text.color)};
        Gdiplus::StringFormat format;
        format.SetAlignment(text.alignment);
        DrawTextImage(canvas->graphics, text.text, text.box, &font, &brush, &format, nullptr);
        std::vector<Gdiplus::ARGB> pixels;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x) pixels.push_back(canvas->At(x, y));
        return pixels;
    };
    const Text kept;
    const struct {
        const char* what;
        Text text;
    } rows[] = {
        {"the same", kept},
        {"another text", Text{.text = u"Cd"}},
        {"another box", Text{.box = {0, 0, 30, 20}}},
        {"another size", Text{.size = 11}},
        {"bold", Text{.style = Gdiplus::FontStyleBold}},
        {"another colour", Text{.color = 0xFF0000FF}},
        {"centred", Text{.alignment = Gdiplus::StringAlignmentCenter}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ForgetSkinTextImages();
        const std::vector<Gdiplus::ARGB> fresh = draw(row.text);
        ForgetSkinTextImages();
        draw(kept);
        EXPECT_EQ(draw(row.text), fresh);
    }
    ForgetSkinTextImages();
}

// A text shows whole when no line runs past the box's right edge or below
// its bottom, and, wrapping, when no word has to break inside itself.
TEST_F(SkinImageTest, TextShowsWholeTable) {
    Canvas canvas(10, 10);
    const Gdiplus::Font font(u"Arial", 10, Gdiplus::FontStyleRegular, Gdiplus::UnitPoint);
    Gdiplus::StringFormat unwrapped(Gdiplus::StringFormatFlagsNoWrap);
    Gdiplus::RectF word, pair;
    canvas.graphics.MeasureString(u"Centre", -1, &font, Gdiplus::PointF(0, 0), &unwrapped, &word);
    canvas.graphics.MeasureString(u"Front Centre", -1, &font, Gdiplus::PointF(0, 0), &unwrapped, &pair);
    const LONG w = static_cast<LONG>(std::ceil(word.Width));
    const LONG line = static_cast<LONG>(std::ceil(word.Height));
    const LONG both = static_cast<LONG>(std::ceil(pair.Width));
    constexpr INT kWrap = 0;
    constexpr INT kNoWrap = Gdiplus::StringFormatFlagsNoWrap;
    const struct {
        const char* what;
        const char16_t* text;
        INT flags;
        SIZE box;
        bool whole;
    } rows[] = {
        {"no text", u"", kNoWrap, {0, 0}, true},
        {"one line in its size", u"Centre", kNoWrap, {w, line}, true},
        {"one line, a box too narrow", u"Centre", kNoWrap, {w - 2, line}, false},
        {"one line, a box too low", u"Centre", kNoWrap, {w, line - 2}, false},
        {"two words on one line", u"Front Centre", kWrap, {both, line}, true},
        {"two words on two lines", u"Front Centre", kWrap, {w, 2 * line}, true},
        {"two words, the second line below the box", u"Front Centre", kWrap, {w, line}, false},
        {"a word wider than a line breaks inside", u"Centre", kWrap, {w - 2, 3 * line}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const Gdiplus::StringFormat format(row.flags);
        EXPECT_EQ(SkinTextShowsWhole(canvas.graphics, row.text, &font, format, row.box), row.whole);
    }
}

// A repeat button's timer thread draws while the UI thread does: each draw
// keeps its own opacity (no shared colour matrix another draw overwrites).
TEST_F(SkinImageTest, DrawsOnTwoThreadsKeepTheirOwnOpacity) {
    const std::u16string path = SolidPng("red.png", 4, 4, 0xFFFF0000);
    std::atomic<int> wrong{0};
    const auto drawMany = [&](int transparency) {
        kernel::MachineScope scope(machine_);
        std::unique_ptr<Gdiplus::Bitmap> red(LoadSkinBitmap(path.c_str()));  // GDI+ images are per thread
        const double expected = (100 - transparency) * 255 / 100.0;
        for (int i = 0; i < 300; ++i) {
            Canvas canvas(4, 4);
            DrawSkinImage(canvas.graphics, red.get(), RECT{0, 0, 4, 4}, transparency, TRUE, FALSE, 15, 15);
            if (std::abs(canvas.AlphaAt(1, 1) - expected * 0.4) > 1.5) wrong.fetch_add(1);
        }
    };
    std::thread other(drawMany, 80);
    drawMany(10);
    other.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(SkinImageTest, ThreeSlicesOnlyWithStretchAndADifferentWidth) {
    // 30 x 4: 10 red, 10 green, 10 blue columns.
    std::unique_ptr<Gdiplus::Bitmap> bands(LoadSkinBitmap(
        PatternPng("bands.png", 30, 4, [](int x, int) { return x < 10 ? 0xFFFF0000u : x < 20 ? 0xFF00FF00u : 0xFF0000FFu; })
            .c_str()));
    Canvas sliced(60, 4);
    DrawSkinImage(sliced.graphics, bands.get(), RECT{0, 0, 60, 4}, 0, FALSE, TRUE, 10, 10);
    EXPECT_EQ(sliced.At(5, 2), 0xFFFF0000u);
    EXPECT_EQ(sliced.At(30, 2), 0xFF00FF00u);
    EXPECT_EQ(sliced.At(40, 2), 0xFF00FF00u);
    EXPECT_EQ(sliced.At(55, 2), 0xFF0000FFu);
    Canvas scaled(60, 4);
    DrawSkinImage(scaled.graphics, bands.get(), RECT{0, 0, 60, 4}, 0, FALSE, FALSE, 10, 10);
    EXPECT_EQ(scaled.At(15, 2), 0xFFFF0000u);
    EXPECT_EQ(scaled.At(45, 2), 0xFF0000FFu);
}

// Where each fit mode puts a solid image in a 200 x 200 area at (0, 0).
TEST_F(SkinImageTest, FitModeTable) {
    const struct {
        int mode;
        int imageWidth, imageHeight;
        RECT covered;  // the drawn area
    } rows[] = {
        {kStretchFill, 300, 100, {0, 0, 200, 200}},   {kStretchNone, 300, 100, {0, 0, 200, 100}},
        {kStretchNone, 100, 50, {0, 0, 100, 50}},     {kStretchUniform, 300, 100, {0, 67, 200, 133}},
        {kStretchUniformToFill, 300, 100, {0, 0, 200, 200}}, {7, 100, 50, {0, 0, 200, 200}},
    };
    for (const auto& row : rows) {
        std::unique_ptr<Gdiplus::Bitmap> image(LoadSkinBitmap(
            SolidPng("fit.png", row.imageWidth, row.imageHeight, 0xFF0000FF).c_str()));
        Canvas canvas(200, 200);
        DrawImageFit(canvas.graphics, image.get(), RECT{0, 0, 200, 200}, row.mode, 0, FALSE);
        const CRect covered(row.covered);
        for (const POINT probe : {POINT{2, 2}, POINT{98, 48}, POINT{150, 90}, POINT{100, 100}, POINT{197, 197},
                                  POINT{100, 60}, POINT{100, 140}}) {
            const bool inside = covered.PtInRect(probe);
            EXPECT_EQ(canvas.AlphaAt(probe.x, probe.y), inside ? 255 : 0)
                << "mode " << row.mode << " image " << row.imageWidth << "x" << row.imageHeight << " at " << probe.x
                << "," << probe.y;
        }
    }
}

TEST_F(SkinImageTest, UniformToFillCutsTheSourceCentred) {
    // 30 x 10: red, green, blue thirds; filled into 10 x 10 only green shows.
    std::unique_ptr<Gdiplus::Bitmap> bands(LoadSkinBitmap(
        PatternPng("bands.png", 30, 10, [](int x, int) { return x < 10 ? 0xFFFF0000u : x < 20 ? 0xFF00FF00u : 0xFF0000FFu; })
            .c_str()));
    Canvas canvas(10, 10);
    DrawImageFit(canvas.graphics, bands.get(), RECT{0, 0, 10, 10}, kStretchUniformToFill, 0, FALSE);
    EXPECT_EQ(canvas.At(1, 5), 0xFF00FF00u);
    EXPECT_EQ(canvas.At(8, 5), 0xFF00FF00u);
}

// Fills the path into a canvas and answers which pixels it covers.
std::vector<bool> Covered(Gdiplus::GraphicsPath& path, int width, int height) {
    Gdiplus::Bitmap bitmap(width, height, PixelFormat32bppARGB);
    {
        Gdiplus::Graphics graphics(&bitmap);
        const Gdiplus::SolidBrush brush(Gdiplus::Color(0xFFFFFFFF));
        graphics.FillPath(&brush, &path);
    }
    std::vector<bool> covered;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Gdiplus::Color color;
            bitmap.GetPixel(x, y, &color);
            covered.push_back(color.GetA() > 128);
        }
    return covered;
}

TEST_F(SkinImageTest, ColorKeyPathTable) {
    const struct {
        const char* name;
        Gdiplus::ARGB key;      // the top-left pixel
        Gdiplus::ARGB other;    // the pixels of the diagonal
        bool wholeImage;
    } rows[] = {
        {"opaque key", 0xFFFF00FF, 0xFF00FF00, true},
        {"key alpha FB", 0xFBFF00FF, 0xFF00FF00, true},
        {"key alpha FA", 0xFAFF00FF, 0xFF00FF00, false},
        {"transparent key", 0x00000000, 0xFF00FF00, false},
    };
    for (const auto& row : rows) {
        const auto key = row.key;
        const auto other = row.other;
        std::unique_ptr<Gdiplus::Bitmap> image(LoadSkinBitmap(
            PatternPng("key.png", 6, 4, [&](int x, int y) { return x == y + 1 || (y == 3 && x == 5) ? other : key; })
                .c_str()));
        std::unique_ptr<Gdiplus::GraphicsPath> path(CreatePathFromColorKey(image.get()));
        ASSERT_NE(path, nullptr);
        const std::vector<bool> covered = Covered(*path, 6, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                const bool expected = row.wholeImage || x == y + 1 || (y == 3 && x == 5);
                EXPECT_EQ(covered[static_cast<size_t>(y * 6 + x)], expected) << row.name << " at " << x << "," << y;
            }
    }
    EXPECT_EQ(CreatePathFromColorKey(nullptr), nullptr);
}

TEST_F(SkinImageTest, FullyKeyedImageGivesAnEmptyPath) {
    std::unique_ptr<Gdiplus::Bitmap> image(LoadSkinBitmap(SolidPng("keyed.png", 5, 5, 0x00000000).c_str()));
    std::unique_ptr<Gdiplus::GraphicsPath> path(CreatePathFromColorKey(image.get()));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->GetPointCount(), 0);
}

TEST_F(SkinImageTest, ExceptionMessagesAreFormattedWithTheirArgument) {
    const struct {
        const char16_t* format;
        bool numeric;
        const char16_t* expected;
    } rows[] = {
        {u"CxSkinCtrl::SetFontSize: font size is invalid (nFontSize=%d)!", true,
         u"CxSkinCtrl::SetFontSize: font size is invalid (nFontSize=201)!"},
        {u"SetNormalSkin: failed to load normal skin (%s)!", false,
         u"SetNormalSkin: failed to load normal skin (C:\\skin\\b.png)!"},
        {u"CBaseObj::setSkinImages: failed to load image(%d) (%s)!", true,
         u"CBaseObj::setSkinImages: failed to load image(201) (C:\\skin\\b.png)!"},
    };
    for (const auto& row : rows) {
        try {
            if (std::u16string(row.format).find(u"%d) (%s") != std::u16string::npos)
                ThrowSkinException(row.format, 201, u"C:\\skin\\b.png");
            else if (row.numeric)
                ThrowSkinException(row.format, 201);
            else
                ThrowSkinException(row.format, u"C:\\skin\\b.png");
        } catch (CxSkinControlsException* caught) {
            EXPECT_EQ(caught->Message(), row.expected);
            caught->Delete();
        }
    }
}

}  // namespace
}  // namespace skin_test
