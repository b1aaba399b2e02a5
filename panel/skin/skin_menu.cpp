/*
 * Runs a popup menu from measuring to the report of the choice. TrackPopup measures the items,
 * places the rectangle, makes the outline and renders the surface, in that order, because the
 * outline needs both the size and the shift that placing found. OnWndMsg then routes mouse, timer,
 * key, show and activation messages to the handlers. A click only records the item in chosenItem_;
 * the listener hears of it from OnShown when the window hides. Menus hold raw pointers to one
 * another, and linked_ records them on both sides so that a destroyed menu can be forgotten by its
 * peers.
 */
#include "panel/skin/skin_menu.h"

#include <algorithm>

#include "panel/framework/ihandler.h"
#include "panel/skin/popup_template.h"
#include "panel/skin/skin_menu_item.h"
#include "panel/skin/skin_tooltip.h"
#include "panel/skin/skin_drawing.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window_api.h"

IMPLEMENT_DYNAMIC(CxSkinMenu, CxSkinDialog)

namespace {

// The beak's reach along the edge it sits on, from the menu's corner.
constexpr int kBeakOffset = 12;
// Menus open from menus; a chain deeper than this is a loop.
constexpr int kMaxMenuDepth = 16;

}  // namespace

CxSkinMenu::CxSkinMenu() : CxSkinDialog(skin::kPopupTemplate, nullptr) { SetMovable(FALSE); }

// Reports go off first, so OnShown finds no listener if destroying the window hides it. The window
// is destroyed here and not left to a base destructor, because only now do its last messages still
// reach this class's OnWndMsg.
CxSkinMenu::~CxSkinMenu() {
    reporting_ = false;
    directListener_ = nullptr;
    if (m_hWnd != nullptr) DestroyWindow();
    for (CxSkinMenu* other : std::exchange(linked_, {})) other->Unlink(this);
    chosenItem_ = nullptr;
    items_.clear();
}

BOOL CxSkinMenu::CreateWindowFor(CWnd* owner) {
    skin::RegisterPopupTemplate();
    return CDialog::Create(skin::kPopupTemplate, owner);
}

BOOL CxSkinMenu::OnInitDialog() {
    CxSkinDialog::OnInitDialog();
    SetAutoHidden(TRUE);
    return TRUE;
}

std::u16string CxSkinMenu::GetTypeName() const { return u"SkinMenu"; }

// An owner that is not a menu, or is this menu itself, is ignored. Unlike AdoptSubMenu this leaves
// inheritsHandler_ alone, so a parent set only here does not pass its handler down.
void CxSkinMenu::SetOwner(IxSkinObject* owner) {
    if (auto* menu = dynamic_cast<CxSkinMenu*>(owner); menu != nullptr && menu != this) {
        parentMenu_ = menu;
        Link(menu);
    }
}

// Takes ownership of the item. A sub-menu given to the item before it was added is adopted here;
// one given later is adopted by the item's SetSubMenu, which needs the parent set above.
void CxSkinMenu::AddItem(CxSkinMenuItem* item) {
    if (item == nullptr) return;
    item->SetParentMenu(this);
    items_.emplace_back(item);
    if (CxSkinMenu* sub = item->GetSubMenu()) AdoptSubMenu(sub);
}

CxSkinMenuItem* CxSkinMenu::ItemAt(int index) const {
    return index >= 0 && index < GetItemCount() ? items_[static_cast<size_t>(index)].get() : nullptr;
}

CxSkinMenuItem* CxSkinMenu::GetItem(int index) { return ItemAt(index); }

void CxSkinMenu::RemoveItem(int index) {
    CxSkinMenuItem* item = ItemAt(index);
    if (item == nullptr) return;
    // The erase below destroys the item, so the raw pointer to it must go first.
    if (chosenItem_ == item) chosenItem_ = nullptr;
    // Keeps the hover on the same item: with item 3 hovered, removing item 1 makes it 2, while
    // removing item 3 itself leaves no hover.
    if (hoverIndex_ == index) hoverIndex_ = -1;
    else if (hoverIndex_ > index) --hoverIndex_;
    items_.erase(items_.begin() + index);
}

