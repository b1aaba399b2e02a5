#pragma once
// CxSkinTextBox: the single-line edit box. A windowless control that keeps
// its text in an editor (caret, selection, filters, limit), draws it with
// GDI+ over an optional background image with a blinking caret, scrolls it
// sideways, and takes keys, characters and input-method results from its
// dialog's PreTranslateMessage while it has the focus. Enter, the context
// menu request, caret ticks and focus loss go to its listener, all on the
// UI thread: the blink timer only posts to the owner window.
//
// A password box shows U+25CF for every character and never puts its text
// on the clipboard.
//
// Without a background image the box fills itself with the skin's
// background colour and draws a 1-pixel frame in its border colour when the
// skin gives one: an empty box must show a person where to type, and a
// field drawn in its dialog's colour shows only its caret.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panel/framework/skin_listeners.h"
#include "panel/skin/control_ticker.h"
#include "panel/skin/ix_skin_text_box.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/skin/text_box_editor.h"

class CxSkinTextBox : public CxSkinCtrl, public virtual IxSkinTextBox {
    DECLARE_DYNAMIC(CxSkinTextBox)
public:
    static constexpr char16_t kPasswordMask = 0x25CF;

    CxSkinTextBox() = default;
    ~CxSkinTextBox() override;  // the blink timer stops before anything goes

    // IxSkinObject: the size of the background image for a size of 0, the
    // text rectangle, the font, the hint, the listener.
    BOOL Create() override;
    using CxSkinCtrl::Create;

    // IxSkinTextBox
    void SetText(LPCWSTR text, BOOL redraw) override;
    void SetText(LPCWSTR text) override { SetText(text, FALSE); }
    std::u16string GetText() override { return editor_.Text(); }
    BOOL SetBackgroundImage(LPCWSTR path) override;
    BOOL SetReadOnly(int readOnly) override;
    void SetNumberOnly(int numberOnly) override;
    void SetNatural(int natural) override;
    void SetPassword(int password) override;
    void SetMaxLength(int maxLength) override { editor_.SetMaxLength(maxLength); }
    void SetInputHintText(LPCWSTR text) override { hintText_ = text != nullptr ? text : u""; }
    void SetSelectedBackColor(Gdiplus::ARGB color) override { selectedBackColor_ = color; }
    void SetCaretColor(Gdiplus::ARGB color) override { caretColor_ = color; }
    BOOL DoMenuCommand(LPCWSTR item) override;
    BOOL HasSelection() override { return editor_.HasSelection(); }
    BOOL CanPaste() override;
    BOOL HasText() override;
    POINT GetCaretPoint() override { return menuPoint_; }
    void SetClearText(int clearText) override { clearText_ = clearText; }
    // The frame's colour, as the markup gives it; no frame until it does.
    void SetBorderColor(Gdiplus::ARGB color);

    // The dialog offers the focused box its keyboard and input-method
    // messages; TRUE when the box took the message.
    BOOL PreTranslateMessage(MSG* msg) override;

    // Layer operations.
    void Draw(CDC* dc, const RECT* clip) override;
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnRButtonDown(UINT flags, CPoint point) override;
    void OnMouseMove(UINT flags, CPoint point) override;
    void OnLButtonUp(UINT flags, CPoint point) override;
    void OnLButtonDblClk(UINT flags, CPoint point) override;
    void OnRButtonUp(UINT flags, CPoint point) override;
    void OnMouseOut() override;
    void OnKillFocus() override;
    void SetFocus() override;
    void KillFocus() override;
    void DestroyChildren() override;
    LRESULT OnPrivateMessage(UINT message, LPARAM lParam, int reserved) override;

    // The x of the caret after the first n characters (control-local), and
    // the character under x with whether x lies on its trailing half.
    float CaretX(int n);
    // The x where the caret bar is drawn (control-local), for the text as
    // shown, its width and whether it overflows textRect.
    float CaretBarX(bool overflow, bool empty, float width);
    int CharFromX(float x, bool* trailing);

