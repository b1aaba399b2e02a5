#pragma once
// The machine's display: its size in pixels, its dots per inch (96 unless a
// test or the host sets another) and the screen surface that CreateDCW
// ("DISPLAY") draws on and reads from. The windowing layer composes the
// visible windows into that surface.
#include <memory>
#include <mutex>

namespace ui {

class Surface;

class Display {
public:
    static constexpr int kDefaultWidth = 1920;
    static constexpr int kDefaultHeight = 1080;
    static constexpr int kDefaultDpi = 96;

    int Width() const;
    int Height() const;
    int Dpi() const;
    // A new size replaces the screen surface (its content is lost).
    void SetMetrics(int width, int height, int dpi);
    std::shared_ptr<Surface> Screen();

private:
    mutable std::mutex lock_;
    int width_ = kDefaultWidth;
    int height_ = kDefaultHeight;
    int dpi_ = kDefaultDpi;
    std::shared_ptr<Surface> screen_;
};

// The current machine's display.
Display& CurrentDisplay();

}  // namespace ui
