/*
 * Ties a label, a drop button and a popup list together. A release on the label or a click on the
 * button arrives in Click, which has OpenDropList size, place and show the list; when the list
 * closes, it calls SelectionChanged, which updates the label, tells the listener and unchecks the
 * button. The button's check mark stands for an open list, and closedByCombo_ carries the news of
 * a closing press over to the click that follows it. Create hands the button to the layer tree,
 * and buttonIsLayer_ records who must free it.
 */
#include "panel/skin/skin_combo_box.h"

#include <algorithm>

#include "panel/framework/ihandler.h"
#include "panel/skin/skin_dialog.h"
#include "panel/skin/skin_exception.h"
#include "panel/skin/skin_image.h"
#include "panel/skin/skin_image_slot.h"
#include "panel/skin/skin_tooltip.h"
#include "panel/skin/skin_drawing.h"
#include "platform/ui/input_keys.h"
#include "platform/ui/window_api.h"

IMPLEMENT_DYNAMIC(CxSkinComboBox, CxSkinCtrl)

CxSkinComboBox::CxSkinComboBox() : dropList_(std::make_unique<CxSkinDropList>()), dropButton_(new CxSkinButton) {
    // The list reports to the combo, not to the outside listener, so the label is already up to
    // date when that listener hears of a choice.
    dropList_->SetListener(this);
}

CxSkinComboBox::~CxSkinComboBox() {
    CloseListWindow();
    // Once the button is a layer the tree frees it, and deleting it here too would free it twice.
    if (!buttonIsLayer_) delete dropButton_;
}

// Leaves dropList_ null. A combo that lives on needs a new list at once, because the item methods
// use the pointer unchecked.
void CxSkinComboBox::CloseListWindow() {
    if (!dropList_) return;
    dropList_->SetListener(nullptr);  // hiding on the way out reports to nobody
    dropList_.reset();
}

void CxSkinComboBox::DestroyChildren() {
    // The button goes with the tree; the list window has no more business.
    CloseListWindow();
    // The new list starts without the items, images and fonts given to the old one.
    dropList_ = std::make_unique<CxSkinDropList>();
    dropList_->SetListener(this);
    CxSkinCtrl::DestroyChildren();
    // The base call has freed a button that was a layer, so the pointer must go. One that never
    // became a layer still belongs to the combo and is kept.
    if (buttonIsLayer_) {
        dropButton_ = nullptr;
        buttonIsLayer_ = false;
    }
}

BOOL CxSkinComboBox::Create() {
    if (!CxSkinCtrl::Create()) return FALSE;
    // Owner, place and id must be set before the button's Create. The button takes the id after
    // the combo's, 101 for a combo with 100, so no sibling should use that one.
    dropButton_->SetOwner(this);
    dropButton_->SetLeft(dropButtonRect_.left);
    dropButton_->SetTop(dropButtonRect_.top);
    dropButton_->SetWidth(dropButtonRect_.right - dropButtonRect_.left);
    dropButton_->SetHeight(dropButtonRect_.bottom - dropButtonRect_.top);
    dropButton_->SetId(GetControlId() + 1);
    // If this fails, the flag stays false and the destructor still deletes the button.
    if (static_cast<IxSkinObject*>(dropButton_)->Create()) buttonIsLayer_ = true;
    // Set after Create, so that the combo is the listener whatever Create may have assigned.
    dropButton_->SetListener(this);
    listener_ = FindListenerSource(dynamic_cast<CxSkinObject*>(owner_));
    CxSkinDialog* dialog = GetSkinDialog();
    if (CxSkinToolTip* toolTip = dialog != nullptr ? dialog->GetToolTip() : nullptr) {
        // The entry asks nothing yet: it shows the label from the first choice on.
        toolTipText_ = u"combo";
        // Removing earlier entries first keeps a repeated Create from leaving two tools for the
        // same combo.
        toolTip->RemoveToolsOf(this);
        toolTip->AddTool(this, u"", nullptr, 0);
    }
    return TRUE;
}

// The tooltip follows the label even when no redraw is asked for.
void CxSkinComboBox::SetLabel(std::u16string text, BOOL redraw) {
    labelText_ = std::move(text);
    if (redraw) Redraw(FALSE);
    UpdateToolTipText(labelText_.c_str());
}

