/*
 * Checks the clipboard, input-method, display and settings calls against the simulated machine
 * that the fixture owns. Windows come from Popup and Child, and their shared procedure logs each
 * message. The input-method tests queue work through InputDriver, clear the log, pump the thread
 * and then read what arrived, so the order of those steps is part of each check. The composition
 * test reads and hooks the window system directly, under its lock.
 */
#include <cstring>
#include <map>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ui/clipboard_api.h"
#include "platform/ui/display.h"
#include "platform/ui/ime_api.h"
#include "platform/ui/input_driver.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window_system.h"
#include "tests/platform/ui/window/window_test_support.h"

namespace ui::testing {
namespace {

using SystemServicesTest = WindowTest;

// Builds a movable block with the text and a closing zero: "Profile 1" has 9 characters, so (9 +
// 1) * 2 = 20 bytes. The caller owns the block until SetClipboardData accepts it.
HGLOBAL TextBlock(std::u16string_view text) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(WCHAR));
    auto* bytes = static_cast<WCHAR*>(GlobalLock(block));
    std::memcpy(bytes, text.data(), text.size() * sizeof(WCHAR));
    // The view's size leaves out a terminator, and the test reads the block back by pointer alone,
    // so the zero has to be written here.
    bytes[text.size()] = 0;
    GlobalUnlock(block);
    return block;
}

TEST_F(SystemServicesTest, ClipboardCarriesUnicodeTextBetweenOpenings) {
    HWND hwnd = Popup({0, 0, 10, 10});
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, TextBlock(u"lost")), nullptr);  // not open: the caller keeps it
    EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);

    ASSERT_TRUE(OpenClipboard(hwnd));
    // Emptying comes first: it drops the former content and makes the opening window the owner.
    ASSERT_TRUE(EmptyClipboard());
    HGLOBAL block = TextBlock(u"Profile 1");
    // Success returns the same handle, and from here the clipboard owns the block.
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), block);
    ASSERT_TRUE(CloseClipboard());
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));

    // Another thread cannot open it while this one holds it.
    ASSERT_TRUE(OpenClipboard(hwnd));
    // Starts as TRUE so that FALSE afterwards can only come from the other thread's call.
    BOOL opened = TRUE;
    // Joined at once, so the result is written before it is read and this thread still holds the
    // clipboard during the attempt.
    std::thread([&] {
        kernel::MachineScope scope(machine_);
        opened = OpenClipboard(nullptr);
    }).join();
    EXPECT_FALSE(opened);
    HGLOBAL got = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(GlobalLock(got))), u"Profile 1");
    GlobalUnlock(got);
    EXPECT_EQ(GlobalSize(got), 20u);
    // Only the Unicode format was set; no narrow text is derived from it.
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
    EmptyClipboard();
    CloseClipboard();
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    // GlobalFree returns null on success and the handle itself on failure, so getting the handle
    // back shows that the block was already gone.
    EXPECT_EQ(GlobalFree(got), got);  // the clipboard freed it when emptied
}

TEST_F(SystemServicesTest, ImeResultAndKeyboardLayoutsAreWhatTheTestSets) {
    HWND hwnd = Popup({0, 0, 10, 10});
    SetImeResultString(machine_, hwnd, u"\u65e5\u672c");
    HIMC context = ImmGetContext(hwnd);
    ASSERT_NE(context, nullptr);
    // A null buffer of length 0 asks for the size in bytes: two characters of two bytes, with no
    // terminator counted.
    EXPECT_EQ(ImmGetCompositionStringW(context, GCS_RESULTSTR, nullptr, 0), 4);
    WCHAR buffer[128] = {};
    EXPECT_EQ(ImmGetCompositionStringW(context, GCS_RESULTSTR, buffer, 256), 4);
    EXPECT_EQ(std::u16string(buffer), u"\u65e5\u672c");
    EXPECT_EQ(ImmGetCompositionStringW(context, GCS_RESULTSTR, buffer, 3), 2);  // whole characters only
    EXPECT_TRUE(ImmReleaseContext(hwnd, context));
    // The driver composes through the focus window's context.
    Pump();
    InputDriver input(machine_);
    input.ComposeIme(u"abc");
    // Cleared after composing but before pumping, so the three messages counted below must have
    // been waiting in the queue.
    Log().Clear();
    Pump();
    EXPECT_EQ(Log().Sequence({WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION, WM_IME_ENDCOMPOSITION}).size(), 3u);
    ASSERT_EQ(Log().Of(WM_IME_COMPOSITION).size(), 1u);
    EXPECT_EQ(static_cast<DWORD>(Log().Of(WM_IME_COMPOSITION)[0].lParam), GCS_RESULTSTR);
    // The new result replaces the earlier one: three characters, 6 bytes.
    EXPECT_EQ(ImmGetCompositionStringW(ImmGetContext(hwnd), GCS_RESULTSTR, buffer, 256), 6);
    const HKL german = reinterpret_cast<HKL>(0x04070407);
    // The call returns the layout that was active before, here the one the machine starts with;
    // the list checked next holds only layouts activated by a call.
    EXPECT_EQ(ActivateKeyboardLayout(german, 0), reinterpret_cast<HKL>(0x04090409));
    EXPECT_EQ(ActivatedKeyboardLayouts(machine_), std::vector<HKL>{german});
}

