#pragma once
// The combo box's interface: items (kept by its drop list), the label, the
// drop button's images and the list's styles.
#include <string>

#include "panel/skin/ix_skin_ctrl.h"

class IxSkinComboBox : public virtual IxSkinCtrl {
public:
    virtual int GetCount() = 0;
    virtual int GetCurSel() = 0;  // -1 for none
    // -1 clears the label; an index out of range returns -1 and changes nothing.
    virtual int SetCurSel(int index, BOOL redraw) = 0;
    virtual void ResetContent() = 0;
    // The new item's index; -1 only when no item can be made.
    virtual int AddString(LPCWSTR text) = 0;
    // The new count, or -1 for a bad index.
    virtual int DeleteString(int index) = 0;
    // An item's second string (the label shows its display text).
    virtual int SetItemText(int index, LPCWSTR text) = 0;
    virtual std::u16string GetItemText(int index) = 0;
    virtual LONGLONG GetItemData(int index) = 0;
    virtual int SetItemData(int index, LONGLONG data) = 0;
    // The item's display text.
    virtual void CopyItemText(int index, std::u16string& text) = 0;
    virtual void SetLabelBkImage(LPCWSTR path) = 0;
    // Stored as the control's background colour; the combo does not draw it.
    virtual void SetLabelBkColor(Gdiplus::ARGB color) = 0;
    virtual void SetLabelTextColor(Gdiplus::ARGB color) = 0;
    virtual void SetLabelRect(int left, int top, int width, int height) = 0;
    virtual void SetLabelLeft(int left) = 0;
    virtual void SetLabelTop(int top) = 0;
    virtual void SetLabelWidth(int width) = 0;
    virtual void SetLabelHeight(int height) = 0;
    virtual void SetDropButtonRect(const RECT& rect) = 0;
    virtual void SetDropButtonLeft(int left) = 0;
    virtual void SetDropButtonTop(int top) = 0;
    virtual void SetDropButtonWidth(int width) = 0;
    virtual void SetDropButtonHeight(int height) = 0;
    virtual void SetDropButtonNormalImage(LPCWSTR path) = 0;  // an empty path throws
    virtual void SetDropButtonSelectedImage(LPCWSTR path) = 0;
    virtual void SetDropButtonMouseOverImage(LPCWSTR path) = 0;
    virtual void SetDropButtonDisableImage(LPCWSTR path) = 0;
    virtual void SetDropListWidth(int width) = 0;
    virtual void SetDropListDynamicWidth(int dynamic) = 0;
    virtual void SetDropListHeight(int height) = 0;
    virtual void SetItemHeight(int height) = 0;
    virtual void SetDropListBackgroundImage(LPCWSTR path) = 0;
    virtual void SetDropListBottomHeight(int height) = 0;
    // state 0 normal, 1 selected.
    virtual void SetItemImage(int state, LPCWSTR path) = 0;
    virtual void SetDropListMargin(int left, int top, int right, int bottom) = 0;
    virtual void SetItemBackColor(int state, Gdiplus::ARGB color) = 0;
    virtual void SetItemTextColor(int state, Gdiplus::ARGB color) = 0;
    virtual void SetItemFontName(int state, LPCWSTR face) = 0;
    virtual void SetItemFontStyle(int state, int style) = 0;
    virtual void SetItemFontHeight(int state, int size) = 0;
    virtual void SetScrollBackgroundImage(LPCWSTR path) = 0;
    virtual void SetScrollThumbImage(LPCWSTR path) = 0;
    // button 1 up, 0 down; state 0 normal, 1 over, 2 selected, 3 disabled.
    virtual void SetScrollButtonImage(LPCWSTR path, int button, int state) = 0;

protected:
    ~IxSkinComboBox() = default;
};
