// The machine's clipboard text is the X desktop's CLIPBOARD: another
// program's text (here the test's own X clients) is what the machine reads,
// and the machine's copy is what other programs read. Each row waits for an
// X round trip or an answer, never for a fixed time. The rows skip where
// Xvfb or the X test extension is missing.
// The machine's headers before Xlib's, whose macros (Status, None) would
// trip them.
#include "platform/ui/clipboard_api.h"
#include "platform/ui/x11_clipboard.h"
#include "tests/platform/ui/window/x11_machine_test.h"
#include "tests/platform/ui/window/x11_clipboard_peer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORV_CLIPBOARD_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORV_CLIPBOARD_TEST_SANITIZED 1
#endif
#if defined(ORV_CLIPBOARD_TEST_SANITIZED)
// The sanitizers' runtime count of the bytes allocated and not yet freed
// (g++ ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif
#include <X11/extensions/Xfixes.h>

namespace {

using namespace x11_test;

// The bytes the process holds allocated now (a sanitizer's quarantine of
// freed blocks aside).
size_t HeapBytes() {
#if defined(ORV_CLIPBOARD_TEST_SANITIZED)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

class X11Clipboard : public X11MachineTest {
protected:
    void SetUp() override { StartScreen(); }

    // What the machine's GetClipboardData gives, as its Paste reads it;
    // nullopt when it gives nothing.
    static std::optional<std::u16string> MachineText() {
        if (!OpenClipboard(nullptr)) return std::nullopt;
        std::optional<std::u16string> text;
        if (HANDLE memory = GetClipboardData(CF_UNICODETEXT)) {
            const auto* units = static_cast<const char16_t*>(GlobalLock(memory));
            text = std::u16string(units, GlobalSize(memory) / sizeof(char16_t));
            text->resize(std::char_traits<char16_t>::length(text->c_str()));
            GlobalUnlock(memory);
        }
        CloseClipboard();
        return text;
    }

    // The machine's Copy: the clipboard emptied, the text set, the clipboard closed.
    static HANDLE MachineCopy(const std::u16string& text) {
        EXPECT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
        std::memcpy(GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(char16_t));
        GlobalUnlock(memory);
        EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, memory), memory);
        EXPECT_TRUE(CloseClipboard());
        return memory;
    }

    std::unique_ptr<ClipboardOwner> Own(std::vector<OfferedTarget> targets, bool answers = true) {
        auto owner = std::make_unique<ClipboardOwner>(serverName_, std::move(targets), answers);
        EXPECT_TRUE(owner->Owns());
        return owner;
    }
};

// Another program's text, in each form it may come in, is the machine's.
TEST_F(X11Clipboard, AnotherProgramsTextIsWhatTheMachinePastes) {
    if (!ScreenStarted()) return;
    const std::string large(300 * 1024, 'x');  // above the owner's chunk: INCR
    const struct {
        const char* what;
        std::vector<OfferedTarget> targets;
        std::u16string text;
    } rows[] = {
        {"UTF-8", {{"UTF8_STRING", "UTF8_STRING", "-3.5 \xE2\x9C\x93"}, {"STRING", "STRING", "-3.5 ?"}}, u"-3.5 \u2713"},
        {"only Latin-1", {{"STRING", "STRING", "Caf\xE9 -3,5"}}, u"Caf\u00E9 -3,5"},
        {"malformed UTF-8", {{"UTF8_STRING", "UTF8_STRING", "a\xFF" "b\xE2\x9C"}}, u"a\uFFFDb\uFFFD"},
        {"INCR", {{"UTF8_STRING", "UTF8_STRING", large}}, std::u16string(large.begin(), large.end())},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto owner = Own(row.targets);
        EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
        EXPECT_EQ(MachineText(), row.text);
    }
}

