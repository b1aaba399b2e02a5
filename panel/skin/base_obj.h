#pragma once
// CBaseObj: a lightweight item of a panel that draws it itself (the speaker
// panel's head and speakers): up to four state images, an overlay, an
// anchor point it is centred on, and a value. Its owner draws and hit-tests
// it; it is not in its parent's child list.
#include <array>
#include <string>

#include "panel/skin/layer_wnd.h"
#include "platform/ui/gdiplus.h"

class CBaseObj : public CLayerWnd {
    DECLARE_DYNAMIC(CBaseObj)
public:
    enum State { kNormal = 0, kDisabled = 2 };

    CBaseObj();
    // Removes the item's tooltip entry and frees its images.
    ~CBaseObj() override;

    // live = 1, the value and anchor; the parent is recorded without adding
    // the item to the parent's children. Returns 1.
    BOOL Init(CLayerWnd* parent, int value, CPoint anchor);
    void SetLive(BOOL live) { live_ = live; }
    BOOL IsLive() const { return live_; }
    int GetValue() const { return value_; }
    CPoint GetAnchor() const { return anchor_; }
    int GetState() const { return state_; }
    void SetState(int state);
    // Recomputes the item rectangle around a changed anchor.
    void SetAnchor(CPoint anchor);
    BOOL HitTestItem(CPoint point) const;
    // False when path0 is empty or "Null"; otherwise loads the images in
    // order (a failure throws a CxSkinControlsException pointer), takes the
    // size of the first, centres a negative anchor on it and returns true.
    BOOL setSkinImages(LPCWSTR path0, LPCWSTR path1, LPCWSTR path2, LPCWSTR path3, LPCWSTR overlayPath,
                       CPoint overlayOffset);
    // A non-empty text is kept and registered with the dialog's tooltip.
    void SetToolTip(LPCWSTR text);
    // The state's image (or the first) fitted to the item rectangle, dimmed
    // in the disabled state; the overlay at its natural size, grey when disabled.
    void DrawItem(Gdiplus::Graphics& graphics);

    void GetRect(LPRECT rect) override;
    CSize GetSize() const { return size_; }
    Gdiplus::Bitmap* GetImage(int state) const { return images_[static_cast<size_t>(state)]; }
    Gdiplus::Bitmap* GetOverlay() const { return overlay_; }
    CRect GetOverlayRect() const;

private:
    void FreeImages();
    void UpdateItemRect();

    int value_ = 0;
    BOOL live_ = FALSE;
    int state_ = kNormal;
    std::array<Gdiplus::Bitmap*, 4> images_{};
    std::array<std::u16string, 4> imagePaths_;
    Gdiplus::Bitmap* overlay_ = nullptr;
    std::u16string overlayPath_;
    CPoint overlayOffset_;
    CPoint anchor_;
    CSize size_;
    CRect itemRect_;
    std::u16string toolTipText_;
};
