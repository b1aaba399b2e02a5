#include "panel/skin/skin_text_box.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "panel/framework/ihandler.h"
#include "panel/skin/skin_image.h"
#include "panel/skin/skin_image_slot.h"
#include "panel/skin/skin_drawing.h"
#include "platform/ui/clipboard_api.h"
#include "platform/ui/ime_api.h"
#include "platform/ui/input_keys.h"
#include "platform/ui/window_api.h"

IMPLEMENT_DYNAMIC(CxSkinTextBox, CxSkinCtrl)

namespace {

constexpr WCHAR kCtrlA = 1, kCtrlC = 3, kBackspace = 8, kEnter = 13, kCtrlV = 22, kCtrlX = 24;
constexpr WCHAR kLastCommand = 29;

bool KeyHeld(int key) { return (GetKeyState(key) & 0x8000) != 0; }

}  // namespace

CxSkinTextBox::~CxSkinTextBox() {
    // The timer stops first: nothing may tick for a box being freed.
    caretTicker_.Stop();
}

void CxSkinTextBox::DestroyChildren() {
    StopCaretTimer();
    CxSkinCtrl::DestroyChildren();
}

BOOL CxSkinTextBox::Create() {
    if ((width_ == 0 || height_ == 0) && background_) {
        const SIZE image = ImageSize(background_.get());
        width_ = image.cx;
        height_ = image.cy;
    }
    if (!CxSkinCtrl::Create()) return FALSE;
    LayoutTextRect();
    format_.reset(Gdiplus::StringFormat::GenericTypographic()->Clone());
    format_->SetFormatFlags(format_->GetFormatFlags() | Gdiplus::StringFormatFlagsNoWrap |
                            Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
    format_->SetAlignment(static_cast<Gdiplus::StringAlignment>(std::clamp(textAlign_, 0, 2)));
    format_->SetLineAlignment(static_cast<Gdiplus::StringAlignment>(std::clamp(textVAlign_, 0, 2)));
    ForgetShownWidth();
    if (!MakeFont(false)) return FALSE;
    created_ = true;
    if (!hintText_.empty()) SetText(hintText_.c_str(), FALSE);
    listener_ = FindListenerSource(dynamic_cast<CxSkinObject*>(owner_));
    UpdateLayout();
    return TRUE;
}

void CxSkinTextBox::LayoutTextRect() {
    const int inset = borderWidth_ + textInset_;
    textRect_ = RECT{inset, inset, std::max(inset, width_ - inset), std::max(inset, height_ - inset)};
}

bool CxSkinTextBox::MakeFont(bool italic) {
    const int style = italic ? (fontStyle_ | Gdiplus::FontStyleItalic) : fontStyle_;
    std::unique_ptr<Gdiplus::Font> font(CreateSkinFont(fontFamily_.c_str(), fontSize_, style, Gdiplus::UnitPoint));
    if (!font || font->GetLastStatus() != Gdiplus::Ok) return false;
    font_ = std::move(font);
    ForgetShownWidth();
    return true;
}

bool CxSkinTextBox::ApplyText(const std::u16string& text) {
    if (text.size() >= CTextBoxEditor::kMaxCapacity - 1 || !editor_.AdmitsAll(text)) return false;
    const bool hint = !hintText_.empty() && text == hintText_;
    if (created_ && (hint || hintShown_) && !MakeFont(hint)) return false;
    hintShown_ = hint;
    return editor_.SetText(text);
}

void CxSkinTextBox::SetText(LPCWSTR text, BOOL redraw) {
    if (!ApplyText(text != nullptr ? text : u"")) return;
    if (redraw) RedrawBox();
}

BOOL CxSkinTextBox::SetBackgroundImage(LPCWSTR path) {
    background_.reset();
    if (path == nullptr || path[0] == u'\0') return FALSE;
    background_.reset(LoadSkinBitmap(path));
    return background_ != nullptr;
}

BOOL CxSkinTextBox::SetReadOnly(int readOnly) {
    readOnly_ = readOnly;
    noCaret_ = readOnly != 0;
    if (noCaret_) StopCaretTimer();
    return noCaret_;
}

void CxSkinTextBox::SetNumberOnly(int numberOnly) {
    numberOnly_ = numberOnly;
    noCaret_ = FALSE;
    editor_.SetFilter(numberOnly_ ? TextFilter::Number : natural_ ? TextFilter::Natural : TextFilter::None);
}

void CxSkinTextBox::SetNatural(int natural) {
    natural_ = natural;
    noCaret_ = FALSE;
    editor_.SetFilter(numberOnly_ ? TextFilter::Number : natural_ ? TextFilter::Natural : TextFilter::None);
}

void CxSkinTextBox::SetPassword(int password) {
    password_ = password;
    noCaret_ = FALSE;
}

BOOL CxSkinTextBox::HasText() {
    return editor_.Length() > 0 && (hintText_.empty() || editor_.Text() != hintText_);
}

BOOL CxSkinTextBox::CanPaste() { return IsClipboardFormatAvailable(CF_UNICODETEXT); }

std::u16string CxSkinTextBox::Shown() const {
    return password_ ? std::u16string(editor_.Text().size(), kPasswordMask) : editor_.Text();
}

float CxSkinTextBox::MeasureWidth(const std::u16string& text) {
    if (text.empty() || !font_) return 0.0f;
    if (!measureGraphics_) {
        measureSurface_ = std::make_unique<Gdiplus::Bitmap>(1, 1, PixelFormat32bppARGB);
        measureGraphics_ = std::make_unique<Gdiplus::Graphics>(measureSurface_.get());
    }
    Gdiplus::StringFormat format(*format_);
    format.SetAlignment(Gdiplus::StringAlignmentNear);
    Gdiplus::SizeF size;
    measureGraphics_->MeasureString(text.c_str(), static_cast<INT>(text.size()), font_.get(),
                           Gdiplus::SizeF(skin::kMeasureBox, skin::kMeasureBox), &format, &size);
    return size.Width;
}

float CxSkinTextBox::ShownWidth(const std::u16string& shown) {
    if (shown != measuredText_) {
        measuredWidth_ = MeasureWidth(shown);
        measuredText_ = shown;
        prefixWidths_.clear();
        drawnChars_.clear();
    }
    return measuredWidth_;
}

namespace {

// UTF-16 units of the right-to-left scripts and the marks that start a
// right-to-left run.
constexpr std::pair<char16_t, char16_t> kRightToLeftUnits[] = {
    {0x0590, 0x08FF}, {0x200F, 0x200F}, {0x202B, 0x202B}, {0x202E, 0x202E},
    {0x2067, 0x2067}, {0xFB1D, 0xFDFF}, {0xFE70, 0xFEFF},
};

bool IsRightToLeft(char16_t unit) {
    return std::any_of(std::begin(kRightToLeftUnits), std::end(kRightToLeftUnits),
                       [unit](const auto& range) { return unit >= range.first && unit <= range.second; });
}

bool ReadsRightToLeft(const std::u16string& text) { return std::any_of(text.begin(), text.end(), IsRightToLeft); }

bool Touch(float a, float b) { return std::fabs(a - b) < 0.01f; }

}  // namespace

const std::vector<CxSkinTextBox::DrawnChar>& CxSkinTextBox::DrawnChars(const std::u16string& shown) {
    ShownWidth(shown);  // the kept places become those of this text
    if (!drawnChars_.empty() || shown.empty() || !font_ || !format_ || !measureGraphics_) return drawnChars_;
    Gdiplus::StringFormat format(*format_);
    format.SetAlignment(Gdiplus::StringAlignmentNear);
    const Gdiplus::RectF box(0, 0, skin::kMeasureBox, skin::kMeasureBox);
    std::vector<DrawnChar> drawn(shown.size());
    std::vector<bool> seen(shown.size(), false);
    constexpr INT kBatch = 32;  // the most ranges one measure takes
    for (size_t first = 0; first < shown.size(); first += kBatch) {
        const INT count = static_cast<INT>(std::min<size_t>(kBatch, shown.size() - first));
        std::vector<Gdiplus::CharacterRange> ranges;
        for (INT i = 0; i < count; ++i) ranges.emplace_back(static_cast<INT>(first) + i, 1);
        format.SetMeasurableCharacterRanges(count, ranges.data());
        std::vector<Gdiplus::Region> regions(static_cast<size_t>(count));
        measureGraphics_->MeasureCharacterRanges(shown.c_str(), static_cast<INT>(shown.size()), font_.get(), box,
                                                 &format, count, regions.data());
        for (INT i = 0; i < count; ++i) {
            Gdiplus::RectF bounds;
            regions[static_cast<size_t>(i)].GetBounds(&bounds, measureGraphics_.get());
            if (bounds.Width <= 0) continue;
            drawn[first + static_cast<size_t>(i)] = DrawnChar{bounds.X, bounds.X + bounds.Width, false};
            seen[first + static_cast<size_t>(i)] = true;
        }
    }
    // A character drawn with the one before it (a surrogate's low half, a
    // mark) takes its place.
    for (size_t i = 1; i < drawn.size(); ++i)
        if (!seen[i]) drawn[i] = drawn[i - 1];
    // A character runs right to left when its neighbour in the text is drawn
    // at its left; at a change of direction its own script decides.
    for (size_t i = 0; i < drawn.size(); ++i) {
        const DrawnChar& c = drawn[i];
        bool decided = false;
        for (size_t j = i + 1; j < drawn.size() && !decided; ++j) {
            if (Touch(drawn[j].left, c.left) && Touch(drawn[j].right, c.right)) continue;  // the same cluster
            if (!Touch(drawn[j].left, c.right) && !Touch(drawn[j].right, c.left)) break;
            drawn[i].rightToLeft = Touch(drawn[j].right, c.left);  // the next one at its left
            decided = true;
        }
        for (size_t j = i; j-- > 0 && !decided;) {
            if (Touch(drawn[j].left, c.left) && Touch(drawn[j].right, c.right)) continue;
            if (!Touch(drawn[j].right, c.left) && !Touch(drawn[j].left, c.right)) break;
            drawn[i].rightToLeft = Touch(drawn[j].left, c.right);  // the one before at its right
            decided = true;
        }
        if (!decided) drawn[i].rightToLeft = IsRightToLeft(shown[i]);
    }
    drawnChars_ = std::move(drawn);
    return drawnChars_;
}

// The caret before character n: at the leading edge of the character, the
// right one for a right-to-left character; past the end, at the trailing
// edge of the last one.
float CxSkinTextBox::CaretOffset(const std::u16string& shown, int n) {
    const std::vector<DrawnChar>& drawn = DrawnChars(shown);
    if (drawn.empty()) return 0.0f;
    if (n < static_cast<int>(drawn.size())) {
        const DrawnChar& c = drawn[static_cast<size_t>(n)];
        return c.rightToLeft ? c.right : c.left;
    }
    const DrawnChar& last = drawn.back();
    return last.rightToLeft ? last.left : last.right;
}

// The character drawn under x (text drawn from textLeft), and whether x is
// on its trailing half, in its own direction.
int CxSkinTextBox::DrawnCharFromX(float x, float textLeft, bool* trailing) {
    const std::vector<DrawnChar>& drawn = DrawnChars(Shown());
    *trailing = false;
    if (drawn.size() != static_cast<size_t>(editor_.Length())) return 0;
    int nearest = 0;
    float distance = -1.0f;
    for (int start = 0; start < editor_.Length(); start = editor_.NextStop(start)) {
        const DrawnChar& c = drawn[static_cast<size_t>(start)];
        const float left = textLeft + c.left, right = textLeft + c.right;
        const float away = x < left ? left - x : (x > right ? x - right : 0.0f);
        if (distance < 0 || away < distance) {
            distance = away;
            nearest = start;
        }
    }
    const DrawnChar& c = drawn[static_cast<size_t>(nearest)];
    const bool rightHalf = x > textLeft + (c.left + c.right) / 2.0f;
    *trailing = rightHalf != c.rightToLeft;
    return nearest;
}

float CxSkinTextBox::PrefixWidth(const std::u16string& shown, int n) {
    const size_t length = std::min(static_cast<size_t>(std::max(n, 0)), shown.size());
    if (length == 0) return 0.0f;
    ShownWidth(shown);  // the kept widths become those of this text
    if (prefixWidths_.empty()) prefixWidths_.assign(shown.size() + 1, std::numeric_limits<float>::quiet_NaN());
    float& width = prefixWidths_[length];
    if (std::isnan(width)) width = MeasureWidth(shown.substr(0, length));
    return width;
}

// An empty text measures nothing, so a forgotten width is that of no text.
void CxSkinTextBox::ForgetShownWidth() {
    measuredText_.clear();
    measuredWidth_ = 0.0f;
    prefixWidths_.clear();
    drawnChars_.clear();
}

float CxSkinTextBox::WholeTextLeft() {
    const float width = static_cast<float>(textRect_.right - textRect_.left);
    const float whole = ShownWidth(Shown());
    if (textAlign_ == 1) return static_cast<float>(textRect_.left) + (width - whole) / 2.0f;
    return static_cast<float>(textRect_.right) - whole;
}

float CxSkinTextBox::CaretX(int n) {
    n = std::clamp(n, 0, editor_.Length());
    const std::u16string shown = Shown();
    const float width = static_cast<float>(textRect_.right - textRect_.left);
    const bool overflow = ShownWidth(shown) >= width;
    if (!format_) {
        if (textAlign_ == 1) return static_cast<float>(textRect_.left) + width / 2.0f;
        return static_cast<float>(textAlign_ == 2 ? textRect_.right : textRect_.left);
    }
    if (ReadsRightToLeft(shown)) {
        const float left = (textAlign_ == 0 || overflow) ? static_cast<float>(textRect_.left) : WholeTextLeft();
        return left + CaretOffset(shown, n);
    }
    if (textAlign_ == 0 || overflow) {
        if (n == 0) return static_cast<float>(textRect_.left);
        return static_cast<float>(textRect_.left) + PrefixWidth(shown, n);
    }
    if (shown.empty()) {
        return textAlign_ == 1 ? static_cast<float>(textRect_.left) + width / 2.0f : static_cast<float>(textRect_.right);
    }
    return WholeTextLeft() + PrefixWidth(shown, n);
}

int CxSkinTextBox::CharFromX(float x, bool* trailing) {
    *trailing = false;
    const int length = editor_.Length();
    const float width = static_cast<float>(textRect_.right - textRect_.left);
    const float whole = ShownWidth(Shown());
    if (textAlign_ != 0 && whole < width) {
        const float left = WholeTextLeft();
        if (x < left) return 0;
        if (x > left + whole) return length;
    }
    const std::u16string shown = Shown();
    if (format_ && ReadsRightToLeft(shown) && length > 0) {
        const float left = (textAlign_ == 0 || whole >= width) ? static_cast<float>(textRect_.left) : WholeTextLeft();
        return DrawnCharFromX(x, left, trailing);
    }
    // Character by character: a surrogate pair is one glyph, never hit in halves.
    float previous = CaretX(0);
    for (int start = 0; start < length;) {
        const int end = editor_.NextStop(start);
        const float right = CaretX(end);
        if (right >= x) {
            *trailing = x > (previous + right) / 2.0f;
            return start;
        }
        previous = right;
        start = end;
    }
    return length;
}

void CxSkinTextBox::SetCaret(int n) {
    editor_.PlaceCaret(n, true);
    const int caret = editor_.Caret();
    const float width = static_cast<float>(textRect_.right - textRect_.left);
    const float caretX = CaretX(caret);
    const float scrollX = CaretX(editor_.ScrollIndex());
    if (caretX < scrollX) {
        editor_.SetScrollIndex(caret);
    } else if (caretX > scrollX + width) {
        const float target = caretX - width;
        bool trailing = false;
        int index = CharFromX(target, &trailing);
        if (CaretX(index) < target) index = editor_.NextStop(index);
        editor_.SetScrollIndex(index);
    }
}

bool CxSkinTextBox::AcceptsInput() { return IsVisible() && IsEnabled(TRUE); }

void CxSkinTextBox::RestartCaret() { caretVisible_ = TRUE; }

float CxSkinTextBox::CaretBarX(bool overflow, bool empty, float width) {
    if (textAlign_ != 0 && !overflow && !empty && editor_.ScrollIndex() == 0) return CaretX(editor_.Caret()) - 0.5f;
    float x = CaretX(editor_.Caret()) + static_cast<float>(textRect_.left) - CaretX(editor_.ScrollIndex()) - 0.5f;
    if (!overflow && textAlign_ == 1) x += width / 2.0f;
    if (!overflow && textAlign_ == 2) x += width - 2.0f;  // just inside the right edge
    return x;
}

void CxSkinTextBox::PlaceComposition(float caretX) {
    CWnd* owner = GetOwnerWnd();
    if (owner == nullptr || owner->GetSafeHwnd() == nullptr) return;
    RECT inRoot{};
    GetRectInRoot(&inRoot);
    // The caret bar's foot, in the owner window's client coordinates.
    const POINT at{inRoot.left + static_cast<LONG>(std::lround(caretX)), inRoot.top + textRect_.bottom};
    if (compositionAt_ && compositionAt_->x == at.x && compositionAt_->y == at.y) return;
    compositionAt_ = at;
    const HWND hwnd = owner->GetSafeHwnd();
    HIMC context = ImmGetContext(hwnd);
    COMPOSITIONFORM form{.dwStyle = CFS_POINT, .ptCurrentPos = at};
    ImmSetCompositionWindow(context, &form);
    ImmReleaseContext(hwnd, context);
}

void CxSkinTextBox::StartCaretTimer() {
    if (noCaret_ || caretTicker_.TimerId() != 0) return;
    CWnd* owner = GetOwnerWnd();
    if (owner == nullptr) return;
    caretTicker_.Start(owner->GetSafeHwnd(), reinterpret_cast<WPARAM>(static_cast<CLayerWnd*>(this)),
                       std::max<UINT>(1, GetCaretBlinkTime()));
}

void CxSkinTextBox::StopCaretTimer() { caretTicker_.Stop(); }

LRESULT CxSkinTextBox::OnPrivateMessage(UINT message, LPARAM lParam, int reserved) {
    if (message != SKIN_WM_CONTROL_FIRST || !caretTicker_.IsCurrent(lParam)) {
        return CxSkinCtrl::OnPrivateMessage(message, lParam, reserved);
    }
    if (focused_) {
        caretVisible_ = !caretVisible_;
        if (listener_ != nullptr) listener_->CaretTick(name_.c_str());
        RedrawBox();
    }
    return 0;
}

void CxSkinTextBox::Draw(CDC* dc, const RECT* clip) {
    if (!IsVisible()) return;
    DrawBackground(dc, clip);
    Gdiplus::Graphics graphics(dc->GetSafeHdc());
    ApplyTransform(graphics);
    graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
    const BOOL enabled = IsEnabled(TRUE);
    if (background_) {
        DrawSkinImage(graphics, background_.get(), RECT{0, 0, width_, height_}, transparency_, !enabled, FALSE, 0, 0);
    } else {
        DrawFace(graphics, enabled);
    }
    if (!font_ || !format_) {
        ResetTransform(graphics);
        return;
    }
    SetCaret(editor_.Caret());
    const float width = static_cast<float>(textRect_.right - textRect_.left);
    const std::u16string shown = Shown();
    const bool overflow = ShownWidth(shown) >= width;
    const float scrollX = CaretX(editor_.ScrollIndex());
    const Gdiplus::RectF textRect(static_cast<float>(textRect_.left), static_cast<float>(textRect_.top), width,
                                  static_cast<float>(textRect_.bottom - textRect_.top));
    graphics.SetClip(textRect);
    if (editor_.HasSelection()) {
        const float shift = overflow || textAlign_ == 0 ? static_cast<float>(textRect_.left) - scrollX : -1.0f;
        const float from = CaretX(editor_.SelectionStart()) + shift;
        const float to = CaretX(editor_.SelectionEnd()) + shift;
        const Gdiplus::SolidBrush fill{Gdiplus::Color(selectedBackColor_)};
        graphics.FillRectangle(&fill, Gdiplus::RectF(from, textRect.Y, to - from, textRect.Height));
    }
    const Gdiplus::SolidBrush brush{Gdiplus::Color(enabled ? foreColor_ : disabledForeColor_)};
    const std::u16string visible = shown.substr(static_cast<size_t>(editor_.ScrollIndex()));
    Gdiplus::StringFormat format(*format_);
    if (overflow) format.SetAlignment(Gdiplus::StringAlignmentNear);
    graphics.DrawString(visible.c_str(), static_cast<INT>(visible.size()), font_.get(), textRect, &format, &brush);
    const float caretX = CaretBarX(overflow, shown.empty(), width);
    if (focused_ && !noCaret_) PlaceComposition(caretX);
    if (focused_ && caretVisible_ && !noCaret_) {
        const float x = caretX;
        const Gdiplus::SolidBrush caret{Gdiplus::Color(caretColor_)};
        graphics.FillRectangle(&caret, Gdiplus::RectF(x, textRect.Y, 1.0f, textRect.Height));
    }
    graphics.ResetClip();
    ResetTransform(graphics);
}

void CxSkinTextBox::SetBorderColor(Gdiplus::ARGB color) {
    borderColor_ = color;
    hasBorder_ = TRUE;
}

// Faded as an image would be: by the transparency, and to 0.4 when disabled.
void CxSkinTextBox::DrawFace(Gdiplus::Graphics& graphics, BOOL enabled) {
    const double opacity = (enabled ? 1.0 : 0.4) * (100 - std::clamp(transparency_, 0, 100)) / 100.0;
    const auto faded = [opacity](Gdiplus::ARGB color) {
        const auto alpha = static_cast<Gdiplus::ARGB>((color >> 24) * opacity + 0.5);
        return Gdiplus::Color((alpha << 24) | (color & 0x00FFFFFF));
    };
    if (hasBackColor_) {
        const Gdiplus::SolidBrush fill(faded(backColor_));
        graphics.FillRectangle(&fill, 0, 0, width_, height_);
    }
    if (hasBorder_ && width_ > 0 && height_ > 0) {
        const Gdiplus::Pen pen(faded(borderColor_), 1.0f);
        graphics.DrawRectangle(&pen, 0, 0, width_ - 1, height_ - 1);
    }
}

void CxSkinTextBox::HandleMouse(MouseEvent event, CPoint point) {
    const float x = static_cast<float>(point.x) + CaretX(editor_.ScrollIndex()) - static_cast<float>(textRect_.left);
    switch (event) {
        case MouseEvent::LeftDown: {
            selecting_ = TRUE;
            bool trailing = false;
            int index = CharFromX(x, &trailing);
            if (trailing) index = editor_.NextStop(index);
            editor_.PlaceCaret(index, false);
            SetCaret(index);
            RestartCaret();
            break;
        }
        case MouseEvent::Move:
            if (selecting_) {
                bool trailing = false;
                int index = CharFromX(x, &trailing);
                if (trailing) index = editor_.NextStop(index);
                SetCaret(index);
            }
            break;
        case MouseEvent::LeftUp: selecting_ = FALSE; break;
        case MouseEvent::DoubleClick: editor_.SelectAll(); break;
        case MouseEvent::RightDown: menuPending_ = TRUE; break;
        case MouseEvent::RightUp:
            if (!hintText_.empty() && editor_.Text() == hintText_) SetText(u"", TRUE);
            RequestContextMenu(POINT{point.x, point.y});
            break;
    }
}

void CxSkinTextBox::RequestContextMenu(POINT point) {
    menuPending_ = TRUE;
    menuPoint_ = point;
    if (listener_ != nullptr) listener_->ContextMenu(name_.c_str());
    menuPending_ = FALSE;
}

void CxSkinTextBox::LeftButtonEvent(MouseEvent event, CPoint point) {
    SetHandCursor(TRUE);
    if (!noCaret_) StopCaretTimer();
    HandleMouse(event, point);
    RedrawBox();
    RestartCaret();
    if (!noCaret_ && focused_) StartCaretTimer();
}

void CxSkinTextBox::OnLButtonDown(UINT flags, CPoint point) {
    if (readOnly_) return;
    CxSkinCtrl::OnLButtonDown(flags, point);  // focus and capture first: the press edits a focused box
    LeftButtonEvent(MouseEvent::LeftDown, point);
}

void CxSkinTextBox::OnMouseMove(UINT flags, CPoint point) {
    if (readOnly_) return;
    if (selecting_) LeftButtonEvent(MouseEvent::Move, point);
    else SetHandCursor(TRUE);
    CxSkinCtrl::OnMouseMove(flags, point);
}

void CxSkinTextBox::OnLButtonUp(UINT flags, CPoint point) {
    if (readOnly_) return;
    LeftButtonEvent(MouseEvent::LeftUp, point);
    CxSkinCtrl::OnLButtonUp(flags, point);
}

void CxSkinTextBox::OnLButtonDblClk(UINT flags, CPoint point) {
    if (readOnly_) return;
    LeftButtonEvent(MouseEvent::DoubleClick, point);
    CxSkinCtrl::OnLButtonDblClk(flags, point);
}

void CxSkinTextBox::OnRButtonDown(UINT, CPoint point) {
    if (readOnly_) return;
    HandleMouse(MouseEvent::RightDown, point);
}

void CxSkinTextBox::OnRButtonUp(UINT, CPoint point) {
    if (readOnly_) return;
    HandleMouse(MouseEvent::RightUp, point);
}

void CxSkinTextBox::OnMouseOut() {
    SetHandCursor(FALSE);
    CxSkinCtrl::OnMouseOut();
}

void CxSkinTextBox::SetFocus() {
    if (focused_) return;
    CxSkinCtrl::SetFocus();
    focused_ = TRUE;
    compositionAt_.reset();  // another box may have placed it since
    const BOOL fromMenu = std::exchange(fromMenuCommand_, FALSE);
    if (clearText_ && !fromMenu) SetText(u"", FALSE);
    if (!hintText_.empty() && editor_.Text() == hintText_) SetText(u"", FALSE);
    if (!noCaret_) {
        RestartCaret();
        StartCaretTimer();
    }
    RedrawBox();
}

void CxSkinTextBox::KillFocus() {
    StopCaretTimer();
    caretVisible_ = FALSE;
    focused_ = FALSE;
    CxSkinCtrl::KillFocus();
    RedrawBox();
}

void CxSkinTextBox::OnKillFocus() {
    StopCaretTimer();
    caretVisible_ = FALSE;
    focused_ = FALSE;
    if (!menuPending_) {
        editor_.PlaceCaret(0, false);
        // The hint comes back before the listener hears of the focus loss.
        if (!hintText_.empty() && editor_.Length() == 0) SetText(hintText_.c_str(), FALSE);
    }
    if (listener_ != nullptr) listener_->FocusLost(name_.c_str(), editor_.Text().c_str());
    RedrawBox();
}

BOOL CxSkinTextBox::PreTranslateMessage(MSG* msg) {
    if (readOnly_) return TRUE;
    if (!noCaret_) StopCaretTimer();
    bool handled = false;
    if (msg->message == WM_KEYDOWN) {
        handled = HandleKeyDown(static_cast<UINT>(msg->wParam));
        if (handled) RedrawBox();
    } else if (msg->message == WM_CHAR) {
        handled = HandleCharacter(static_cast<WCHAR>(msg->wParam));
    } else if (msg->message == WM_IME_COMPOSITION && (msg->lParam & GCS_RESULTSTR) != 0) {
        handled = HandleImeResult();
    }
    if (!noCaret_) {
        RestartCaret();
        if (focused_) StartCaretTimer();
    }
    return handled ? TRUE : FALSE;
}

bool CxSkinTextBox::HandleKeyDown(UINT key) {
    if (!AcceptsInput()) return false;
    const bool shift = KeyHeld(VK_SHIFT);
    const bool control = KeyHeld(VK_CONTROL);
    struct Navigation {
        UINT key;
        CTextBoxEditor::Move plain;
        CTextBoxEditor::Move withControl;
    };
    constexpr Navigation kNavigation[] = {
        {VK_END, CTextBoxEditor::Move::End, CTextBoxEditor::Move::End},
        {VK_HOME, CTextBoxEditor::Move::Home, CTextBoxEditor::Move::Home},
        {VK_LEFT, CTextBoxEditor::Move::Left, CTextBoxEditor::Move::Home},
        {VK_RIGHT, CTextBoxEditor::Move::Right, CTextBoxEditor::Move::End},
    };
    for (const Navigation& row : kNavigation) {
        if (row.key != key) continue;
        editor_.MoveCaret(control ? row.withControl : row.plain, shift);
        SetCaret(editor_.Caret());
        RestartCaret();
        return true;
    }
    switch (key) {
        case VK_RETURN: {
            if (listener_ == nullptr) return true;
            std::u16string text = editor_.Text();
            // Natural numbers lose their leading zeros in what Enter reports (007 is 7, 000 is 0).
            if (natural_) {
                const size_t zeros = std::min(text.find_first_not_of(u'0'), text.size() - 1);
                if (text.size() > 1) text.erase(0, zeros);
            }
            listener_->Enter(name_.c_str(), text.c_str());
            return true;
        }
        case VK_UP:
        case VK_DOWN: return true;
        case VK_INSERT:
            if (control) Copy();
            else if (shift) Paste();
            return false;
        case VK_DELETE:
            editor_.Delete();
            RestartCaret();
            return true;
        case VK_APPS: {
            if (!hintText_.empty() && editor_.Text() == hintText_) SetText(u"", FALSE);
            RequestContextMenu(POINT{width_ / 2, height_ / 2});
            return true;
        }
        default: return false;
    }
}

bool CxSkinTextBox::HandleCharacter(WCHAR character) {
    if (!AcceptsInput()) return false;
    if (character >= 1 && character <= kLastCommand) {
        switch (character) {
            case kCtrlA: editor_.SelectAll(); break;
            case kCtrlC: Copy(); break;
            case kCtrlX:
                Copy();
                if (!password_) editor_.DeleteSelection();
                break;
            case kBackspace: editor_.Backspace(); break;
            case kEnter: HandleKeyDown(VK_RETURN); break;
            case kCtrlV: Paste(); break;
            default: break;
        }
        SetCaret(editor_.Caret());
        RedrawBox();
        return true;
    }
    if (readOnly_) return true;
    if (editor_.TypeCharacter(character)) {
        SetCaret(editor_.Caret());
        RestartCaret();
        RedrawBox();
    }
    return true;
}

bool CxSkinTextBox::HandleImeResult() {
    if (!AcceptsInput()) return false;
    CWnd* owner = GetOwnerWnd();
    const HWND hwnd = owner != nullptr ? owner->GetSafeHwnd() : nullptr;
    HIMC context = ImmGetContext(hwnd);
    if (context == nullptr) return false;
    // Ask the size, then read exactly that: the result is not terminated.
    const LONG bytes = ImmGetCompositionStringW(context, GCS_RESULTSTR, nullptr, 0);
    std::u16string result;
    if (bytes > 0) {
        std::vector<char16_t> buffer(static_cast<size_t>(bytes) / sizeof(char16_t) + 1, u'\0');
        const LONG read = ImmGetCompositionStringW(context, GCS_RESULTSTR, buffer.data(),
                                                   static_cast<DWORD>(buffer.size() * sizeof(char16_t)));
        if (read > 0) {
            const size_t units = std::min(buffer.size(), static_cast<size_t>(read) / sizeof(char16_t));
            result.assign(buffer.data(), units);
        }
    }
    ImmReleaseContext(hwnd, context);
    if (!readOnly_ && editor_.InsertImeResult(result)) {
        SetCaret(editor_.Caret());
        RedrawBox();
    }
    return true;
}

void CxSkinTextBox::Copy() {
    if (!editor_.HasSelection() || password_) return;  // a password never reaches the clipboard
    CWnd* owner = GetOwnerWnd();
    if (!OpenClipboard(owner != nullptr ? owner->GetSafeHwnd() : nullptr)) return;
    EmptyClipboard();
    const std::u16string selected = editor_.SelectedText();
    const SIZE_T bytes = (selected.size() + 1) * sizeof(char16_t);
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* target = GlobalLock(memory)) {
            std::memcpy(target, selected.c_str(), bytes);
            GlobalUnlock(memory);
            if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
        } else {
            GlobalFree(memory);
        }
    }
    CloseClipboard();
}

