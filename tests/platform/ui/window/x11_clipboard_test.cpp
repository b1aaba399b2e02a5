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

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace x11_test;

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

}  // namespace
