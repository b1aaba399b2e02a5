#pragma once
// Font families (Windows face names, mapped to installed faces), fonts and
// string formats.
#include <string>
#include <vector>

#include "platform/ui/gdiplus_types.h"
#include "platform/ui/wingdi.h"

namespace Gdiplus {

class Graphics;
class FontCollection;

class FontFamily : public StatusHolder {
public:
    FontFamily();
    // FontFamilyNotFound when neither the face table nor the installed fonts know the name.
    explicit FontFamily(const WCHAR* name, const FontCollection* collection = nullptr);
    FontFamily(const FontFamily& other);
    FontFamily& operator=(const FontFamily& other);
    FontFamily* Clone() const { return new FontFamily(*this); }

    static const FontFamily* GenericSansSerif();
    static const FontFamily* GenericSerif();
    static const FontFamily* GenericMonospace();

    Status GetFamilyName(WCHAR name[LF_FACESIZE], WORD language = 0) const;
    BOOL IsAvailable() const { return available_; }
    // The installed family it maps to.
    const std::string& InstalledFamily() const { return installed_; }

private:
    std::u16string name_;
    std::string installed_;
    bool available_ = false;
};

class Font : public StatusHolder {
public:
    Font(const FontFamily* family, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint);
    Font(const WCHAR* familyName, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint,
         const FontCollection* collection = nullptr);
    // The font selected into the DC.
    explicit Font(HDC hdc);
    Font(HDC hdc, const LOGFONTW* logFont);
    Font(HDC hdc, HFONT font);
    Font(const Font& other) = default;
    Font& operator=(const Font& other) = default;
    Font* Clone() const { return new Font(*this); }

    BOOL IsAvailable() const { return available_; }
    REAL GetSize() const { return size_; }
    INT GetStyle() const { return style_; }
    Unit GetUnit() const { return unit_; }
    Status GetFamily(FontFamily* family) const;
    // Line spacing in pixels at `dpi` (or the graphics' resolution).
    REAL GetHeight(REAL dpi) const;
    REAL GetHeight(const Graphics* graphics) const;

    const FontFamily& Family() const { return family_; }

private:
    void FromLogFont(const LOGFONTW& logFont);

    FontFamily family_;
    REAL size_ = 0;
    INT style_ = FontStyleRegular;
    Unit unit_ = UnitPoint;
    bool available_ = false;
};

enum StringFormatKind { StringFormatKindDefault, StringFormatKindTypographic };

struct CharacterRange {
    CharacterRange() = default;
    CharacterRange(INT first, INT length) : First(first), Length(length) {}
    INT First = 0;
    INT Length = 0;
};

class StringFormat : public StatusHolder {
public:
    explicit StringFormat(INT formatFlags = 0, WORD language = 0);
    StringFormat(const StringFormat* format);  // NOLINT: as GDI+ declares it
    StringFormat(const StringFormat& other) = default;
    StringFormat& operator=(const StringFormat& other) = default;
    StringFormat* Clone() const { return new StringFormat(*this); }

    // GDI+'s default format pads each line by a sixth of the em on both
    // sides; the typographic one has no padding, no trimming and no clipping.
    static const StringFormat* GenericDefault();
    static const StringFormat* GenericTypographic();

    Status SetFormatFlags(INT flags);
    INT GetFormatFlags() const { return flags_; }
    Status SetAlignment(StringAlignment align);
    StringAlignment GetAlignment() const { return alignment_; }
    Status SetLineAlignment(StringAlignment align);
    StringAlignment GetLineAlignment() const { return lineAlignment_; }
    Status SetTrimming(StringTrimming trimming);
    StringTrimming GetTrimming() const { return trimming_; }
    bool Typographic() const { return kind_ == StringFormatKindTypographic; }
    // At most 32 ranges, as GDI+ allows; MeasureCharacterRanges gives each
    // its area as drawn.
    Status SetMeasurableCharacterRanges(INT rangeCount, const CharacterRange* ranges);
    INT GetMeasurableCharacterRangeCount() const { return static_cast<INT>(ranges_.size()); }
    const std::vector<CharacterRange>& MeasurableCharacterRanges() const { return ranges_; }

private:
    INT flags_ = 0;
    StringAlignment alignment_ = StringAlignmentNear;
    StringAlignment lineAlignment_ = StringAlignmentNear;
    StringTrimming trimming_ = StringTrimmingCharacter;
    StringFormatKind kind_ = StringFormatKindDefault;
    std::vector<CharacterRange> ranges_;
};

}  // namespace Gdiplus
