/*
 * Keeps an item's state images, overlay and placement, and draws them on request. The item
 * rectangle is derived from two inputs, the anchor and the size of the first image, and is
 * recomputed when either changes; drawing, hit-testing, the overlay's place and the tooltip all
 * read that one rectangle. Init supplies the anchor and parent, setSkinImages the size, so the
 * rectangle has no area until images are loaded. The tooltip is reached through the root layer, so
 * SetToolTip registers nothing unless that root is a CxSkinDialog.
 */
#include "panel/skin/base_obj.h"

#include "panel/skin/skin_dialog.h"
#include "panel/skin/skin_exception.h"
#include "panel/skin/skin_image.h"
#include "panel/skin/skin_tooltip.h"

IMPLEMENT_DYNAMIC(CBaseObj, CLayerWnd)

namespace {

// Skin data can name "no image" in three ways: a null pointer, an empty text or the exact word
// "Null" (case matters).
bool IsEmptyPath(LPCWSTR path) { return path == nullptr || path[0] == u'\0' || std::u16string_view(path) == u"Null"; }

CxSkinToolTip* ToolTipOf(CLayerWnd* layer) {
    auto* dialog = dynamic_cast<CxSkinDialog*>(layer->GetRootLayer());
    return dialog != nullptr ? dialog->GetToolTip() : nullptr;
}

}  // namespace

CBaseObj::CBaseObj() = default;

CBaseObj::~CBaseObj() {
    // SetToolTip handed the tooltip this item's address and that of its rectangle, so the entry
    // has to go before the memory does. An item that never had a text skips the lookup.
    if (!toolTipText_.empty()) {
        if (CxSkinToolTip* toolTip = ToolTipOf(this)) toolTip->RemoveToolsOf(this);
    }
    FreeImages();
}

// Pointers are cleared as well as deleted because setSkinImages calls this and may then throw part
// way through loading; the destructor runs it again and must find only null or live bitmaps.
void CBaseObj::FreeImages() {
    for (Gdiplus::Bitmap*& image : images_) {
        delete image;
        image = nullptr;
    }
    delete overlay_;
    overlay_ = nullptr;
}

BOOL CBaseObj::Init(CLayerWnd* parent, int value, CPoint anchor) {
    live_ = TRUE;
    value_ = value;
    SetAnchor(anchor);
    parent_ = parent;
    return TRUE;
}

void CBaseObj::SetState(int state) {
    if (state != state_) state_ = state;
}

// Halves are cut to whole pixels: a width of 51 around anchor x 100 gives left 75 and right 126.
// Right and bottom are exclusive.
void CBaseObj::UpdateItemRect() {
    const int left = anchor_.x - size_.cx / 2;
    const int top = anchor_.y - size_.cy / 2;
    itemRect_ = CRect(left, top, left + size_.cx, top + size_.cy);
}

void CBaseObj::SetAnchor(CPoint anchor) {
    // An unchanged anchor skips the recomputation, so code that changes size_ has to call
    // UpdateItemRect itself, as setSkinImages does.
    if (anchor.x == anchor_.x && anchor.y == anchor_.y) return;
    anchor_ = anchor;
    UpdateItemRect();
}

BOOL CBaseObj::HitTestItem(CPoint point) const { return live_ && state_ != kDisabled && itemRect_.PtInRect(point); }

void CBaseObj::GetRect(LPRECT rect) { *rect = itemRect_; }

