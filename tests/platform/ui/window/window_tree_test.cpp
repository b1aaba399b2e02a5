/*
 * Checks how windows behave as a tree: creation and destruction order, stacking, lookup,
 * coordinates, minimising and per-window values. The tests build small groups of parents, children
 * and owned popups, act on them through the window calls, then compare handles, rectangles or the
 * messages that RecorderProc left in Log(). The log keeps growing through a test, so some tests
 * clear it after set-up to judge only what the next call sends.
 */
#include <vector>

#include "tests/platform/ui/window/window_test_support.h"

namespace ui::testing {
namespace {

using Step = std::pair<HWND, UINT>;

TEST_F(WindowTest, CreationAndDestructionSendTheirMessagesInWindowsOrder) {
    HWND top = Popup({10, 10, 110, 110});
    HWND child = Child(top, {5, 5, 50, 50});
    HWND owned = Popup({20, 20, 60, 60}, 0, top);
    ASSERT_TRUE(top && child && owned);
    // The first two entries must belong to top, since it is created before child and owned add
    // theirs.
    EXPECT_EQ(Log().Sequence({WM_NCCREATE, WM_CREATE})[0], (Step{top, WM_NCCREATE}));
    EXPECT_EQ(Log().Sequence({WM_NCCREATE, WM_CREATE})[1], (Step{top, WM_CREATE}));
    Log().Clear();

    ASSERT_TRUE(DestroyWindow(top));
    // Owned windows go first; then WM_DESTROY parent first, WM_NCDESTROY children first.
    EXPECT_EQ(Log().Sequence({WM_DESTROY, WM_NCDESTROY}),
              (std::vector<Step>{{owned, WM_DESTROY}, {owned, WM_NCDESTROY}, {top, WM_DESTROY}, {child, WM_DESTROY},
                                 {child, WM_NCDESTROY}, {top, WM_NCDESTROY}}));
    EXPECT_FALSE(IsWindow(top));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(owned));
    // A destroyed handle is refused, and the error is read at once, before another call can
    // replace it.
    EXPECT_FALSE(DestroyWindow(top));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowTest, CreationFailsCleanlyForBadClassesAndRefusedCreates) {
    EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    // WS_CHILD with a null parent has nowhere to live, so it fails with an error distinct from the
    // unknown class above.
    EXPECT_EQ(CreateWindowExW(0, u"Recorder", u"", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_TLW_WITH_WSCHILD);

    WNDCLASSEXW again{};
    again.cbSize = sizeof(again);
    again.lpfnWndProc = RecorderProc;
    again.lpszClassName = u"RECORDER";  // class names ignore case
    EXPECT_EQ(RegisterClassExW(&again), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);

    // A window whose WM_CREATE answers -1 is destroyed and never returned.
    HWND refused = nullptr;
    WNDCLASSEXW refusing{};
    refusing.cbSize = sizeof(refusing);
    // Only WM_CREATE is intercepted; the rest still reaches RecorderProc, so the refused window's
    // WM_NCDESTROY is logged. The lambda captures nothing, which lets it convert to a window
    // procedure.
    refusing.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        return message == WM_CREATE ? -1 : RecorderProc(hwnd, message, wParam, lParam);
    };
    refusing.lpszClassName = u"Refusing";
    ASSERT_NE(RegisterClassExW(&refusing), 0);
    EXPECT_EQ(CreateWindowExW(0, u"Refusing", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), refused);
    // The caller got no handle back, so the log is the one place to find it. The size must hold
    // before entry 0 is read.
    ASSERT_EQ(Log().Of(WM_NCDESTROY).size(), 1u);
    EXPECT_FALSE(IsWindow(Log().Of(WM_NCDESTROY)[0].hwnd));
}

TEST_F(WindowTest, ZOrderKeepsTopmostInFrontAndOwnedAboveTheirOwner) {
    HWND first = Popup({0, 0, 10, 10});
    HWND owned = Popup({0, 0, 5, 5}, 0, first);
    HWND second = Popup({0, 0, 10, 10});
    // EnumWindows visits top-level windows from front to back. The callback cannot capture, so the
    // vector's address travels through lParam, and returning TRUE keeps the enumeration going.
    auto order = [] {
        std::vector<HWND> seen;
        EnumWindows([](HWND hwnd, LPARAM lParam) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(hwnd);
            return TRUE;
        }, reinterpret_cast<LPARAM>(&seen));
        return seen;
    };
    // Each new popup enters at the front, so the creation order first, owned, second reads
    // backwards here.
    EXPECT_EQ(order(), (std::vector<HWND>{second, owned, first}));

