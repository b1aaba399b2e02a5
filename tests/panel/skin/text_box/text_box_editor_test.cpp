// The text box's editing model: key scripts, limits and filters for every
// way text comes in, and the edges where an unchecked index would write
// outside the text.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "panel/skin/text_box_editor.h"

namespace {

using Step = std::function<void(CTextBoxEditor&)>;

struct ScriptCase {
    const char* name;
    std::u16string start;
    std::vector<Step> steps;
    std::u16string text;
    int caret, anchor;
};

Step Type(std::u16string text) {
    return [text](CTextBoxEditor& e) {
        for (char16_t c : text) e.TypeCharacter(c);
    };
}
Step MoveTo(CTextBoxEditor::Move move, bool extend = false) {
    return [=](CTextBoxEditor& e) { e.MoveCaret(move, extend); };
}
Step Backspace() { return [](CTextBoxEditor& e) { e.Backspace(); }; }
Step Delete() { return [](CTextBoxEditor& e) { e.Delete(); }; }
Step SelectAll() { return [](CTextBoxEditor& e) { e.SelectAll(); }; }
Step Paste(std::u16string text) { return [text](CTextBoxEditor& e) { e.Paste(text); }; }

using M = CTextBoxEditor::Move;

const ScriptCase kScripts[] = {
    {"typing", u"", {Type(u"abc")}, u"abc", 3, 3},
    {"home then type", u"", {Type(u"bc"), MoveTo(M::Home), Type(u"a")}, u"abc", 1, 1},
    {"shift left extends", u"", {Type(u"abcd"), MoveTo(M::Left, true), MoveTo(M::Left, true)}, u"abcd", 2, 4},
    {"left alone collapses", u"", {Type(u"abcd"), MoveTo(M::Left, true), MoveTo(M::Left)}, u"abcd", 2, 2},
    {"shift home selects to the start", u"", {Type(u"abcd"), MoveTo(M::Home, true)}, u"abcd", 0, 4},
    {"typing over a selection", u"", {Type(u"abcd"), MoveTo(M::Left, true), MoveTo(M::Left, true), Type(u"X")}, u"abX", 3, 3},
    {"backspace with a selection", u"", {Type(u"abcd"), SelectAll(), Backspace()}, u"", 0, 0},
    {"delete with a selection", u"", {Type(u"abcd"), MoveTo(M::Home), MoveTo(M::Right, true), Delete()}, u"bcd", 0, 0},
    {"backspace at 0 does nothing", u"", {Type(u"ab"), MoveTo(M::Home), Backspace()}, u"ab", 0, 0},
    {"delete at the end does nothing", u"", {Type(u"ab"), Delete()}, u"ab", 2, 2},
    {"backspace in the middle", u"", {Type(u"abc"), MoveTo(M::Left), Backspace()}, u"ac", 1, 1},
    {"right at the end stays", u"", {Type(u"ab"), MoveTo(M::Right), MoveTo(M::Right)}, u"ab", 2, 2},
    {"left at 0 stays", u"", {MoveTo(M::Left)}, u"", 0, 0},
    {"paste over a selection", u"", {Type(u"abcd"), SelectAll(), Paste(u"xy")}, u"xy", 2, 2},
    {"paste with a line feed is refused", u"", {Type(u"ab"), Paste(u"x\ny")}, u"ab", 2, 2},
    {"paste with an apostrophe is refused", u"", {Type(u"ab"), Paste(u"it's")}, u"ab", 2, 2},
    {"paste with a backslash is refused", u"", {Type(u"ab"), Paste(u"a\\b")}, u"ab", 2, 2},
    {"paste ends at a NUL", u"", {Paste(std::u16string(u"ab\0\n", 4))}, u"ab", 2, 2},
};

TEST(TextBoxEditor, KeyScripts) {
    for (const ScriptCase& row : kScripts) {
        SCOPED_TRACE(row.name);
        CTextBoxEditor editor;
        ASSERT_TRUE(editor.SetText(row.start));
        for (const Step& step : row.steps) step(editor);
        EXPECT_EQ(editor.Text(), row.text);
        EXPECT_EQ(editor.Caret(), row.caret);
        EXPECT_EQ(editor.Anchor(), row.anchor);
        EXPECT_GE(editor.ScrollIndex(), 0);
        EXPECT_LE(editor.ScrollIndex(), editor.Length());
    }
}

TEST(TextBoxEditor, SetTextLimitsAndFilters) {
    const struct {
        const char* name;
        TextFilter filter;
        std::u16string text;
        bool accepted;
    } rows[] = {
        {"number: signs and dots anywhere", TextFilter::Number, u"12-3.4.5", true},
        {"number: a letter", TextFilter::Number, u"12a", false},
        {"natural: digits", TextFilter::Natural, u"007", true},
        {"natural: a minus", TextFilter::Natural, u"-1", false},
        {"none: anything", TextFilter::None, u"it's \\ fine", true},
        {"65533 units", TextFilter::None, std::u16string(65533, u'a'), true},
        {"65534 units are refused", TextFilter::None, std::u16string(65534, u'a'), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CTextBoxEditor editor;
        editor.SetText(u"old");
        editor.SetFilter(row.filter);
        EXPECT_EQ(editor.SetText(row.text), row.accepted);
        EXPECT_EQ(editor.Text(), row.accepted ? row.text : u"old");
    }
}

TEST(TextBoxEditor, LimitRowsForTypingPasteAndIme) {
    CTextBoxEditor editor;
    editor.SetMaxLength(5);
    editor.SetText(u"abcde");
    editor.MoveCaret(CTextBoxEditor::Move::End, false);
    EXPECT_FALSE(editor.TypeCharacter(u'f'));  // full: typing does nothing
    EXPECT_FALSE(editor.Paste(u"f"));
    EXPECT_FALSE(editor.InsertImeResult(u"f"));
    EXPECT_EQ(editor.Text(), u"abcde");
    // The selection a paste or a character replaces counts.
    editor.MoveCaret(CTextBoxEditor::Move::Left, true);
    editor.MoveCaret(CTextBoxEditor::Move::Left, true);
    EXPECT_TRUE(editor.Paste(u"XY"));
    EXPECT_EQ(editor.Text(), u"abcXY");
    editor.MoveCaret(CTextBoxEditor::Move::Left, true);
    EXPECT_FALSE(editor.Paste(u"123"));  // one replaced, three added: too long, refused whole
    EXPECT_TRUE(editor.TypeCharacter(u'Z'));
    EXPECT_EQ(editor.Text(), u"abcXZ");

    // The input method's result is cut to fit; a pair is never split.
    const struct {
        const char* name;
        std::u16string start, result, expected;
    } ime[] = {
        {"cut to fit", u"ab", u"cdefg", u"abcde"},
        {"a pair at the limit is left out", u"abcd", u"\xD83D\xDE00x", u"abcd"},
        {"a pair that fits", u"abc", u"\xD83D\xDE00x", u"abc\xD83D\xDE00"},
    };
    for (const auto& row : ime) {
        SCOPED_TRACE(row.name);
        CTextBoxEditor box;
        box.SetMaxLength(5);
        box.SetText(row.start);
        box.MoveCaret(CTextBoxEditor::Move::End, false);
        box.InsertImeResult(row.result);
        EXPECT_EQ(box.Text(), row.expected);
        EXPECT_EQ(box.Caret(), box.Length());
    }
    // Two results in one composition: the second is exactly itself.
    CTextBoxEditor two;
    two.InsertImeResult(u"long one");
    two.InsertImeResult(u"ab");
    EXPECT_EQ(two.Text(), u"long oneab");
    // The number filter refuses an IME result whole.
    CTextBoxEditor number;
    number.SetFilter(TextFilter::Natural);
    EXPECT_FALSE(number.InsertImeResult(u"12a"));
    EXPECT_TRUE(number.InsertImeResult(u"12"));
    EXPECT_EQ(number.Text(), u"12");
}

// Text put in left of the first visible character moves the scroll index
// along with it: the same character stays first, and the index never lands
// between the halves of a pair.
TEST(TextBoxEditor, TheScrollIndexStaysOnACharacter) {
    const std::u16string clef = u"\xD834\xDD1E";
    const struct {
        const char* name;
        std::u16string start;
        int scroll, caret;
        Step edit;
        int expected;  // the scroll index after
    } rows[] = {
        {"a character typed left of a pair", u"a" + clef + u"b", 3, 0, Type(u"x"), 4},
        {"a character typed left, the pair first", u"a" + clef + u"b", 1, 0, Type(u"x"), 2},
        {"a pair typed left of a pair", u"ab" + clef, 2, 0, Type(clef), 4},
        {"a paste left of a pair", u"a" + clef + u"b", 3, 1, Paste(u"xyz"), 6},
        {"an input-method result left of a pair", u"ab" + clef + u"c", 4, 1,
         [](CTextBoxEditor& e) { e.InsertImeResult(u"xyz"); }, 7},
        {"a selection typed over left of a pair", u"abc" + clef, 3, 0,
         [](CTextBoxEditor& e) {
             e.PlaceCaret(2, true);
             e.TypeCharacter(u'x');
         },
         2},
        {"typed at the first visible character: it shows first", u"ab" + clef, 2, 2, Type(u"x"), 2},
        {"typed right of it: nothing moves", u"a" + clef + u"b", 1, 4, Type(u"x"), 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CTextBoxEditor editor;
        ASSERT_TRUE(editor.SetText(row.start));
        editor.PlaceCaret(row.caret, false);
        editor.SetScrollIndex(row.scroll);
        ASSERT_EQ(editor.ScrollIndex(), row.scroll);
        row.edit(editor);
        EXPECT_EQ(editor.ScrollIndex(), row.expected) << "text of " << editor.Length() << " units";
        const int at = editor.ScrollIndex();
        EXPECT_FALSE(at > 0 && at < editor.Length() && editor.Text()[static_cast<size_t>(at)] >= 0xDC00 &&
                     editor.Text()[static_cast<size_t>(at)] <= 0xDFFF)
            << "the scroll index is inside a pair";
    }
}

}  // namespace
