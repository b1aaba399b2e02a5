#include "panel/skin/skin_panel.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "panel/framework/ihandler.h"
#include "panel/skin/skin_image.h"

IMPLEMENT_DYNAMIC(CxSkinPanel, CxSkinCtrl)

// An off-screen DIB section of the panel's size, so its pixels can also be
// handed to GDI+ with their alpha when the panel is drawn transformed. Each
// redraw writes every pixel of the part it composes before it reads one, so
// one canvas serves all redraws of a panel of the same size.
class CxSkinPanelCanvas {
public:
    CxSkinPanelCanvas(CDC* compatible, int width, int height) : width_(width), height_(height) {
        dc_ = CreateCompatibleDC(compatible != nullptr ? compatible->GetSafeHdc() : nullptr);
        BITMAPINFO info{};
        info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
        if (bitmap_ != nullptr) previous_ = SelectObject(dc_, bitmap_);
    }
    ~CxSkinPanelCanvas() {
        if (bitmap_ != nullptr) {
            SelectObject(dc_, previous_);
            DeleteObject(bitmap_);
        }
        if (dc_ != nullptr) DeleteDC(dc_);
    }
    CxSkinPanelCanvas(const CxSkinPanelCanvas&) = delete;
    CxSkinPanelCanvas& operator=(const CxSkinPanelCanvas&) = delete;

    bool Ready() const { return bitmap_ != nullptr && bits_ != nullptr; }
    bool Fits(int width, int height) const { return width == width_ && height == height_; }
    HDC Dc() const { return dc_; }
    // The pixels as a premultiplied GDI+ bitmap.
    std::unique_ptr<Gdiplus::Bitmap> ToBitmap() const {
        auto bitmap = std::make_unique<Gdiplus::Bitmap>(width_, height_, PixelFormat32bppPARGB);
        Gdiplus::BitmapData data{};
        const Gdiplus::Rect all(0, 0, width_, height_);
        if (bitmap->LockBits(&all, Gdiplus::ImageLockModeWrite, PixelFormat32bppPARGB, &data) != Gdiplus::Ok) {
            return nullptr;
        }
        for (int row = 0; row < height_; ++row) {
            std::memcpy(static_cast<BYTE*>(data.Scan0) + static_cast<size_t>(row) * data.Stride,
                        static_cast<const BYTE*>(bits_) + static_cast<size_t>(row) * width_ * 4,
                        static_cast<size_t>(width_) * 4);
        }
        bitmap->UnlockBits(&data);
        return bitmap;
    }

private:
    int width_;
    int height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    void* bits_ = nullptr;
};

CxSkinPanel::CxSkinPanel() = default;
CxSkinPanel::~CxSkinPanel() = default;

BOOL CxSkinPanel::Create() {
    if (IsCreated()) return TRUE;
    return CLayerWnd::Create(GetDeclaredRect(), GetParent(), GetControlId());
}

BOOL CxSkinPanel::SetBackgroundBitmap(Gdiplus::Bitmap* bitmap) {
    background_.reset(bitmap);
    return TRUE;
}

void CxSkinPanel::SetScrollSize(int value, BOOL vertical) {
    (vertical ? scrollSize_.y : scrollSize_.x) = std::max(0, value);
}

void CxSkinPanel::SetScrollPos(int value, BOOL vertical, BOOL animated) {
    (vertical ? scrollPos_.y : scrollPos_.x) = value;
    ScrollAnimate(animated ? kAnimationSteps : 1);
}

void CxSkinPanel::SetPageSize(int value, BOOL vertical) {
    if (value >= 0) (vertical ? pageSize_.y : pageSize_.x) = value;
}

BOOL CxSkinPanel::Scroll(BOOL vertical, int delta) {
    const int size = GetScrollSize(vertical);
    if (size == 0) return FALSE;
    LONG& target = vertical ? scrollPos_.y : scrollPos_.x;
    const LONG before = target;
    target = static_cast<LONG>(std::clamp<long long>(static_cast<long long>(target) + delta, 0, size));
    return target != before;
}

BOOL CxSkinPanel::PageForward(BOOL vertical) {
    if (!Scroll(vertical, GetPageSize(vertical))) return FALSE;
    ScrollAnimate(kAnimationSteps);
    return TRUE;
}

BOOL CxSkinPanel::PageBack(BOOL vertical) {
    if (!Scroll(vertical, -GetPageSize(vertical))) return FALSE;
    ScrollAnimate(kAnimationSteps);
    return TRUE;
}

void CxSkinPanel::MoveChildren(int dx, int dy) {
    for (CLayerWnd* child = GetFirstChild(); child != nullptr; child = GetNextChild(child)) {
        CRect rect;
        child->GetRect(&rect);
        rect.OffsetRect(dx, dy);
        child->SetRect(rect, FALSE);
    }
}

