// The popup menu on virtual time, driven by synthesised input: its layout,
// where it opens against the work area and where its beak points, what it
// tells its listener when it hides, sub-menus, the hover fade, the tips of
// truncated items and the three hover effects, read back by pixel.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include "panel/skin/skin_menu.h"
#include "panel/skin/skin_menu_item.h"
#include "panel/skin/skin_tooltip.h"
#include "platform/ui/input_driver.h"
#include "platform/ui/layered_snapshot.h"
#include "platform/ui/timer_api.h"
#include "platform/ui/window_api.h"
#include "tests/panel/skin/support/recording_handler.h"
#include "tests/panel/skin/support/skin_test_support.h"

namespace skin_test {
namespace {

using namespace std::chrono_literals;

// The work area: the screen (1920 x 1080) less the task bar.
constexpr RECT kWork{0, 0, 1920, 1040};

// An item without text is exactly `width` wide (its title column + 10).
CxSkinMenuItem* Item(int id, const char16_t* name, int width = 100, int height = 20, int flags = 0) {
    // AddItem hands the item to its menu, which owns it from then on, so the plain new here has no
    // matching delete in the tests.
    auto* item = new CxSkinMenuItem;
    item->SetId(id);
    item->SetName(name);
    item->SetTitleWidth(width - 10);
    item->SetHeight(height);
    item->SetFlags(flags);
    return item;
}

// Holds a 300 x 200 dialog as the owner of the menu windows, an input driver for pointer and keys,
// and the menus of the running test. Tests open a menu with TrackPopup first and aim at its items
// afterwards, because the aiming helpers read where the window stands at that moment.
class MenuTest : public DialogTest {
protected:
    void SetUp() override { MakeDialog(300, 200); }
    // The menus go before the dialog, since their windows were created for it.
    void TearDown() override {
        menus_.clear();
        DialogTest::TearDown();
    }
    // The first menu made with a handler gets the one RecordingHandler and owns it; later menus
    // get none of their own, and as sub-menus they report through the menu they open from. The
    // returned pointer stays good while the vector grows, because only the unique_ptr moves, but
    // it ends with menus_.clear(). Tests that clear the list between rows pass false, as the
    // handler would go with its menu.
    CxSkinMenu* NewMenu(const char16_t* name, bool withHandler = true) {
        auto menu = std::make_unique<CxSkinMenu>();
        EXPECT_TRUE(menu->CreateWindowFor(dialog_));
        menu->SetName(name);
        if (withHandler) {
            if (handler_ == nullptr) {
                handler_ = new RecordingHandler(u"Menus");
                menu->AttachHandler(handler_);
            }
        }
        menus_.push_back(std::move(menu));
        return menus_.back().get();
    }
    // "Top" with one item, "Open", whose sub-menu "Sub" holds "x".
    struct TopAndSub {
        CxSkinMenu* top;
        CxSkinMenu* sub;
        CxSkinMenuItem* opener;
    };
    TopAndSub TopWithSubMenu() {
        // Braced initialisers run from left to right, so Top is made first and is the menu that
        // gets the handler. That order matters: reports from Sub reach the handler through Top.
        TopAndSub menus{NewMenu(u"Top"), NewMenu(u"Sub"), Item(1, u"Open")};
        menus.sub->AddItem(Item(5, u"x"));
        menus.top->AddItem(menus.opener);
        menus.opener->SetSubMenu(menus.sub);
        return menus;
    }
    // Adds the client point to the window's top left corner, which is right for a popup without
    // frame or caption, where client and window origins coincide.
    CPoint MenuScreen(CxSkinMenu* menu, CPoint client) {
        CRect window;
        menu->GetWindowRect(&window);
        return window.TopLeft() + client;
    }
    // For an item at (5, 4) to (105, 24) in a menu opened at (100, 100) this gives (155, 114). The
    // rectangle is read anew on each call, so the result follows a menu that has been laid out
    // again.
    CPoint ItemCentre(CxSkinMenu* menu, int index) {
        const RECT rect = menu->GetItem(index)->GetRect();
        return MenuScreen(menu, CPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2));
    }
    void MoveTo(CPoint screen) {
        input_.MoveTo(screen);
        Pump();
    }
    // Moves before pressing, so the item is under the pointer when the button goes down, and pumps
    // so that the menu has handled move, press and release before the test looks at it.
    void ClickAt(CPoint screen) {
        input_.MoveTo(screen);
        input_.Click(ui::MouseButton::Left, screen);
        Pump();
    }
    // Advances the virtual clock in small steps and pumps after each, so a timer tick is handled
    // before the next falls due. The time is rounded up to whole steps: 120 ms in steps of 50
    // advances 150.
    void Wait(std::chrono::milliseconds duration, std::chrono::milliseconds step = 50ms) {
        for (auto passed = 0ms; passed < duration; passed += step) {
            Clock().Advance(step);
            Pump();
        }
    }
    // Listener calls, each checked to have come on the UI thread.
    std::vector<std::string> Calls() {
        std::vector<std::string> texts;
        for (const ListenerCall& call : handler_->Calls()) {
            EXPECT_EQ(call.threadId, GetCurrentThreadId()) << call.text;
            texts.push_back(call.text);
        }
        // Emptied after reading, so each call returns what arrived since the one before. Tests
        // also call it without using the result, to drop reports that are not under test. A menu
        // with a handler must exist by then.
        handler_->Clear();
        return texts;
    }
    ui::Snapshot MenuPicture(CxSkinMenu* menu) {
        std::optional<ui::Snapshot> picture = ui::SnapshotWindow(menu->m_hWnd);
        EXPECT_TRUE(picture.has_value());
        return picture.value_or(ui::Snapshot{});
    }

