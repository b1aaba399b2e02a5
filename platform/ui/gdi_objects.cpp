#include "platform/ui/gdi_objects.h"

#include <algorithm>

#include "platform/base/wide_string.h"
#include "platform/kernel/machine.h"
#include "platform/ui/display.h"
#include "platform/ui/window_system.h"

namespace ui {
namespace {

struct StockRow {
    int index;
    std::shared_ptr<GdiObject> (*make)();
};

std::shared_ptr<GdiObject> Brush(bool hollow, COLORREF color) { return std::make_shared<GdiBrush>(hollow, color); }

constexpr StockRow kStockObjects[] = {
    {WHITE_BRUSH, [] { return Brush(false, RGB(255, 255, 255)); }},
    {LTGRAY_BRUSH, [] { return Brush(false, RGB(192, 192, 192)); }},
    {GRAY_BRUSH, [] { return Brush(false, RGB(128, 128, 128)); }},
    {DKGRAY_BRUSH, [] { return Brush(false, RGB(64, 64, 64)); }},
    {BLACK_BRUSH, [] { return Brush(false, RGB(0, 0, 0)); }},
    {NULL_BRUSH, [] { return Brush(true, 0); }},
    {WHITE_PEN, []() -> std::shared_ptr<GdiObject> { return std::make_shared<GdiPen>(PS_SOLID, 1, RGB(255, 255, 255)); }},
    {BLACK_PEN, []() -> std::shared_ptr<GdiObject> { return std::make_shared<GdiPen>(PS_SOLID, 1, RGB(0, 0, 0)); }},
    {NULL_PEN, []() -> std::shared_ptr<GdiObject> { return std::make_shared<GdiPen>(PS_NULL, 0, 0); }},
    {DEFAULT_GUI_FONT, []() -> std::shared_ptr<GdiObject> { return std::make_shared<GdiFont>(DefaultGuiLogFont()); }},
};

}  // namespace

LOGFONTW DefaultGuiLogFont() {
    LOGFONTW font{};
    font.lfHeight = -11;  // 8 points at 96 dots per inch
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    base::CopyBounded(font.lfFaceName, LF_FACESIZE, u"MS Shell Dlg");
    return font;
}

GdiObjectTable::GdiObjectTable() {
    auto addStock = [this](int index, std::shared_ptr<GdiObject> object) {
        object->stock = true;
        stock_[index] = object.get();
        objects_.emplace(object.get(), std::move(object));
    };
    for (const StockRow& row : kStockObjects) addStock(row.index, row.make());
    addStock(kDefaultBitmap, std::make_shared<GdiBitmap>(Surface::Create(1, 1)));
}

HGDIOBJ GdiObjectTable::Insert(std::shared_ptr<GdiObject> object) {
    std::lock_guard guard(lock_);
    HGDIOBJ handle = object.get();
    objects_.emplace(handle, std::move(object));
    return handle;
}

std::shared_ptr<GdiObject> GdiObjectTable::Lookup(HGDIOBJ handle) const {
    std::lock_guard guard(lock_);
    auto found = objects_.find(handle);
    return found == objects_.end() ? nullptr : found->second;
}

bool GdiObjectTable::Remove(HGDIOBJ handle) {
    std::lock_guard guard(lock_);
    return objects_.erase(handle) == 1;
}

HGDIOBJ GdiObjectTable::Stock(int index) const {
    auto found = stock_.find(index);
    return found == stock_.end() ? nullptr : found->second;
}

std::size_t GdiObjectTable::Count() const {
    std::lock_guard guard(lock_);
    return objects_.size();
}

GdiObjectTable& Gdi() { return kernel::CurrentMachine().Get<GdiObjectTable>(); }

std::shared_ptr<GdiDeviceContext> LookupDc(HDC hdc) {
    return Gdi().LookupAs<GdiDeviceContext>(hdc, GdiKind::DeviceContext);
}

GdiDeviceContext::~GdiDeviceContext() {
    for (GdiObject* selected : {static_cast<GdiObject*>(bitmap.get()), static_cast<GdiObject*>(pen.get()),
                                static_cast<GdiObject*>(brush.get()), static_cast<GdiObject*>(font.get())})
        if (selected != nullptr) --selected->selections;
}

std::shared_ptr<Surface> GdiDeviceContext::Target() const {
    if (dcKind == DcKind::Display) return ComposedScreen();
    return bitmap ? bitmap->surface : nullptr;
}

std::shared_ptr<GdiObject> GdiDeviceContext::Select(std::shared_ptr<GdiObject> object) {
    auto swap = [&](auto& slot) -> std::shared_ptr<GdiObject> {
        using Slot = typename std::remove_reference_t<decltype(slot)>::element_type;
        std::shared_ptr<GdiObject> previous = slot;
        if (previous) --previous->selections;
        slot = std::static_pointer_cast<Slot>(object);
        ++object->selections;
        return previous;
    };
    switch (object->kind) {
    case GdiKind::Bitmap: return swap(bitmap);
    case GdiKind::Pen: return swap(pen);
    case GdiKind::Brush: return swap(brush);
    case GdiKind::Font: return swap(font);
    default: return nullptr;
    }
}

RECT ClipBoxDevice(const GdiDeviceContext& dc, const Surface& target) {
    RECT box{0, 0, target.Width(), target.Height()};
    if (dc.clip) {
        box.left = std::max(box.left, dc.clip->left);
        box.top = std::max(box.top, dc.clip->top);
        box.right = std::min(box.right, dc.clip->right);
        box.bottom = std::min(box.bottom, dc.clip->bottom);
        if (box.right <= box.left || box.bottom <= box.top) box = RECT{0, 0, 0, 0};
    }
    return box;
}

cairo_t* NewGdiContext(const GdiDeviceContext& dc, Surface& target) {
    cairo_t* context = target.NewContext();
    if (dc.clip) {
        const RECT box = ClipBoxDevice(dc, target);
        cairo_rectangle(context, box.left, box.top, box.right - box.left, box.bottom - box.top);
        cairo_clip(context);
    }
    cairo_translate(context, dc.viewportOrigin.x, dc.viewportOrigin.y);
    cairo_set_antialias(context, CAIRO_ANTIALIAS_NONE);
    return context;
}

void SetSourceColorref(cairo_t* context, COLORREF color) {
    cairo_set_source_rgb(context, GetRValue(color) / 255.0, GetGValue(color) / 255.0, GetBValue(color) / 255.0);
}

}  // namespace ui
