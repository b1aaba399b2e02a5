#pragma once
// Fonts: Windows face names map through one table to installed families,
// and a font instance at a pixel size gives metrics and glyphs through cairo
// and FreeType. Hinting is off and metrics are linear, so a width measured
// here is the width drawn at any transform. Internal to platform/ui.
#include <cairo.h>

#include <memory>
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
    bool operator==(const FontKey&) const = default;
};

struct GlyphInfo {
    unsigned long index = 0;
    double advance = 0;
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
    GlyphInfo Glyph(char32_t codePoint) const;
    bool HasGlyph(char32_t codePoint) const { return Glyph(codePoint).index != 0; }

    // Selects this font (and the text options) into a drawing context.
    void Select(cairo_t* context, cairo_antialias_t antialias) const;

private:
    FontKey key_;
    cairo_font_face_t* face_ = nullptr;
    cairo_scaled_font_t* scaled_ = nullptr;
    cairo_font_options_t* options_ = nullptr;
    double ascent_ = 0, descent_ = 0, lineSpacing_ = 0, maxAdvance_ = 0;
    mutable std::mutex glyphLock_;
    mutable std::unordered_map<char32_t, GlyphInfo> glyphs_;
};

// Shared instances; fonts are immutable once made.
std::shared_ptr<const FontInstance> GetFont(const FontKey& key);

}  // namespace ui
