// GDI text: fonts from LOGFONTW, DrawTextW, extents and metrics.
#include <cassert>
#include <cmath>
#include <string>

#include "platform/base/text_conversion.h"
#include "platform/base/wide_string.h"
#include "platform/ui/gdi_objects.h"
#include "platform/ui/text_layout.h"
#include "platform/ui/winuser.h"

namespace ui {

std::shared_ptr<const FontInstance> FontFromLogFont(const LOGFONTW& logFont) {
    const size_t faceLength = base::WideLength(logFont.lfFaceName, LF_FACESIZE);
    FontKey key{MapFaceName(std::u16string_view(logFont.lfFaceName, faceLength)).family, 0, logFont.lfWeight >= 600,
                logFont.lfItalic != 0};
    constexpr double kDefaultEmPixels = 12;
    if (logFont.lfHeight < 0) {
        key.emPixels = -static_cast<double>(logFont.lfHeight);
    } else if (logFont.lfHeight > 0) {
        // Scale a unit font so that its cell is lfHeight pixels high.
        key.emPixels = 100;
        auto probe = GetFont(key);
        if (!probe) return nullptr;
        key.emPixels = logFont.lfHeight * 100.0 / (probe->Ascent() + probe->Descent());
    } else {
        key.emPixels = kDefaultEmPixels;
    }
    return GetFont(key);
}

std::shared_ptr<const FontInstance> SelectedFont(const GdiDeviceContext& dc) {
    return FontFromLogFont(dc.font ? dc.font->logFont : DefaultGuiLogFont());
}

}  // namespace ui

namespace {

struct GdiMetrics {
    LONG ascent;
    LONG descent;
    LONG externalLeading;
    LONG averageWidth;
};

GdiMetrics MetricsOf(const ui::FontInstance& font) {
    const auto ascent = static_cast<LONG>(std::ceil(font.Ascent()));
    const auto descent = static_cast<LONG>(std::ceil(font.Descent()));
    const auto leading = static_cast<LONG>(std::lround(font.LineSpacing() - font.Ascent() - font.Descent()));
    return {ascent, descent, leading < 0 ? 0 : leading, static_cast<LONG>(std::lround(font.Glyph(U'x').advance))};
}

std::u16string_view TextOf(LPCWSTR text, int count) {
    if (text == nullptr) return {};
    return count < 0 ? std::u16string_view(text) : std::u16string_view(text, static_cast<size_t>(count));
}

// "&x" shows x (Windows underlines it), "&&" shows one '&'.
std::u16string StripPrefixes(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) ++i;
        else if (text[i] == u'&') continue;
        out.push_back(text[i]);
    }
    return out;
}

ui::TextOptions OptionsFor(UINT format, const GdiMetrics& metrics) {
    ui::TextOptions options;
    const bool singleLine = (format & DT_SINGLELINE) != 0;
    options.wrap = (format & DT_WORDBREAK) != 0 && !singleLine;
    // Word breaking breaks between words only; a word wider than the line
    // is broken inside itself only as a multi-line edit control does it.
    options.breakLongWords = (format & DT_EDITCONTROL) != 0;
    options.align = (format & DT_CENTER) ? ui::TextAlign::Center
                    : (format & DT_RIGHT) ? ui::TextAlign::Far
                                          : ui::TextAlign::Near;
    if (singleLine)
        options.lineAlign = (format & DT_VCENTER) ? ui::TextAlign::Center
                            : (format & DT_BOTTOM) ? ui::TextAlign::Far
                                                   : ui::TextAlign::Near;
    options.measureTrailingSpaces = true;
    options.lineHeight = metrics.ascent + metrics.descent + ((format & DT_EXTERNALLEADING) ? metrics.externalLeading : 0);
    if (format & DT_EXPANDTABS) options.tabWidth = 8.0 * metrics.averageWidth;
    options.ellipsis = u"...";
    if (format & DT_PATH_ELLIPSIS) assert(!"DT_PATH_ELLIPSIS not implemented");
    if (format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS)) options.trim = ui::TextTrim::EllipsisCharacter;
    if (format & DT_WORD_ELLIPSIS) options.trim = ui::TextTrim::EllipsisWord;
    return options;
}

}  // namespace

