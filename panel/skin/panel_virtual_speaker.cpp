/*
 * Shows eight speakers around a listener's head and lets them be dragged or rotated. Each
 * speaker's state is an angle and a ratio in angles_ and ratios_; code changes these first, and
 * MoveSpeaker then derives the item's pixel anchor from them. Mode 0 drags one speaker, mode 3
 * turns all but the subwoofer with the pointer, and modes 1 and 2 rotate them in opposite
 * directions. The rotation runs on ticker_, whose ticks arrive as private messages and end in
 * Step. Drags and steps are reported to listener_ if there is one.
 */
#include "panel/skin/panel_virtual_speaker.h"

#include <cmath>

#include "panel/framework/ihandler.h"
#include "panel/framework/value_compare.h"
#include "panel/skin/skin_dialog.h"
#include "panel/skin/skin_exception.h"
#include "panel/skin/skin_image.h"
#include "panel/skin/skin_image_slot.h"
#include "panel/skin/skin_tooltip.h"
#include "panel/skin/skin_drawing.h"
#include "platform/ui/window_api.h"

IMPLEMENT_DYNAMIC(CPanelVirtualSpeaker, CxSkinCtrl)

using namespace speaker_panel;

namespace {

constexpr int kCircleInset = 30;
constexpr int kBackgroundInset = 10;
// About 1.1 degrees; a smaller turn is drawn unrotated, which spares the image a resampling.
constexpr float kDrawnTurnThreshold = 0.02f;  // radians a speaker turns before its image is rotated
constexpr float kRadiansToDegrees = 57.3f;
constexpr float kAnimationThreshold = 0.03f;
constexpr const WCHAR* kBarFailure = u"CPanelVirtualSpeaker::SetBarNormalSkin: failed to load skin (%s)!";

bool IsSpeaker(int index) { return index >= 0 && index < kSpeakerCount; }

RECT Inset(const RECT& rect, int by) { return RECT{rect.left + by, rect.top + by, rect.right - by, rect.bottom - by}; }

void ShowCursor(LPCWSTR cursor) { ::SetCursor(::LoadCursorW(nullptr, cursor)); }

}  // namespace

CPanelVirtualSpeaker::CPanelVirtualSpeaker() { ratios_.fill(kMaximumRatio); }

CPanelVirtualSpeaker::~CPanelVirtualSpeaker() {
    // The ticker stops before the items that its steps move are freed.
    ticker_.Stop();
    head_.reset();
    for (auto& speaker : speakers_) speaker.reset();
}

BOOL CPanelVirtualSpeaker::Create() {
    if (!CxSkinCtrl::Create()) return FALSE;
    // At the bottom of the parent's z-order, overlapping siblings are drawn above the panel and
    // are offered mouse events before it.
    if (parent_ != nullptr) parent_->MoveChildToBottom(this);
    listener_ = FindListenerSource(dynamic_cast<CxSkinObject*>(owner_));
    UpdateGeometry();
    return TRUE;
}

// A null parent throws instead of returning FALSE. The geometry has to be set before the items are
// made, since their anchors are computed from circleRect_.
BOOL CPanelVirtualSpeaker::Create(const RECT& rect, CLayerWnd* parent, int id) {
    if (parent == nullptr) ThrowSkinException(u"CPanelVirtualSpeaker::Create: pParent is NULL, Create failed!");
    if (!CxSkinCtrl::Create(rect, parent, id)) return FALSE;
    UpdateGeometry();
    MakeItems();
    return TRUE;
}

// For a client area of 400 x 300 the circle's rectangle is (30, 30)-(370, 270) and the
// background's (10, 10)-(390, 290).
void CPanelVirtualSpeaker::UpdateGeometry() {
    RECT client{};
    GetClientRect(&client);
    circleRect_ = Inset(client, kCircleInset);
    backgroundRect_ = Inset(client, kBackgroundInset);
}