// A null name is compared as an empty one, and each item with a matching name is changed, not just
// the first.
void CxSkinMenu::EnableItem(LPCWSTR name, BOOL enable) {
    const std::u16string wanted = name != nullptr ? name : u"";
    for (const auto& item : items_) {
        if (item->GetName() == wanted) item->SetFlags(enable ? 0 : CxSkinMenuItem::kDisabled);
    }
}

void CxSkinMenu::SetBackgroundImage(LPCWSTR path) { CxSkinDialog::SetBackgroundImage(path); }

void CxSkinMenu::SetBackgroundMargin(int left, int top, int right, int bottom) {
    backgroundMargin_ = CRect(left, top, right, bottom);
}

void CxSkinMenu::SetItemMargin(int left, int top, int right, int bottom) {
    itemMargin_ = itemMarginGiven_ = CRect(left, top, right, bottom);
}

void CxSkinMenu::SetName(LPCWSTR name) { CxSkinDialog::SetName(name); }

// Works from the margins as given, not from the current ones, so repeated changes do not add up. A
// given top of 4 and bottom of 12 become 12 and 4 for align 2, and 4 and 12 again for another
// align.
void CxSkinMenu::SetTrackingAlign(int align) {
    if (align == trackingAlign_) return;
    trackingAlign_ = align;
    // Opening downwards puts the beak on top: the margins for it swap.
    itemMargin_.top = align == 2 ? itemMarginGiven_.bottom : itemMarginGiven_.top;
    itemMargin_.bottom = align == 2 ? itemMarginGiven_.top : itemMarginGiven_.bottom;
}

// Null is let through quietly because an item's SetSubMenu passes on whatever it gets, including
// the null with which Unlink clears an item. Adopting itself would make the menu its own parent.
void CxSkinMenu::AdoptSubMenu(CxSkinMenu* subMenu) {
    if (subMenu == nullptr || subMenu == this) return;
    subMenu->parentMenu_ = this;
    subMenu->inheritsHandler_ = true;
    Link(subMenu);
}

// Entries are added in pairs, so looking for a duplicate on this side is enough.
void CxSkinMenu::Link(CxSkinMenu* other) {
    if (std::find(linked_.begin(), linked_.end(), other) != linked_.end()) return;
    linked_.push_back(other);
    other->linked_.push_back(this);
}

// Called on the surviving menu by the destructor of the other. The argument is already being
// destroyed, so it serves only as an address to compare with.
void CxSkinMenu::Unlink(CxSkinMenu* gone) {
    linked_.erase(std::remove(linked_.begin(), linked_.end(), gone), linked_.end());
    if (parentMenu_ == gone) parentMenu_ = nullptr;
    if (openSubMenu_ == gone) openSubMenu_ = nullptr;
    for (const auto& item : items_) {
        if (item->GetSubMenu() == gone) item->SetSubMenu(nullptr);
    }
}

// Climbs from menu to parent until one has an attached handler, and gives up at a menu that does
// not inherit. The depth limit ends the climb when parent pointers form a ring, which nothing in
// the linking prevents.
IxSkinMenuListener* CxSkinMenu::HandlerListener(int depth) {
    if (attachedHandler_ != nullptr) return attachedHandler_;
    if (!inheritsHandler_ || parentMenu_ == nullptr || depth >= kMaxMenuDepth) return nullptr;
    return parentMenu_->HandlerListener(depth + 1);
}

IxSkinMenuListener* CxSkinMenu::GetListener() {
    IxSkinMenuListener* handler = HandlerListener(0);
    return handler != nullptr ? handler : directListener_;
}

