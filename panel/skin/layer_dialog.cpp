#include "panel/skin/layer_dialog.h"

#include <algorithm>

#include "panel/skin/skin_image.h"
#include "platform/ui/layered_window.h"
#include "platform/ui/system_info.h"

IMPLEMENT_DYNAMIC(CLayerDialog, CLayerWnd)

namespace {

constexpr Gdiplus::ARGB kNoBackgroundGrey = 0xFF808080;

}  // namespace

CLayerDialog::CLayerDialog() {
    lock_.Init();
    treeLock_ = &lock_;
}

CLayerDialog::~CLayerDialog() {
    delete backgroundImage_;
    delete composedImage_;
    FreeSurfaceBitmap();
    backgroundCanvas_.Release();
    treeLock_ = nullptr;
    lock_.Delete();
}

void CLayerDialog::FreeSurfaceBitmap() {
    if (previousBitmap_ != nullptr) memoryDC_.SelectObject(previousBitmap_);
    previousBitmap_ = nullptr;
    if (surfaceBitmap_ != nullptr) ::DeleteObject(surfaceBitmap_);
    surfaceBitmap_ = nullptr;
}

void CLayerDialog::AttachWindow(CWnd* wnd) {
    SetOwnerWnd(wnd);
    wnd->ModifyStyleEx(0, WS_EX_LAYERED);
    CDC windowDc;
    windowDc.Attach(::GetDC(wnd->m_hWnd));
    memoryDC_.CreateCompatibleDC(&windowDc);
    ::ReleaseDC(wnd->m_hWnd, windowDc.Detach());
    memoryDC_.SetBkMode(TRANSPARENT);
}

void CLayerDialog::SetTransparency(int percent) { transparency_ = percent; }

void CLayerDialog::SetBackgroundImage(LPCWSTR path) {
    if (path == nullptr || path[0] == u'\0') return;
    delete backgroundImage_;
    backgroundImage_ = LoadSkinBitmap(path);
}

Gdiplus::Bitmap* CLayerDialog::NewComposedImage(int& width, int& height) {
    delete composedImage_;
    composedImage_ = nullptr;
    if (backgroundImage_ != nullptr) {
        if (width == 0) width = static_cast<int>(backgroundImage_->GetWidth());
        if (height == 0) height = static_cast<int>(backgroundImage_->GetHeight());
    }
    surfaceSize_ = CSize(width, height);
    if (width > 0 && height > 0) composedImage_ = new Gdiplus::Bitmap(width, height, PixelFormat32bppARGB);
    return composedImage_;
}

void CLayerDialog::BuildSurface(int width, int height, Gdiplus::GraphicsPath* outlinePath, int borderWidth,
                                Gdiplus::ARGB borderColor) {
    if (Gdiplus::Bitmap* composed = NewComposedImage(width, height)) {
        Gdiplus::Graphics graphics(composed);
        if (backgroundImage_ != nullptr) {
            graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
            graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
            if (outlinePath != nullptr) graphics.SetClip(outlinePath);
            DrawImageFit(graphics, backgroundImage_, RECT{0, 0, width, height}, stretchMode_, 0, FALSE);
            if (borderWidth > 0 && outlinePath != nullptr) {
                graphics.ResetClip();
                const Gdiplus::Pen pen(Gdiplus::Color(borderColor), static_cast<float>(borderWidth));
                graphics.DrawPath(&pen, outlinePath);
            }
        } else {
            graphics.Clear(Gdiplus::Color(kNoBackgroundGrey));
        }
    }
    PrepareSurface(width, height);
    if (composedImage_ == nullptr) return;

    HBITMAP composed = nullptr;
    composedImage_->GetHBITMAP(Gdiplus::Color(0), &composed);
    if (composed != nullptr) {
        // The DIB section PrepareSurface selected gives way to the composed
        // picture; it is freed here, not left behind.
        HGDIOBJ section = memoryDC_.SelectObject(composed);
        if (section == surfaceBitmap_ && surfaceBitmap_ != nullptr) ::DeleteObject(surfaceBitmap_);
        surfaceBitmap_ = composed;
    }

    PlaceCentred(static_cast<int>(composedImage_->GetWidth()), static_cast<int>(composedImage_->GetHeight()));
}

void CLayerDialog::PlaceCentred(int width, int height) {
    CPoint centre(GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2);
    HWND parent = ownerWnd_ != nullptr ? ::GetParent(ownerWnd_->m_hWnd) : nullptr;
    if (parent != nullptr) {
        CRect parentRect;
        ::GetWindowRect(parent, &parentRect);
        centre = parentRect.CenterPoint();
    }
    rect_ = CRect(centre.x - width / 2, centre.y - height / 2, centre.x - width / 2 + width,
                  centre.y - height / 2 + height);
    if (ownerWnd_ != nullptr) ownerWnd_->MoveWindow(rect_.left, rect_.top, width, height, FALSE);
}

