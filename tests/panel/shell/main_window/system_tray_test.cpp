// The tray icon: its record in the notification area, the click machine
// (one left click opens the popup after 300 ms, a double click or a right
// press cancels it, nested notifications are dropped) and the popup's place.
#include "panel/shell/system_tray.h"

#include <gtest/gtest.h>

#include "panel/markup/kvl_controller_interface.h"
#include "panel/shell/main_window_messages.h"
#include "panel/shell/dialog_templates.h"
#include "panel/skin/skin_menu.h"
#include "panel/skin/skin_menu_item.h"
#include "platform/ui/app_bar_api.h"
#include "platform/ui/notify_icon_api.h"
#include "tests/panel/skin/support/recording_handler.h"
#include "tests/panel/skin/support/skin_test_support.h"

namespace {

using namespace std::chrono_literals;

// The message the icon is created with; some tests also send it straight to the tray's window.
constexpr UINT kCallback = WM_APP + 40;

// Fills a popup as the markup would: its size, then its surface.
class FakeMarkup final : public IKvlController {
public:
    IxSkinObject* LoadInto(LPCWSTR, IKvlObject*, const RECT&) override { return nullptr; }
    // Stores the path before anything can fail, so a test sees the attempt even when the document
    // is missing. The target's dynamic type decides whether menu items or a plain surface are
    // made.
    BOOL LoadWindow(LPCWSTR path, IxSkinObject* target, const RECT*) override {
        paths.emplace_back(path);
        if (!documentExists) return FALSE;
        if (auto* menu = dynamic_cast<CxSkinMenu*>(target)) {
            menu->SetName(u"SystemTrayRClick");
            int id = 0;
            for (const char16_t* name : {u"Open", u"ASIO", u"Exit"}) {
                auto* item = new CxSkinMenuItem;
                // Ids run 1, 2, 3 in the order of the names. "Exit" keeps id 3 even when the tray
                // takes "ASIO" out, and the test of a menu choice relies on that.
                item->SetId(++id);
                item->SetName(name);
                item->SetTitleWidth(90);
                item->SetHeight(20);
                menu->AddItem(item);
            }
            return TRUE;
        }
        auto* dialog = dynamic_cast<CxSkinDialog*>(target);
        if (dialog == nullptr) return FALSE;
        // The 200 by 100 surface is the base of the popup positions expected below: half the width
        // is 100, and top and bottom lie 100 apart.
        dialog->SetSurfaceSize(200, 100);
        dialog->Create();
        return TRUE;
    }
    // Nothing to free, as the controller is a plain member of the fixture.
    void Release() override {}

