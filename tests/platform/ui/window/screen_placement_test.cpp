// Which moves a presenter asks of a screen that places windows itself, and
// which of its reports the machine follows: a table of what happens in turn
// and what each step must answer.
#include "platform/ui/screen_placement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui {
namespace {

// One step: the machine's place at a sync (Ask), or the screen's report of
// a place while the machine has its own (Reported); the answer wanted.
struct Step {
    enum class Kind { Ask, Reported } kind;
    POINT shown;    // Reported: the screen's place
    POINT machine;  // the machine's place
    bool answer;
    ScreenPlacement::Made made = ScreenPlacement::Made::AfterLastAsk;  // Reported
};

constexpr POINT kStart{10, 20}, kMachineMove{30, 40}, kSecondMove{50, 60}, kPlaced{200, 100};

Step Ask(POINT machine, bool answer) { return {Step::Kind::Ask, {}, machine, answer}; }
Step Report(POINT shown, POINT machine, bool answer) { return {Step::Kind::Reported, shown, machine, answer}; }
// A report the screen made before it had the machine's last asked move.
Step LateReport(POINT shown, POINT machine, bool answer) {
    return {Step::Kind::Reported, shown, machine, answer, ScreenPlacement::Made::BeforeLastAsk};
}

struct PlacementRow {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const PlacementRow& row, std::ostream* out) { *out << row.name; }

class ScreenPlacementTest : public ::testing::TestWithParam<PlacementRow> {};

TEST_P(ScreenPlacementTest, AsksAndFollowsAsTheRowSays) {
    ScreenPlacement placement(kStart);
    const std::vector<Step>& steps = GetParam().steps;
    for (size_t at = 0; at < steps.size(); ++at) {
        SCOPED_TRACE("step " + std::to_string(at));
        const Step& step = steps[at];
        const bool answer = step.kind == Step::Kind::Ask ? placement.Ask(step.machine)
                                                          : placement.Reported(step.shown, step.machine, step.made);
        EXPECT_EQ(answer, step.answer);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Placements, ScreenPlacementTest,
    ::testing::Values(
        // A redraw where the window stands asks nothing; a move of the
        // machine's is asked once.
        PlacementRow{"TheMachinesOwnMovesAreAskedOnce",
                     {Ask(kStart, false), Ask(kMachineMove, true), Ask(kMachineMove, false)}},
        // The reports of moves asked (two quick ones) are their echoes,
        // even when the screen reports the first after the second was asked.
        PlacementRow{"EchoesAreNotFollowed",
                     {Ask(kMachineMove, true), Ask(kSecondMove, true), Report(kMachineMove, kSecondMove, false),
                      Report(kSecondMove, kSecondMove, false), Ask(kSecondMove, false)}},
        // The screen's own placement is followed; till the machine has
        // moved, its older place is not asked (the window is not put back);
        // once there, nothing more is asked.
        PlacementRow{"APlacementOfTheScreensIsFollowedAndNotPutBack",
                     {Report(kPlaced, kStart, true), Ask(kStart, false), Ask(kStart, false), Ask(kPlaced, false)}},
        // The same place reported twice (the server's report, then the
        // window manager's) is followed once.
        PlacementRow{"APlaceReportedTwiceIsFollowedOnce",
                     {Report(kPlaced, kStart, true), Report(kPlaced, kStart, false)}},
        // A placement where the machine already has it asks nothing of the
        // machine.
        PlacementRow{"APlacementWhereTheMachineHasItIsNoMove", {Report(kMachineMove, kMachineMove, false)}},
        // Once the machine has followed, a move of its own is asked again.
        PlacementRow{"AfterFollowingTheMachinesOwnMoveIsAsked",
                     {Report(kPlaced, kStart, true), Ask(kPlaced, false), Ask(kSecondMove, true)}},
        // The machine moved itself before it came to the placement: its
        // own move is asked, and the placement, when it follows, after it.
        PlacementRow{"AMoveOfTheMachinesBeforeItFollowsIsAsked",
                     {Report(kPlaced, kStart, true), Ask(kSecondMove, true), Ask(kPlaced, true)}},
        // The screen refuses a move and reports the place it kept, the one
        // it reported last: the machine goes back there, and once there
        // asks nothing more.
        PlacementRow{"ARefusedMoveIsFollowedBackToThePlaceReportedAgain",
                     {Report(kPlaced, kStart, true), Ask(kPlaced, false), Ask(kMachineMove, true),
                      Report(kPlaced, kMachineMove, true), Ask(kMachineMove, false), Ask(kPlaced, false)}},
        // Two quick moves of the machine's (a drag): the window manager's
        // repeat of the first move's report, made before it had the
        // second, is met after the second was asked. It is no refusal: the
        // machine is not sent back, and the second move's echo follows.
        PlacementRow{"ALateRepeatOfAnEarlierMovesReportIsNoRefusal",
                     {Ask(kMachineMove, true), Report(kMachineMove, kMachineMove, false), Ask(kSecondMove, true),
                      LateReport(kMachineMove, kSecondMove, false), Report(kSecondMove, kSecondMove, false),
                      Ask(kSecondMove, false)}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace ui
