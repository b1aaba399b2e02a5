#include "panel/skin/skin_tooltip.h"

#include <algorithm>

#include "panel/skin/skin_ctrl.h"
#include "panel/skin/skin_dialog.h"
#include "platform/ui/layered_window.h"
#include "platform/ui/system_info.h"

IMPLEMENT_DYNAMIC(CxSkinToolTip, CWnd)

namespace {

constexpr UINT_PTR kDelayTimer = 1;
constexpr UINT_PTR kPollTimer = 2;
constexpr DWORD kSystemColors = 0xFF000000;
constexpr int kBottomOverflowMargin = 25;

// Messages that hide a shown tip at once.
constexpr UINT kHidingMessages[] = {WM_NCLBUTTONDOWN, WM_NCLBUTTONDBLCLK, WM_NCRBUTTONDOWN, WM_NCRBUTTONDBLCLK,
                                    WM_NCMBUTTONDOWN, WM_NCMBUTTONDBLCLK, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN,
                                    WM_RBUTTONDBLCLK, WM_MBUTTONDOWN,     WM_MBUTTONDBLCLK};

bool IsHidingMessage(UINT message) {
    if (message >= WM_KEYFIRST && message <= 0x109) return true;
    return std::find(std::begin(kHidingMessages), std::end(kHidingMessages), message) != std::end(kHidingMessages);
}

COLORREF ToColorref(DWORD argb) { return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF); }

}  // namespace

CxSkinToolTip::CxSkinToolTip() = default;

CxSkinToolTip::~CxSkinToolTip() {
    for (CxSkinToolTipInfo* entry : entries_) delete entry;
    entries_.clear();
    current_ = nullptr;
    if (m_hWnd != nullptr) DestroyWindow();
}

void CxSkinToolTip::UseSystemFont() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
        logFont_ = metrics.lfStatusFont;
    } else {
        logFont_ = LOGFONTW{};
        logFont_.lfHeight = 15;
        logFont_.lfWeight = 500;
        const std::u16string face = CxSkinCtrl::DefaultFontFace();
        std::copy_n(face.c_str(), std::min<size_t>(face.size() + 1, LF_FACESIZE - 1), logFont_.lfFaceName);
    }
    usesSystemFont_ = TRUE;
    font_.DeleteObject();
    font_.CreateFontIndirect(&logFont_);
}

BOOL CxSkinToolTip::Create(CxSkinDialog* owner) {
    owner_ = owner;
    LPCWSTR className = AfxRegisterWndClass(CS_SAVEBITS | CS_CLASSDC, ::LoadCursorW(nullptr, IDC_ARROW), nullptr);
    HWND ownerWindow = owner != nullptr ? owner->GetSafeHwnd() : nullptr;
    // Layered at full opacity, it paints as any window does, and can let
    // the mouse through to the control it covers (see Show).
    if (!CreateEx(WS_EX_TOPMOST | WS_EX_LAYERED, className, u"", WS_POPUP, 0, 0, 10, 10, ownerWindow, nullptr))
        return FALSE;
    ::SetLayeredWindowAttributes(m_hWnd, 0, 255, LWA_ALPHA);
    UseSystemFont();
    return TRUE;
}

bool CxSkinToolTip::NamesRoot(const CxSkinToolTipInfo* entry) const {
    return owner_ != nullptr && entry->control == owner_->GetRootLayer();
}

BOOL CxSkinToolTip::AddTool(CLayerWnd* control, LPCWSTR text, const RECT* rect, int id) {
    if (control == nullptr) return FALSE;
    auto* entry = new CxSkinToolTipInfo;
    entry->control = control;
    entry->id = id;
    control->GetRectInRoot(&entry->area);
    // A root has no layer for each thing it draws (a menu's items): its
    // entries keep their rectangle and are found there.
    if (rect != nullptr && NamesRoot(entry)) entry->area = *rect;
    if (text == LPSTR_TEXTCALLBACKW) entry->textKind = -1;
    else if (text != nullptr) entry->text = text;
    entry->flags = entryFlags_;
    entry->textColor = defaultTextColor_;
    entry->backColor = defaultBackColor_;
    entries_.push_back(entry);
    return TRUE;
}

void CxSkinToolTip::RemoveTool(CLayerWnd* control, int id) {
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [&](const CxSkinToolTipInfo* entry) { return entry->control == control && entry->id == id; });
    if (found == entries_.end()) return;
    CxSkinToolTipInfo* entry = *found;
    entries_.erase(found);
    if (entry == current_) {
        Hide();
        current_ = nullptr;
    }
    delete entry;
}

void CxSkinToolTip::RemoveToolsOf(CLayerWnd* control) {
    for (size_t i = entries_.size(); i-- > 0;) {
        if (entries_[i]->control == control) RemoveTool(control, entries_[i]->id);
    }
}