    bool documentExists = true;
    std::vector<std::u16string> paths;
};

// The main window as the tray sees it: it records its commands.
class FakeMainWindow final : public CWnd {
public:
    std::vector<WPARAM> commands;
    // Runs inside the handling of WM_COMMAND, after the command is stored, so a test can act while
    // the sender is still waiting.
    std::function<void()> duringCommand;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND) {
            commands.push_back(wParam);
            if (duringCommand) duringCommand();
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// The fixture is itself the tray's host, so the tray's questions about title, main window,
// handler, ASIO and markup are answered from the members below, which a test can change between
// clicks.
class SystemTrayTest : public skin_test::SkinTest, public ITrayHost {
protected:
    SystemTrayTest() {
        RegisterShellDialogTemplates();
        main_.CreateEx(0, AfxRegisterWndClass(0), u"Orvanta Panel", WS_POPUP, 0, 0, 320, 200, nullptr, nullptr);
        ui::TaskbarLayout layout;
        layout.rect = {0, 1040, 1920, 1080};
        // The button bears the same text as TrayTitle(). Its rectangle gives the numbers used
        // later: middle (1760 + 1784) / 2 = 1772, top 1044.
        layout.buttons = {{u"Orvanta Panel", {1760, 1044, 1784, 1076}}};
        ui::MachineTaskbar(machine_).Place(layout);
    }
    ~SystemTrayTest() override {
        // The tray goes first, because it was given this fixture as its host and the host hands
        // out main_.
        tray_.reset();
        main_.DestroyWindow();
    }

    std::u16string TrayTitle() override { return u"Orvanta Panel"; }
    CWnd* TrayMainWindow() override { return &main_; }
    IHandler* CreateTrayHandler() override {
        ++handlersMade_;
        // The handler gets the address of the release counter, so tests can compare handlers made
        // with handlers gone. lastHandler_ is a plain pointer that does not own it and must not be
        // used once the handler is released.
        lastHandler_ = new skin_test::RecordingHandler(u"SystemTray", &handlersReleased_);
        return lastHandler_;
    }
    bool TrayAsioSupported() override { return asio_; }
    IKvlController* TrayMarkupController() override { return &markup_; }
    // Adds a fixed folder to the name, which lets tests check the full path without any file on
    // disk.
    std::u16string ResolveTrayMarkup(const std::u16string& document) override { return u"C:\\skin\\" + document; }

    CSystemTray& MakeTray(const std::u16string& tip = u"Orvanta Panel") {
        // A tray left from before is destroyed only after the new object is built, so tests that
        // make several trays in turn reset the old one first.
        tray_ = std::make_unique<CSystemTray>(*this);
        EXPECT_TRUE(tray_->Create(nullptr, kCallback, tip, reinterpret_cast<HICON>(0x7010), kTrayIconId));
        return *tray_;
    }
    // The shell's notification for a mouse message on the icon.
    void Mouse(UINT message) {
        // Notify must report that it reached the tray's window; the pump then handles whatever the
        // notification posted.
        EXPECT_TRUE(ui::MachineNotificationArea(machine_).Notify(tray_->m_hWnd, kTrayIconId, message));
        Pump();
    }
    void Click() {
        Mouse(WM_LBUTTONDOWN);
        Mouse(WM_LBUTTONUP);
    }
    void Wait(std::chrono::milliseconds time) {
        // Moves the test's clock instead of sleeping, so limits such as 299 and 300 ms can be
        // checked exactly. The pump is needed for what has come due to be handled.
        Clock().Advance(time);
        Pump();
    }

    FakeMainWindow main_;
    FakeMarkup markup_;
    std::unique_ptr<CSystemTray> tray_;
    int handlersMade_ = 0;
    int handlersReleased_ = 0;
    skin_test::RecordingHandler* lastHandler_ = nullptr;
    bool asio_ = false;
};

std::vector<std::u16string> ItemNames(CxSkinMenu* menu) {
    std::vector<std::u16string> names;
    // The first null item ends the loop, so no item count is needed.
    for (int index = 0; CxSkinMenuItem* item = menu->GetItem(index); ++index) names.push_back(item->GetName());
    return names;
}

struct TrayEdgeRow {
    const char* name;
    RECT taskbar;
    RECT icon;
    int align;  // 1 above the icon, 2 below it
};

// On the side taskbars the icon stands low, from 1000 to 1024 on a bar 1080 high, and the menu is
// expected above it as with a bottom taskbar.
const TrayEdgeRow kTrayEdges[] = {
    {"taskbar at the bottom", {0, 1040, 1920, 1080}, {1760, 1044, 1784, 1076}, 1},
    {"taskbar at the top", {0, 0, 1920, 40}, {1760, 4, 1784, 36}, 2},
    {"taskbar on the left", {0, 0, 60, 1080}, {18, 1000, 42, 1024}, 1},
    {"taskbar on the right", {1860, 0, 1920, 1080}, {1878, 1000, 1902, 1024}, 1},
};

TEST_F(SystemTrayTest, ARightClickOpensTheMenuFromTheIconTowardsTheScreen) {
    for (const TrayEdgeRow& row : kTrayEdges) {
        SCOPED_TRACE(row.name);
        ui::TaskbarLayout layout;
        layout.rect = row.taskbar;
        layout.buttons = {{u"Orvanta Panel", row.icon}};
        // The taskbar is placed before the tray is made, and the tray is dropped at the end of the
        // round, so no row sees the layout of the one before.
        ui::MachineTaskbar(machine_).Place(layout);
        MakeTray();
        Mouse(WM_RBUTTONDOWN);
        Mouse(WM_RBUTTONUP);
        CxSkinMenu* menu = tray_->RightClickMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_TRUE(menu->IsWindowVisible());
        EXPECT_EQ(menu->GetTrackingAlign(), row.align);
        CRect window;
        menu->GetWindowRect(&window);
        // The menu touches the icon with no gap: its bottom is 1044 in the first row, and its top
        // is 36 in the second.
        if (row.align == 1) EXPECT_EQ(window.bottom, row.icon.top);
        else EXPECT_EQ(window.top, row.icon.bottom);
        EXPECT_EQ(markup_.paths.back(), u"C:\\skin\\SystemTrayRClick.kvl");
        tray_.reset();
    }
}

TEST_F(SystemTrayTest, TheAsioItemGoesEachTimeTheDeviceHasNoAsio) {
    MakeTray();
    // Going from false to true and back on one tray shows that an item taken out of one menu is
    // present again in the next.
    for (bool asio : {false, true, false}) {
        SCOPED_TRACE(asio);
        asio_ = asio;
        Mouse(WM_RBUTTONUP);
        ASSERT_NE(tray_->RightClickMenu(), nullptr);
        EXPECT_EQ(ItemNames(tray_->RightClickMenu()),
                  asio ? (std::vector<std::u16string>{u"Open", u"ASIO", u"Exit"})
                       : (std::vector<std::u16string>{u"Open", u"Exit"}));
    }
    // Each menu had its own handler; each earlier one went with its menu.
    EXPECT_EQ(handlersMade_, 3);
    // The third menu is still held by the tray, so its handler is released only with the tray
    // below.
    EXPECT_EQ(handlersReleased_, 2);
    tray_.reset();
    EXPECT_EQ(handlersReleased_, 3);
}

TEST_F(SystemTrayTest, AChoiceInTheMenuReachesItsHandler) {
    MakeTray();
    Mouse(WM_RBUTTONUP);
    CxSkinMenu* menu = tray_->RightClickMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(lastHandler_, nullptr);
    // asio_ is false, so "ASIO" is gone and "Exit" sits at index 1.
    const RECT item = menu->GetItem(1)->GetRect();  // "Exit"
    const LPARAM point = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    // Moves to the middle of the item before pressing and releasing there, the order a real mouse
    // would give.
    menu->SendMessage(WM_MOUSEMOVE, 0, point);
    menu->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, point);
    menu->SendMessage(WM_LBUTTONUP, 0, point);
    Pump();
    const std::vector<std::string> heard = lastHandler_->Texts();
    ASSERT_FALSE(heard.empty());
    // Looks at the last text alone, since the handler may have heard other events before the
    // choice. The 3 is the item's id, not its position.
    EXPECT_EQ(heard.back(), "ItemChosen SystemTrayRClick 3 Exit");
}

TEST_F(SystemTrayTest, AMenuWithoutItsDocumentClosesAndTheCloseMessageTakesItsWindow) {
    MakeTray();
    markup_.documentExists = false;
    Mouse(WM_RBUTTONUP);
    EXPECT_EQ(tray_->RightClickMenu(), nullptr);
    // The handler made for the failed menu must already be gone, although the tray itself lives
    // on.
    EXPECT_EQ(handlersReleased_, handlersMade_);
    markup_.documentExists = true;
    Mouse(WM_RBUTTONUP);
    ASSERT_NE(tray_->RightClickMenu(), nullptr);
    // The close is posted, so it takes effect in the pump and not in this call.
    tray_->PostClosePopups();
    Pump();
    ASSERT_NE(tray_->RightClickMenu(), nullptr);  // kept for the next click
    EXPECT_EQ(tray_->RightClickMenu()->m_hWnd, nullptr);
    // A click that arrives once the tray is gone finds no window to reach.
    const HWND gone = tray_->m_hWnd;
    // The window handle was copied above because it cannot be read through tray_ after this reset.
    tray_.reset();
    EXPECT_FALSE(ui::MachineNotificationArea(machine_).Notify(gone, kTrayIconId, WM_RBUTTONUP));
}

TEST_F(SystemTrayTest, TheIconIsOneFullSizeRecordThatHidesAndShowsAgain) {
    CSystemTray& tray = MakeTray();
    ui::NotificationArea& area = ui::MachineNotificationArea(machine_);
    auto icon = area.FindIcon(tray.m_hWnd, kTrayIconId);
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->callbackMessage, kCallback);
    EXPECT_EQ(icon->tip, u"Orvanta Panel");
    EXPECT_EQ(area.Calls()[0].data.cbSize, 976u);
    // The first call is the add, and its flags mark the message, icon and tip as filled in.
    EXPECT_EQ(area.Calls()[0].data.uFlags, NIF_MESSAGE | NIF_ICON | NIF_TIP);