// Where a window asks its composition drawn reaches the screen as a point
// of the top-level window that has the keyboard, and only of that one: the
// window's own client point moved by the window's place in its top-level
// window; nothing where the point was withdrawn. Each ask tells the screen
// which top-level window changed.
TEST_F(SystemServicesTest, TheCompositionsPlaceReachesTheScreenInTopLevelCoordinates) {
    // Each child's rectangle is relative to its parent, so the box's origin lies at (20 + 5, 30 +
    // 8) = (25, 38) in the top-level window.
    HWND top = Popup({50, 60, 350, 260});
    HWND panel = Child(top, {20, 30, 220, 130});
    HWND box = Child(panel, {5, 8, 105, 38});
    HWND other = Popup({400, 60, 500, 160});
    WindowSystem& system = Windows();
    std::vector<HWND> told;
    {
        // The guard has its own block so that the lock is released before the calls below, which
        // may need it.
        std::lock_guard guard(system.lock());
        system.windowChanged = [&](HWND hwnd) { told.push_back(hwnd); };
    }
    const auto ask = [](HWND hwnd, DWORD style, POINT point) {
        HIMC context = ImmGetContext(hwnd);
        COMPOSITIONFORM form{.dwStyle = style, .ptCurrentPos = point};
        const BOOL done = ImmSetCompositionWindow(context, &form);
        ImmReleaseContext(hwnd, context);
        return done;
    };
    const auto spotIn = [&](HWND hwnd) {
        std::lock_guard guard(system.lock());
        return CompositionSpotIn(system, hwnd);
    };
    // The rows run in order on the same windows, so a point set by one row is still there for the
    // next: the last row withdraws the (3, 4) that the row before it set. In the first row (7, 9)
    // in the box becomes (32, 47) in the top-level window.
    const struct {
        const char* name;
        HWND focus;
        HWND asking;
        DWORD style;
        POINT point;
        // The window whose spot is looked up, which need not be the top-level window of the one
        // asking.
        HWND in;
        std::optional<POINT> spot;
    } rows[] = {
        {"a box two children deep", box, box, CFS_POINT, {7, 9}, top, POINT{20 + 5 + 7, 30 + 8 + 9}},
        {"the caret moves", box, box, CFS_POINT, {60, 9}, top, POINT{20 + 5 + 60, 30 + 8 + 9}},
        {"a forced position", box, box, CFS_FORCE_POSITION, {1, 2}, top, POINT{20 + 5 + 1, 30 + 8 + 2}},
        {"another top-level window has none", box, box, CFS_POINT, {7, 9}, other, std::nullopt},
        {"the focus moves to a window that asked none", panel, box, CFS_POINT, {7, 9}, top, std::nullopt},
        {"the top-level window itself", top, top, CFS_POINT, {3, 4}, top, POINT{3, 4}},
        {"the default style withdraws the point", top, top, CFS_DEFAULT, {3, 4}, top, std::nullopt},
    };
    for (const auto& row : rows) {
        SetFocus(row.focus);
        // Cleared after the focus moves, so that only what the ask itself reports is counted.
        told.clear();
        EXPECT_TRUE(ask(row.asking, row.style, row.point)) << row.name;
        // One report for each ask, naming the top-level window even when a child asked or no spot
        // results.
        EXPECT_EQ(told, std::vector<HWND>{top}) << row.name;
        const std::optional<POINT> spot = spotIn(row.in);
        // Stops the test on a mismatch, so the row's spot is known to exist where it is read
        // below.
        ASSERT_EQ(spot.has_value(), row.spot.has_value()) << row.name;
        if (spot) {
            EXPECT_EQ((std::pair{spot->x, spot->y}), (std::pair{row.spot->x, row.spot->y})) << row.name;
        }
    }
    // No window, no form: refused, and nothing told.
    told.clear();
    COMPOSITIONFORM form{.dwStyle = CFS_POINT};
    EXPECT_FALSE(ImmSetCompositionWindow(nullptr, &form));
    EXPECT_FALSE(ImmSetCompositionWindow(ImmGetContext(box), nullptr));
    EXPECT_TRUE(told.empty());
    std::lock_guard guard(system.lock());
    // The hook refers to a list local to this test, while the machine outlives the test body, so
    // it is taken out before the list goes.
    system.windowChanged = nullptr;
}