    ui::InputDriver input_{machine_};
    RecordingHandler* handler_ = nullptr;  // owned by the menu it is attached to
    std::vector<std::unique_ptr<CxSkinMenu>> menus_;
};

// In these rows the content width is the smaller of the cap and the widest item, 260: a cap of 200
// gives 200, a cap of 300 gives 260. The dynamic flag makes no difference to any of them.
TEST_F(MenuTest, LaysItemsOutAtTheWidthTheCapAndDynamicWidthGive) {
    const struct {
        const char* name;
        std::optional<int> maxWidth;
        BOOL dynamic;
        int contentWidth;
    } rows[] = {
        {"cap 200, dynamic", 200, TRUE, 200},   {"cap 200, fixed", 200, FALSE, 200},
        {"no cap, dynamic", std::nullopt, TRUE, 260}, {"no cap, fixed", std::nullopt, FALSE, 260},
        {"cap 100, fixed", 100, FALSE, 100},     {"cap 300, dynamic", 300, TRUE, 260},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CxSkinMenu* menu = NewMenu(u"m", false);
        EXPECT_FALSE(menu->GetMaxWidth().has_value());
        EXPECT_FALSE(menu->TrackPopup(100, 100));  // no items: nothing shows
        EXPECT_FALSE(menu->IsWindowVisible());
        menu->AddItem(Item(1, u"a", 120));
        menu->AddItem(Item(2, u"b", 260, 30));
        // Left, top, right and bottom. The width grows by 5 + 6 = 11 and the height by 4 + 3,
        // around items of 20 and 30: 57 in all.
        menu->SetItemMargin(5, 4, 6, 3);
        if (row.maxWidth) menu->SetMaxWidth(*row.maxWidth);
        menu->SetDynamicWidth(row.dynamic);
        ASSERT_TRUE(menu->TrackPopup(100, 100));
        EXPECT_EQ(menu->GetContentWidth(), row.contentWidth);
        EXPECT_EQ(menu->GetSize(), CSize(row.contentWidth + 11, 4 + 20 + 30 + 3));
        EXPECT_EQ(menu->GetContentRect(), CRect(5, 4, 5 + row.contentWidth, 54));
        EXPECT_EQ(CRect(menu->GetItem(0)->GetRect()), CRect(5, 4, 5 + row.contentWidth, 24));
        EXPECT_EQ(CRect(menu->GetItem(1)->GetRect()), CRect(5, 24, 5 + row.contentWidth, 54));
        CRect window;
        menu->GetWindowRect(&window);
        EXPECT_EQ(window, CRect(CPoint(100, 100), menu->GetSize()));
        EXPECT_TRUE(menu->IsWindowVisible());
        EXPECT_NE(::GetWindowLongW(menu->m_hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
        menus_.clear();
    }
}

// Aligns 1 and 2 shift sideways at the work area's edges; align 0 sideways
// and up or down, so that it shows whole wherever it opens. The beak moves
// against the shift along its own edge, so its tip keeps pointing at the
// same screen place as far as the edge lets it.
TEST_F(MenuTest, ShiftsIntoTheWorkAreaAndTheBeakFollowsThePoint) {
    // Example, "0 bottom": opened at y 1000 the menu would end at 1060, 20 below the work area, so
    // it moves up by 20 to 980. Its tip moves down from 18 to 38 in the window, and 980 + 38 is
    // the same screen row as 1000 + 18. In "0 far below" the tip stops 18 pixels short of the
    // lower end, at 6 + 60 - 12 - 12 = 42.
    constexpr int kWidth = 100, kHeight = 60, kBeak = 6;
    const struct {
        const char* name;
        int align;
        POINT at;
        POINT offset;
        POINT topLeft;
        POINT shift;
        POINT tip;  // window coordinates
    } rows[] = {
        {"0 free", 0, {500, 500}, {0, 0}, {500, 500}, {0, 0}, {0, kBeak + 12}},
        {"0 offset", 0, {500, 500}, {5, -3}, {505, 497}, {0, 0}, {0, kBeak + 12}},
        {"0 bottom", 0, {500, 1000}, {0, 0}, {500, 980}, {0, -20}, {0, kBeak + 32}},
        {"0 right", 0, {1900, 500}, {0, 0}, {1820, 500}, {-80, 0}, {0, kBeak + 12}},
        {"0 bottom right corner", 0, {1910, 1030}, {0, 0}, {1820, 980}, {-90, -50},
         {0, kBeak + kHeight - 2 * kBeak - 12}},
        {"0 top left", 0, {-10, -5}, {0, 0}, {0, 0}, {10, 5}, {0, kBeak + 7}},
        {"0 far below: the beak stops short of the end", 0, {500, 1100}, {0, 0}, {500, 980}, {0, -120},
         {0, kBeak + kHeight - 2 * kBeak - 12}},
        {"1 free", 1, {500, 500}, {0, 0}, {500, 440}, {0, 0}, {kBeak + 12, kHeight - 1}},
        {"1 right", 1, {1880, 500}, {0, 0}, {1820, 440}, {-60, 0}, {kBeak + 72, kHeight - 1}},
        {"1 left", 1, {-30, 500}, {0, 0}, {0, 440}, {30, 0}, {kBeak - 18, kHeight - 1}},
        {"1 top: no vertical shift", 1, {500, 20}, {0, 0}, {500, -40}, {0, 0}, {kBeak + 12, kHeight - 1}},
        {"2 free", 2, {500, 500}, {0, 0}, {500, 500}, {0, 0}, {kBeak + 12, -1}},
        {"2 right", 2, {1880, 500}, {0, 0}, {1820, 500}, {-60, 0}, {kBeak + 72, -1}},
        {"2 bottom: no vertical shift", 2, {500, 1020}, {0, 0}, {500, 1020}, {0, 0}, {kBeak + 12, -1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CxSkinMenu* menu = NewMenu(u"m", false);
        for (int i = 0; i < 3; ++i) menu->AddItem(Item(i + 1, u"i", kWidth));
        menu->SetBackgroundMargin(kBeak, 0, 0, kBeak);
        menu->SetTrackingAlign(row.align);
        menu->SetTrackingOffset(row.offset.x, row.offset.y);
        ASSERT_TRUE(menu->TrackPopup(row.at.x, row.at.y));
        CRect window;
        menu->GetWindowRect(&window);
        EXPECT_EQ(window.TopLeft(), CPoint(row.topLeft));
        EXPECT_EQ(window.Size(), CSize(kWidth, kHeight));
        EXPECT_EQ(menu->GetShift(), CPoint(row.shift));
        // The tip is vertex 5 of the outline when the beak sits on the left edge, as for align 0,
        // and vertex 4 when it sits on the top or bottom edge.
        const POINT tip = menu->GetOutline()[row.align == 0 ? 5 : 4];
        EXPECT_EQ(CPoint(tip), CPoint(row.tip));
        menus_.clear();
    }
    EXPECT_EQ(kWork.bottom, 1040);  // the rows above assume this work area
}

TEST_F(MenuTest, TheSurfaceIsTheCalloutFilledWithTheBackColour) {
    CxSkinMenu* menu = NewMenu(u"m", false);
    for (int i = 0; i < 3; ++i) menu->AddItem(Item(i + 1, u"i", 100));
    // The bottom margin of 8 is the strip of the beak: the body ends at row 52, and below it there
    // is the beak alone, with its tip at x = 8 + 12.
    menu->SetBackgroundMargin(0, 0, 0, 8);
    menu->SetBackColor(0xFF2040C0);
    menu->SetBorder(0);
    menu->SetTrackingAlign(1);
    ASSERT_TRUE(menu->TrackPopup(500, 500));
    const ui::Snapshot picture = MenuPicture(menu);
    ASSERT_EQ(picture.width, 100);
    ASSERT_EQ(picture.height, 60);
    EXPECT_EQ(picture.At(50, 20), 0xFF2040C0u);                 // the body
    EXPECT_EQ(picture.At(8 + 12, 56) >> 24, 0xFFu);             // the beak under the body
    EXPECT_EQ(picture.At(4, 57) >> 24, 0u);                     // beside the beak: see-through
    EXPECT_EQ(picture.At(80, 57) >> 24, 0u);
}

TEST_F(MenuTest, ClicksReportTheChosenItemAndEveryOtherCloseReportsNone) {
    CxSkinMenu* menu = NewMenu(u"Edit");
    menu->AddItem(Item(1, u"Open"));
    CxSkinMenuItem* separator = Item(0, u"", 100, 20, CxSkinMenuItem::kSeparator);
    separator->SetSeparatorImage(SolidPng("line.png", 90, 6, 0xFF000000).c_str());
    menu->AddItem(separator);
    menu->AddItem(Item(3, u"Gone", 100, 20, CxSkinMenuItem::kDisabled));
    menu->AddItem(Item(4, u"Close"));
    ASSERT_TRUE(menu->TrackPopup(200, 150));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ShowChanged Edit 1"}));
    // The separator takes the height of its image, 6, not the 20 that Item gave it.
    EXPECT_EQ(menu->GetItem(1)->GetRect().bottom - menu->GetItem(1)->GetRect().top, 6);

    ClickAt(ItemCentre(menu, 1));  // the separator
    ClickAt(ItemCentre(menu, 2));  // the disabled item
    EXPECT_TRUE(menu->IsWindowVisible());
    EXPECT_EQ(Calls(), std::vector<std::string>{});

    ClickAt(ItemCentre(menu, 3));
    EXPECT_FALSE(menu->IsWindowVisible());
    // The menu hides before it reports the choice. A close without a choice sends the same two
    // calls with id 0 and an empty name, hence the text that ends in a blank further down.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ShowChanged Edit 0", "ItemChosen Edit 4 Close"}));

    // Reusable: opened again and closed by a click on another window.
    ASSERT_TRUE(menu->TrackPopup(200, 150));
    Calls();
    ClickAt(ScreenPoint(CPoint(150, 100)));
    EXPECT_FALSE(menu->IsWindowVisible());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ShowChanged Edit 0", "ItemChosen Edit 0 "}));
}

TEST_F(MenuTest, APressOnTheMenuNeverDragsIt) {
    CxSkinMenu* menu = NewMenu(u"m");
    menu->AddItem(Item(1, u"a"));
    menu->SetItemMargin(10, 10, 10, 10);
    ASSERT_TRUE(menu->TrackPopup(200, 150));
    CRect before;
    menu->GetWindowRect(&before);
    // (4, 4) lies in the margin of 10, so the press hits no item. Press, move and release are each
    // pumped on their own: a drag would have moved the window by (40, 30).
    const CPoint margin = MenuScreen(menu, CPoint(4, 4));
    input_.MoveTo(margin);
    input_.Press(ui::MouseButton::Left, margin);
    Pump();
    MoveTo(margin + CPoint(40, 30));
    input_.Release(ui::MouseButton::Left, margin + CPoint(40, 30));
    Pump();
    CRect after;
    menu->GetWindowRect(&after);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(menu->IsWindowVisible());
}

TEST_F(MenuTest, WithoutAHandlerTheCreatorsListenerHearsIt) {
    CxSkinMenu* menu = NewMenu(u"Tray", false);
    RecordingHandler direct(u"Direct");
    menu->SetListener(&direct);
    menu->AddItem(Item(9, u"Quit"));
    ASSERT_TRUE(menu->TrackPopup(200, 150));
    ClickAt(ItemCentre(menu, 0));
    EXPECT_EQ(direct.Texts(), (std::vector<std::string>{"ShowChanged Tray 1", "ShowChanged Tray 0",
                                                        "ItemChosen Tray 9 Quit"}));
    // A handler, once attached, takes the place of the creator's listener.
    handler_ = new RecordingHandler(u"Menus");
    menu->AttachHandler(handler_);
    direct.Clear();
    ASSERT_TRUE(menu->TrackPopup(200, 150));
    ClickAt(ItemCentre(menu, 0));
    EXPECT_EQ(direct.Texts(), std::vector<std::string>{});
    EXPECT_EQ(Calls().size(), 3u);
}

// Kept as written: enabling replaces every flag, a check mark included.
TEST_F(MenuTest, EnableItemReplacesTheFlagsOfEveryItemOfThatName) {
    const struct {
        int flags;
        BOOL enable;
        int expected;
    } rows[] = {
        {0, FALSE, CxSkinMenuItem::kDisabled},
        {CxSkinMenuItem::kChecked, TRUE, 0},
        {CxSkinMenuItem::kChecked, FALSE, CxSkinMenuItem::kDisabled},
        {CxSkinMenuItem::kDisabled | CxSkinMenuItem::kChecked, TRUE, 0},
        {CxSkinMenuItem::kGrayed, TRUE, 0},
    };
    for (const auto& row : rows) {
        CxSkinMenu* menu = NewMenu(u"m", false);
        menu->AddItem(Item(1, u"Copy", 100, 20, row.flags));
        menu->AddItem(Item(2, u"Paste", 100, 20, CxSkinMenuItem::kChecked));
        menu->AddItem(Item(3, u"Copy", 100, 20, row.flags));
        // Matches by name, so ids 1 and 3 change while "Paste" keeps its check mark. The result
        // does not depend on the old flags: TRUE leaves 0, FALSE leaves kDisabled alone.
        menu->EnableItem(u"Copy", row.enable);
        EXPECT_EQ(menu->GetItem(0)->GetFlags(), row.expected) << row.flags << " " << row.enable;
        EXPECT_EQ(menu->GetItem(2)->GetFlags(), row.expected);
        EXPECT_EQ(menu->GetItem(1)->GetFlags(), CxSkinMenuItem::kChecked);
        menus_.clear();
    }
}

TEST_F(MenuTest, ItemsAreOwnedAndReachedByIndexOnly) {
    CxSkinMenu* menu = NewMenu(u"m", false);
    // A null item is dropped without taking an index, and removing at an index out of range does
    // nothing. After RemoveItem(0) the second item moves down to index 0.
    menu->AddItem(nullptr);
    menu->AddItem(Item(1, u"a"));
    menu->AddItem(Item(2, u"b"));
    EXPECT_EQ(menu->GetItemCount(), 2);
    EXPECT_EQ(menu->GetItem(-1), nullptr);
    EXPECT_EQ(menu->GetItem(2), nullptr);
    menu->RemoveItem(5);
    menu->RemoveItem(-1);
    menu->RemoveItem(0);
    ASSERT_EQ(menu->GetItemCount(), 1);
    EXPECT_EQ(menu->GetItem(0)->GetName(), u"b");
    EXPECT_EQ(menu->GetTypeName(), u"SkinMenu");
}

TEST_F(MenuTest, SubMenusOpenRightOfTheirItemSwitchAndStayOverTheMargins) {
    CxSkinMenu* top = NewMenu(u"Top");
    CxSkinMenu* first = NewMenu(u"First");
    CxSkinMenu* second = NewMenu(u"Second");
    first->AddItem(Item(11, u"One"));
    second->AddItem(Item(21, u"Two"));
    second->AddItem(Item(22, u"Three"));
    second->SetTrackingAlign(1);  // a sub-menu always opens with align 0
    top->SetItemMargin(10, 10, 10, 10);
    CxSkinMenuItem* a = Item(1, u"A");
    CxSkinMenuItem* b = Item(2, u"B");
    top->AddItem(a);
    top->AddItem(b);
    top->AddItem(Item(3, u"C"));
    a->SetSubMenu(first);  // after AddItem
    CxSkinMenuItem* late = Item(4, u"D");
    late->SetSubMenu(second);  // before AddItem
    // Takes B out of the middle, so indices move: C becomes 1, and D, added next, becomes 2. Both
    // ways of linking, before and after AddItem, must set the parent menu.
    top->RemoveItem(1);
    top->AddItem(late);       // the items: A, C, D
    ASSERT_TRUE(top->TrackPopup(300, 200));
    EXPECT_EQ(first->GetParentMenu(), top);
    EXPECT_EQ(second->GetParentMenu(), top);
    Calls();

    MoveTo(ItemCentre(top, 0));
    ASSERT_TRUE(first->IsWindowVisible());
    EXPECT_EQ(top->GetOpenSubMenu(), first);
    CRect window;
    first->GetWindowRect(&window);
    const RECT itemA = top->GetItem(0)->GetRect();
    // Item A spans (10, 10) to (110, 30), so First opens at (110, 20) inside Top: at the item's
    // right edge, halfway down.
    EXPECT_EQ(window.TopLeft(), MenuScreen(top, CPoint(itemA.right, (itemA.top + itemA.bottom) / 2)));
    EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_ARROW));  // a sub-menu is open

    MoveTo(ItemCentre(top, 2));  // D opens Second, First goes
    EXPECT_FALSE(first->IsWindowVisible());
    ASSERT_TRUE(second->IsWindowVisible());
    // Opening it as a sub-menu has replaced the align 1 set above.
    EXPECT_EQ(second->GetTrackingAlign(), 0);
    EXPECT_TRUE(top->IsWindowVisible());

    MoveTo(MenuScreen(top, CPoint(3, 3)));  // the margin keeps it
    EXPECT_TRUE(second->IsWindowVisible());
    // In the margin no item is hovered, yet the sub-menu stays open: leaving its item does not
    // close it, while hovering another one does.
    EXPECT_EQ(top->GetHoverIndex(), -1);

    MoveTo(ItemCentre(top, 1));  // C has none: Second goes
    EXPECT_FALSE(second->IsWindowVisible());
    EXPECT_EQ(top->GetOpenSubMenu(), nullptr);
    EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_HAND));
    // The sub-menus report to the handler of the menu they open from.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ShowChanged First 1", "ShowChanged First 0", "ItemChosen First 0 ",
                                                 "ShowChanged Second 1", "ShowChanged Second 0",
                                                 "ItemChosen Second 0 "}));

    // Choosing in a sub-menu closes the whole chain.
    MoveTo(ItemCentre(top, 2));
    ASSERT_TRUE(second->IsWindowVisible());
    ClickAt(ItemCentre(second, 1));
    EXPECT_FALSE(second->IsWindowVisible());
    EXPECT_FALSE(top->IsWindowVisible());
    // Second reports the choice with its id and name; Top then closes without a choice of its own,
    // so the listener gets one non-zero id for the click.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ShowChanged Second 1", "ShowChanged Second 0",
                                                 "ItemChosen Second 22 Three", "ShowChanged Top 0",
                                                 "ItemChosen Top 0 "}));
}

