// An input-method server's life under the program: real servers (ibus
// with its X front end and an m17n transliteration engine, uim-xim) on the
// test's virtual X server, typed into with the X test extension. The
// server may start after the program, be restarted under it, or stop
// answering with a key of the program's in flight, and the X server may
// go under both: the program never touches what the server's going freed,
// uses a server from the first key after it came, never lets a silent
// server hold its screen, and never waits on a dead connection. Each wait
// is for a state (the server's name owned, its window gone, the text
// heard), never for a fixed time. A row skips where its server's package
// is missing.
// The machine's headers before Xlib's, whose macros (Status, None) would
// trip them.
#include "platform/ui/ime_api.h"
#include "platform/ui/input_keys.h"
#include "platform/ui/window_system.h"
#include "tests/platform/ui/window/layered_picture.h"
#include "tests/platform/ui/window/x11_keyboard.h"
#include "tests/platform/ui/window/x11_text_window.h"

#include <X11/keysym.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/text_conversion.h"
#include "platform/ui/x11_connections.h"
#include "platform/ui/x11_input_method.h"
#include "tests/platform/ui/window/x11_input_method_servers.h"

namespace {

using namespace x11_test;

// The m17n engine that commits Russian letters key by key: p r i v e t
// (the space ends the last letter, which could begin a longer one).
constexpr const char* kTransliteration = "m17n:ru:translit";
const std::vector<KeySym> kPrivet = {XK_p, XK_r, XK_i, XK_v, XK_e, XK_t, XK_space};
constexpr const char16_t* kPrivetCommitted = u"\u043F\u0440\u0438\u0432\u0435\u0442";

// The text box's window under XMODIFIERS and LANG of the test's choosing
// (as the person's session has them), put back after.
class X11MethodServer : public X11TextWindow {
public:
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name, value->c_str(), 1);
            else unsetenv(name);
        }
        X11TextWindow::TearDown();
    }

protected:
    void SetSession(const char* modifiers, const char* lang) {
        for (const char* name : {"XMODIFIERS", "LANG", "LC_ALL", "LC_CTYPE"}) {
            const char* value = getenv(name);
            saved_.push_back({name, value != nullptr ? std::optional<std::string>(value) : std::nullopt});
            unsetenv(name);
        }
        setenv("XMODIFIERS", modifiers, 1);
        setenv("LANG", lang, 1);
    }

    // The presenter on the server the fixture started, its box focused;
    // the box keeps every result the method composed, as a text box reads
    // it (the whole result, not only its first character).
    void StartProgram() {
        StartPresenterOn(serverName_);
        if (HasFatalFailure()) return;
        ShowFocused();
        if (HasFatalFailure()) return;
        Log().SetHandler(box_, [this](HWND hwnd, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
            if (message != WM_IME_COMPOSITION || (lParam & GCS_RESULTSTR) == 0) return std::nullopt;
            HIMC context = ImmGetContext(hwnd);
            char16_t result[256] = {};
            const LONG bytes = ImmGetCompositionStringW(context, GCS_RESULTSTR, result, sizeof(result));
            ImmReleaseContext(hwnd, context);
            if (bytes > 0) composed_.append(result, static_cast<size_t>(bytes) / sizeof(char16_t));
            return 0;
        });
    }

    // What the box heard so far once the presenter has read all the server
    // sent: typed characters, and an input method's results.
    std::pair<std::u16string, std::u16string> Heard() {
        ui::AwaitScreenInput(machine_);
        Pump();
        std::u16string typed;
        for (const ui::testing::Delivered& entry : Log().Entries()) {
            if (entry.hwnd == box_ && entry.message == WM_CHAR) typed += static_cast<char16_t>(entry.wParam);
        }
        return {typed, composed_};
    }

    // Waits until what the server committed since its first `since`
    // characters is `text`.
    bool AwaitComposed(const std::u16string& text, size_t since = 0) {
        return Eventually([&] { return Heard().second.substr(std::min(since, composed_.size())) == text; });
    }
    bool AwaitTyped(const std::u16string& text) {
        return Eventually([&] { return Heard().first.ends_with(text); });
    }

    void TypeAll(const std::vector<KeySym>& keys) {
        ASSERT_EQ(TypeKeysyms(display(), keys), static_cast<KeySym>(NoSymbol));
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
    std::u16string composed_;  // the test's thread, as it pumps
};