// A screen's input-method server commits while the window's thread is
// busy: each commit reaches the focus window as the three messages, and
// its context reads that commit's own text as the thread handles it, not
// a later one's.
TEST_F(SystemServicesTest, AScreensInputMethodCommitsReachTheFocusWindowInTurn) {
    HWND hwnd = Popup({0, 0, 10, 10});
    Pump();
    ASSERT_EQ(GetFocus(), hwnd);
    std::vector<std::u16string> read;
    // Runs inside the window procedure, after the message is logged. Returning nothing passes the
    // message on to default handling; returning 0 ends it here.
    Log().SetHandler(hwnd, [&](HWND window, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (message != WM_IME_COMPOSITION || (static_cast<DWORD>(lParam) & GCS_RESULTSTR) == 0) return std::nullopt;
        HIMC context = ImmGetContext(window);
        WCHAR buffer[16] = {};
        const LONG bytes = ImmGetCompositionStringW(context, GCS_RESULTSTR, buffer, sizeof(buffer));
        ImmReleaseContext(window, context);
        // The length comes in bytes, so 4 bytes make 2 characters; an error, which is negative, is
        // kept as an empty text.
        read.emplace_back(reinterpret_cast<const char16_t*>(buffer), bytes > 0 ? static_cast<size_t>(bytes) / 2 : 0);
        return 0;
    });
    InputDriver input(machine_);
    // Both commits are queued before the thread pumps. If the context held only the latest text,
    // both reads would give the second one.
    input.Deliver(hwnd, {.kind = ScreenInput::Kind::ImeResult, .text = u"\u65e5\u672c"});
    input.Deliver(hwnd, {.kind = ScreenInput::Kind::ImeResult, .text = u"\uD55C"});
    Log().Clear();
    Pump();
    EXPECT_EQ(read, (std::vector<std::u16string>{u"\u65e5\u672c", u"\uD55C"}));
    const auto sequence = Log().Sequence({WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION, WM_IME_ENDCOMPOSITION});
    const std::vector<std::pair<HWND, UINT>> once = {
        {hwnd, WM_IME_STARTCOMPOSITION}, {hwnd, WM_IME_COMPOSITION}, {hwnd, WM_IME_ENDCOMPOSITION}};
    // The two triples must follow each other whole, not interleaved.
    std::vector<std::pair<HWND, UINT>> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(sequence, twice);
}

