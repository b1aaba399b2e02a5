// The colour select on a skinned dialog: where SetColor puts marker and
// arrows (and that it neither redraws nor reports), what a field or bar drag
// reports, and the painted field, marker, bar, preview and arrows by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "panel/skin/color_select_math.h"
#include "panel/skin/skin_color_select.h"
#include "platform/ui/sync_api.h"
#include "platform/ui/system_info.h"
#include "tests/panel/skin/support/recording_handler.h"
#include "tests/panel/skin/support/skin_test_support.h"
#include "tests/panel/skin/support/test_controls.h"

namespace skin_test {
namespace {

constexpr COLORREF Rgb(int r, int g, int b) { return static_cast<COLORREF>(r | (g << 8) | (b << 16)); }

// The control sits at (10, 20) of the dialog, at its full layout size.
constexpr int kAtX = 10, kAtY = 20;
constexpr RECT kRect{kAtX, kAtY, kAtX + 290, kAtY + 180};

class ColorSelectTest : public DialogTest {
protected:
    CxSkinColorSelect* Make() {
        MakeDialog(320, 220);
        handler_ = new RecordingHandler(u"Page");
        dialog_->AttachHandler(handler_);
        return MakeControl(dialog_, kRect, u"c", new CxSkinColorSelect);
    }
    // Mouse messages at control-local points.
    void Send(UINT message, CPoint local, WPARAM keys) {
        const CPoint at = local + CPoint(kAtX, kAtY);
        dialog_->SendMessage(message, keys, MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y)));
    }
    void Press(CPoint local) { Send(WM_LBUTTONDOWN, local, MK_LBUTTON); }
    void Drag(CPoint local) { Send(WM_MOUSEMOVE, local, MK_LBUTTON); }
    void Release(CPoint local) { Send(WM_LBUTTONUP, local, 0); }
    std::vector<std::string> Reports() {
        for (const ListenerCall& call : handler_->Calls()) EXPECT_EQ(call.threadId, GetCurrentThreadId()) << call.text;
        return handler_->Texts();
    }
    // The published pixel at a control-local point, as 0xRRGGBB (all painted parts are opaque).
    std::uint32_t Rgb24At(CPoint local) { return Snapshot().At(local.x + kAtX, local.y + kAtY) & 0xFFFFFFu; }
    static std::uint32_t Rgb24(COLORREF color) {
        return ((color & 0xFFu) << 16) | (color & 0xFF00u) | ((color >> 16) & 0xFFu);
    }

    RecordingHandler* handler_ = nullptr;
};

TEST_F(ColorSelectTest, SetColorPlacesMarkerAndArrowsWithoutRedrawOrReport) {
    const struct {
        const char* name;
        COLORREF color;
        int hue, saturation, luminance;
        POINT marker;
        int lumOffset;
    } rows[] = {
        {"red: left edge near the top", Rgb(255, 0, 0), 0, 240, 120, {0, 0}, 87},
        {"blue", Rgb(0, 0, 255), 160, 240, 120, {118, 0}, 87},
        {"grey: bottom row, hue 0", Rgb(128, 128, 128), 0, 0, 120, {0, 174}, 87},
        {"white: arrows at the top", Rgb(255, 255, 255), 0, 0, 240, {0, 174}, 0},
        {"black: arrows at the bottom", Rgb(0, 0, 0), 0, 0, 0, {0, 174}, 173},
        {"dark orange", Rgb(128, 64, 0), 20, 240, 60, {14, 0}, 131},
    };
    CxSkinColorSelect* select = Make();
    select->Redraw(FALSE);
    const ui::Snapshot before = Snapshot();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        select->SetColor(row.color);
        EXPECT_EQ(select->GetColor(), row.color);
        EXPECT_EQ(select->GetHue(), row.hue);
        EXPECT_EQ(select->GetSaturation(), row.saturation);
        EXPECT_EQ(select->GetLuminance(), row.luminance);
        EXPECT_EQ(select->GetMarkerPoint().x, row.marker.x);
        EXPECT_EQ(select->GetMarkerPoint().y, row.marker.y);
        EXPECT_EQ(select->GetLuminanceOffset(), row.lumOffset);
    }
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(Snapshot().pixels, before.pixels);  // nothing redrawn
}