    // State for tests and the handlers.
    const CTextBoxEditor& Editor() const { return editor_; }
    BOOL IsFocused() const { return focused_; }
    BOOL IsHintShown() const { return hintShown_; }
    BOOL IsCaretVisible() const { return caretVisible_; }
    UINT GetCaretTimerId() const { return caretTicker_.TimerId(); }
    RECT GetTextRect() const { return textRect_; }
    BOOL IsMenuPending() const { return menuPending_; }

private:
    enum class MouseEvent { LeftDown, Move, LeftUp, DoubleClick, RightDown, RightUp };
    void HandleMouse(MouseEvent event, CPoint point);
    void LeftButtonEvent(MouseEvent event, CPoint point);
    bool HandleKeyDown(UINT key);
    bool HandleCharacter(WCHAR character);
    bool HandleImeResult();
    void LayoutTextRect();
    void RestartCaret();
    // Tells the owner window's input method where the caret is, so that a
    // composition shows beside it; only when it moved or the focus came.
    void PlaceComposition(float caretX);
    void StartCaretTimer();
    void StopCaretTimer();
    bool AcceptsInput();
    // The skin's colour and frame under the text, where no image is.
    void DrawFace(Gdiplus::Graphics& graphics, BOOL enabled);
    bool MakeFont(bool italic);
    bool ApplyText(const std::u16string& text);
    // Moves the caret and scrolls so that it shows.
    void SetCaret(int n);
    void Copy();
    bool Paste();
    void RequestContextMenu(POINT point);
    void RedrawBox() { CxSkinCtrl::Redraw(FALSE); }
    // What the box shows: the text, or the mask for a password.
    std::u16string Shown() const;
    float MeasureWidth(const std::u16string& text);
    // The width of `shown` (what the box shows now), measured again only when
    // the text or the font changed: placing the caret by a point asks it once
    // for every character.
    float ShownWidth(const std::u16string& shown);
    // The width of the first n characters of `shown`, kept like the whole
    // width: the caret, the scroll and the selection each measure a prefix
    // on every redraw, and placing the caret by a point measures them all.
    float PrefixWidth(const std::u16string& shown, int n);
    void ForgetShownWidth();
    float WholeTextLeft();
    // Text with right-to-left characters is drawn in reading order, not in
    // the order it is typed: a caret's place is then read from where each
    // character is drawn, not from the width of the characters before it.
    struct DrawnChar {
        float left = 0, right = 0;
        bool rightToLeft = false;
    };
    const std::vector<DrawnChar>& DrawnChars(const std::u16string& shown);
    float CaretOffset(const std::u16string& shown, int n);
    int DrawnCharFromX(float x, float textLeft, bool* trailing);

    CTextBoxEditor editor_;
    std::u16string hintText_;
    BOOL hintShown_ = FALSE;
    IxSkinTextBoxListener* listener_ = nullptr;
    std::unique_ptr<Gdiplus::Font> font_;
    std::unique_ptr<Gdiplus::StringFormat> format_;
    std::unique_ptr<Gdiplus::Bitmap> background_;
    // Measuring draws nothing: one 1-pixel surface and its graphics serve
    // every measure (a caret placement measures the text many times).
    std::unique_ptr<Gdiplus::Bitmap> measureSurface_;
    std::unique_ptr<Gdiplus::Graphics> measureGraphics_;
    std::u16string measuredText_;
    float measuredWidth_ = 0.0f;
    std::vector<float> prefixWidths_;  // of measuredText_, by length; NaN: not measured yet
    std::vector<DrawnChar> drawnChars_;  // of measuredText_, by UTF-16 index, when it reads right to left
    int readOnly_ = 0;
    int password_ = 0;
    int numberOnly_ = 0;
    int natural_ = 0;
    int borderWidth_ = 2;
    int textInset_ = 1;
    BOOL caretVisible_ = TRUE;
    Gdiplus::ARGB selectedBackColor_ = 0xFF96B5DA;
    Gdiplus::ARGB caretColor_ = 0xFF000000;
    Gdiplus::ARGB borderColor_ = 0;
    BOOL hasBorder_ = FALSE;
    BOOL selecting_ = FALSE;
    BOOL noCaret_ = FALSE;
    BOOL menuPending_ = FALSE;
    BOOL focused_ = FALSE;
    BOOL fromMenuCommand_ = FALSE;
    RECT textRect_{};
    POINT menuPoint_{};
    std::optional<POINT> compositionAt_;  // as last told to the input method, while focused
    int clearText_ = 0;
    bool created_ = false;
    CControlTicker caretTicker_;
};