void CLayerDialog::PrepareSurface(int width, int height) {
    wholePublished_ = false;
    backgroundCanvas_.Release();
    FreeSurfaceBitmap();
    if (composedImage_ == nullptr || width <= 0 || height <= 0) return;
    surfaceInfo_ = BITMAPINFOHEADER{};
    surfaceInfo_.biSize = sizeof(BITMAPINFOHEADER);
    surfaceInfo_.biWidth = width;
    surfaceInfo_.biHeight = height;
    surfaceInfo_.biPlanes = 1;
    surfaceInfo_.biBitCount = 32;
    surfaceInfo_.biCompression = BI_RGB;
    BITMAPINFO info{};
    info.bmiHeader = surfaceInfo_;
    void* bits = nullptr;
    surfaceBitmap_ = ::CreateDIBSection(memoryDC_.GetSafeHdc(), &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (surfaceBitmap_ != nullptr) previousBitmap_ = memoryDC_.SelectObject(surfaceBitmap_);
    if (backgroundCanvas_.Create(&memoryDC_, width, height)) {
        Gdiplus::Graphics graphics(backgroundCanvas_.GetDC()->GetSafeHdc());
        graphics.DrawImage(composedImage_, Gdiplus::Rect(0, 0, width, height));
    }
}

void CLayerDialog::PaintToDC(CDC* dc, const RECT* clip) {
    if (CDC* background = backgroundCanvas_.GetDC()) {
        if (clip != nullptr) {
            dc->BitBlt(clip->left, clip->top, clip->right - clip->left, clip->bottom - clip->top, background,
                       clip->left, clip->top, SRCCOPY);
        } else {
            dc->BitBlt(0, 0, rect_.Width(), rect_.Height(), background, 0, 0, SRCCOPY);
        }
    }
    CLayerWnd::Draw(dc, clip);
}

void CLayerDialog::Draw(CDC* dc, const RECT* clip) { PaintToDC(dc, clip); }

void CLayerDialog::RequestRedraw(CLayerWnd* layer) {
    if (layer == nullptr) return;
    CCriticalSectionScope scope(&lock_);
    layer->DrawInRoot(&memoryDC_);
    Publish();
}

void CLayerDialog::InvalidateRect(const RECT* rect, BOOL full) {
    CCriticalSectionScope scope(&lock_);
    if (full) {
        Draw(&memoryDC_, nullptr);
    } else {
        if (rect != nullptr) {
            HRGN clip = ::CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
            memoryDC_.SelectClipRgn(clip);
            ::DeleteObject(clip);
        }
        Draw(&memoryDC_, rect);
        // No clip rather than one of the window's size: a redraw made while
        // the markup builds the dialog, before it has its size, would leave
        // an empty clip and every later full redraw would draw nothing.
        memoryDC_.SelectClipRgn(nullptr);
    }
    PublishChange(full ? nullptr : rect);
}

void CLayerDialog::Publish() { PublishChange(nullptr); }

void CLayerDialog::PublishChange(const RECT* changed) {
    if (ownerWnd_ == nullptr || ownerWnd_->m_hWnd == nullptr) {
        wholePublished_ = false;
        return;
    }
    CRect windowRect;
    ownerWnd_->GetWindowRect(&windowRect);
    POINT position{windowRect.left, windowRect.top};
    SIZE size = surfaceSize_;
    POINT source{0, 0};
    const int percent = std::clamp(transparency_, 0, 100);
    BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>((100 - percent) * 255 / 100), AC_SRC_ALPHA};
    // No screen DC: it would serve only palette matching, which a 32-bit
    // surface never needs, and a screen DC made and freed at every publish
    // cost a redraw of a small control about as much as its text.
    const UPDATELAYEREDWINDOWINFO info{sizeof(UPDATELAYEREDWINDOWINFO), nullptr, &position, &size,
                                       memoryDC_.GetSafeHdc(), &source, 0, &blend, ULW_ALPHA,
                                       wholePublished_ ? changed : nullptr};
    wholePublished_ = ::UpdateLayeredWindowIndirect(ownerWnd_->m_hWnd, &info) != FALSE;
}

namespace {

bool IsListedChild(CLayerWnd* parent, CLayerWnd* layer) {
    for (int i = 0; i < parent->GetChildCount(); ++i) {
        if (parent->GetChild(i) == layer) return true;
    }
    return false;
}

// The layer the pointer hovers for a ChildFromPoint answer. A plain
// container never answers with itself, so a container in the answer is a
// control that draws its own items (the speaker panel): it answers with
// itself, or with an item that is not in its child list. Either way the
// control takes the hover, so it sees moves without a button too.
CLayerWnd* HoverTarget(CLayerWnd* hit) {
    if (hit == nullptr || !hit->IsContainer()) return hit;
    CLayerWnd* parent = hit->GetParent();
    return parent != nullptr && !IsListedChild(parent, hit) ? parent : hit;
}

}  // namespace

void CLayerDialog::OnMouseMove(UINT flags, CPoint point) {
    CLayerWnd* child = HoverTarget(ChildFromPoint(point));
    if (child == nullptr || child == this) {
        if (hoverChild_ != nullptr) {
            CLayerWnd* left = hoverChild_;
            hoverChild_ = nullptr;
            left->OnMouseOut();
        } else {
            ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
        }
        return;
    }
    CRect inRoot;
    child->GetRectInRoot(&inRoot);
    if (child == hoverChild_) {
        child->OnMouseMove(flags, point - inRoot.TopLeft());
        return;
    }
    if (hoverChild_ != nullptr) hoverChild_->OnMouseOut();
    if (child->IsEnabled(TRUE)) {
        child->SetHovered(TRUE);
        hoverChild_ = child;
        child->OnMouseMove(flags, point - inRoot.TopLeft());
    } else {
        // The old hover child has been told it was left; keeping it would
        // make a return to it look like a move within it.
        hoverChild_ = nullptr;
        ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
    }
}

void CLayerDialog::ForgetLayer(CLayerWnd* layer) {
    if (hoverChild_ == layer) hoverChild_ = nullptr;
    if (GetCaptureChild() == layer) SetCaptureChild(nullptr);
}