    // Raising the owner carries its owned window along, still above it. The zero position and size
    // are ignored because of the two SWP_NO flags.
    SetWindowPos(first, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(order(), (std::vector<HWND>{owned, first, second}));

    SetWindowPos(second, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_TRUE(GetWindowLongW(second, GWL_EXSTYLE) & WS_EX_TOPMOST);
    HWND third = Popup({0, 0, 10, 10});
    // A new ordinary window goes to the front of the ordinary ones only, so third lands behind the
    // topmost second.
    EXPECT_EQ(order(), (std::vector<HWND>{second, third, owned, first}));
    EXPECT_EQ(GetWindow(second, GW_HWNDNEXT), third);
    EXPECT_EQ(GetWindow(third, GW_HWNDPREV), second);
    EXPECT_EQ(GetWindow(owned, GW_OWNER), first);
    // For an owned popup, GetParent answers the owner.
    EXPECT_EQ(GetParent(owned), first);

    // Leaving the topmost group puts second at the front of the ordinary windows, so its place is
    // unchanged while the style bit goes.
    SetWindowPos(second, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(order().front(), second);
    EXPECT_FALSE(GetWindowLongW(second, GWL_EXSTYLE) & WS_EX_TOPMOST);
}

TEST_F(WindowTest, FindsWindowsByTitleAndClass) {
    HWND main = CreateWindowExW(0, u"Recorder", u"Main Title", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                nullptr);
    HWND a = Child(main, {0, 0, 1, 1});
    HWND b = Child(main, {0, 0, 1, 1});
    EXPECT_EQ(FindWindowW(nullptr, u"main title"), main);
    EXPECT_EQ(FindWindowW(u"Recorder", nullptr), main);
    EXPECT_EQ(FindWindowW(nullptr, u"Other"), nullptr);
    EXPECT_EQ(FindWindowExW(main, nullptr, u"Recorder", nullptr), b);  // the newest child is in front
    // The search resumes behind the given child: after b comes a, and after a there is nothing.
    EXPECT_EQ(FindWindowExW(main, b, u"Recorder", nullptr), a);
    EXPECT_EQ(FindWindowExW(main, a, u"Recorder", nullptr), nullptr);
    EXPECT_EQ(GetWindow(main, GW_CHILD), b);
    EXPECT_EQ(GetParent(a), main);
    EXPECT_TRUE(IsChild(main, a));
}

TEST_F(WindowTest, CoordinatesFollowTheParentChain) {
    HWND top = Popup({100, 50, 400, 350});
    HWND panel = Child(top, {10, 20, 210, 220});
    HWND button = Child(panel, {5, 5, 25, 15});
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(button, &rect));
    // Each rectangle is relative to its parent: left is 100 + 10 + 5 = 115, top is 50 + 20 + 5 =
    // 75, and right is 115 + 20 = 135.
    EXPECT_EQ(rect.left, 115);
    EXPECT_EQ(rect.top, 75);
    EXPECT_EQ(rect.right, 135);
    ASSERT_TRUE(GetClientRect(button, &rect));
    // The client rectangle starts at 0,0, so right and bottom are the button's width, 25 - 5, and
    // height, 15 - 5.
    EXPECT_EQ(rect.right, 20);
    EXPECT_EQ(rect.bottom, 10);
    POINT point{1, 2};
    ClientToScreen(button, &point);
    EXPECT_EQ(point.x, 116);
    EXPECT_EQ(point.y, 77);
    // The panel's origin on screen is 110,70, so 116,77 becomes 6,7.
    ScreenToClient(panel, &point);
    EXPECT_EQ(point.x, 6);
    EXPECT_EQ(point.y, 7);

    Log().Clear();
    MoveWindow(top, 0, 0, 200, 100, TRUE);
    // The children keep their positions relative to top, so just one move and one size are logged.
    ASSERT_EQ(Log().Of(WM_MOVE).size(), 1u);
    ASSERT_EQ(Log().Of(WM_SIZE).size(), 1u);
    EXPECT_EQ(Log().Of(WM_SIZE)[0].lParam, MAKELPARAM(200, 100));
    // With top at 0,0 the button starts at 15,25 and contains 16,26. The point 5,90 lies left of
    // the panel, which starts at x 10, and 250 is beyond top's width of 200.
    EXPECT_EQ(WindowFromPoint(POINT{16, 26}), button);
    EXPECT_EQ(WindowFromPoint(POINT{5, 90}), top);
    EXPECT_EQ(WindowFromPoint(POINT{250, 90}), nullptr);
}

TEST_F(WindowTest, MinimisingParksTheWindowAndRestoringBringsItBack) {
    HWND top = Popup({100, 100, 300, 200});
    ShowWindow(top, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(top));
    RECT rect{};
    GetWindowRect(top, &rect);
    // A minimised window is parked far off screen at -32000; its normal rectangle must survive for
    // the restore below.
    EXPECT_EQ(rect.left, -32000);
    ShowWindow(top, SW_RESTORE);
    EXPECT_FALSE(IsIconic(top));
    GetWindowRect(top, &rect);
    EXPECT_EQ(rect.left, 100);
    EXPECT_EQ(rect.right, 300);
}

// The windows a window owns, and those they own, hide while it is minimised
// and come back at its restore, each told by WM_SHOWWINDOW why; one hidden
// before stays hidden, and an unowned one is left alone.
TEST_F(WindowTest, OwnedWindowsHideWithTheirMinimisedOwnerAndComeBackAtItsRestore) {
    HWND owner = Popup({100, 100, 300, 200});
    HWND dialog = Popup({120, 120, 200, 180}, 0, owner);
    HWND box = Popup({130, 130, 190, 170}, 0, dialog);
    // Plain WS_POPUP lacks WS_VISIBLE, so this window is hidden from the start.
    HWND hidden = Popup({140, 140, 160, 160}, 0, owner, WS_POPUP);
    HWND other = Popup({400, 100, 500, 200});
    ASSERT_TRUE(owner && dialog && box && hidden && other);
    const auto shown = [&] {
        // Comparing with FALSE gives real bools, as a braced list does not accept a narrowing from
        // BOOL.
        return std::vector<bool>{IsWindowVisible(dialog) != FALSE, IsWindowVisible(box) != FALSE,
                                 IsWindowVisible(hidden) != FALSE, IsWindowVisible(other) != FALSE};
    };
    // A zero lParam means a direct ShowWindow call, so those entries are dropped and only changes
    // caused by an owner remain.
    const auto told = [&](BOOL show) {
        std::vector<std::pair<HWND, LPARAM>> why;
        for (const Delivered& entry : Log().Of(WM_SHOWWINDOW))
            if (entry.wParam == static_cast<WPARAM>(show) && entry.lParam != 0) why.emplace_back(entry.hwnd, entry.lParam);
        return why;
    };
    using Told = std::vector<std::pair<HWND, LPARAM>>;
    Log().Clear();

    ShowWindow(owner, SW_MINIMIZE);
    EXPECT_EQ(shown(), (std::vector<bool>{false, false, false, true}));
    // The already hidden window gets no notice, which is how the restore can leave it hidden.
    EXPECT_EQ(told(FALSE), (Told{{dialog, SW_PARENTCLOSING}, {box, SW_PARENTCLOSING}}));
    Log().Clear();

    ShowWindow(owner, SW_RESTORE);
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, false, true}));
    EXPECT_EQ(told(TRUE), (Told{{dialog, SW_PARENTOPENING}, {box, SW_PARENTOPENING}}));
    // Back above their owner, the box above the dialog.
    std::vector<HWND> order;
    // Walks the siblings from the front and keeps three of them, so the other windows cannot
    // affect the comparison.
    for (HWND top = GetWindow(owner, GW_HWNDFIRST); top != nullptr; top = GetWindow(top, GW_HWNDNEXT))
        if (top == owner || top == dialog || top == box) order.push_back(top);
    EXPECT_EQ(order, (std::vector<HWND>{box, dialog, owner}));
}

