#pragma once
// Fonts: Windows face names map through one table to installed families,
// and a font instance at a pixel size gives metrics and glyphs through cairo
// and FreeType. Hinting is off and metrics are linear, so a width measured
// here is the width drawn at any transform. A character the font lacks is
// drawn in the first installed font fontconfig ranks for the face that has
// it, as font linking does; text that needs shaping (marks, joining, Indic
// clusters) is shaped through HarfBuzz. Internal to platform/ui.
#include <cairo.h>

#include <memory>
#include <vector>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ui {

struct FaceMapping {
    std::string family;  // installed family, UTF-8
    bool known = false;  // the table or the installed fonts know the name
};

// Faces that skins and the panel name map to DejaVu; other names are looked
// up among the installed families and fall back to the default face.
FaceMapping MapFaceName(std::u16string_view windowsFace);

struct FontKey {
    std::string family;
    double emPixels = 0;
    bool bold = false;
    bool italic = false;
    // A fallback face: this file and face index, not the family's match
    // (bold then asks for the face to be emboldened).
    std::string file;
    int faceIndex = 0;
    bool operator==(const FontKey&) const = default;
};

class FontInstance;

struct GlyphInfo {
    unsigned long index = 0;
    double advance = 0;
    // The font the glyph is in: null for the font asked, else one of its
    // fallbacks, which live as long as it does.
    const FontInstance* font = nullptr;
};

// One glyph of a shaped run, placed from its cluster's pen position.
struct ShapedGlyph {
    unsigned long index = 0;
    double dx = 0, dy = 0;
    double advance = 0;
    unsigned cluster = 0;  // UTF-16 index in the shaped text
};

class FontInstance {
public:
    explicit FontInstance(const FontKey& key);
    ~FontInstance();
    FontInstance(const FontInstance&) = delete;
    FontInstance& operator=(const FontInstance&) = delete;

    bool Ok() const { return scaled_ != nullptr; }
    const FontKey& Key() const { return key_; }
    double Em() const { return key_.emPixels; }
    double Ascent() const { return ascent_; }
    double Descent() const { return descent_; }
    double LineSpacing() const { return lineSpacing_; }
    double MaxAdvance() const { return maxAdvance_; }
    // The glyph in this font, or else in the first fallback that has it;
    // index 0 (the missing-glyph box) when no installed font has it.
    GlyphInfo Glyph(char32_t codePoint) const;
    bool HasGlyph(char32_t codePoint) const { return Glyph(codePoint).index != 0; }
    // The font (this one or a fallback) that draws the character.
    const FontInstance& FontFor(char32_t codePoint) const;
    // Shapes UTF-16 text in this font alone; glyphs come in visual order
    // (right to left runs reversed). Results are kept per text.
    std::shared_ptr<const std::vector<ShapedGlyph>> Shape(std::u16string_view text, bool rightToLeft) const;

    // Selects this font (and the text options) into a drawing context.
    void Select(cairo_t* context, cairo_antialias_t antialias) const;

private:
    const FontInstance* Fallback(char32_t codePoint) const;  // glyphLock_ held
    struct Shaper;

    FontKey key_;
    cairo_font_face_t* face_ = nullptr;
    cairo_scaled_font_t* scaled_ = nullptr;
    cairo_font_options_t* options_ = nullptr;
    double ascent_ = 0, descent_ = 0, lineSpacing_ = 0, maxAdvance_ = 0;
    mutable std::mutex glyphLock_;
    mutable std::unordered_map<char32_t, GlyphInfo> glyphs_;
    // The faces fontconfig ranks after this one, read when a character is
    // first missing, and the fallback fonts made from them.
    mutable bool fallbacksListed_ = false;
    struct FallbackFile {
        std::string file;
        int faceIndex = 0;
        bool embolden = false;  // bold text, a face that is not bold
    };
    mutable std::vector<FallbackFile> fallbackFiles_;
    mutable std::vector<void*> fallbackCharsets_;  // FcCharSet*, owned
    mutable std::vector<std::shared_ptr<const FontInstance>> fallbacks_;  // by fallbackFiles_ index
    mutable std::unique_ptr<Shaper> shaper_;
};

// Shared instances; fonts are immutable once made.
std::shared_ptr<const FontInstance> GetFont(const FontKey& key);

}  // namespace ui