void CxSkinToolTip::UpdateToolText(CLayerWnd* control, LPCWSTR text) {
    for (CxSkinToolTipInfo* entry : entries_) {
        if (entry->control != control) continue;
        entry->text = text != nullptr ? text : u"";
        entry->textKind = 0;
        return;
    }
}

CxSkinToolTipInfo* CxSkinToolTip::EntryAt(CPoint client) {
    if (owner_ == nullptr) return nullptr;
    CLayerWnd* root = owner_->GetRootLayer();
    CLayerWnd* layer = root != nullptr ? root->ChildFromPoint(client) : nullptr;
    for (CxSkinToolTipInfo* entry : entries_) {
        const bool rootEntry = NamesRoot(entry);
        if (entry->control != layer && !(layer == nullptr && rootEntry)) continue;
        if (!entry->control->IsEnabled(TRUE)) continue;
        if (AreaOf(entry).PtInRect(client)) return entry;
    }
    return nullptr;
}

CRect CxSkinToolTip::AreaOf(const CxSkinToolTipInfo* entry) const {
    if (NamesRoot(entry)) return entry->area;
    CRect inRoot;
    entry->control->GetRectInRoot(&inRoot);
    return inRoot;
}

BOOL CxSkinToolTip::CursorOverTip() {
    if (m_hWnd == nullptr || hidden_ || !IsWindowVisible()) return FALSE;
    CPoint cursor;
    ::GetCursorPos(&cursor);
    CRect window;
    GetWindowRect(&window);
    return window.PtInRect(cursor);
}

BOOL CxSkinToolTip::CursorOverControl(const CxSkinToolTipInfo* entry) {
    if (entry == nullptr || owner_ == nullptr) return FALSE;
    CPoint cursor;
    ::GetCursorPos(&cursor);
    ::ScreenToClient(owner_->GetSafeHwnd(), &cursor);
    return AreaOf(entry).PtInRect(cursor);
}

void CxSkinToolTip::RelayEvent(MSG* msg) {
    if (msg == nullptr || owner_ == nullptr) return;
    if (msg->message == WM_MOUSEMOVE) {
        CPoint client = msg->pt;
        ::ScreenToClient(owner_->GetSafeHwnd(), &client);
        CxSkinToolTipInfo* entry = EntryAt(client);
        if (entry != nullptr) {
            if (entry == current_) return;
            if (current_ == nullptr || !CursorOverTip()) Activate(entry);
        } else if (!(expandable_ && IsShown())) {
            current_ = nullptr;
        }
        return;
    }
    // A press on a tip that lets the mouse through reaches the dialog: it
    // hides the tip as a press elsewhere does. Only an expandable tip takes
    // the press itself, to switch its part.
    if (msg->message == WM_LBUTTONDOWN) {
        if (!(expandable_ && CursorOverTip())) Hide();
        return;
    }
    if (IsHidingMessage(msg->message)) Hide();
}

void CxSkinToolTip::Hide() {
    if (m_hWnd != nullptr) ShowWindow(SW_HIDE);
    hidden_ = TRUE;
}

void CxSkinToolTip::Activate(CxSkinToolTipInfo* entry) {
    KillTimer(kDelayTimer);
    KillTimer(kPollTimer);
    Hide();
    hidden_ = FALSE;
    current_ = entry;
    SetTimer(kDelayTimer, initialDelay_, nullptr);
}

std::u16string CxSkinToolTip::ShownText() const {
    if (current_ == nullptr || current_->textKind == -1) return std::u16string();
    const std::u16string& text = current_->text;
    const size_t breakAt = text.find(u'\r');
    if (breakAt == std::u16string::npos) return text;
    return expanded_ ? u"  " + text.substr(breakAt + 1) : text.substr(0, breakAt) + u"  ";
}

