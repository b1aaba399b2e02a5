/*
 * Runs a tree of skin layers inside one dialog window, turning window messages into calls on
 * layers. OnWndMsg looks a message up in kMessageRows, and a handler that returns no value lets
 * CDialog process the message as well. Mouse input goes to the capture child while there is one
 * and otherwise through the tree; keys go to the focus child. These pointers do not own their
 * layers, so they have to be cleared before or as a layer goes, which ForgetLayer,
 * ReleaseLayerState and OnWindowDestroy see to. The tooltip is owned here and has to outlive the
 * controls registered with it.
 */
#include "panel/skin/skin_dialog.h"

#include <algorithm>
#include <cstdlib>

#include "panel/skin/skin_text_box.h"
#include "panel/skin/skin_tooltip.h"
#include "panel/skin/skin_drawing.h"
#include "platform/ui/ime_api.h"

IMPLEMENT_DYNAMIC(CxSkinDialog, CDialog)

namespace {

// Window messages that carry one of the dialog's layers in WPARAM.
constexpr UINT kFirstPrivateMessage = 2025;
constexpr UINT kLastPrivateMessage = 3023;
// Mouse messages swallowed while the surface is busy.
constexpr UINT kLastMouseMessage = 0x20E;
// Coordinates past this arrive while the mouse is captured far outside.
constexpr int kCoordinateLimit = 10000;
constexpr UINT kHelpCommands[] = {0xE143, 0xE145, 0xE146, 0xE147};
// This is the side of the box each arc is drawn in, so the visible corner radius is 12.5 pixels.
constexpr int kCornerArc = 25;
constexpr int kBorderWidth = 2;
constexpr Gdiplus::ARGB kBorderColor = 0xE0DDDDDD;

}  // namespace

// A message needs a row here to reach its handler. The search stops at the first match, so a
// second row for the same message would never run.
const CxSkinDialog::MessageRow CxSkinDialog::kMessageRows[] = {
    {WM_DESTROY, &CxSkinDialog::OnWindowDestroy},
    {WM_ERASEBKGND, &CxSkinDialog::OnWindowEraseBackground},
    {WM_LBUTTONDOWN, &CxSkinDialog::OnWindowLeftDown},
    {WM_LBUTTONUP, &CxSkinDialog::OnWindowLeftUp},
    {WM_MOUSEMOVE, &CxSkinDialog::OnWindowMouseMove},
    {WM_RBUTTONDOWN, &CxSkinDialog::OnWindowRightDown},
    {WM_RBUTTONUP, &CxSkinDialog::OnWindowRightUp},
    {WM_MOUSEWHEEL, &CxSkinDialog::OnWindowWheel},
    {WM_LBUTTONDBLCLK, &CxSkinDialog::OnWindowDoubleClick},
    {WM_KEYDOWN, &CxSkinDialog::OnWindowKeyDown},
    {WM_SIZE, &CxSkinDialog::OnWindowSize},
    {WM_SHOWWINDOW, &CxSkinDialog::OnWindowShow},
    {WM_GETDLGCODE, &CxSkinDialog::OnWindowGetDialogCode},
    {WM_ACTIVATE, &CxSkinDialog::OnWindowActivate},
    {WM_MOUSELEAVE, &CxSkinDialog::OnWindowMouseLeave},
    {WM_COMMAND, &CxSkinDialog::OnWindowCommand},
};

CxSkinDialog::CxSkinDialog() { Initialise(); }

CxSkinDialog::CxSkinDialog(UINT templateId, CWnd* parent) : CDialog(templateId, parent) { Initialise(); }

// The cast chooses the layer base explicitly, since the dialog is both a window and a layer root.
void CxSkinDialog::Initialise() { layer_ = static_cast<CLayerDialog*>(this); }

CxSkinDialog::~CxSkinDialog() {
    // DestroyWindow sends WM_DESTROY, and OnWindowDestroy then calls both releases a second time,
    // so each must tolerate being repeated.
    ReleaseHandler();
    ReleaseTree();
    if (m_hWnd != nullptr) CDialog::DestroyWindow();
}