// Builds the items from the stored skins, angles and ratios, so anything set before creation takes
// effect here. Items from an earlier call are replaced.
void CPanelVirtualSpeaker::MakeItems() {
    RECT client{};
    GetClientRect(&client);
    head_ = std::make_unique<CBaseObj>();
    head_->Init(this, kHeadId, CRect(client).CenterPoint());
    head_->SetToolTip(headSkin_.toolTip.c_str());
    ApplyImages(*head_, headSkin_);
    for (int i = 0; i < kSpeakerCount; ++i) {
        auto& speaker = speakers_[static_cast<size_t>(i)];
        speaker = std::make_unique<CBaseObj>();
        speaker->Init(this, i, AngleToPoint(CircleOf(circleRect_), angles_[static_cast<size_t>(i)],
                                            ratios_[static_cast<size_t>(i)]));
        speaker->SetToolTip(speakerSkins_[static_cast<size_t>(i)].toolTip.c_str());
        ApplyImages(*speaker, speakerSkins_[static_cast<size_t>(i)]);
    }
}

void CPanelVirtualSpeaker::ApplyImages(CBaseObj& item, const ItemSkin& skin) {
    try {
        // Normal and disabled images; the hover and pressed states have none.
        item.setSkinImages(skin.image.c_str(), u"Null", skin.disabledImage.c_str(), u"Null", u"Null", CPoint(-1, -1));
    } catch (CxSkinControlsException* error) {
        // An item whose images cannot be read is kept without them.
        error->Delete();
    }
}

// Null for an id that is neither the head nor a speaker; SetItemSkin answers FALSE for it.
CPanelVirtualSpeaker::ItemSkin* CPanelVirtualSpeaker::SkinOf(int id) {
    if (id == kHeadId) return &headSkin_;
    return IsSpeaker(id) ? &speakerSkins_[static_cast<size_t>(id)] : nullptr;
}

CBaseObj* CPanelVirtualSpeaker::GetItem(int id) const {
    if (id == kHeadId) return head_.get();
    return IsSpeaker(id) ? speakers_[static_cast<size_t>(id)].get() : nullptr;
}

BOOL CPanelVirtualSpeaker::SetBarNormalSkin(LPCWSTR path) {
    LoadImageSlot(barImage_, path, SlotRule::KeepOnEmptyOrFailure, kBarFailure);
    return TRUE;
}

BOOL CPanelVirtualSpeaker::SetBarDisableSkin(LPCWSTR path) {
    LoadImageSlot(barDisableImage_, path, SlotRule::KeepOnEmptyOrFailure, kBarFailure);
    return TRUE;
}

// The member pointer picks which text of the item's skin is replaced; null is stored as an empty
// string. An image change reapplies both images, because ApplyImages sets them together.
BOOL CPanelVirtualSpeaker::SetItemSkin(int index, std::u16string ItemSkin::*field, LPCWSTR value) {
    ItemSkin* skin = SkinOf(index);
    if (skin == nullptr) return FALSE;
    skin->*field = value != nullptr ? value : u"";
    CBaseObj* item = GetItem(index);
    if (item == nullptr) return TRUE;  // Create applies it
    if (field != &ItemSkin::toolTip) {
        ApplyImages(*item, *skin);
        return TRUE;
    }
    // One tooltip entry per item: the old text goes first.
    if (CxSkinDialog* dialog = GetSkinDialog(); dialog != nullptr && dialog->GetToolTip() != nullptr)
        dialog->GetToolTip()->RemoveToolsOf(item);
    item->SetToolTip(skin->toolTip.c_str());
    return TRUE;
}

BOOL CPanelVirtualSpeaker::SetItemImage(int index, LPCWSTR path) { return SetItemSkin(index, &ItemSkin::image, path); }

BOOL CPanelVirtualSpeaker::SetItemDisableImage(int index, LPCWSTR path) {
    return SetItemSkin(index, &ItemSkin::disabledImage, path);
}

BOOL CPanelVirtualSpeaker::SetItemToolTip(int index, LPCWSTR text) { return SetItemSkin(index, &ItemSkin::toolTip, text); }

float CPanelVirtualSpeaker::GetSpeakerAngle(int index) const {
    return IsSpeaker(index) ? angles_[static_cast<size_t>(index)] : 0.0f;
}

float CPanelVirtualSpeaker::GetSpeakerRatio(int index) const {
    return IsSpeaker(index) ? ratios_[static_cast<size_t>(index)] : 0.0f;
}

// Expects a valid index and does not check it. It only moves the anchor: the caller redraws, and
// before the items exist nothing happens, as MakeItems reads the same arrays.
void CPanelVirtualSpeaker::MoveSpeaker(int index) {
    CBaseObj* item = speakers_[static_cast<size_t>(index)].get();
    if (item == nullptr) return;
    item->SetAnchor(AngleToPoint(CircleOf(circleRect_), angles_[static_cast<size_t>(index)],
                                 ratios_[static_cast<size_t>(index)]));
}

