#include "platform/ui/text_fonts.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <hb.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <map>

#include "platform/base/text_conversion.h"
#include "platform/base/wide_string.h"

namespace ui {
namespace {

constexpr const char* kSans = "DejaVu Sans";
constexpr const char* kSerif = "DejaVu Serif";
constexpr const char* kMono = "DejaVu Sans Mono";

struct FaceRow {
    std::u16string_view windowsFace;
    const char* family;
};

// Sorted by name without case. Every face that the panel, its skins or GDI+'s
// generic families name.
constexpr FaceRow kFaceTable[] = {
    {u"Arial", kSans},
    {u"Consolas", kMono},
    {u"Courier New", kMono},
    {u"Microsoft Sans Serif", kSans},
    {u"MS Shell Dlg", kSans},
    {u"MS Shell Dlg 2", kSans},
    {u"Segoe UI", kSans},
    {u"System", kSans},
    {u"Tahoma", kSans},
    {u"Times New Roman", kSerif},
    {u"Verdana", kSans},
};

bool InstalledFamily(const std::string& family) {
    static std::mutex lock;
    static std::map<std::string, bool> known;
    std::lock_guard guard(lock);
    if (auto found = known.find(family); found != known.end()) return found->second;
    bool installed = false;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* name = nullptr;
        for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch && !installed; ++i)
            installed = FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family.c_str())) == 0;
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    known.emplace(family, installed);
    return installed;
}

struct KeyHash {
    std::size_t operator()(const FontKey& key) const {
        return std::hash<std::string>()(key.family) ^ std::hash<double>()(key.emPixels) ^
               (key.bold ? 0x9E3779B9u : 0) ^ (key.italic ? 0x7F4A7C15u : 0) ^
               (std::hash<std::string>()(key.file) << 1) ^ static_cast<std::size_t>(key.faceIndex);
    }
};

// The pattern the face of a family is chosen by, as cairo chooses it.
FcPattern* FamilyPattern(const FontKey& key) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(key.family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, key.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_MEDIUM);
    FcPatternAddInteger(pattern, FC_SLANT, key.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    return pattern;
}

std::pair<std::string, int> FileOf(FcPattern* font) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) return {};
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    return {reinterpret_cast<const char*>(file), index};
}

// Pixel positions from HarfBuzz's integer units.
constexpr double kShapeUnits = 1024;

}  // namespace

// A HarfBuzz font over the same file and face index that cairo draws, so
// its glyph ids are cairo's.
struct FontInstance::Shaper {
    hb_font_t* font = nullptr;
    std::mutex lock;
    std::unordered_map<std::u16string, std::shared_ptr<const std::vector<ShapedGlyph>>> runs[2];

    Shaper(const std::string& file, int faceIndex, double em) {
        hb_blob_t* blob = hb_blob_create_from_file_or_fail(file.c_str());
        if (blob == nullptr) return;
        hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(faceIndex));
        hb_blob_destroy(blob);
        font = hb_font_create(face);
        hb_face_destroy(face);
        const int scale = static_cast<int>(std::lround(em * kShapeUnits));
        hb_font_set_scale(font, scale, scale);
    }
    ~Shaper() {
        if (font != nullptr) hb_font_destroy(font);
    }
    Shaper(const Shaper&) = delete;
    Shaper& operator=(const Shaper&) = delete;
};

FaceMapping MapFaceName(std::u16string_view windowsFace) {
    for (const FaceRow& row : kFaceTable)
        if (base::EqualsNoCase(row.windowsFace, windowsFace, base::CaseFold::Ascii)) return {row.family, true};
    const std::string family = base::Utf16ToUtf8(windowsFace);
    if (!family.empty() && InstalledFamily(family)) return {family, true};
    return {kSans, false};
}

