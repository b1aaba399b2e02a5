// Layered windows, window DCs, the composed screen and snapshots.
#include "platform/ui/layered_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "platform/ui/display.h"
#include "platform/ui/gdi_objects.h"
#include "platform/ui/image_codec.h"
#include "platform/ui/layered_snapshot.h"
#include "platform/ui/pixel_format.h"
#include "platform/ui/raster_surface.h"
#include "platform/ui/window_system.h"

namespace ui {

namespace {

bool IsEmpty(const RECT& rect) { return rect.right <= rect.left || rect.bottom <= rect.top; }

RECT Intersect(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

void BlendWindow(const Window& window, const RECT& area, Surface& screen) {
    const WindowImage& image = window.image;
    Surface& pixels = *image.pixels;
    const RECT shown = Intersect(area, RECT{window.rect.left, window.rect.top,
                                            window.rect.left + std::min<LONG>(pixels.Width(), window.rect.right - window.rect.left),
                                            window.rect.top + std::min<LONG>(pixels.Height(), window.rect.bottom - window.rect.top)});
    if (IsEmpty(shown)) return;
    pixels.Flush();
    const auto fromRow = [&](LONG y) { return pixels.Row(y - window.rect.top) + (shown.left - window.rect.left); };
    const auto width = static_cast<std::size_t>(shown.right - shown.left);
    // A window of per-pixel alpha at full constant alpha without a colour
    // key (every skinned window) is blended a row at a time, several pixels
    // at once.
    if (!image.useColorKey && image.perPixelAlpha && image.constantAlpha == 255) {
        for (LONG y = shown.top; y < shown.bottom; ++y) OverPremultipliedRow(fromRow(y), screen.Row(y) + shown.left, width);
        return;
    }
    // Any other: every step made for every pixel and the results chosen, so
    // this loop too has no branch (a scale by 255 leaves a pixel as it is).
    const std::uint32_t key = PackArgb(0, GetRValue(image.colorKey), GetGValue(image.colorKey), GetBValue(image.colorKey));
    const std::uint32_t keyMask = image.useColorKey ? 0x00FFFFFFu : 0u;
    const std::uint32_t keyed = image.useColorKey ? key : 1u;  // 1: no masked pixel equals it
    const std::uint32_t opaque = image.perPixelAlpha ? 0u : 0xFF000000u;
    const std::uint32_t constant = image.constantAlpha;
    for (LONG y = shown.top; y < shown.bottom; ++y) {
        const std::uint32_t* from = fromRow(y);
        std::uint32_t* to = screen.Row(y) + shown.left;
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint32_t blended = OverPremultiplied(ScaleArgbByAlpha(from[x] | opaque, constant), to[x]);
            to[x] = (from[x] & keyMask) == keyed ? to[x] : blended;
        }
    }
}

// Recomposes one area of the screen from the desktop (black) and every
// visible top-level window's picture, back to front. Lock held.
void ComposeArea(WindowSystem& system, const std::vector<HWND>& order, RECT area) {
    if (IsEmpty(area)) return;
    std::shared_ptr<Surface> screen = system.display().Screen();
    if (!screen) return;
    area = Intersect(area, RECT{0, 0, screen->Width(), screen->Height()});
    if (IsEmpty(area)) return;
    screen->Flush();
    for (LONG y = area.top; y < area.bottom; ++y) {
        std::fill(screen->Row(y) + area.left, screen->Row(y) + area.right, 0xFF000000u);
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        Window* window = system.Find(*it);
        if (window == nullptr || !window->image.pixels) continue;
        if ((window->style & (WS_VISIBLE | WS_MINIMIZE)) != WS_VISIBLE) continue;
        BlendWindow(*window, area, *screen);
    }
    screen->MarkDirty();
}

// Areas waiting for composition; one that lies inside another waits once.
// A list longer than this is composed at once, which bounds it.
constexpr size_t kMostChangedAreas = 16;
void MarkChanged(std::vector<RECT>& areas, const RECT& area) {
    if (IsEmpty(area)) return;
    const auto covers = [](const RECT& outer, const RECT& inner) {
        return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
               outer.bottom >= inner.bottom;
    };
    for (const RECT& waiting : areas)
        if (covers(waiting, area)) return;
    std::erase_if(areas, [&](const RECT& waiting) { return covers(area, waiting); });
    areas.push_back(area);
}

Snapshot CopyOf(Surface& source) {
    Snapshot copy{source.Width(), source.Height(), {}};
    copy.pixels.resize(static_cast<size_t>(copy.width) * copy.height);
    source.Flush();
    for (int y = 0; y < source.Height(); ++y) {
        std::memcpy(copy.pixels.data() + static_cast<size_t>(y) * copy.width, source.Row(y), source.StrideBytes());
    }
    return copy;
}

bool WritePng(const std::optional<Snapshot>& image, const std::string& path) {
    if (!image) return false;
    std::shared_ptr<Surface> surface = Surface::Create(image->width, image->height);
    if (!surface) return false;
    std::memcpy(surface->Bits(), image->pixels.data(), image->pixels.size() * 4);
    surface->MarkDirty();
    return WritePngFile(*surface, path);
}

// The DCs GetDC handed out: which window each draws on, and the bitmap
// object that wraps the window's picture for it.
struct WindowDcTable {
    std::mutex lock;
    std::unordered_map<HDC, std::pair<HWND, HGDIOBJ>> open;
};

}  // namespace

void WindowSystem::NotifyChanged(HWND hwnd) {
    Window* window = Find(hwnd);
    RECT now{};
    if (window != nullptr && IsTopLevel(*window) && window->image.pixels &&
        (window->style & (WS_VISIBLE | WS_MINIMIZE)) == WS_VISIBLE) {
        now = window->rect;
    }
    RECT before{};
    if (auto found = composedAreas_.find(hwnd); found != composedAreas_.end()) {
        before = found->second;
        composedAreas_.erase(found);
    }
    if (!IsEmpty(now)) composedAreas_[hwnd] = now;
    // A window published in place needs its area composed once.
    if (before.left != now.left || before.top != now.top || before.right != now.right || before.bottom != now.bottom)
        MarkChanged(changedAreas_, before);
    MarkChanged(changedAreas_, now);
    if (changedAreas_.size() > kMostChangedAreas) ComposeChangedScreen();
    if (windowChanged) windowChanged(hwnd);
}

void WindowSystem::ComposeChangedScreen() {
    // Composed in the order they changed, each from the windows as they
    // stand now: the screen comes out as if each had been composed at once.
    for (const RECT& area : changedAreas_) ComposeArea(*this, zOrder_, area);
    changedAreas_.clear();
}

std::shared_ptr<Surface> ComposedScreen() {
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    system.ComposeChangedScreen();
    return system.display().Screen();
}

std::optional<Snapshot> SnapshotWindow(HWND hwnd) {
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    Window* window = system.Find(hwnd);
    if (window == nullptr || !window->image.pixels) return std::nullopt;
    return CopyOf(*window->image.pixels);
}

std::optional<Snapshot> SnapshotScreen() {
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    system.ComposeChangedScreen();
    std::shared_ptr<Surface> screen = system.display().Screen();
    if (!screen) return std::nullopt;
    return CopyOf(*screen);
}

std::optional<Snapshot> SnapshotScreenArea(const RECT& area) {
    const std::optional<Snapshot> screen = SnapshotScreen();
    if (!screen) return std::nullopt;
    const int left = std::max<int>(area.left, 0), top = std::max<int>(area.top, 0);
    const int right = std::min<int>(area.right, screen->width), bottom = std::min<int>(area.bottom, screen->height);
    if (right <= left || bottom <= top) return std::nullopt;
    Snapshot cut;
    cut.width = right - left;
    cut.height = bottom - top;
    cut.pixels.reserve(static_cast<size_t>(cut.width) * cut.height);
    for (int y = top; y < bottom; ++y) {
        const auto row = screen->pixels.begin() + static_cast<std::ptrdiff_t>(y) * screen->width;
        cut.pixels.insert(cut.pixels.end(), row + left, row + right);
    }
    return cut;
}

uint64_t WindowImageVersion(HWND hwnd) {
    return ReadWindow<uint64_t>(hwnd, 0, [](WindowSystem&, Window& window) { return window.image.version; });
}

bool SaveWindowPng(HWND hwnd, const std::string& path) { return WritePng(SnapshotWindow(hwnd), path); }
bool SaveScreenPng(const std::string& path) { return WritePng(SnapshotScreen(), path); }
bool SaveScreenAreaPng(const RECT& area, const std::string& path) { return WritePng(SnapshotScreenArea(area), path); }

int SaveVisibleWindowsPng(const std::string& folder) {
    std::vector<HWND> shown;
    {
        WindowSystem& system = Windows();
        std::lock_guard guard(system.lock());
        for (HWND top : system.TopLevelOrder()) {
            Window* window = system.Find(top);
            if (window != nullptr && window->image.pixels && (window->style & (WS_VISIBLE | WS_MINIMIZE)) == WS_VISIBLE) {
                shown.push_back(top);
            }
        }
    }
    int saved = 0;
    for (HWND hwnd : shown) {
        char name[32];
        std::snprintf(name, sizeof(name), "/window-%llx.png",
                      static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(hwnd)));
        if (SaveWindowPng(hwnd, folder + name)) ++saved;
    }
    return saved;
}

}  // namespace ui

