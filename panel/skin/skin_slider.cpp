/*
 * Draws a bar, its coloured fill and a thumb, and turns drags, presses on the bar and arrow keys
 * into values for the listener. Create scales the bounds to precision units, lets SetMap lay out
 * the pictures and places the thumb; presses, moves and keys count only after that. A press on the
 * thumb starts a drag, while one on the bar pages at once and then on timer messages. Steps and
 * SetPos go through UpdatePos, but a drag writes the position itself. Report converts back to the
 * caller's units.
 */
#include "panel/skin/skin_slider.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "panel/framework/ihandler.h"
#include "panel/skin/skin_exception.h"
#include "panel/skin/skin_image.h"
#include "panel/skin/skin_image_slot.h"
#include "panel/skin/skin_drawing.h"

IMPLEMENT_DYNAMIC(CxSkinSlider, CxSkinCtrl)

namespace {

constexpr int kThumbHitSlack = 5;  // the thumb is hit up to 5 pixels past the bar's ends
constexpr int kBarHitSlack = 2;    // a press this close to the bar pages

constexpr const WCHAR* kImageFailure = u"CxSkinSlider::SetSkinImage: failed to load skin (%s)!";

struct KeyStep {
    UINT key;
    slider::StepDirection direction;
};
// The keys mean the same on both axes: Left and Down go back, Up and Right go forward.
constexpr KeyStep kKeySteps[] = {
    {VK_LEFT, slider::StepDirection::Backward},
    {VK_DOWN, slider::StepDirection::Backward},
    {VK_UP, slider::StepDirection::Forward},
    {VK_RIGHT, slider::StepDirection::Forward},
};

// A range bound in the precision's units; one past what an int holds (the
// markup reads a bound as large as a long holds) stops at the int's end.
int InPrecisionUnits(int bound, unsigned factor) {
    // The product is formed in 64 bits so that it cannot overflow before the clamp: 300000000 with
    // factor 10 gives 2147483647.
    return static_cast<int>(std::clamp<std::int64_t>(std::int64_t{bound} * factor, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

bool Usable(const Gdiplus::Bitmap* image) { return image != nullptr && image->GetWidth() > 0 && image->GetHeight() > 0; }

}  // namespace

CxSkinSlider::CxSkinSlider() = default;

CxSkinSlider::~CxSkinSlider() {
    // The timer stops before the queue is emptied; the other way round, a late tick could still
    // post a message carrying the pointer to this object.
    pageTimer_.Stop();
    DropQueuedPages();
}

BOOL CxSkinSlider::Create() {
    if (!CxSkinCtrl::Create(GetDeclaredRect(), GetParent(), GetControlId())) return FALSE;
    IHandler* handler = FindListenerSource(dynamic_cast<CxSkinObject*>(owner_));
    listener_ = handler;
    // From here on the bounds and the position are held in precision units: with factor 10, a
    // range of 0 to 5 becomes 0 to 50 and a position of 2.5 becomes 25.
    if (precisionFactor_ > 1) {
        position_ *= static_cast<float>(precisionFactor_);
        maximum_ = InPrecisionUnits(maximum_, precisionFactor_);
        minimum_ = InPrecisionUnits(minimum_, precisionFactor_);
    }
    // SetMap comes before UpdatePos because the thumb can only be placed on a track that has been
    // laid out. If it throws on a bad image, ready_ stays false and input remains off.
    SetMap();
    UpdateLayout();
    UpdatePos(position_, FALSE);
    ready_ = true;
    return TRUE;
}

void CxSkinSlider::SetStyle(int style) {
    style_ = style;
    // Style 0 is the full slider, and style 1 shows the bar without a thumb and takes no input.
    // Other values are stored but leave both flags as they were.
    if (style == 0 || style == 1) {
        thumbVisible_ = style == 0;
        interactive_ = style == 0;
    }
}

void CxSkinSlider::SetSkinImage(ImageSlot slot, LPCWSTR path) {
    LoadImageSlot(images_[slot], path, SlotRule::KeepOnEmptyClearOnFailure, kImageFailure);
}

void CxSkinSlider::SetBarNormalImage(LPCWSTR path) { SetSkinImage(kBarNormal, path); }
void CxSkinSlider::SetBarColorImage(LPCWSTR path) { SetSkinImage(kBarColor, path); }
void CxSkinSlider::SetBarDisableImage(LPCWSTR path) { SetSkinImage(kBarDisabled, path); }
void CxSkinSlider::SetThumbNormalImage(LPCWSTR path) { SetSkinImage(kThumbNormal, path); }
void CxSkinSlider::SetThumbOverImage(LPCWSTR path) { SetSkinImage(kThumbOver, path); }
void CxSkinSlider::SetThumbDownImage(LPCWSTR path) { SetSkinImage(kThumbDown, path); }
void CxSkinSlider::SetThumbDisableImage(LPCWSTR path) { SetSkinImage(kThumbDisabled, path); }

void CxSkinSlider::EnableWindow(BOOL enable, BOOL) {
    CxSkinCtrl::EnableWindow(enable, FALSE);
    Redraw(FALSE);
}

void CxSkinSlider::SetRange(int minimum, int maximum) {
    // Equal bounds are refused like reversed ones, and the old range stays. The exception is
    // thrown as a pointer, so a handler must catch it as one.
    if (minimum >= maximum) throw new CxSkinControlsException(u"CxSkinSlider::SetRange: max <= min error, exchange them !");
    minimum_ = minimum;
    maximum_ = maximum;
}

BOOL CxSkinSlider::SetPos(float value, BOOL redraw) {
    // UpdatePos works in precision units, so the caller's value is scaled here; with factor 10,
    // 2.5 goes in as 25.
    if (precisionFactor_ >= 2) value *= static_cast<float>(precisionFactor_);
    return UpdatePos(value, redraw);
}

// Ticks add up over several calls; earlier ones are not replaced.
void CxSkinSlider::SetTicks(const std::vector<int>& ticks) { ticks_.insert(ticks_.end(), ticks.begin(), ticks.end()); }

void CxSkinSlider::SetShowValueTip(BOOL show) {
    showValueTip_ = show;
    if (valueTip_) valueTip_->Show();
}

void CxSkinSlider::SetPrecision(unsigned factor) {
    // The factor belongs before Create, which scales the bounds just once; a later change would
    // not rescale them.
    precisionFactor_ = slider::EffectivePrecision(factor);
    tipFormat_ = slider::TipFormatFor(factor);
}

SIZE CxSkinSlider::ThumbSize() const {
    return SIZE{thumbRect_.right - thumbRect_.left, thumbRect_.bottom - thumbRect_.top};
}

void CxSkinSlider::SetMap() {
    Gdiplus::Bitmap* bar = images_[kBarNormal].get();
    if (bar == nullptr || bar->GetLastStatus() != Gdiplus::Ok) {
        throw new CxSkinControlsException(u"CxSkinSlider::SetMap: bar image is invalid!");
    }
    Gdiplus::Bitmap* thumb = images_[kThumbNormal].get();
    // Only style 0 insists on a thumb image; for other styles a missing one reaches the layout as
    // a null size.
    if (style_ == 0 && (thumb == nullptr || thumb->GetLastStatus() != Gdiplus::Ok)) {
        throw new CxSkinControlsException(u"CxSkinSlider::SetMap: thumb image is invalid!");
    }
    // The layout below resets the thumb rectangle, so the next UpdatePos has to place the thumb
    // even if the value is unchanged.
    positionPlaced_ = false;
    RECT client{};
    GetClientRect(&client);
    const SIZE thumbSize = ImageSize(thumb);
    const slider::Layout layout = slider::ComputeLayout(Axis(), SIZE{client.right, client.bottom}, ImageSize(bar),
                                                        thumb != nullptr ? &thumbSize : nullptr);
    barRect_ = layout.bar;
    trackRect_ = layout.track;
    thumbRect_ = layout.thumb;
}

void CxSkinSlider::MoveThumbTo(float value, bool clampAtZero) {
    // The size is read from thumbRect_ itself, so it must be taken before either edge moves.
    const SIZE thumb = ThumbSize();
    int edge = slider::ThumbLeadingEdge(Axis(), trackRect_, thumb, value, Range());
    // Only a drag asks for this limit. It shifts the drawn thumb, not the value.
    if (clampAtZero && edge < 0) edge = 0;
    if (Axis() == slider::Axis::Horizontal) {
        thumbRect_.left = edge;
        thumbRect_.right = edge + thumb.cx;
    } else {
        thumbRect_.top = edge;
        thumbRect_.bottom = edge + thumb.cy;
    }
}

BOOL CxSkinSlider::UpdatePos(float value, BOOL redraw) {
    value = slider::Clamp(value, Range());
    // During a drag the pointer owns the position, so SetPos and steps are turned down. The
    // comparison follows the clamp: at the maximum, a still larger value counts as no change and
    // gives FALSE.
    if (positionPlaced_ && (dragging_ || value == position_)) return FALSE;
    position_ = value;
    positionPlaced_ = true;
    MoveThumbTo(value, false);
    if (redraw) Redraw(FALSE);
    return TRUE;
}

BOOL CxSkinSlider::AcceptsInput() { return ready_ && interactive_ && CLayerWnd::IsEnabled(TRUE); }

void CxSkinSlider::Report(BOOL isFinal) {
    if (listener_ == nullptr) return;
    // The listener gets the caller's units: 25 with factor 10 is reported as 2.5.
    const float value = precisionFactor_ > 1 ? position_ / static_cast<float>(precisionFactor_) : position_;
    listener_->ValueChanged(name_.c_str(), value, isFinal);
}

std::u16string CxSkinSlider::TipText() const { return slider::TipText(position_, precisionFactor_, tipFormat_); }

void CxSkinSlider::ShowValueTip() {
    if (!showValueTip_) return;
    if (!valueTip_) {
        valueTip_ = std::make_unique<CIntelliTip>();
        valueTip_->Create(GetOwnerWnd());
    }
    // The text goes in before the size is read, because the anchor is worked out from that size.
    // For a horizontal thumb from 40 to 60 with its top at 30, a tip of 30 by 16 gives the anchor
    // (65, 12), still in client coordinates.
    valueTip_->SetText(TipText());
    const SIZE tip = valueTip_->GetSize();
    const CPoint centre((thumbRect_.left + thumbRect_.right) / 2, (thumbRect_.top + thumbRect_.bottom) / 2);
    POINT anchor = Axis() == slider::Axis::Horizontal ? POINT{centre.x + tip.cx / 2, thumbRect_.top - tip.cy - 2}
                                                      : POINT{thumbRect_.left - 2, centre.y - tip.cy / 2};
    ClientToScreen(&anchor);
    valueTip_->SetPosition(anchor);
    valueTip_->Show();
}

void CxSkinSlider::HideValueTip() {
    if (showValueTip_ && valueTip_) valueTip_.reset();
}

BOOL CxSkinSlider::Step(slider::StepDirection direction) {
    const float target = slider::StepTarget(direction, GetPos(), smallChange_, ticks_, slider::Range{GetMin(), GetMax()});
    // A step that moves nothing, as at the end of the range, shows no tip and reports nothing. One
    // that does move is a complete change, so it is reported as final.
    if (!UpdatePos(target, TRUE)) return FALSE;
    ShowValueTip();
    Report(TRUE);
    return TRUE;
}

void CxSkinSlider::StopPaging() { pageTimer_.Stop(); }

BOOL CxSkinSlider::Page(CPoint point) {
    const slider::PageDecision decision =
        slider::DecidePage(Axis(), thumbRect_, trackRect_, Range(), pageDirection_, point);
    pageDirection_ = decision.direction;
    // Paging ends when no step is decided, and also when a decided step fails to move the thumb;
    // otherwise the timer would go on for nothing.
    if (decision.step && Step(*decision.step)) return TRUE;
    // The thumb has reached the pointer: stop and show it pressed.
    StopPaging();
    pageDirection_ = slider::PageDirection::Undecided;
    thumbState_ = 2;
    SetHandCursor(TRUE);
    Redraw(FALSE);
    return FALSE;
}

void CxSkinSlider::Press(CPoint point) {
    const bool horizontal = Axis() == slider::Axis::Horizontal;
    const int offset = slider::DragOffset(Axis(), trackRect_, Range());
    dragOffset_ = horizontal ? CPoint(offset, 0) : CPoint(0, offset);
    pageDirection_ = slider::PageDirection::Undecided;
    CRect thumbHit(thumbRect_);
    if (horizontal) {
        // The part of the thumb that hangs far over the bar's end does not count: with a bar from
        // 10 to 110 and a thumb from 0 to 20, a press hits from 5 up to 20.
        thumbHit.left = std::max<LONG>(thumbHit.left, barRect_.left - kThumbHitSlack);
        thumbHit.right = std::min<LONG>(thumbHit.right, barRect_.right + kThumbHitSlack);
    } else {
        thumbHit.top = std::max<LONG>(thumbHit.top, barRect_.top - kThumbHitSlack);
        thumbHit.bottom = std::min<LONG>(thumbHit.bottom, barRect_.bottom + kThumbHitSlack);
    }
    const int trackLength = horizontal ? trackRect_.right - trackRect_.left : trackRect_.bottom - trackRect_.top;
    CRect bar(barRect_);
    bar.InflateRect(kBarHitSlack, kBarHitSlack);
    // Without any track length no pointer position could be turned into a value, so no drag starts
    // and the press is tried on the bar instead.
    if (thumbHit.PtInRect(point) && trackLength > 0) {
        dragging_ = true;
        thumbState_ = 2;
        SetHandCursor(TRUE);
        Redraw(FALSE);
    } else if (bar.PtInRect(point)) {
        SetHandCursor(TRUE);
        pressPoint_ = point;
        Page(point);
        if (CWnd* owner = GetOwnerWnd()) {
            // The ticks arrive as messages with this pointer as wParam. DropQueuedPages compares
            // against the same CLayerWnd cast, so the two must stay alike.
            pageTimer_.Start(owner->GetSafeHwnd(), SKIN_WM_CONTROL_FIRST,
                             reinterpret_cast<WPARAM>(static_cast<CLayerWnd*>(this)));
        }
    }
}

void CxSkinSlider::OnLButtonDown(UINT flags, CPoint point) {
    if (!AcceptsInput() || !Range().Usable()) return;
    Press(point);
    CxSkinCtrl::OnLButtonDown(flags, point);  // focus, capture, children
}

// The second press of a fast pair arrives as a double click; treated as a press, it pages or drags
// like the first.
void CxSkinSlider::OnLButtonDblClk(UINT flags, CPoint point) { OnLButtonDown(flags, point); }

void CxSkinSlider::OnMouseMove(UINT flags, CPoint point) {
    if (!AcceptsInput()) return;
    if ((flags & MK_LBUTTON) != 0) {
        if (!dragging_) {
            pressPoint_ = point;  // the repeat pages towards where the pointer is now
            CLayerWnd::OnMouseMove(flags, point);
            return;
        }
        const int pointer = Axis() == slider::Axis::Horizontal ? point.x - dragOffset_.x : point.y - dragOffset_.y;
        const int value = slider::PointerToValue(Axis(), trackRect_, pointer, Range());
        const float before = position_;
        // Snap may give no value, and then the position and the thumb stay put. The position is
        // written directly because UpdatePos refuses changes while dragging_ is set.
        if (const std::optional<int> snapped = slider::Snap(value, position_, smallChange_, ticks_, Range())) {
            position_ = static_cast<float>(*snapped);
            MoveThumbTo(position_, true);
        }
        thumbState_ = 2;
        Redraw(FALSE);
        ShowValueTip();
        // Moves that leave the value alone are not reported, and those that change it are marked
        // as not final.
        if (position_ != before) Report(FALSE);
        return;
    }
    const bool overThumb = CRect(thumbRect_).PtInRect(point) != FALSE;
    if (overThumb) {
        SetHandCursor(TRUE);
        // The tip follows only a move of more than one pixel on an axis: from (50, 20) to (51, 21)
        // it stays as it is.
        if (showValueTip_ && (std::abs(point.x - lastTipPoint_.x) > 1 || std::abs(point.y - lastTipPoint_.y) > 1)) {
            ShowValueTip();
            lastTipPoint_ = point;
        }
    } else {
        SetHandCursor(FALSE);
        HideValueTip();
    }
    CRect thumbOnBar(thumbRect_);
    if (Axis() == slider::Axis::Horizontal) {
        // Hovering counts only where the thumb lies on the bar, without the slack a press is
        // given.
        thumbOnBar.left = std::max(thumbOnBar.left, barRect_.left);
        thumbOnBar.right = std::min(thumbOnBar.right, barRect_.right);
    } else {
        thumbOnBar.top = std::max(thumbOnBar.top, barRect_.top);
        thumbOnBar.bottom = std::min(thumbOnBar.bottom, barRect_.bottom);
    }
    // On the bar but beside the thumb neither test below applies, so the thumb keeps the look it
    // had.
    int state = thumbState_;
    if (thumbOnBar.PtInRect(point)) state = 1;
    else if (!CRect(barRect_).PtInRect(point)) state = 0;
    if (state != thumbState_) {
        thumbState_ = state;
        Redraw(FALSE);
    }
}

void CxSkinSlider::OnLButtonUp(UINT flags, CPoint point) {
    if (!CLayerWnd::IsEnabled(TRUE)) return;
    StopPaging();
    if (thumbState_ != 0) {
        thumbState_ = 0;
        Redraw(FALSE);
    }
    if (dragging_) {
        // The flag is cleared before the report, so a listener that calls SetPos in answer is not
        // turned down by UpdatePos. The final report is sent even if the thumb never moved.
        dragging_ = false;
        Report(TRUE);
    } else {
        pageDirection_ = slider::PageDirection::Undecided;
    }
    SetHandCursor(FALSE);
    CLayerWnd::OnLButtonUp(flags, point);
}

void CxSkinSlider::OnMouseOut() {
    StopPaging();
    HideValueTip();
    SetHandCursor(FALSE);
    // The pointer left or the capture was lost mid-drag: the change is complete.
    if (dragging_) {
        dragging_ = false;
        Report(TRUE);
    }
    CLayerWnd::OnMouseOut();
}

void CxSkinSlider::OnKeyDown(UINT key, UINT, UINT) {
    if (!AcceptsInput()) return;
    for (const KeyStep& row : kKeySteps) {
        if (row.key != key) continue;
        // Step has put the tip up; after a key it is taken down again at once.
        if (Step(row.direction)) HideValueTip();
        return;
    }
}

LRESULT CxSkinSlider::OnPrivateMessage(UINT message, LPARAM, int) {
    // A repeat queued before the paging stopped is dropped.
    if (message == SKIN_WM_CONTROL_FIRST && pageTimer_.Phase() != 0 && AcceptsInput()) Page(pressPoint_);
    return 0;
}

void CxSkinSlider::DropQueuedPages() {
    CWnd* owner = GetOwnerWnd();
    if (owner == nullptr || owner->GetSafeHwnd() == nullptr) return;
    const HWND hwnd = owner->GetSafeHwnd();
    const auto mine = reinterpret_cast<WPARAM>(static_cast<CLayerWnd*>(this));
    std::vector<MSG> others;
    MSG msg;
    // The filter takes out just this one message number, but other controls of the same window use
    // it too, so theirs are set aside.
    while (PeekMessageW(&msg, hwnd, SKIN_WM_CONTROL_FIRST, SKIN_WM_CONTROL_FIRST, PM_REMOVE)) {
        if (msg.wParam != mine) others.push_back(msg);
    }
    // They are posted back in their old order, and only after the loop: posted inside it, they
    // would be found again and the loop would not end.
    for (const MSG& other : others) PostMessageW(hwnd, other.message, other.wParam, other.lParam);
}

void CxSkinSlider::DestroyChildren() {
    // Same order as in the destructor: first no new ticks, then none left in the queue.
    StopPaging();
    DropQueuedPages();
    valueTip_.reset();
    CxSkinCtrl::DestroyChildren();
}

void CxSkinSlider::Draw(CDC* dc, const RECT* clip) {
    DrawBackground(dc, clip);
    Gdiplus::Graphics graphics(dc->GetSafeHdc());
    graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    ApplyTransform(graphics);
    DrawBar(graphics);
    ResetTransform(graphics);
}

void CxSkinSlider::DrawBar(Gdiplus::Graphics& graphics) {
    const bool enabled = CLayerWnd::IsEnabled(TRUE) != FALSE;
    Gdiplus::Bitmap* bar = images_[kBarNormal].get();
    Gdiplus::ImageAttributes grey;
    // Stays null unless the normal bar picture has to stand in for a disabled one; the thumb below
    // is then drawn with the same grey.
    const Gdiplus::ImageAttributes* attributes = nullptr;
    if (!enabled) {
        if (images_[kBarDisabled]) {
            bar = images_[kBarDisabled].get();
        } else {
            const Gdiplus::ColorMatrix matrix = LuminanceGreyMatrix(0.5f);  // grey at half opacity
            grey.SetColorMatrix(&matrix);
            attributes = &grey;
        }
    }
    if (Usable(bar)) {
        graphics.DrawImage(bar, skin::ToGdiplus(barRect_), 0, 0, static_cast<INT>(bar->GetWidth()),
                           static_cast<INT>(bar->GetHeight()), Gdiplus::UnitPixel, attributes);
    }
    Gdiplus::Bitmap* fill = images_[kBarColor].get();
    if (enabled && fillVisible_ && Usable(fill)) {
        const double fraction = slider::FillFraction(position_, Range());
        if (const auto placed = slider::PlaceFill(Axis(), barRect_, ImageSize(fill), fraction)) {
            graphics.DrawImage(fill, skin::ToGdiplus(placed->destination), placed->sourceX, placed->sourceY,
                               placed->sourceWidth, placed->sourceHeight, Gdiplus::UnitPixel);
        }
    }
    if (!thumbVisible_) return;
    // The state is added to the slot number, so the normal, over and down slots must follow one
    // another in that order for states 0, 1 and 2.
    Gdiplus::Bitmap* thumb = enabled ? images_[kThumbNormal + thumbState_].get() : images_[kThumbDisabled].get();
    // A state without a usable picture falls back to the normal thumb; if that is unusable too, no
    // thumb is drawn.
    if (!Usable(thumb)) thumb = images_[kThumbNormal].get();
    if (!Usable(thumb)) return;
    graphics.DrawImage(thumb, skin::ToGdiplus(thumbRect_), 0, 0, static_cast<INT>(thumb->GetWidth()),
                       static_cast<INT>(thumb->GetHeight()), Gdiplus::UnitPixel, attributes);
}