TEST_F(MenuTest, AClickElsewhereClosesASubMenuAndTheMenuItOpenedFrom) {
    auto [top, sub, opener] = TopWithSubMenu();
    ASSERT_TRUE(top->TrackPopup(300, 200));
    MoveTo(ItemCentre(top, 0));
    ASSERT_TRUE(sub->IsWindowVisible());
    // The pointer rests inside Sub before the click, so both menus are open and Sub is the
    // innermost. It closes and reports first, then Top.
    MoveTo(ItemCentre(sub, 0));
    Calls();
    ClickAt(ScreenPoint(CPoint(150, 100)));
    EXPECT_FALSE(sub->IsWindowVisible());
    EXPECT_FALSE(top->IsWindowVisible());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ShowChanged Sub 0", "ItemChosen Sub 0 ", "ShowChanged Top 0",
                                                 "ItemChosen Top 0 "}));
}

// Closing a sub-menu by hovering another item hands the keyboard back to
// its menu, so a click elsewhere still closes that menu.
TEST_F(MenuTest, AMenuWhoseSubMenuClosedStillClosesOnAClickElsewhere) {
    auto [top, sub, opener] = TopWithSubMenu();
    top->AddItem(Item(2, u"Plain"));
    ASSERT_TRUE(top->TrackPopup(300, 200));
    MoveTo(ItemCentre(top, 0));
    ASSERT_TRUE(sub->IsWindowVisible());
    MoveTo(ItemCentre(top, 1));
    ASSERT_FALSE(sub->IsWindowVisible());
    EXPECT_EQ(::GetActiveWindow(), top->m_hWnd);
    Calls();
    ClickAt(ScreenPoint(CPoint(150, 100)));
    EXPECT_FALSE(top->IsWindowVisible());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ShowChanged Top 0", "ItemChosen Top 0 "}));
}