// Every item's width is capped by maxWidth, or is maxWidth without dynamic
// width; with no maxWidth, items without dynamic width take the widest.
void CxSkinMenu::MeasureItems() {
    std::vector<int> widths;
    int widest = 0;
    // The widths are kept from a first pass, since the widest must be known before the second pass
    // can use it and measuring text again would be wasted work.
    for (const auto& item : items_) {
        widths.push_back(item->GetWidth(nullptr));
        widest = std::max(widest, widths.back());
    }
    const int sideMargins = itemMargin_.left + itemMargin_.right;
    size_ = CSize(sideMargins, itemMargin_.top + itemMargin_.bottom);
    for (size_t i = 0; i < items_.size(); ++i) {
        int width = widths[i];
        // With a maxWidth of 120, items measuring 80 and 150 count as 80 and 120; without dynamic
        // width both count as 120.
        if (maxWidth_ && (width > *maxWidth_ || !dynamicWidth_)) width = *maxWidth_;
        else if (!maxWidth_ && !dynamicWidth_) width = widest;
        size_.cy += items_[i]->GetHeight();
        size_.cx = std::max<LONG>(size_.cx, width + sideMargins);
    }
    // The content is the window less the item margins: a widest item of 120 with side margins of 5
    // gives a window 130 wide and a content from 5 to 125.
    contentRect_ = CRect(itemMargin_.left, itemMargin_.top, size_.cx - itemMargin_.right, size_.cy - itemMargin_.bottom);
    contentWidth_ = size_.cx - sideMargins;
}

// Keeps the menu in the work area, shifted back across the edge it would
// cross: aligns 1 and 2 (opened from a taskbar edge towards the screen)
// sideways only; align 0 sideways and up or down, so that a menu opened at
// a point near the screen's corner shows whole. The shift is kept: the
// beak moves against it along its own edge.
void CxSkinMenu::PlaceWindow(CRect& rect) {
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Align 1 opens upwards, so the y given is the bottom edge: at 1040, a menu 200 high covers
    // 840 to 1040.
    if (trackingAlign_ == 1) rect.OffsetRect(0, -rect.Height());
    // Returns the signed move along one axis. A menu from 1850 to 2000 in an area from 0 to 1920
    // moves by -80. One that is longer than the area stops when its low edge meets the area's, so
    // its start stays in view.
    const auto into = [](LONG low, LONG high, LONG workLow, LONG workHigh) -> LONG {
        if (high > workHigh) return std::max(workHigh - high, workLow - low);
        return low < workLow ? workLow - low : 0;
    };
    const bool fromEdge = trackingAlign_ == 1 || trackingAlign_ == 2;
    shift_ = CPoint(into(rect.left, rect.right, work.left, work.right),
                    fromEdge ? 0 : into(rect.top, rect.bottom, work.top, work.bottom));
    rect.OffsetRect(shift_);
}

void CxSkinMenu::MakeOutline(int w, int h) {
    // The beak takes up the background's bottom margin and is twice as wide as it is deep.
    // Subtracting the shift keeps its tip on the same screen point: with a margin of 10 the tip
    // sits 22 from the left, and after a shift of -80 it sits at 102. The minimum keeps the beak
    // short of the far corner.
    if (trackingAlign_ == 1 || trackingAlign_ == 2) {
        const int o = backgroundMargin_.bottom;
        const int u = std::min(w - 2 * o - kBeakOffset, kBeakOffset - shift_.x);
        if (trackingAlign_ == 1) {
            outline_ = {{{0, 0}, {w - 1, 0}, {w - 1, h - o}, {2 * o + u, h - o}, {o + u, h - 1}, {u, h - o},
                         {0, h - o}, {0, 0}}};
        } else {
            outline_ = {{{0, h - 1}, {w - 1, h - 1}, {w - 1, o}, {2 * o + u, o}, {o + u, -1}, {u, o}, {0, o},
                         {0, h - 1}}};
        }
        return;
    }
    // For other aligns the beak points left, and the left margin is its depth. With a margin of 8
    // and no shift it runs from y 12 to 28 with its tip at 20.
    const int r = backgroundMargin_.left;
    const int u = std::min(h - 2 * r - kBeakOffset, kBeakOffset - shift_.y);
    outline_ = {{{r, 0}, {w - 1, 0}, {w - 1, h - 1}, {r, h - 1}, {r, 2 * r + u}, {0, r + u}, {r, u}, {r, 0}}};
}

