// The text box on a skinned dialog, driven by synthesised input on virtual
// time: typing, Enter, the clipboard, the input method, the hint, password
// and read-only boxes, the context menu's focus loss and the caret timer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "panel/skin/skin_text_box.h"
#include "platform/ui/clipboard_api.h"
#include "platform/ui/ime_api.h"
#include "platform/ui/input_driver.h"
#include "platform/ui/input_keys.h"
#include "platform/ui/window_api.h"
#include "platform/ui/window_system.h"
#include "tests/panel/skin/support/recording_handler.h"
#include "tests/panel/skin/support/skin_test_support.h"
#include "tests/panel/skin/support/test_controls.h"

namespace skin_test {
namespace {

using namespace std::chrono_literals;

constexpr RECT kBoxRect{10, 10, 190, 34};
constexpr RECT kOtherRect{10, 50, 190, 74};

class TextBoxTest : public DialogTest {
protected:
    CxSkinTextBox* Make(void (*configure)(CxSkinTextBox*) = nullptr) {
        MakeDialog(200, 100);
        handler_ = new RecordingHandler(u"Page");
        dialog_->AttachHandler(handler_);
        auto* box = new CxSkinTextBox;
        box->SetForeColor(0xFF000000);
        if (configure != nullptr) configure(box);
        return MakeControl(dialog_, kBoxRect, u"box", box);
    }
    CxSkinTextBox* MakeOther() { return MakeControl(dialog_, kOtherRect, u"other", new CxSkinTextBox); }
    void ClickOn(const RECT& rect, int x = 20) {
        const CPoint at = ScreenPoint(CPoint(rect.left + x, (rect.top + rect.bottom) / 2));
        input_.MoveTo(at);
        input_.Click(ui::MouseButton::Left, at);
        Pump();
    }
    void Type(const std::u16string& text) {
        for (char16_t c : text) input_.TypeCharacter(c);
        Pump();
    }
    void Key(int key, int modifier = 0) {
        if (modifier != 0) input_.KeyDown(modifier);
        input_.PressKey(key);
        if (modifier != 0) input_.KeyUp(modifier);
        Pump();
    }
    void SetClipboard(const std::u16string& text) {
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
        std::memcpy(GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(char16_t));
        GlobalUnlock(memory);
        SetClipboardData(CF_UNICODETEXT, memory);
        CloseClipboard();
    }
    std::vector<std::string> Calls(bool withTicks = false) {
        std::vector<std::string> texts;
        for (const ListenerCall& call : handler_->Calls()) {
            EXPECT_EQ(call.threadId, GetCurrentThreadId()) << call.text;
            if (!withTicks && call.text.rfind("CaretTick", 0) == 0) continue;
            texts.push_back(call.text);
        }
        return texts;
    }