// Escape closes the menu that has the keyboard without a choice, as a
// click elsewhere does; in a sub-menu it closes that alone, and the menu
// it opened from takes the keyboard back: a second Escape closes it. Other
// keys leave a menu open.
TEST_F(MenuTest, EscapeClosesTheMenuWithTheKeyboard) {
    auto [top, sub, opener] = TopWithSubMenu();
    ASSERT_TRUE(top->TrackPopup(300, 200));
    Calls();
    input_.PressKey(VK_DOWN);
    Pump();
    EXPECT_TRUE(top->IsWindowVisible());
    input_.PressKey(VK_ESCAPE);
    Pump();
    EXPECT_FALSE(top->IsWindowVisible());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ShowChanged Top 0", "ItemChosen Top 0 "}));

    // Second round, with Sub open: it holds the keyboard, so the first Escape reaches it and
    // leaves Top open. Focus must then be on Top, or the next Escape would not reach it.
    ASSERT_TRUE(top->TrackPopup(300, 200));
    MoveTo(ItemCentre(top, 0));
    ASSERT_TRUE(sub->IsWindowVisible());
    Calls();
    input_.PressKey(VK_ESCAPE);
    Pump();
    EXPECT_FALSE(sub->IsWindowVisible());
    EXPECT_TRUE(top->IsWindowVisible());
    EXPECT_EQ(top->GetOpenSubMenu(), nullptr);
    EXPECT_EQ(::GetFocus(), top->m_hWnd);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ShowChanged Sub 0", "ItemChosen Sub 0 "}));
    input_.PressKey(VK_ESCAPE);
    Pump();
    EXPECT_FALSE(top->IsWindowVisible());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ShowChanged Top 0", "ItemChosen Top 0 "}));
}

