// Device contexts, object selection and lifetime, DC state, clipping.
#include <algorithm>
#include <cassert>
#include <utility>

#include "platform/base/wide_string.h"
#include "platform/ui/display.h"
#include "platform/ui/gdi_objects.h"

using ui::Gdi;
using ui::GdiKind;
using ui::LookupDc;

namespace {

HDC NewDc(ui::DcKind kind) {
    auto dc = std::make_shared<ui::GdiDeviceContext>(kind);
    ui::GdiObjectTable& table = Gdi();
    if (kind == ui::DcKind::Memory) dc->Select(table.Lookup(table.Stock(ui::GdiObjectTable::kDefaultBitmap)));
    dc->Select(table.Lookup(table.Stock(BLACK_PEN)));
    dc->Select(table.Lookup(table.Stock(WHITE_BRUSH)));
    dc->Select(table.Lookup(table.Stock(DEFAULT_GUI_FONT)));
    return static_cast<HDC>(table.Insert(std::move(dc)));
}

int RegionKind(const RECT& box) {
    return (box.right <= box.left || box.bottom <= box.top) ? NULLREGION : SIMPLEREGION;
}

RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.right <= r.left || r.bottom <= r.top) r = RECT{0, 0, 0, 0};
    return r;
}

}  // namespace

HDC CreateCompatibleDC(HDC hdc) {
    if (hdc != nullptr && !LookupDc(hdc)) return nullptr;
    return NewDc(ui::DcKind::Memory);
}

HDC CreateDCW(LPCWSTR driver, LPCWSTR, LPCWSTR, const void*) {
    if (driver == nullptr || !base::EqualsNoCase(driver, u"DISPLAY", base::CaseFold::Ascii)) return nullptr;
    return NewDc(ui::DcKind::Display);
}

BOOL DeleteDC(HDC hdc) {
    if (!LookupDc(hdc)) return FALSE;
    return Gdi().Remove(hdc) ? TRUE : FALSE;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    auto dc = LookupDc(hdc);
    std::shared_ptr<ui::GdiObject> selected = Gdi().Lookup(object);
    if (!dc || !selected) return nullptr;
    switch (selected->kind) {
    case GdiKind::Region:
        return reinterpret_cast<HGDIOBJ>(static_cast<INT_PTR>(SelectClipRgn(hdc, static_cast<HRGN>(object))));
    case GdiKind::Bitmap:
        // A bitmap lives in one memory DC at a time; a display DC takes none.
        if (dc->dcKind != ui::DcKind::Memory) return nullptr;
        if (dc->bitmap == selected) return object;
        if (selected->selections > 0 && !selected->stock) return nullptr;
        break;
    case GdiKind::DeviceContext: return nullptr;
    default: break;
    }
    std::shared_ptr<ui::GdiObject> previous = dc->Select(std::move(selected));
    return previous.get();
}

BOOL DeleteObject(HGDIOBJ object) {
    std::shared_ptr<ui::GdiObject> found = Gdi().Lookup(object);
    if (!found || found->kind == GdiKind::DeviceContext) return FALSE;
    if (found->stock) return TRUE;  // deleting a stock object is harmless and does nothing
    if (found->selections > 0) return FALSE;
    return Gdi().Remove(object) ? TRUE : FALSE;
}

HGDIOBJ GetStockObject(int index) { return Gdi().Stock(index); }

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
    auto dc = LookupDc(hdc);
    if (!dc) return nullptr;
    switch (type) {
    case OBJ_PEN: return dc->pen.get();
    case OBJ_BRUSH: return dc->brush.get();
    case OBJ_FONT: return dc->font.get();
    case OBJ_BITMAP: return dc->bitmap.get();
    default: return nullptr;
    }
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
    if (!LookupDc(hdc)) return nullptr;
    // Every bitmap is 32-bit: a DC holding the 1 x 1 default bitmap gives a
    // colour bitmap here too, not the monochrome one older GDI would.
    auto surface = ui::Surface::Create(width, height);
    if (!surface) return nullptr;
    return static_cast<HBITMAP>(Gdi().Insert(std::make_shared<ui::GdiBitmap>(std::move(surface))));
}

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
    if (bits != nullptr) *bits = nullptr;
    if (hdc != nullptr && !LookupDc(hdc)) return nullptr;
    if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr) return nullptr;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biPlanes != 1) return nullptr;
    // Only the panel's form exists: 32 bits per pixel, uncompressed.
    if (header.biBitCount != 32 || header.biCompression != BI_RGB) return nullptr;
    if (header.biHeight == 0 || header.biHeight == INT32_MIN) return nullptr;
    const int height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    auto surface = ui::Surface::Create(header.biWidth, height,
                                       header.biHeight < 0 ? ui::RowOrder::TopDown : ui::RowOrder::BottomUp);
    if (!surface) return nullptr;
    if (bits != nullptr) *bits = surface->Bits();
    return static_cast<HBITMAP>(Gdi().Insert(std::make_shared<ui::GdiBitmap>(std::move(surface))));
}