    ui::InputDriver input_{machine_};
    RecordingHandler* handler_ = nullptr;
};

TEST_F(TextBoxTest, TypingEnterAndTheClipboard) {
    CxSkinTextBox* box = Make();
    CxSkinTextBox* other = MakeOther();
    ClickOn(kBoxRect);
    EXPECT_TRUE(box->IsFocused());
    Type(u"hello");
    EXPECT_EQ(box->GetText(), u"hello");
    Key(VK_RETURN);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Enter box hello"}));
    EXPECT_EQ(box->GetText(), u"hello");  // Enter is swallowed: no character reaches the box

    Key(VK_LEFT, VK_SHIFT);
    Key(VK_LEFT, VK_SHIFT);
    EXPECT_TRUE(box->HasSelection());
    Type(u"\x03");  // Ctrl+C
    EXPECT_EQ(ClipboardText(), u"lo");
    Type(u"\x18");  // Ctrl+X
    EXPECT_EQ(box->GetText(), u"hel");
    Type(u"\x01");  // Ctrl+A
    EXPECT_EQ(box->Editor().SelectionEnd(), 3);
    Type(u"\x08");  // Backspace over the selection
    EXPECT_EQ(box->GetText(), u"");

    ClickOn(kOtherRect);
    EXPECT_FALSE(box->IsFocused());
    Type(u"\x16");  // Ctrl+V
    EXPECT_EQ(other->GetText(), u"lo");
    EXPECT_EQ(Calls().back(), "FocusLost box ");
}

TEST_F(TextBoxTest, ImeResultsAreReadExactlyAndCutToTheLimit) {
    CxSkinTextBox* box = Make([](CxSkinTextBox* b) { b->SetMaxLength(8); });
    ClickOn(kBoxRect);
    input_.ComposeIme(u"longer");
    Pump();
    input_.ComposeIme(u"ab");  // shorter than the first: nothing of it left behind
    Pump();
    EXPECT_EQ(box->GetText(), u"longerab");
    input_.ComposeIme(u"x");  // full
    Pump();
    EXPECT_EQ(box->GetText(), u"longerab");
    EXPECT_EQ(box->Editor().Caret(), 8);
}

// The focused box tells its window's input method where its caret's foot
// stands, so that a composition shows beside it: as the caret moves, and
// from the other box when the focus goes there.
TEST_F(TextBoxTest, TheCompositionIsPlacedAtTheFocusedBoxsCaret) {
    CxSkinTextBox* box = Make();
    CxSkinTextBox* other = MakeOther();
    const HWND window = dialog_->GetSafeHwnd();
    const auto spot = [&] {
        ui::WindowSystem& system = ui::Windows();
        std::lock_guard guard(system.lock());
        return ui::CompositionSpotIn(system, window);
    };
    // The caret bar's foot in the window: an empty box's caret stands at
    // its text's place (the alignment's), a filled one's after the characters.
    const auto foot = [&](const RECT& place, CxSkinTextBox* at, int n) {
        return std::pair{place.left + static_cast<LONG>(std::lround(at->CaretX(n) - 0.5f)),
                         place.top + at->GetTextRect().bottom};
    };
    ClickOn(kBoxRect);
    Type(u"abc");
    ASSERT_TRUE(spot().has_value());
    EXPECT_EQ((std::pair{spot()->x, spot()->y}), foot(kBoxRect, box, 3));
    Key(VK_HOME);
    ASSERT_TRUE(spot().has_value());
    EXPECT_EQ((std::pair{spot()->x, spot()->y}), foot(kBoxRect, box, 0));
    ClickOn(kOtherRect);
    ASSERT_TRUE(spot().has_value());
    EXPECT_EQ((std::pair{spot()->x, spot()->y}), foot(kOtherRect, other, 0));
}

TEST_F(TextBoxTest, TheHintShowsWhileEmptyAndUnfocused) {
    CxSkinTextBox* box = Make([](CxSkinTextBox* b) { b->SetInputHintText(u"Name"); });
    MakeOther();
    EXPECT_TRUE(box->IsHintShown());
    EXPECT_EQ(box->GetText(), u"Name");
    EXPECT_FALSE(box->HasText());
    ClickOn(kBoxRect);
    EXPECT_EQ(box->GetText(), u"");
    EXPECT_FALSE(box->IsHintShown());
    ClickOn(kOtherRect);
    EXPECT_TRUE(box->IsHintShown());
    // The hint is back before the listener hears of the focus loss.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"FocusLost box Name"}));
    ClickOn(kBoxRect);
    Type(u"Jo");
    ClickOn(kOtherRect);
    EXPECT_TRUE(box->HasText());
    EXPECT_EQ(box->GetText(), u"Jo");
}

TEST_F(TextBoxTest, PasswordNeverCopiesAndReadOnlyIgnoresInput) {
    CxSkinTextBox* box = Make([](CxSkinTextBox* b) { b->SetPassword(1); });
    SetClipboard(u"before");
    ClickOn(kBoxRect);
    Type(u"secret\x01\x03");
    EXPECT_EQ(box->GetText(), u"secret");
    EXPECT_EQ(ClipboardText(), u"before");
    EXPECT_FALSE(box->DoMenuCommand(u"TextBox_Cut"));
    EXPECT_EQ(box->GetText(), u"secret");
    CloseDialog();

    CxSkinTextBox* readOnly = Make([](CxSkinTextBox* b) {
        b->SetText(u"fixed", FALSE);
        b->SetReadOnly(1);
    });
    ClickOn(kBoxRect);
    EXPECT_FALSE(readOnly->IsFocused());  // the mouse is ignored
    readOnly->SetFocus();
    Type(u"xyz");
    Key(VK_RETURN);
    EXPECT_EQ(readOnly->GetText(), u"fixed");
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(readOnly->GetCaretTimerId(), 0u);
}

// Opens "the menu" on a context-menu request: the focus moves away, as a
// popup menu's window takes it.
class MenuOpeningHandler : public RecordingHandler {
public:
    using RecordingHandler::RecordingHandler;
    void ContextMenu(LPCWSTR name) override {
        RecordingHandler::ContextMenu(name);
        if (other != nullptr) other->SetFocus();
    }
    CxSkinTextBox* other = nullptr;
};

TEST_F(TextBoxTest, AContextMenuKeepsTheSelectionForItsCommand) {
    MakeDialog(200, 100);
    auto* handler = new MenuOpeningHandler(u"Page");
    handler_ = handler;
    dialog_->AttachHandler(handler);
    auto* box = MakeControl(dialog_, kBoxRect, u"box", new CxSkinTextBox);
    handler->other = MakeOther();
    ClickOn(kBoxRect);
    Type(u"copy me\x01");
    const CPoint at = ScreenPoint(CPoint(kBoxRect.left + 30, kBoxRect.top + 5));
    input_.MoveTo(at);
    input_.Click(ui::MouseButton::Right, at);
    Pump();
    EXPECT_EQ(box->GetCaretPoint().x, 30);
    EXPECT_EQ(box->GetCaretPoint().y, 5);
    EXPECT_TRUE(box->HasSelection());  // the focus loss kept it
    EXPECT_TRUE(box->DoMenuCommand(u"TextBox_Copy"));
    EXPECT_EQ(ClipboardText(), u"copy me");
    EXPECT_TRUE(box->IsFocused());
    // The command took the focus back from the other box.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ContextMenu box", "FocusLost box copy me", "FocusLost other "}));
}

TEST_F(TextBoxTest, NaturalEnterStripsLeadingZerosFromTheCopyOnly) {
    const struct {
        std::u16string typed;
        std::string reported;
    } rows[] = {{u"007", "Enter box 7"}, {u"000", "Enter box 0"}, {u"10", "Enter box 10"}, {u"0", "Enter box 0"}};
    for (const auto& row : rows) {
        CxSkinTextBox* box = Make([](CxSkinTextBox* b) { b->SetNatural(1); });
        ClickOn(kBoxRect);
        Type(row.typed + u"x-");  // the filter swallows the letter and the sign
        Key(VK_RETURN);
        EXPECT_EQ(Calls(), (std::vector<std::string>{row.reported}));
        EXPECT_EQ(box->GetText(), row.typed);
        CloseDialog();
    }
}

TEST_F(TextBoxTest, CaretTicksOnlyWhileFocusedAndStopForADeletedBox) {
    CxSkinTextBox* box = Make();
    MakeOther();
    const auto boxTicks = [&] {
        int ticks = 0;
        for (const std::string& call : Calls(true)) ticks += call == "CaretTick box" ? 1 : 0;
        return ticks;
    };
    const UINT blink = GetCaretBlinkTime();
    Clock().Advance(std::chrono::milliseconds(3 * blink));
    Pump();
    EXPECT_TRUE(Calls(true).empty());  // nothing focused: no timer
    EXPECT_EQ(box->GetCaretTimerId(), 0u);
    ClickOn(kBoxRect);
    for (int i = 0; i < 3; ++i) {
        Clock().Advance(std::chrono::milliseconds(blink));
        Pump();
    }
    EXPECT_EQ(Calls(true), (std::vector<std::string>{"CaretTick box", "CaretTick box", "CaretTick box"}));
    ClickOn(kOtherRect);  // the other box blinks now
    handler_->Clear();
    Clock().Advance(std::chrono::milliseconds(3 * blink));
    Pump();
    EXPECT_EQ(boxTicks(), 0);
    EXPECT_EQ(box->GetCaretTimerId(), 0u);
    // A box deleted while it blinks leaves nothing behind.
    ClickOn(kBoxRect);
    Clock().Advance(std::chrono::milliseconds(blink));  // a tick posted, not handled
    dialog_->GetRoot()->RemoveChild(box);
    delete box;
    handler_->Clear();
    Clock().Advance(std::chrono::milliseconds(3 * blink));
    Pump();
    EXPECT_EQ(boxTicks(), 0);
}

TEST_F(TextBoxTest, CaretXPerAlignment) {
    for (int align : {0, 1, 2}) {
        SCOPED_TRACE(align);
        static int current;
        current = align;
        CxSkinTextBox* box = Make([](CxSkinTextBox* b) { b->SetTextAlign(current); });
        const RECT text = box->GetTextRect();
        const float width = static_cast<float>(text.right - text.left);
        const float expectedEmpty[] = {static_cast<float>(text.left), text.left + width / 2, static_cast<float>(text.right)};
        EXPECT_FLOAT_EQ(box->CaretX(0), expectedEmpty[align]);
        box->SetText(u"abc", FALSE);
        const float whole = box->CaretX(3) - box->CaretX(0);
        EXPECT_GT(whole, 0.0f);
        const float left[] = {static_cast<float>(text.left), text.left + (width - whole) / 2, text.right - whole};
        EXPECT_NEAR(box->CaretX(0), left[align], 0.01);
        bool trailing = false;
        EXPECT_EQ(box->CharFromX(box->CaretX(1) + 0.5f, &trailing), 1);
        EXPECT_FALSE(trailing);
        EXPECT_EQ(box->CharFromX(box->CaretX(3) + 50.0f, &trailing), 3);
        // A text wider than the box is laid out from the left whatever the alignment.
        box->SetText(std::u16string(200, u'w').c_str(), FALSE);
        EXPECT_FLOAT_EQ(box->CaretX(0), static_cast<float>(text.left));
        CloseDialog();
    }
}

// A right-to-left word is drawn in reading order: the caret before its first
// letter stands at the word's right, a click on a letter's right half puts
// the caret before it and on its left half after it, and the places are
// those of the letters drawn.
TEST_F(TextBoxTest, CaretsAndClicksFollowRightToLeftText) {
    CxSkinTextBox* box = Make([](CxSkinTextBox* b) { b->SetTextAlign(0); });  // every text starts at the left
    const std::u16string text = u"ab \u05D0\u05D1\u05D2";  // "ab " and a three-letter Hebrew word
    box->SetText(text.c_str(), FALSE);
    std::vector<float> mixed;
    for (int n = 0; n <= 6; ++n) mixed.push_back(box->CaretX(n));
    bool trailing = true;
    EXPECT_EQ(box->CharFromX(mixed[3] - 1.0f, &trailing), 3);  // the first letter's right half
    EXPECT_FALSE(trailing);
    EXPECT_EQ(box->CharFromX(mixed[6] + 1.0f, &trailing), 5);  // the last letter's left half
    EXPECT_TRUE(trailing);
    EXPECT_EQ(box->CharFromX(mixed[1] + 1.0f, &trailing), 1);
    EXPECT_FALSE(trailing);
    box->SetText(u"ab ", FALSE);
    EXPECT_NEAR(mixed[6], box->CaretX(3), 0.05) << "the word's last letter follows \"ab \"";
    box->SetText(text.substr(3).c_str(), FALSE);
    const float word = box->CaretX(0) - box->CaretX(3);  // alone, the word starts at its right
    EXPECT_GT(word, 5.0f);
    EXPECT_NEAR(mixed[3], mixed[6] + word, 0.05) << "the word's first letter is at its right";
    box->SetText(text.c_str(), FALSE);
    EXPECT_GT(box->CaretX(3), box->CaretX(4));
    EXPECT_GT(box->CaretX(4), box->CaretX(5));
    EXPECT_GT(box->CaretX(5), box->CaretX(6));
    EXPECT_LT(box->CaretX(1), box->CaretX(2));  // the Latin letters keep their order
}

// The box keeps the widths of the text's beginnings that it measured: a
// change of the text (even to one of the same length) or of the font
// measures them again, to where a fresh box puts the caret.
struct KeptWidthCase {
    const char* name;
    void (*before)(CxSkinTextBox* box);
    void (*after)(CxSkinTextBox* box);
};

const KeptWidthCase kKeptWidths[] = {
    {"another text of the same length", [](CxSkinTextBox* b) { b->SetText(u"iiii", FALSE); },
     [](CxSkinTextBox* b) { b->SetText(u"WWWW", FALSE); }},
    {"the hint in its italic font", [](CxSkinTextBox* b) { b->SetText(u"Name", FALSE); },
     [](CxSkinTextBox* b) { b->SetText(u"Hint", FALSE); }},
    {"a longer text", [](CxSkinTextBox* b) { b->SetText(u"ab", FALSE); },
     [](CxSkinTextBox* b) { b->SetText(u"abWW", FALSE); }},
};

TEST_F(TextBoxTest, KeptWidthsFollowTheTextAndTheFont) {
    for (const KeptWidthCase& row : kKeptWidths) {
        SCOPED_TRACE(row.name);
        static const KeptWidthCase* current;
        current = &row;
        CxSkinTextBox* kept = Make([](CxSkinTextBox* b) { b->SetInputHintText(u"Hint"); });
        current->before(kept);
        std::vector<float> before;
        for (int n = 0; n <= 4; ++n) before.push_back(kept->CaretX(n));
        current->after(kept);
        std::vector<float> now;
        for (int n = 0; n <= 4; ++n) now.push_back(kept->CaretX(n));
        CloseDialog();
        CxSkinTextBox* fresh = Make([](CxSkinTextBox* b) { b->SetInputHintText(u"Hint"); });
        current->after(fresh);
        std::vector<float> expected;
        for (int n = 0; n <= 4; ++n) expected.push_back(fresh->CaretX(n));
        EXPECT_NE(now, before);  // else the row could not catch a kept width
        EXPECT_EQ(now, expected);
        CloseDialog();
    }
}

// A character beyond the basic plane is two UTF-16 units in the box; every
// way in or through the text treats the pair as one character, so no edit
// leaves half of one behind (saved text with a lone half is corrupted).
// G clef U+1D11E is the pair D834 DD1E.
const std::u16string kClef = u"\xD834\xDD1E";
const std::u16string kAClefB = u"a" + kClef + u"b";

struct PairInput {
    enum Kind { Key, ShiftKey, Chars, Paste, Ime } kind;
    int key = 0;
    std::u16string text;
};
PairInput Press(int key) { return {PairInput::Key, key, {}}; }
PairInput ShiftPress(int key) { return {PairInput::ShiftKey, key, {}}; }
PairInput Chars(std::u16string text) { return {PairInput::Chars, 0, std::move(text)}; }  // one WM_CHAR a unit
PairInput PasteText(std::u16string text) { return {PairInput::Paste, 0, std::move(text)}; }
PairInput ImeText(std::u16string text) { return {PairInput::Ime, 0, std::move(text)}; }

struct PairCase {
    const char* name;
    std::u16string start;  // the caret starts at its end
    int maxLength;
    std::vector<PairInput> inputs;
    std::u16string text;
    int caret, anchor;
};

const PairCase kPairCases[] = {
    {"left steps over the pair", kAClefB, 100, {Press(VK_LEFT), Press(VK_LEFT)}, kAClefB, 1, 1},
    {"left then backspace removes the whole pair", kAClefB, 100, {Press(VK_LEFT), Chars(u"\x08")}, u"ab", 1, 1},
    {"shift+left selects the whole pair", kAClefB, 100, {Press(VK_LEFT), ShiftPress(VK_LEFT)}, kAClefB, 1, 3},
    {"right steps over the pair", kAClefB, 100, {Press(VK_HOME), Press(VK_RIGHT), Press(VK_RIGHT)}, kAClefB, 3, 3},
    {"shift+right selects the whole pair", kAClefB, 100, {Press(VK_HOME), Press(VK_RIGHT), ShiftPress(VK_RIGHT)}, kAClefB, 3, 1},
    {"delete removes the whole pair", kAClefB, 100, {Press(VK_HOME), Press(VK_RIGHT), Press(VK_DELETE)}, u"ab", 1, 1},
    {"backspace at the end removes the whole pair", u"a" + kClef, 100, {Chars(u"\x08")}, u"a", 1, 1},
    {"stored lone halves that meet as a pair keep the caret off its middle", u"x\xD834" u"y\xDD1E", 100,
     {Press(VK_LEFT), Chars(u"\x08")}, u"x" + kClef, 1, 1},
    {"a pair typed as two halves goes in as one", u"", 100, {Chars(kAClefB)}, kAClefB, 4, 4},
    {"a lone low half is dropped", u"", 100, {Chars(u"a\xDD1E" u"b")}, u"ab", 2, 2},
    {"a high half its low one never follows is dropped", u"", 100, {Chars(u"a\xD834" u"b")}, u"ab", 2, 2},
    {"a pair with room for one unit stays out whole", u"", 3, {Chars(u"ab" + kClef + u"c")}, u"abc", 3, 3},
    {"a paste past the limit by half a pair is refused whole", u"ab", 4, {PasteText(u"x" + kClef)}, u"ab", 2, 2},
    {"a paste of a pair that fits", u"ab", 4, {PasteText(kClef)}, u"ab" + kClef, 4, 4},
    {"a paste with a lone half is refused", u"ab", 100, {PasteText(u"x\xD834")}, u"ab", 2, 2},
    {"an input-method result cut at the limit leaves the pair out", u"ab", 4, {ImeText(u"c" + kClef)}, u"abc", 3, 3},
    {"an input-method result with a lone half is refused", u"ab", 100, {ImeText(u"\xDD1E" u"c")}, u"ab", 2, 2},
};

TEST_F(TextBoxTest, SurrogatePairsAreEditedWhole) {
    for (const PairCase& row : kPairCases) {
        SCOPED_TRACE(row.name);
        CxSkinTextBox* box = Make();
        box->SetMaxLength(row.maxLength);
        box->SetText(row.start.c_str(), TRUE);
        ClickOn(kBoxRect);
        Key(VK_END);
        for (const PairInput& input : row.inputs) {
            switch (input.kind) {
                case PairInput::Key: Key(input.key); break;
                case PairInput::ShiftKey: Key(input.key, VK_SHIFT); break;
                case PairInput::Chars: Type(input.text); break;
                case PairInput::Paste:
                    SetClipboard(input.text);
                    Type(u"\x16");  // Ctrl+V
                    break;
                case PairInput::Ime:
                    input_.ComposeIme(input.text);
                    Pump();
                    break;
            }
        }
        EXPECT_EQ(box->GetText(), row.text);
        EXPECT_EQ(box->Editor().Caret(), row.caret);
        EXPECT_EQ(box->Editor().Anchor(), row.anchor);
        CloseDialog();
    }
}

// The pointer places the caret by character too: a click or a drag at any x
// across the box never lands between the halves of a pair.
TEST_F(TextBoxTest, TheMouseNeverPlacesTheCaretInsideAPair) {
    const std::u16string text = kClef + u"a" + kClef + kClef + u"b" + kClef;
    const auto insidePair = [&text](int index) {
        return index > 0 && index < static_cast<int>(text.size()) && text[static_cast<size_t>(index)] >= 0xDC00 &&
               text[static_cast<size_t>(index)] <= 0xDFFF;
    };
    CxSkinTextBox* box = Make();
    box->SetText(text.c_str(), TRUE);
    std::vector<int> reached;
    for (int x = 0; x < kBoxRect.right - kBoxRect.left; ++x) {
        Clock().Advance(std::chrono::milliseconds(GetDoubleClickTime() + 1));  // a click, not a double click
        ClickOn(kBoxRect, x);
        ASSERT_FALSE(insidePair(box->Editor().Caret())) << "click at " << x;
        reached.push_back(box->Editor().Caret());
        // A drag from the start of the box to x: the selection's moving end too.
        const CPoint from = ScreenPoint(CPoint(kBoxRect.left, (kBoxRect.top + kBoxRect.bottom) / 2));
        const CPoint to = ScreenPoint(CPoint(kBoxRect.left + x, (kBoxRect.top + kBoxRect.bottom) / 2));
        Clock().Advance(std::chrono::milliseconds(GetDoubleClickTime() + 1));
        input_.MoveTo(from);
        input_.Press(ui::MouseButton::Left, from);
        input_.MoveTo(to);
        input_.Release(ui::MouseButton::Left, to);
        Pump();
        ASSERT_FALSE(insidePair(box->Editor().Caret())) << "drag to " << x;
        ASSERT_FALSE(insidePair(box->Editor().Anchor())) << "drag to " << x;
    }
    // Every character boundary is reachable: the walk by character skipped none.
    for (int stop : {0, 2, 3, 5, 7, 8, 10}) {
        EXPECT_NE(std::find(reached.begin(), reached.end(), stop), reached.end()) << stop;
    }
}

}  // namespace
}  // namespace skin_test
