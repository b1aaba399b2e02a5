#pragma once
// A picture to publish into a layered window, for the window-system tests.
#include <cstdint>

#include "platform/ui/layered_window.h"
#include "tests/platform/ui/raster/ui_test_support.h"

namespace ui::testing {

// A memory DC holding a top-down 32-bit DIB section filled with one pixel value.
class Picture {
public:
    Picture(int width, int height, std::uint32_t pixel) : width_(width), height_(height) {
        const BITMAPINFO info = ui_test::Dib32Info(width, -height);  // top-down
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
        old_ = SelectObject(dc_, bitmap_);
        for (int i = 0; i < width * height; ++i) bits_[i] = pixel;
    }
    ~Picture() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    std::uint32_t* Bits() { return bits_; }
    HDC Dc() const { return dc_; }

    BOOL Publish(HWND hwnd, POINT at, BYTE constantAlpha = 255) {
        SIZE size{width_, height_};
        POINT source{0, 0};
        BLENDFUNCTION blend{AC_SRC_OVER, 0, constantAlpha, AC_SRC_ALPHA};
        return UpdateLayeredWindow(hwnd, nullptr, &at, &size, dc_, &source, 0, &blend, ULW_ALPHA);
    }

private:
    int width_;
    int height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    std::uint32_t* bits_ = nullptr;
};

}  // namespace ui::testing