    tray.HideIcon();
    // The second hide, like the second show below, must not reach the shell; otherwise the count
    // of calls would be more than 3.
    tray.HideIcon();
    EXPECT_TRUE(area.Icons().empty());
    tray.ShowIcon();
    tray.ShowIcon();
    ASSERT_EQ(area.Icons().size(), 1u);
    EXPECT_EQ(area.Calls().size(), 3u);  // add, delete, add
    // Destroying the tray must remove the icon without a HideIcon call first.
    tray_.reset();
    EXPECT_TRUE(area.Icons().empty());
}

TEST_F(SystemTrayTest, ALongTooltipIsCutToTheRecord) {
    // The emoji takes two UTF-16 units, which makes 126 + 2 = 128, while the tip field has room
    // for 127 and the terminator. Cutting at 127 would leave half a surrogate pair, so the whole
    // character has to go and 126 remain.
    const std::u16string tip = std::u16string(126, u'x').append(u"\U0001F3A7");
    MakeTray(tip);
    auto icon = ui::MachineNotificationArea(machine_).FindIcon(tray_->m_hWnd, kTrayIconId);
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->tip, std::u16string(126, u'x'));
}

TEST_F(SystemTrayTest, OneClickOpensThePopupAfterTheDoubleClickTimeAboveTheIcon) {
    MakeTray();
    Click();
    EXPECT_EQ(tray_->LeftClickPopup(), nullptr);
    Wait(299ms);
    EXPECT_EQ(tray_->LeftClickPopup(), nullptr);
    // 299 + 1 reaches 300 ms exactly, so this pins the limit from both sides.
    Wait(1ms);
    CxSkinDialog* popup = tray_->LeftClickPopup();
    ASSERT_NE(popup, nullptr);
    // Comparing the whole list also shows that the document was loaded just once.
    EXPECT_EQ(markup_.paths, std::vector<std::u16string>{u"C:\\skin\\SystemTrayLClick.kvl"});
    RECT window{};
    popup->GetWindowRect(&window);
    // Centred on the icon (1772), its bottom 2 pixels above the icon's top.
    EXPECT_EQ(window.left, 1672);
    // The icon's top is 1044, so 1044 - 2 = 1042. The left edge above is the middle less half the
    // width, 1772 - 100 = 1672.
    EXPECT_EQ(window.bottom, 1042);
    EXPECT_TRUE(popup->IsWindowVisible());
    // The cast holds because CreateTrayHandler makes no other kind of handler.
    auto* handler = static_cast<skin_test::RecordingHandler*>(popup->GetAttachedHandler());
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->Texts(), std::vector<std::string>{"RefreshPage"});

    // The next click builds the popup anew: the old one and its handler go.
    Click();
    Wait(300ms);
    EXPECT_EQ(handlersMade_, 2);
    EXPECT_EQ(handlersReleased_, 1);
    tray_.reset();
    EXPECT_EQ(handlersReleased_, 2);
}

