#pragma once
// The objects behind GDI handles, kept per machine. A handle is the address
// of its object; the table knows which addresses are live, so a stale or
// foreign handle is refused instead of followed. Internal to platform/ui.
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/ui/raster_surface.h"
#include "platform/ui/wingdi.h"

namespace ui {

enum class GdiKind { DeviceContext, Bitmap, Pen, Brush, Font, Region };

struct GdiObject {
    explicit GdiObject(GdiKind k) : kind(k) {}
    virtual ~GdiObject() = default;
    const GdiKind kind;
    bool stock = false;
    int selections = 0;  // device contexts it is selected into; such objects cannot be deleted
};

struct GdiBitmap : GdiObject {
    explicit GdiBitmap(std::shared_ptr<Surface> s) : GdiObject(GdiKind::Bitmap), surface(std::move(s)) {}
    std::shared_ptr<Surface> surface;
};

struct GdiPen : GdiObject {
    GdiPen(int s, int w, COLORREF c) : GdiObject(GdiKind::Pen), style(s), width(w), color(c) {}
    int style;
    int width;
    COLORREF color;
};

struct GdiBrush : GdiObject {
    GdiBrush(bool h, COLORREF c) : GdiObject(GdiKind::Brush), hollow(h), color(c) {}
    bool hollow;
    COLORREF color;
};

struct GdiFont : GdiObject {
    explicit GdiFont(const LOGFONTW& lf) : GdiObject(GdiKind::Font), logFont(lf) {}
    LOGFONTW logFont;
};

// Only rectangular regions exist.
struct GdiRegion : GdiObject {
    explicit GdiRegion(RECT r) : GdiObject(GdiKind::Region), rect(r) {}
    RECT rect;
};

enum class DcKind { Memory, Display };

struct GdiDeviceContext : GdiObject {
    explicit GdiDeviceContext(DcKind k) : GdiObject(GdiKind::DeviceContext), dcKind(k) {}
    ~GdiDeviceContext() override;

    // The surface drawn on: the selected bitmap's, or the display's screen.
    std::shared_ptr<Surface> Target() const;
    // Selects `object` of its kind and returns the one it replaces.
    std::shared_ptr<GdiObject> Select(std::shared_ptr<GdiObject> object);

    const DcKind dcKind;
    std::shared_ptr<GdiBitmap> bitmap;  // memory DCs
    std::shared_ptr<GdiPen> pen;
    std::shared_ptr<GdiBrush> brush;
    std::shared_ptr<GdiFont> font;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF backgroundColor = RGB(255, 255, 255);
    int backgroundMode = OPAQUE;
    POINT viewportOrigin{0, 0};
    std::optional<RECT> clip;  // device coordinates; none means the whole surface
};

class GdiObjectTable {
public:
    GdiObjectTable();
    HGDIOBJ Insert(std::shared_ptr<GdiObject> object);
    std::shared_ptr<GdiObject> Lookup(HGDIOBJ handle) const;
    template <typename T>
    std::shared_ptr<T> LookupAs(HGDIOBJ handle, GdiKind kind) const {
        std::shared_ptr<GdiObject> object = Lookup(handle);
        if (!object || object->kind != kind) return nullptr;
        return std::static_pointer_cast<T>(object);
    }
    // False for an unknown handle.
    bool Remove(HGDIOBJ handle);
    HGDIOBJ Stock(int index) const;
    // The 1 x 1 bitmap every new memory DC starts with.
    static constexpr int kDefaultBitmap = -1;
    std::size_t Count() const;

private:
    mutable std::mutex lock_;
    std::unordered_map<const void*, std::shared_ptr<GdiObject>> objects_;
    std::unordered_map<int, HGDIOBJ> stock_;
};

// The current machine's table.
GdiObjectTable& Gdi();
std::shared_ptr<GdiDeviceContext> LookupDc(HDC hdc);

template <typename Handle>
Handle ToHandle(HGDIOBJ object) {
    return static_cast<Handle>(object);
}

// Device-space rectangle of the DC's clip, or the whole target.
RECT ClipBoxDevice(const GdiDeviceContext& dc, const Surface& target);
// A context on the DC's target with its clip and viewport origin applied and
// no antialiasing, as GDI draws.
cairo_t* NewGdiContext(const GdiDeviceContext& dc, Surface& target);
void SetSourceColorref(cairo_t* context, COLORREF color);

// The font selected into a DC when nothing else is.
LOGFONTW DefaultGuiLogFont();

}  // namespace ui

#include "platform/ui/text_fonts.h"

namespace ui {

// The installed font a LOGFONTW stands for: lfHeight < 0 is the em height in
// pixels, > 0 the cell height (ascent + descent), 0 a default size.
std::shared_ptr<const FontInstance> FontFromLogFont(const LOGFONTW& logFont);
std::shared_ptr<const FontInstance> SelectedFont(const GdiDeviceContext& dc);

}  // namespace ui
