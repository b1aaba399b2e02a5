/*
 * Turns a text with its font, brush and format into a bitmap and keeps the result for the next
 * identical request. A request is first reduced to a key of the values that shape the picture. If
 * no key can be made, the picture is drawn for that caller alone. Otherwise a process-wide map is
 * searched, and a miss draws the picture and stores it. One lock guards the map and its pixel
 * total, but is not held while drawing.
 */
#include "panel/skin/skin_text_image_cache.h"

#include <bit>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ui/process_value.h"

namespace {

// Everything the picture of a text is made from, and the thread that draws
// it: a GDI+ image serves one thread.
struct SkinTextImageKey {
    std::thread::id thread;
    std::u16string text;
    int width = 0;
    int height = 0;
    std::u16string family;
    std::string installedFamily;
    bool familyAvailable = false;
    std::uint32_t sizeBits = 0;
    int style = 0;
    int unit = 0;
    bool fontAvailable = false;
    Gdiplus::ARGB color = 0;
    // Keeps a null format apart from a real one whose values are all zero.
    bool hasFormat = false;
    int formatFlags = 0;
    int alignment = 0;
    int lineAlignment = 0;
    int trimming = 0;
    bool typographic = false;

    // Compares member by member and gives the map its order. A new input to the drawing needs a
    // member here and a line in MakeSkinTextImageKey, or two different pictures would share one
    // entry.
    auto operator<=>(const SkinTextImageKey&) const = default;
};

// A page's captions take a few hundred thousand pixels; past this many kept
// (16 MB) the pictures are forgotten and made again as they are drawn.
constexpr std::int64_t kMaxKeptTextPixels = std::int64_t{1} << 22;

struct KeptSkinTextImages {
    std::mutex lock;
    std::map<SkinTextImageKey, std::shared_ptr<Gdiplus::Bitmap>> pictures;
    // The sum of width times height over the entries in pictures; both change under the same lock.
    std::int64_t pixels = 0;
};

std::shared_ptr<Gdiplus::Bitmap> MakeSkinTextImage(LPCWSTR text, int width, int height, const Gdiplus::Font* font,
                                                   const Gdiplus::Brush* brush,
                                                   const Gdiplus::StringFormat* format) {
    auto image = std::make_shared<Gdiplus::Bitmap>(width, height, PixelFormat32bppARGB);
    Gdiplus::Graphics offscreen(image.get());
    offscreen.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
    // The length -1 means the text ends at its null. The box starts at 0,0, so the picture does
    // not depend on where the control stands.
    offscreen.DrawString(text, -1, font, Gdiplus::RectF(0, 0, static_cast<float>(width), static_cast<float>(height)),
                         format, brush);
    return image;
}

// False when the picture cannot be told apart by its key (a brush other
// than a solid colour, no font).
bool MakeSkinTextImageKey(LPCWSTR text, int width, int height, const Gdiplus::Font* font,
                          const Gdiplus::Brush* brush, const Gdiplus::StringFormat* format, SkinTextImageKey& key) {
    if (font == nullptr || brush == nullptr || brush->GetType() != Gdiplus::BrushTypeSolidColor) return false;
    Gdiplus::Color color;
    if (static_cast<const Gdiplus::SolidBrush*>(brush)->GetColor(&color) != Gdiplus::Ok) return false;
    key.thread = std::this_thread::get_id();
    key.text = text;
    key.width = width;
    key.height = height;
    const Gdiplus::FontFamily& family = font->Family();
    WCHAR name[LF_FACESIZE] = {};
    family.GetFamilyName(name);
    key.family = name;
    key.installedFamily = family.InstalledFamily();
    key.familyAvailable = family.IsAvailable() != FALSE;
    // The size is compared by its bits because a float member would leave the key with only a
    // partial order.
    key.sizeBits = std::bit_cast<std::uint32_t>(font->GetSize());
    key.style = font->GetStyle();
    key.unit = static_cast<int>(font->GetUnit());
    key.fontAvailable = font->IsAvailable() != FALSE;
    key.color = color.GetValue();
    if (format != nullptr) {
        key.hasFormat = true;
        key.formatFlags = format->GetFormatFlags();
        key.alignment = static_cast<int>(format->GetAlignment());
        key.lineAlignment = static_cast<int>(format->GetLineAlignment());
        key.trimming = static_cast<int>(format->GetTrimming());
        key.typographic = format->Typographic();
    }
    return true;
}

}  // namespace

std::shared_ptr<Gdiplus::Bitmap> SkinTextImage(LPCWSTR text, int width, int height, const Gdiplus::Font* font,
                                               const Gdiplus::Brush* brush, const Gdiplus::StringFormat* format) {
    if (text == nullptr || width <= 0 || height <= 0) return nullptr;
    SkinTextImageKey key;
    if (!MakeSkinTextImageKey(text, width, height, font, brush, format, key))
        return MakeSkinTextImage(text, width, height, font, brush, format);
    auto& kept = ui::ProcessValue<KeptSkinTextImages>();
    {
        // Released before drawing, so a slow text does not hold up other threads.
        std::lock_guard guard(kept.lock);
        const auto found = kept.pictures.find(key);
        if (found != kept.pictures.end()) return found->second;
    }
    std::shared_ptr<Gdiplus::Bitmap> made = MakeSkinTextImage(text, width, height, font, brush, format);
    // Widened before multiplying, so a large box cannot overflow int.
    const std::int64_t pixels = std::int64_t{width} * height;
    std::lock_guard guard(kept.lock);
    // Everything goes at once, not the oldest first. With 200 x 20 captions (4000 pixels each)
    // 1048 fit, and the next one empties the map and starts it again. A picture larger than the
    // limit is still kept, until the next addition.
    if (kept.pixels + pixels > kMaxKeptTextPixels) {
        kept.pictures.clear();
        kept.pixels = 0;
    }
    const auto [entry, added] = kept.pictures.emplace(std::move(key), made);
    if (added) kept.pixels += pixels;
    // This is the kept bitmap itself, not a copy: drawing into it would change what later calls
    // get.
    return entry->second;
}

// Pictures that callers still hold stay alive through their shared pointers.
void ForgetSkinTextImages() {
    auto& kept = ui::ProcessValue<KeptSkinTextImages>();
    std::lock_guard guard(kept.lock);
    kept.pictures.clear();
    kept.pixels = 0;
}