TEST_F(MenuTest, TheHoverFadesInOverTenTicksThenTheTimerDies) {
    CxSkinMenu* menu = NewMenu(u"m", false);
    CxSkinMenuItem* item = Item(1, u"Glow", 120, 24);
    item->SetText(u"Glow");
    item->SetEffect(3);
    menu->AddItem(item);
    ASSERT_TRUE(menu->TrackPopup(200, 150));
    MoveTo(ItemCentre(menu, 0));
    EXPECT_EQ(menu->GetHoverIndex(), 0);
    EXPECT_EQ(menu->GetFadeStep(), 0);
    // The timer ticks every 50 ms, so ten steps take 500 ms. The image version must change on each
    // tick, which shows that the menu was drawn again and not just that the step was counted on.
    for (int tick = 1; tick <= CxSkinMenu::kFadeSteps; ++tick) {
        const uint64_t before = ui::WindowImageVersion(menu->m_hWnd);
        Wait(50ms);
        EXPECT_EQ(menu->GetFadeStep(), tick);
        EXPECT_NE(ui::WindowImageVersion(menu->m_hWnd), before) << "tick " << tick;
    }
    const uint64_t faded = ui::WindowImageVersion(menu->m_hWnd);
    Wait(50ms);  // this tick finds the fade done and kills the timer
    // Ten more periods without a new image; KillTimer then returns FALSE because no timer with
    // that id is left.
    Wait(500ms);
    EXPECT_EQ(ui::WindowImageVersion(menu->m_hWnd), faded);
    EXPECT_EQ(menu->GetFadeStep(), CxSkinMenu::kFadeSteps);
    EXPECT_FALSE(::KillTimer(menu->m_hWnd, CxSkinMenu::kFadeTimer));
}

