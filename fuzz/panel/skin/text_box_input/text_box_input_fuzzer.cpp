// Any script of edits into the text box's editor: the first bytes set the
// limit and the filter, then each command byte takes its argument from what
// follows (characters, clipboard or input-method text as UTF-16, caret
// places). Caret, anchor and scroll index always stay inside the text, and
// no edit but SetText (which the limit does not bind) grows the text past
// the limit.
#include <cstdint>
#include <climits>
#include <cstddef>
#include <string>

#include "panel/skin/text_box_editor.h"

namespace {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    char16_t Unit() { return static_cast<char16_t>(Byte() | (Byte() << 8)); }
    std::u16string Text() {
        std::u16string text(Byte() % 24, u'\0');
        for (char16_t& c : text) c = Unit();
        return text;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

void Check(const CTextBoxEditor& editor, std::size_t lengthBefore) {
    const int length = editor.Length();
    if (editor.Caret() < 0 || editor.Caret() > length) __builtin_trap();
    if (editor.Anchor() < 0 || editor.Anchor() > length) __builtin_trap();
    if (editor.ScrollIndex() < 0 || editor.ScrollIndex() > length) __builtin_trap();
    if (static_cast<std::size_t>(length) > lengthBefore && length > editor.MaxLength()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    CTextBoxEditor editor;
    editor.SetMaxLength(in.Byte() % 40);
    editor.SetFilter(static_cast<TextFilter>(in.Byte() % 3));
    editor.SetPasteFilter((in.Byte() & 1) != 0);
    using Move = CTextBoxEditor::Move;
    while (!in.Empty()) {
        std::size_t before = editor.Text().size();
        const int op = in.Byte() % 12;
        if (op == 10) before = SIZE_MAX;  // SetText is not bound by the limit
        switch (op) {
            case 0: editor.TypeCharacter(in.Unit()); break;
            case 1: editor.Paste(in.Text()); break;
            case 2: editor.InsertImeResult(in.Text()); break;
            case 3: editor.Backspace(); break;
            case 4: editor.Delete(); break;
            case 5: editor.SelectAll(); break;
            case 6: editor.MoveCaret(static_cast<Move>(in.Byte() % 4), (in.Byte() & 1) != 0); break;
            case 7: editor.PlaceCaret(static_cast<int>(in.Unit()) - 0x8000, (in.Byte() & 1) != 0); break;
            case 8: editor.SetScrollIndex(static_cast<int>(in.Unit()) - 0x8000); break;
            case 9: editor.DeleteSelection(); break;
            case 10: editor.SetText(in.Text()); break;
            case 11: editor.SetMaxLength(in.Byte() % 40); break;
        }
        Check(editor, before);
        if (editor.SelectedText().size() != static_cast<std::size_t>(editor.SelectionEnd() - editor.SelectionStart()))
            __builtin_trap();
    }
    return 0;
}
