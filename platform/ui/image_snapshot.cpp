/*
 * Each overload finds the surface behind its argument and hands it to WritePngFile; a lookup that
 * finds no surface gives false before any file is opened.
 */
#include "platform/ui/image_snapshot.h"

#include "platform/ui/gdi_objects.h"
#include "platform/ui/image_codec.h"

namespace ui {

bool SavePng(HBITMAP bitmap, const std::string& path) {
    auto found = Gdi().LookupAs<GdiBitmap>(bitmap, GdiKind::Bitmap);
    return found && found->surface && WritePngFile(*found->surface, path);
}

bool SavePng(HDC hdc, const std::string& path) {
    auto dc = LookupDc(hdc);
    auto target = dc ? dc->Target() : nullptr;
    return target && WritePngFile(*target, path);
}

bool SavePng(const Gdiplus::Image& image, const std::string& path) {
    return image.Pixels() && WritePngFile(*image.Pixels(), path);
}

}  // namespace ui