BOOL CxSkinMenu::TrackPopup(int x, int y) {
    // CreateWindowFor must have made the window before this; a menu without items is not shown
    // either.
    if (items_.empty() || m_hWnd == nullptr) return FALSE;
    MeasureItems();
    CRect rect(CPoint(x + trackingOffset_.x, y + trackingOffset_.y), size_);
    PlaceWindow(rect);
    MakeOutline(size_.cx, size_.cy);
    Gdiplus::Point points[8];
    for (size_t i = 0; i < outline_.size(); ++i) points[i] = Gdiplus::Point(outline_[i].x, outline_[i].y);
    Gdiplus::GraphicsPath outline;
    outline.AddPolygon(points, 8);
    BuildSurface(size_.cx, size_.cy, &outline, borderWidth_, borderColor_);
    MoveWindow(rect.left, rect.top, rect.Width(), rect.Height(), FALSE);
    // OnShown takes the focus during WM_SHOWWINDOW, before the window counts as visible, and that
    // deactivates the menu it opens from. In that gap tracking_ lets the parent's SubMenuShows
    // answer true, so the parent does not close the chain.
    tracking_ = true;
    ShowWindow(SW_SHOW);
    tracking_ = false;
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, kTopmostFlags);
    CLayerDialog::Invalidate(TRUE);
    return TRUE;
}

void CxSkinMenu::BuildSurface(int width, int height, Gdiplus::GraphicsPath* outlinePath, int borderWidth,
                              Gdiplus::ARGB borderColor) {
    if (Gdiplus::Bitmap* composed = NewComposedImage(width, height)) {
        Gdiplus::Graphics graphics(composed);
        graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
        graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        // Keeps the background inside the callout, so the area around the beak is not painted.
        if (outlinePath != nullptr) graphics.SetClip(outlinePath);
        if (backgroundImage_ != nullptr) {
            graphics.DrawImage(backgroundImage_, Gdiplus::Rect(0, 0, width, height));
        } else {
            const Gdiplus::SolidBrush fill{Gdiplus::Color(backColor_)};
            graphics.FillRectangle(&fill, 0, 0, width, height);
        }
        if (borderWidth > 0 && outlinePath != nullptr) {
            // A pen is centred on its path, so half of the stroke lies outside the outline and the
            // clip would cut it off.
            graphics.ResetClip();
            const Gdiplus::Pen pen(Gdiplus::Color(borderColor), static_cast<float>(borderWidth));
            graphics.DrawPath(&pen, outlinePath);
        }
    }
    PrepareSurface(width, height);
    if (composedImage_ != nullptr) PlaceCentred(width, height);
}

void CxSkinMenu::Draw(CDC* dc, const RECT* clip) {
    CLayerDialog::PaintToDC(dc, clip);  // the background; a menu has no layers
    const bool withTips = GetToolTip() != nullptr;
    std::vector<Tip> tips;
    int top = contentRect_.top;
    for (int index = 0; index < GetItemCount(); ++index) {
        CxSkinMenuItem& item = *items_[static_cast<size_t>(index)];
        const int height = item.GetHeight();
        // The items get their rectangles only here, and hit tests read them, so pointer handling
        // relies on a drawing having run since the items last changed. With a content top of 5 and
        // heights of 24 the items start at 5, 29 and 53.
        item.SetRect(POINT{contentRect_.left, top}, SIZE{contentWidth_, height});
        item.Draw(dc, index == hoverIndex_);
        // Truncation is worked out while the item draws its text, so it is asked for afterwards.
        if (withTips && item.IsTextTruncated()) tips.push_back(Tip{item.GetRect(), item.GetToolTip()});
        top += height;
    }
    RegisterTips(std::move(tips));
}

