#pragma once
// Loading a control's skin image into one of its slots. The toolkit's
// setters differ only in what an empty path and a failed load leave behind;
// each names its rule. A failed load throws a CxSkinControlsException pointer
// whose message is the setter's format with the path.
#include <memory>

#include "platform/ui/gdiplus.h"

enum class SlotRule {
    KeepOnEmptyOrFailure,   // an empty path and a failed load keep the old image
    ClearFirst,             // the old image goes first: empty clears, failure leaves none
    KeepOnEmptyClearOnFailure,
};

void LoadImageSlot(std::unique_ptr<Gdiplus::Bitmap>& slot, LPCWSTR path, SlotRule rule, const WCHAR* failureFormat);

// Throws a CxSkinControlsException pointer with the formatted message.
[[noreturn]] void ThrowSkinError(const WCHAR* format, LPCWSTR path);

// The image's size, (0, 0) for none.
SIZE ImageSize(const Gdiplus::Image* image);