void CxSkinPanel::ScrollAnimate(int steps) {
    steps = std::max(1, steps);
    const int distance[2] = {appliedOffset_.x - scrollPos_.x, appliedOffset_.y - scrollPos_.y};
    int moved[2] = {0, 0};
    float carry[2] = {0.0f, 0.0f};
    for (int i = 1; i <= steps; ++i) {
        int step[2];
        for (int axis = 0; axis < 2; ++axis) {
            if (i == steps) {
                step[axis] = distance[axis] - moved[axis];  // whatever is left: the total is exact
                continue;
            }
            step[axis] = distance[axis] / steps;
            carry[axis] += static_cast<float>(distance[axis] % steps) / steps;
            if (carry[axis] >= 1.0f) {
                ++step[axis];
                carry[axis] -= 1.0f;
            } else if (carry[axis] <= -1.0f) {
                --step[axis];
                carry[axis] += 1.0f;
            }
            moved[axis] += step[axis];
        }
        if (step[0] != 0 || step[1] != 0) MoveChildren(step[0], step[1]);
        Redraw(FALSE);
        std::vector<CLayerWnd*> animated;
        if (CLayerWnd* root = GetRootLayer()) root->CollectAnimatedChildren(animated);
        for (CLayerWnd* layer : animated) layer->Invalidate(FALSE);
    }
    appliedOffset_ = scrollPos_;
    Redraw(FALSE);
}

void CxSkinPanel::OnLButtonDown(UINT flags, CPoint point) { CLayerWnd::OnLButtonDown(flags, point); }
void CxSkinPanel::OnRButtonDown(UINT flags, CPoint point) { CLayerWnd::OnRButtonDown(flags, point); }

BOOL CxSkinPanel::OnMouseWheel(UINT flags, short delta, CPoint point) {
    if (!IsVisible() || !IsEnabled(TRUE)) return FALSE;
    if (CLayerWnd::OnMouseWheel(flags, delta, point)) return TRUE;
    RECT screen{};
    GetClientRect(&screen);
    RectToScreen(&screen);
    if (!CRect(screen).PtInRect(point)) return FALSE;
    // A turn towards the user (negative delta) scrolls forward.
    for (const BOOL vertical : {TRUE, FALSE}) {
        const int page = GetPageSize(vertical);
        if (!Scroll(vertical, delta < 0 ? page : -page)) continue;
        ScrollAnimate(kAnimationSteps);
        if (IHandler* handler = FindListenerSource(this)) {
            static_cast<IxSkinPanelListener*>(handler)->PanelScrolled(vertical, GetScrollPos(vertical));
        }
        return TRUE;
    }
    return FALSE;
}

void CxSkinPanel::SaveBackground(CDC* dc) {
    if (!background_) return;
    CxSkinCtrl::SaveBackground(dc);
    CDC* canvas = GetBackgroundCanvas().GetDC();
    if (canvas == nullptr) return;
    Gdiplus::Graphics graphics(canvas->GetSafeHdc());
    ApplyTransform(graphics);
    DrawImageFit(graphics, background_.get(), RECT{0, 0, width_, height_}, GetStretchMode(), transparency_, FALSE);
    ResetTransform(graphics);
}

void CxSkinPanel::Draw(CDC* dc, const RECT* clip) {
    RECT client{};
    GetClientRect(&client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    if (width <= 0 || height <= 0) return;
    const int animationTransparency = GetAnimation() != nullptr ? GetAnimationTransparency() : 0;
    const bool pictured = IsTransformed() || animationTransparency > 0;
    // Drawn straight, the panel composes only the part of itself the clip
    // (root coordinates) holds, and the children the clip misses are
    // skipped. Drawn as a transformed picture it needs all of itself.
    CRect part(client);
    if (clip != nullptr && !pictured && GetAnimation() == nullptr) {
        CRect inRoot;
        GetRectInRoot(&inRoot);
        CRect local(*clip);
        local.OffsetRect(-inRoot.left, -inRoot.top);
        if (!part.IntersectRect(part, local)) return;
    } else {
        clip = nullptr;
    }
    if (!canvas_ || !canvas_->Fits(width, height)) canvas_ = std::make_unique<CxSkinPanelCanvas>(dc, width, height);
    CxSkinPanelCanvas& canvas = *canvas_;
    if (!canvas.Ready()) return;
    CDC memory;
    memory.Attach(canvas.Dc());
    // A saved background that covers the part replaces it whole; else the
    // panel starts from what lies under it.
    const CMemCanvas& savedCanvas = GetBackgroundCanvas();
    CDC* saved = savedCanvas.GetDC();
    if (saved == nullptr || savedCanvas.Width() < part.right || savedCanvas.Height() < part.bottom) {
        BitBlt(canvas.Dc(), part.left, part.top, part.Width(), part.Height(), dc->GetSafeHdc(), part.left, part.top,
               SRCCOPY);
    }
    if (saved != nullptr) {
        memory.BitBlt(part.left, part.top, part.Width(), part.Height(), saved, part.left, part.top, SRCCOPY);
    } else if (background_) {
        Gdiplus::Graphics graphics(canvas.Dc());
        DrawImageFit(graphics, background_.get(), client, GetStretchMode(), transparency_, !IsEnabled(TRUE));
    }
    CLayerWnd::Draw(&memory, clip);
    memory.Detach();

    if (pictured) {
        std::unique_ptr<Gdiplus::Bitmap> picture = canvas.ToBitmap();
        if (!picture) return;
        Gdiplus::Graphics graphics(dc->GetSafeHdc());
        ApplyTransform(graphics);
        // Both fades multiply: the panel's own and the running animation's.
        const int transparency = 100 - (100 - transparency_) * (100 - animationTransparency) / 100;
        DrawSkinImage(graphics, picture.get(), client, transparency, FALSE, FALSE, 0, 0);
        ResetTransform(graphics);
        return;
    }
    BitBlt(dc->GetSafeHdc(), part.left, part.top, part.Width(), part.Height(), canvas.Dc(), part.left, part.top,
           SRCCOPY);
}