// The entries of the last drawing give way to this drawing's. Entries that
// did not change stay, so a tip waiting or shown for an item survives the
// redraws of the hover fade.
void CxSkinMenu::RegisterTips(std::vector<Tip> tips) {
    if (tips == tips_) return;
    RemoveTips();
    CxSkinToolTip* toolTip = GetToolTip();
    // Without a tooltip tips_ stays empty, so the next drawing that has tips compares unequal and
    // tries again.
    if (toolTip == nullptr) return;
    for (const Tip& tip : tips) toolTip->AddTool(static_cast<CLayerDialog*>(this), tip.text.c_str(), &tip.rect, ++toolTipCount_);
    tips_ = std::move(tips);
}

// The ids run from 1 to toolTipCount_ without gaps, so counting down reaches each one. The count
// returns to 0 even when there is no tooltip left to tell.
void CxSkinMenu::RemoveTips() {
    CxSkinToolTip* toolTip = GetToolTip();
    for (; toolTipCount_ > 0; --toolTipCount_) {
        if (toolTip != nullptr) toolTip->RemoveTool(static_cast<CLayerDialog*>(this), toolTipCount_);
    }
    tips_.clear();
}

void CxSkinMenu::OnPointerMove(CPoint point) {
    int index = -1;
    if (contentRect_.PtInRect(point)) {
        for (int i = 0; i < GetItemCount(); ++i) {
            if (items_[static_cast<size_t>(i)]->HitTestHover(point)) {
                index = i;
                break;
            }
        }
    }
    // Over the margins, a separator or a disabled item the open sub-menu stays.
    CxSkinMenuItem* item = ItemAt(index);
    CxSkinMenu* sub = item != nullptr ? item->GetSubMenu() : nullptr;
    if (sub == this) sub = nullptr;  // a menu never opens from itself
    // Compares sub-menus, not items: returning to the item whose sub-menu is open leaves it open,
    // while moving to an item without one closes it.
    if (item != nullptr && sub != openSubMenu_) {
        if (CxSkinMenu* old = std::exchange(openSubMenu_, nullptr)) {
            old->Hide();
            ::SetFocus(m_hWnd);  // the menu takes the keyboard back, so leaving it closes it
        }
        // Set before TrackPopup, because this menu is deactivated during that call and
        // SubMenuShows must already find the sub-menu here.
        openSubMenu_ = sub;
        if (openSubMenu_ != nullptr) {
            const RECT itemRect = item->GetRect();
            // The middle of the item's right edge: an item from y 29 to 53 that ends at x 125
            // gives (125, 41), in client coordinates until the conversion below.
            CPoint at(itemRect.right, (itemRect.top + itemRect.bottom) / 2);
            ::ClientToScreen(m_hWnd, &at);
            openSubMenu_->SetTrackingAlign(0);
            openSubMenu_->TrackPopup(at.x, at.y);
        }
    }
    // The item left behind is repainted at once; the one entered gets its hover look from the fade
    // ticks, which start over at step 0.
    if (index != hoverIndex_) {
        const int old = std::exchange(hoverIndex_, index);
        if (CxSkinMenuItem* left = ItemAt(old)) {
            const RECT leftRect = left->GetRect();
            CLayerDialog::InvalidateRect(&leftRect, TRUE);
        }
        if (index != -1) {
            fadeStep_ = 0;
            SetTimer(kFadeTimer, kFadePeriodMs, nullptr);
        }
    }
}