TEST_F(ColorSelectTest, FieldDragActsOnlyInsideTheFieldAndTheReleaseRepeatsTheColour) {
    CxSkinColorSelect* select = Make();
    select->SetColor(Rgb(255, 0, 0));
    Press({0, 3});     // hue 0, saturation 240: red again; a press reports nothing
    EXPECT_TRUE(select->IsDragging());
    Drag({176, 3});    // hue 239: red with a trace of blue
    Drag({250, 60});   // outside the field: nothing
    Drag({88, 177});   // one below the field: nothing
    Drag({88, 176});   // bottom row: saturation 0, grey
    Release({88, 176});
    EXPECT_EQ(Reports(), (std::vector<std::string>{"ColorChanged c " + std::to_string(Rgb(255, 0, 6)) + " 0",
                                                    "ColorChanged c " + std::to_string(Rgb(127, 127, 127)) + " 0",
                                                    "ColorChanged c " + std::to_string(Rgb(127, 127, 127)) + " 1"}));
    EXPECT_FALSE(select->IsDragging());
    EXPECT_EQ(select->GetMarkerPoint().x, 88);
    EXPECT_EQ(select->GetMarkerPoint().y, 176);
    EXPECT_EQ(select->GetLuminance(), 120);  // the field keeps the luminance
}

TEST_F(ColorSelectTest, BarDragClampsAtTheBarsEnds) {
    CxSkinColorSelect* select = Make();
    select->SetColor(Rgb(255, 0, 0));
    Press({195, 90});  // luminance (173 - 90) x 240 / 173 = 115
    EXPECT_EQ(select->GetLuminance(), 115);
    EXPECT_EQ(select->GetColor(), Rgb(244, 0, 0));
    Drag({300, -40});  // far above and beside the bar: the top
    EXPECT_EQ(select->GetLuminanceOffset(), 0);
    Drag({300, 500});  // far below: the bottom
    EXPECT_EQ(select->GetLuminanceOffset(), 173);
    Release({300, 500});
    EXPECT_EQ(Reports(), (std::vector<std::string>{"ColorChanged c " + std::to_string(Rgb(255, 255, 255)) + " 0",
                                                    "ColorChanged c 0 0", "ColorChanged c 0 1"}));
    EXPECT_EQ(select->GetHue(), 0);  // the bar keeps hue and saturation
    EXPECT_EQ(select->GetSaturation(), 240);
}

TEST_F(ColorSelectTest, PressesOutsideFieldAndBarDragNothing) {
    CxSkinColorSelect* select = Make();
    select->SetColor(Rgb(0, 128, 255));
    for (const CPoint at : {CPoint(180, 50), CPoint(189, 50), CPoint(200, 50), CPoint(250, 30), CPoint(50, 2)}) {
        Press(at);
        Drag(at + CPoint(1, 1));
        Release(at + CPoint(1, 1));
    }
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(select->GetColor(), Rgb(0, 128, 255));
}

TEST_F(ColorSelectTest, PaintsFieldMarkerBarPreviewAndArrows) {
    CxSkinColorSelect* select = Make();
    select->SetColor(Rgb(255, 0, 0));
    Press({88, 90});  // the marker here, a colour of hue 118 and saturation 119
    Release({88, 90});
    const COLORREF color = select->GetColor();
    const std::uint32_t window = Rgb24(GetSysColor(COLOR_WINDOW));
    const auto field = [](int x, int y) { return Rgb24(color_select::HlsToRgb(x * 240 / 176, (176 - y) * 240 / 173, 120)); };

    // The cross-hair's bars and its empty middle and corners.
    EXPECT_EQ(Rgb24At({88, 90 - 9}), window);
    EXPECT_EQ(Rgb24At({88 + 1, 90 + 9}), window);
    EXPECT_EQ(Rgb24At({88 - 9, 90 - 1}), window);
    EXPECT_EQ(Rgb24At({88 + 5, 90}), window);
    EXPECT_EQ(Rgb24At({88, 90}), field(88, 90));
    EXPECT_EQ(Rgb24At({88 + 4, 90 + 4}), field(92, 94));
    EXPECT_EQ(Rgb24At({88 + 9, 90 + 9}), field(97, 99));
    EXPECT_EQ(Rgb24At({88 - 2, 90 - 5}), field(86, 85));  // beside a bar
    // The field's corners away from the marker.
    EXPECT_EQ(Rgb24At({0, 3}), field(0, 3));
    EXPECT_EQ(Rgb24At({176, 176}), field(176, 176));
    // The bar: full luminance at its top row (y 4), none at its bottom (177).
    EXPECT_EQ(Rgb24At({191, 4}), 0xFFFFFFu);
    EXPECT_EQ(Rgb24At({200, 177}), 0x000000u);
    // The preview square.
    EXPECT_EQ(Rgb24At({221, 4}), Rgb24(color));
    EXPECT_EQ(Rgb24At({285, 68}), Rgb24(color));
    // The arrows point at the bar at 3 + lumOffset (120: offset 87).
    EXPECT_EQ(Rgb24At({183, 89}), 0xD3D3D3u);
    EXPECT_EQ(Rgb24At({207, 89}), 0xD3D3D3u);
}

