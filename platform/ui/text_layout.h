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
};

// A width or height of 0 or less leaves that axis unbounded; alignment is
// then around x or y.
struct TextBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

struct LaidLine {
    double x = 0;
    double top = 0;
    double baseline = 0;
    double width = 0;
    std::vector<cairo_glyph_t> glyphs;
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

// Draws with the context's current source.
void DrawTextLayout(cairo_t* context, const FontInstance& font, const TextLayout& layout, bool underline,
                    bool strikeout, cairo_antialias_t antialias);

}  // namespace ui
