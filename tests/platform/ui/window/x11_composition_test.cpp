// Typing through a real input-method server (ibus with its Hangul engine)
// into the machine's windows on a virtual X server, keys sent with the X
// test extension as fast as it sends them. What the person composed goes
// to the window they composed it in, before a click reaches the machine;
// shortcuts with Control act with the method on; the server draws the
// composition where the caret stands. Each row waits for what the window
// hears, never for a fixed time; rows skip where Xvfb, the X test
// extension, ibus or its Hangul engine is missing.
// The machine's headers before Xlib's, whose macros (Status, None) would
// trip them.
#include "platform/ui/ime_api.h"
#include "platform/ui/input_keys.h"
#include "platform/ui/window_system.h"
#include "tests/platform/ui/window/layered_picture.h"
#include "tests/platform/ui/window/x11_input_method_servers.h"
#include "tests/platform/ui/window/x11_keyboard.h"
#include "tests/platform/ui/window/x11_machine_test.h"

#include <X11/keysym.h>

#include "platform/ui/x11_input_method.h"
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace x11_test;

// The styles a context is tried in, best first, of those a method offers:
// over the spot before the server's own window (how the composition shows
// first, then the status), and a method that offers
// only styles wanting the client's drawing still gets a context.
TEST(X11InputMethodStyles, OverTheSpotFirstAndAnyOfferedStyleTried) {
    constexpr XIMStyle kSpot = XIMPreeditPosition | XIMStatusNothing;
    constexpr XIMStyle kRoot = XIMPreeditNothing | XIMStatusNothing;
    const struct {
        const char* name;
        std::vector<XIMStyle> offered;
        std::vector<XIMStyle> tried;
    } rows[] = {
        {"ibus's list", {kSpot, XIMPreeditCallbacks | XIMStatusNothing, kRoot, XIMPreeditPosition | XIMStatusCallbacks},
         {kSpot, XIMPreeditPosition | XIMStatusCallbacks, kRoot, XIMPreeditCallbacks | XIMStatusNothing}},
        {"root before none", {XIMPreeditNone | XIMStatusNone, kRoot}, {kRoot, XIMPreeditNone | XIMStatusNone}},
        {"over the spot alone", {XIMPreeditPosition | XIMStatusArea}, {XIMPreeditPosition | XIMStatusArea}},
        {"callbacks alone", {XIMPreeditCallbacks | XIMStatusCallbacks}, {XIMPreeditCallbacks | XIMStatusCallbacks}},
        {"two ways of showing at once, and a repeat", {XIMPreeditPosition | XIMPreeditNothing | XIMStatusNothing, kRoot, kRoot},
         {kRoot}},
        {"nothing offered", {}, {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ui::X11StylesToTry(row.offered.data(), static_cast<int>(row.offered.size())), row.tried) << row.name;
}

// Two windows the size of text boxes, the first active and focused with
// the X keyboard, typed into through ibus's Hangul engine. What each
// window's input-method results were, in order, is kept as they come.
// The servers outlive the machine: its presenter ends first. Its Hangul
// engine starts in Hangul mode, by settings in a folder of the test's own.
struct WithIbus {
    WithIbus() {
        char folder[] = "/tmp/ibus_settings_XXXXXX";
        if (mkdtemp(folder) == nullptr) return;
        folder_ = folder;
        std::filesystem::create_directories(folder_ / "glib-2.0" / "settings");
        std::ofstream(folder_ / "glib-2.0" / "settings" / "keyfile")
            << "[org/freedesktop/ibus/engine/hangul]\ninitial-input-mode='hangul'\n"
            // ibus's panel, where it runs, gives a context that gains the
            // keyboard the first engine of its list: Hangul's alone.
            << "[org/freedesktop/ibus/general]\npreload-engines=['hangul']\nengines-order=['hangul']\n";
        ibus_.Configure({"XDG_CONFIG_HOME=" + folder_.string(), "XDG_CACHE_HOME=" + folder_.string(),
                         "GSETTINGS_BACKEND=keyfile"});
    }
    ~WithIbus() {
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }
    std::filesystem::path folder_;
    std::unique_ptr<Child> xserver_;  // the X server, last: the machine's presenter ends on it
    IbusServer ibus_;
};

class X11InputMethodServer : public WithIbus, public X11MachineTest {
public:
    void SetUp() override {
        StartServer();
        if (!ScreenStarted()) return;
        xserver_ = std::move(server_);
        if (!IbusServer::Missing().empty()) GTEST_SKIP() << IbusServer::Missing() << " not installed";
        if (access("/usr/share/ibus/component/hangul.xml", R_OK) != 0) GTEST_SKIP() << "ibus-hangul not installed";
        ASSERT_TRUE(ibus_.Start(serverName_, display())) << "ibus did not start on the display";
        const char* before = getenv("XMODIFIERS");
        modifiers_ = before != nullptr ? before : "";
        hadModifiers_ = before != nullptr;
        setenv("XMODIFIERS", "@im=ibus", 1);
        StartPresenterOn(serverName_);
        if (!ScreenStarted()) return;
        first_ = Shown(kFirst);
        second_ = Shown(kSecond);
        for (HWND window : {first_, second_}) {
            Log().SetHandler(window, [this](HWND hwnd, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
                if (message == WM_IME_COMPOSITION && (lParam & GCS_RESULTSTR) != 0) results_[hwnd] += ResultOf(hwnd);
                return std::nullopt;
            });
        }
        SetActiveWindow(first_);
        SetFocus(first_);
        Pump();
        ASSERT_TRUE(Eventually([&] { return XFocusAt(kFirst); })) << "the window never had the X keyboard focus";
        AwaitHangul(first_);
    }
    void TearDown() override {
        if (hadModifiers_) setenv("XMODIFIERS", modifiers_.c_str(), 1);
        else unsetenv("XMODIFIERS");
    }

protected:
    HWND Shown(RECT rect) {
        HWND window = Popup(rect, WS_EX_LAYERED);
        ui::testing::Picture picture(rect.right - rect.left, rect.bottom - rect.top, 0xFFF0F0F0u);
        picture.Publish(window, POINT{rect.left, rect.top});
        return window;
    }

    bool XFocusAt(RECT rect) {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display(), &focus, &revert);
        if (focus == 0 || focus == PointerRoot) return false;
        const XWindowState state = StateOf(display(), focus);
        return state.viewable && state.x == rect.left && state.y == rect.top;
    }

    static std::u16string ResultOf(HWND hwnd) {
        HIMC context = ImmGetContext(hwnd);
        const LONG bytes = ImmGetCompositionStringW(context, GCS_RESULTSTR, nullptr, 0);
        std::u16string text(static_cast<size_t>(std::max<LONG>(bytes, 0)) / 2, u'\0');
        if (bytes > 0) ImmGetCompositionStringW(context, GCS_RESULTSTR, text.data(), static_cast<DWORD>(bytes));
        ImmReleaseContext(hwnd, context);
        return text;
    }

    // The Hangul engine composes in the window: R K and a space commit 가
    // there. What it heard is then forgotten.
    void AwaitHangul(HWND window) {
        ASSERT_TRUE(ibus_.UseEngine("hangul")) << "ibus did not take the Hangul engine";
        size_t probes = 0;
        ASSERT_TRUE(Eventually([&] {
            // A daemon whose panel has just started may have missed the
            // window's gaining the keyboard: it gains it again.
            if (probes > 0 && !GiveKeyboardAgain(window)) return false;
            Strike({XK_r, XK_k, XK_space});
            ++probes;
            return Hears([&] { return results_[window].find(u'\uAC00') != std::u16string::npos; }, kTurn);
        })) << "the Hangul engine never composed; heard " << ::testing::PrintToString(results_[window]);
        // The space the engine hands back comes after its commit: every
        // probe's (a slow engine's first one too) has come before what it
        // heard is forgotten.
        ASSERT_TRUE(Hears([&] {
            size_t spaces = 0;
            for (const ui::testing::Delivered& entry : Log().Of(WM_KEYUP)) spaces += entry.wParam == VK_SPACE ? 1 : 0;
            return spaces >= probes;
        })) << "the probes' spaces never all came back";
        Log().Clear();
        results_.clear();
    }

    // The keyboard goes to the other window and back to `window` (X's
    // focus too); false where X never gave it.
    bool GiveKeyboardAgain(HWND window) {
        const HWND other = window == first_ ? second_ : first_;
        for (const HWND each : {other, window}) {
            SetActiveWindow(each);
            SetFocus(each);
            Pump();
            if (!Hears([&] { return XFocusAt(each == first_ ? kFirst : kSecond); })) return false;
        }
        return true;
    }

    // Pumps the machine until the check holds, up to the patience.
    template <typename Check>
    bool Hears(Check check, std::chrono::milliseconds patience = kPatience) {
        return Eventually(
            [&] {
                ui::AwaitScreenInput(machine_);
                Pump();
                return check();
            },
            patience);
    }
    // How long a probe of the engine waits for its commit before it types again.
    static constexpr std::chrono::milliseconds kTurn{1000};

    // S K opens 나 where the keyboard is; Shift, which the engine hands
    // back, comes once it took them.
    void OpenNa() {
        Strike(KeysOf(U"sk"));
        Strike({XK_Shift_L});
        ASSERT_TRUE(Hears([&] {
            for (const ui::testing::Delivered& entry : Log().Of(WM_KEYUP))
                if (entry.wParam == VK_SHIFT) return true;
            return false;
        })) << "the engine never handed Shift back";
    }

    // Presses and lets go of each key, as fast as the X test extension
    // sends them.
    void Strike(const std::vector<KeySym>& keys) {
        for (const KeySym keysym : keys) {
            bool shifted = false;
            const KeyCode key = FindKey(display(), keysym, shifted);
            ASSERT_NE(key, 0) << "no key for 0x" << std::hex << keysym;
            XTestFakeKeyEvent(display(), key, True, CurrentTime);
            XTestFakeKeyEvent(display(), key, False, CurrentTime);
        }
        XFlush(display());
    }

    static constexpr RECT kFirst{100, 100, 400, 130};
    static constexpr RECT kSecond{100, 200, 400, 230};

    HWND first_ = nullptr;
    HWND second_ = nullptr;
    std::map<HWND, std::u16string> results_;  // pump thread only
    std::string modifiers_;
    bool hadModifiers_ = false;
};

// G K S R M F composes 한 and leaves 글 open; a click on the other window
// completes 글 into the first before the click reaches the machine, and
// nothing composed goes to the second. Then S K in the second composes 나
// there, completed by a click back on the first.
TEST_F(X11InputMethodServer, AClickCompletesTheCompositionIntoTheWindowThatHadIt) {
    if (!ScreenStarted()) return;
    Strike(KeysOf(U"gksrmf"));
    ASSERT_TRUE(Hears([&] { return results_[first_] == u"\uD55C"; })) << "한 was never committed";
    Log().Clear();
    ClickAt(display(), kSecond.left + 20, kSecond.top + 10);
    ASSERT_TRUE(Hears([&] { return !Log().Of(WM_LBUTTONDOWN).empty(); })) << "the click never came";
    EXPECT_EQ(results_[first_], u"\uD55C\uAE00") << "the open composition was not completed into the first window";
    EXPECT_EQ(results_[second_], u"") << "the composition went to the window clicked";
    // The completion came before the click.
    const auto order = Log().Sequence({WM_IME_COMPOSITION, WM_LBUTTONDOWN});
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), (std::pair<HWND, UINT>{first_, WM_IME_COMPOSITION}));

    SetActiveWindow(second_);
    SetFocus(second_);
    Pump();
    ASSERT_TRUE(Eventually([&] { return XFocusAt(kSecond); })) << "the second window never had the X keyboard";
    AwaitHangul(second_);
    Strike(KeysOf(U"sk"));
    ClickAt(display(), kFirst.left + 20, kFirst.top + 10);
    EXPECT_TRUE(Hears([&] { return results_[second_] == u"\uB098"; }))
        << "the second window's composition: " << ::testing::PrintToString(results_[second_]);
    EXPECT_EQ(results_[first_], u"") << "the second window's composition went to the first";
}

