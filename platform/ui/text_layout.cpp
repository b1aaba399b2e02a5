#include "platform/ui/text_layout.h"

#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <cmath>

#include "platform/base/text_conversion.h"

namespace ui {
namespace {

struct Char {
    char32_t codePoint;
    int unitIndex;  // UTF-16 index in the text
    GlyphInfo glyph;
    double advance = 0;   // a cluster's whole advance sits on its first character
    int shapedFirst = -1;  // its glyphs in the shaped pool, when shaped
    int shapedCount = 0;
    bool inCluster = false;  // not a cluster's first character: no break before it
    unsigned char level = 0;  // bidirectional embedding level; odd is right to left
};

// A shaped glyph, placed from its cluster's pen position.
struct PoolGlyph {
    unsigned long index;
    const FontInstance* font;
    double dx, dy;
};

struct Decoded {
    std::vector<Char> chars;
    std::vector<PoolGlyph> pool;
    bool bidi = false;
    // Every character in the font asked, none shaped, in typing order.
    bool plain = true;
};

// Scripts whose characters change with their neighbours (marks, joining,
// reordering, Indic clusters) or run right to left. Text without them is
// drawn glyph by glyph as before, so Latin pays only this test.
struct Range {
    char32_t first, last;
    bool rightToLeft;
};
constexpr Range kComplexRanges[] = {
    {0x0300, 0x036F, false},   // combining marks
    {0x0483, 0x0489, false},   // Cyrillic marks
    {0x0590, 0x08FF, true},    // Hebrew, Arabic, Syriac, Thaana, NKo, Samaritan
    {0x0900, 0x0DFF, false},   // Indic
    {0x0E00, 0x0EFF, false},   // Thai, Lao
    {0x0F00, 0x109F, false},   // Tibetan, Myanmar
    {0x1100, 0x11FF, false},   // Hangul jamo
    {0x1700, 0x18AF, false},   // Philippine, Khmer, Mongolian
    {0x1A00, 0x1CFF, false},   // Tai, Balinese and others
    {0x1DC0, 0x1DFF, false},   // combining marks supplement
    {0x200C, 0x200F, false},   // joiners, direction marks
    {0x202A, 0x202E, false},   // direction embeddings
    {0x2066, 0x2069, false},   // direction isolates
    {0x20D0, 0x20FF, false},   // combining marks for symbols
    {0xA8E0, 0xABFF, false},   // Devanagari extended and others
    {0xFB1D, 0xFDFF, true},    // Hebrew and Arabic presentation forms
    {0xFE00, 0xFE0F, false},   // variation selectors
    {0xFE20, 0xFE2F, false},   // combining half marks
    {0xFE70, 0xFEFF, true},    // Arabic presentation forms
    {0x10800, 0x10FFF, true},  // historic right-to-left scripts
    {0x1E800, 0x1EFFF, true},
};

const Range* ComplexRange(char32_t c) {
    if (c < 0x0300) return nullptr;
    for (const Range& range : kComplexRanges) {
        if (c < range.first) return nullptr;
        if (c <= range.last) return &range;
    }
    return nullptr;
}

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
        return c.advance;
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

bool IsMark(char32_t c) {
    const hb_unicode_general_category_t category =
        hb_unicode_general_category(hb_unicode_funcs_get_default(), static_cast<hb_codepoint_t>(c));
    return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK || c == 0x200C || c == 0x200D;
}

// Resolves each character's embedding level; paragraphs read left to right
// unless the text is marked otherwise.
void ResolveLevels(std::vector<Char>& chars) {
    const auto count = static_cast<FriBidiStrIndex>(chars.size());
    std::vector<FriBidiChar> codePoints(chars.size());
    for (size_t i = 0; i < chars.size(); ++i) codePoints[i] = chars[i].codePoint;
    std::vector<FriBidiCharType> types(chars.size());
    std::vector<FriBidiBracketType> brackets(chars.size());
    std::vector<FriBidiLevel> levels(chars.size());
    fribidi_get_bidi_types(codePoints.data(), count, types.data());
    fribidi_get_bracket_types(codePoints.data(), count, types.data(), brackets.data());
    FriBidiParType direction = FRIBIDI_PAR_LTR;
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), count, &direction, levels.data()) == 0)
        return;
    for (size_t i = 0; i < chars.size(); ++i) chars[i].level = static_cast<unsigned char>(levels[i]);
}