FontInstance::FontInstance(const FontKey& key) : key_(key) {
    if (key.file.empty()) {
        face_ = cairo_toy_font_face_create(key.family.c_str(),
                                           key.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                                           key.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    } else {
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FILE, reinterpret_cast<const FcChar8*>(key.file.c_str()));
        FcPatternAddInteger(pattern, FC_INDEX, key.faceIndex);
        // Bold text whose fallback face is not bold is emboldened.
        if (key.bold) FcPatternAddBool(pattern, FC_EMBOLDEN, FcTrue);
        face_ = cairo_ft_font_face_create_for_pattern(pattern);
        FcPatternDestroy(pattern);
    }
    options_ = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options_, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options_, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options_, CAIRO_ANTIALIAS_GRAY);
    cairo_matrix_t fontMatrix, identity;
    cairo_matrix_init_scale(&fontMatrix, key.emPixels, key.emPixels);
    cairo_matrix_init_identity(&identity);
    cairo_scaled_font_t* scaled = cairo_scaled_font_create(face_, &fontMatrix, &identity, options_);
    if (cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) {
        cairo_scaled_font_destroy(scaled);
        return;
    }
    scaled_ = scaled;
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(scaled_, &extents);
    ascent_ = extents.ascent;
    descent_ = extents.descent;
    lineSpacing_ = std::max(extents.height, extents.ascent + extents.descent);
    maxAdvance_ = extents.max_x_advance;
}

FontInstance::~FontInstance() {
    for (void* charset : fallbackCharsets_) FcCharSetDestroy(static_cast<FcCharSet*>(charset));
    if (scaled_ != nullptr) cairo_scaled_font_destroy(scaled_);
    if (face_ != nullptr) cairo_font_face_destroy(face_);
    if (options_ != nullptr) cairo_font_options_destroy(options_);
}

GlyphInfo FontInstance::Glyph(char32_t codePoint) const {
    std::lock_guard guard(glyphLock_);
    if (auto found = glyphs_.find(codePoint); found != glyphs_.end()) return found->second;
    GlyphInfo info;
    if (scaled_ != nullptr) {
        char utf8[8] = {};
        const std::u16string one = codePoint > 0xFFFF
            ? std::u16string{static_cast<char16_t>(0xD7C0 + (codePoint >> 10)), static_cast<char16_t>(0xDC00 | (codePoint & 0x3FF))}
            : std::u16string{static_cast<char16_t>(codePoint)};
        const std::string encoded = base::Utf16ToUtf8(one);
        std::copy_n(encoded.begin(), std::min<std::size_t>(encoded.size(), 7), utf8);
        cairo_glyph_t* glyphs = nullptr;
        int count = 0;
        if (cairo_scaled_font_text_to_glyphs(scaled_, 0, 0, utf8, -1, &glyphs, &count, nullptr, nullptr, nullptr) ==
                CAIRO_STATUS_SUCCESS &&
            count == 1) {
            cairo_text_extents_t extents;
            cairo_scaled_font_glyph_extents(scaled_, glyphs, 1, &extents);
            info.index = glyphs[0].index;
            info.advance = extents.x_advance;
        }
        cairo_glyph_free(glyphs);
    }
    if (info.index == 0 && codePoint >= U' ')
        if (const FontInstance* fallback = Fallback(codePoint)) {
            info = fallback->Glyph(codePoint);
            info.font = fallback;
        }
    glyphs_.emplace(codePoint, info);
    return info;
}

const FontInstance* FontInstance::Fallback(char32_t codePoint) const {
    if (!key_.file.empty()) return nullptr;  // a fallback has none of its own
    if (!fallbacksListed_) {
        fallbacksListed_ = true;
        FcPattern* pattern = FamilyPattern(key_);
        FcResult result = FcResultNoMatch;
        std::pair<std::string, int> own;
        if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
            own = FileOf(match);
            FcPatternDestroy(match);
        }
        if (FcFontSet* sorted = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result)) {
            for (int i = 0; i < sorted->nfont; ++i) {
                FcCharSet* charset = nullptr;
                const std::pair<std::string, int> file = FileOf(sorted->fonts[i]);
                if (file.first.empty() || file == own ||
                    FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch)
                    continue;
                int weight = FC_WEIGHT_REGULAR;
                FcPatternGetInteger(sorted->fonts[i], FC_WEIGHT, 0, &weight);
                fallbackFiles_.push_back(FallbackFile{file.first, file.second, key_.bold && weight < FC_WEIGHT_DEMIBOLD});
                fallbackCharsets_.push_back(FcCharSetCopy(charset));
            }
            FcFontSetDestroy(sorted);
        }
        FcPatternDestroy(pattern);
        fallbacks_.resize(fallbackFiles_.size());
    }
    for (size_t i = 0; i < fallbackFiles_.size(); ++i) {
        if (!FcCharSetHasChar(static_cast<FcCharSet*>(fallbackCharsets_[i]), codePoint)) continue;
        if (!fallbacks_[i]) {
            FontKey key = key_;
            key.file = fallbackFiles_[i].file;
            key.faceIndex = fallbackFiles_[i].faceIndex;
            key.bold = fallbackFiles_[i].embolden;
            auto font = std::make_shared<const FontInstance>(key);
            if (!font->Ok()) continue;
            fallbacks_[i] = std::move(font);
        }
        if (fallbacks_[i]->Glyph(codePoint).index != 0) return fallbacks_[i].get();
    }
    return nullptr;
}

