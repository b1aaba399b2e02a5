#include "platform/ui/text_layout.h"

#include <algorithm>
#include <cmath>

#include "platform/base/text_conversion.h"

namespace ui {
namespace {

struct Char {
    char32_t codePoint;
    int unitIndex;  // UTF-16 index in the text
    GlyphInfo glyph;
};

struct Line {
    int begin;
    int end;       // past the last character shown
    int consumed;  // past the last character this line uses up (spaces after a break)
    bool ellipsis = false;
};

bool IsSpace(char32_t c) { return c == U' ' || c == U'\t' || c == U'\u3000'; }
bool IsBreak(char32_t c) { return c == U'\n' || c == U'\r'; }

class Measurer {
public:
    Measurer(const std::vector<Char>& chars, const TextOptions& options) : chars_(chars), options_(options) {}

    double Advance(int index, double pen) const {
        const Char& c = chars_[index];
        if (c.codePoint == U'\t' && options_.tabWidth > 0)
            return options_.tabWidth - std::fmod(pen, options_.tabWidth);
        return c.glyph.advance;
    }
    // Width of [begin, end), trailing spaces excluded unless measured.
    double Width(int begin, int end) const {
        double pen = 0, inked = 0;
        for (int i = begin; i < end; ++i) {
            pen += Advance(i, pen);
            if (options_.measureTrailingSpaces || !IsSpace(chars_[i].codePoint)) inked = pen;
        }
        return inked;
    }
    bool BreaksLongWords() const { return options_.breakLongWords; }
    int TrimTrailingSpaces(int begin, int end) const {
        while (end > begin && IsSpace(chars_[end - 1].codePoint)) --end;
        return end;
    }

private:
    const std::vector<Char>& chars_;
    const TextOptions& options_;
};

std::vector<Char> Decode(const FontInstance& font, std::u16string_view text) {
    std::vector<Char> chars;
    chars.reserve(text.size());
    for (size_t index = 0; index < text.size();) {
        const int unit = static_cast<int>(index);
        const char32_t c = base::NextCodePoint(text, index);
        chars.push_back(Char{c, unit, IsBreak(c) ? GlyphInfo{} : font.Glyph(c)});
    }
    return chars;
}

// Greedy breaking of one paragraph [begin, end) into lines no wider than `room`.
void BreakParagraph(const std::vector<Char>& chars, const Measurer& measure, int begin, int end, double room,
                    std::vector<Line>& lines) {
    int start = begin;
    do {
        double pen = 0;
        int breakEnd = -1, breakNext = -1;
        int j = start;
        bool wrapped = false;
        while (j < end) {
            const double advance = measure.Advance(j, pen);
            if (IsSpace(chars[j].codePoint)) {
                if (j > start && !IsSpace(chars[j - 1].codePoint)) breakEnd = j;
                pen += advance;
                breakNext = ++j;
                continue;
            }
            if (room > 0 && pen + advance > room && j > start) {
                if (breakEnd > start) {
                    lines.push_back({start, breakEnd, breakNext});
                } else if (measure.BreaksLongWords()) {
                    lines.push_back({start, j, j});
                } else {
                    // The whole word on this line, the spaces after it used up.
                    int wordEnd = j;
                    while (wordEnd < end && !IsSpace(chars[wordEnd].codePoint)) ++wordEnd;
                    int next = wordEnd;
                    while (next < end && IsSpace(chars[next].codePoint)) ++next;
                    lines.push_back({start, wordEnd, next});
                }
                start = lines.back().consumed;
                wrapped = true;
                break;
            }
            pen += advance;
            ++j;
        }
        if (!wrapped) {
            lines.push_back({start, end, end});
            start = end;
        }
    } while (start < end);
}

// Cuts a line so that it (and an ellipsis, for the ellipsis modes) fits `room`.
void TrimLine(const std::vector<Char>& chars, const Measurer& measure, const FontInstance& font,
              const TextOptions& options, double room, Line& line) {
    const bool ellipsis = options.trim == TextTrim::EllipsisCharacter || options.trim == TextTrim::EllipsisWord;
    const bool byWord = options.trim == TextTrim::Word || options.trim == TextTrim::EllipsisWord;
    double ellipsisWidth = 0;
    if (ellipsis)
        for (char16_t c : options.ellipsis) ellipsisWidth += font.Glyph(c).advance;
    const double space = room - ellipsisWidth;
    // One pass: the width of [begin, k) grows with k (trailing spaces aside).
    int best = line.begin, bestWord = -1;
    double pen = 0, inked = 0;
    for (int k = line.begin + 1; k <= line.end; ++k) {
        pen += measure.Advance(k - 1, pen);
        if (options.measureTrailingSpaces || !IsSpace(chars[k - 1].codePoint)) inked = pen;
        if (inked > space) break;
        best = k;
        if (k == line.end || IsSpace(chars[k].codePoint)) bestWord = k;
    }
    int cut = (byWord && bestWord > line.begin) ? bestWord : best;
    line.end = measure.TrimTrailingSpaces(line.begin, cut);
    line.ellipsis = ellipsis;
}

double Offset(TextAlign align, double free) {
    switch (align) {
    case TextAlign::Near: return 0;
    case TextAlign::Center: return free / 2;
    case TextAlign::Far: return free;
    }
    return 0;
}

}  // namespace

TextLayout LayOutText(const FontInstance& font, std::u16string_view text, const TextBox& box,
                      const TextOptions& options) {
    const std::vector<Char> chars = Decode(font, text);
    const Measurer measure(chars, options);
    const double room = box.width > 0 ? std::max(0.0, box.width - 2 * options.padding) : 0;
    const double lineHeight = options.lineHeight > 0 ? options.lineHeight : font.LineSpacing();
    const int count = static_cast<int>(chars.size());

    std::vector<Line> lines;
    for (int begin = 0; begin <= count;) {
        int end = begin;
        while (end < count && !IsBreak(chars[end].codePoint)) ++end;
        if (options.wrap && room > 0) BreakParagraph(chars, measure, begin, end, room, lines);
        else lines.push_back({begin, end, end});
        if (end == count) break;
        // "\r\n" is one break.
        begin = end + ((chars[end].codePoint == U'\r' && end + 1 < count && chars[end + 1].codePoint == U'\n') ? 2 : 1);
        lines.back().consumed = begin;
        if (begin == count) break;  // a final break opens no empty line
    }

    TextLayout layout;
    if (box.height > 0 && !lines.empty()) {
        const double fit = box.height / lineHeight;
        const auto visible = static_cast<size_t>(options.lineLimit ? std::floor(fit + 1e-6) : std::ceil(fit - 1e-6));
        if (visible < lines.size()) {
            lines.resize(visible);
            layout.trimmed = true;
            if (!lines.empty() && options.trim != TextTrim::None) {
                // The last line takes the rest of its paragraph, then is cut.
                int end = lines.back().begin;
                while (end < count && !IsBreak(chars[end].codePoint)) ++end;
                lines.back().end = end;
                TrimLine(chars, measure, font, options, room, lines.back());
            }
        }
    }
    if (room > 0 && options.trim != TextTrim::None)
        for (Line& line : lines)
            if (!line.ellipsis && measure.Width(line.begin, line.end) > room + 1e-9) {
                TrimLine(chars, measure, font, options, room, line);
                layout.trimmed = true;
            }

    const double total = lineHeight * static_cast<double>(lines.size());
    double top = box.y;
    if (box.height > 0) top += Offset(options.lineAlign, box.height - total);
    else top -= Offset(options.lineAlign, total);
    layout.top = top;
    layout.height = total;
    layout.linesFilled = static_cast<int>(lines.size());
    double left = 0, right = 0;
    layout.lines.reserve(lines.size());
    for (size_t n = 0; n < lines.size(); ++n) {
        const Line& line = lines[n];
        LaidLine laid;
        laid.glyphs.reserve(static_cast<size_t>(line.end - line.begin) + (line.ellipsis ? options.ellipsis.size() : 0));
        double width = measure.Width(line.begin, line.end);
        double pen = 0;
        for (int i = line.begin; i < line.end; ++i) {
            if (chars[i].codePoint != U'\t')
                laid.glyphs.push_back(cairo_glyph_t{chars[i].glyph.index, pen, 0});
            pen += measure.Advance(i, pen);
        }
        if (line.ellipsis) {
            pen = width;
            for (char16_t c : options.ellipsis) {
                const GlyphInfo glyph = font.Glyph(c);
                laid.glyphs.push_back(cairo_glyph_t{glyph.index, pen, 0});
                pen += glyph.advance;
            }
            width = pen;
        }
        laid.width = width;
        if (box.width > 0) laid.x = box.x + options.padding + Offset(options.align, room - width);
        else laid.x = box.x + options.padding - Offset(options.align, width + 2 * options.padding);
        laid.top = top + lineHeight * static_cast<double>(n);
        laid.baseline = laid.top + font.Ascent();
        for (cairo_glyph_t& glyph : laid.glyphs) {
            glyph.x += laid.x;
            glyph.y = laid.baseline;
        }
        const double lineLeft = laid.x - options.padding, lineRight = laid.x + width + options.padding;
        left = n == 0 ? lineLeft : std::min(left, lineLeft);
        right = n == 0 ? lineRight : std::max(right, lineRight);
        layout.lines.push_back(std::move(laid));
        layout.codeUnitsFitted = line.consumed < count ? chars[line.consumed].unitIndex : static_cast<int>(text.size());
        if (line.ellipsis) layout.codeUnitsFitted = line.end < count ? chars[line.end].unitIndex : static_cast<int>(text.size());
    }
    layout.left = left;
    layout.width = right - left;
    return layout;
}

void DrawTextLayout(cairo_t* context, const FontInstance& font, const TextLayout& layout, bool underline,
                    bool strikeout, cairo_antialias_t antialias) {
    font.Select(context, antialias);
    const double thickness = std::max(1.0, font.Em() / 14);
    for (const LaidLine& line : layout.lines) {
        if (!line.glyphs.empty())
            cairo_show_glyphs(context, line.glyphs.data(), static_cast<int>(line.glyphs.size()));
        if (underline) cairo_rectangle(context, line.x, line.baseline + font.Em() * 0.1, line.width, thickness);
        if (strikeout) cairo_rectangle(context, line.x, line.baseline - font.Em() * 0.3, line.width, thickness);
        if (underline || strikeout) cairo_fill(context);
    }
}

}  // namespace ui