// Shapes chars [begin, end), all in one font and one level, into clusters:
// a cluster's glyphs and advance go to its first character.
void ShapeRun(const FontInstance& primary, std::u16string_view text, Decoded& decoded, int begin, int end) {
    std::vector<Char>& chars = decoded.chars;
    const FontInstance* font = chars[begin].glyph.font;
    const FontInstance& shaper = font != nullptr ? *font : primary;
    const int firstUnit = chars[begin].unitIndex;
    const int endUnit = end < static_cast<int>(chars.size()) ? chars[end].unitIndex : static_cast<int>(text.size());
    const auto glyphs = shaper.Shape(text.substr(static_cast<size_t>(firstUnit), static_cast<size_t>(endUnit - firstUnit)),
                                     (chars[begin].level & 1) != 0);
    std::vector<int> charAt(static_cast<size_t>(endUnit - firstUnit), -1);
    for (int i = begin; i < end; ++i) {
        charAt[static_cast<size_t>(chars[i].unitIndex - firstUnit)] = i;
        chars[i].advance = 0;
        chars[i].inCluster = i > begin;
    }
    const auto charOf = [&](unsigned cluster) {
        return cluster < charAt.size() ? charAt[cluster] : -1;
    };
    for (const ShapedGlyph& glyph : *glyphs)
        if (const int c = charOf(glyph.cluster); c >= 0) chars[c].inCluster = false;
    for (size_t g = 0; g < glyphs->size();) {
        const unsigned cluster = (*glyphs)[g].cluster;
        const int c = charOf(cluster);
        size_t next = g;
        double pen = 0;
        const int first = static_cast<int>(decoded.pool.size());
        for (; next < glyphs->size() && (*glyphs)[next].cluster == cluster; ++next) {
            const ShapedGlyph& glyph = (*glyphs)[next];
            decoded.pool.push_back(PoolGlyph{glyph.index, font, pen + glyph.dx, glyph.dy});
            pen += glyph.advance;
        }
        if (c >= 0 && chars[c].shapedFirst < 0) {
            chars[c].shapedFirst = first;
            chars[c].shapedCount = static_cast<int>(decoded.pool.size()) - first;
            chars[c].advance = pen;
        } else {
            decoded.pool.resize(static_cast<size_t>(first));  // a cluster split by the shaper keeps its first part
        }
        g = next;
    }
}

Decoded Decode(const FontInstance& font, std::u16string_view text) {
    Decoded decoded;
    std::vector<Char>& chars = decoded.chars;
    chars.reserve(text.size());
    bool complex = false;
    for (size_t index = 0; index < text.size();) {
        const int unit = static_cast<int>(index);
        const char32_t c = base::NextCodePoint(text, index);
        const GlyphInfo glyph = IsBreak(c) ? GlyphInfo{} : font.Glyph(c);
        chars.push_back(Char{c, unit, glyph, glyph.advance});
        decoded.plain &= glyph.font == nullptr;
        if (const Range* range = ComplexRange(c)) {
            complex = true;
            decoded.bidi |= range->rightToLeft;
        }
    }
    if (!complex) return decoded;
    decoded.plain = false;
    if (decoded.bidi) ResolveLevels(chars);
    const int count = static_cast<int>(chars.size());
    // A mark is drawn in its base's font when that font has it.
    for (int i = 1; i < count; ++i)
        if (chars[i].glyph.font != chars[i - 1].glyph.font && IsMark(chars[i].codePoint)) {
            const FontInstance* base = chars[i - 1].glyph.font;
            const GlyphInfo inBase = (base != nullptr ? *base : font).Glyph(chars[i].codePoint);
            if (inBase.index != 0 && inBase.font == nullptr) chars[i].glyph = GlyphInfo{inBase.index, inBase.advance, base};
        }
    // Runs of one font and one level that hold a complex character are shaped.
    for (int begin = 0; begin < count;) {
        int end = begin + 1;
        bool shape = ComplexRange(chars[begin].codePoint) != nullptr;
        while (end < count && !IsBreak(chars[end].codePoint) && !IsBreak(chars[begin].codePoint) &&
               chars[end].glyph.font == chars[begin].glyph.font && chars[end].level == chars[begin].level) {
            shape |= ComplexRange(chars[end].codePoint) != nullptr;
            ++end;
        }
        if (shape && !IsBreak(chars[begin].codePoint)) ShapeRun(font, text, decoded, begin, end);
        begin = end;
    }
    return decoded;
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
            if (room > 0 && pen + advance > room && j > start && !chars[j].inCluster) {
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
        if (k < line.end && chars[k].inCluster) continue;  // never inside a cluster
        best = k;
        if (k == line.end || IsSpace(chars[k].codePoint)) bestWord = k;
    }
    int cut = (byWord && bestWord > line.begin) ? bestWord : best;
    line.end = measure.TrimTrailingSpaces(line.begin, cut);
    line.ellipsis = ellipsis;
}