// Returns true when the click closed the menu. A click on the margins, a separator or a disabled
// item leaves it open, and one outside the window's area closes it without a choice.
bool CxSkinMenu::OnLeftUp(CPoint point) {
    if (contentRect_.PtInRect(point)) {
        for (const auto& item : items_) {
            if (!item->HitTestClick(point)) continue;
            // Recorded before hiding, because OnShown reports it during the hide. The return
            // follows at once, as the listener may have deleted this menu and its items.
            chosenItem_ = item.get();
            HideChain();
            return true;
        }
        return false;
    }
    if (!CRect(CPoint(0, 0), size_).PtInRect(point)) {
        HideChain();
        return true;
    }
    return false;
}

// Ticks that find steps 0 to 9 draw, and the one that finds 10 stops the timer, so at 50 ms a tick
// the fade lasts about half a second.
void CxSkinMenu::OnFadeTick() {
    if (fadeStep_ >= kFadeSteps) {
        KillTimer(kFadeTimer);
        return;
    }
    if (CxSkinMenuItem* item = ItemAt(hoverIndex_)) {
        CCriticalSectionScope scope(&lock_);
        // Redrawing the whole menu wipes the glow of the tick before, so the strength comes from
        // the loop below alone: step 3 adds three passes.
        Draw(&memoryDC_, nullptr);
        // The glow drawn over itself grows stronger with every step.
        for (int step = 0; step < fadeStep_; ++step) item->DrawHighlight(&memoryDC_);
        // Drawn once more so that the icon and text lie above the glow.
        item->Draw(&memoryDC_, TRUE);
        Publish();
    }
    ++fadeStep_;
}

void CxSkinMenu::Hide() {
    if (m_hWnd != nullptr && IsWindowVisible()) ShowWindow(SW_HIDE);
}

void CxSkinMenu::HideChain() {
    CxSkinMenu* menu = this;
    for (int depth = 0; menu != nullptr && depth < kMaxMenuDepth; ++depth) {
        // Read before the hide, since the listener that hears of it may delete the menu. The depth
        // limit guards against a ring of parents.
        CxSkinMenu* parent = menu->parentMenu_;
        menu->Hide();
        menu = parent;
    }
}

bool CxSkinMenu::SubMenuShows() const {
    return openSubMenu_ != nullptr && openSubMenu_->m_hWnd != nullptr &&
           (openSubMenu_->tracking_ || openSubMenu_->IsWindowVisible());
}

void CxSkinMenu::OnShown(bool shown) {
    // Listener and name are fetched up front so that the reports at the end need nothing from the
    // menu.
    IxSkinMenuListener* listener = reporting_ ? GetListener() : nullptr;
    const std::u16string name = GetName();
    if (shown) {
        hoverIndex_ = -1;
        ::SetFocus(m_hWnd);
        if (listener != nullptr) listener->ShowChanged(name.c_str(), TRUE);
        return;
    }
    // Hiding the sub-menu can move the activation; while this is set, OnDeactivated ignores that
    // and does not start a second hide.
    hiding_ = true;
    // A sub-menu never outlives the menu it opened from on the screen.
    if (CxSkinMenu* sub = std::exchange(openSubMenu_, nullptr)) sub->Hide();
    KillTimer(kFadeTimer);
    if (CxSkinToolTip* toolTip = GetToolTip()) toolTip->Hide();
    // Cleared as it is taken, so the next hide does not report an old choice. The id and name are
    // copied because the item may be gone by the time the listener has returned from its first
    // call.
    CxSkinMenuItem* chosen = std::exchange(chosenItem_, nullptr);
    const int id = chosen != nullptr ? chosen->GetId() : 0;
    const std::u16string itemName = chosen != nullptr ? chosen->GetName() : std::u16string();
    hiding_ = false;
    // The listener may delete the menu: nothing of it is touched afterwards.
    if (listener == nullptr) return;
    listener->ShowChanged(name.c_str(), FALSE);
    listener->ItemChosen(name.c_str(), id, itemName.c_str());
}