int CxSkinComboBox::SetCurSel(int index, BOOL redraw) {
    // A refused index leaves the label as it was. Since -1 also means clearing the selection, a
    // result of -1 for that index doesn't tell success from refusal.
    if (dropList_->Select(index) != index) return -1;
    // No selection shows an empty label, not the text of the one before.
    std::u16string text;
    if (index >= 0) dropList_->CopyItemText(index, text);
    SetLabel(std::move(text), redraw);
    return index;
}

void CxSkinComboBox::ResetContent() {
    dropList_->Clear();
    SetLabel(u"", TRUE);
}

int CxSkinComboBox::DeleteString(int index) {
    // Must be read before the deletion, which can change the selection. The index >= 0 test
    // matters when nothing is selected: otherwise deleting -1 would match a current selection of
    // -1.
    const bool wasCurrent = index >= 0 && index == dropList_->GetCurSel();
    const int count = dropList_->Delete(index);
    if (count >= 0 && wasCurrent) SetLabel(u"", TRUE);
    return count;
}

void CxSkinComboBox::SetLabelBkImage(LPCWSTR path) {
    LoadImageSlot(background_, path, SlotRule::ClearFirst, u"SetLabelBkImage: failed to load %s");
}

void CxSkinComboBox::SetLabelRect(int left, int top, int width, int height) {
    labelRect_ = RECT{left, top, left + width, top + height};
}

// Left and top move the label and keep its size: 10..110 with a new left of 20 becomes 20..120.
// Width and height keep the corner and move the far edge.
void CxSkinComboBox::SetLabelLeft(int left) { SetLabelRect(left, labelRect_.top, labelRect_.right - labelRect_.left, labelRect_.bottom - labelRect_.top); }
void CxSkinComboBox::SetLabelTop(int top) { SetLabelRect(labelRect_.left, top, labelRect_.right - labelRect_.left, labelRect_.bottom - labelRect_.top); }
void CxSkinComboBox::SetLabelWidth(int width) { labelRect_.right = labelRect_.left + width; }
void CxSkinComboBox::SetLabelHeight(int height) { labelRect_.bottom = labelRect_.top + height; }

void CxSkinComboBox::SetDropButtonRect(const RECT& rect) {
    dropButtonRect_ = rect;
    // Before Create the rectangle is only stored; Create passes it on to the button.
    if (buttonIsLayer_) dropButton_->SetRect(rect, FALSE);
}

void CxSkinComboBox::SetDropButtonLeft(int left) {
    // The width has to be taken before left changes, or the move would stretch the button.
    const int width = dropButtonRect_.right - dropButtonRect_.left;
    dropButtonRect_.left = left;
    dropButtonRect_.right = left + width;
    dropButton_->SetLeft(left);
}

void CxSkinComboBox::SetDropButtonTop(int top) {
    const int height = dropButtonRect_.bottom - dropButtonRect_.top;
    dropButtonRect_.top = top;
    dropButtonRect_.bottom = top + height;
    dropButton_->SetTop(top);
}

void CxSkinComboBox::SetDropButtonWidth(int width) {
    dropButtonRect_.right = dropButtonRect_.left + width;
    dropButton_->SetWidth(width);
}

void CxSkinComboBox::SetDropButtonHeight(int height) {
    dropButtonRect_.bottom = dropButtonRect_.top + height;
    dropButton_->SetHeight(height);
}

void CxSkinComboBox::SetDropButtonNormalImage(LPCWSTR path) {
    // Checked before anything is stored, so a refused path leaves the old image in use. The
    // exception is thrown as a pointer and must be caught as one.
    if (path == nullptr || path[0] == u'\0') throw new CxSkinControlsException(u"Drop Buttom Normal: Empty");
    buttonNormalImage_ = path;
    dropButton_->SetContentSkin(path);
}

void CxSkinComboBox::SetDropButtonSelectedImage(LPCWSTR path) {
    // Remembered for OpenDropList, which shows it while the list is open; an empty path means no
    // swap.
    buttonSelectedImage_ = path != nullptr ? path : u"";
    dropButton_->SetContentDownSkin(path);
}

void CxSkinComboBox::SetDropButtonMouseOverImage(LPCWSTR path) {
    buttonMouseOverImage_ = path != nullptr ? path : u"";
    dropButton_->SetContentOverSkin(path);
}

void CxSkinComboBox::SetDropButtonDisableImage(LPCWSTR path) { dropButton_->SetContentDisableSkin(path); }