BOOL CBaseObj::setSkinImages(LPCWSTR path0, LPCWSTR path1, LPCWSTR path2, LPCWSTR path3, LPCWSTR overlayPath,
                             CPoint overlayOffset) {
    // Tested before anything is touched: a false return leaves the earlier images, paths and size
    // in place.
    if (IsEmptyPath(path0)) return FALSE;
    const LPCWSTR paths[4] = {path0, path1, path2, path3};
    for (size_t i = 0; i < 4; ++i) imagePaths_[i] = paths[i] != nullptr ? paths[i] : u"";
    overlayPath_ = overlayPath != nullptr ? overlayPath : u"";
    overlayOffset_ = overlayOffset;
    FreeImages();
    images_[0] = LoadSkinBitmap(path0);
    if (images_[0] == nullptr) ThrowSkinException(u"CBaseObj::setSkinImages: failed to load normal image (%s)!", path0);
    for (int i = 1; i < 4; ++i) {
        if (IsEmptyPath(paths[i])) continue;
        images_[static_cast<size_t>(i)] = LoadSkinBitmap(paths[i]);
        if (images_[static_cast<size_t>(i)] == nullptr)
            ThrowSkinException(u"CBaseObj::setSkinImages: failed to load image(%d) (%s)!", i, paths[i]);
    }
    size_ = CSize(static_cast<int>(images_[0]->GetWidth()), static_cast<int>(images_[0]->GetHeight()));
    // One negative coordinate is enough to replace both: anchor (-1, 40) with a 60 by 30 image
    // becomes (30, 15), which puts the item's top left corner at (0, 0).
    if (anchor_.x < 0 || anchor_.y < 0) anchor_ = CPoint(size_.cx / 2, size_.cy / 2);
    if (!IsEmptyPath(overlayPath)) {
        overlay_ = LoadSkinBitmap(overlayPath);
        if (overlay_ == nullptr) throw new CxSkinControlsException(overlayPath);
    }
    UpdateItemRect();
    return TRUE;
}

void CBaseObj::SetToolTip(LPCWSTR text) {
    if (text == nullptr || text[0] == u'\0') return;
    toolTipText_ = text;
    // The address of the member rectangle is passed, not of a temporary.
    if (CxSkinToolTip* toolTip = ToolTipOf(this)) toolTip->AddTool(this, text, &itemRect_, value_);
}

CRect CBaseObj::GetOverlayRect() const {
    if (overlay_ == nullptr) return CRect();
    const int width = static_cast<int>(overlay_->GetWidth());
    const int height = static_cast<int>(overlay_->GetHeight());
    // A negative offset centres the overlay, separately for x and y: an overlay 20 wide in an item
    // 60 wide at left 10 starts at 10 + (60 - 20) / 2 = 30.
    const int x = overlayOffset_.x < 0 ? itemRect_.left + (itemRect_.Width() - width) / 2
                                       : itemRect_.left + overlayOffset_.x;
    const int y = overlayOffset_.y < 0 ? itemRect_.top + (itemRect_.Height() - height) / 2
                                       : itemRect_.top + overlayOffset_.y;
    return CRect(x, y, x + width, y + height);
}

void CBaseObj::DrawItem(Gdiplus::Graphics& graphics) {
    if (!live_) return;
    // A state outside 0..3, or one whose image was not given, falls back to the normal image; the
    // range test has to come first because it guards the array index.
    Gdiplus::Bitmap* image = state_ >= 0 && state_ < 4 && images_[static_cast<size_t>(state_)] != nullptr
                                 ? images_[static_cast<size_t>(state_)]
                                 : images_[0];
    DrawImageFit(graphics, image, itemRect_, kStretchFill, 0, state_ == kDisabled);
    if (overlay_ == nullptr) return;
    const CRect place = GetOverlayRect();
    const Gdiplus::RectF destination(static_cast<float>(place.left), static_cast<float>(place.top),
                                     static_cast<float>(place.Width()), static_cast<float>(place.Height()));
    if (state_ != kDisabled) {
        graphics.DrawImage(overlay_, destination);
        return;
    }
    const Gdiplus::ColorMatrix grey = LuminanceGreyMatrix(1.0f);  // alpha stays
    Gdiplus::ImageAttributes attributes;
    attributes.SetColorMatrix(&grey);
    // The source size can be taken from the destination because GetOverlayRect uses the overlay's
    // own width and height, so nothing is scaled.
    graphics.DrawImage(overlay_, destination, 0, 0, destination.Width, destination.Height, Gdiplus::UnitPixel,
                       &attributes);
}