// What a screen's input-method server commits through a window is that
// window's, wherever the keyboard went before the window's thread came to
// it (a server slow to commit what a click completed, the click gone
// ahead): the window that composed it takes it, its focused child where
// the keyboard is still inside it; nowhere once it is gone.
TEST_F(SystemServicesTest, AScreensCommitGoesToTheWindowThatComposedIt) {
    // Roles stand in for window handles, since each row creates its own windows.
    enum class Who { Composer, Box, Other, Nobody };
    const struct {
        const char* name;
        Who focusedAfter;   // where the keyboard is as the thread comes to the commit
        bool composerGone;  // the composing window was destroyed first
        Who hears;
    } rows[] = {
        {"the keyboard still in the composing window", Who::Composer, false, Who::Composer},
        {"the keyboard on its box", Who::Box, false, Who::Box},
        {"the keyboard gone to another window", Who::Other, false, Who::Composer},
        {"the composing window gone", Who::Other, true, Who::Nobody},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HWND composer = Popup({0, 0, 100, 50});
        HWND box = Child(composer, {10, 10, 90, 30});
        HWND other = Popup({200, 0, 300, 50});
        const std::map<Who, HWND> windows = {{Who::Composer, composer}, {Who::Box, box}, {Who::Other, other}};
        SetActiveWindow(composer);
        SetFocus(composer);
        Pump();
        InputDriver input(machine_);
        input.Deliver(composer, {.kind = ScreenInput::Kind::ImeResult, .text = u"\uB098"});
        const HWND focus = windows.at(row.focusedAfter);
        // A child cannot be the active window, so for the box its top-level parent is activated.
        SetActiveWindow(focus == box ? composer : focus);
        SetFocus(focus);
        // Destroyed after the commit was delivered but before the thread pumps, so the commit is
        // left without its window.
        if (row.composerGone) DestroyWindow(composer);
        Log().Clear();
        Pump();
        std::vector<HWND> heard;
        for (const Delivered& entry : Log().Of(WM_IME_COMPOSITION)) heard.push_back(entry.hwnd);
        const std::vector<HWND> wanted =
            row.hears == Who::Nobody ? std::vector<HWND>{} : std::vector<HWND>{windows.at(row.hears)};
        EXPECT_EQ(heard, wanted);
        if (!row.composerGone) DestroyWindow(composer);
        DestroyWindow(other);
        Pump();
    }
}

TEST_F(SystemServicesTest, MetricsWorkAreaAndMonitorFollowTheDisplay) {
    CurrentDisplay().SetMetrics(1280, 720, 120);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 720);
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    // The work area stops 40 pixels short of the screen's bottom, 720 - 40 = 680, and the
    // monitor's rcWork must agree.
    EXPECT_EQ(work.bottom, 680);
    const RECT outside{5000, 5000, 5010, 5010};
    // The rectangle touches no monitor, so the flag decides: none at all, or the nearest one.
    EXPECT_EQ(MonitorFromRect(&outside, MONITOR_DEFAULTTONULL), nullptr);
    HMONITOR monitor = MonitorFromRect(&outside, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{sizeof(info)};
    ASSERT_TRUE(GetMonitorInfoW(monitor, &info));
    EXPECT_EQ(info.rcMonitor.right, 1280);
    EXPECT_EQ(info.rcWork.bottom, 680);

    NONCLIENTMETRICSW metrics{};
    // The size is given both in the structure and as the call's parameter; 504 is accepted, and
    // 100 is refused below.
    metrics.cbSize = 504;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, 504, &metrics, 0));
    // 9 * 120 / 72 = 15; the minus sign means character height rather than cell height.
    EXPECT_EQ(metrics.lfStatusFont.lfHeight, -15);  // 9 points at 120 dots per inch
    metrics.cbSize = 100;
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, 100, &metrics, 0));

    int delay = -1;
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETKEYBOARDDELAY, 0, nullptr, 0));
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETKEYBOARDDELAY, 0, &delay, 0));
    EXPECT_EQ(delay, 0);
    EXPECT_EQ(GetSysColor(COLOR_INFOBK), RGB(255, 255, 225));
}

TEST_F(SystemServicesTest, ChangedSettingsAreAnnouncedToEveryTopLevelWindow) {
    HWND a = Popup({0, 0, 10, 10});
    // Created without WS_VISIBLE: a hidden top-level window must hear the announcement too.
    HWND b = Popup({0, 0, 10, 10}, 0, nullptr, WS_POPUP);
    Log().Clear();
    // The announcement is sent, not posted, so it is in the log without a pump.
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETKEYBOARDSPEED, 12, nullptr, SPIF_SENDCHANGE));
    auto announced = Log().Of(WM_WININICHANGE);
    ASSERT_EQ(announced.size(), 2u);
    EXPECT_EQ(announced[0].wParam, SPI_SETKEYBOARDSPEED);
    EXPECT_TRUE((announced[0].hwnd == a && announced[1].hwnd == b) || (announced[0].hwnd == b && announced[1].hwnd == a));
    // Without SPIF_SENDCHANGE nothing is announced; the log was not cleared, so the count stays at
    // 2.
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETKEYBOARDSPEED, 31, nullptr, 0));
    EXPECT_EQ(Log().Of(WM_WININICHANGE).size(), 2u);
}

}  // namespace
}  // namespace ui::testing
