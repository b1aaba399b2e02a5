#include "panel/skin/text_box_editor.h"

#include <algorithm>

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// What a paste refuses: tab, line feed, carriage return, bell, backspace,
// form feed, vertical tab, apostrophe and backslash.
bool RefusedInPaste(char16_t c) {
    constexpr char16_t kRefused[] = {u'\t', u'\n', u'\r', u'\a', u'\b', u'\f', u'\v', u'\'', u'\\'};
    return std::find(std::begin(kRefused), std::end(kRefused), c) != std::end(kRefused);
}

}  // namespace

void CTextBoxEditor::SetScrollIndex(int index) { scrollIndex_ = std::clamp(index, 0, Length()); }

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
    return true;
}

void CTextBoxEditor::PlaceCaret(int index, bool extend) {
    caret_ = std::clamp(index, 0, Length());
    if (!extend) anchor_ = caret_;
}

void CTextBoxEditor::MoveCaret(Move move, bool extend) {
    switch (move) {
        case Move::Home: PlaceCaret(0, extend); break;
        case Move::End: PlaceCaret(Length(), extend); break;
        case Move::Left: PlaceCaret(caret_ - 1, extend); break;
        case Move::Right: PlaceCaret(caret_ + 1, extend); break;
    }
}

void CTextBoxEditor::SelectAll() {
    anchor_ = 0;
    caret_ = Length();
}

bool CTextBoxEditor::DeleteSelection() {
    if (!HasSelection()) return false;
    const int start = SelectionStart();
    text_.erase(static_cast<size_t>(start), static_cast<size_t>(SelectionEnd() - start));
    caret_ = anchor_ = start;
    scrollIndex_ = std::min(scrollIndex_, Length());
    return true;
}

bool CTextBoxEditor::Backspace() {
    if (DeleteSelection()) return true;
    if (caret_ <= 0) return false;
    text_.erase(static_cast<size_t>(caret_ - 1), 1);
    anchor_ = --caret_;
    scrollIndex_ = std::max(0, scrollIndex_ - 1);
    return true;
}

bool CTextBoxEditor::Delete() {
    if (DeleteSelection()) return true;
    if (caret_ >= Length()) return false;
    text_.erase(static_cast<size_t>(caret_), 1);
    anchor_ = caret_;
    scrollIndex_ = std::max(0, scrollIndex_ - 1);
    return true;
}

bool CTextBoxEditor::FitsLimit(size_t added, size_t removed) const {
    const long long total = static_cast<long long>(text_.size()) - static_cast<long long>(removed) + static_cast<long long>(added);
    return total <= maxLength_ && total < static_cast<long long>(kMaxCapacity);
}

bool CTextBoxEditor::Insert(const std::u16string& text) {
    if (text_.size() + text.size() >= kMaxCapacity) return false;
    text_.insert(static_cast<size_t>(caret_), text);
    caret_ += static_cast<int>(text.size());
    anchor_ = caret_;
    return true;
}

bool CTextBoxEditor::TypeCharacter(char16_t c) {
    if (!Admits(c)) return false;
    if (!FitsLimit(1, static_cast<size_t>(SelectionEnd() - SelectionStart()))) return false;
    DeleteSelection();
    return Insert(std::u16string(1, c));
}

bool CTextBoxEditor::Paste(std::u16string text) {
    text.resize(std::min(text.size(), text.find(u'\0')));
    if (pasteFilter_ && std::any_of(text.begin(), text.end(), RefusedInPaste)) return false;
    if (!AdmitsAll(text)) return false;
    if (!FitsLimit(text.size(), static_cast<size_t>(SelectionEnd() - SelectionStart()))) return false;
    DeleteSelection();
    return Insert(text);
}

bool CTextBoxEditor::InsertImeResult(const std::u16string& text) {
    if (text.empty() || !AdmitsAll(text)) return false;
    const long long room = std::max<long long>(0, static_cast<long long>(maxLength_) - Length());
    size_t take = static_cast<size_t>(std::min<long long>(room, static_cast<long long>(text.size())));
    if (take > 0 && take < text.size() && IsHighSurrogate(text[take - 1])) --take;  // never half a pair
    if (take == 0) return false;
    return Insert(text.substr(0, take));
}