// What the machine cannot take pastes nothing and leaves the machine's
// clipboard as it was: a text above the bound (in one property or by INCR),
// an owner that never answers. An owner with no text target is a
// clipboard without text.
TEST_F(X11Clipboard, TextTheMachineCannotTakePastesNothingAndChangesNothing) {
    if (!ScreenStarted()) return;
    const std::string tooLarge(ui::kX11ClipboardMostBytes + 1, 'x');
    const struct {
        const char* what;
        std::vector<OfferedTarget> targets;
        bool answers;
        bool available;
        size_t chunk;
        bool earlierKept;
    } rows[] = {
        {"no text", {{"image/png", "image/png", "\x89PNG"}}, true, false, 64 * 1024, false},
        {"too large", {{"UTF8_STRING", "UTF8_STRING", tooLarge}}, true, true, tooLarge.size(), true},
        {"too large by INCR", {{"UTF8_STRING", "UTF8_STRING", tooLarge}}, true, true, 64 * 1024, true},
        {"too large by INCR, announced small", {{"UTF8_STRING", "UTF8_STRING", tooLarge, 1}}, true, true, 64 * 1024,
         true},
        {"silent owner", {{"UTF8_STRING", "UTF8_STRING", "-3.5"}}, false, false, 64 * 1024, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A text the machine read before: its block stays whole.
        HANDLE before = nullptr;
        {
            const auto earlier = Own({{"UTF8_STRING", "UTF8_STRING", "earlier"}});
            ASSERT_TRUE(OpenClipboard(nullptr));
            before = GetClipboardData(CF_UNICODETEXT);
            ASSERT_TRUE(CloseClipboard());
            ASSERT_NE(before, nullptr);
        }
        ClipboardOwner owner(serverName_, row.targets, row.answers, row.chunk);
        ASSERT_TRUE(owner.Owns());
        EXPECT_EQ(IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE, row.available);
        ASSERT_TRUE(OpenClipboard(nullptr));
        EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
        EXPECT_EQ(GlobalSize(before), row.earlierKept ? sizeof(u"earlier") : 0);
        ASSERT_TRUE(CloseClipboard());
    }
}

// The machine's Copy is the desktop's: other programs see its targets and
// read its text as UTF-8 and as Latin-1 ('?' for what Latin-1 lacks); a
// target it does not have is refused. The machine itself reads its own
// block back.
TEST_F(X11Clipboard, TheMachinesCopyIsReadByOtherPrograms) {
    if (!ScreenStarted()) return;
    const HANDLE copied = MachineCopy(u"-3.5 dB \u00E9 \u2713");
    const Converted targets = ConvertClipboard(display(), "TARGETS");
    ASSERT_TRUE(targets.answered);
    const std::vector<std::string> names = AtomNames(display(), targets.longs);
    for (const char* wanted : {"TARGETS", "UTF8_STRING", "STRING"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;
    }
    const Converted utf8 = ConvertClipboard(display(), "UTF8_STRING");
    ASSERT_TRUE(utf8.answered);
    EXPECT_EQ(utf8.bytes, "-3.5 dB \xC3\xA9 \xE2\x9C\x93");
    const Converted latin1 = ConvertClipboard(display(), "STRING");
    ASSERT_TRUE(latin1.answered);
    EXPECT_EQ(latin1.bytes, "-3.5 dB \xE9 ?");
    const Converted png = ConvertClipboard(display(), "image/png");
    ASSERT_TRUE(png.answered);
    EXPECT_TRUE(png.refused);

    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), copied);
    ASSERT_TRUE(CloseClipboard());
}

// Another program takes the selection from the machine: the machine then
// reads that program's text; when it ends, nobody's; the machine's next
// Copy is the desktop's again.
TEST_F(X11Clipboard, TheMachineFollowsTheSelectionToItsNextOwner) {
    if (!ScreenStarted()) return;
    MachineCopy(u"ours");
    {
        const auto owner = Own({{"UTF8_STRING", "UTF8_STRING", "theirs"}});
        ui::AwaitX11Clipboard(machine_);  // the machine has heard it lost the selection
        EXPECT_EQ(MachineText(), u"theirs");
    }
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_EQ(MachineText(), std::nullopt);

    MachineCopy(u"ours again");
    const Converted utf8 = ConvertClipboard(display(), "UTF8_STRING");
    ASSERT_TRUE(utf8.answered);
    EXPECT_EQ(utf8.bytes, "ours again");
}

