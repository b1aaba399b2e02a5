#pragma once
// CxSkinToolTip: the tooltip of one skinned dialog. Skin controls are
// windowless, so the dialog relays its messages here. An entry names a
// control layer; its text shows near the cursor once the pointer has rested
// on the control for the initial delay, and hides when the pointer leaves,
// when the auto-pop time has passed (unless the pointer rests on the tip),
// or on a click or a key. UI thread only (window timers).
#include <string>
#include <vector>

#include "platform/ui/afx_gdi.h"
#include "platform/ui/afx_wnd.h"

class CLayerWnd;
class CxSkinDialog;

// One registered entry.
class CxSkinToolTipInfo : public CObject {
public:
    CLayerWnd* control = nullptr;
    int id = 0;
    CRect area;        // the control's rectangle in root coordinates at registration
    int textKind = 0;  // -1: the text is asked of the owner at show time
    std::u16string text;
    int flags = 0;
    DWORD textColor = 0xFF000000;  // 0xFF000000: the system tooltip colours
    DWORD backColor = 0xFF000000;
};

class CxSkinToolTip : public CWnd {
    DECLARE_DYNAMIC(CxSkinToolTip)
public:
    CxSkinToolTip();
    // Deletes the entries and destroys the window.
    ~CxSkinToolTip() override;

    // A hidden topmost popup owned by the dialog, in the system status font.
    using CWnd::Create;
    BOOL Create(CxSkinDialog* owner);
    // False for a null control. The entry's area is the control's rectangle
    // in root coordinates now; rect is used only for the owner's root (a
    // menu registers its items' rectangles under its root). text LPSTR_TEXTCALLBACKW
    // asks the owner at show time (not served: shows nothing).
    BOOL AddTool(CLayerWnd* control, LPCWSTR text, const RECT* rect, int id);
    void RemoveTool(CLayerWnd* control, int id);
    // Removes every entry of the control.
    void RemoveToolsOf(CLayerWnd* control);
    // The first entry of the control takes the text.
    void UpdateToolText(CLayerWnd* control, LPCWSTR text);
    void RelayEvent(MSG* msg);
    void Hide();
    void Activate(CxSkinToolTipInfo* entry);
    void Show(CPoint point, BOOL expanded);
    void SetTooltipFont(const LOGFONTW& logFont, BOOL redraw);

    CxSkinToolTipInfo* GetCurrent() const { return current_; }
    BOOL IsShown() const { return m_hWnd != nullptr && !hidden_ && IsWindowVisible(); }
    int GetEntryCount() const { return static_cast<int>(entries_.size()); }
    const CxSkinToolTipInfo* GetEntry(int index) const { return entries_[static_cast<size_t>(index)]; }
    // The text shown for the current entry (one part of an expandable text).
    std::u16string ShownText() const;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;
    void OnPaint() override;

private:
    CxSkinToolTipInfo* EntryAt(CPoint client);
    // The entry names the owner's root layer (its area is its own).
    bool NamesRoot(const CxSkinToolTipInfo* entry) const;
    // Where the entry shows: its control's rectangle in root coordinates now,
    // or the rectangle a root entry was registered with.
    CRect AreaOf(const CxSkinToolTipInfo* entry) const;
    BOOL CursorOverTip();
    BOOL CursorOverControl(const CxSkinToolTipInfo* entry);
    void UseSystemFont();

    CxSkinDialog* owner_ = nullptr;
    CRect margin_{2, 2, 3, 3};
    int entryFlags_ = 0;
    CPoint cursorOffset_{0, 20};
    CFont font_;
    LOGFONTW logFont_{};
    UINT drawFlags_ = 0xA50;
    BOOL usesSystemFont_ = TRUE;
    CxSkinToolTipInfo* current_ = nullptr;
    UINT pollPeriod_ = 500;
    UINT autoPop_ = 5000;
    UINT elapsed_ = 0;
    UINT initialDelay_ = 500;
    BOOL active_ = TRUE;
    BOOL hidden_ = FALSE;
    BOOL expandable_ = FALSE;
    BOOL expanded_ = FALSE;
    DWORD defaultTextColor_ = 0xFF000000;
    DWORD defaultBackColor_ = 0xFF000000;
    HWND previousFocus_ = nullptr;
    std::vector<CxSkinToolTipInfo*> entries_;
};

// The text argument of AddTool that asks the owner for the text.
inline const LPCWSTR LPSTR_TEXTCALLBACKW = reinterpret_cast<LPCWSTR>(static_cast<INT_PTR>(-1));
