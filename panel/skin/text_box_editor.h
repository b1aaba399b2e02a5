#pragma once
// The text box's editing, apart from its drawing and input plumbing: the
// text, caret, anchor and first visible character, the number filters, the
// length limit, and every edit the keys, the clipboard and the input method
// make. Positions are UTF-16 units (0..length); the selection is
// [min(caret, anchor), max(caret, anchor)). A surrogate pair is one
// character: no position, step, deletion or cut ever falls between its
// halves, since text saved with a lone half is corrupted.
//
// Every edit checks its bounds first: Backspace at 0 and Delete at the end
// change nothing, a paste or typed character is measured against the limit
// with the selection it replaces taken out, and a cut to the limit never
// splits a surrogate pair.
#include <string>

enum class TextFilter { None, Number, Natural };

class CTextBoxEditor {
public:
    // A text this long or longer is refused whole; an edit never grows past it.
    static constexpr size_t kMaxCapacity = 0xFFFF;

    const std::u16string& Text() const { return text_; }
    int Length() const { return static_cast<int>(text_.size()); }
    int Caret() const { return caret_; }
    int Anchor() const { return anchor_; }
    int ScrollIndex() const { return scrollIndex_; }
    // Clamped to the text and moved off the middle of a pair, to its start.
    void SetScrollIndex(int index);
    // The position one character after or before `index`: a pair is stepped
    // over whole.
    int NextStop(int index) const;
    int PreviousStop(int index) const;
    bool HasSelection() const { return caret_ != anchor_; }
    int SelectionStart() const { return caret_ < anchor_ ? caret_ : anchor_; }
    int SelectionEnd() const { return caret_ < anchor_ ? anchor_ : caret_; }
    std::u16string SelectedText() const;

    void SetFilter(TextFilter filter) { filter_ = filter; }
    TextFilter Filter() const { return filter_; }
    void SetMaxLength(int maxLength) { maxLength_ = maxLength; }
    int MaxLength() const { return maxLength_; }
    void SetPasteFilter(bool on) { pasteFilter_ = on; }
    bool Admits(char16_t c) const;
    bool AdmitsAll(const std::u16string& text) const;

    // Refuses (false, nothing changed) a text of 65534 units or more or one
    // the filter refuses; else replaces the text, caret, anchor and scroll at 0.
    bool SetText(const std::u16string& text);

    // Navigation: the caret moves, the anchor follows unless extending.
    enum class Move { Home, End, Left, Right };
    void MoveCaret(Move move, bool extend);
    // Places the caret (clamped to the text, at the start of a pair it would
    // split); the anchor follows unless extending.
    void PlaceCaret(int index, bool extend);
    void SelectAll();

    // Removes the selection; the caret and anchor go to its start.
    bool DeleteSelection();
    bool Backspace();
    bool Delete();
    // A typed character: filtered, then it replaces the selection within the
    // limit. A high surrogate waits for the low one that follows it and
    // both go in as one; a half without its partner is dropped.
    bool TypeCharacter(char16_t c);
    // Pasted text: refused whole for control characters, quotes or
    // backslashes (with the paste filter on; the scan ends at a NUL), for
    // a character the number filter refuses, a lone surrogate, or when it
    // would pass the limit.
    bool Paste(std::u16string text);
    // An input-method result: refused whole by the number filter or for a
    // lone surrogate, else cut
    // to what the limit leaves (a surrogate pair is kept whole or left out)
    // and inserted at the caret; the selection stays in the text.
    bool InsertImeResult(const std::u16string& text);

private:
    bool Insert(const std::u16string& text);
    bool FitsLimit(size_t added, size_t removed) const;
    int Snap(int index) const;

    std::u16string text_;
    int caret_ = 0;
    int anchor_ = 0;
    int scrollIndex_ = 0;
    int maxLength_ = 100;
    TextFilter filter_ = TextFilter::None;
    bool pasteFilter_ = true;
    char16_t pendingHigh_ = u'\0';  // a typed high surrogate waiting for its low half
};