void CxSkinComboBox::SetDropListBackgroundImage(LPCWSTR path) {
    // Loaded here just for its height, which becomes the list height if none is set yet. That
    // height then sticks: a later, taller image doesn't raise it.
    std::unique_ptr<Gdiplus::Bitmap> probe;
    LoadImageSlot(probe, path, SlotRule::ClearFirst, u"DropList background: failed to load %s");
    if (dropListHeight_ == 0) dropListHeight_ = ImageSize(probe.get()).cy;
    dropList_->SetBackgroundImage(path);
}

void CxSkinComboBox::SetItemFontName(int state, LPCWSTR face) {
    dropList_->SetFontName(state, face);
    // States 0 and 1 also set the combo's own font, which draws the label, so the later of two
    // such calls decides how the label looks.
    if (state == 0 || state == 1) SetFontFamily(face);
}

void CxSkinComboBox::SetItemFontStyle(int state, int style) {
    dropList_->SetFontStyle(state, style);
    if (state == 0 || state == 1) SetFontStyle(style);
}

void CxSkinComboBox::SetItemFontHeight(int state, int size) {
    dropList_->SetFontSize(state, size);
    if (state == 0 || state == 1) SetFontSize(size);
}

void CxSkinComboBox::UncheckDropButton() {
    if (dropButton_ == nullptr || !dropButton_->GetCheck()) return;
    // Undoes the image swap made by OpenDropList, before the check state changes.
    if (!buttonNormalImage_.empty()) dropButton_->SetContentSkin(buttonNormalImage_.c_str());
    if (!buttonMouseOverImage_.empty()) dropButton_->SetContentOverSkin(buttonMouseOverImage_.c_str());
    dropButton_->SetCheck(FALSE, TRUE);
}

void CxSkinComboBox::OpenDropList() {
    if (dropButton_ != nullptr && dropButton_->GetCheck()) {
        UncheckDropButton();
        return;
    }
    // A flag left over from an earlier closing would swallow the next click.
    closedByCombo_ = FALSE;
    CWnd* owner = GetOwnerWnd();
    // The window is made at the first opening and reused. Without an owner window nothing opens
    // and the button stays unchecked.
    if (dropList_->m_hWnd == nullptr && (owner == nullptr || !dropList_->CreateWindowFor(owner))) return;
    const SIZE content = dropList_->ContentSize();
    CRect screen;
    GetRectInRoot(&screen);
    // RectToScreen expects control-local coordinates, so the rectangle is first moved to start at
    // (0, 0).
    screen.OffsetRect(-screen.left, -screen.top);
    RectToScreen(&screen);
    // An unset width is filled in from the combo once and kept for later openings.
    if (dropListWidth_ == 0) dropListWidth_ = screen.Width();
    int width = dropListWidth_;
    if (dynamicWidth_) {
        // The list grows with its content up to twice the set width. With a set width of 100 and a
        // scroll bar of 15, content 180 wide that needs scrolling gives 195, and content 230 wide
        // is cut to 200. The 64-bit sum keeps the doubling from overflowing.
        long long wanted = content.cx;
        if (content.cy > dropListHeight_) wanted += dropList_->ScrollBarWidth();
        width = static_cast<int>(std::clamp<long long>(wanted, dropListWidth_, 2LL * dropListWidth_));
    }
    const int height = std::min<int>(dropListHeight_, content.cy);
    // The surface size must be known before Create, which runs at each opening.
    dropList_->SetSurfaceSize(width, height);
    static_cast<IxSkinObject*>(dropList_.get())->Create();
    if (auto* dialog = dynamic_cast<CxSkinDialog*>(owner)) dropList_->CxSkinDialog::SetTransparency(dialog->GetTransparency(), FALSE);
    dropList_->MoveWindow(screen.left, screen.bottom, width, height, FALSE);
    dropList_->ShowWindow(SW_SHOW);
    if (dropButton_ != nullptr) {
        // Both the normal and the hover image are replaced, so moving the pointer over the button
        // doesn't hide the selected look while the list is open.
        if (!buttonSelectedImage_.empty()) {
            dropButton_->SetContentSkin(buttonSelectedImage_.c_str());
            dropButton_->SetContentOverSkin(buttonSelectedImage_.c_str());
        }
        dropButton_->SetCheck(TRUE, TRUE);
    }
}