TEST_F(SystemTrayTest, ADoubleClickOrARightPressCancelsTheSingleClick) {
    MakeTray();
    struct Row {
        const char* name;
        std::vector<UINT> messages;
        std::vector<WPARAM> commands;
    };
    // The rows run on one tray, one after another. The double click ends with a second release, as
    // Windows sends it, and that release must not start a new single click.
    const Row rows[] = {
        {"double click", {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}, {kCmdRestore}},
        {"right press", {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP}, {}},
        {"release without a press", {WM_LBUTTONUP}, {}},
    };
    for (const Row& row : rows) {
        main_.commands.clear();
        for (UINT message : row.messages) Mouse(message);
        // 400 ms is well past the 300 ms limit, so a click that was still pending would have
        // opened the popup by now.
        Wait(400ms);
        EXPECT_EQ(tray_->LeftClickPopup(), nullptr) << row.name;
        EXPECT_EQ(main_.commands, row.commands) << row.name;
    }
    // Only the right click's menu made one; no left popup did.
    EXPECT_EQ(handlersMade_, 1);
    // The menu from the second row is still held, which accounts for the single handler.
    EXPECT_NE(tray_->RightClickMenu(), nullptr);
}

TEST_F(SystemTrayTest, ANotificationWhileAnotherIsHandledIsDropped) {
    MakeTray();
    // While the double click restores the main window, a click arrives.
    main_.duringCommand = [&] {
        // SendMessage runs the tray's window procedure at once, inside the double click's own
        // handling. A posted message would arrive after it and would not be nested. wParam carries
        // the icon id and lParam the mouse message.
        tray_->SendMessage(kCallback, kTrayIconId, WM_LBUTTONDOWN);
        tray_->SendMessage(kCallback, kTrayIconId, WM_LBUTTONUP);
    };
    Mouse(WM_LBUTTONDBLCLK);
    Wait(400ms);
    EXPECT_EQ(tray_->LeftClickPopup(), nullptr);
    main_.duringCommand = nullptr;
    // Another icon's notifications are not the tray's.
    tray_->SendMessage(kCallback, kTrayIconId + 1, WM_LBUTTONDOWN);
    // The window and message are the tray's own, so the id alone tells these notifications apart.
    tray_->SendMessage(kCallback, kTrayIconId + 1, WM_LBUTTONUP);
    Wait(400ms);
    EXPECT_EQ(tray_->LeftClickPopup(), nullptr);
}