// A server that commits what a click completed only after the click went
// ahead (its daemon held up past the click's patience, as a crowded
// machine may hold it): the composition still goes to the window that had
// it, not to the window clicked, which the machine made active meanwhile.
TEST_F(X11InputMethodServer, ACompositionCommittedAfterTheClickWentAheadStillGoesToTheWindowThatHadIt) {
    if (!ScreenStarted()) return;
    // A click gives the second window the keyboard, and it its context,
    // while the daemon answers.
    ClickAt(display(), kSecond.left + 20, kSecond.top + 10);
    ASSERT_TRUE(Hears([&] { return GetFocus() == second_ && XFocusAt(kSecond); }))
        << "the click never gave the second window the keyboard";
    OpenNa();
    if (HasFatalFailure()) return;
    ASSERT_EQ(results_[second_], u"");
    Log().Clear();
    ibus_.HoldDaemon();
    ClickAt(display(), kFirst.left + 20, kFirst.top + 10);
    const bool clicked = Hears([&] { return !Log().Of(WM_LBUTTONDOWN).empty() && GetFocus() == first_; });
    ibus_.ReleaseDaemon();
    ASSERT_TRUE(clicked) << "the click never gave the first window the keyboard while the daemon was held";
    EXPECT_TRUE(Hears([&] { return results_[second_] == u"\uB098"; }))
        << "the second window's composition: " << ::testing::PrintToString(results_[second_]);
    EXPECT_EQ(results_[first_], u"") << "the second window's composition went to the window clicked";
}