// Line [begin, end) in the order it is drawn, left to right: each run of a
// level at least L reversed, from the highest level down to the lowest odd
// one. Empty when the text has no right-to-left characters.
std::vector<int> VisualOrder(const std::vector<Char>& chars, int begin, int end, bool bidi) {
    std::vector<int> order;
    if (!bidi) return order;
    order.reserve(static_cast<size_t>(end - begin));
    unsigned char highest = 0, lowestOdd = 255;
    for (int i = begin; i < end; ++i) {
        order.push_back(i);
        highest = std::max(highest, chars[i].level);
        if (chars[i].level & 1) lowestOdd = std::min(lowestOdd, chars[i].level);
    }
    for (int level = highest; level >= lowestOdd && level > 0; --level)
        for (size_t i = 0; i < order.size();) {
            if (chars[order[i]].level < level) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < order.size() && chars[order[j]].level >= level) ++j;
            std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i), order.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
    return order;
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
    const Decoded decoded = Decode(font, text);
    const std::vector<Char>& chars = decoded.chars;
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
        double width = measure.Width(line.begin, line.end);
        const auto emit = [&](const FontInstance* glyphFont, unsigned long index, double x, double y) {
            const FontInstance* drawn = glyphFont != nullptr ? glyphFont : &font;
            if (laid.runs.empty() || laid.runs.back().font != drawn) laid.runs.push_back(GlyphRun{drawn, {}});
            laid.runs.back().glyphs.push_back(cairo_glyph_t{index, x, y});
        };
        double pen = 0;
        if (decoded.plain && !options.placeClusters) {
            // Latin and the like: one run, glyph by glyph, as fast as before
            // other scripts were drawn.
            GlyphRun& run = laid.runs.emplace_back(GlyphRun{&font, {}});
            run.glyphs.reserve(static_cast<size_t>(line.end - line.begin) + (line.ellipsis ? options.ellipsis.size() : 0));
            for (int i = line.begin; i < line.end; ++i) {
                if (chars[i].codePoint != U'\t') run.glyphs.push_back(cairo_glyph_t{chars[i].glyph.index, pen, 0});
                pen += measure.Advance(i, pen);
            }
        } else {
            const std::vector<int> order = VisualOrder(chars, line.begin, line.end, decoded.bidi);
            for (int v = 0; v < line.end - line.begin; ++v) {
                const int i = order.empty() ? line.begin + v : order[static_cast<size_t>(v)];
                const Char& c = chars[i];
                const double advance = measure.Advance(i, pen);
                if (c.shapedFirst >= 0) {
                    for (int g = c.shapedFirst; g < c.shapedFirst + c.shapedCount; ++g) {
                        const PoolGlyph& glyph = decoded.pool[static_cast<size_t>(g)];
                        emit(glyph.font, glyph.index, pen + glyph.dx, glyph.dy);
                    }
                } else if (!c.inCluster && c.codePoint != U'\t') {
                    emit(c.glyph.font, c.glyph.index, pen, 0);
                }
                if (options.placeClusters && !c.inCluster) {
                    int next = i + 1;
                    while (next < count && chars[next].inCluster) ++next;
                    const int endUnit = next < count ? chars[next].unitIndex : static_cast<int>(text.size());
                    laid.clusters.push_back(
                        PlacedCluster{c.unitIndex, endUnit - c.unitIndex, pen, advance, (c.level & 1) != 0});
                }
                pen += advance;
            }
        }
        if (line.ellipsis) {
            pen = width;
            for (char16_t c : options.ellipsis) {
                const GlyphInfo glyph = font.Glyph(c);
                emit(glyph.font, glyph.index, pen, 0);
                pen += glyph.advance;
            }
            width = pen;
        }
        laid.width = width;
        if (box.width > 0) laid.x = box.x + options.padding + Offset(options.align, room - width);
        else laid.x = box.x + options.padding - Offset(options.align, width + 2 * options.padding);
        laid.top = top + lineHeight * static_cast<double>(n);
        laid.baseline = laid.top + font.Ascent();
        for (GlyphRun& run : laid.runs)
            for (cairo_glyph_t& glyph : run.glyphs) {
                glyph.x += laid.x;
                glyph.y += laid.baseline;
            }
        for (PlacedCluster& cluster : laid.clusters) cluster.x += laid.x;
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