TEST_F(MenuTest, TheGlowGrowsWithTheFade) {
    CxSkinMenu* menu = NewMenu(u"m", false);
    CxSkinMenuItem* item = Item(1, u"Glow", 60, 24);
    item->SetContentImage(0, SolidPng("icon.png", 12, 12, 0xFFFFFFFF).c_str());
    item->SetGlowColor(0x80FF0000);
    item->SetEffect(3);
    menu->AddItem(item);
    menu->SetBackColor(0xFF000000);
    ASSERT_TRUE(menu->TrackPopup(200, 150));
    const RECT rect = menu->GetItem(0)->GetRect();
    // The title column takes 50 and the icon 12; two pixels further on is background that the glow
    // spills over.
    const CPoint nearIcon(rect.left + 50 + 12 + 2, rect.top + 6);  // just right of the icon
    const std::uint32_t plain = MenuPicture(menu).At(nearIcon.x, nearIcon.y);
    MoveTo(ItemCentre(menu, 0));
    // Two ticks, fade step 2. The further 450 ms pass the end of the fade at 500 ms, so the last
    // picture shows the full glow.
    Wait(100ms);
    const std::uint32_t early = MenuPicture(menu).At(nearIcon.x, nearIcon.y);
    Wait(450ms);
    const std::uint32_t late = MenuPicture(menu).At(nearIcon.x, nearIcon.y);
    const auto red = [](std::uint32_t pixel) { return static_cast<int>((pixel >> 16) & 0xFF); };
    EXPECT_GT(red(early), red(plain));
    EXPECT_GT(red(late), red(early));
}