using ui::Window;
using ui::Windows;
using ui::WindowSystem;

namespace {

// UpdateLayeredWindow, and with `dirty` (source coordinates) its indirect
// form: the picture kept is then written over only there.
BOOL PublishLayeredPicture(HWND hwnd, const POINT* position, const SIZE* size, HDC sourceDc, const POINT* sourcePoint,
                           COLORREF colorKey, const BLENDFUNCTION* blend, DWORD flags, const RECT* dirty) {
    RECT rect{};
    DWORD exStyle = 0;
    if (!ui::ReadWindow<bool>(hwnd, false, [&](WindowSystem& system, Window& window) {
            rect = system.ScreenRect(window);
            exStyle = window.exStyle;
            return true;
        })) {
        return FALSE;
    }
    const bool badFlags = (flags & ~(ULW_COLORKEY | ULW_ALPHA | ULW_OPAQUE)) != 0 ||
                          ((flags & ULW_ALPHA) != 0 && blend == nullptr);
    const SIZE target = size != nullptr ? *size : SIZE{rect.right - rect.left, rect.bottom - rect.top};
    if ((exStyle & WS_EX_LAYERED) == 0 || badFlags || target.cx < 0 || target.cy < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::shared_ptr<ui::Surface> source;
    const POINT from = sourcePoint != nullptr ? *sourcePoint : POINT{0, 0};
    if (sourceDc != nullptr) {
        auto dc = ui::LookupDc(sourceDc);
        source = dc ? dc->Target() : nullptr;
        if (!source || target.cx == 0 || target.cy == 0 || from.x < 0 || from.y < 0 ||
            static_cast<int64_t>(from.x) + target.cx > source->Width() ||
            static_cast<int64_t>(from.y) + target.cy > source->Height()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        source->Flush();
    }
    const bool moved = position != nullptr && (position->x != rect.left || position->y != rect.top);
    const bool sized = target.cx != rect.right - rect.left || target.cy != rect.bottom - rect.top;
    if (moved || sized) {
        const POINT to = position != nullptr ? *position : POINT{rect.left, rect.top};
        SetWindowPos(hwnd, nullptr, to.x, to.y, target.cx, target.cy,
                     SWP_NOZORDER | SWP_NOACTIVATE | (moved ? 0u : SWP_NOMOVE) | (sized ? 0u : SWP_NOSIZE));
    }
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    Window* window = system.Find(hwnd);
    if (window == nullptr) return FALSE;
    ui::WindowImage& image = window->image;
    if (source) {
        // The window's picture is written over in place when nobody else
        // holds it (the screen and snapshots take their own reference), so a
        // window published every frame does not make a picture every frame.
        const bool reusable = image.pixels && image.pixels.use_count() == 1 && image.pixels->Width() == target.cx &&
                              image.pixels->Height() == target.cy;
        if (!reusable) {
            std::shared_ptr<ui::Surface> picture = ui::Surface::Create(target.cx, target.cy);
            if (!picture) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return FALSE;
            }
            image.pixels = std::move(picture);
        }
        // A new picture takes all of the source; the kept one only the dirty
        // part, the rest of it being what the source still holds.
        RECT copied{0, 0, target.cx, target.cy};
        if (reusable && dirty != nullptr) {
            copied = RECT{std::max<LONG>(dirty->left - from.x, 0), std::max<LONG>(dirty->top - from.y, 0),
                          std::min<LONG>(dirty->right - from.x, target.cx),
                          std::min<LONG>(dirty->bottom - from.y, target.cy)};
        }
        for (LONG y = copied.top; y < copied.bottom && copied.left < copied.right; ++y)
            std::memcpy(image.pixels->Row(y) + copied.left, source->Row(from.y + y) + from.x + copied.left,
                        static_cast<size_t>(copied.right - copied.left) * 4);
        image.pixels->MarkDirty();
    }
    image.published = true;
    image.perPixelAlpha = (flags & ULW_ALPHA) != 0 && (blend->AlphaFormat & AC_SRC_ALPHA) != 0;
    image.constantAlpha = (flags & ULW_ALPHA) != 0 ? blend->SourceConstantAlpha : 255;
    image.useColorKey = (flags & ULW_COLORKEY) != 0;
    image.colorKey = colorKey;
    ++image.version;
    system.NotifyChanged(hwnd);
    return TRUE;
}

}  // namespace

BOOL UpdateLayeredWindow(HWND hwnd, HDC, POINT* position, SIZE* size, HDC sourceDc, POINT* sourcePoint,
                         COLORREF colorKey, BLENDFUNCTION* blend, DWORD flags) {
    return PublishLayeredPicture(hwnd, position, size, sourceDc, sourcePoint, colorKey, blend, flags, nullptr);
}

BOOL UpdateLayeredWindowIndirect(HWND hwnd, const UPDATELAYEREDWINDOWINFO* info) {
    if (info == nullptr || info->cbSize != sizeof(UPDATELAYEREDWINDOWINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return PublishLayeredPicture(hwnd, info->pptDst, info->psize, info->hdcSrc, info->pptSrc, info->crKey,
                                 info->pblend, info->dwFlags, info->prcDirty);
}

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF colorKey, BYTE alpha, DWORD flags) {
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    Window* window = system.Find(hwnd);
    if (window == nullptr || (window->exStyle & WS_EX_LAYERED) == 0 || (flags & ~(LWA_COLORKEY | LWA_ALPHA)) != 0) {
        SetLastError(window == nullptr ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ui::WindowImage& image = window->image;
    image.published = false;
    image.perPixelAlpha = false;
    image.constantAlpha = (flags & LWA_ALPHA) != 0 ? alpha : 255;
    image.useColorKey = (flags & LWA_COLORKEY) != 0;
    image.colorKey = colorKey;
    ++image.version;
    system.NotifyChanged(hwnd);
    return TRUE;
}

BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* colorKey, BYTE* alpha, DWORD* flags) {
    return ui::ReadWindow<BOOL>(hwnd, FALSE, [&](WindowSystem&, Window& window) -> BOOL {
        // Only windows set up with SetLayeredWindowAttributes answer.
        if ((window.exStyle & WS_EX_LAYERED) == 0 || window.image.published) return FALSE;
        if (colorKey != nullptr) *colorKey = window.image.colorKey;
        if (alpha != nullptr) *alpha = window.image.constantAlpha;
        if (flags != nullptr) {
            *flags = (window.image.useColorKey ? LWA_COLORKEY : 0) | (window.image.constantAlpha != 255 ? LWA_ALPHA : 0);
        }
        return TRUE;
    });
}

HDC GetDC(HWND hwnd) {
    if (hwnd == nullptr) return CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    std::shared_ptr<ui::Surface> pixels;
    {
        WindowSystem& system = Windows();
        std::lock_guard guard(system.lock());
        Window* window = system.Find(hwnd);
        if (window == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        const int width = std::max<LONG>(1, window->rect.right - window->rect.left);
        const int height = std::max<LONG>(1, window->rect.bottom - window->rect.top);
        ui::WindowImage& image = window->image;
        if (ui::IsPublishedLayered(*window)) {
            // The picture of such a window comes from UpdateLayeredWindow
            // alone: what its window DC draws goes nowhere. Its callers
            // measure text or make compatible DCs: a pixel serves them.
            pixels = ui::Surface::Create(1, 1);
        } else {
            if (!image.pixels || image.pixels->Width() != width || image.pixels->Height() != height) {
                image.pixels = ui::Surface::Create(width, height);
            }
            pixels = image.pixels;
        }
    }
    if (!pixels) return nullptr;
    HDC hdc = CreateCompatibleDC(nullptr);
    HGDIOBJ bitmap = ui::Gdi().Insert(std::make_shared<ui::GdiBitmap>(pixels));
    SelectObject(hdc, bitmap);
    auto& table = kernel::CurrentMachine().Get<ui::WindowDcTable>();
    std::lock_guard guard(table.lock);
    table.open[hdc] = {hwnd, bitmap};
    return hdc;
}

int ReleaseDC(HWND hwnd, HDC hdc) {
    if (hwnd == nullptr) return DeleteDC(hdc);
    HGDIOBJ bitmap = nullptr;
    {
        auto& table = kernel::CurrentMachine().Get<ui::WindowDcTable>();
        std::lock_guard guard(table.lock);
        auto found = table.open.find(hdc);
        if (found == table.open.end() || found->second.first != hwnd) return 0;
        bitmap = found->second.second;
        table.open.erase(found);
    }
    DeleteDC(hdc);
    DeleteObject(bitmap);
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    // Only a window that shows its DC's drawing needs the screen composed
    // again: text measured with a skinned window's DC changes nothing.
    if (Window* window = system.Find(hwnd); window != nullptr && !ui::IsPublishedLayered(*window)) {
        ++window->image.version;
        system.NotifyChanged(hwnd);
    }
    return 1;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
    if (paint == nullptr) return nullptr;
    *paint = PAINTSTRUCT{};
    bool erase = false;
    if (!ui::ReadWindow<bool>(hwnd, false, [&](WindowSystem&, Window& window) {
            paint->rcPaint = window.needsPaint ? window.updateRect : RECT{};
            erase = window.eraseBackground;
            return true;
        })) {
        return nullptr;
    }
    ValidateRect(hwnd, nullptr);
    paint->hdc = GetDC(hwnd);
    if (erase) paint->fErase = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) == 0;
    return paint->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
    if (paint == nullptr) return FALSE;
    ReleaseDC(hwnd, paint->hdc);
    return TRUE;
}
