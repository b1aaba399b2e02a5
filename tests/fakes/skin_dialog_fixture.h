#pragma once
// A fixture for whole roads through skinned dialogs: the skin tests' headless
// machine on virtual time, input synthesised as the window system routes it,
// a pump that offers every message to AfxPreTranslateMessage as the
// dialog's loop does, virtual time moved on while the UI thread handles what
// timers post, and the screen compared with a reviewed golden picture.
#include <filesystem>
#include <string>

#include "platform/ui/input_driver.h"
#include "platform/ui/layered_snapshot.h"
#include "tests/fakes/golden_image.h"
#include "tests/panel/skin/support/skin_test_support.h"

namespace skin_test {

// Where the screen is lit by nothing: opaque, so transparent parts of a
// window show as this colour in a golden picture.
constexpr std::uint32_t kDesktopColor = 0xFF808080u;

// The visible top-level windows inside `area` (screen coordinates), drawn
// bottom-up in z-order over the desktop colour.
ui::Snapshot ComposeScreen(const RECT& area);

class SkinDialogFixture : public SkinTest {
protected:
    // Moves virtual time on `ms` milliseconds, one at a time, handling what
    // is posted after each as the dialog's loop would.
    void Advance(int ms);
    // With ORV_REMAKE_GOLDENS=1 in the environment the golden is written
    // instead (and the test says so). Otherwise a mismatch fails and leaves
    // "<name>.actual.png" and "<name>.diff.png" in the tests' temporary
    // folder (TEST_TMPDIR, which CTest sets to the build's test-tmp).
    void ExpectScreenMatchesGolden(const std::filesystem::path& golden, const RECT& area,
                                   const golden::Tolerance& tolerance = {});
    // The same for a picture taken otherwise (a window's, mid-way).
    void ExpectPictureMatchesGolden(const ui::Snapshot& actual, const std::filesystem::path& golden,
                                    const golden::Tolerance& tolerance = {});

    ui::InputDriver input_{machine_};
};

}  // namespace skin_test