TEST_F(MenuTest, HoverEffectsImageAndOutlineByPixel) {
    const std::u16string over = SolidPng("over.png", 8, 8, 0xFF00C000);
    const struct {
        const char* name;
        int effect;
        CPoint probe;  // item-relative
        std::uint32_t hovered;
    } rows[] = {
        {"image", 1, {40, 10}, 0xFF00C000u},
        {"outline", 2, {0, 10}, 0xFFC00000u},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CxSkinMenu* menu = NewMenu(u"m", false);
        CxSkinMenuItem* item = Item(1, u"x", 100, 20);
        item->SetEffect(row.effect);
        // Both hover looks are set in both rows, so the effect number alone decides which of them
        // appears.
        item->SetBackgroundImage(1, over.c_str());
        item->SetBackColor(1, 0xFFC00000);
        menu->AddItem(item);
        // With this margin the outline probe at item x 0 is window x 4, and its neighbour at x - 1
        // still lies in the menu, in the margin.
        menu->SetItemMargin(4, 4, 4, 4);
        menu->SetBorder(0);
        menu->SetBackColor(0xFF000040);
        ASSERT_TRUE(menu->TrackPopup(200, 150));
        const RECT rect = menu->GetItem(0)->GetRect();
        const CPoint probe(rect.left + row.probe.x, rect.top + row.probe.y);
        EXPECT_EQ(MenuPicture(menu).At(probe.x, probe.y), 0xFF000040u);
        MoveTo(ItemCentre(menu, 0));
        // Two fade ticks are enough for the exact colour: unlike the glow, these two effects are
        // not blended in step by step.
        Wait(100ms);
        // A 1-pixel pen on the item's edge may land on either side of it.
        const ui::Snapshot hovered = MenuPicture(menu);
        EXPECT_TRUE(hovered.At(probe.x, probe.y) == row.hovered || hovered.At(probe.x - 1, probe.y) == row.hovered);
        MoveTo(MenuScreen(menu, CPoint(1, 1)));  // off the item: drawn plain again
        EXPECT_EQ(MenuPicture(menu).At(probe.x, probe.y), 0xFF000040u);
        EXPECT_EQ(MenuPicture(menu).At(probe.x - 1, probe.y), 0xFF000040u);
        menus_.clear();
    }
}

