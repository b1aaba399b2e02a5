/*
 * Turns face names, LOGFONTWs and DCs into GDI+ font objects, and those into the installed font
 * and layout options that text drawing works with. A FontFamily maps its name once, when it is
 * built, and a Font keeps a family with a size, unit and style. GetHeight and the text drawing
 * code pass these through EmPixels and then ResolveFont to reach a FontInstance. A StringFormat
 * just stores settings, which OptionsFor translates for the layout. Constructors report failure
 * through the status and leave the object unavailable.
 */
#include <cassert>
#include <cmath>

#include "platform/base/wide_string.h"
#include "platform/ui/display.h"
#include "platform/ui/gdi_objects.h"
#include "platform/ui/gdiplus_internal.h"

namespace Gdiplus {

FontFamily::FontFamily() = default;

FontFamily::FontFamily(const WCHAR* name, const FontCollection*) {
    if (name == nullptr) {
        SetStatus(InvalidParameter);
        return;
    }
    name_ = name;
    // The mapped family is kept even when the name is not known. If it is empty, ResolveFont falls
    // back to the generic sans serif.
    const ui::FaceMapping mapping = ui::MapFaceName(name_);
    installed_ = mapping.family;
    available_ = mapping.known;
    if (!available_) SetStatus(FontFamilyNotFound);
}

// The copy starts with a status of its own; an error recorded on the source does not come along.
FontFamily::FontFamily(const FontFamily& other)
    : StatusHolder(), name_(other.name_), installed_(other.installed_), available_(other.available_) {}

FontFamily& FontFamily::operator=(const FontFamily& other) {
    name_ = other.name_;
    installed_ = other.installed_;
    available_ = other.available_;
    return *this;
}

const FontFamily* FontFamily::GenericSansSerif() {
    // Built at the first call and kept for the rest of the run, so callers share the pointer and
    // must not delete it. The other two generic families work the same way.
    static const FontFamily family(u"Microsoft Sans Serif");
    return &family;
}
const FontFamily* FontFamily::GenericSerif() {
    static const FontFamily family(u"Times New Roman");
    return &family;
}
const FontFamily* FontFamily::GenericMonospace() {
    static const FontFamily family(u"Courier New");
    return &family;
}

Status FontFamily::GetFamilyName(WCHAR name[LF_FACESIZE], WORD) const {
    if (name == nullptr) return SetStatus(InvalidParameter);
    base::CopyBounded(name, LF_FACESIZE, name_);
    return Ok;
}

// With invalid arguments the font keeps a default family. An unknown family is still copied, so
// GetFamily can hand it back although the font is unavailable.
Font::Font(const FontFamily* family, REAL emSize, INT style, Unit unit) : size_(emSize), style_(style), unit_(unit) {
    if (family == nullptr || emSize <= 0 || unit == UnitDisplay) {
        SetStatus(InvalidParameter);
        return;
    }
    family_ = *family;
    available_ = family->IsAvailable();
    if (!available_) SetStatus(FontFamilyNotFound);
}

Font::Font(const WCHAR* familyName, REAL emSize, INT style, Unit unit, const FontCollection* collection)
    : size_(emSize), style_(style), unit_(unit) {
    const FontFamily family(familyName, collection);
    if (!family.IsAvailable()) {
        SetStatus(FontFamilyNotFound);
        return;
    }
    *this = Font(&family, emSize, style, unit);
}

// The common end of the constructors that start from a DC, a LOGFONTW or an HFONT. If no font can
// be made, available_ stays false and the text calls refuse the font.
void Font::FromLogFont(const LOGFONTW& logFont) {
    auto instance = ui::FontFromLogFont(logFont);
    if (!instance) {
        SetStatus(GenericError);
        return;
    }
    // lfFaceName may fill all its 32 characters without a terminator. The extra element keeps one
    // after the name, which the FontFamily constructor needs to find its end.
    WCHAR face[LF_FACESIZE + 1] = {};
    base::CopyBounded(face, LF_FACESIZE + 1, std::u16string_view(logFont.lfFaceName, base::WideLength(logFont.lfFaceName, LF_FACESIZE)));
    family_ = FontFamily(face);
    family_.GetLastStatus();  // GDI substitutes unknown faces: so does a font made from a LOGFONTW
    // The size is the em of the font found, already in pixels. UnitWorld makes EmPixels return it
    // unchanged, so an em of 16 stays 16 at any resolution.
    size_ = static_cast<REAL>(instance->Em());
    unit_ = UnitWorld;
    // Weights from 600 count as bold: 700 (FW_BOLD) does, 500 (FW_MEDIUM) does not.
    style_ = (logFont.lfWeight >= 600 ? FontStyleBold : 0) | (logFont.lfItalic ? FontStyleItalic : 0) |
             (logFont.lfUnderline ? FontStyleUnderline : 0) | (logFont.lfStrikeOut ? FontStyleStrikeout : 0);
    available_ = true;
}

Font::Font(HDC hdc) {
    auto dc = ui::LookupDc(hdc);
    if (!dc) {
        SetStatus(InvalidParameter);
        return;
    }
    // A DC with no font selected gives the default GUI font.
    FromLogFont(dc->font ? dc->font->logFont : ui::DefaultGuiLogFont());
}

Font::Font(HDC hdc, const LOGFONTW* logFont) {
    if (logFont == nullptr) {
        SetStatus(InvalidParameter);
        return;
    }
    (void)hdc;  // the DC only gives the resolution, which is the display's for every DC
    FromLogFont(*logFont);
}

Font::Font(HDC hdc, HFONT font) {
    (void)hdc;
    auto found = ui::Gdi().LookupAs<ui::GdiFont>(font, ui::GdiKind::Font);
    if (!found) {
        SetStatus(InvalidParameter);
        return;
    }
    FromLogFont(found->logFont);
}

Status Font::GetFamily(FontFamily* family) const {
    if (family == nullptr) return SetStatus(InvalidParameter);
    *family = family_;
    return Ok;
}

// The resolution matters for physical units such as points, not for pixel or world sizes. The
// result is 0 when no font can be resolved.
REAL Font::GetHeight(REAL dpi) const {
    auto instance = ui::ResolveFont(family_, style_, ui::EmPixels(size_, unit_, dpi));
    return instance ? static_cast<REAL>(instance->LineSpacing()) : 0;
}

StringFormat::StringFormat(INT formatFlags, WORD) : flags_(formatFlags) {}

StringFormat::StringFormat(const StringFormat* format) {
    if (format != nullptr) *this = *format;
}

const StringFormat* StringFormat::GenericDefault() {
    static const StringFormat format;
    return &format;
}

const StringFormat* StringFormat::GenericTypographic() {
    // The lambda sets the private fields before the object becomes const, and the static runs it
    // once.
    static const StringFormat format = [] {
        StringFormat made(StringFormatFlagsNoFitBlackBox | StringFormatFlagsLineLimit | StringFormatFlagsNoClip);
        made.trimming_ = StringTrimmingNone;
        made.kind_ = StringFormatKindTypographic;
        return made;
    }();
    return &format;
}

// A refused call leaves the earlier ranges in place. A count of zero clears them and may come with
// a null pointer.
Status StringFormat::SetMeasurableCharacterRanges(INT rangeCount, const CharacterRange* ranges) {
    constexpr INT kMaxRanges = 32;
    if (rangeCount > kMaxRanges) return SetStatus(ValueOverflow);
    if (rangeCount < 0 || (rangeCount > 0 && ranges == nullptr)) return SetStatus(InvalidParameter);
    ranges_.assign(ranges, ranges + rangeCount);
    return Ok;
}

Status StringFormat::SetFormatFlags(INT flags) {
    flags_ = flags;
    return Ok;
}
Status StringFormat::SetAlignment(StringAlignment align) {
    alignment_ = align;
    return Ok;
}
Status StringFormat::SetLineAlignment(StringAlignment align) {
    lineAlignment_ = align;
    return Ok;
}
Status StringFormat::SetTrimming(StringTrimming trimming) {
    trimming_ = trimming;
    return Ok;
}

}  // namespace Gdiplus

