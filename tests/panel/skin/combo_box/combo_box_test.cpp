// The combo box and its drop list on a skinned dialog, driven by
// synthesised input on virtual time: opening, scrolling by keys, wheel and
// buttons, choosing, closing without a choice, and the item store.
#include <gtest/gtest.h>

#include <chrono>

#include "panel/skin/skin_combo_box.h"
#include "panel/skin/skin_exception.h"
#include "panel/skin/skin_repeat_button.h"
#include "panel/skin/skin_slider.h"
#include "platform/ui/input_driver.h"
#include "platform/ui/input_keys.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window_api.h"
#include "tests/panel/skin/support/recording_handler.h"
#include "tests/panel/skin/support/skin_test_support.h"
#include "tests/panel/skin/support/test_controls.h"

namespace skin_test {
namespace {

using namespace std::chrono_literals;

constexpr RECT kComboRect{20, 20, 140, 44};
constexpr int kItemHeight = 20;
constexpr int kListHeight = 100;  // five items show

class ComboBoxTest : public DialogTest {
protected:
    CxSkinComboBox* Make(int items, bool scrollImages = true) {
        MakeDialog(300, 300);
        handler_ = new RecordingHandler(u"Page");
        dialog_->AttachHandler(handler_);
        auto* combo = new CxSkinComboBox;
        combo->SetLabelBkImage(SolidPng("label.png", 120, 24, 0xFF203040).c_str());
        combo->SetLabelRect(4, 0, 96, 24);
        combo->SetDropButtonRect(RECT{100, 0, 120, 24});
        combo->SetDropButtonNormalImage(SolidPng("arrow.png", 12, 12, 0xFFFFFFFF).c_str());
        combo->SetDropButtonSelectedImage(SolidPng("arrow_on.png", 12, 12, 0xFFFF0000).c_str());
        combo->SetDropButtonMouseOverImage(SolidPng("arrow_over.png", 12, 12, 0xFF00FF00).c_str());
        combo->SetDropListHeight(kListHeight);
        combo->SetItemHeight(kItemHeight);
        combo->SetItemImage(1, SolidPng("hot.png", 10, 10, 0xFF3060C0).c_str());
        if (scrollImages) {
            combo->SetScrollBackgroundImage(SolidPng("bar.png", 10, 40, 0xFF404040).c_str());
            combo->SetScrollThumbImage(SolidPng("thumb.png", 10, 10, 0xFFC0C0C0).c_str());
            combo->SetScrollButtonImage(SolidPng("up.png", 10, 10, 0xFF808000).c_str(), 1, 0);
            combo->SetScrollButtonImage(SolidPng("down.png", 10, 10, 0xFF008080).c_str(), 0, 0);
        }
        for (int i = 0; i < items; ++i) combo->AddString((u"Item " + std::u16string(1, u'A' + i)).c_str());
        return MakeControl(dialog_, kComboRect, u"combo", combo);
    }
    CPoint ComboScreen(CPoint client) { return ScreenPoint(CPoint(kComboRect.left, kComboRect.top) + client); }
    void ClickAt(CPoint screen) {
        input_.MoveTo(screen);
        input_.Click(ui::MouseButton::Left, screen);
        Pump();
    }
    void Open(CxSkinComboBox* combo) {
        ClickAt(ComboScreen(CPoint(30, 12)));
        ASSERT_TRUE(combo->GetDropList()->IsWindowVisible());
    }
    CPoint ListScreen(CxSkinComboBox* combo, CPoint client) {
        CRect window;
        combo->GetDropList()->GetWindowRect(&window);
        return window.TopLeft() + client;
    }
    void Key(int key) {
        input_.PressKey(key);
        Pump();
    }
    // Virtual time passing a millisecond at a time, the queue pumped.
    void Wait(int ms) {
        for (int i = 0; i < ms; ++i) {
            Clock().Advance(1ms);
            Pump();
        }
    }
    // Every call came on the UI thread; returns their texts.
    std::vector<std::string> Calls() {
        std::vector<std::string> texts;
        for (const ListenerCall& call : handler_->Calls()) {
            EXPECT_EQ(call.threadId, GetCurrentThreadId()) << call.text;
            if (call.text.rfind("MouseEnter", 0) != 0) texts.push_back(call.text);
        }
        return texts;
    }