// Another program asks for the machine's text as fast as it can: the
// machine's memory stays within a bound (it grew by hundreds of megabytes a
// second when every answer waited for the server), a Copy made meanwhile
// takes the selection at once, and the clipboard stops within 5 s when
// told, as at the machine's end.
TEST_F(X11Clipboard, AFloodOfRequestsNeitherSwellsTheMachineNorHoldsUpItsCopyOrItsEnd) {
    if (!ScreenStarted()) return;
    constexpr long kFloodRequests = 1'000'000;
    constexpr size_t kMostGrowth = size_t{64} << 20;
    int fixesEvent = 0;
    int fixesError = 0;
    if (!XFixesQueryExtension(display(), &fixesEvent, &fixesError)) GTEST_SKIP() << "no XFIXES extension";
    MachineCopy(u"before the flood");
    const ::Atom clipboard = XInternAtom(display(), "CLIPBOARD", False);
    const ::Window ours = XGetSelectionOwner(display(), clipboard);
    XFixesSelectSelectionInput(display(), DefaultRootWindow(display()), clipboard, XFixesSetSelectionOwnerNotifyMask);
    XSync(display(), False);

    const size_t before = HeapBytes();
    size_t most = before;
    const auto watching = [&](const std::function<bool()>& check) {
        return Eventually([&] {
            most = std::max(most, HeapBytes());
            return check();
        });
    };
    ClipboardFlood flood(serverName_);
    ASSERT_TRUE(flood.Started());
    EXPECT_TRUE(watching([&] { return flood.Answered() > 0; })) << "the flood was never answered";

    MachineCopy(u"during the flood");
    EXPECT_TRUE(watching([&] {
        for (XEvent event{}; XCheckTypedEvent(display(), fixesEvent + XFixesSelectionNotify, &event);) {
            if (reinterpret_cast<const XFixesSelectionNotifyEvent&>(event).owner == ours) return true;
        }
        return false;
    })) << "the Copy did not take the selection during the flood";
    EXPECT_TRUE(watching([&] { return flood.Sent() >= kFloodRequests; })) << flood.Sent() << " requests sent";

    auto stopped = std::async(std::launch::async, [this] { ui::StopX11Clipboard(machine_); });
    const bool stoppedInTime = stopped.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    most = std::max(most, HeapBytes());
    const long sent = flood.Sent();
    flood.End();
    EXPECT_TRUE(stoppedInTime) << "the clipboard did not stop within 5 s during the flood";
    EXPECT_LE(most - before, kMostGrowth) << "the heap grew by " << ((most - before) >> 20) << " MB over " << sent
                                          << " requests";
}

// Once the flood ends, other programs paste the Copy made during it (a
// paste asked while the machine still had the flood's tail to go through
// may go unanswered: it is asked again, as a person would).
TEST_F(X11Clipboard, ACopyMadeDuringAFloodIsWhatOtherProgramsPasteOnceItEnds) {
    if (!ScreenStarted()) return;
    MachineCopy(u"before the flood");
    {
        ClipboardFlood flood(serverName_);
        ASSERT_TRUE(flood.Started());
        ASSERT_TRUE(Eventually([&] { return flood.Answered() > 0 && flood.Sent() > 100'000; }));
        MachineCopy(u"during the flood");
    }
    Converted pasted;
    EXPECT_TRUE(Eventually([&] {
        pasted = ConvertClipboard(display(), "UTF8_STRING", std::chrono::seconds(1));
        return pasted.answered;
    })) << "no paste was answered";
    EXPECT_EQ(pasted.bytes, "during the flood");
}

// Only the server's word that another program took the selection since the
// machine's latest Copy makes the machine let it go: a clear stamped before
// that Copy (the server sent it before it had the Copy) and a clear another
// program sent itself leave other programs' pastes answered.
TEST_F(X11Clipboard, AClearOlderThanTheMachinesCopyOrNotTheServersKeepsItsText) {
    if (!ScreenStarted()) return;
    Display* const other = display();
    const ::Atom clipboard = XInternAtom(other, "CLIPBOARD", False);
    const struct {
        const char* what;
        std::function<void(::Time copied)> copyAndClear;  // the machine's Copy of "ours", and a clear
    } rows[] = {
        {"stamped before the Copy",
         [&](::Time copied) {
             ASSERT_TRUE(Eventually([&] { return ServerTimeOf(other) > copied; }));
             // While the server serves the other program alone, the
             // machine's Copy waits in the server (and the Copy gives up
             // waiting for it), and the other program takes the selection
             // stamped at the machine's last Copy, as a late program may.
             XGrabServer(other);
             XSync(other, False);
             MachineCopy(u"ours");
             const ::Window window = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
             XSetSelectionOwner(other, clipboard, window, copied);
             XUngrabServer(other);
             XSync(other, False);
         }},
        {"sent by another program",
         [&](::Time) {
             MachineCopy(u"ours");
             const ::Window owner = XGetSelectionOwner(other, clipboard);
             XEvent clear{};
             clear.xselectionclear = {SelectionClear, 0, False, other, owner, clipboard, ServerTimeOf(other)};
             XSendEvent(other, owner, False, NoEventMask, &clear);
             XSync(other, False);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        MachineCopy(u"earlier");
        const Converted stamp = ConvertClipboard(other, "TIMESTAMP");
        ASSERT_EQ(stamp.longs.size(), 1u);
        row.copyAndClear(static_cast<::Time>(stamp.longs.front()));
        ui::AwaitX11Clipboard(machine_);  // the clear is handled
        const Converted pasted = ConvertClipboard(other, "UTF8_STRING");
        EXPECT_TRUE(pasted.answered);
        EXPECT_EQ(pasted.bytes, "ours");
        EXPECT_EQ(MachineText(), u"ours");
    }
}

}  // namespace
