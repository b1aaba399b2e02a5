// The text box on a skinned dialog, driven by synthesised input on virtual
// time: typing, Enter, the clipboard, the input method, the hint, password
// and read-only boxes, the context menu's focus loss and the caret timer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "panel/skin/skin_text_box.h"
#include "platform/ui/clipboard_api.h"
#include "platform/ui/input_driver.h"
#include "platform/ui/input_keys.h"
#include "platform/ui/window_api.h"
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

}  // namespace
}  // namespace skin_test
