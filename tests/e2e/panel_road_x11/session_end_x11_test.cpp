// The end of a session on the X screen: a logout sends the panel SIGTERM
// (or a terminal's Ctrl-C sends SIGINT) and takes its X server away, in
// either order or at once, with a tooltip shown or not. Whatever the order
// the panel ends as its own exit does: its settings written, status 143 for
// SIGTERM, 130 for SIGINT, 1 for the server's loss (the first of them
// decides), no crash and no sanitizer report. Every row runs several times:
// the orders race inside the program. A server that stops reading the
// panel (through a relay) is met at the panel's next write, and counts as
// its loss: a write to a dead connection never ends the panel by SIGPIPE.
// Each wait is for an X state, a line
// of the host or the process's end, never for a fixed time.
#include "tests/e2e/panel_road_x11/panel_x11_screen.h"
#include "tests/platform/ui/window/x11_relay.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace session_end_x11 {

using namespace x11_test;

constexpr int kRuns = 3;
// A sanitizer's report ends the program with this status, told apart from
// the server's loss (1).
constexpr int kSanitizerStatus = 86;

// What happens to the panel, in order.
enum class Act {
    Term,          // SIGTERM to the panel
    Int,           // SIGINT to the panel
    Loss,          // the X server ends (as at a logout)
    WindowGone,    // wait: the main window has left the screen
    ScreenNotice,  // wait: the host says the screen went away
    Deaf,          // the server stops reading the panel (the panel talks to it through a relay)
    Nudge,         // the pointer moves over the device list: the panel answers with a write
};

struct SessionEndRow {
    const char* name;
    bool tooltip;  // an entry's tooltip shows when the acts begin
    std::vector<Act> acts;
    std::set<int> statuses;  // any of them; two when the acts race
};

void PrintTo(const SessionEndRow& row, std::ostream* out) { *out << row.name; }

const SessionEndRow kRows[] = {
    {"TermThenLossAtOnce", true, {Act::Term, Act::Loss}, {143, 1}},
    {"LossThenTermAtOnce", true, {Act::Loss, Act::Term}, {1, 143}},
    {"TermThenLossOnceTheWindowIsGone", true, {Act::Term, Act::WindowGone, Act::Loss}, {143}},
    {"LossThenTermOnceTheHostSaysSo", true, {Act::Loss, Act::ScreenNotice, Act::Term}, {1}},
    {"IntThenLossAtOnce", true, {Act::Int, Act::Loss}, {130, 1}},
    {"LossThenIntAtOnce", true, {Act::Loss, Act::Int}, {1, 130}},
    {"IntThenLossOnceTheWindowIsGone", true, {Act::Int, Act::WindowGone, Act::Loss}, {130}},
    {"LossAlone", true, {Act::Loss}, {1}},
    {"TermThenLossAtOnceWithoutTooltip", false, {Act::Term, Act::Loss}, {143, 1}},
    {"LossThenTermAtOnceWithoutTooltip", false, {Act::Loss, Act::Term}, {1, 143}},
    {"LossAloneWithoutTooltip", false, {Act::Loss}, {1}},
    {"DeafThenAMove", false, {Act::Deaf, Act::Nudge}, {1}},
    {"DeafThenTerm", true, {Act::Deaf, Act::Term}, {143, 1}},
};

bool Relayed(const SessionEndRow& row) { return std::ranges::find(row.acts, Act::Deaf) != row.acts.end(); }

// The exit status, or a text saying how the process died.
std::string EndOf(int status) {
    if (WIFEXITED(status)) return std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("killed by signal ") + std::to_string(WTERMSIG(status));
    return "neither exited nor killed";
}

// The middle of the highlighted entry's rows in the list, down from the
// list's top; empty while no entry shows highlighted.
std::optional<int> HighlightedRow(Display* display, int left, int top) {
    const std::vector<int> rows = RowsShowing(display, left, top, kHighlightedFace);
    if (rows.empty()) return std::nullopt;
    return (rows.front() + rows.back()) / 2;
}

