/*
 * Gives raster tests a ready machine and a way to compare what was drawn. The fixture enters the
 * machine's scope before it starts GDI+, so test bodies can draw straight away. The readers lock a
 * bitmap as premultiplied 32-bit ARGB, copy the values out and unlock it, so their results stay
 * usable after the lock ends.
 */
#pragma once
// A machine with GDI+ started, and small helpers to read pixels back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/kernel/machine.h"
#include "platform/ui/gdiplus.h"
#include "platform/ui/wingdi.h"

namespace ui_test {

class UiTest : public ::testing::Test {
protected:
    UiTest() : scope_(machine_) {
        Gdiplus::GdiplusStartupInput input;
        EXPECT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
    }
    ~UiTest() override { Gdiplus::GdiplusShutdown(token_); }

    // Declared before the scope, so it is built first and destroyed last; the destructor body
    // shuts GDI+ down while both still exist.
    kernel::Machine machine_;
    kernel::MachineScope scope_;
    ULONG_PTR token_ = 0;
};

// The header of a 32-bit DIB; a negative height makes it top-down.
inline BITMAPINFO Dib32Info(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// Premultiplied pixel of a bitmap, as held.
inline std::uint32_t Held(Gdiplus::Bitmap& bitmap, int x, int y) {
    Gdiplus::BitmapData data{};
    const Gdiplus::Rect one(x, y, 1, 1);
    EXPECT_EQ(bitmap.LockBits(&one, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &data), Gdiplus::Ok);
    const std::uint32_t value = *static_cast<std::uint32_t*>(data.Scan0);
    bitmap.UnlockBits(&data);
    return value;
}

// Every premultiplied pixel, top row first.
inline std::vector<std::uint32_t> AllHeld(Gdiplus::Bitmap& bitmap) {
    Gdiplus::BitmapData data{};
    EXPECT_EQ(bitmap.LockBits(nullptr, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &data), Gdiplus::Ok);
    const auto* first = static_cast<const std::uint32_t*>(data.Scan0);
    // Stride is not read: the copy counts on rows that follow one another without padding.
    std::vector<std::uint32_t> pixels(first, first + static_cast<size_t>(data.Width) * data.Height);
    bitmap.UnlockBits(&data);
    return pixels;
}

// Compares each 8-bit channel on its own: with tolerance 2, 0xFF102030 is near 0xFF122030 but not
// 0xFF132030.
inline bool Near(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

}  // namespace ui_test
