#pragma once
// The text box's interface: text, flags, hint, colours and the context
// menu's commands.
#include <string>

#include "panel/skin/ix_skin_ctrl.h"

class IxSkinTextBox : public virtual IxSkinCtrl {
public:
    // Refused (no change) when too long or when the number filter refuses it.
    virtual void SetText(LPCWSTR text, BOOL redraw) = 0;
    using IxSkinCtrl::SetText;
    // The text; while the hint shows, the hint.
    virtual std::u16string GetText() = 0;
    // False for an empty path or an image that cannot be loaded (none then).
    virtual BOOL SetBackgroundImage(LPCWSTR path) = 0;
    virtual BOOL SetReadOnly(int readOnly) = 0;
    virtual void SetNumberOnly(int numberOnly) = 0;  // '-', '.', digits
    virtual void SetNatural(int natural) = 0;        // digits
    virtual void SetPassword(int password) = 0;
    virtual void SetMaxLength(int maxLength) = 0;
    virtual void SetInputHintText(LPCWSTR text) = 0;
    virtual void SetSelectedBackColor(Gdiplus::ARGB color) = 0;
    virtual void SetCaretColor(Gdiplus::ARGB color) = 0;
    // "TextBox_Cut", "TextBox_Copy", "TextBox_Paste", "TextBox_Delete",
    // "TextBox_SelectAll"; cut, copy and delete are false without a selection.
    virtual BOOL DoMenuCommand(LPCWSTR item) = 0;
    virtual BOOL HasSelection() = 0;
    virtual BOOL CanPaste() = 0;
    virtual BOOL HasText() = 0;
    // Where the context menu was asked for, control-local.
    virtual POINT GetCaretPoint() = 0;
    virtual void SetClearText(int clearText) = 0;

protected:
    ~IxSkinTextBox() = default;
};