class SessionEndX11 : public ::testing::TestWithParam<SessionEndRow> {
protected:
    void SetUp() override {
        xvfb_ = FindProgram("Xvfb");
        if (xvfb_.empty()) GTEST_SKIP() << "Xvfb is not installed";
        folder_ = ProcessPath(std::string("session_end_x11_") + GetParam().name);
    }
    void TearDown() override {
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    // The settings file of the panel's state, as the exit writes it.
    std::filesystem::path SettingsFile() const { return x11_test::SettingsFile(folder_ / "state"); }

    void RunOnce(const SessionEndRow& row) {
        std::filesystem::remove_all(folder_);
        WriteWelcomedSettings(folder_ / "state", 0);
        XServer server = StartXServer(xvfb_, "1280x1024x24");
        ASSERT_FALSE(server.name.empty()) << "Xvfb gave no display";
        std::unique_ptr<Display, int (*)(Display*)> connection(XOpenDisplay(server.name.c_str()), &XCloseDisplay);
        ASSERT_NE(connection, nullptr);
        Display* display = connection.get();
        XSetErrorHandler(&IgnoreXErrors);

        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        const std::string asan = std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") +
                                 ":exitcode=" + std::to_string(kSanitizerStatus);
        std::optional<X11Relay> relay;
        if (Relayed(row)) {
            relay.emplace(server.name);
            ASSERT_FALSE(relay->name().empty()) << "no display for the relay";
        }
        Child panel({ORVHOST_PROGRAM, "--state", (folder_ / "state").string(), "panel"},
                    {"DISPLAY=" + (relay ? relay->name() : server.name), asan}, 1);
        ASSERT_TRUE(panel.Started());
        ASSERT_NE(panel.WaitForLine("panel: started"), "");
        std::optional<std::pair<int, int>> place;
        ASSERT_TRUE(Eventually([&] { return (place = FindWindowOfSize(display, kWindowWidth, kWindowHeight)).has_value(); }))
            << "the main window never showed";
        std::optional<int> entry;
        ASSERT_TRUE(Eventually([&] { return (entry = HighlightedRow(display, place->first, place->second)).has_value(); }))
            << "no entry showed highlighted";
        // The start is over: from here on only the end writes the settings.
        std::filesystem::remove(SettingsFile());
        if (row.tooltip) {
            const int before = ViewableWindowsTallerThan(display, 0);
            MovePointer(display, place->first + kEntriesLeft + kEntryWidth / 2, place->second + kEntriesTop + *entry);
            ASSERT_TRUE(Eventually([&] { return ViewableWindowsTallerThan(display, 0) > before; })) << "no tooltip showed";
        }

        for (Act act : row.acts) {
            switch (act) {
                case Act::Term: panel.Signal(SIGTERM); break;
                case Act::Int: panel.Signal(SIGINT); break;
                case Act::Loss:
                    // This test's own connection goes first: Xlib would end
                    // the test at its loss.
                    connection.reset();
                    server.process->Signal(SIGTERM);
                    break;
                case Act::WindowGone:
                    ASSERT_TRUE(Eventually([&] { return !FindWindowOfSize(display, kWindowWidth, kWindowHeight); }))
                        << "the main window stayed";
                    break;
                case Act::ScreenNotice:
                    ASSERT_NE(panel.WaitForLine("panel: the X screen went away"), "");
                    break;
                case Act::Deaf: relay->StopReadingTheClients(); break;
                case Act::Nudge:
                    // Steps shorter than an entry's 32 pixels land in every
                    // entry, whatever the gaps between them.
                    for (int down = 8; down < kEntriesHeight; down += 16)
                        MovePointer(display, place->first + kEntriesLeft + kEntryWidth / 2,
                                    place->second + kEntriesTop + down);
                    break;
            }
        }
        const std::string ended = panel.WaitForLine("panel: ended");
        int status = 0;
        ASSERT_TRUE(panel.WaitStatus(status)) << "the panel did not end";
        const std::string end = EndOf(status);
        std::set<std::string> wanted;
        for (int each : row.statuses) wanted.insert(std::to_string(each));
        EXPECT_EQ(wanted.count(end), 1u) << "the panel ended with " << end;
        if (wanted.count(end) == 1) {
            EXPECT_EQ(ended, "panel: ended (" + end + ")");
        }
        std::ifstream settings(SettingsFile(), std::ios::binary);
        std::string written((std::istreambuf_iterator<char>(settings)), std::istreambuf_iterator<char>());
        std::erase(written, '\0');  // UTF-16; the keys are ASCII
        EXPECT_NE(written.find("UITransparent="), std::string::npos) << "the end wrote no settings";
    }

    std::string xvfb_;
    std::filesystem::path folder_;
};

TEST_P(SessionEndX11, ThePanelEndsCleanlyWithItsSettingsWritten) {
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(run);
        RunOnce(GetParam());
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, SessionEndX11, ::testing::ValuesIn(kRows),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace session_end_x11