// The picture is painted again only when what it shows changes: every
// redraw after a change shows the new marker, bar and preview, and none
// keeps the last ones.
TEST_F(ColorSelectTest, EachRedrawShowsTheColourAndMarkerOfThatMoment) {
    CxSkinColorSelect* select = Make();
    const std::uint32_t window = Rgb24(GetSysColor(COLOR_WINDOW));
    const auto field = [](int x, int y) { return Rgb24(color_select::HlsToRgb(x * 240 / 176, (176 - y) * 240 / 173, 120)); };
    // The middle of the marker's lower bar, where the field shows it.
    const auto lowerBar = [](POINT marker) {
        const int y = std::clamp<int>(marker.y, 3, 175) + 9;
        return y <= 176 ? std::optional<CPoint>(CPoint(std::clamp<int>(marker.x, 0, 177), y)) : std::nullopt;
    };
    const struct {
        const char* name;
        std::function<void()> act;
    } steps[] = {
        {"a colour set without a redraw, then a redraw", [&] { select->SetColor(Rgb(0, 0, 255)); select->Redraw(FALSE); }},
        {"a press and release in the field", [&] { Press({60, 120}); Release({60, 120}); }},
        {"the bar: a new colour, the marker where it was", [&] { Press({195, 40}); Release({195, 40}); }},
        {"a redraw with nothing changed", [&] { select->Redraw(FALSE); }},
        {"another press in the field", [&] { Press({150, 60}); Release({150, 60}); }},
        {"the bar's bottom: black", [&] { Press({195, 170}); Drag({195, 400}); Release({195, 400}); }},
        {"black stays black wherever the field is pressed: only the marker moves",
         [&] { Press({30, 40}); Release({30, 40}); }},
        {"back to an earlier colour", [&] { select->SetColor(Rgb(0, 0, 255)); select->Redraw(FALSE); }},
    };
    select->SetColor(Rgb(128, 128, 128));
    select->Redraw(FALSE);
    std::optional<CPoint> before = lowerBar(select->GetMarkerPoint());
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        const COLORREF color = select->GetColor();
        EXPECT_EQ(Rgb24At({221, 4}), Rgb24(color));  // the preview
        // The bar's row of luminance 87 / 173 x 240, at the colour's hue and saturation.
        const auto hls = color_select::RgbToHls(color);
        EXPECT_EQ(Rgb24At({195, 177 - 87}), Rgb24(color_select::HlsToRgb(std::min(hls.hue, 240.0),
                                                                          std::min(hls.saturation, 240.0),
                                                                          87 / 173.0 * 240)));
        const std::optional<CPoint> now = lowerBar(select->GetMarkerPoint());
        ASSERT_TRUE(now.has_value());
        EXPECT_EQ(Rgb24At(*now), window);
        // The marker's old place shows the field again, where the new marker does not cover it.
        if (before && (std::abs(before->x - now->x) > 9 || std::abs(before->y - now->y) > 9)) {
            EXPECT_EQ(Rgb24At(*before), field(before->x, before->y));
        }
        before = now;
    }
}

TEST_F(ColorSelectTest, MarkerNearTheEdgeIsCutAtTheField) {
    CxSkinColorSelect* select = Make();
    select->SetColor(Rgb(255, 0, 0));  // marker (0, 0), painted at (0, 3)
    select->Redraw(FALSE);
    const std::uint32_t window = Rgb24(GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(Rgb24At({0, 3 + 9}), window);  // the lower bar, inside the field
    EXPECT_EQ(Rgb24At({9, 3}), window);      // the right bar
    EXPECT_NE(Rgb24At({0, 2}), window);      // the upper bar falls above the field
}

TEST_F(ColorSelectTest, ASmallerControlPaintsWhatFits) {
    MakeDialog(200, 120);
    handler_ = new RecordingHandler(u"Page");
    dialog_->AttachHandler(handler_);
    auto* select = MakeControl(dialog_, {kAtX, kAtY, kAtX + 100, kAtY + 80}, u"c", new CxSkinColorSelect);
    select->SetColor(Rgb(0, 255, 0));
    select->Redraw(FALSE);
    Press({150, 200});  // beyond the control: not its press
    Release({150, 200});
    EXPECT_TRUE(Reports().empty());
}

}  // namespace
}  // namespace skin_test