    ui::InputDriver input_{machine_};
    RecordingHandler* handler_ = nullptr;
};

TEST_F(ComboBoxTest, OpensUnderTheComboWithTheCurrentItemAsTheLastVisible) {
    CxSkinComboBox* combo = Make(20);
    EXPECT_EQ(combo->SetCurSel(17, TRUE), 17);
    EXPECT_EQ(combo->GetLabelText(), u"Item R");
    Open(combo);
    CxSkinDropList* list = combo->GetDropList();
    CRect window;
    list->GetWindowRect(&window);
    EXPECT_EQ(window.TopLeft(), ComboScreen(CPoint(0, 24)));
    EXPECT_EQ(window.Height(), kListHeight);
    EXPECT_GE(window.Width(), 120);
    EXPECT_LE(window.Width(), 240);
    EXPECT_EQ(list->GetHotIndex(), 17);
    const RECT items = list->GetItemsRect();
    EXPECT_EQ(list->GetScrollOffset(), 18 * kItemHeight - (items.bottom - items.top));
    ASSERT_NE(list->GetScrollBar(), nullptr);
    EXPECT_TRUE(list->GetScrollBar()->IsVisible());
    const int overflow = 20 * kItemHeight - kListHeight;
    EXPECT_EQ(list->GetScrollBar()->GetMax(), overflow);
    EXPECT_EQ(static_cast<int>(list->GetScrollBar()->GetPos()), overflow - list->GetScrollOffset());
    EXPECT_TRUE(combo->GetDropButton()->GetCheck());  // the button shows the open list
    ASSERT_NE(list->GetScrollButton(1), nullptr);
    ASSERT_NE(list->GetScrollButton(0), nullptr);
    EXPECT_EQ(list->GetScrollButton(1)->GetControlId(), 1000);
    EXPECT_EQ(list->GetScrollButton(0)->GetControlId(), 1001);
    Key(VK_ESCAPE);
    EXPECT_FALSE(list->IsWindowVisible());
    EXPECT_FALSE(combo->GetDropButton()->GetCheck());
    EXPECT_TRUE(Calls().empty());  // closed without a choice: the handler hears nothing
}

TEST_F(ComboBoxTest, KeysMoveTheHotItemAndEnterChoosesIt) {
    const struct {
        const char* name;
        std::vector<int> keys;
        std::vector<std::string> calls;
        int current;
        std::u16string label;
    } rows[] = {
        {"down twice, enter", {VK_DOWN, VK_DOWN, VK_RETURN}, {"SelectionChanged combo 5"}, 5, u"Item F"},
        {"up stops at the first", {VK_UP, VK_UP, VK_UP, VK_UP, VK_RETURN}, {"SelectionChanged combo 0"}, 0, u"Item A"},
        {"escape: no choice", {VK_DOWN, VK_ESCAPE}, {}, 3, u"Item D"},
        {"another key: no choice", {VK_DOWN, 'A'}, {}, 3, u"Item D"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CxSkinComboBox* combo = Make(20);
        combo->SetCurSel(3, FALSE);
        Open(combo);
        handler_->Clear();
        for (int key : row.keys) Key(key);
        EXPECT_FALSE(combo->GetDropList()->IsWindowVisible());
        EXPECT_EQ(Calls(), row.calls);
        EXPECT_EQ(combo->GetCurSel(), row.current);
        EXPECT_EQ(combo->GetLabelText(), row.label);
        CloseDialog();
    }
}

TEST_F(ComboBoxTest, DownKeysScrollSoTheHotItemShowsAndTheSliderFollows) {
    CxSkinComboBox* combo = Make(20);
    Open(combo);
    CxSkinDropList* list = combo->GetDropList();
    EXPECT_EQ(list->GetScrollOffset(), 0);
    for (int i = 0; i < 7; ++i) Key(VK_DOWN);  // hot 6 (the first down makes item 0 hot)
    EXPECT_EQ(list->GetHotIndex(), 6);
    const RECT items = list->GetItemsRect();
    EXPECT_EQ(list->GetScrollOffset(), 7 * kItemHeight - (items.bottom - items.top));
    EXPECT_EQ(static_cast<int>(list->GetScrollBar()->GetPos()), list->GetScrollBar()->GetMax() - list->GetScrollOffset());
    for (int i = 0; i < 6; ++i) Key(VK_UP);
    EXPECT_EQ(list->GetHotIndex(), 0);
    EXPECT_EQ(list->GetScrollOffset(), 0);
    Key(VK_ESCAPE);
}

TEST_F(ComboBoxTest, WheelAndScrollButtonsClampToTheContent) {
    CxSkinComboBox* combo = Make(20);
    Open(combo);
    CxSkinDropList* list = combo->GetDropList();
    const RECT items = list->GetItemsRect();
    const int maximum = 20 * kItemHeight - (items.bottom - items.top);
    const CPoint inside = ListScreen(combo, CPoint(20, 50));
    input_.Wheel(WHEEL_DELTA, inside);  // away from the user at the top: stays
    Pump();
    EXPECT_EQ(list->GetScrollOffset(), 0);
    for (int i = 0; i < 30; ++i) {
        input_.Wheel(-WHEEL_DELTA, inside);
        Pump();
    }
    EXPECT_LE(list->GetScrollOffset(), list->GetScrollBar()->GetMax());
    EXPECT_GT(list->GetScrollOffset(), 0);
    const int bottom = list->GetScrollOffset();

    // The up button steps one item; held, it repeats on the UI thread.
    CxSkinRepeatButton* up = list->GetScrollButton(1);
    CRect upRect;
    up->GetRectInRoot(&upRect);
    const CPoint upPoint = ListScreen(combo, upRect.CenterPoint());
    input_.MoveTo(upPoint);
    input_.Press(ui::MouseButton::Left, upPoint);
    Pump();
    for (int ms = 0; ms < 2000; ++ms) {
        Clock().Advance(1ms);
        Pump();
    }
    input_.Release(ui::MouseButton::Left, upPoint);
    Pump();
    EXPECT_LT(list->GetScrollOffset(), bottom);
    EXPECT_GE(list->GetScrollOffset(), 0);
    EXPECT_TRUE(list->IsWindowVisible());  // scrolling keeps the list open
    // Clicks on the up button at the top never go below 0.
    for (int i = 0; i < 25; ++i) ClickAt(upPoint);
    EXPECT_EQ(list->GetScrollOffset(), 0);
    EXPECT_LE(maximum, list->GetScrollBar()->GetMax() + kItemHeight);
    Key(VK_ESCAPE);
}

// A held scroll button steps the open list on the keyboard's repeat timing:
// nothing at the press or at the first tick (the delay), one item every
// period after it, nothing at the release; held on, it stops at the end.
TEST_F(ComboBoxTest, AHeldScrollButtonStepsOnTheKeyboardRepeat) {
    SystemParametersInfoW(SPI_SETKEYBOARDDELAY, 0, nullptr, 0);   // 250 ms
    SystemParametersInfoW(SPI_SETKEYBOARDSPEED, 25, nullptr, 0);  // then every 100 ms
    CxSkinComboBox* combo = Make(20);
    Open(combo);
    handler_->Clear();
    CxSkinDropList* list = combo->GetDropList();
    const RECT items = list->GetItemsRect();
    const int maximum = 20 * kItemHeight - (items.bottom - items.top);
    const auto pointOf = [&](CxSkinRepeatButton* button) {
        CRect rect;
        button->GetRectInRoot(&rect);
        return ListScreen(combo, rect.CenterPoint());
    };
    const CPoint down = pointOf(list->GetScrollButton(0));
    input_.MoveTo(down);
    input_.Press(ui::MouseButton::Left, down);
    Pump();
    struct Row {
        int waitMs;
        int offset;
    } rows[] = {
        {249, 0},                 // before the delay
        {1, 0},                   // the first tick only swaps to the repeat period
        {99, 0},                  // a period less a millisecond
        {1, kItemHeight},         // the first repeat
        {200, 3 * kItemHeight},   // two more
    };
    for (const Row& row : rows) {
        Wait(row.waitMs);
        EXPECT_EQ(list->GetScrollOffset(), row.offset);
    }
    input_.Release(ui::MouseButton::Left, down);
    Pump();
    EXPECT_EQ(list->GetScrollOffset(), 3 * kItemHeight);  // nothing at the release
    Wait(500);
    EXPECT_EQ(list->GetScrollOffset(), 3 * kItemHeight);  // and nothing after it

    // Held for long, it stops at the end, and the list stays open.
    input_.Press(ui::MouseButton::Left, down);
    Pump();
    Wait(250 + 30 * 100);
    input_.Release(ui::MouseButton::Left, down);
    Pump();
    EXPECT_EQ(list->GetScrollOffset(), maximum);
    EXPECT_TRUE(list->IsWindowVisible());
    EXPECT_EQ(Calls(), std::vector<std::string>{});  // scrolling reports nothing to the page
    Key(VK_ESCAPE);
}

TEST_F(ComboBoxTest, ClicksChooseAnItemOrCloseWithoutAChoice) {
    CxSkinComboBox* combo = Make(20);
    Open(combo);
    handler_->Clear();
    ClickAt(ListScreen(combo, CPoint(20, 2 * kItemHeight + 5)));  // item 2
    EXPECT_FALSE(combo->GetDropList()->IsWindowVisible());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SelectionChanged combo 2"}));
    EXPECT_EQ(combo->GetLabelText(), u"Item C");

    // A click on the combo while its list shows only closes it.
    Open(combo);
    handler_->Clear();
    ClickAt(ComboScreen(CPoint(30, 12)));
    EXPECT_FALSE(combo->GetDropList()->IsWindowVisible());
    EXPECT_FALSE(combo->IsClosedByCombo());
    EXPECT_TRUE(Calls().empty());
    // The next click opens it again.
    Open(combo);
    Key(VK_ESCAPE);
}

TEST_F(ComboBoxTest, AClickBelowTheItemsClosesWithMinusOne) {
    CxSkinComboBox* combo = Make(2, false);
    combo->SetDropListMargin(0, 0, 0, 10);  // a band under the two items
    Open(combo);
    CRect window;
    combo->GetDropList()->GetWindowRect(&window);
    EXPECT_EQ(window.Height(), 2 * kItemHeight + 10);
    handler_->Clear();
    ClickAt(ListScreen(combo, CPoint(20, 2 * kItemHeight + 5)));
    EXPECT_FALSE(combo->GetDropList()->IsWindowVisible());
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(combo->GetCurSel(), -1);
}

TEST_F(ComboBoxTest, ItemStoreRows) {
    CxSkinComboBox* combo = Make(5);
    EXPECT_EQ(combo->SetCurSel(7, TRUE), -1);  // 7 of 5: nothing changes
    EXPECT_EQ(combo->GetCurSel(), -1);
    EXPECT_EQ(combo->SetCurSel(3, TRUE), 3);
    EXPECT_EQ(combo->SetCurSel(7, TRUE), -1);
    EXPECT_EQ(combo->GetCurSel(), 3);
    EXPECT_EQ(combo->GetLabelText(), u"Item D");
    EXPECT_EQ(combo->SetCurSel(-1, TRUE), -1);  // no selection shows an empty label
    EXPECT_EQ(combo->GetLabelText(), u"");

    combo->SetCurSel(3, TRUE);
    EXPECT_EQ(combo->DeleteString(0), 4);  // an earlier item: the current one moves down
    EXPECT_EQ(combo->GetCurSel(), 2);
    EXPECT_EQ(combo->GetLabelText(), u"Item D");
    EXPECT_EQ(combo->DeleteString(2), 3);  // the current one: the label empties
    EXPECT_EQ(combo->GetCurSel(), -1);
    EXPECT_EQ(combo->GetLabelText(), u"");
    EXPECT_EQ(combo->DeleteString(3), -1);
    EXPECT_EQ(combo->DeleteString(-1), -1);

    EXPECT_EQ(combo->SetItemText(1, u"second"), 1);
    EXPECT_EQ(combo->GetItemText(1), u"second");
    std::u16string display;
    combo->CopyItemText(1, display);
    EXPECT_EQ(display, u"Item C");
    EXPECT_EQ(combo->GetItemText(9), u"");
    EXPECT_EQ(combo->SetItemData(2, 0x123456789LL), 2);
    EXPECT_EQ(combo->GetItemData(2), 0x123456789LL);
    EXPECT_EQ(combo->GetItemData(0), 0);
    EXPECT_EQ(combo->GetItemData(3), -1);
    EXPECT_EQ(combo->SetItemData(3, 1), -1);
    combo->ResetContent();
    EXPECT_EQ(combo->GetCount(), 0);
    EXPECT_EQ(combo->GetLabelText(), u"");
}

TEST_F(ComboBoxTest, ContentSizeAndListWidth) {
    CxSkinComboBox* combo = Make(0);
    CxSkinDropList* list = combo->GetDropList();
    list->SetMargin(2, 3, 4, 5);
    EXPECT_EQ(list->ContentSize().cy, 3 + 5 + 3 * kItemHeight);  // empty: three items high
    EXPECT_EQ(list->ContentSize().cx, 0);                        // no fonts before the first item
    combo->AddString(u"ab");
    const SIZE narrow = list->ContentSize();
    EXPECT_EQ(narrow.cy, 3 + 5 + kItemHeight);
    EXPECT_GT(narrow.cx, 2 + 4);
    Open(combo);
    CRect window;
    list->GetWindowRect(&window);
    EXPECT_EQ(window.Width(), 120);  // narrow items: the combo's width
    Key(VK_ESCAPE);
    combo->AddString(u"an item whose text is very much wider than any list could ever be");
    Open(combo);
    list->GetWindowRect(&window);
    EXPECT_EQ(window.Width(), 240);  // at most twice
    Key(VK_ESCAPE);
}

TEST_F(ComboBoxTest, AWideItemEndsInAnEllipsisAndGetsATooltip) {
    CxSkinComboBox* combo = Make(0);
    combo->SetDropListDynamicWidth(0);
    combo->AddString(u"short");
    combo->AddString(u"an item whose text is very much wider than the list");
    Open(combo);
    CxSkinDropList* list = combo->GetDropList();
    EXPECT_FALSE(list->IsItemTruncated(0));
    EXPECT_TRUE(list->IsItemTruncated(1));
    EXPECT_EQ(list->GetTipCount(), 1);
    Key(VK_ESCAPE);
    EXPECT_EQ(list->GetTipCount(), 0);
}

TEST_F(ComboBoxTest, ListHeightFromTheBackgroundImageAndLoadErrors) {
    MakeDialog(200, 100);
    auto* combo = new CxSkinComboBox;
    combo->SetDropListBackgroundImage(SolidPng("listbg.png", 60, 77, 0xFF101010).c_str());
    EXPECT_EQ(combo->GetDropListHeight(), 77);
    const auto message = ThrownMessage;
    const std::u16string missing = PathOf("missing.png");
    EXPECT_EQ(message([&] { combo->SetDropButtonNormalImage(u""); }), u"Drop Buttom Normal: Empty");
    EXPECT_EQ(message([&] { combo->SetLabelBkImage(missing.c_str()); }),
              u"SetLabelBkImage: failed to load " + missing);
    EXPECT_EQ(message([&] { combo->SetDropListBackgroundImage(missing.c_str()); }),
              u"DropList background: failed to load " + missing);
    EXPECT_EQ(message([&] { combo->SetItemImage(0, missing.c_str()); }),
              u"DropList ItemNormal: failed to load " + missing);
    EXPECT_EQ(message([&] { combo->SetScrollThumbImage(missing.c_str()); }), u"Scroll Block: failed to load " + missing);
    delete combo;  // never created: the button and the list go with it
}

// The face is drawn in three slices inside the combo's own rectangle, with
// or without a drop button: its left edge is the list's, and nothing of it
// reaches what lies left of the combo (a face measured from an empty
// button's left edge drew its right slice wider than the combo).
TEST_F(ComboBoxTest, TheFaceStaysInsideTheComboWithOrWithoutADropButton) {
    constexpr Gdiplus::ARGB kFace = 0xFF00C000, kEdge = 0xFFC00000;
    for (const bool button : {true, false}) {
        SCOPED_TRACE(button ? "with a drop button" : "without one");
        MakeDialog(300, 300);
        auto* combo = new CxSkinComboBox;
        // Red columns at both ends of a green face, as wide as a slice.
        combo->SetLabelBkImage(PatternPng("face.png", 72, 24, [&](int x, int) {
            return x < 2 || x >= 70 ? kEdge : kFace;
        }).c_str());
        combo->SetLabelRect(4, 0, 90, 24);
        combo->SetDropListHeight(kListHeight);
        combo->SetItemHeight(kItemHeight);
        if (button) {
            combo->SetDropButtonRect(RECT{100, 0, 120, 24});
            combo->SetDropButtonNormalImage(SolidPng("arrow.png", 12, 12, 0xFFFFFFFF).c_str());
        }
        combo->AddString(u"Item");
        MakeControl(dialog_, kComboRect, u"combo", combo);
        dialog_->CLayerDialog::Invalidate(TRUE);
        Pump();
        const ui::Snapshot screen = Snapshot();
        ASSERT_EQ(screen.width, 300);
        ASSERT_EQ(screen.height, 300);
        const int middle = (kComboRect.top + kComboRect.bottom) / 2;
        EXPECT_EQ(screen.At(kComboRect.left, middle), kEdge) << "the face's left edge";
        EXPECT_EQ(screen.At(kComboRect.left + 30, middle), kFace);
        EXPECT_NE(screen.At(kComboRect.left - 1, middle), kEdge) << "the face reaches left of the combo";
        EXPECT_NE(screen.At(kComboRect.left - 1, middle), kFace) << "the face reaches left of the combo";
        Open(combo);
        CRect window;
        combo->GetDropList()->GetWindowRect(&window);
        EXPECT_EQ(window.left, ComboScreen(CPoint(0, 0)).x) << "the list's left edge is the face's";
        Key(VK_ESCAPE);
        CloseDialog();
    }
}

}  // namespace
}  // namespace skin_test