// A server held up past the watch's patience is given up, and keys go on
// through Xlib's own method; what it commits once it answers again (the
// composition a click completed) comes through Xlib as a key of no key for
// a context given up, and is read through that context into the window
// that had the composition: read through Xlib's own method's context it
// crashed the program. Keys go on after it.
TEST_F(X11InputMethodServer, WhatAServerGivenUpCommitsLateStillReachesItsWindowAndKeysGoOn) {
    if (!ScreenStarted()) return;
    const auto typed = [&](char16_t character) {
        for (const ui::testing::Delivered& entry : Log().Of(WM_CHAR))
            if (entry.wParam == character) return true;
        return false;
    };
    OpenNa();
    if (HasFatalFailure()) return;
    ibus_.HoldDaemon();
    // The click completes 나 (the server's front end takes the reset, then
    // waits on its daemon); the second window's context, asked of the
    // server as the click gives that window the keyboard, never comes, and
    // the server is given up: then 1 types.
    ClickAt(display(), kSecond.left + 20, kSecond.top + 10);
    const bool givenUp = Eventually([&] {
        Strike({XK_1});
        return Hears([&] { return typed(u'1'); }, kTurn);
    });
    ibus_.ReleaseDaemon();
    ASSERT_TRUE(givenUp) << "keys never went on without the held server";
    EXPECT_TRUE(Hears([&] { return results_[first_] == u"\uB098"; }))
        << "the first window's composition: " << ::testing::PrintToString(results_[first_]);
    EXPECT_EQ(results_[second_], u"");
    Strike({XK_2});
    EXPECT_TRUE(Hears([&] { return typed(u'2'); })) << "keys stopped after the server's late commit";
}

