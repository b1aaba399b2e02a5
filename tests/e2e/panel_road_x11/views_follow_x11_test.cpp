// The views that follow a change made elsewhere, on the X screen: the host
// runs the panel's road of tests/e2e/panel_road/views_follow_steps.h on a
// virtual X server, and at each point the screen shows the headless road's
// picture: the saved equaliser name in its list, the volume page's dB texts
// after the master slider, the red, green and blue boxes after a swatch.
#include "tests/e2e/panel_road_x11/panel_x11_screen.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/e2e/panel_road/views_follow_steps.h"

namespace {

using namespace x11_test;

TEST_F(PanelRoadX11, EachViewFollowsItsChangeOnTheXScreen) {
    const std::filesystem::path goldens = ORV_PANEL_ROAD_GOLDENS;
    Display* display = ScreenDisplay();
    const std::filesystem::path folder = ProcessPath("views_follow_x11");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path script = folder / "views_follow.script";
    std::ofstream(script) << views_follow::Script(folder, true);
    const std::filesystem::path state = folder / "state";
    const std::filesystem::path appData = state / "panel-machine" / "C" / "ProgramData" / "Orvanta RGB 7.1";
    std::filesystem::create_directories(appData);
    std::ofstream(appData / "setting.ini", std::ios::binary) << views_follow::kSettings;
    Child panel({ORVHOST_PROGRAM, "--state", state.string(), "panel", "--script", script.string()},
                {"DISPLAY=" + name_}, 1);
    ASSERT_TRUE(panel.Started());
    ASSERT_NE(panel.WaitForLine("panel: started"), "");
    for (const char* shot : views_follow::kShots) {
        SCOPED_TRACE(shot);
        const std::optional<ui::Snapshot> golden = golden::LoadPng((goldens / (std::string(shot) + ".png")).string());
        ASSERT_TRUE(golden.has_value()) << "the headless road's golden is missing";
        ASSERT_NE(panel.WaitForLine("panel: snapshot"), "") << "the panel never reached the point";
        std::optional<std::pair<int, int>> place;
        ASSERT_TRUE(Eventually([&] { return (place = FindWindowOfSize(display, golden->width, golden->height)).has_value(); }))
            << "the main window never showed on the X screen";
        std::string difference;
        int compared = 0;
        EXPECT_TRUE(Eventually([&] {
            difference = FirstDifference(display, place->first, place->second, *golden, compared);
            return difference.empty();
        })) << difference;
        std::ofstream(views_follow::GoAheadPath(folder, shot)) << "compared\n";
    }
    EXPECT_NE(panel.WaitForLine("panel: ended"), "");
    EXPECT_EQ(panel.Wait(), 0);
    std::filesystem::remove_all(folder);
}

}  // namespace