void CxSkinToolTip::Show(CPoint point, BOOL expanded) {
    if (!active_ || current_ == nullptr || m_hWnd == nullptr) return;
    expanded_ = expanded;
    expandable_ = current_->text.find(u'\r') != std::u16string::npos;
    const std::u16string text = ShownText();
    if (text.empty()) return;

    CClientDC dc(this);
    HGDIOBJ oldFont = dc.SelectObject(&font_);
    LONG widest = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string::npos) end = text.size();
        const std::u16string line = text.substr(start, end - start) + u"  ";
        widest = std::max(widest, dc.GetTextExtent(line.c_str(), static_cast<int>(line.size())).cx);
        start = end + 1;
    }
    CRect textRect(0, 0, widest, 0);
    dc.DrawText(text.c_str(), static_cast<int>(text.size()), &textRect, drawFlags_ | DT_CALCRECT);
    dc.SelectObject(oldFont);

    CRect window(point, CSize(textRect.Width() + margin_.left + margin_.right,
                             textRect.Height() + margin_.top + margin_.bottom));
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (GetMonitorInfoW(MonitorFromRect(&window, MONITOR_DEFAULTTONEAREST), &monitor)) {
        const CRect work = monitor.rcWork;
        if (window.right > work.right) window.OffsetRect(work.right - window.right, 0);
        if (window.left < work.left) window.OffsetRect(work.left - window.left, 0);
        if (window.bottom > work.bottom) window.OffsetRect(0, -(window.bottom - work.bottom + kBottomOverflowMargin));
    }
    // A tip opens below the pointer, over the next control: a click there
    // is meant for that control, and a tip that swallowed it would lose it.
    // Only an expandable tip, which switches its part on a click, takes it.
    ModifyStyleEx(expandable_ ? WS_EX_TRANSPARENT : 0, expandable_ ? 0 : WS_EX_TRANSPARENT);
    ShowWindow(SW_HIDE);
    SetWindowPos(nullptr, window.left, window.top, window.Width(), window.Height(),
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW | SWP_NOCOPYBITS);
}

void CxSkinToolTip::SetTooltipFont(const LOGFONTW& logFont, BOOL redraw) {
    logFont_ = logFont;
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    usesSystemFont_ = FALSE;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
        const LOGFONTW& status = metrics.lfStatusFont;
        usesSystemFont_ = status.lfHeight == logFont.lfHeight && status.lfWeight == logFont.lfWeight &&
                          status.lfItalic == logFont.lfItalic && status.lfCharSet == logFont.lfCharSet &&
                          std::u16string(status.lfFaceName) == std::u16string(logFont.lfFaceName);
    }
    font_.DeleteObject();
    font_.CreateFontIndirect(&logFont_);
    if (redraw && m_hWnd != nullptr) Invalidate();
}

void CxSkinToolTip::OnTimer(UINT_PTR id) {
    if (current_ == nullptr || hidden_) {
        KillTimer(id);
        Hide();
        return;
    }
    if (id == kDelayTimer) {
        KillTimer(kDelayTimer);
        if (!CursorOverControl(current_)) {
            current_ = nullptr;
            return;
        }
        CPoint cursor;
        ::GetCursorPos(&cursor);
        Show(cursor + cursorOffset_, FALSE);
        elapsed_ = 0;
        SetTimer(kPollTimer, pollPeriod_, nullptr);
    } else if (id == kPollTimer) {
        elapsed_ += pollPeriod_;
        CPoint client;
        ::GetCursorPos(&client);
        ::ScreenToClient(owner_->GetSafeHwnd(), &client);
        CxSkinToolTipInfo* under = EntryAt(client);
        const bool stays = (under == nullptr || under == current_) &&
                           ((CursorOverControl(current_) && elapsed_ < autoPop_) || CursorOverTip());
        if (!stays) {
            KillTimer(kPollTimer);
            Hide();
        }
    }
}

void CxSkinToolTip::OnPaint() {
    CPaintDC dc(this);
    const std::u16string text = ShownText();
    if (text.empty() || current_ == nullptr) return;
    CRect client;
    GetClientRect(&client);
    const DWORD back = current_->backColor == kSystemColors ? GetSysColor(COLOR_INFOBK) : ToColorref(current_->backColor);
    const DWORD fore = current_->textColor == kSystemColors ? GetSysColor(COLOR_INFOTEXT) : ToColorref(current_->textColor);
    dc.FillSolidRect(&client, back);
    HGDIOBJ oldBrush = dc.SelectObject(::GetStockObject(NULL_BRUSH));
    HGDIOBJ oldPen = dc.SelectObject(::GetStockObject(BLACK_PEN));
    dc.Rectangle(client.left, client.top, client.right, client.bottom);
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
    HGDIOBJ oldFont = dc.SelectObject(&font_);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(fore);
    CRect textRect = client;
    textRect.DeflateRect(margin_.left, margin_.top, margin_.right, margin_.bottom);
    dc.DrawText(text.c_str(), static_cast<int>(text.size()), &textRect, drawFlags_);
    dc.SelectObject(oldFont);
}

LRESULT CxSkinToolTip::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_DESTROY:
        KillTimer(kDelayTimer);
        KillTimer(kPollTimer);
        break;
    case WM_SETFOCUS: previousFocus_ = reinterpret_cast<HWND>(wParam); break;
    case WM_LBUTTONDOWN:
        if (current_ != nullptr && IsShown()) {
            if (expandable_) {
                CRect window;
                GetWindowRect(&window);
                Show(window.TopLeft(), !expanded_);
            }
            if (previousFocus_ != nullptr) ::SetFocus(previousFocus_);
            return 0;
        }
        break;
    default: break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