// Control with A, C, X and V, each chord as fast as the X test extension
// sends it, while the Hangul engine has a composition open: the server
// takes every key and hands back those it does not use, and the window
// hears each letter with Control held (the commands' control characters),
// never the letter, and Control let go at the end.
TEST_F(X11InputMethodServer, ControlChordsActWithTheMethodOnAsFastAsTheyCome) {
    if (!ScreenStarted()) return;
    bool shifted = false;
    const KeyCode control = FindKey(display(), XK_Control_L, shifted);
    ASSERT_NE(control, 0);
    Strike(KeysOf(U"rk"));
    std::u16string heard;
    const std::u16string wanted = u"\x01\x03\x18\x16\x01\x03\x18\x16";
    for (int round = 0; round < 2; ++round) {
        for (const KeySym letter : {XK_a, XK_c, XK_x, XK_v}) {
            const KeyCode key = FindKey(display(), letter, shifted);
            XTestFakeKeyEvent(display(), control, True, CurrentTime);
            XTestFakeKeyEvent(display(), key, True, CurrentTime);
            XTestFakeKeyEvent(display(), key, False, CurrentTime);
            XTestFakeKeyEvent(display(), control, False, CurrentTime);
        }
    }
    XFlush(display());
    const auto characters = [&] {
        heard.clear();
        for (const ui::testing::Delivered& entry : Log().Of(WM_CHAR))
            if (entry.hwnd == first_) heard += static_cast<char16_t>(entry.wParam);
        return heard;
    };
    EXPECT_TRUE(Hears([&] { return characters().size() >= wanted.size(); }))
        << "heard: " << ::testing::PrintToString(heard);
    EXPECT_EQ(characters(), wanted);
    EXPECT_TRUE(Hears([&] { return (GetAsyncKeyState(VK_CONTROL) & 0x8000) == 0; })) << "Control stayed held";
    EXPECT_EQ(results_[first_], u"\uAC00") << "the open composition";
}