class X11Ibus : public X11MethodServer {
public:
    void SetUp() override {
        if (const std::string missing = IbusServer::Missing(); !missing.empty())
            GTEST_SKIP() << missing << " is not installed";
        SetSession("@im=ibus", "C.UTF-8");
        StartServer();
    }

protected:
    void StartIbus() {
        ASSERT_TRUE(ibus_.Start(serverName_, display())) << "ibus's X front end never came up";
        ASSERT_TRUE(ibus_.UseEngine(kTransliteration)) << "ibus never took the engine " << kTransliteration;
    }

    IbusServer ibus_;
};

// The method commits into the box, and again after `ibus restart` (as a
// person runs it after adding an engine): the keys pressed while the
// server is away type as plain keys, and nothing the server's going freed
// is touched (it was the next key's crash).
TEST_F(X11Ibus, AfterTheServerRestartsKeysGoOnAndTheMethodCommitsAgain) {
    if (!ScreenStarted()) return;
    StartIbus();
    StartProgram();
    if (HasFatalFailure()) return;
    TypeAll(kPrivet);
    ASSERT_TRUE(AwaitComposed(kPrivetCommitted)) << "heard \"" << base::Utf16ToUtf8(Heard().second) << "\"";

    ASSERT_TRUE(ibus_.Restart()) << "ibus's X front end never went";
    // The presenter has read the server's going: the next key meets it.
    ui::AwaitScreenInput(machine_);
    TypeAll({XK_a, XK_b});
    ASSERT_TRUE(ibus_.AwaitServer()) << "ibus's X front end never came back";
    ASSERT_TRUE(ibus_.UseEngine(kTransliteration));
    const std::u16string composedBefore = Heard().second;
    TypeAll(kPrivet);
    EXPECT_TRUE(AwaitComposed(kPrivetCommitted, composedBefore.size())) << "after the restart the box heard \""
                                                 << base::Utf16ToUtf8(Heard().second.substr(composedBefore.size()))
                                                 << "\" composed, \"" << base::Utf16ToUtf8(Heard().first)
                                                 << "\" typed";
}

// At login the program may start before the method's server: keys type
// plainly until it comes, and go through it from the first key after.
TEST_F(X11Ibus, AServerThatStartsAfterTheProgramIsUsed) {
    if (!ScreenStarted()) return;
    StartProgram();
    if (HasFatalFailure()) return;
    TypeAll({XK_a});
    ASSERT_TRUE(AwaitTyped(u"a"));
    StartIbus();
    if (HasFatalFailure()) return;
    TypeAll(kPrivet);
    EXPECT_TRUE(AwaitComposed(kPrivetCommitted)) << "the box heard \"" << base::Utf16ToUtf8(Heard().second)
                                                 << "\" composed, \"" << base::Utf16ToUtf8(Heard().first)
                                                 << "\" typed";
}

// The X server goes (a logout, a crash) while the method's server holds a
// context of the program's, on a connection watched as the presenter
// watches its own: the method ends at once, wherever the program meets
// the loss. Xlib's wait for the method's answer on a dead connection never
// ends (it loops on an event queue nothing fills), and the presenter's
// thread, and so the program's end, would wait for ever.
void LossNoted(Display*, void*) {}

// Where the program meets the loss.
enum class Meets {
    BeforeTheEnd,    // a call of its own, outside the method
    InAMethodsCall,  // the method's call that waits for its server
    AtTheEnd,        // nowhere before
};

struct LossRow {
    const char* name;
    Meets meets;
};

