// orv_skin_images DIR: writes the demo skin's images (demo_skin.h) into DIR
// as PNG files, with SOURCE.txt saying what they were made from.
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/kernel/machine.h"
#include "platform/ui/gdiplus.h"
#include "platform/ui/image_snapshot.h"
#include "tools/skin_images/demo_skin.h"

namespace {

using demo_skin::Shape;

constexpr float kCornerRadius = 6.0f;
constexpr float kEdgeWidth = 2.0f;

// AddArc takes the bounding box of the whole ellipse, hence the diameter d = 12: on a
// 96-pixel-wide button the right-hand arcs start at x = 84. The arcs run clockwise from the left
// edge, and GDI+ joins each to the next with a straight line, so their order forms the sides.
void FillRoundRectangle(Gdiplus::Graphics& graphics, const Gdiplus::Brush& brush, float width, float height) {
    const float d = 2 * kCornerRadius;
    Gdiplus::GraphicsPath path;
    path.AddArc(0.0f, 0.0f, d, d, 180.0f, 90.0f);
    path.AddArc(width - d, 0.0f, d, d, 270.0f, 90.0f);
    path.AddArc(width - d, height - d, d, d, 0.0f, 90.0f);
    path.AddArc(0.0f, height - d, d, d, 90.0f, 90.0f);
    path.CloseFigure();
    graphics.FillPath(&brush, &path);
}

// Expects a surface already cleared to transparent, since the rounded shapes leave their corners
// untouched.
void Draw(Gdiplus::Graphics& graphics, const demo_skin::Image& image) {
    const auto w = static_cast<float>(image.width);
    const auto h = static_cast<float>(image.height);
    Gdiplus::SolidBrush fill(image.fill);
    Gdiplus::SolidBrush edge(image.edge);
    Gdiplus::SolidBrush mark(image.mark);
    switch (image.shape) {
        case Shape::Rectangle:
            graphics.FillRectangle(&fill, 0, 0, image.width, image.height);
            break;
        case Shape::RoundRectangle:
            graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
            FillRoundRectangle(graphics, fill, w, h);
            break;
        case Shape::Box:
        case Shape::BoxWithMark:
            graphics.FillRectangle(&edge, 0, 0, image.width, image.height);
            // Painted over the edge colour, so a 2-pixel frame remains: a 20 x 20 box gets a 16 x
            // 16 face.
            graphics.FillRectangle(&fill, 2, 2, image.width - 4, image.height - 4);
            if (image.shape == Shape::BoxWithMark) {
                // For a 20 x 20 box the mark covers 10 x 10 pixels starting at (5, 5).
                graphics.FillRectangle(&mark, image.width / 4, image.height / 4, image.width / 2, image.height / 2);
            }
            break;
        case Shape::Ring:
        case Shape::RingWithDot:
            graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
            graphics.FillEllipse(&edge, 0.0f, 0.0f, w, h);
            graphics.FillEllipse(&fill, kEdgeWidth, kEdgeWidth, w - 2 * kEdgeWidth, h - 2 * kEdgeWidth);
            if (image.shape == Shape::RingWithDot) graphics.FillEllipse(&mark, w / 4, h / 4, w / 2, h / 2);
            break;
        case Shape::Banded:
            graphics.FillRectangle(&fill, 0, 0, image.width, image.height);
            // Drawn after the fill, which it must cover; the height is fixed whatever the image's
            // size.
            graphics.FillRectangle(&edge, 0, 0, image.width, 36);
            break;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    kernel::Machine machine;
    // Declared before GDI+ starts, so it is still in place when GdiplusShutdown runs.
    kernel::MachineScope scope(machine);
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return 1;
    // A failed image is counted and the loop goes on, so one run reports every file that could not
    // be written.
    int failures = 0;
    for (const demo_skin::Image& image : demo_skin::kImages) {
        // Lives for one pass only, so no bitmap is left when GDI+ shuts down.
        Gdiplus::Bitmap bitmap(image.width, image.height, PixelFormat32bppARGB);
        {
            // The inner block destroys the Graphics before SavePng reads the bitmap, so drawing
            // has ended by then.
            Gdiplus::Graphics graphics(&bitmap);
            graphics.Clear(Gdiplus::Color(0, 0, 0, 0));
            Draw(graphics, image);
        }
        const std::string path = folder + "/" + std::string(image.file);
        if (!ui::SavePng(bitmap, path)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            ++failures;
        }
    }
    Gdiplus::GdiplusShutdown(token);
    std::ofstream note(folder + "/SOURCE.txt");
    note << demo_skin::kSourceNote;
    // A note that cannot be opened also gives 1, even when every image was saved; 2 is kept for
    // wrong usage.
    return failures == 0 && note ? 0 : 1;
}
