#pragma once
// Rows of a page's whole road: a headset model (with lines a row changes),
// a page, a person's inputs each at a step of its own, the writes each input
// made on the device in order, and the device's values and the main
// window's checks after them all.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/panel_effects/panel_effects_fixture.h"
#include "tests/fakes/golden_image.h"

namespace panel_effects_road {

// A click on the control's centre, a drag of its thumb, the second item of
// a combo box's list (opened by the click before) chosen by keys, or a click
// on a text box followed by the action's text and Enter.
enum class RoadInput { Click, Drag, ChooseSecond, TypeAndEnter };

// One input and the writes it makes, as "<endpoint>,<property>" in order: a
// click or an entry makes them once; a drag makes them at each move that
// changes the value, so they come in whole repeats.
struct RoadAction {
    RoadInput input;
    const char16_t* control;
    std::vector<std::string> writes;
    const char16_t* text = nullptr;
};

struct RoadValue {
    ULONG endpoint;
    const char16_t* property;
    const char* value;
};

// A page as a person sees it on a headset model, and its reviewed picture.
struct PagePicture {
    std::string model;
    std::string page;
    std::string golden;
};

struct RoadRow {
    const char* what;
    // Lines of the headset model the row changes (old, new).
    std::vector<std::pair<std::string, std::string>> modelLines;
    const char* page;
    std::vector<RoadAction> actions;
    std::vector<RoadValue> after;
    // Main-window controls and their check afterwards ("on", "off").
    std::vector<std::pair<const char16_t*, const char*>> checks = {};
};

inline std::string RoadWriteLine(const std::string& write) { return "PropertyControl(" + write + ",write)=0"; }

// True when `writes` is `cycle` once or, where `repeats`, whole repeats of it.
inline bool RoadWritesAreCycles(const std::vector<std::string>& writes, const std::vector<std::string>& cycle,
                                bool repeats) {
    if (cycle.empty()) return writes.empty();
    if (writes.size() < cycle.size() || writes.size() % cycle.size() != 0) return false;
    if (!repeats && writes.size() != cycle.size()) return false;
    for (size_t i = 0; i < writes.size(); ++i)
        if (writes[i] != RoadWriteLine(cycle[i % cycle.size()])) return false;
    return true;
}

// A parameterised suite's test names: the alphanumerics of each row's
// `field`, up to `stop` (a file name's extension stays out).
template <typename Row, size_t N>
auto RoadRowNames(const Row (&rows)[N], const char* Row::*field, char stop = '\0') {
    return [&rows, field, stop](const ::testing::TestParamInfo<size_t>& rowInfo) {
        std::string name;
        for (const char* c = rows[rowInfo.param].*field; *c != '\0' && *c != stop; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        return name;
    };
}

class PanelRowsRoadTest : public PanelEffectsTest {
protected:
    // Shows `page` on `model`, gives each of `inputs` its own step of
    // `millisecondsEach`, and calls `after` once they are all handled; each
    // input's writes come back in order.
    std::vector<std::vector<std::string>> RunPageInputs(const std::string& model, const char* page,
                                                        const std::vector<std::function<void()>>& inputs,
                                                        const std::function<void()>& after,
                                                        int millisecondsEach = 100) {
        std::vector<std::vector<std::string>> writes;
        if (!UseModel(model)) return writes;
        panel_machine::PanelRun run;
        run.steps = {{panel_machine::StepKind::Wait, "", 600},
                     {panel_machine::StepKind::Page, page},
                     {panel_machine::StepKind::Wait, "", 100}};
        for (size_t i = 0; i < inputs.size(); ++i) run.steps.push_back({panel_machine::StepKind::Wait, "", millisecondsEach});
        run.steps.push_back({panel_machine::StepKind::Exit, ""});
        size_t index = 0;
        bool pending = false;
        run.report = [&](const panel_machine::PanelStep&, const std::string&) {
            const size_t at = index++;
            if (at < 2) return;
            // The input of the step before has been handled: its writes.
            if (pending) writes.push_back(LogLines(",write)"));
            pending = false;
            if (at - 2 < inputs.size()) {
                ClearLog();
                inputs[at - 2]();
                pending = true;
                return;
            }
            if (at - 2 == inputs.size()) after();
        };
        EXPECT_EQ(panel_machine::RunPanel(run), 0);
        return writes;
    }

    void TypeAndEnter(const char16_t* box, const char16_t* text) {
        ClickControl(box);
        input_.KeyDown(VK_END);
        input_.KeyUp(VK_END);
        for (int i = 0; i < 8; ++i) input_.PressKey(VK_BACK);
        for (const char16_t* c = text; *c != u'\0'; ++c) input_.TypeCharacter(*c);
        input_.PressKey(VK_RETURN);
    }

    void GiveRoadInput(const RoadAction& action) {
        switch (action.input) {
            case RoadInput::Click: ClickControl(action.control); break;
            case RoadInput::Drag: DragSlider(action.control, 40); break;
            // The list the click before opened takes the keys.
            case RoadInput::ChooseSecond:
                input_.PressKey(VK_DOWN);
                input_.PressKey(VK_RETURN);
                break;
            case RoadInput::TypeAndEnter: TypeAndEnter(action.control, action.text); break;
        }
    }

    // The row on `model` (with the row's lines changed): each input's writes,
    // then the device's values and the main window's checks.
    void RunRoadRow(const std::string& model, const RoadRow& row, int millisecondsEach = 100) {
        std::vector<std::function<void()>> inputs;
        for (const RoadAction& action : row.actions) inputs.push_back([this, &action] { GiveRoadInput(action); });
        std::vector<std::string> after, checks;
        const auto writes = RunPageInputs(
            ModelWithLines(model, row.modelLines), row.page, inputs,
            [&] {
                for (const RoadValue& value : row.after) after.push_back(DeviceValue(value.endpoint, value.property));
                for (const auto& [control, state] : row.checks) checks.push_back(Checked(control));
            },
            millisecondsEach);
        ASSERT_EQ(writes.size(), row.actions.size());
        for (size_t i = 0; i < row.actions.size(); ++i) {
            const RoadAction& action = row.actions[i];
            EXPECT_TRUE(RoadWritesAreCycles(writes[i], action.writes, action.input == RoadInput::Drag))
                << base::Utf16ToUtf8(action.control) << " wrote:\n"
                << ::testing::PrintToString(writes[i]);
        }
        std::vector<std::string> expectedAfter, expectedChecks;
        for (const RoadValue& value : row.after) expectedAfter.push_back(value.value);
        for (const auto& [control, state] : row.checks) expectedChecks.push_back(state);
        EXPECT_EQ(after, expectedAfter);
        EXPECT_EQ(checks, expectedChecks);
    }

    // `page` on `model` as a person sees it, against its reviewed picture
    // `golden` in the goldens folder.
    void ExpectPageMatchesPicture(const std::string& model, const char* page, const std::string& golden) {
        ASSERT_TRUE(UseModel(model));
        const TakenPictures taken = TakePagePictures({{page, golden}});
        ExpectTakenPictureMatches(taken, golden);
    }

    // The row's page on its model against its picture, as
    // ExpectPageMatchesPicture; the first row of the suite on a model takes
    // the pictures of the suite's other rows to run on that model in the same
    // run of the program, since a start is most of a picture's time and
    // showing a page changes nothing another page shows. `rowOf` gives a
    // row's model, page and golden by the suite's parameter.
    void ExpectRowPageMatchesPicture(size_t row, const std::function<PagePicture(size_t)>& rowOf) {
        const PagePicture wanted = rowOf(row);
        const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
        std::map<std::string, TakenPictures>& kept = KeptPictures();
        const std::string key = std::string(suite->name()) + "/" + wanted.golden;
        if (!kept.contains(key)) {
            ASSERT_TRUE(UseModel(wanted.model));
            std::vector<std::pair<std::string, std::string>> pages;
            for (int i = 0; i < suite->total_test_count(); ++i) {
                const ::testing::TestInfo* test = suite->GetTestInfo(i);
                if (!test->should_run() || test->value_param() == nullptr) continue;
                const PagePicture other = rowOf(std::stoul(test->value_param()));
                if (other.model == wanted.model) pages.emplace_back(other.page, other.golden);
            }
            const TakenPictures taken = TakePagePictures(pages);
            for (const auto& [page, golden] : pages) kept[std::string(suite->name()) + "/" + golden] = taken;
        }
        const TakenPictures taken = kept[key];
        kept.erase(key);
        ExpectTakenPictureMatches(taken, wanted.golden);
    }

private:
    // What one run of the program left: its exit code and, by golden, what
    // the snapshot step said and where it wrote the picture.
    struct TakenPictures {
        int exitCode = -1;
        std::map<std::string, std::pair<std::string, std::string>> shots;
    };
    static std::map<std::string, TakenPictures>& KeptPictures() {
        static std::map<std::string, TakenPictures> kept;
        return kept;
    }

    // One run on the installed model showing each (page, golden) in turn,
    // each picture taken as a person sees the page.
    static TakenPictures TakePagePictures(const std::vector<std::pair<std::string, std::string>>& pages) {
        panel_machine::PanelRun run;
        run.steps = {{panel_machine::StepKind::Wait, "", 600}};
        for (const auto& [page, golden] : pages) {
            const std::string picture = (std::filesystem::path(::testing::TempDir()) / golden).string();
            run.steps.push_back({panel_machine::StepKind::Page, page});
            run.steps.push_back({panel_machine::StepKind::Wait, "", 600});
            run.steps.push_back({panel_machine::StepKind::Snapshot, picture});
        }
        run.steps.push_back({panel_machine::StepKind::Exit, ""});
        TakenPictures taken;
        run.report = [&](const panel_machine::PanelStep& step, const std::string& outcome) {
            if (step.kind != panel_machine::StepKind::Snapshot) return;
            taken.shots[std::filesystem::path(step.text).filename().string()] = {outcome, step.text};
        };
        taken.exitCode = panel_machine::RunPanel(run);
        return taken;
    }

    void ExpectTakenPictureMatches(const TakenPictures& taken, const std::string& golden) {
        EXPECT_EQ(taken.exitCode, 0);
        const auto shot = taken.shots.find(golden);
        ASSERT_NE(shot, taken.shots.end()) << "no picture taken for " << golden;
        EXPECT_EQ(shot->second.first, panel_machine::kSnapshotWritten);
        const std::optional<ui::Snapshot> picture = golden::LoadPng(shot->second.second);
        ASSERT_TRUE(picture.has_value());
        ExpectPictureMatchesGolden(*picture, std::filesystem::path(ORV_PANEL_EFFECTS_DIR) / "goldens" / golden);
    }
};

}  // namespace panel_effects_road
