#pragma once
// The demo skin: which images orv_skin_images makes, their sizes, shapes and
// colours. The skin demo builds its dialog from them and the whole-road test
// checks the pixels it shows against the same table.
#include <cstdint>
#include <string_view>

namespace demo_skin {

enum class Shape {
    Rectangle,       // the whole image in the fill colour
    RoundRectangle,  // corners of radius 6 left transparent
    Box,             // a 2-pixel frame in the edge colour around the fill
    BoxWithMark,     // Box with a centred square mark in the mark colour
    Ring,            // a disc in the fill colour inside a ring in the edge colour
    RingWithDot,     // Ring with a centred dot in the mark colour
    Banded,          // the fill with a 36-pixel band across the top in the edge colour
};

struct Image {
    std::string_view file;
    int width;
    int height;
    Shape shape;
    std::uint32_t fill;  // ARGB
    std::uint32_t edge;
    std::uint32_t mark;
};

// Colours named once, so tests can ask for them.
constexpr std::uint32_t kBackground = 0xFF1E2A3C;
constexpr std::uint32_t kHeaderBand = 0xFF2F4A6E;
constexpr std::uint32_t kButtonNormal = 0xFF3A6EA5;
constexpr std::uint32_t kButtonOver = 0xFF4F8BC9;
constexpr std::uint32_t kButtonDown = 0xFF24507D;
constexpr std::uint32_t kButtonDisabled = 0xFF6B6B6B;
constexpr std::uint32_t kBoxFace = 0xFFF0F0F0;
constexpr std::uint32_t kBoxFaceOver = 0xFFFFFFC8;
constexpr std::uint32_t kBoxEdge = 0xFF404040;
constexpr std::uint32_t kCheckMark = 0xFF20A040;
constexpr std::uint32_t kSliderBar = 0xFF0C1018;
constexpr std::uint32_t kSliderFill = 0xFFE08020;
constexpr std::uint32_t kSliderBarDisabled = 0xFF505050;
constexpr std::uint32_t kThumbNormal = 0xFFD8D8D8;
constexpr std::uint32_t kThumbOver = 0xFFFFFFFF;
constexpr std::uint32_t kThumbDown = 0xFFA0C8FF;
constexpr std::uint32_t kPanelBackground = 0xFF2B3B55;

// The controls' whole-road dialog (tests/e2e/skin_controls).
constexpr std::uint32_t kPageA = 0xFF3C5A2B;
constexpr std::uint32_t kPageABand = 0xFF5E8A44;
constexpr std::uint32_t kPageB = 0xFF5A2B4A;
constexpr std::uint32_t kPageBBand = 0xFF8A446F;
constexpr std::uint32_t kSpeakerFace = 0xFFE0C040;
constexpr std::uint32_t kHeadFace = 0xFFB0B8C8;

constexpr int kDialogWidth = 480;
constexpr int kRoadWidth = 800;
constexpr int kRoadHeight = 600;
constexpr int kDialogHeight = 320;

constexpr Image kImages[] = {
    {"background.png", kDialogWidth, kDialogHeight, Shape::Banded, kBackground, kHeaderBand, 0},
    {"button_normal.png", 96, 32, Shape::RoundRectangle, kButtonNormal, 0, 0},
    {"button_over.png", 96, 32, Shape::RoundRectangle, kButtonOver, 0, 0},
    {"button_down.png", 96, 32, Shape::RoundRectangle, kButtonDown, 0, 0},
    {"button_disabled.png", 96, 32, Shape::RoundRectangle, kButtonDisabled, 0, 0},
    {"check_unchecked.png", 20, 20, Shape::Box, kBoxFace, kBoxEdge, 0},
    {"check_unchecked_over.png", 20, 20, Shape::Box, kBoxFaceOver, kBoxEdge, 0},
    {"check_checked.png", 20, 20, Shape::BoxWithMark, kBoxFace, kBoxEdge, kCheckMark},
    {"check_checked_over.png", 20, 20, Shape::BoxWithMark, kBoxFaceOver, kBoxEdge, kCheckMark},
    {"radio_unchecked.png", 20, 20, Shape::Ring, kBoxFace, kBoxEdge, 0},
    {"radio_unchecked_over.png", 20, 20, Shape::Ring, kBoxFaceOver, kBoxEdge, 0},
    {"radio_checked.png", 20, 20, Shape::RingWithDot, kBoxFace, kBoxEdge, kCheckMark},
    {"radio_checked_over.png", 20, 20, Shape::RingWithDot, kBoxFaceOver, kBoxEdge, kCheckMark},
    {"slider_bar.png", 200, 8, Shape::Rectangle, kSliderBar, 0, 0},
    {"slider_fill.png", 200, 8, Shape::Rectangle, kSliderFill, 0, 0},
    {"slider_bar_disabled.png", 200, 8, Shape::Rectangle, kSliderBarDisabled, 0, 0},
    {"slider_thumb.png", 12, 24, Shape::Rectangle, kThumbNormal, 0, 0},
    {"slider_thumb_over.png", 12, 24, Shape::Rectangle, kThumbOver, 0, 0},
    {"slider_thumb_down.png", 12, 24, Shape::Rectangle, kThumbDown, 0, 0},
    {"panel_background.png", 220, 150, Shape::Rectangle, kPanelBackground, 0, 0},
    {"road_background.png", kRoadWidth, kRoadHeight, Shape::Banded, kBackground, kHeaderBand, 0},
    {"road_field.png", 200, 24, Shape::Box, kBoxFace, kBoxEdge, 0},
    {"road_combo.png", 160, 24, Shape::Box, kBoxFace, kBoxEdge, 0},
    {"road_arrow.png", 20, 24, Shape::Rectangle, kButtonNormal, 0, 0},
    {"road_arrow_over.png", 20, 24, Shape::Rectangle, kButtonOver, 0, 0},
    {"road_arrow_down.png", 20, 24, Shape::Rectangle, kButtonDown, 0, 0},
    {"road_item_hot.png", 10, 10, Shape::Rectangle, kButtonOver, 0, 0},
    {"road_scroll.png", 10, 40, Shape::Rectangle, kSliderBar, 0, 0},
    {"road_scroll_thumb.png", 10, 10, Shape::Rectangle, kThumbNormal, 0, 0},
    {"road_speaker_bar.png", 24, 24, Shape::Rectangle, kPanelBackground, 0, 0},
    {"road_head.png", 30, 30, Shape::Ring, kHeadFace, kBoxEdge, 0},
    {"road_speaker.png", 20, 20, Shape::RingWithDot, kSpeakerFace, kBoxEdge, kCheckMark},
    {"road_page_a.png", 320, 120, Shape::Banded, kPageA, kPageABand, 0},
    {"road_page_b.png", 320, 120, Shape::Banded, kPageB, kPageBBand, 0},
};

// Written beside the images: what they were made from.
constexpr std::string_view kSourceNote =
    "These images were made at build time by orv_skin_images from the table in "
    "tools/skin_images/demo_skin.h (sizes, shapes and colours); nothing here is drawn by hand.\n";

}  // namespace demo_skin