HPEN CreatePen(int style, int width, COLORREF color) {
    if (style != PS_SOLID && style != PS_NULL) {
        assert(!"pen style not implemented");
        return nullptr;
    }
    return static_cast<HPEN>(Gdi().Insert(std::make_shared<ui::GdiPen>(style, std::max(width, 1), color)));
}

HBRUSH CreateSolidBrush(COLORREF color) {
    return static_cast<HBRUSH>(Gdi().Insert(std::make_shared<ui::GdiBrush>(false, color & 0xFFFFFF)));
}

HFONT CreateFontIndirectW(const LOGFONTW* logFont) {
    if (logFont == nullptr) return nullptr;
    return static_cast<HFONT>(Gdi().Insert(std::make_shared<ui::GdiFont>(*logFont)));
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
    auto dc = LookupDc(hdc);
    if (!dc) return CLR_INVALID;
    return std::exchange(dc->textColor, color);
}

COLORREF GetTextColor(HDC hdc) {
    auto dc = LookupDc(hdc);
    return dc ? dc->textColor : CLR_INVALID;
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
    auto dc = LookupDc(hdc);
    if (!dc) return CLR_INVALID;
    return std::exchange(dc->backgroundColor, color);
}

int SetBkMode(HDC hdc, int mode) {
    auto dc = LookupDc(hdc);
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    return std::exchange(dc->backgroundMode, mode);
}

int GetBkMode(HDC hdc) {
    auto dc = LookupDc(hdc);
    return dc ? dc->backgroundMode : 0;
}

BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT previous) {
    auto dc = LookupDc(hdc);
    if (!dc) return FALSE;
    if (previous != nullptr) *previous = dc->viewportOrigin;
    dc->viewportOrigin = POINT{x, y};
    return TRUE;
}

BOOL GetViewportOrgEx(HDC hdc, LPPOINT origin) {
    auto dc = LookupDc(hdc);
    if (!dc || origin == nullptr) return FALSE;
    *origin = dc->viewportOrigin;
    return TRUE;
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    // Windows orders the corners itself.
    RECT rect{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    return static_cast<HRGN>(Gdi().Insert(std::make_shared<ui::GdiRegion>(rect)));
}

int SelectClipRgn(HDC hdc, HRGN region) {
    auto dc = LookupDc(hdc);
    if (!dc) return ERROR;
    if (region == nullptr) {
        dc->clip.reset();
        return SIMPLEREGION;
    }
    auto found = Gdi().LookupAs<ui::GdiRegion>(region, GdiKind::Region);
    if (!found) return ERROR;
    dc->clip = found->rect;  // a copy: the region stays the caller's
    return RegionKind(found->rect);
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    auto dc = LookupDc(hdc);
    auto target = dc ? dc->Target() : nullptr;
    if (!dc || !target) return ERROR;
    const RECT device{left + dc->viewportOrigin.x, top + dc->viewportOrigin.y, right + dc->viewportOrigin.x,
                      bottom + dc->viewportOrigin.y};
    const RECT current = dc->clip ? *dc->clip : RECT{0, 0, target->Width(), target->Height()};
    dc->clip = Intersect(current, device);
    return RegionKind(*dc->clip);
}

int GetClipBox(HDC hdc, LPRECT rect) {
    auto dc = LookupDc(hdc);
    auto target = dc ? dc->Target() : nullptr;
    if (!dc || !target || rect == nullptr) return ERROR;
    RECT box = ui::ClipBoxDevice(*dc, *target);
    const int kind = RegionKind(box);
    if (kind != NULLREGION) {
        box.left -= dc->viewportOrigin.x;
        box.right -= dc->viewportOrigin.x;
        box.top -= dc->viewportOrigin.y;
        box.bottom -= dc->viewportOrigin.y;
    }
    *rect = box;
    return kind;
}

int GetDeviceCaps(HDC hdc, int index) {
    if (!LookupDc(hdc)) return 0;
    const ui::Display& display = ui::CurrentDisplay();
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return display.Dpi();
    case HORZRES: return display.Width();
    case VERTRES: return display.Height();
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    default: assert(!"GetDeviceCaps index not implemented"); return 0;
    }
}