void CPanelVirtualSpeaker::SetSpeakerPosition(int index, float angle, float ratio) {
    // The page handler passes channel numbers it read back; anything beyond
    // the eight speakers would write past them.
    if (!IsSpeaker(index)) return;
    // The angle is in radians. Both values are stored as given, without clamping, and the panel is
    // not redrawn.
    angles_[static_cast<size_t>(index)] = angle;
    ratios_[static_cast<size_t>(index)] = ratio;
    MoveSpeaker(index);
}

void CPanelVirtualSpeaker::SetSpeakerRatio(int index, float ratio) {
    if (!IsSpeaker(index)) return;
    ratios_[static_cast<size_t>(index)] = ratio;
    MoveSpeaker(index);
}

void CPanelVirtualSpeaker::RedrawIfIdle() {
    if ((mode_ == 1 || mode_ == 2) && !IsRotating()) return;
    Redraw(FALSE);
}

// Changing between 1 and 2 while rotating keeps the ticker: Step reads mode_ on each tick, so the
// direction simply reverses with the next one.
void CPanelVirtualSpeaker::SetMode(int mode) {
    if (mode == mode_) return;
    mode_ = mode;
    if (mode == 0 || mode == 3) {
        StopRotation();
        return;
    }
    if ((mode != 1 && mode != 2) || IsRotating()) return;
    CWnd* owner = GetOwnerWnd();
    if (owner == nullptr) return;
    // Converted to CLayerWnd* before it becomes an integer, so a receiver that casts it back to
    // that type gets the right address whatever the order of base classes.
    const auto self = reinterpret_cast<WPARAM>(static_cast<CLayerWnd*>(this));
    const LPARAM generation = ticker_.Start(owner->GetSafeHwnd(), self, kRotationPeriodMs);
    // The first step comes at once, the next ones every period.
    if (generation != 0) PostMessageToOwner(SKIN_WM_CONTROL_FIRST, self, generation);
}

void CPanelVirtualSpeaker::StopRotation() { ticker_.Stop(); }

// Ends the rotation before the base tears the children down, so the ticker is not left running for
// a dismantled layer.
void CPanelVirtualSpeaker::DestroyChildren() {
    StopRotation();
    CxSkinCtrl::DestroyChildren();
}

LRESULT CPanelVirtualSpeaker::OnPrivateMessage(UINT message, LPARAM lParam, int reserved) {
    // The generation tells ticks of the running ticker from those still queued after a stop or
    // restart; the latter are passed to the base and move nothing.
    if (message == SKIN_WM_CONTROL_FIRST && ticker_.IsCurrent(lParam)) {
        Step();
        return 0;
    }
    return CxSkinCtrl::OnPrivateMessage(message, lParam, reserved);
}

// Angles are not wrapped after a full turn, so a long rotation gives the listener values beyond 2
// pi. The subwoofer keeps its place.
void CPanelVirtualSpeaker::Step() {
    const float delta = mode_ == 1 ? kRotationStep : mode_ == 2 ? -kRotationStep : 0.0f;
    for (int i = 0; i < kSpeakerCount; ++i) {
        if (i == kSubwoofer) continue;
        angles_[static_cast<size_t>(i)] += delta;
        MoveSpeaker(i);
    }
    if (listener_ != nullptr) {
        // The listener gets the new positions first and the step notice second.
        ReportRotation();
        listener_->RotationStep();
    }
    Redraw(FALSE);
}

// Packs all angles first and then all ratios: with eight speakers, speaker 2 has its angle at
// index 2 and its ratio at index 10. The array lives on the stack, so it is valid only during the
// call.
void CPanelVirtualSpeaker::ReportRotation() {
    if (listener_ == nullptr) return;
    float positions[2 * kSpeakerCount];
    for (int i = 0; i < kSpeakerCount; ++i) {
        positions[i] = angles_[static_cast<size_t>(i)];
        positions[kSpeakerCount + i] = ratios_[static_cast<size_t>(i)];
    }
    listener_->SpeakersRotated(positions, 0);
}