bool CxSkinTextBox::Paste() {
    if (readOnly_) return false;
    CWnd* owner = GetOwnerWnd();
    if (!OpenClipboard(owner != nullptr ? owner->GetSafeHwnd() : nullptr)) return false;
    std::u16string text;
    bool read = false;
    if (HANDLE memory = GetClipboardData(CF_UNICODETEXT)) {
        const SIZE_T size = GlobalSize(memory);
        if (const auto* source = static_cast<const char16_t*>(GlobalLock(memory))) {
            // The block's own size bounds the read; the text ends at its first NUL.
            const size_t units = size / sizeof(char16_t);
            size_t length = 0;
            while (length < units && source[length] != u'\0') ++length;
            text.assign(source, length);
            GlobalUnlock(memory);
            read = true;
        }
    }
    CloseClipboard();
    if (!read || !editor_.Paste(text)) return false;
    SetCaret(editor_.Caret());
    return true;
}

BOOL CxSkinTextBox::DoMenuCommand(LPCWSTR item) {
    const std::u16string command = item != nullptr ? item : u"";
    BOOL result = TRUE;
    if (command == u"TextBox_Cut") {
        result = editor_.HasSelection() && !password_;
        if (result) {
            Copy();
            editor_.DeleteSelection();
        }
    } else if (command == u"TextBox_Copy") {
        result = editor_.HasSelection();
        Copy();
    } else if (command == u"TextBox_Paste") {
        result = Paste();
    } else if (command == u"TextBox_Delete") {
        result = editor_.DeleteSelection();
    } else if (command == u"TextBox_SelectAll") {
        editor_.SelectAll();
    }
    // The focus comes back without the clear-text action.
    fromMenuCommand_ = TRUE;
    SetFocus();
    fromMenuCommand_ = FALSE;
    RestartCaret();
    RedrawBox();
    return result;
}