double CaretX(const LaidLine& line, int unit) {
    double end = line.x + line.width;
    for (const PlacedCluster& cluster : line.clusters) {
        if (unit >= cluster.unit && unit < cluster.unit + cluster.units)
            return cluster.rightToLeft ? cluster.x + cluster.width : cluster.x;
    }
    // Past the last character: after the one that ends the text.
    int last = -1;
    for (const PlacedCluster& cluster : line.clusters)
        if (cluster.unit + cluster.units <= unit && (last < 0 || cluster.unit > line.clusters[static_cast<size_t>(last)].unit))
            last = static_cast<int>(&cluster - line.clusters.data());
    if (last >= 0) {
        const PlacedCluster& cluster = line.clusters[static_cast<size_t>(last)];
        end = cluster.rightToLeft ? cluster.x : cluster.x + cluster.width;
    }
    return end;
}

int UnitAtX(const LaidLine& line, double x) {
    if (line.clusters.empty()) return 0;
    // The cluster under x (or the nearest one at either end), then the
    // edge of the half hit: the leading half puts the caret before the
    // cluster, the trailing half after it, in its own direction.
    const PlacedCluster* hit = &line.clusters.front();
    for (const PlacedCluster& cluster : line.clusters)
        if (x >= cluster.x) hit = &cluster;
    const bool leftHalf = x < hit->x + hit->width / 2;
    return leftHalf != hit->rightToLeft ? hit->unit : hit->unit + hit->units;
}

void DrawTextLayout(cairo_t* context, const FontInstance& font, const TextLayout& layout, bool underline,
                    bool strikeout, cairo_antialias_t antialias) {
    const double thickness = std::max(1.0, font.Em() / 14);
    const FontInstance* selected = nullptr;
    for (const LaidLine& line : layout.lines) {
        for (const GlyphRun& run : line.runs) {
            if (run.glyphs.empty()) continue;
            if (run.font != selected) {
                run.font->Select(context, antialias);
                selected = run.font;
            }
            cairo_show_glyphs(context, run.glyphs.data(), static_cast<int>(run.glyphs.size()));
        }
        if (underline) cairo_rectangle(context, line.x, line.baseline + font.Em() * 0.1, line.width, thickness);
        if (strikeout) cairo_rectangle(context, line.x, line.baseline - font.Em() * 0.3, line.width, thickness);
        if (underline || strikeout) cairo_fill(context);
    }
}

}  // namespace ui