// ibus with its panel, which draws a composition the client does not draw
// at the spot the client gives (over the spot), in a window of its own.
class X11InputMethodSpot : public X11InputMethodServer {
public:
    void SetUp() override {
        if (access(IbusServer::kPanel, X_OK) != 0) GTEST_SKIP() << IbusServer::kPanel << " not installed";
        ibus_.ShowPanel();
        X11InputMethodServer::SetUp();
    }

protected:
    // Where the window being the focused window's caret asks its
    // composition drawn (client coordinates), as the text box does.
    static void AskCompositionAt(HWND hwnd, POINT point) {
        HIMC context = ImmGetContext(hwnd);
        COMPOSITIONFORM form{.dwStyle = CFS_POINT, .ptCurrentPos = point};
        ASSERT_TRUE(ImmSetCompositionWindow(context, &form));
        ImmReleaseContext(hwnd, context);
    }

    // The screen places of the panel's windows that show: top-level,
    // override-redirect windows of its program (`any`: all its top-level
    // windows, shown or not).
    std::vector<POINT> PanelWindows(bool any = false) {
        std::vector<POINT> places;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        XSync(display(), False);
        if (!XQueryTree(display(), DefaultRootWindow(display()), &root, &parent, &children, &count)) return places;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display(), children[i], &attributes) ||
                (!any && (attributes.map_state != IsViewable || !attributes.override_redirect)))
                continue;
            XClassHint hint{};
            if (!XGetClassHint(display(), children[i], &hint)) continue;
            const bool panel = hint.res_name != nullptr && std::string(hint.res_name) == "ibus-ui-gtk3";
            XFree(hint.res_name);
            XFree(hint.res_class);
            if (panel) places.push_back(POINT{attributes.x, attributes.y});
        }
        if (children != nullptr) XFree(children);
        return places;
    }

    // G K opens a composition in the first window, until ibus's panel shows
    // it: a panel that has just started may miss the window's gaining the
    // keyboard, and then shows nothing, so the keyboard goes to the other
    // window and back, and the keys again. False where it never showed.
    bool ShowComposition() {
        bool first = true;
        return Eventually([&] {
            if (!std::exchange(first, false) && !GiveKeyboardAgain(first_)) return false;
            Strike(KeysOf(U"gk"));
            return Hears([&] { return !PanelWindows().empty(); }, kPanelTurn);
        });
    }

    // The caret asked at `caret` in the first window, G K opens a
    // composition there, which must show beside it on the screen.
    void ShowCompositionAt(POINT caret) {
        AskCompositionAt(first_, caret);
        Pump();
        const bool shown = ShowComposition();
        // ibus's panel is a program of its own (GTK): on a crowded machine
        // it may not have made a single window in time. That is the
        // server's display not coming up, not where the composition goes,
        // which the row asks once it shows.
        if (!shown && PanelWindows(true).empty()) GTEST_SKIP() << "ibus's panel made no window on the screen";
        ASSERT_TRUE(shown) << "ibus's panel never showed the composition; its windows, shown or not: "
                           << PanelWindows(true).size();
        const POINT onScreen{kFirst.left + caret.x, kFirst.top + caret.y};
        ASSERT_TRUE(Hears([&] { return PanelBeside(onScreen); }))
            << "the composition is not beside the caret at (" << onScreen.x << ", " << onScreen.y
            << "); ibus's windows: " << PanelPlaces();
    }

    // S goes on with the composition G K opened (간), which then shows
    // beside the screen point.
    ::testing::AssertionResult TypedOnShowsBeside(POINT onScreen) {
        Strike(KeysOf(U"s"));
        if (Hears([&] { return PanelBeside(onScreen); })) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the composition is not beside (" << onScreen.x << ", " << onScreen.y
                                             << "); ibus's windows: " << PanelPlaces();
    }

    // How long a try waits for the panel's first window: its first drawing
    // of Hangul loads fonts, which takes seconds on a loaded machine.
    static constexpr std::chrono::milliseconds kPanelTurn{5000};

    // Whether a panel window shows beside the screen point: its corner just
    // right of it, and just below it (or, with no room below, above).
    bool PanelBeside(POINT point) {
        for (const POINT place : PanelWindows())
            if (place.x >= point.x - 8 && place.x <= point.x + 24 && place.y >= point.y - 48 && place.y <= point.y + 24)
                return true;
        return false;
    }
    std::string PanelPlaces() {
        std::string said;
        for (const POINT place : PanelWindows()) said += "(" + std::to_string(place.x) + ", " + std::to_string(place.y) + ") ";
        return said.empty() ? "none" : said;
    }
};

