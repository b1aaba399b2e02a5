#pragma once
// CxSkinComboBox: the drop-down selector. A windowless control that draws a
// background image and the chosen item's text, owns a drop button (a child
// layer) and a drop list (a popup window, made at the first opening, owned
// by the combo's owner window) that keeps the items. A click on the label or
// the button opens the list under the combo; a choice copies the item's text
// into the label and reaches the combo's listener with the combo's name.
#include <memory>
#include <string>

#include "panel/framework/skin_listeners.h"
#include "panel/skin/ix_skin_combo_box.h"
#include "panel/skin/skin_button.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/skin/skin_drop_list.h"

class CxSkinComboBox : public CxSkinCtrl,
                       public virtual IxSkinComboBox,
                       public IxSkinComboBoxListener,
                       public IxSkinButtonListener {
    DECLARE_DYNAMIC(CxSkinComboBox)
public:
    CxSkinComboBox();
    ~CxSkinComboBox() override;  // the list window goes with the combo

    // IxSkinObject: the layer, the drop button as a child, the listener and
    // the tooltip entry that shows the label from the first choice on.
    BOOL Create() override;
    using CxSkinCtrl::Create;

    // IxSkinComboBox
    int GetCount() override { return dropList_->Count(); }
    int GetCurSel() override { return dropList_->GetCurSel(); }
    int SetCurSel(int index, BOOL redraw) override;
    void ResetContent() override;
    int AddString(LPCWSTR text) override { return dropList_->Add(text); }
    int DeleteString(int index) override;
    int SetItemText(int index, LPCWSTR text) override { return dropList_->SetItemText(index, text); }
    std::u16string GetItemText(int index) override { return dropList_->GetItemText(index); }
    LONGLONG GetItemData(int index) override { return dropList_->GetItemData(index); }
    int SetItemData(int index, LONGLONG data) override { return dropList_->SetItemData(index, data); }
    void CopyItemText(int index, std::u16string& text) override { dropList_->CopyItemText(index, text); }
    void SetLabelBkImage(LPCWSTR path) override;
    void SetLabelBkColor(Gdiplus::ARGB color) override { backColor_ = color; }
    void SetLabelTextColor(Gdiplus::ARGB color) override { SetForeColor(color); }
    void SetLabelRect(int left, int top, int width, int height) override;
    void SetLabelLeft(int left) override;
    void SetLabelTop(int top) override;
    void SetLabelWidth(int width) override;
    void SetLabelHeight(int height) override;
    void SetDropButtonRect(const RECT& rect) override;
    void SetDropButtonLeft(int left) override;
    void SetDropButtonTop(int top) override;
    void SetDropButtonWidth(int width) override;
    void SetDropButtonHeight(int height) override;
    void SetDropButtonNormalImage(LPCWSTR path) override;
    void SetDropButtonSelectedImage(LPCWSTR path) override;
    void SetDropButtonMouseOverImage(LPCWSTR path) override;
    void SetDropButtonDisableImage(LPCWSTR path) override;
    void SetDropListWidth(int width) override { dropListWidth_ = width; }
    void SetDropListDynamicWidth(int dynamic) override { dynamicWidth_ = dynamic; }
    void SetDropListHeight(int height) override { dropListHeight_ = height; }
    void SetItemHeight(int height) override { dropList_->SetItemHeight(height); }
    void SetDropListBackgroundImage(LPCWSTR path) override;
    void SetDropListBottomHeight(int height) override { dropList_->SetBottomHeight(height); }
    void SetItemImage(int state, LPCWSTR path) override { dropList_->SetItemImage(state, path); }
    void SetDropListMargin(int left, int top, int right, int bottom) override {
        dropList_->SetMargin(left, top, right, bottom);
    }
    void SetItemBackColor(int state, Gdiplus::ARGB color) override { dropList_->SetBackColor(state, color); }
    void SetItemTextColor(int state, Gdiplus::ARGB color) override { dropList_->SetTextColor(state, color); }
    void SetItemFontName(int state, LPCWSTR face) override;
    void SetItemFontStyle(int state, int style) override;
    void SetItemFontHeight(int state, int size) override;
    void SetScrollBackgroundImage(LPCWSTR path) override { dropList_->SetScrollBackgroundImage(path); }
    void SetScrollThumbImage(LPCWSTR path) override { dropList_->SetScrollThumbImage(path); }
    void SetScrollButtonImage(LPCWSTR path, int button, int state) override {
        dropList_->SetScrollButtonImage(path, button, state);
    }

    // IxSkinComboBoxListener: the list closed with this index (-1: no choice).
    void SelectionChanged(LPCWSTR name, int index) override;
    // IxSkinButtonListener: the drop button.
    BOOL Click(LPCWSTR name) override;
    BOOL RightClick(LPCWSTR name) override;
    BOOL DoubleClick(LPCWSTR name) override;
    BOOL MouseEnter(LPCWSTR) override { return TRUE; }

    // Layer operations.
    void Draw(CDC* dc, const RECT* clip) override;
    void OnLButtonUp(UINT flags, CPoint point) override;
    void OnRButtonUp(UINT flags, CPoint point) override;
    void DestroyChildren() override;

    // Opens the list, or closes it when it shows.
    void OpenDropList();
    std::u16string GetLabelText() const { return labelText_; }
    // Whether the label shows whole in its rectangle, with no ellipsis.
    BOOL LabelFits();
    CxSkinDropList* GetDropList() const { return dropList_.get(); }
    CxSkinButton* GetDropButton() const { return dropButton_; }
    BOOL IsClosedByCombo() const { return closedByCombo_; }
    int GetDropListHeight() const { return dropListHeight_; }

private:
    static Gdiplus::StringFormat LabelFormat();
    void SetLabel(std::u16string text, BOOL redraw);
    void UncheckDropButton();
    void CloseListWindow();

    IxSkinComboBoxListener* listener_ = nullptr;
    std::unique_ptr<Gdiplus::Bitmap> background_;
    RECT labelRect_{};
    RECT dropButtonRect_{};
    int dropListWidth_ = 0;
    int dropListHeight_ = 0;
    int dynamicWidth_ = 1;
    std::u16string labelText_;
    std::unique_ptr<CxSkinDropList> dropList_;
    std::u16string buttonNormalImage_, buttonSelectedImage_, buttonMouseOverImage_;
    // A child layer from Create on (the tree frees it then); owned here before.
    CxSkinButton* dropButton_ = nullptr;
    bool buttonIsLayer_ = false;
    BOOL closedByCombo_ = FALSE;
};