TEST_F(WindowTest, TextAndPerWindowValues) {
    HWND top = Popup({0, 0, 10, 10});
    ASSERT_TRUE(SetWindowTextW(top, u"Hello window"));
    WCHAR buffer[6];
    // Six units hold five characters and the terminator, which the returned count leaves out; the
    // full length is still 12.
    EXPECT_EQ(GetWindowTextW(top, buffer, 6), 5);
    EXPECT_EQ(std::u16string(buffer), u"Hello");
    EXPECT_EQ(GetWindowTextLengthW(top), 12);

    // The setter returns the previous value, here the initial 0.
    EXPECT_EQ(SetWindowLongPtrW(top, GWLP_USERDATA, 42), 0);
    EXPECT_EQ(GetWindowLongPtrW(top, GWLP_USERDATA), 42);
    EXPECT_EQ(SetWindowLongPtrW(top, 8, 7), 0);  // the class gives 16 extra bytes
    EXPECT_EQ(GetWindowLongPtrW(top, 8), 7);
    // Zero is also a valid previous value, so the error is cleared first to tell failure from
    // success.
    SetLastError(0);
    // An eight-byte value at offset 8 ends exactly at 16, but at offset 9 it would end at 17, past
    // the extra bytes.
    EXPECT_EQ(SetWindowLongPtrW(top, 9, 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);

    // Subclassing through GWLP_WNDPROC takes the window's messages.
    static int seen = 0;
    // The unary plus turns the lambda into a plain function pointer that can be cast. It cannot
    // capture, hence the static counter.
    auto previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
            if (message == WM_USER) ++seen;
            return 5;
        })));
    EXPECT_EQ(previous, &RecorderProc);
    EXPECT_EQ(SendMessageW(top, WM_USER, 0, 0), 5);
    EXPECT_EQ(seen, 1);
    // Puts the recorder back so that later messages, including those of the window's destruction,
    // reach it again.
    SetWindowLongPtrW(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
}

}  // namespace
}  // namespace ui::testing
