#pragma once
// CMessageBoxHandler: the handler of the skinned message box
// ("DialogMessageBox"). The application object puts the title, the text
// and the style code into the dictionary ("Message_Title", "Message_Text",
// "Message_Type") before it opens the box; the handler shows the icon and
// the buttons the style asks for and ends the box with the result of the
// button pressed. Its name stays empty. UI thread only.
#include "panel/shell/base_handler.h"

// The four endings, in this order; each ends the modal box with its result.
class IMessageBoxHandler {
public:
    virtual void EndDialogYes() = 0;     // IDYES
    virtual void EndDialogNo() = 0;      // IDNO
    virtual void EndDialogCancel() = 0;  // IDCANCEL
    virtual void EndDialogOK() = 0;      // IDOK

protected:
    ~IMessageBoxHandler() = default;
};

class CMessageBoxHandler : public CBaseHandler, public IMessageBoxHandler {
public:
    CMessageBoxHandler() = default;

    // Title and text from the dictionary; of the three icons only the one
    // the style's icon bits name stays (none for other bits); the closing
    // button alone when the button bits are 0, else yes and no. A missing
    // or unreadable style counts as 0; a missing control is skipped.
    void RefreshPage() override;
    // "BtnClose" OK, "BtnWinClose" Cancel, "BtnYes" Yes, "BtnNo" No; 1.
    BOOL Click(LPCWSTR name) override;

    void EndDialogYes() override;
    void EndDialogNo() override;
    void EndDialogCancel() override;
    void EndDialogOK() override;

private:
    void EndWith(int result);
};

// The style code as the dictionary holds it ("%d"): 0 when empty, not a
// number or out of range.
UINT ParseMessageBoxStyle(const std::u16string& text);
