#include "panel/skin/skin_image_cache.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/ui/process_value.h"

namespace {

// One per process: a program-wide variable of the panel.
struct SharedSkinImages {
    std::mutex lock;
    std::u16string folder;  // folded; empty: nothing shared
    std::map<std::u16string, std::unique_ptr<Gdiplus::Bitmap>> images;
};

std::u16string FoldSkinPath(std::u16string_view path) {
    std::u16string folded(path);
    for (char16_t& c : folded) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c == u'/') c = u'\\';
    }
    return folded;
}

// The key of a shared path, or empty when the path is not shared (outside
// the folder, or climbing out of it).
std::u16string SharedSkinKey(const SharedSkinImages& shared, LPCWSTR path) {
    if (shared.folder.empty() || path == nullptr) return {};
    std::u16string key = FoldSkinPath(path);
    if (!key.starts_with(shared.folder) || key.find(u"..") != std::u16string::npos) return {};
    return key;
}

Gdiplus::Bitmap* CopySkinBitmap(const Gdiplus::Bitmap& image) {
    return static_cast<Gdiplus::Bitmap*>(image.Clone());
}

}  // namespace

void ShareSkinImagesUnder(const std::u16string& folder) {
    auto& shared = ui::ProcessValue<SharedSkinImages>();
    std::lock_guard guard(shared.lock);
    shared.folder = FoldSkinPath(folder);
    shared.images.clear();
}

Gdiplus::Bitmap* CopySharedSkinImage(LPCWSTR path) {
    auto& shared = ui::ProcessValue<SharedSkinImages>();
    std::lock_guard guard(shared.lock);
    const std::u16string key = SharedSkinKey(shared, path);
    if (key.empty()) return nullptr;
    const auto found = shared.images.find(key);
    return found != shared.images.end() ? CopySkinBitmap(*found->second) : nullptr;
}

void OfferSharedSkinImage(LPCWSTR path, const Gdiplus::Bitmap& image) {
    auto& shared = ui::ProcessValue<SharedSkinImages>();
    std::lock_guard guard(shared.lock);
    const std::u16string key = SharedSkinKey(shared, path);
    if (key.empty() || shared.images.contains(key)) return;
    if (Gdiplus::Bitmap* copy = CopySkinBitmap(image)) shared.images.emplace(key, copy);
}
