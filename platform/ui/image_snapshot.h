#pragma once
// Writes what a bitmap, a device context or a GDI+ image holds to a PNG file
// (8-bit RGBA, straight alpha), for tests, snapshots and the tools. False
// when there is nothing to write or the file cannot be written.
#include <string>

#include "platform/ui/gdiplus_image.h"
#include "platform/ui/windef.h"

namespace ui {

bool SavePng(HBITMAP bitmap, const std::string& path);
// The DC's selected bitmap, or the screen for a display DC.
bool SavePng(HDC hdc, const std::string& path);
bool SavePng(const Gdiplus::Image& image, const std::string& path);

}  // namespace ui
