#pragma once
// One text layout for measuring and drawing, so that what is measured is what
// is drawn: lines broken at words (or characters when a word is too long and
// the options allow it),
// trimmed with or without an ellipsis, aligned in a box or around an origin.
// GDI+ strings and GDI DrawTextW both lay out here. Internal to platform/ui.
#include <cairo.h>

#include <string_view>
#include <vector>

#include "platform/ui/text_fonts.h"

namespace ui {

enum class TextTrim { None, Character, Word, EllipsisCharacter, EllipsisWord };
enum class TextAlign { Near, Center, Far };

struct TextOptions {
    bool wrap = true;
    // A word wider than a line is broken inside itself (GDI+ strings, an
    // edit control's DrawText); otherwise it keeps a line of its own and
    // runs past the box, as DrawText's word breaking does.
    bool breakLongWords = true;
    TextTrim trim = TextTrim::None;
    TextAlign align = TextAlign::Near;
    TextAlign lineAlign = TextAlign::Near;
    bool measureTrailingSpaces = false;
    bool lineLimit = false;  // show only lines that fit whole
    double padding = 0;      // added left and right of every line
    double lineHeight = 0;   // 0: the font's line spacing
    double tabWidth = 0;     // > 0: tab stops every tabWidth pixels
    std::u16string_view ellipsis = u"\u2026";
    bool placeClusters = false;  // fill LaidLine::clusters (caret and hit-testing)
};

// A width or height of 0 or less leaves that axis unbounded; alignment is
// then around x or y.
struct TextBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// Glyphs of one font, in drawing order.
struct GlyphRun {
    const FontInstance* font = nullptr;
    std::vector<cairo_glyph_t> glyphs;
};

// Where a cluster (characters drawn as one, a surrogate pair, a base and
// its marks) sits on its line; in visual order, left to right.
struct PlacedCluster {
    int unit = 0;   // UTF-16 index of its first character
    int units = 0;  // UTF-16 length
    double x = 0;   // left edge
    double width = 0;
    bool rightToLeft = false;
};

struct LaidLine {
    double x = 0;
    double top = 0;
    double baseline = 0;
    double width = 0;
    // Text in reading order: right-to-left runs come reversed.
    std::vector<GlyphRun> runs;
    std::vector<PlacedCluster> clusters;  // when the options ask for them
};

struct TextLayout {
    std::vector<LaidLine> lines;
    double left = 0, top = 0, width = 0, height = 0;  // bounds, padding included
    int codeUnitsFitted = 0;
    int linesFilled = 0;
    bool trimmed = false;  // some text is hidden or replaced by an ellipsis
};

TextLayout LayOutText(const FontInstance& font, std::u16string_view text, const TextBox& box,
                      const TextOptions& options);

// The x of the caret before the character at UTF-16 index `unit`, as drawn:
// at the left of a left-to-right character, at the right of a right-to-left
// one, the line's end past its last character. Needs placeClusters.
double CaretX(const LaidLine& line, int unit);
// The UTF-16 index a click at x puts the caret at: before the character
// under x when its leading half is hit, after it when its trailing half is.
int UnitAtX(const LaidLine& line, double x);

// Draws with the context's current source.
void DrawTextLayout(cairo_t* context, const FontInstance& font, const TextLayout& layout, bool underline,
                    bool strikeout, cairo_antialias_t antialias);

}  // namespace ui
