/*
 * Loads a bitmap into an owning slot and puts it there only once the load has succeeded, with the
 * slot's rule deciding what an empty path or a failure leaves behind; also throws the formatted
 * error and reads sizes.
 */
#include "panel/skin/skin_image_slot.h"

#include "panel/framework/wide_format.h"
#include "panel/skin/skin_exception.h"
#include "panel/skin/skin_image.h"

void ThrowSkinError(const WCHAR* format, LPCWSTR path) {
    throw new CxSkinControlsException(FormatWideString(format, path != nullptr ? path : u"").c_str());
}

void LoadImageSlot(std::unique_ptr<Gdiplus::Bitmap>& slot, LPCWSTR path, SlotRule rule, const WCHAR* failureFormat) {
    const bool empty = path == nullptr || path[0] == 0;
    if (rule == SlotRule::ClearFirst) slot.reset();
    if (empty) return;
    std::unique_ptr<Gdiplus::Bitmap> loaded(LoadSkinBitmap(path));
    if (!loaded) {
        // ThrowSkinError does not return, so the slot has to be emptied before it.
        if (rule == SlotRule::KeepOnEmptyClearOnFailure) slot.reset();
        ThrowSkinError(failureFormat, path);
    }
    slot = std::move(loaded);
}

SIZE ImageSize(const Gdiplus::Image* image) {
    if (image == nullptr) return SIZE{0, 0};
    return SIZE{static_cast<LONG>(image->GetWidth()), static_cast<LONG>(image->GetHeight())};
}
