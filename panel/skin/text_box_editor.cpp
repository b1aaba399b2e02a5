#include "panel/skin/text_box_editor.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Where the character starting at unit i ends: a surrogate pair is one
// character of two units, anything else (a lone half too) one unit.
size_t CharacterEnd(std::u16string_view text, size_t i) {
    return i + 1 < text.size() && IsHighSurrogate(text[i]) && IsLowSurrogate(text[i + 1]) ? i + 2 : i + 1;
}

// A half of a pair without its partner: text that would be stored corrupted.
bool HasLoneHalf(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); i = CharacterEnd(text, i)) {
        if (CharacterEnd(text, i) == i + 1 && (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i]))) return true;
    }
    return false;
}

// What a paste refuses: tab, line feed, carriage return, bell, backspace,
// form feed, vertical tab, apostrophe and backslash.
bool RefusedInPaste(char16_t c) {
    constexpr char16_t kRefused[] = {u'\t', u'\n', u'\r', u'\a', u'\b', u'\f', u'\v', u'\'', u'\\'};
    return std::find(std::begin(kRefused), std::end(kRefused), c) != std::end(kRefused);
}

}  // namespace

int CTextBoxEditor::Snap(int index) const {
    const int at = std::clamp(index, 0, Length());
    if (at > 0 && at < Length() && CharacterEnd(text_, static_cast<size_t>(at - 1)) > static_cast<size_t>(at)) return at - 1;
    return at;
}

int CTextBoxEditor::NextStop(int index) const {
    const int at = Snap(index);
    return at >= Length() ? at : static_cast<int>(CharacterEnd(text_, static_cast<size_t>(at)));
}

int CTextBoxEditor::PreviousStop(int index) const {
    const int at = Snap(index);
    return at <= 0 ? 0 : Snap(at - 1);
}

void CTextBoxEditor::SetScrollIndex(int index) { scrollIndex_ = Snap(index); }

std::u16string CTextBoxEditor::SelectedText() const {
    return text_.substr(static_cast<size_t>(SelectionStart()), static_cast<size_t>(SelectionEnd() - SelectionStart()));
}

bool CTextBoxEditor::Admits(char16_t c) const {
    switch (filter_) {
        case TextFilter::Number: return IsDigit(c) || c == u'-' || c == u'.';
        case TextFilter::Natural: return IsDigit(c);
        case TextFilter::None: return true;
    }
    return true;
}

bool CTextBoxEditor::AdmitsAll(const std::u16string& text) const {
    return std::all_of(text.begin(), text.end(), [this](char16_t c) { return Admits(c); });
}

bool CTextBoxEditor::SetText(const std::u16string& text) {
    if (text.size() >= kMaxCapacity - 1 || !AdmitsAll(text)) return false;
    text_ = text;
    caret_ = anchor_ = scrollIndex_ = 0;
    pendingHigh_ = u'\0';
    return true;
}

void CTextBoxEditor::PlaceCaret(int index, bool extend) {
    caret_ = Snap(index);
    if (!extend) anchor_ = caret_;
}

void CTextBoxEditor::MoveCaret(Move move, bool extend) {
    switch (move) {
        case Move::Home: PlaceCaret(0, extend); break;
        case Move::End: PlaceCaret(Length(), extend); break;
        case Move::Left: PlaceCaret(PreviousStop(caret_), extend); break;
        case Move::Right: PlaceCaret(NextStop(caret_), extend); break;
    }
}

void CTextBoxEditor::SelectAll() {
    anchor_ = 0;
    caret_ = Length();
}

bool CTextBoxEditor::DeleteSelection() {
    if (!HasSelection()) return false;
    const int start = SelectionStart();
    const int end = SelectionEnd();
    text_.erase(static_cast<size_t>(start), static_cast<size_t>(end - start));
    // Lone halves from a stored text may meet as a pair: the caret stays off its middle.
    caret_ = anchor_ = Snap(start);
    // The first visible character moves back with what was taken out left of it.
    if (scrollIndex_ > start) scrollIndex_ -= std::min(scrollIndex_, end) - start;
    SetScrollIndex(scrollIndex_);
    return true;
}

bool CTextBoxEditor::Backspace() {
    if (DeleteSelection()) return true;
    if (caret_ <= 0) return false;
    const int from = PreviousStop(caret_);
    text_.erase(static_cast<size_t>(from), static_cast<size_t>(caret_ - from));
    caret_ = anchor_ = Snap(from);
    SetScrollIndex(PreviousStop(scrollIndex_));
    return true;
}

bool CTextBoxEditor::Delete() {
    if (DeleteSelection()) return true;
    if (caret_ >= Length()) return false;
    text_.erase(static_cast<size_t>(caret_), static_cast<size_t>(NextStop(caret_) - caret_));
    caret_ = anchor_ = Snap(caret_);
    SetScrollIndex(PreviousStop(scrollIndex_));
    return true;
}

bool CTextBoxEditor::FitsLimit(size_t added, size_t removed) const {
    const long long total = static_cast<long long>(text_.size()) - static_cast<long long>(removed) + static_cast<long long>(added);
    return total <= maxLength_ && total < static_cast<long long>(kMaxCapacity);
}

bool CTextBoxEditor::Insert(const std::u16string& text) {
    if (text_.size() + text.size() >= kMaxCapacity) return false;
    text_.insert(static_cast<size_t>(caret_), text);
    // Text put in left of the first visible character moves it along: the
    // same character stays first, never the middle of a pair the index
    // would otherwise land in.
    if (caret_ < scrollIndex_) SetScrollIndex(scrollIndex_ + static_cast<int>(text.size()));
    caret_ += static_cast<int>(text.size());
    anchor_ = caret_;
    return true;
}

bool CTextBoxEditor::TypeCharacter(char16_t c) {
    // A character beyond the basic plane comes as its high half, then its
    // low half: the high half waits for its partner, and a half that comes
    // without one is dropped rather than stored as broken text.
    const char16_t high = std::exchange(pendingHigh_, u'\0');
    if (IsHighSurrogate(c)) {
        pendingHigh_ = c;
        return false;
    }
    std::u16string typed(1, c);
    if (IsLowSurrogate(c)) {
        if (high == u'\0') return false;
        typed.insert(typed.begin(), high);
    }
    if (!AdmitsAll(typed)) return false;
    if (!FitsLimit(typed.size(), static_cast<size_t>(SelectionEnd() - SelectionStart()))) return false;
    DeleteSelection();
    return Insert(typed);
}

bool CTextBoxEditor::Paste(std::u16string text) {
    text.resize(std::min(text.size(), text.find(u'\0')));
    if (pasteFilter_ && std::any_of(text.begin(), text.end(), RefusedInPaste)) return false;
    if (!AdmitsAll(text) || HasLoneHalf(text)) return false;
    if (!FitsLimit(text.size(), static_cast<size_t>(SelectionEnd() - SelectionStart()))) return false;
    DeleteSelection();
    return Insert(text);
}

bool CTextBoxEditor::InsertImeResult(const std::u16string& text) {
    if (text.empty() || !AdmitsAll(text) || HasLoneHalf(text)) return false;
    const long long room = std::max<long long>(0, static_cast<long long>(maxLength_) - Length());
    size_t take = static_cast<size_t>(std::min<long long>(room, static_cast<long long>(text.size())));
    if (take > 0 && take < text.size() && IsHighSurrogate(text[take - 1])) --take;  // never half a pair
    if (take == 0) return false;
    return Insert(text.substr(0, take));
}