TEST_F(SystemTrayTest, AMissingPopupDocumentClosesThePopupSilently) {
    markup_.documentExists = false;
    MakeTray();
    Click();
    Wait(300ms);
    EXPECT_EQ(tray_->LeftClickPopup(), nullptr);
    // The handler is made even though the load fails, and it has to be released with the popup.
    EXPECT_EQ(handlersMade_, 1);
    EXPECT_EQ(handlersReleased_, 1);
}

TEST_F(SystemTrayTest, ClosingThePopupsTakesOnlyTheirWindows) {
    MakeTray();
    Click();
    Wait(300ms);
    ASSERT_NE(tray_->LeftClickPopup(), nullptr);
    tray_->PostClosePopups();
    Pump();
    // The object stays for the next click; its window and handler are gone,
    // and a refresh after a volume event finds nothing to refresh.
    ASSERT_NE(tray_->LeftClickPopup(), nullptr);
    EXPECT_EQ(tray_->LeftClickPopup()->m_hWnd, nullptr);
    EXPECT_EQ(handlersReleased_, 1);
    // Must do nothing, though the popup object still exists and only its window is gone. The click
    // after it has to give the popup a window again.
    tray_->RefreshPopup();
    Click();
    Wait(300ms);
    ASSERT_NE(tray_->LeftClickPopup(), nullptr);
    EXPECT_NE(tray_->LeftClickPopup()->m_hWnd, nullptr);
}

TEST_F(SystemTrayTest, WithoutTheIconsButtonThePopupOpensAtTheCursor) {
    ui::MachineTaskbar(machine_).Remove();
    // With the taskbar removed there is no button to measure, so the cursor sets the place and has
    // to be put there before the click.
    SetCursorPos(700, 800);
    MakeTray();
    Click();
    Wait(300ms);
    ASSERT_NE(tray_->LeftClickPopup(), nullptr);
    RECT window{};
    tray_->LeftClickPopup()->GetWindowRect(&window);
    // No taskbar: the popup stands above the cursor, centred on it.
    EXPECT_EQ(tray_->Edge(), TaskbarEdge::Other);
    EXPECT_EQ(window.left, 601);
    // With a width of 200 and left at 601 the popup's middle is 701, one pixel right of the
    // cursor; its bottom is three pixels above the cursor's 800.
    EXPECT_EQ(window.bottom, 797);
}

// A desktop without the taskbar's tree whose tray shows the icon (an X
// screen's): the shell knows where the icon stands, and the popup stands
// clear of it, 2 pixels above, whatever the cursor's place on the icon.
// Near the top of the screen it opens below the icon.
TEST_F(SystemTrayTest, WithoutTheTaskbarThePopupStandsClearOfTheIconTheShellShows) {
    struct Row {
        const char* name;
        RECT icon;
        LONG top, bottom;  // of the popup
    };
    // At the foot, 1044 - 2 = 1042 is the bottom and 942 the top. At the head, opening above would
    // put the top at 4 - 2 - 100 = -98, so the popup starts at 26 + 2 = 28 and ends at 128.
    const Row rows[] = {{"icon at the foot of the screen", {1880, 1044, 1902, 1066}, 942, 1042},
                        {"icon at the head of the screen", {1880, 4, 1902, 26}, 28, 128}};
    ui::MachineTaskbar(machine_).Remove();
    MakeTray();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rectangle can be set only once the tray has added its icon, which is why MakeTray
        // comes before the loop.
        ASSERT_TRUE(ui::MachineNotificationArea(machine_).SetIconRect(tray_->m_hWnd, kTrayIconId, row.icon));
        // The cursor stands in the middle of the icon, at height 1055 in the first row, so a popup
        // placed from the cursor would miss the expected edges.
        SetCursorPos((row.icon.left + row.icon.right) / 2, (row.icon.top + row.icon.bottom) / 2);
        Click();
        Wait(300ms);
        ASSERT_NE(tray_->LeftClickPopup(), nullptr);
        RECT window{};
        tray_->LeftClickPopup()->GetWindowRect(&window);
        // Compares the vertical place alone, both edges at once; the left edge is not checked
        // here.
        EXPECT_EQ(std::pair(window.top, window.bottom), std::pair(row.top, row.bottom));
    }
}

}  // namespace