namespace ui {

// Converts a size to pixels through its units per inch: 12 points at 96 dpi give 12 * 96 / 72 = 16
// pixels, and 25.4 millimetres give 96. World and pixel sizes ignore the resolution.
double EmPixels(Gdiplus::REAL size, Gdiplus::Unit unit, double dpi) {
    switch (unit) {
    case Gdiplus::UnitWorld:
    case Gdiplus::UnitPixel: return size;
    case Gdiplus::UnitPoint: return size * dpi / 72.0;
    case Gdiplus::UnitInch: return size * dpi;
    case Gdiplus::UnitDocument: return size * dpi / 300.0;
    case Gdiplus::UnitMillimeter: return size * dpi / 25.4;
    default: return size;
    }
}

std::shared_ptr<const FontInstance> ResolveFont(const Gdiplus::FontFamily& family, INT style, double emPixels) {
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused along with zero and negative sizes.
    if (!(emPixels > 0) || !std::isfinite(emPixels)) return nullptr;
    // Just bold and italic choose a face. Underline and strikeout are left out of the key because
    // they are passed to DrawTextLayout when the text is drawn.
    return GetFont(FontKey{family.InstalledFamily().empty() ? Gdiplus::FontFamily::GenericSansSerif()->InstalledFamily()
                                                             : family.InstalledFamily(),
                           emPixels, (style & Gdiplus::FontStyleBold) != 0, (style & Gdiplus::FontStyleItalic) != 0});
}

TextOptions OptionsFor(const Gdiplus::StringFormat* format, double emPixels) {
    if (format == nullptr) format = Gdiplus::StringFormat::GenericDefault();
    const INT flags = format->GetFormatFlags();
    TextOptions options;
    options.wrap = (flags & Gdiplus::StringFormatFlagsNoWrap) == 0;
    options.measureTrailingSpaces = (flags & Gdiplus::StringFormatFlagsMeasureTrailingSpaces) != 0;
    options.lineLimit = (flags & Gdiplus::StringFormatFlagsLineLimit) != 0;
    // An em of 12 pixels gives 2 pixels of padding; a typographic format gives none.
    options.padding = format->Typographic() ? 0 : emPixels / 6.0;
    static constexpr TextAlign kAlign[] = {TextAlign::Near, TextAlign::Center, TextAlign::Far};
    // The enum value serves as the index, and the clamp keeps a value cast from outside 0 to 2
    // within the table.
    options.align = kAlign[std::clamp<int>(format->GetAlignment(), 0, 2)];
    options.lineAlign = kAlign[std::clamp<int>(format->GetLineAlignment(), 0, 2)];
    static constexpr TextTrim kTrim[] = {TextTrim::None, TextTrim::Character, TextTrim::Word,
                                         TextTrim::EllipsisCharacter, TextTrim::EllipsisWord};
    const int trimming = format->GetTrimming();
    assert(trimming != Gdiplus::StringTrimmingEllipsisPath && "path ellipsis not implemented");
    options.trim = kTrim[std::clamp(trimming, 0, 4)];
    return options;
}

// A null format clips, in line with OptionsFor, which takes null as the default format, whose
// flags are 0.
bool NoClip(const Gdiplus::StringFormat* format) {
    return format != nullptr && (format->GetFormatFlags() & Gdiplus::StringFormatFlagsNoClip) != 0;
}

}  // namespace ui
