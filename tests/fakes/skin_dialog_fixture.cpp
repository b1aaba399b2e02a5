#include "tests/fakes/skin_dialog_fixture.h"

#include <chrono>
#include <cstdlib>
#include <vector>

#include "platform/ui/window_api.h"

namespace skin_test {

namespace {

BOOL CALLBACK CollectVisible(HWND hwnd, LPARAM list) {
    if (IsWindowVisible(hwnd)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
    return TRUE;
}

void DrawWindow(ui::Snapshot& screen, const RECT& area, HWND hwnd) {
    const std::optional<ui::Snapshot> picture = ui::SnapshotWindow(hwnd);
    RECT window{};
    if (!picture || !GetWindowRect(hwnd, &window)) return;
    golden::DrawOver(screen, *picture, window.left - area.left, window.top - area.top);
}

}  // namespace

ui::Snapshot ComposeScreen(const RECT& area) {
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    ui::Snapshot screen{width, height, std::vector<std::uint32_t>(static_cast<size_t>(width) * height, kDesktopColor)};
    std::vector<HWND> topmostFirst;
    EnumWindows(&CollectVisible, reinterpret_cast<LPARAM>(&topmostFirst));
    for (auto window = topmostFirst.rbegin(); window != topmostFirst.rend(); ++window) DrawWindow(screen, area, *window);
    return screen;
}

void SkinDialogFixture::Advance(int ms) {
    for (int i = 0; i < ms; ++i) {
        Clock().Advance(std::chrono::milliseconds(1));
        Pump();
    }
}

void SkinDialogFixture::ExpectScreenMatchesGolden(const std::filesystem::path& golden, const RECT& area,
                                                  const golden::Tolerance& tolerance) {
    ExpectPictureMatchesGolden(ComposeScreen(area), golden, tolerance);
}

void SkinDialogFixture::ExpectPictureMatchesGolden(const ui::Snapshot& actual, const std::filesystem::path& golden,
                                                   const golden::Tolerance& tolerance) {
    const char* remake = std::getenv("ORV_REMAKE_GOLDENS");
    if (remake != nullptr && std::string(remake) == "1") {
        EXPECT_TRUE(golden::SavePng(actual, golden.string())) << "cannot write " << golden;
        std::printf("remade %s\n", golden.string().c_str());
        return;
    }
    const std::optional<ui::Snapshot> expected = golden::LoadPng(golden.string());
    const golden::Comparison comparison =
        expected ? golden::Compare(actual, *expected, tolerance) : golden::Comparison{};
    if (comparison.Matches(tolerance)) return;
    const std::filesystem::path stem = std::filesystem::path(::testing::TempDir()) / golden.stem();
    golden::SavePng(actual, stem.string() + ".actual.png");
    if (expected) golden::SavePng(golden::DiffPicture(actual, *expected, tolerance), stem.string() + ".diff.png");
    ADD_FAILURE() << "the picture differs from " << golden << (expected ? "" : " (unreadable)") << ": "
                  << comparison.beyond << " of " << comparison.total << " pixels beyond " << tolerance.channel
                  << ", worst " << comparison.worst << "; see " << stem.string() << ".actual.png";
}

}  // namespace skin_test