void PrintTo(const LossRow& row, std::ostream* out) { *out << row.name; }

class X11IbusLoss : public X11Ibus, public ::testing::WithParamInterface<LossRow> {};

TEST_P(X11IbusLoss, TheMethodEndsAtOnce) {
    if (!ScreenStarted()) return;
    StartIbus();
    if (HasFatalFailure()) return;
    Display* program = XOpenDisplay(serverName_.c_str());
    ASSERT_NE(program, nullptr);
    ui::WatchConnection(program, &LossNoted, nullptr);
    auto method = ui::X11InputMethod::Open(program, std::make_shared<ui::X11MethodWatch>());
    ASSERT_NE(method, nullptr);
    ASSERT_TRUE(method->FromServer()) << "ibus's method did not open";
    const Window typed = XCreateSimpleWindow(program, DefaultRootWindow(program), 0, 0, 8, 8, 0, 0, 0);
    const Window later = XCreateSimpleWindow(program, DefaultRootWindow(program), 0, 0, 8, 8, 0, 0, 0);
    ASSERT_NE(method->FocusOn(typed), nullptr) << "ibus made no context";
    // The test's own connection goes first: it would meet the loss as well.
    connection_.reset();

    server_->Signal(SIGKILL);
    // On one thread: Xlib leaves a broken connection locked to the thread
    // that met the break.
    auto ended = std::async(std::launch::async, [&, meets = GetParam().meets] {
        if (meets == Meets::BeforeTheEnd) XSync(program, False);
        if (meets == Meets::InAMethodsCall) {
            EXPECT_EQ(method->FocusOn(later), nullptr);
        }
        method.reset();
        XCloseDisplay(program);
    });
    if (ended.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the method waited on the lost X connection";
        // The waiting call never returns: the process ends here.
        fflush(stdout);
        std::_Exit(1);
    }
    ended.get();
    ui::ForgetConnection(program);
}

INSTANTIATE_TEST_SUITE_P(X11Ibus, X11IbusLoss,
                         ::testing::Values(LossRow{"MetBeforeTheEnd", Meets::BeforeTheEnd},
                                           LossRow{"MetInAMethodsCall", Meets::InAMethodsCall},
                                           LossRow{"MetAtTheEnd", Meets::AtTheEnd}),
                         [](const auto& row) { return std::string(row.param.name); });

class X11StoppedServer : public X11MethodServer {
public:
    void SetUp() override {
        if (const std::string missing = UimServer::Missing(); !missing.empty())
            GTEST_SKIP() << missing << " is not installed";
        SetSession("@im=uim", UimServer::kLocale);
        StartServer();
        if (!ScreenStarted()) return;
        ASSERT_TRUE(uim_.Start(serverName_, display())) << "uim-xim never came up; it said: " << uim_.Said();
        StartProgram();
    }

protected:
    UimServer uim_;
};

// A server that stops (SIGSTOP) with a key of the program's in flight
// does not hold the program's screen: it goes on taking input (the key
// itself, and the next, type as plain keys) within a bounded time, and
// the presenter still ends.
TEST_F(X11StoppedServer, KeepsNeitherTheScreenNorTheEnd) {
    if (!ScreenStarted()) return;
    // The server answers: its keys come back to the box.
    TypeAll({XK_a});
    ASSERT_TRUE(AwaitTyped(u"a"));
    uim_.Stop();
    TypeAll({XK_b, XK_c});
    // Far more than the presenter's own patience with a silent server.
    auto caughtUp = std::async(std::launch::async, [&] { ui::AwaitScreenInput(machine_); });
    const bool answered = caughtUp.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!answered) uim_.Resume();  // lets the held thread go, so the row ends
    caughtUp.wait();
    ASSERT_TRUE(answered) << "the presenter's thread stayed held by the stopped server";
    EXPECT_TRUE(AwaitTyped(u"abc")) << "heard \"" << base::Utf16ToUtf8(Heard().first) << "\"";
}

}  // namespace
