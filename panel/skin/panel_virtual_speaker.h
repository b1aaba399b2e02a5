#pragma once
// CPanelVirtualSpeaker: the panel on which the user places the eight
// virtual speakers of the surround effect around the listener's head. It
// draws a background image and nine lightweight items (the head, id 100, in
// the middle; speakers 0..7 on a circle, each turned from the direction its
// image is drawn for) and takes three kinds of input:
// - mode 0: dragging one speaker moves it, within 0.38..1 of the radius and
//   only while its whole image stays inside the panel (SpeakerMoved);
// - mode 3: dragging any speaker but the subwoofer turns all of them but the
//   subwoofer (SpeakersRotated);
// - modes 1 and 2: the speakers but the subwoofer turn by 0.035 rad every
//   150 ms, clockwise or counter-clockwise (SpeakersRotated, RotationStep).
//
// The turning runs on the UI thread: a CControlTicker posts each step to
// the owner window and OnPrivateMessage does it, so no other thread ever
// touches the speakers or calls the listener. Leaving modes 1 and 2, the
// destruction of the children and of the panel stop the ticker, which waits
// for no tick to be running; steps still queued then are recognised as stale.
#include <array>
#include <memory>
#include <string>

#include "panel/framework/skin_listeners.h"
#include "panel/skin/base_obj.h"
#include "panel/skin/control_ticker.h"
#include "panel/skin/ix_panel_virtual_speaker.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/skin/speaker_geometry.h"

class CPanelVirtualSpeaker : public CxSkinCtrl, public virtual IPanelVirtualSpeaker {
    DECLARE_DYNAMIC(CPanelVirtualSpeaker)
public:
    static constexpr UINT kRotationPeriodMs = 150;
    static constexpr float kRotationStep = 0.035f;  // radians per step

    CPanelVirtualSpeaker();
    ~CPanelVirtualSpeaker() override;  // stops the turning before anything goes

    // IxSkinObject: the layer and its items, then the panel moves to the
    // bottom of its parent's children (under its siblings) and takes the
    // listener of the nearest handler.
    BOOL Create() override;
    // The layer, the circle and the items; throws without a parent.
    BOOL Create(const RECT& rect, CLayerWnd* parent, int id) override;

    // IPanelVirtualSpeaker
    BOOL SetBarNormalSkin(LPCWSTR path) override;
    BOOL SetBarDisableSkin(LPCWSTR path) override;
    BOOL SetItemImage(int index, LPCWSTR path) override;
    BOOL SetItemDisableImage(int index, LPCWSTR path) override;
    void SetListener(IPanelVirtualSpeakerListener* listener) override { listener_ = listener; }
    void SetSpeakerPosition(int index, float angle, float ratio) override;
    int GetMode() override { return mode_; }
    void SetMode(int mode) override;

    // index 0..7 or 100; any other index returns false.
    BOOL SetItemToolTip(int index, LPCWSTR text);
    // Stores a speaker's ratio and moves it, keeping its angle; no redraw.
    // Indexes outside 0..7 are ignored.
    void SetSpeakerRatio(int index, float ratio);
    // Redraws, except in modes 1 and 2 while nothing turns the speakers.
    void RedrawIfIdle();
    // Stops the turning and waits until no step is being posted.
    void StopRotation();
    BOOL IsRotating() const { return ticker_.TimerId() != 0; }

    // Layer operations.
    void DestroyChildren() override;
    void Draw(CDC* dc, const RECT* clip) override;
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnMouseMove(UINT flags, CPoint point) override;
    void OnLButtonUp(UINT flags, CPoint point) override;
    void OnMouseOut() override;
    CLayerWnd* ChildFromPoint(CPoint point) override;
    BOOL IsContainer() override { return TRUE; }
    // True while turning, once speaker 0 has moved 0.03 rad or more since
    // the last true answer.
    BOOL IsAnimating() override;
    LRESULT OnPrivateMessage(UINT message, LPARAM lParam, int reserved) override;

    // State for tests and the page handler.
    float GetSpeakerAngle(int index) const;
    float GetSpeakerRatio(int index) const;
    int GetDraggedIndex() const { return draggedIndex_; }
    // The head (100) or a speaker (0..7); null for other ids and before Create.
    CBaseObj* GetItem(int id) const;
    // The speakers' drawing order: the dragged one last.
    std::array<int, speaker_panel::kSpeakerCount> DrawOrder() const;
    RECT GetCircleRect() const { return circleRect_; }
    RECT GetBackgroundRect() const { return backgroundRect_; }

private:
    struct ItemSkin {
        std::u16string image;
        std::u16string disabledImage;
        std::u16string toolTip;
    };
    // The skin strings of item id 0..7 or 100; null for other ids.
    ItemSkin* SkinOf(int id);
    // Stores one skin string of an item and applies it to the item once
    // that exists; false for ids other than 0..7 and 100.
    BOOL SetItemSkin(int index, std::u16string ItemSkin::*field, LPCWSTR value);
    void UpdateGeometry();
    void MakeItems();
    void ApplyImages(CBaseObj& item, const ItemSkin& skin);
    void MoveSpeaker(int index);
    int SpeakerAt(CPoint point) const;
    void DragSpeaker(CPoint point);
    void TurnAll(CPoint point);
    void Step();
    void ReportRotation();
    void DrawBackgroundImage(Gdiplus::Graphics& graphics, BOOL enabled);

    std::unique_ptr<Gdiplus::Bitmap> barImage_;
    std::unique_ptr<Gdiplus::Bitmap> barDisableImage_;
    ItemSkin headSkin_;
    std::array<ItemSkin, speaker_panel::kSpeakerCount> speakerSkins_;
    IPanelVirtualSpeakerListener* listener_ = nullptr;
    std::unique_ptr<CBaseObj> head_;
    std::array<std::unique_ptr<CBaseObj>, speaker_panel::kSpeakerCount> speakers_;
    int draggedIndex_ = -1;
    std::array<float, speaker_panel::kSpeakerCount> angles_ = speaker_panel::kRestAngles;
    std::array<float, speaker_panel::kSpeakerCount> ratios_{};
    std::array<float, speaker_panel::kSpeakerCount> dragStartAngles_{};
    int mode_ = 0;
    RECT circleRect_{};
    RECT backgroundRect_{};
    float lastReportedAngle_ = 0;
    CControlTicker ticker_;
};
