#include "platform/ui/display.h"

#include <cassert>

#include "platform/kernel/machine.h"
#include "platform/ui/raster_surface.h"

namespace ui {

int Display::Width() const {
    std::lock_guard guard(lock_);
    return width_;
}
int Display::Height() const {
    std::lock_guard guard(lock_);
    return height_;
}
int Display::Dpi() const {
    std::lock_guard guard(lock_);
    return dpi_;
}

void Display::SetMetrics(int width, int height, int dpi) {
    assert(width > 0 && height > 0 && dpi > 0);
    std::lock_guard guard(lock_);
    if (width != width_ || height != height_) screen_.reset();
    width_ = width;
    height_ = height;
    dpi_ = dpi;
}

std::shared_ptr<Surface> Display::Screen() {
    std::lock_guard guard(lock_);
    if (!screen_) screen_ = Surface::Create(width_, height_);
    return screen_;
}

Display& CurrentDisplay() { return kernel::CurrentMachine().Get<Display>(); }

}  // namespace ui