// Builds the drawing surface, not the window. Only a dialog with a positive size and radius gets
// an outline; otherwise a null one is passed on.
BOOL CxSkinDialog::Create() {
    Gdiplus::GraphicsPath* outline = nullptr;
    if (cornerRadius_ > 0 && width_ > 0 && height_ > 0) {
        // The corners are always 25-pixel arcs: the radius only turns them on.
        const int right = width_ - 1;
        const int bottom = height_ - 1;
        outline = new Gdiplus::GraphicsPath;
        // The arcs go clockwise from the top right, and GDI+ joins each to the next with a
        // straight line, so the sides need no calls of their own. Their order therefore matters.
        // For a width of 400, right is 399 and the first arc's box starts at x 374.
        outline->AddArc(right - kCornerArc, 0, kCornerArc, kCornerArc, 270, 90);
        outline->AddArc(right - kCornerArc, bottom - kCornerArc, kCornerArc, kCornerArc, 0, 90);
        outline->AddArc(0, bottom - kCornerArc, kCornerArc, kCornerArc, 90, 90);
        outline->AddArc(0, 0, kCornerArc, kCornerArc, 180, 90);
        // Runs along the top edge to about where the first arc began: 387 against 386.5 for a
        // width of 400.
        outline->AddLine(kCornerArc, 0, right - 12, 0);
    }
    // The outline is deleted straight after this call, so the surface must not keep the pointer.
    BuildSurface(width_, height_, outline, kBorderWidth, kBorderColor);
    delete outline;
    return TRUE;
}

std::u16string CxSkinDialog::GetTypeName() const { return u"Dialog"; }

void CxSkinDialog::SetId(int /*id*/) {}

void CxSkinDialog::SetOwner(IxSkinObject* /*owner*/) {}

void CxSkinDialog::SetTransparency(int percent, BOOL redraw) {
    CLayerDialog::SetTransparency(percent);
    if (redraw) CLayerDialog::Invalidate(TRUE);
}

int CxSkinDialog::GetTransparency() { return transparency_; }

// The text is not stored: without a window it is dropped, so the title has to be set once the
// window exists.
void CxSkinDialog::SetTitle(LPCWSTR text) {
    if (m_hWnd != nullptr) ::SetWindowTextW(m_hWnd, text);
}

bool CxSkinDialog::FocusedTextBoxTakes(MSG* msg) {
    auto* box = dynamic_cast<CxSkinTextBox*>(focusChild_);
    return box != nullptr && box->PreTranslateMessage(msg);
}