const FontInstance& FontInstance::FontFor(char32_t codePoint) const {
    const GlyphInfo glyph = Glyph(codePoint);
    return glyph.font != nullptr ? *glyph.font : *this;
}

std::shared_ptr<const std::vector<ShapedGlyph>> FontInstance::Shape(std::u16string_view text, bool rightToLeft) const {
    {
        std::lock_guard guard(glyphLock_);
        if (!shaper_) {
            std::pair<std::string, int> file{key_.file, key_.faceIndex};
            if (file.first.empty()) {
                FcPattern* pattern = FamilyPattern(key_);
                FcResult result = FcResultNoMatch;
                if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
                    file = FileOf(match);
                    FcPatternDestroy(match);
                }
                FcPatternDestroy(pattern);
            }
            shaper_ = std::make_unique<Shaper>(file.first, file.second, key_.emPixels);
        }
    }
    Shaper& shaper = *shaper_;
    std::lock_guard guard(shaper.lock);
    auto& runs = shaper.runs[rightToLeft ? 1 : 0];
    const std::u16string key(text);
    if (auto found = runs.find(key); found != runs.end()) return found->second;
    auto glyphs = std::make_shared<std::vector<ShapedGlyph>>();
    if (shaper.font != nullptr) {
        hb_buffer_t* buffer = hb_buffer_create();
        hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()), 0,
                            static_cast<int>(text.size()));
        hb_buffer_guess_segment_properties(buffer);
        hb_buffer_set_direction(buffer, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_shape(shaper.font, buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
        glyphs->reserve(count);
        for (unsigned i = 0; i < count; ++i)
            glyphs->push_back(ShapedGlyph{infos[i].codepoint, positions[i].x_offset / kShapeUnits,
                                          -positions[i].y_offset / kShapeUnits, positions[i].x_advance / kShapeUnits,
                                          infos[i].cluster});
        hb_buffer_destroy(buffer);
    }
    // Runs typed and edited come and go; the kept ones stay bounded.
    constexpr std::size_t kMaxShapedRuns = 512;
    if (runs.size() >= kMaxShapedRuns) runs.clear();
    runs.emplace(key, glyphs);
    return glyphs;
}

void FontInstance::Select(cairo_t* context, cairo_antialias_t antialias) const {
    cairo_set_font_face(context, face_);
    cairo_set_font_size(context, key_.emPixels);
    cairo_font_options_t* options = cairo_font_options_copy(options_);
    cairo_font_options_set_antialias(options, antialias);
    cairo_set_font_options(context, options);
    cairo_font_options_destroy(options);
}

namespace {

std::mutex gFontCacheLock;

std::unordered_map<FontKey, std::shared_ptr<const FontInstance>, KeyHash>& FontCache() {
    static std::unordered_map<FontKey, std::shared_ptr<const FontInstance>, KeyHash> cache;
    return cache;
}

// At exit, after the cache's users and before its destruction: drop every
// font, then cairo's and fontconfig's process-wide caches, so that leak
// checkers see nothing left behind.
void ReleaseFontCaches() {
    {
        std::lock_guard guard(gFontCacheLock);
        FontCache().clear();
    }
    cairo_debug_reset_static_data();
    FcFini();
}

}  // namespace

std::shared_ptr<const FontInstance> GetFont(const FontKey& key) {
    static const bool registered = [] {
        FontCache();
        return std::atexit(ReleaseFontCaches) == 0;
    }();
    (void)registered;
    std::lock_guard guard(gFontCacheLock);
    auto& cache = FontCache();
    if (auto found = cache.find(key); found != cache.end()) return found->second;
    auto font = std::make_shared<const FontInstance>(key);
    if (!font->Ok()) return nullptr;
    // Sizes that change continuously (zoom animations) must not grow the
    // cache without bound; fonts in use live on in their holders.
    constexpr std::size_t kMaxCachedFonts = 256;
    if (cache.size() >= kMaxCachedFonts) cache.clear();
    cache.emplace(key, font);
    return font;
}

}  // namespace ui
