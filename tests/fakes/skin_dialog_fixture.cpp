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

// Premultiplied source over destination.
std::uint32_t Over(std::uint32_t source, std::uint32_t destination) {
    const std::uint32_t keep = 255 - (source >> 24);
    std::uint32_t out = 0;
    for (int shift : {0, 8, 16, 24}) {
        const std::uint32_t s = (source >> shift) & 0xFFu;
        const std::uint32_t d = (destination >> shift) & 0xFFu;
        out |= std::min<std::uint32_t>(255, s + (d * keep + 127) / 255) << shift;
    }
    return out;
}

void DrawWindow(ui::Snapshot& screen, const RECT& area, HWND hwnd) {
    const std::optional<ui::Snapshot> picture = ui::SnapshotWindow(hwnd);
    RECT window{};
    if (!picture || !GetWindowRect(hwnd, &window)) return;
    for (int y = 0; y < picture->height; ++y) {
        const int screenY = window.top + y - area.top;
        if (screenY < 0 || screenY >= screen.height) continue;
        for (int x = 0; x < picture->width; ++x) {
            const int screenX = window.left + x - area.left;
            if (screenX < 0 || screenX >= screen.width) continue;
            std::uint32_t& pixel = screen.pixels[static_cast<size_t>(screenY) * screen.width + screenX];
            pixel = Over(picture->At(x, y), pixel);
        }
    }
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