BOOL CxSkinDialog::PreTranslateMessage(MSG* msg) {
    const bool mouse = msg->message >= WM_MOUSEFIRST && msg->message <= kLastMouseMessage;
    // While busy, mouse messages end here. Keys go on to CDialog but skip the text box. Tooltips
    // also get no messages during a capture, so none pops up in the middle of a drag.
    if (busy_) {
        if (mouse) return TRUE;
    } else if (captureChild_ == nullptr && toolTipsEnabled_ && toolTip_ != nullptr) {
        toolTip_->RelayEvent(msg);
    }
    // The focused text box sees its keys, characters and input-method
    // messages first (Enter included, which the dialog swallows below).
    const bool textInput = (msg->message >= WM_KEYDOWN && msg->message <= 0x109) ||
                           (msg->message >= WM_IME_STARTCOMPOSITION && msg->message <= WM_IME_COMPOSITION) ||
                           msg->message == WM_IME_SETCONTEXT;
    if (!busy_ && textInput && FocusedTextBoxTakes(msg)) return TRUE;
    // The keyboard layout is switched here and the request goes no further.
    if (msg->message == WM_INPUTLANGCHANGEREQUEST) {
        ::ActivateKeyboardLayout(reinterpret_cast<HKL>(msg->lParam), static_cast<UINT>(msg->wParam));
        return TRUE;
    }
    // Enter never closes a skinned dialog.
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

void CxSkinDialog::PaintToDC(CDC* dc, const RECT* clip) { CLayerDialog::PaintToDC(dc, clip); }

void CxSkinDialog::SetBackgroundImage(LPCWSTR path) { CLayerDialog::SetBackgroundImage(path); }

void CxSkinDialog::SetName(LPCWSTR name) { name_ = name != nullptr ? name : u""; }

void CxSkinDialog::SetFocusChild(CLayerWnd* layer) {
    if (layer == focusChild_) return;
    CLayerWnd* old = focusChild_;
    // The pointer changes before the old layer hears of it, so a handler that asks for the focus
    // sees the new layer, and one that sets the same layer again returns at once. The new layer is
    // not notified here.
    focusChild_ = layer;
    if (old != nullptr) old->OnKillFocus();
}

CLayerWnd* CxSkinDialog::GetFocusChild() { return focusChild_; }

void CxSkinDialog::SetAutoHidden(BOOL autoHidden) { autoHidden_ = autoHidden; }

// A plain flag, not a count: one FALSE ends the busy state however many times TRUE was set.
void CxSkinDialog::SetBusy(BOOL busy) { busy_ = busy; }

void CxSkinDialog::SetCaptureChild(CLayerWnd* layer) { captureChild_ = layer; }

CLayerWnd* CxSkinDialog::GetCaptureChild() { return captureChild_; }

void CxSkinDialog::EnableToolTips(BOOL enable) {
    toolTipsEnabled_ = enable;
    if (!enable && toolTip_ != nullptr) toolTip_->Hide();
}

void CxSkinDialog::ReleaseTree() {
    // Children go first because a control with a tooltip removes its entries through GetToolTip in
    // its destructor. The pointer is then emptied before the delete, so a second call finds
    // nothing to do.
    CLayerDialog::DestroyChildren();
    if (CxSkinToolTip* toolTip = std::exchange(toolTip_, nullptr)) {
        if (toolTip->m_hWnd != nullptr) toolTip->DestroyWindow();
        delete toolTip;
    }
}

void CxSkinDialog::ReleaseLayerState() {
    // Each pointer is emptied before its layer is called, so a handler that looks at the dialog
    // already finds it released.
    if (CLayerWnd* capture = std::exchange(captureChild_, nullptr)) capture->OnMouseOut();
    if (CLayerWnd* focus = std::exchange(focusChild_, nullptr)) focus->OnKillFocus();
    hoverChild_ = nullptr;
    ClearHoverDeep(FALSE);
}

void CxSkinDialog::ForgetLayer(CLayerWnd* layer) {
    CLayerDialog::ForgetLayer(layer);
    if (focusChild_ == layer) focusChild_ = nullptr;
    // Without this, the next activation would call a layer that no longer exists.
    if (focusToGiveBack_ == layer) focusToGiveBack_ = nullptr;
}

BOOL CxSkinDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    AttachWindow(this);
    // Until this point toolTip_ is null, which its users test for. A control laid out earlier has
    // no entry yet and gets one at its next UpdateLayout.
    toolTip_ = new CxSkinToolTip;
    toolTip_->Create(this);
    return TRUE;
}

LRESULT CxSkinDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message >= kFirstPrivateMessage && message <= kLastPrivateMessage && wParam != 0) {
        // Anyone may post these, and a late one may name a layer that is
        // gone: the address is only followed when it is one of ours.
        auto* layer = reinterpret_cast<CLayerWnd*>(wParam);
        CLayerWnd* root = static_cast<CLayerDialog*>(this);
        // IsDescendant must compare addresses without following this one. The sender has to post
        // the CLayerWnd address of a layer, since a derived pointer may differ. lParam moves up to
        // the first argument, and CDialog still sees the message afterwards.
        if (layer == root || root->IsDescendant(layer)) layer->OnPrivateMessage(message, lParam, 0);
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

BOOL CxSkinDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    for (const MessageRow& row : kMessageRows) {
        if (row.message != message) continue;
        // An empty answer means the handler did its part and default processing should follow; a
        // value ends the message with that result.
        if (std::optional<LRESULT> answer = (this->*row.handler)(wParam, lParam)) {
            *result = *answer;
            return TRUE;
        }
        break;
    }
    return CDialog::OnWndMsg(message, wParam, lParam, result);
}

void CxSkinDialog::PostNcDestroy() {
    // This comes after WM_DESTROY has already released the tree, so it matters for what was added
    // in between.
    if (releaseTreeAfterWindow_) ReleaseTree();
    CDialog::PostNcDestroy();
}

