#pragma once
// CxSkinColorSelect: the lighting page's colour picker. In fixed pixel
// places it paints a hue/saturation field (0, 3, 177, 177) with a cross-hair
// marker, a luminance bar (190, 3, 200, 177) with two arrows and a preview
// square of the current colour, over an optional background image; the
// control wants at least 286 x 178 pixels, and what falls outside a smaller
// one is not painted.
//
// Dragging in the field (only while the pointer is inside it) sets hue and
// saturation, dragging on the bar sets the luminance (clamped to the bar's
// ends wherever the pointer goes); each change redraws and reports
// ColorChanged (final 0), and the release repeats the colour with final 1.
// SetColor places marker and arrows for a colour without redrawing or
// reporting. Colours are COLORREF (0x00BBGGRR); hue, saturation and
// luminance use the 0..240 scale of color_select_math.h.
#include <memory>
#include <optional>
#include <vector>

#include "panel/framework/skin_listeners.h"
#include "panel/skin/ix_skin_color_select.h"
#include "panel/skin/skin_ctrl.h"

class CxSkinColorSelect : public CxSkinCtrl, public virtual IxSkinColorSelect {
    DECLARE_DYNAMIC(CxSkinColorSelect)
public:
    CxSkinColorSelect();
    ~CxSkinColorSelect() override;

    static constexpr RECT kFieldRect{0, 3, 177, 177};
    static constexpr RECT kBarRect{190, 3, 200, 177};

    // IxSkinObject: the layer, the listener, a missing width or height from
    // the background image, the picture and the layout.
    BOOL Create() override;
    using CxSkinCtrl::Create;

    // IxSkinColorSelect
    BOOL SetSkin(LPCWSTR path) override;

    // Stores the colour and places marker and arrows for it; no redraw, no listener.
    void SetColor(COLORREF color);
    COLORREF GetColor() const { return color_; }
    void SetListener(IxSkinColorSelectListener* listener) { listener_ = listener; }

    // Layer operations.
    void Draw(CDC* dc, const RECT* clip) override;
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnMouseMove(UINT flags, CPoint point) override;
    void OnLButtonUp(UINT flags, CPoint point) override;

    // State for tests.
    int GetHue() const { return hue_; }
    int GetSaturation() const { return saturation_; }
    int GetLuminance() const { return luminance_; }
    POINT GetMarkerPoint() const { return markerPoint_; }
    int GetLuminanceOffset() const { return lumOffset_; }
    bool IsDragging() const { return fieldDragging_ || barDragging_; }

private:
    void TakeFieldPoint(CPoint point);
    void TakeBarY(int y);
    void Report(BOOL isFinal);
    // Field, marker, bar and preview into the picture (straight ARGB), when
    // what they show differs from what the picture holds.
    void PaintPicture();
    void DrawBackgroundImage(Gdiplus::Graphics& graphics, const RECT& client);
    void DrawArrows(Gdiplus::Graphics& graphics) const;

    IxSkinColorSelectListener* listener_ = nullptr;
    std::unique_ptr<Gdiplus::Bitmap> backgroundImage_;
    std::unique_ptr<Gdiplus::Bitmap> picture_;
    std::vector<std::uint32_t> field_;  // the field's colours, made at the first paint
    // What the picture shows: every pixel PaintPicture writes follows from
    // these, so a redraw that changes none of them (a hover, a page flip, a
    // background repaint) reuses the picture. None: nothing painted yet.
    // Only redraws read and write it (one at a time, under the dialog's
    // lock); a picture made anew is a different one, so Create need not
    // touch it while a redraw may already reach the control.
    struct Painted {
        const Gdiplus::Bitmap* picture;
        COLORREF color;
        POINT marker;
        COLORREF window;
        bool operator==(const Painted& other) const {
            return picture == other.picture && color == other.color && marker.x == other.marker.x &&
                   marker.y == other.marker.y && window == other.window;
        }
    };
    std::optional<Painted> painted_;
    COLORREF color_ = 0;
    int hue_ = 0;
    int saturation_ = 0;
    int luminance_ = 0;
    POINT markerPoint_{};
    int lumOffset_ = 0;
    bool fieldDragging_ = false;
    bool barDragging_ = false;
};