// Answering TRUE also records the angle, so asking again at once gives FALSE. With 1.00 recorded,
// an angle of 1.02 is still too close, while 1.04 counts as movement.
BOOL CPanelVirtualSpeaker::IsAnimating() {
    if (!IsRotating() || NearlyEqual(angles_[0], lastReportedAngle_, kAnimationThreshold)) return FALSE;
    lastReportedAngle_ = angles_[0];
    return TRUE;
}

int CPanelVirtualSpeaker::SpeakerAt(CPoint point) const {
    // The last speaker is drawn on top, so it is tested first.
    for (int i = kSpeakerCount - 1; i >= 0; --i) {
        const CBaseObj* item = speakers_[static_cast<size_t>(i)].get();
        if (item != nullptr && item->HitTestItem(point)) return i;
    }
    return -1;
}

// The head wins over a speaker at the same point; where no item is hit the panel itself is
// returned, so the result is not null.
CLayerWnd* CPanelVirtualSpeaker::ChildFromPoint(CPoint point) {
    if (head_ && head_->HitTestItem(point)) return head_.get();
    for (int i = 0; i < kSpeakerCount; ++i) {
        CBaseObj* item = speakers_[static_cast<size_t>(i)].get();
        if (item != nullptr && item->HitTestItem(point)) return item;
    }
    return this;
}

void CPanelVirtualSpeaker::OnLButtonDown(UINT flags, CPoint point) {
    if (!IsEnabled(TRUE)) return;
    draggedIndex_ = SpeakerAt(point);
    if (draggedIndex_ >= 0) ShowCursor(IDC_HAND);
    // TurnAll measures from this snapshot, so repeated mouse moves do not accumulate rounding
    // errors.
    if (mode_ == 3 && draggedIndex_ >= 0 && draggedIndex_ != kSubwoofer) dragStartAngles_ = angles_;
    CxSkinCtrl::OnLButtonDown(flags, point);
}

void CPanelVirtualSpeaker::OnMouseMove(UINT flags, CPoint point) {
    if (mode_ == 1 || mode_ == 2) ShowCursor(IDC_ARROW);
    else ShowCursor(SpeakerAt(point) >= 0 ? IDC_HAND : IDC_ARROW);
    // An index of -1 means no drag. In modes 1 and 2 a pressed speaker is remembered but does not
    // follow the pointer.
    if (draggedIndex_ >= 0) {
        if (mode_ == 0) DragSpeaker(point);
        else if (mode_ == 3 && draggedIndex_ != kSubwoofer) TurnAll(point);
    }
    CxSkinCtrl::OnMouseMove(flags, point);
}

void CPanelVirtualSpeaker::DragSpeaker(CPoint point) {
    CBaseObj* item = speakers_[static_cast<size_t>(draggedIndex_)].get();
    if (item == nullptr) return;
    RECT client{};
    GetClientRect(&client);
    // The halves are split so that odd sizes fit: an image 25 wide covers 12 pixels left of the
    // point and 13 right, so in a panel 300 wide x may run from 12 to 287.
    const CSize size = item->GetSize();
    // The whole image must stay inside the panel, else the point is not taken.
    if (point.x - size.cx / 2 < client.left || point.x + size.cx - size.cx / 2 > client.right ||
        point.y - size.cy / 2 < client.top || point.y + size.cy - size.cy / 2 > client.bottom)
        return;
    const Polar polar = PointToAngle(CircleOf(circleRect_), point);
    const auto index = static_cast<size_t>(draggedIndex_);
    angles_[index] = polar.angle;
    // Only the ratio is clamped; the angle is taken as it is, so a pointer too far from the centre
    // still steers the speaker's direction.
    ratios_[index] = ClampRatio(polar.ratio);
    MoveSpeaker(draggedIndex_);
    // Copied so that the report names the speaker just moved even if draggedIndex_ changes during
    // the redraw.
    const int moved = draggedIndex_;
    RedrawIfIdle();
    if (listener_ != nullptr) listener_->SpeakerMoved(moved, angles_[index], ratios_[index], 1);
}

void CPanelVirtualSpeaker::TurnAll(CPoint point) {
    // The pointer's direction from the centre (its distance plays no part).
    const float pointer = PointToAngle(CircleOf(circleRect_), point).angle;
    // With the dragged speaker starting at 0.5 and the pointer at 0.8, the turn is 0.3, and a
    // speaker that started at 1.2 goes to 1.5. The spacing between the speakers is kept.
    const float turn = pointer - dragStartAngles_[static_cast<size_t>(draggedIndex_)];
    for (int i = 0; i < kSpeakerCount; ++i) {
        if (i == kSubwoofer) continue;
        angles_[static_cast<size_t>(i)] = dragStartAngles_[static_cast<size_t>(i)] + turn;
        MoveSpeaker(i);
    }
    ReportRotation();
    RedrawIfIdle();
}