void CxSkinMenu::OnEscape() {
    CxSkinMenu* opener = parentMenu_ != nullptr && parentMenu_->openSubMenu_ == this ? parentMenu_ : nullptr;
    // Once forgotten here, the sub-menu opens again when the pointer next moves over its item.
    if (opener != nullptr) opener->openSubMenu_ = nullptr;
    // Taken first: the listener that hears the hide may delete the menus.
    const HWND back = opener != nullptr ? opener->m_hWnd : nullptr;
    Hide();
    if (back != nullptr) ::SetFocus(back);
}

// Losing the activation to its own sub-menu, or while it hides, does not close the menu. Otherwise
// the whole chain goes, parents included.
void CxSkinMenu::OnDeactivated() {
    if (hiding_ || !IsWindowVisible() || SubMenuShows()) return;
    HideChain();
}

BOOL CxSkinMenu::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // Pointer input and ticks queued before the menu hid are stale: a hidden
    // menu neither hovers, opens a sub-menu nor closes again.
    const bool stale = (message == WM_MOUSEMOVE || message == WM_LBUTTONUP || message == WM_TIMER) &&
                       (m_hWnd == nullptr || !IsWindowVisible());
    if (stale) {
        *result = 0;
        return TRUE;
    }
    switch (message) {
        case WM_MOUSEMOVE: {
            const CPoint point = skin::PointOf(lParam);
            OnPointerMove(point);
            CxSkinDialog::OnWndMsg(message, wParam, lParam, result);
            // After the dialog's own move handling, which sets the arrow
            // wherever no layer is hovered (a menu has none).
            const bool hand = hoverIndex_ != -1 && openSubMenu_ == nullptr;
            ::SetCursor(::LoadCursorW(nullptr, hand ? IDC_HAND : IDC_ARROW));
            *result = 0;
            return TRUE;
        }
        case WM_TIMER:
            if (wParam != kFadeTimer) break;
            OnFadeTick();
            *result = 0;
            return TRUE;
        case WM_KEYDOWN:
            if (wParam != VK_ESCAPE) break;
            OnEscape();
            *result = 0;
            return TRUE;
        case WM_LBUTTONDOWN:  // no window drag, no layers
            return CDialog::OnWndMsg(message, wParam, lParam, result);
        case WM_LBUTTONUP:
            if (OnLeftUp(skin::PointOf(lParam))) {
                *result = 0;
                return TRUE;
            }
            break;
        case WM_SHOWWINDOW:
            // The dialog handles the message first, because OnShown may end in a listener that
            // deletes the menu.
            CxSkinDialog::OnWndMsg(message, wParam, lParam, result);
            OnShown(wParam != 0);
            *result = 0;
            return TRUE;
        case WM_ACTIVATE: {
            // Not the dialog's auto-hide: a menu stays while its sub-menu is active.
            const BOOL handled = CDialog::OnWndMsg(message, wParam, lParam, result);
            // Runs last, with the dialog's answer already saved, since closing the chain may
            // delete this menu.
            if (LOWORD(wParam) == WA_INACTIVE) OnDeactivated();
            return handled;
        }
        case WM_ERASEBKGND:
        case WM_SETCURSOR:
            *result = TRUE;
            return TRUE;
        // The picture comes from the layered surface, so nothing is painted here, but the region
        // must be validated or Windows would keep sending WM_PAINT.
        case WM_PAINT:
            ::ValidateRect(m_hWnd, nullptr);
            *result = 0;
            return TRUE;
        // Swallowed, so a close request such as Alt+F4 does not reach the dialog's own handling.
        case WM_CLOSE:
            *result = 0;
            return TRUE;
        default:
            break;
    }
    return CxSkinDialog::OnWndMsg(message, wParam, lParam, result);
}