int DrawTextW(HDC hdc, LPCWSTR text, int count, LPRECT rect, UINT format) {
    auto dc = ui::LookupDc(hdc);
    auto target = dc ? dc->Target() : nullptr;
    if (!target || rect == nullptr || text == nullptr) return 0;
    auto font = ui::SelectedFont(*dc);
    if (!font) return 0;
    std::u16string shown((format & DT_NOPREFIX) ? std::u16string(TextOf(text, count)) : StripPrefixes(TextOf(text, count)));
    if (format & DT_SINGLELINE)
        for (char16_t& c : shown)
            if (c == u'\r' || c == u'\n') c = u' ';
    const GdiMetrics metrics = MetricsOf(*font);
    ui::TextOptions options = OptionsFor(format, metrics);
    const LOGFONTW& logFont = dc->font ? dc->font->logFont : ui::DefaultGuiLogFont();

    ui::TextBox box{static_cast<double>(rect->left), static_cast<double>(rect->top),
                    static_cast<double>(rect->right - rect->left), static_cast<double>(rect->bottom - rect->top)};
    if (format & DT_CALCRECT) {
        // Measuring keeps the width only for breaking lines; nothing is cut.
        options.trim = ui::TextTrim::None;
        options.align = ui::TextAlign::Near;
        options.lineAlign = ui::TextAlign::Near;
        if (!options.wrap) box.width = 0;
        box.height = 0;
        const ui::TextLayout layout = ui::LayOutText(*font, shown, box, options);
        rect->right = rect->left + static_cast<LONG>(std::ceil(layout.width));
        rect->bottom = rect->top + static_cast<LONG>(std::lround(layout.height));
        return static_cast<int>(std::lround(layout.height));
    }
    if (box.width <= 0) box.width = 0.001;  // an empty rectangle still aligns inside itself
    const bool singleLine = (format & DT_SINGLELINE) != 0;
    if (!singleLine) box.height = 0;  // lines beyond the rectangle are clipped, not dropped
    const ui::TextLayout layout = ui::LayOutText(*font, shown, box, options);

    ui::CairoContext context(ui::NewGdiContext(*dc, *target));
    cairo_t* c = context.get();
    if (!(format & DT_NOCLIP)) {
        cairo_rectangle(c, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
        cairo_clip(c);
    }
    if (dc->backgroundMode == OPAQUE) {
        for (const ui::LaidLine& line : layout.lines)
            cairo_rectangle(c, line.x, line.top, line.width, options.lineHeight);
        ui::SetSourceColorref(c, dc->backgroundColor);
        cairo_fill(c);
    }
    ui::SetSourceColorref(c, dc->textColor);
    ui::DrawTextLayout(c, *font, layout, logFont.lfUnderline != 0, logFont.lfStrikeOut != 0, CAIRO_ANTIALIAS_GRAY);
    return static_cast<int>(std::lround(layout.height));
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, LPSIZE size) {
    auto dc = ui::LookupDc(hdc);
    if (!dc || size == nullptr || (text == nullptr && count > 0) || count < 0) return FALSE;
    auto font = ui::SelectedFont(*dc);
    if (!font) return FALSE;
    const GdiMetrics metrics = MetricsOf(*font);
    double width = 0;
    const std::u16string_view view(text == nullptr ? u"" : text, static_cast<size_t>(count));
    for (size_t index = 0; index < view.size();) width += font->Glyph(base::NextCodePoint(view, index)).advance;
    size->cx = static_cast<LONG>(std::ceil(width - 1e-9));
    size->cy = metrics.ascent + metrics.descent;
    return TRUE;
}

BOOL GetTextMetricsW(HDC hdc, LPTEXTMETRICW tm) {
    auto dc = ui::LookupDc(hdc);
    if (!dc || tm == nullptr) return FALSE;
    auto font = ui::SelectedFont(*dc);
    if (!font) return FALSE;
    const LOGFONTW& logFont = dc->font ? dc->font->logFont : ui::DefaultGuiLogFont();
    const GdiMetrics metrics = MetricsOf(*font);
    *tm = TEXTMETRICW{};
    tm->tmAscent = metrics.ascent;
    tm->tmDescent = metrics.descent;
    tm->tmHeight = metrics.ascent + metrics.descent;
    tm->tmInternalLeading = tm->tmHeight - static_cast<LONG>(std::lround(font->Em()));
    tm->tmExternalLeading = metrics.externalLeading;
    tm->tmAveCharWidth = metrics.averageWidth;
    tm->tmMaxCharWidth = static_cast<LONG>(std::ceil(font->MaxAdvance()));
    tm->tmWeight = logFont.lfWeight == 0 ? FW_NORMAL : logFont.lfWeight;
    tm->tmDigitizedAspectX = 96;
    tm->tmDigitizedAspectY = 96;
    tm->tmFirstChar = 0x20;
    tm->tmLastChar = 0xFFFC;
    tm->tmDefaultChar = 0x1F;
    tm->tmBreakChar = 0x20;
    tm->tmItalic = logFont.lfItalic;
    tm->tmUnderlined = logFont.lfUnderline;
    tm->tmStruckOut = logFont.lfStrikeOut;
    tm->tmPitchAndFamily = 0x06;  // variable pitch, TrueType
    tm->tmCharSet = logFont.lfCharSet;
    return TRUE;
}
