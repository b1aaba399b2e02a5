#include "panel/skin/intelli_tip.h"

#include "panel/skin/mem_dc.h"
#include "panel/skin/skin_ctrl.h"
#include "platform/base/wide_string.h"
#include "platform/ui/layered_window.h"
#include "platform/ui/system_info.h"

IMPLEMENT_DYNAMIC(CIntelliTip, CWnd)

namespace {

constexpr UINT kTipClassStyle = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_OWNDC | CS_GLOBALCLASS;  // 0x402B
constexpr LONG kFallbackHeight = 15;
constexpr LONG kFallbackWeight = 500;

}  // namespace

CIntelliTip::~CIntelliTip() {
    if (m_hWnd != nullptr) DestroyWindow();
}

BOOL CIntelliTip::Create(CWnd* owner) {
    LPCWSTR className = AfxRegisterWndClass(kTipClassStyle, LoadCursorW(nullptr, IDC_ARROW));
    HWND ownerWindow = owner != nullptr ? owner->GetSafeHwnd() : GetDesktopWindow();
    return CreateEx(WS_EX_TOOLWINDOW, className, u"", WS_POPUP | WS_CLIPSIBLINGS, 0, 0, 0, 0, ownerWindow, nullptr);
}

int CIntelliTip::OnCreate(LPCREATESTRUCTW create) {
    if (CWnd::OnCreate(create) == -1) return -1;
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    LOGFONTW logFont{};
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
        logFont = metrics.lfStatusFont;
    } else {
        logFont.lfHeight = kFallbackHeight;
        logFont.lfWeight = kFallbackWeight;
        base::CopyBounded(logFont.lfFaceName, LF_FACESIZE, CxSkinCtrl::DefaultFontFace());
    }
    font_.CreateFontIndirect(&logFont);
    measureDc_ = ::GetDC(m_hWnd);
    if (measureDc_ != nullptr) SelectObject(measureDc_, font_.GetSafeHandle());
    return 0;
}

void CIntelliTip::OnDestroy() {
    if (measureDc_ != nullptr) ::ReleaseDC(m_hWnd, measureDc_);
    measureDc_ = nullptr;
    font_.DeleteObject();
    CWnd::OnDestroy();
}

void CIntelliTip::Place(UINT flags) {
    SetWindowPos(nullptr, anchor_.x - size_.cx, anchor_.y, size_.cx, size_.cy, flags | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CIntelliTip::SetText(const std::u16string& text) {
    if (text == text_) return;
    text_ = text;
    SIZE extent{0, 0};
    if (measureDc_ != nullptr) GetTextExtentPoint32W(measureDc_, text_.c_str(), static_cast<int>(text_.size()), &extent);
    size_ = SIZE{extent.cx + kPadX, extent.cy + kPadY};
    if (IsWindowVisible()) Place(0);
}

void CIntelliTip::SetPosition(POINT anchor) {
    if (anchor.x == anchor_.x && anchor.y == anchor_.y) return;
    anchor_ = anchor;
    if (IsWindowVisible()) Place(0);
}

void CIntelliTip::Show() {
    if (m_hWnd == nullptr) return;
    if (IsWindowVisible()) {
        Invalidate(TRUE);
    } else {
        SetWindowPos(nullptr, anchor_.x - size_.cx, anchor_.y, size_.cx, size_.cy, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    }
    // Hides one second after the last change.
    SetTimer(kHideTimer, kHideAfterMs, nullptr);
}

void CIntelliTip::Hide() {
    if (m_hWnd == nullptr) return;
    KillTimer(kHideTimer);
    SetWindowPos(nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
}

void CIntelliTip::OnTimer(UINT_PTR id) {
    if (id == kHideTimer) Hide();
}

int CIntelliTip::OnMouseActivate(CWnd*, UINT, UINT) { return MA_NOACTIVATE; }

BOOL CIntelliTip::OnEraseBkgnd(CDC* dc) {
    RECT client{};
    GetClientRect(&client);
    CMemDC buffer(dc, client);
    buffer.SetBkMode(TRANSPARENT);
    buffer.FillSolidRect(&client, GetSysColor(COLOR_INFOBK));
    buffer.FillSolidRect(client.left, client.top, client.right - client.left, 1, RGB(0, 0, 0));
    buffer.FillSolidRect(client.left, client.bottom - 1, client.right - client.left, 1, RGB(0, 0, 0));
    buffer.FillSolidRect(client.left, client.top, 1, client.bottom - client.top, RGB(0, 0, 0));
    buffer.FillSolidRect(client.right - 1, client.top, 1, client.bottom - client.top, RGB(0, 0, 0));
    CRect text(client);
    text.DeflateRect(kPadX / 2, kPadY / 2);
    buffer.SetTextColor(GetSysColor(COLOR_INFOTEXT));
    HGDIOBJ previous = buffer.SelectObject(&font_);
    buffer.DrawText(text_.c_str(), static_cast<int>(text_.size()), &text, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
    buffer.SelectObject(previous);
    return TRUE;
}

// Nothing is drawn here: the paint DC validates the window, and its
// BeginPaint sends the erase that Show's invalidation asked for, which
// draws the new text. A bare ValidateRect would drop that erase, and a
// changed value that takes the same room would never show.
void CIntelliTip::OnPaint() { const CPaintDC paint(this); }
