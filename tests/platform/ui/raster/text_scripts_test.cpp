// Text in every script: characters the named face lacks come from an
// installed font that has them, complex scripts are shaped, right-to-left
// runs are drawn in reading order, and measuring follows what is drawn.
// The fonts come from the lists in scripts/packages.d; a row whose font is
// not installed is skipped, naming the package.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

#include "platform/base/text_conversion.h"
#include "platform/ui/text_layout.h"
#include "tests/platform/ui/raster/ui_test_support.h"

namespace {

using namespace Gdiplus;

using TextScripts = ui_test::UiTest;

// Whether any installed font has the character, asked of fontconfig apart
// from the code under test.
bool AnyFontHas(char32_t c) {
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* charset = FcCharSetCreate();
    FcCharSetAddChar(charset, c);
    FcPatternAddCharSet(pattern, FC_CHARSET, charset);
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    const bool any = fonts != nullptr && fonts->nfont > 0;
    if (fonts != nullptr) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcCharSetDestroy(charset);
    FcPatternDestroy(pattern);
    return any;
}

std::shared_ptr<const ui::FontInstance> Sans(double em = 20) { return ui::GetFont(ui::FontKey{"DejaVu Sans", em}); }

ui::TextLayout LayOut(const ui::FontInstance& font, std::u16string_view text) {
    ui::TextOptions options;
    options.placeClusters = true;
    return ui::LayOutText(font, text, ui::TextBox{10, 10, 0, 0}, options);
}

struct Picture {
    std::vector<std::uint32_t> pixels;
    int width = 0;
    int Alpha(int x, int y) const { return static_cast<int>(pixels[static_cast<size_t>(y) * width + x] >> 24); }
};

Picture Draw(std::u16string_view text, float x, REAL em = 20) {
    Bitmap bitmap(320, 48);
    Graphics graphics(&bitmap);
    Font font(u"Tahoma", em, FontStyleRegular, UnitPixel);
    SolidBrush black(Color(0xFF000000));
    graphics.DrawString(text.data(), static_cast<INT>(text.size()), &font, PointF(x, 8),
                        StringFormat::GenericTypographic(), &black);
    return Picture{ui_test::AllHeld(bitmap), 320};
}

int InkCount(const Picture& picture) {
    return static_cast<int>(std::count_if(picture.pixels.begin(), picture.pixels.end(),
                                          [](std::uint32_t p) { return (p >> 24) > 64; }));
}

// Pixels of columns [left, right) whose coverage differs by more than a quarter.
int DifferingInColumns(const Picture& a, const Picture& b, int left, int right) {
    int differing = 0;
    const int height = static_cast<int>(a.pixels.size()) / a.width;
    for (int y = 0; y < height; ++y)
        for (int x = std::max(0, left); x < std::min(a.width, right); ++x)
            differing += std::abs(a.Alpha(x, y) - b.Alpha(x, y)) > 64;
    return differing;
}

struct ScriptRow {
    const char* script;
    std::u16string_view text;
    const char* package;  // the Debian package whose font draws it
};

// Whether a font for the row's script is installed; notes its package when not.
bool FontInstalled(const ScriptRow& row, std::string& missing) {
    size_t at = 0;
    if (AnyFontHas(base::NextCodePoint(row.text, at))) return true;
    missing += std::string(" ") + row.package;
    return false;
}

constexpr ScriptRow kScripts[] = {
    {"CJK", u"日本語の文字と中文", "fonts-droid-fallback"},
    {"Hangul", u"한글 입력기", "fonts-droid-fallback"},
    {"Thai", u"ภาษาไทย ที่นี่", "fonts-tlwg-loma-ttf"},
    {"Hebrew", u"עברית", "fonts-dejavu-core"},
    {"Arabic", u"العربية", "fonts-dejavu-core"},
};

TEST_F(TextScripts, EveryScriptIsDrawnInAFontThatHasIt) {
    std::string missing;
    for (const ScriptRow& row : kScripts) {
        SCOPED_TRACE(row.script);
        if (!FontInstalled(row, missing)) continue;
        const auto font = Sans();
        const ui::TextLayout layout = LayOut(*font, row.text);
        ASSERT_EQ(layout.lines.size(), 1u);
        int glyphs = 0;
        for (const ui::GlyphRun& run : layout.lines[0].runs)
            for (const cairo_glyph_t& glyph : run.glyphs) {
                EXPECT_NE(glyph.index, 0u) << "a missing-glyph box at x " << glyph.x;
                ++glyphs;
            }
        EXPECT_GT(glyphs, 2);
        EXPECT_GT(InkCount(Draw(row.text, 10)), 40);
    }
    if (!missing.empty()) GTEST_SKIP() << "fonts not installed:" << missing;
}

// Thai tone marks stack over upper vowels; Arabic letters join.
TEST_F(TextScripts, ComplexScriptsAreShapedNotPlacedGlyphByGlyph) {
    const ScriptRow rows[] = {
        {"Thai", u"ที่นี่", "fonts-tlwg-loma-ttf"},
        {"Arabic", u"عربي", "fonts-dejavu-core"},
    };
    std::string missing;
    for (const ScriptRow& row : rows) {
        SCOPED_TRACE(row.script);
        if (!FontInstalled(row, missing)) continue;
        const auto font = Sans();
        const ui::TextLayout layout = LayOut(*font, row.text);
        ASSERT_EQ(layout.lines.size(), 1u);
        std::vector<cairo_glyph_t> drawn;
        for (const ui::GlyphRun& run : layout.lines[0].runs) drawn.insert(drawn.end(), run.glyphs.begin(), run.glyphs.end());
        // Each character's own glyph, placed one after the other.
        std::vector<cairo_glyph_t> oneByOne;
        double pen = layout.lines[0].x;
        for (size_t index = 0; index < row.text.size();) {
            const char32_t c = base::NextCodePoint(row.text, index);
            const ui::GlyphInfo glyph = font->Glyph(c);
            oneByOne.push_back(cairo_glyph_t{glyph.index, pen, layout.lines[0].baseline});
            pen += glyph.advance;
        }
        bool differs = drawn.size() != oneByOne.size();
        for (size_t i = 0; !differs && i < drawn.size(); ++i) {
            // Reading order aside: compare as sets of placed glyphs.
            const auto same = [&](const cairo_glyph_t& g) {
                return g.index == drawn[i].index && std::fabs(g.x - drawn[i].x) < 0.5 && std::fabs(g.y - drawn[i].y) < 0.5;
            };
            differs = std::none_of(oneByOne.begin(), oneByOne.end(), same);
        }
        EXPECT_TRUE(differs) << "drawn as each character's own glyph in turn";
    }
    if (!missing.empty()) GTEST_SKIP() << "fonts not installed:" << missing;
}

TEST_F(TextScripts, DifferentCjkStringsDrawDifferently) {
    if (!AnyFontHas(U'日') || !AnyFontHas(U'中')) GTEST_SKIP() << "fonts not installed: fonts-droid-fallback";
    const Picture japanese = Draw(u"日本語", 10), chinese = Draw(u"中文字", 10);
    EXPECT_GT(InkCount(japanese), 40);
    EXPECT_GT(InkCount(chinese), 40);
    EXPECT_GT(DifferingInColumns(japanese, chinese, 0, 320), 40) << "the same boxes for different characters";
}

// The first character typed of a right-to-left word is drawn at its right.
TEST_F(TextScripts, RightToLeftWordsAreDrawnInReadingOrder) {
    const std::u16string_view word = u"אבגד";
    Bitmap scratch(1, 1);
    Font font(u"Tahoma", 20, FontStyleRegular, UnitPixel);
    RectF whole, first;
    Graphics(&scratch).MeasureString(word.data(), 4, &font, PointF(0, 0), StringFormat::GenericTypographic(), &whole);
    Graphics(&scratch).MeasureString(word.data(), 1, &font, PointF(0, 0), StringFormat::GenericTypographic(), &first);
    ASSERT_GT(first.Width, 4);
    const Picture drawn = Draw(word, 10);
    const float right = 10 + whole.Width - first.Width;
    const Picture atRight = Draw(word.substr(0, 1), right), atLeft = Draw(word.substr(0, 1), 10);
    const int cell = static_cast<int>(std::ceil(first.Width));
    const int rightMismatch = DifferingInColumns(drawn, atRight, static_cast<int>(right), static_cast<int>(right) + cell);
    const int leftMismatch = DifferingInColumns(drawn, atLeft, 10, 10 + cell);
    EXPECT_LE(rightMismatch, 3) << "the first letter is not at the right";
    EXPECT_GT(leftMismatch, 20) << "the first letter is drawn at the left, as typed";

    // In a left-to-right line the Latin words keep their places around it.
    const auto sans = Sans();
    const ui::TextLayout mixed = LayOut(*sans, u"ab אבג cd");
    ASSERT_EQ(mixed.lines.size(), 1u);
    const ui::LaidLine& line = mixed.lines[0];
    EXPECT_LT(ui::CaretX(line, 0), ui::CaretX(line, 1));           // a then b
    EXPECT_GT(ui::CaretX(line, 3), ui::CaretX(line, 4));           // א right of ב
    EXPECT_GT(ui::CaretX(line, 5), ui::CaretX(line, 1));           // the word after "ab "
    EXPECT_GT(ui::CaretX(line, 7), ui::CaretX(line, 3));           // "cd" after the word
}

// GDI+ gives each measured range the area its characters are drawn in.
TEST_F(TextScripts, CharacterRangesAreWhereTheCharactersAreDrawn) {
    Bitmap scratch(1, 1);
    Graphics graphics(&scratch);
    Font font(u"Tahoma", 20, FontStyleRegular, UnitPixel);
    const std::u16string text = u"ab אבג";
    StringFormat format(StringFormat::GenericTypographic());
    format.SetFormatFlags(StringFormatFlagsMeasureTrailingSpaces);
    const auto width = [&](size_t units) {
        RectF bounds;
        graphics.MeasureString(text.c_str(), static_cast<INT>(units), &font, PointF(0, 0), &format, &bounds);
        return bounds.Width;
    };
    const CharacterRange ranges[] = {{0, 1}, {3, 1}, {5, 1}, {0, 6}};
    ASSERT_EQ(format.SetMeasurableCharacterRanges(4, ranges), Ok);
    Region regions[4];
    ASSERT_EQ(graphics.MeasureCharacterRanges(text.c_str(), -1, &font, RectF(10, 10, 300, 40), &format, 4, regions), Ok);
    RectF a, alef, gimel, all;
    regions[0].GetBounds(&a, &graphics);
    regions[1].GetBounds(&alef, &graphics);
    regions[2].GetBounds(&gimel, &graphics);
    regions[3].GetBounds(&all, &graphics);
    EXPECT_NEAR(a.X, 10, 0.01);
    EXPECT_NEAR(all.X, 10, 0.01);
    EXPECT_NEAR(all.Width, width(6), 0.01);
    EXPECT_NEAR(alef.GetRight(), all.GetRight(), 0.01) << "the word's first letter is at its right";
    EXPECT_NEAR(gimel.X, 10 + width(3), 0.01) << "its last letter follows \"ab \"";
    EXPECT_GT(a.Height, 10);

    const std::vector<CharacterRange> tooMany(33, CharacterRange(0, 1));
    EXPECT_EQ(format.SetMeasurableCharacterRanges(33, tooMany.data()), ValueOverflow);
    const CharacterRange outside(4, 5);
    ASSERT_EQ(format.SetMeasurableCharacterRanges(1, &outside), Ok);
    EXPECT_EQ(graphics.MeasureCharacterRanges(text.c_str(), -1, &font, RectF(10, 10, 300, 40), &format, 1, regions),
              InvalidParameter);
}

// What is measured and where the caret goes are where the glyphs are drawn.
TEST_F(TextScripts, MeasuringAndCaretsFollowTheDrawnMixedText) {
    if (!AnyFontHas(U'日') || !AnyFontHas(U'ไ')) GTEST_SKIP() << "fonts not installed: fonts-droid-fallback fonts-tlwg-loma-ttf";
    const std::u16string text = u"Name עברית ไทย end 日本";  // ends in a fallback font
    Bitmap scratch(1, 1);
    Font font(u"Tahoma", 20, FontStyleRegular, UnitPixel);
    RectF measured;
    Graphics(&scratch).MeasureString(text.c_str(), -1, &font, PointF(10, 8), StringFormat::GenericTypographic(), &measured);
    const Picture drawn = Draw(text, 10);
    int inkRight = -1, inkLeft = -1;
    for (int x = 0; x < drawn.width; ++x)
        for (int y = 0; y < 48; ++y)
            if (drawn.Alpha(x, y) > 0) {
                if (inkLeft < 0) inkLeft = x;
                inkRight = x;
            }
    EXPECT_GE(inkLeft, 9);
    EXPECT_LE(inkRight, 10 + measured.Width + 1);
    EXPECT_GT(inkRight, 10 + measured.Width - 20);  // only side bearings differ

    // Each character's ink lies between its caret edges, and a hit at its
    // middle gives one of its edges.
    const auto sans = Sans();
    const ui::TextLayout layout = LayOut(*sans, text);
    ASSERT_EQ(layout.lines.size(), 1u);
    const ui::LaidLine& line = layout.lines[0];
    EXPECT_NEAR(line.width, measured.Width, 0.01);
    for (const ui::PlacedCluster& cluster : line.clusters) {
        const double lead = ui::CaretX(line, cluster.unit);
        EXPECT_NEAR(lead, cluster.rightToLeft ? cluster.x + cluster.width : cluster.x, 1e-9) << "unit " << cluster.unit;
        const int hit = ui::UnitAtX(line, cluster.x + cluster.width * 0.25);
        EXPECT_EQ(hit, cluster.rightToLeft ? cluster.unit + cluster.units : cluster.unit) << "unit " << cluster.unit;
    }
}

// Two threads laying out text in one new font at once: each finds the
// fallbacks and shapes its runs, and both get the same glyphs.
TEST_F(TextScripts, TwoThreadsLayOutScriptsInOneFontAtOnce) {
    const auto font = ui::GetFont(ui::FontKey{"DejaVu Sans", 17.25});  // a size no other row made
    ASSERT_TRUE(font);
    const std::u16string text = u"Name 日本語 한글 עברית ที่นี่ العربية end";
    std::atomic<int> ready{0};
    std::vector<std::vector<unsigned long>> glyphs(2);
    const auto layOut = [&](int n) {
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();  // both start together
        const ui::TextLayout layout = LayOut(*font, text);
        for (const ui::GlyphRun& run : layout.lines.at(0).runs)
            for (const cairo_glyph_t& glyph : run.glyphs) glyphs[static_cast<size_t>(n)].push_back(glyph.index);
    };
    std::thread other(layOut, 1);
    layOut(0);
    other.join();
    EXPECT_EQ(glyphs[0], glyphs[1]);
    EXPECT_GT(glyphs[0].size(), 20u);
}

}  // namespace