void CPanelVirtualSpeaker::OnLButtonUp(UINT flags, CPoint point) {
    // Cleared before the redraw, so the released speaker returns to its usual place in the drawing
    // order.
    draggedIndex_ = -1;
    RedrawIfIdle();
    CxSkinCtrl::OnLButtonUp(flags, point);
}

void CPanelVirtualSpeaker::OnMouseOut() {
    ShowCursor(IDC_ARROW);
    CxSkinCtrl::OnMouseOut();
}

// Puts the dragged speaker last, hence on top: dragging 2 gives 0, 1, 3, 4, 5, 6, 7, 2. Without a
// drag the loop alone fills the array in index order.
std::array<int, kSpeakerCount> CPanelVirtualSpeaker::DrawOrder() const {
    std::array<int, kSpeakerCount> order{};
    size_t next = 0;
    for (int i = 0; i < kSpeakerCount; ++i)
        if (i != draggedIndex_) order[next++] = i;
    if (IsSpeaker(draggedIndex_)) order[next] = draggedIndex_;
    return order;
}

void CPanelVirtualSpeaker::Draw(CDC* dc, const RECT* /*clip*/) {
    Gdiplus::Graphics graphics(dc->GetSafeHdc());
    ApplyTransform(graphics);
    const BOOL enabled = IsEnabled(TRUE);
    DrawBackgroundImage(graphics, enabled);
    // The state is pushed into the items at each draw, so enabling or disabling the panel needs
    // only a redraw to show.
    const int state = enabled ? CBaseObj::kNormal : CBaseObj::kDisabled;
    if (head_) {
        head_->SetState(state);
        head_->DrawItem(graphics);
    }
    Gdiplus::Matrix control;
    graphics.GetTransform(&control);
    for (const int i : DrawOrder()) {
        CBaseObj* item = speakers_[static_cast<size_t>(i)].get();
        if (item == nullptr) continue;
        item->SetState(state);
        // The images are drawn for the rest angles, so only the difference is applied: 0.5 radians
        // past rest rotates the image by about 28.7 degrees.
        const float turn = angles_[static_cast<size_t>(i)] - kRestAngles[static_cast<size_t>(i)];
        if (std::fabs(turn) > kDrawnTurnThreshold) {
            const CPoint centre = item->GetAnchor();
            // GDI+ prepends each transform by default, so they act in reverse: the anchor moves to
            // the origin, the image turns, and the anchor moves back.
            graphics.TranslateTransform(static_cast<Gdiplus::REAL>(centre.x), static_cast<Gdiplus::REAL>(centre.y));
            graphics.RotateTransform(turn * kRadiansToDegrees);
            graphics.TranslateTransform(-static_cast<Gdiplus::REAL>(centre.x), -static_cast<Gdiplus::REAL>(centre.y));
        }
        item->DrawItem(graphics);
        // Back to the panel's own transform (none for an untransformed
        // panel), so one speaker's turn never carries over to the next.
        graphics.SetTransform(&control);
    }
    ResetTransform(graphics);
}

// A disabled panel uses its own image if there is one and otherwise the normal image turned grey.
// Without a usable image nothing is drawn.
void CPanelVirtualSpeaker::DrawBackgroundImage(Gdiplus::Graphics& graphics, BOOL enabled) {
    const Gdiplus::Rect place = skin::ToGdiplus(backgroundRect_);
    if (enabled || barDisableImage_) {
        Gdiplus::Bitmap* image = enabled ? barImage_.get() : barDisableImage_.get();
        if (image != nullptr) graphics.DrawImage(image, place);
        return;
    }
    if (!barImage_) return;
    const Gdiplus::ColorMatrix grey = LuminanceGreyMatrix(1.0f);
    Gdiplus::ImageAttributes attributes;
    attributes.SetColorMatrix(&grey);
    graphics.DrawImage(barImage_.get(), place, 0, 0, static_cast<INT>(barImage_->GetWidth()),
                       static_cast<INT>(barImage_->GetHeight()), Gdiplus::UnitPixel, &attributes);
}
