// The panel's step scripts: what each line becomes, and the lines refused
// with where and why (nothing of a refused script is kept).
#include <gtest/gtest.h>

#include "tools/panel_machine/panel_run.h"
#include "tools/panel_machine/panel_script.h"

namespace panel_machine {

// A step as its script line, in a failure's message.
void PrintTo(const PanelStep& step, std::ostream* out) { *out << '"' << StepText(step) << '"'; }

namespace {

// The script mixes plain steps with the untidy input the parser has to absorb: a comment line, an
// empty line, one CRLF end, blanks before and after a step, and a tab between words. Thirteen
// lines go in and eleven steps must come out, in the order written.
TEST(PanelScriptTest, EachStepAndItsText) {
    const std::string script =
        "# start on the AGC page\n"
        "page MicInAGC\r\n"
        "\n"
        "  wait 500  \n"
        "second\n"
        "second /q\n"
        "snapshot out/main window.png\n"
        "await /tmp/go ahead\n"
        "click BtnRock\n"
        "slide Hz1K\t -12 \n"
        "slide SpeakerVol 30\n"
        "type  My mix \n"
        "exit\n";
    std::vector<PanelStep> steps;
    std::string error;
    ASSERT_TRUE(ParsePanelScript(script, steps, error)) << error;
    // A step is written as kind, text, wait time, slider position. The wait carries 500 in the
    // third place; a slide leaves 0 there and puts its signed position in the fourth. Blanks
    // inside a path are kept, those at the line's ends are dropped.
    const std::vector<PanelStep> expected = {
        {StepKind::Page, "MicInAGC"},     {StepKind::Wait, "", 500},
        {StepKind::Second, ""},           {StepKind::Second, "/q"},
        {StepKind::Snapshot, "out/main window.png"}, {StepKind::Await, "/tmp/go ahead"},
        {StepKind::Click, "BtnRock"},     {StepKind::Slide, "Hz1K", 0, -12},
        {StepKind::Slide, "SpeakerVol", 0, 30},
        {StepKind::Type, "My mix"},
        {StepKind::Exit, ""},
    };
    EXPECT_EQ(steps, expected);
    // Turning steps back into text gives one normal form and not the script's own spacing: "slide
    // Hz1K\t -12 " comes back as "slide Hz1K -12", and a second without switches has no blank
    // after it.
    std::vector<std::string> texts;
    for (const PanelStep& step : steps) texts.push_back(StepText(step));
    EXPECT_EQ(texts, (std::vector<std::string>{"page MicInAGC", "wait 500", "second", "second /q",
                                               "snapshot out/main window.png", "await /tmp/go ahead",
                                               "click BtnRock", "slide Hz1K -12", "slide SpeakerVol 30",
                                               "type My mix", "exit"}));
}

// A '#' at a line's start or after a blank (space or tab) starts a comment
// to the line's end, after any step; one inside a word is the word's.
TEST(PanelScriptTest, AHashAfterABlankStartsAComment) {
    // Several rows take free text, where a comment that was missed would quietly become part of a
    // name or path instead of failing. The last two rows hold nothing but a comment and must give
    // no step.
    const struct {
        const char* line;
        std::vector<PanelStep> steps;
    } rows[] = {
        {"page MicInAGC              # show a page", {{StepKind::Page, "MicInAGC"}}},
        {"wait 500\t# let the panel run", {{StepKind::Wait, "", 500}}},
        {"snapshot agc.png # the picture", {{StepKind::Snapshot, "agc.png"}}},
        {"await go  # the go-ahead", {{StepKind::Await, "go"}}},
        {"second /q # close it", {{StepKind::Second, "/q"}}},
        {"second # again", {{StepKind::Second, ""}}},
        {"exit # done", {{StepKind::Exit, ""}}},
        {"slide Hz1K 6 # up", {{StepKind::Slide, "Hz1K", 0, 6}}},
        {"click BtnExit\t#close it", {{StepKind::Click, "BtnExit"}}},
        {"snapshot shot#2.png", {{StepKind::Snapshot, "shot#2.png"}}},
        {"type Mix#2 # its name", {{StepKind::Type, "Mix#2"}}},
        {"   # an indented comment", {}},
        {"#page MicInAGC", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        std::vector<PanelStep> steps;
        std::string error;
        ASSERT_TRUE(ParsePanelScript(std::string(row.line) + "\n", steps, error)) << error;
        EXPECT_EQ(steps, row.steps);
    }
}

TEST(PanelScriptTest, ALineItCannotFollowIsRefusedWithItsNumber) {
    struct RefusedScriptRow {
        std::string script;
        std::string error;
    };
    // Five characters of "page " and 2000 of name make 2005, past the 1024 a line may have, so the
    // length is reported and not the page name.
    std::string overLongPage = "page ";
    overLongPage.append(2000, 'x').append("\n");
    // The wait rows cover a missing number, a negative one, text glued to it, one past the limit
    // and a twenty-digit one too large for a 64-bit integer. "page # no name" is refused for its
    // name, because the comment does not count as text.
    const std::vector<RefusedScriptRow> rows = {
        {"jump MicInAGC\n", "line 1: unknown step 'jump'"},
        {"page\n", "line 1: page needs a name"},
        {"exit\nsnapshot\n", "line 2: snapshot needs a name"},
        {"await\n", "line 1: await needs a name"},
        {"type\n", "line 1: type needs a name"},
        {"exit now\n", "line 1: exit takes nothing after it"},
        {"page # no name\n", "line 1: page needs a name"},
        {"wait 500#ms\n", "line 1: wait takes milliseconds from 0 to 600000"},
        {"wait\n", "line 1: wait takes milliseconds from 0 to 600000"},
        {"wait -5\n", "line 1: wait takes milliseconds from 0 to 600000"},
        {"wait 5s\n", "line 1: wait takes milliseconds from 0 to 600000"},
        {"wait 600001\n", "line 1: wait takes milliseconds from 0 to 600000"},
        {"wait 99999999999999999999\n", "line 1: wait takes milliseconds from 0 to 600000"},
        {overLongPage, "line 1: longer than 1024 characters"},
        {"click\n", "line 1: click needs a name"},
        {"slide\n", "line 1: slide takes a slider's name and a whole position from -1000000 to 1000000"},
        {"slide Hz1K\n", "line 1: slide takes a slider's name and a whole position from -1000000 to 1000000"},
        {"slide Hz1K 2.5\n", "line 1: slide takes a slider's name and a whole position from -1000000 to 1000000"},
        {"slide Hz1K 6 7\n", "line 1: slide takes a slider's name and a whole position from -1000000 to 1000000"},
        {"slide Hz1K 1000001\n", "line 1: slide takes a slider's name and a whole position from -1000000 to 1000000"},
    };
    for (const auto& row : rows) {
        // The trace is cut to 40 characters, or the over-long row would print its 2000 letters.
        SCOPED_TRACE(row.script.substr(0, 40));
        // The vector starts with one step and must still hold one after the refusal. For
        // "exit\nsnapshot\n", a parser that appended as it read would leave two, and one that
        // cleared first would not leave the caller's step in place.
        std::vector<PanelStep> steps = {{StepKind::Exit, ""}};
        std::string error;
        EXPECT_FALSE(ParsePanelScript(row.script, steps, error));
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(steps.size(), 1u);
    }
}

}  // namespace
}  // namespace panel_machine