// The composition G K opens shows beside the caret's place in the window,
// not at the window's corner, and follows the caret as it moves (the server
// moves its window at the next key).
TEST_F(X11InputMethodSpot, TheCompositionShowsAtTheCaretAndFollowsIt) {
    if (!ScreenStarted()) return;
    ShowCompositionAt(POINT{150, 22});
    if (IsSkipped() || HasFatalFailure()) return;

    AskCompositionAt(first_, POINT{260, 22});
    Pump();
    EXPECT_TRUE(TypedOnShowsBeside(POINT{kFirst.left + 260, kFirst.top + 22})) << "it did not follow the caret";
}

// The composition open as its window moves goes with the window: the
// server keeps the spot as a point of the screen, and hears it again at
// the window's new place. ibus's own panel keeps the new place and moves
// its window there as it next draws the composition (it does not move a
// window at the spot alone), so the row types on after the move.
TEST_F(X11InputMethodSpot, TheCompositionFollowsItsWindowAsItMoves) {
    if (!ScreenStarted()) return;
    ShowCompositionAt(POINT{150, 22});
    if (IsSkipped() || HasFatalFailure()) return;

    constexpr POINT kMovedTo{300, 320};
    ASSERT_TRUE(SetWindowPos(first_, nullptr, kMovedTo.x, kMovedTo.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
    Pump();
    EXPECT_TRUE(TypedOnShowsBeside(POINT{kMovedTo.x + 150, kMovedTo.y + 22})) << "it did not go with its window";
}

}  // namespace