void CxSkinComboBox::SelectionChanged(LPCWSTR, int index) {
    if (index >= 0) {
        std::u16string text;
        dropList_->CopyItemText(index, text);
        // The label changes before the listener is called, so a listener reading GetLabelText gets
        // the new text. The tooltip is updated after the call and thus picks up a label the
        // listener has set itself.
        labelText_ = std::move(text);
        Redraw(FALSE);
        if (listener_ != nullptr) listener_->SelectionChanged(name_.c_str(), index);
        UpdateToolTipText(labelText_.c_str());
    } else {
        // Only a press on the combo closed the list for its own click to
        // swallow; a key that closes it while the pointer rests there does not.
        POINT cursor{};
        CRect screen(0, 0, width_, height_);
        RectToScreen(&screen);
        // The high bit of GetKeyState means the button is down.
        const bool pressed = (GetKeyState(VK_LBUTTON) & 0x8000) != 0;
        // Example: a press on the open combo closes the list with -1 and sets the flag; the
        // release then arrives as Click, which clears the flag instead of opening the list again.
        if (pressed && ::GetCursorPos(&cursor) && screen.PtInRect(cursor)) closedByCombo_ = TRUE;
    }
    UncheckDropButton();
}

BOOL CxSkinComboBox::Click(LPCWSTR) {
    // The flag swallows one click and is used up by it.
    if (closedByCombo_) {
        closedByCombo_ = FALSE;
        return TRUE;
    }
    OpenDropList();
    return TRUE;
}

BOOL CxSkinComboBox::RightClick(LPCWSTR) {
    // A right or double click ends the wait for the closing click, so a later left click opens the
    // list normally.
    closedByCombo_ = FALSE;
    return TRUE;
}

BOOL CxSkinComboBox::DoubleClick(LPCWSTR) {
    closedByCombo_ = FALSE;
    return TRUE;
}

void CxSkinComboBox::OnLButtonUp(UINT flags, CPoint point) {
    // The label works as the drop button does, for a release inside.
    if (point.x >= 0 && point.y >= 0 && point.x < width_ && point.y < height_ && IsEnabled(TRUE)) Click(name_.c_str());
    CxSkinCtrl::OnLButtonUp(flags, point);
}

void CxSkinComboBox::OnRButtonUp(UINT flags, CPoint point) {
    closedByCombo_ = FALSE;
    CxSkinCtrl::OnRButtonUp(flags, point);
}

// Shared by Draw and LabelFits, so the fit is measured with the same trimming and wrapping rules
// as the text is drawn.
Gdiplus::StringFormat CxSkinComboBox::LabelFormat() {
    Gdiplus::StringFormat format;
    format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
    format.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
    format.SetAlignment(Gdiplus::StringAlignmentNear);
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    return format;
}

BOOL CxSkinComboBox::LabelFits() {
    return TextShowsWhole(labelText_, LabelFormat(),
                          SIZE{labelRect_.right - labelRect_.left, labelRect_.bottom - labelRect_.top});
}

void CxSkinComboBox::Draw(CDC* dc, const RECT* clip) {
    DrawBackground(dc, clip);
    Gdiplus::Graphics graphics(dc->GetSafeHdc());
    ApplyTransform(graphics);
    const BOOL enabled = IsEnabled(TRUE);
    if (background_) {
        // The right slice spans the drop button and a slice's width before
        // it; a combo without a button (its face opens the list) keeps a plain
        // slice there: measured from an empty button's left edge (0) the
        // slice would be wider than the combo.
        const bool hasButton = dropButtonRect_.right > dropButtonRect_.left;
        // With a width of 200 and a button starting at 170, the right slice is 30 + kSliceWidth
        // wide.
        const int rightWidth = hasButton ? width_ - dropButtonRect_.left + skin::kSliceWidth : skin::kSliceWidth;
        DrawSkinImage(graphics, background_.get(), RECT{0, 0, width_, height_}, transparency_, !enabled, TRUE,
                      skin::kSliceWidth, rightWidth);
    }
    if (!labelText_.empty()) {
        // The font is built for each draw, so font changes show at the next redraw; the unique_ptr
        // frees it.
        std::unique_ptr<Gdiplus::Font> font(CreateSkinFont(fontFamily_.c_str(), fontSize_, fontStyle_, Gdiplus::UnitPoint));
        const Gdiplus::SolidBrush brush(Gdiplus::Color(enabled ? foreColor_ : disabledForeColor_));
        const Gdiplus::StringFormat format = LabelFormat();
        DrawTextImage(graphics, labelText_.c_str(), labelRect_, font.get(), &brush, &format, nullptr);
    }
    ResetTransform(graphics);
    CLayerWnd::Draw(dc, clip);  // the drop button, at its own place
}