std::optional<LRESULT> CxSkinDialog::OnWindowDestroy(WPARAM, LPARAM) {
    // Capture and focus are dropped silently, without the calls ReleaseLayerState makes, and
    // before the layers they name are destroyed.
    captureChild_ = nullptr;
    focusChild_ = nullptr;
    ReleaseHandler();
    ReleaseTree();
    layer_ = nullptr;
    return std::nullopt;
}

// TRUE reports the background as erased, so Windows does not fill it before the layers are
// painted.
std::optional<LRESULT> CxSkinDialog::OnWindowEraseBackground(WPARAM, LPARAM) { return TRUE; }

std::optional<LRESULT> CxSkinDialog::OnWindowLeftDown(WPARAM wParam, LPARAM lParam) {
    leftButtonDown_ = TRUE;
    const CPoint point = skin::PointOf(lParam);
    if (HitTestDeep(point, TRUE)) {
        // The layer handles the press first; then the window takes the mouse so that a release
        // outside it still arrives.
        CLayerDialog::OnLButtonDown(static_cast<UINT>(wParam), point);
        ::SetCapture(m_hWnd);
    } else if (movable_) {
        // A press on empty ground is passed off as one on a title bar, which starts the system's
        // window move. That message takes screen coordinates, so the cursor position is read anew.
        // The WORD casts keep a negative one intact: -5 travels as 65531.
        CPoint cursor;
        ::GetCursorPos(&cursor);
        ::SendMessageW(m_hWnd, WM_NCLBUTTONDOWN, HTCAPTION,
                       MAKELPARAM(static_cast<WORD>(cursor.x), static_cast<WORD>(cursor.y)));
    } else {
        return 0;
    }
    return std::nullopt;
}

std::optional<LRESULT> CxSkinDialog::OnWindowLeftUp(WPARAM wParam, LPARAM lParam) {
    const CPoint point = skin::PointOf(lParam);
    const auto flags = static_cast<UINT>(wParam);
    if (CLayerWnd* capture = captureChild_) {
        // The rectangle is read before the call because the handler may destroy the layer. The
        // layer gets local coordinates: with its corner at (40, 30), a release at (55, 42) arrives
        // as (15, 12).
        CRect inRoot;
        capture->GetRectInRoot(&inRoot);
        capture->OnLButtonUp(flags, point - inRoot.TopLeft());
        // The listener may have rebuilt the page: only a capture child that
        // is still there is told it was left.
        if (captureChild_ == capture && !inRoot.PtInRect(point)) capture->OnMouseOut();
    } else {
        CLayerDialog::OnLButtonUp(flags, point);
    }
    // The capture ends with every left release, whichever branch handled it.
    captureChild_ = nullptr;
    ::ReleaseCapture();
    leftButtonDown_ = FALSE;
    return std::nullopt;
}

std::optional<LRESULT> CxSkinDialog::OnWindowMouseMove(WPARAM wParam, LPARAM lParam) {
    const CPoint point = skin::PointOf(lParam);
    const auto flags = static_cast<UINT>(wParam);
    // 10000 is still accepted; at 10001 a capture child is told the mouse has left, and without a
    // capture the move is ignored.
    if (std::abs(point.x) <= kCoordinateLimit && std::abs(point.y) <= kCoordinateLimit) {
        if (captureChild_ != nullptr) {
            CRect inRoot;
            captureChild_->GetRectInRoot(&inRoot);
            captureChild_->OnMouseMove(flags, point - inRoot.TopLeft());
        } else {
            CLayerDialog::OnMouseMove(flags, point);
        }
    } else if (captureChild_ != nullptr) {
        captureChild_->OnMouseOut();
    }
    return std::nullopt;
}

std::optional<LRESULT> CxSkinDialog::OnWindowRightDown(WPARAM wParam, LPARAM lParam) {
    CLayerDialog::OnRButtonDown(static_cast<UINT>(wParam), skin::PointOf(lParam));
    return std::nullopt;
}