TEST_F(MenuTest, ATruncatedItemShowsItsTextAsATipAfterHalfASecond) {
    CxSkinMenu* menu = NewMenu(u"m", false);
    CxSkinMenuItem* item = Item(1, u"long", 80, 24);
    item->SetText(u"A text far too long for eighty pixels");
    CxSkinMenuItem* fits = Item(2, u"short", 80, 24);
    fits->SetText(u"Ok");
    // A title column of 24 instead of 70 leaves room for text inside the 80 pixels of the cap:
    // enough for "Ok", too little for the long one.
    item->SetTitleWidth(24);
    fits->SetTitleWidth(24);
    menu->AddItem(item);
    menu->AddItem(fits);
    menu->SetMaxWidth(80);
    ASSERT_TRUE(menu->TrackPopup(200, 150));
    EXPECT_EQ(menu->GetToolTipCount(), 1);  // only the item that does not fit
    CxSkinToolTip* tip = menu->GetToolTip();
    ASSERT_NE(tip, nullptr);

    MoveTo(ItemCentre(menu, 0));
    // 400 ms is short of the half second; with the next 150 ms it is past.
    Wait(400ms);
    EXPECT_FALSE(tip->IsShown());
    Wait(150ms);
    ASSERT_TRUE(tip->IsShown());
    EXPECT_EQ(tip->ShownText(), u"A text far too long for eighty pixels");

    const RECT second = menu->GetItem(1)->GetRect();
    MoveTo(MenuScreen(menu, CPoint(second.left + 3, second.top + 12)));  // the one that fits has none
    Wait(600ms);
    EXPECT_FALSE(tip->IsShown());
    EXPECT_EQ(menu->GetToolTipCount(), 1);
}

TEST_F(MenuTest, DestroyingAMenuLeavesItsSubMenuAndParentWhole) {
    CxSkinMenu* top = NewMenu(u"Top");
    // Held outside menus_, so that the test can destroy it while it is open.
    auto sub = std::make_unique<CxSkinMenu>();
    ASSERT_TRUE(sub->CreateWindowFor(dialog_));
    sub->AddItem(Item(5, u"x"));
    CxSkinMenuItem* opener = Item(1, u"Open");
    top->AddItem(opener);
    opener->SetSubMenu(sub.get());
    ASSERT_TRUE(top->TrackPopup(300, 200));
    MoveTo(ItemCentre(top, 0));
    ASSERT_EQ(top->GetOpenSubMenu(), sub.get());
    sub.reset();  // the parent forgets it
    EXPECT_EQ(top->GetOpenSubMenu(), nullptr);
    EXPECT_EQ(opener->GetSubMenu(), nullptr);
    // Hovers the same item again: with its link cleared it opens nothing and must not reach for
    // the destroyed menu.
    MoveTo(ItemCentre(top, 0));
    EXPECT_TRUE(top->IsWindowVisible());
}

}  // namespace
}  // namespace skin_test

namespace skin_test {
namespace {

// A link outlives the item that made it: destroying either menu first
// leaves the other nothing to follow.
TEST_F(MenuTest, MenusLinkedThroughARemovedItemGoInAnyOrder) {
    // Neither menu has a window here, since the link does not need one. Removing the item leaves
    // the parent pointer in place, as the assertion shows, so each destructor has to clear the
    // other side.
    for (bool parentFirst : {true, false}) {
        auto top = std::make_unique<CxSkinMenu>();
        auto sub = std::make_unique<CxSkinMenu>();
        CxSkinMenuItem* opener = Item(1, u"Open");
        top->AddItem(opener);
        opener->SetSubMenu(sub.get());
        top->RemoveItem(0);
        ASSERT_EQ(sub->GetParentMenu(), top.get());
        if (parentFirst) {
            top.reset();
            EXPECT_EQ(sub->GetParentMenu(), nullptr);
        } else {
            // Top goes at the end of the block, after Sub; its destruction must not follow the old
            // link.
            sub.reset();
        }
    }
}

// Input queued before a menu hid reaches a hidden window: it neither
// hovers nor opens a sub-menu.
TEST_F(MenuTest, PointerInputQueuedBeforeTheMenuHidIsIgnored) {
    auto [top, sub, opener] = TopWithSubMenu();
    ASSERT_TRUE(top->TrackPopup(300, 200));
    top->ShowWindow(SW_HIDE);
    const RECT rect = opener->GetRect();
    ::PostMessageW(top->m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(rect.left + 5, rect.top + 5));
    ::PostMessageW(top->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(rect.left + 5, rect.top + 5));
    // Drops what opening and hiding reported before the queue is pumped, so the last check sees
    // only what the queued input causes.
    Calls();
    Pump();
    EXPECT_FALSE(sub->IsWindowVisible());
    EXPECT_EQ(top->GetHoverIndex(), -1);
    EXPECT_EQ(Calls(), std::vector<std::string>{});
}

}  // namespace
}  // namespace skin_test