std::optional<LRESULT> CxSkinDialog::OnWindowRightUp(WPARAM wParam, LPARAM lParam) {
    CLayerDialog::OnRButtonUp(static_cast<UINT>(wParam), skin::PointOf(lParam));
    // A right click in the middle of a left drag must not end the drag's capture.
    if (!leftButtonDown_) captureChild_ = nullptr;
    return std::nullopt;
}

std::optional<LRESULT> CxSkinDialog::OnWindowWheel(WPARAM wParam, LPARAM lParam) {
    // The point stays in screen coordinates, as the message brings it.
    CLayerDialog::OnMouseWheel(LOWORD(wParam), GET_WHEEL_DELTA_WPARAM(wParam), skin::PointOf(lParam));
    return TRUE;
}

std::optional<LRESULT> CxSkinDialog::OnWindowDoubleClick(WPARAM wParam, LPARAM lParam) {
    CLayerDialog::OnLButtonDblClk(static_cast<UINT>(wParam), skin::PointOf(lParam));
    return std::nullopt;
}

std::optional<LRESULT> CxSkinDialog::OnWindowKeyDown(WPARAM wParam, LPARAM lParam) {
    // A key the focused text box took in PreTranslateMessage never gets this far.
    if (focusChild_ != nullptr)
        focusChild_->OnKeyDown(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
    return std::nullopt;
}

std::optional<LRESULT> CxSkinDialog::OnWindowSize(WPARAM, LPARAM lParam) {
    const int width = LOWORD(lParam);
    const int height = HIWORD(lParam);
    // Minimising reports a size of 0 by 0; the last real size is kept then.
    if (width > 0 && height > 0) rect_ = CRect(0, 0, width, height);
    return 0;
}

std::optional<LRESULT> CxSkinDialog::OnWindowShow(WPARAM wParam, LPARAM) {
    if (wParam != 0) {
        HWND foreground = ::GetForegroundWindow();
        // Nothing is raised when this window, or a window that contains it, is already in front.
        // The keyboard focus is taken either way.
        if (foreground != m_hWnd && !::IsChild(foreground, m_hWnd)) {
            if (CWnd* top = GetTopLevelParent()) ::SetForegroundWindow(top->m_hWnd);
        }
        ::SetFocus(m_hWnd);
    }
    return std::nullopt;
}

// Asks for all keys, so that Tab, Enter and the arrows are not used up by dialog navigation.
std::optional<LRESULT> CxSkinDialog::OnWindowGetDialogCode(WPARAM, LPARAM) { return DLGC_WANTALLKEYS; }

std::optional<LRESULT> CxSkinDialog::OnWindowActivate(WPARAM wParam, LPARAM lParam) {
    // The other window of the change: none when the keyboard goes to, or
    // comes from, another program.
    const bool anotherProgram = lParam == 0;
    if (LOWORD(wParam) == WA_INACTIVE) {
        // The control with the keyboard gets it back when the keyboard comes
        // back from another program, as a dialog's focused control does
        // (with no window manager, by no click here). A window of the
        // program's own taking it (a control's menu) leaves the control to
        // take it back itself.
        focusToGiveBack_ = anotherProgram ? focusChild_ : nullptr;
        if (autoHidden_ && IsWindowVisible()) ShowWindow(SW_HIDE);
        // Must follow the line that remembers the focus child, because this call clears
        // focusChild_.
        ReleaseLayerState();
    } else if (CLayerWnd* focus = std::exchange(focusToGiveBack_, nullptr)) {
        // The remembered layer was already taken out above, so it gets one chance only. It is
        // passed over when another layer has the focus by now, or when it is hidden or disabled.
        if (anotherProgram && focusChild_ == nullptr && focus->IsVisible() && focus->IsEnabled(TRUE)) focus->SetFocus();
    }
    return std::nullopt;
}

std::optional<LRESULT> CxSkinDialog::OnWindowMouseLeave(WPARAM, LPARAM) {
    hovered_ = FALSE;
    return 1;
}

std::optional<LRESULT> CxSkinDialog::OnWindowCommand(WPARAM wParam, LPARAM) {
    // Answering 0 keeps these commands from reaching CDialog; all others go on to it.
    if (std::find(std::begin(kHelpCommands), std::end(kHelpCommands), LOWORD(wParam)) != std::end(kHelpCommands))
        return 0;
    return std::nullopt;
}
