#include <cstring>

#include "platform/ui/input_driver.h"
#include "platform/ui/layered_snapshot.h"
#include "platform/ui/layered_window.h"
#include "platform/ui/pixel_format.h"
#include "tests/platform/ui/raster/ui_test_support.h"
#include "tests/platform/ui/window/layered_picture.h"
#include "tests/platform/ui/window/window_test_support.h"

namespace ui::testing {
namespace {

// The composed screen's pixel at a point, read through the display DC as the
// colour picker does (BitBlt with CAPTUREBLT into a small bitmap).
COLORREF ScreenPixel(POINT at) {
    HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 1, 1);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, 1, 1, screen, at.x, at.y, SRCCOPY | CAPTUREBLT);
    const COLORREF color = GetPixel(memory, 0, 0);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    DeleteDC(screen);
    return color;
}

class LayeredWindowTest : public WindowTest {
protected:
    HWND Layered(DWORD exStyle = 0) {
        return Popup({0, 0, 1, 1}, WS_EX_LAYERED | exStyle);
    }
};

TEST_F(LayeredWindowTest, PublishedPixelsPlaceAndSizeAreKept) {
    HWND hwnd = Layered();
    Picture picture(4, 3, 0x80402010);
    picture.Bits()[5] = 0x00000000;
    ASSERT_TRUE(picture.Publish(hwnd, {10, 20}));
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(rect.right, 14);
    EXPECT_EQ(rect.bottom, 23);
    std::optional<Snapshot> image = SnapshotWindow(hwnd);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 4);
    ASSERT_EQ(image->height, 3);
    EXPECT_EQ(image->At(0, 0), 0x80402010u);
    EXPECT_EQ(image->At(1, 1), 0x00000000u);
    EXPECT_EQ(image->At(3, 2), 0x80402010u);
    const uint64_t version = WindowImageVersion(hwnd);
    picture.Bits()[0] = 0xFF0000FF;  // drawing after the publish changes nothing shown
    EXPECT_EQ(SnapshotWindow(hwnd)->At(0, 0), 0x80402010u);
    ASSERT_TRUE(picture.Publish(hwnd, {10, 20}));
    EXPECT_EQ(SnapshotWindow(hwnd)->At(0, 0), 0xFF0000FFu);
    EXPECT_GT(WindowImageVersion(hwnd), version);
}

TEST_F(LayeredWindowTest, RefusesWhatIsNotAPublishableWindowOrPicture) {
    HWND plain = Popup({0, 0, 4, 4});
    HWND layered = Layered();
    Picture picture(4, 4, 0xFF000000);
    EXPECT_FALSE(picture.Publish(plain, {0, 0}));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SIZE tooLarge{5, 4};
    POINT source{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    EXPECT_FALSE(UpdateLayeredWindow(layered, nullptr, nullptr, &tooLarge, picture.Dc(), &source, 0, &blend, ULW_ALPHA));
    EXPECT_FALSE(UpdateLayeredWindow(layered, nullptr, nullptr, nullptr, picture.Dc(), &source, 0, nullptr, ULW_ALPHA));
    EXPECT_FALSE(SnapshotWindow(layered));
}

// The indirect publish with a dirty rectangle writes the kept picture over
// only there; a picture of another size, or none yet, is taken whole.
TEST_F(LayeredWindowTest, ADirtyRectangleRepublishesOnlyItsPart) {
    struct Case {
        const char* what;
        SIZE first;           // the picture published before, {0, 0}: none
        RECT dirty;           // source coordinates
        POINT changedInside;  // a pixel inside the dirty rectangle
        bool outsideFollows;  // a changed pixel outside it shows too
    };
    const Case cases[] = {
        {"kept picture, part inside", {4, 3}, {1, 1, 3, 2}, {2, 1}, false},
        {"kept picture, rectangle past the edges", {4, 3}, {-5, 2, 9, 9}, {3, 2}, false},
        {"no picture yet", {0, 0}, {1, 1, 3, 2}, {2, 1}, true},
        {"picture of another size", {2, 2}, {1, 1, 3, 2}, {2, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HWND hwnd = Layered();
        if (c.first.cx > 0) {
            ASSERT_TRUE(Picture(c.first.cx, c.first.cy, 0xFF101010).Publish(hwnd, {0, 0}));
        }
        Picture picture(4, 3, 0xFF101010);
        picture.Bits()[c.changedInside.y * 4 + c.changedInside.x] = 0xFF00FF00;
        picture.Bits()[0] = 0xFFFF0000;  // (0, 0) lies outside every dirty rectangle
        const POINT at{0, 0}, source{0, 0};
        const SIZE size{4, 3};
        const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        const UPDATELAYEREDWINDOWINFO info{sizeof(info), nullptr, &at, &size, picture.Dc(), &source, 0, &blend,
                                           ULW_ALPHA, &c.dirty};
        ASSERT_TRUE(UpdateLayeredWindowIndirect(hwnd, &info));
        std::optional<Snapshot> image = SnapshotWindow(hwnd);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->At(c.changedInside.x, c.changedInside.y), 0xFF00FF00u);
        EXPECT_EQ(image->At(0, 0), c.outsideFollows ? 0xFFFF0000u : 0xFF101010u);
        DestroyWindow(hwnd);
    }
    HWND hwnd = Layered();
    UPDATELAYEREDWINDOWINFO wrongSize{};
    wrongSize.cbSize = sizeof(wrongSize) - 1;
    EXPECT_FALSE(UpdateLayeredWindowIndirect(hwnd, &wrongSize));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(UpdateLayeredWindowIndirect(hwnd, nullptr));
}

TEST_F(LayeredWindowTest, ComposedScreenPutsTheTopmostWindowOnTop) {
    HWND top = Layered(WS_EX_TOPMOST);
    HWND below = Layered();  // created later, but not topmost
    Picture red(20, 20, 0xFFFF0000);
    Picture blue(20, 20, 0xFF0000FF);
    ASSERT_TRUE(red.Publish(top, {100, 100}));
    ASSERT_TRUE(blue.Publish(below, {110, 110}));
    EXPECT_EQ(ScreenPixel({115, 115}), RGB(255, 0, 0));   // the overlap shows the topmost
    EXPECT_EQ(ScreenPixel({125, 125}), RGB(0, 0, 255));   // only the lower window
    EXPECT_EQ(ScreenPixel({105, 105}), RGB(255, 0, 0));
    EXPECT_EQ(ScreenPixel({50, 50}), RGB(0, 0, 0));       // the desktop

    // Half the constant alpha lets the lower window through.
    ASSERT_TRUE(red.Publish(top, {100, 100}, 128));
    EXPECT_EQ(ScreenPixel({115, 115}), RGB(128, 0, 127));
    ShowWindow(top, SW_HIDE);
    EXPECT_EQ(ScreenPixel({115, 115}), RGB(0, 0, 255));
    ShowWindow(top, SW_SHOWNA);
    DestroyWindow(top);
    EXPECT_EQ(ScreenPixel({105, 105}), RGB(0, 0, 0));
    // Moving the window recomposes both where it was and where it is.
    SetWindowPos(below, nullptr, 300, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(ScreenPixel({125, 125}), RGB(0, 0, 0));
    EXPECT_EQ(ScreenPixel({305, 305}), RGB(0, 0, 255));
}

// The screen is composed when it is read: many changes made while nobody
// looks (more places than wait to be composed, a window published again in
// place) all show at the next read, through a screen DC or a snapshot.
TEST_F(LayeredWindowTest, ChangesMadeWhileNobodyLooksAllShowAtTheNextRead) {
    HWND moving = Layered();
    HWND still = Layered();
    Picture blue(20, 20, 0xFF0000FF);
    Picture red(20, 20, 0xFFFF0000);
    ASSERT_TRUE(red.Publish(still, {600, 600}));
    constexpr int kPlaces = 24;
    for (int place = 0; place <= kPlaces; ++place) ASSERT_TRUE(blue.Publish(moving, {place * 20, 0}));
    ASSERT_TRUE(red.Publish(still, {600, 600}));
    for (int place = 0; place < kPlaces; ++place) EXPECT_EQ(ScreenPixel({place * 20 + 5, 5}), RGB(0, 0, 0)) << place;
    EXPECT_EQ(ScreenPixel({kPlaces * 20 + 5, 5}), RGB(0, 0, 255));
    EXPECT_EQ(ScreenPixel({605, 605}), RGB(255, 0, 0));

    ASSERT_TRUE(blue.Publish(moving, {600, 600}));
    ShowWindow(still, SW_HIDE);
    const std::optional<ui::Snapshot> shot = ui::SnapshotScreenArea({kPlaces * 20, 0, 620, 620});
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(shot->At(5, 5) & 0xFFFFFF, 0x000000u);                    // where the blue window was
    EXPECT_EQ(shot->At(600 - kPlaces * 20 + 5, 605) & 0xFFFFFF, 0x0000FFu);  // blue over the hidden red
    DestroyWindow(moving);
    DestroyWindow(still);
}

// Every way of publishing a picture composes, pixel for pixel, what the
// channel-by-channel rule gives over the window below: the colour key skips
// its pixels, a picture without per-pixel alpha is opaque, the constant alpha
// scales every channel, and the source goes over with MultiplyByAlpha's
// rounding, clamped. Odd widths and a varied picture reach every pixel of a
// row blended several at once and the ones left over.
TEST_F(LayeredWindowTest, EachPublishingModeComposesTheChannelWiseBlend) {
    constexpr int kWidth = 37, kHeight = 5;
    constexpr std::uint32_t kKeyed = 0x00102030u;
    const auto channelWise = [](std::uint32_t source, std::uint32_t below, DWORD flags, BYTE constant, bool perPixel) {
        if ((flags & ULW_COLORKEY) != 0 && (source & 0x00FFFFFFu) == kKeyed) return below;
        if (!perPixel) source |= 0xFF000000u;
        std::uint32_t scaled = 0;
        for (int shift : {24, 16, 8, 0}) scaled |= std::uint32_t{ui::MultiplyByAlpha((source >> shift) & 0xFF, constant)} << shift;
        const std::uint32_t alpha = scaled >> 24;
        if (alpha == 255) return scaled;
        if (alpha == 0) return below;
        std::uint32_t out = 0;
        for (int shift : {24, 16, 8, 0}) {
            const std::uint32_t sum = ((scaled >> shift) & 0xFF) + ui::MultiplyByAlpha((below >> shift) & 0xFF, 255 - alpha);
            out |= (sum > 255 ? 255 : sum) << shift;
        }
        return out;
    };
    const struct {
        const char* name;
        DWORD flags;
        BYTE constant;
        BYTE alphaFormat;
    } rows[] = {
        {"per-pixel alpha", ULW_ALPHA, 255, AC_SRC_ALPHA},
        {"per-pixel and constant alpha", ULW_ALPHA, 77, AC_SRC_ALPHA},
        {"constant alpha alone", ULW_ALPHA, 200, 0},
        {"colour key", ULW_COLORKEY, 255, 0},
        {"colour key and per-pixel alpha", ULW_COLORKEY | ULW_ALPHA, 255, AC_SRC_ALPHA},
        {"colour key, per-pixel and constant alpha", ULW_COLORKEY | ULW_ALPHA, 128, AC_SRC_ALPHA},
        {"opaque", ULW_OPAQUE, 255, 0},
    };
    HWND below = Layered();
    Picture under(kWidth, kHeight, 0);
    for (int i = 0; i < kWidth * kHeight; ++i) {
        const std::uint32_t a = 128 + (i * 13) % 128;
        under.Bits()[i] = ui::PackArgb(a, (i * 7) % (a + 1), (i * 29) % (a + 1), (i * 3) % (a + 1));
    }
    ASSERT_TRUE(under.Publish(below, {200, 200}));
    const std::optional<ui::Snapshot> screenBelow = ui::SnapshotScreenArea({200, 200, 200 + kWidth, 200 + kHeight});
    ASSERT_TRUE(screenBelow.has_value());
    HWND top = Layered(WS_EX_TOPMOST);
    Picture over(kWidth, kHeight, 0);
    const std::uint32_t alphas[] = {0, 255, 1, 128, 254, 77, 200};
    for (int i = 0; i < kWidth * kHeight; ++i) {
        const std::uint32_t a = alphas[i % 7];
        over.Bits()[i] = i % 5 == 0 ? (kKeyed | (a << 24)) : ui::PackArgb(a, (i * 37) % (a + 1), (i * 91) & 0xFF, a);
    }
    for (const auto& row : rows) {
        SIZE size{kWidth, kHeight};
        POINT at{200, 200}, source{0, 0};
        BLENDFUNCTION blend{AC_SRC_OVER, 0, row.constant, row.alphaFormat};
        ASSERT_TRUE(UpdateLayeredWindow(top, nullptr, &at, &size, over.Dc(), &source, RGB(0x10, 0x20, 0x30), &blend, row.flags))
            << row.name;
        const std::optional<ui::Snapshot> composed = ui::SnapshotScreenArea({200, 200, 200 + kWidth, 200 + kHeight});
        ASSERT_TRUE(composed.has_value());
        const bool perPixel = (row.flags & ULW_ALPHA) != 0 && row.alphaFormat == AC_SRC_ALPHA;
        const BYTE constant = (row.flags & ULW_ALPHA) != 0 ? row.constant : 255;
        for (int i = 0; i < kWidth * kHeight; ++i) {
            ASSERT_EQ(composed->pixels[i], channelWise(over.Bits()[i], screenBelow->pixels[i], row.flags, constant, perPixel))
                << row.name << ", pixel " << i;
        }
    }
}

// An area of the composed screen holds what shows there: the window on top
// where two overlap; an area partly off the screen is cut to it.
TEST_F(LayeredWindowTest, AnAreaOfTheScreenShowsTheWindowsOverIt) {
    HWND below = Layered();
    HWND top = Layered(WS_EX_TOPMOST);
    Picture blue(40, 40, 0xFF0000FF);
    Picture red(10, 10, 0xFFFF0000);
    ASSERT_TRUE(blue.Publish(below, {100, 100}));
    ASSERT_TRUE(red.Publish(top, {110, 110}));
    const std::optional<ui::Snapshot> area = ui::SnapshotScreenArea({100, 100, 140, 140});
    ASSERT_TRUE(area.has_value());
    EXPECT_EQ(area->width, 40);
    EXPECT_EQ(area->height, 40);
    EXPECT_EQ(area->At(5, 5) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(area->At(15, 15) & 0xFFFFFF, 0xFF0000u);
    const std::optional<ui::Snapshot> edge = ui::SnapshotScreenArea({-10, -10, 20, 30});
    ASSERT_TRUE(edge.has_value());
    EXPECT_EQ(edge->width, 20);
    EXPECT_EQ(edge->height, 30);
    EXPECT_FALSE(ui::SnapshotScreenArea({-50, -50, -10, -10}).has_value());
    DestroyWindow(top);
    DestroyWindow(below);
}

TEST_F(LayeredWindowTest, TransparentPixelsLetClicksThroughToTheWindowBelow) {
    HWND below = Popup({0, 0, 100, 100});
    HWND above = Layered();
    Picture picture(50, 50, 0xFF808080);
    picture.Bits()[10 * 50 + 10] = 0;  // one hole at (10, 10)
    ASSERT_TRUE(picture.Publish(above, {0, 0}));
    Pump();
    Log().Clear();
    InputDriver input(machine_);
    input.Click(MouseButton::Left, {10, 10});
    input.Click(MouseButton::Left, {11, 10});
    Pump();
    auto downs = Log().Of(WM_LBUTTONDOWN);
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_EQ(downs[0].hwnd, below);
    EXPECT_EQ(downs[1].hwnd, above);
}

// Fills the window's first 10 x 10 pixels green through its window DC and
// releases it; the DC (released) or null.
HDC PaintGreenThroughWindowDc(HWND hwnd) {
    HDC dc = GetDC(hwnd);
    if (dc == nullptr) return nullptr;
    HBRUSH brush = CreateSolidBrush(RGB(0, 255, 0));
    RECT all{0, 0, 10, 10};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    return ReleaseDC(hwnd, dc) == 1 ? dc : nullptr;
}

TEST_F(LayeredWindowTest, WindowDcDrawingShowsOnTheScreen) {
    HWND plain = Popup({200, 200, 210, 210});
    HDC dc = PaintGreenThroughWindowDc(plain);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(ScreenPixel({205, 205}), RGB(0, 255, 0));
    EXPECT_EQ(ReleaseDC(plain, dc), 0);  // released once only
}

// A window whose picture comes from UpdateLayeredWindow shows that picture
// alone: its window DC serves to measure or to make compatible DCs, and what
// it draws reaches neither the screen nor the published picture.
TEST_F(LayeredWindowTest, AWindowDcOfAPublishedWindowLeavesItsPictureAlone) {
    HWND hwnd = Layered();
    Picture picture(10, 10, 0xFF0000FF);  // opaque blue
    ASSERT_TRUE(picture.Publish(hwnd, {300, 300}));
    ASSERT_EQ(ScreenPixel({305, 305}), RGB(0, 0, 255));
    ASSERT_NE(PaintGreenThroughWindowDc(hwnd), nullptr);
    EXPECT_EQ(ScreenPixel({305, 305}), RGB(0, 0, 255));
    const std::optional<Snapshot> shown = SnapshotWindow(hwnd);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->At(5, 5) & 0x00FFFFFFu, 0x000000FFu);
    // The next picture it publishes shows as before.
    Picture next(10, 10, 0xFFFF0000);  // opaque red
    ASSERT_TRUE(next.Publish(hwnd, {300, 300}));
    EXPECT_EQ(ScreenPixel({305, 305}), RGB(255, 0, 0));
}

}  // namespace
}  // namespace ui::testing

namespace ui::testing {
namespace {

// A window drawn through its DC is asked to paint when it appears and when
// its size changes (its picture is not kept across a size change); one
// whose picture comes from UpdateLayeredWindow never is. A plain window's
// background is erased before SetWindowPos returns.
enum class Kind { Plain, Published, LayeredByAttributes };

struct PaintCase {
    const char* name;
    Kind kind;
    bool visible;  // before the change
    int x, y, width, height;
    UINT flags;
    size_t paints;
};

const PaintCase kPaintCases[] = {
    {"plain, shown", Kind::Plain, false, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE, 1},
    {"plain, shown without redraw", Kind::Plain, false, 0, 0, 0, 0,
     SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW, 0},
    {"plain, sized while shown", Kind::Plain, true, 0, 0, 40, 30, SWP_NOMOVE, 1},
    {"plain, sized while hidden", Kind::Plain, false, 0, 0, 40, 30, SWP_NOMOVE, 0},
    {"plain, moved while shown", Kind::Plain, true, 50, 60, 0, 0, SWP_NOSIZE, 0},
    {"plain, shown again while shown", Kind::Plain, true, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE, 0},
    {"layered by its attributes, shown", Kind::LayeredByAttributes, false, 0, 0, 0, 0,
     SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE, 1},
    {"published, shown", Kind::Published, false, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE, 0},
    {"published, sized while shown", Kind::Published, true, 0, 0, 40, 30, SWP_NOMOVE, 0},
};

TEST_F(LayeredWindowTest, AWindowPaintsWhenItAppearsOrChangesSizeUnlessItsPictureIsPublished) {
    for (const PaintCase& row : kPaintCases) {
        SCOPED_TRACE(row.name);
        const DWORD exStyle = row.kind == Kind::Plain ? 0 : WS_EX_LAYERED;
        HWND hwnd = Popup({10, 10, 30, 30}, exStyle, nullptr, WS_POPUP | (row.visible ? WS_VISIBLE : 0));
        Picture picture(20, 20, 0xFF0000FF);
        if (row.kind == Kind::Published) {
            ASSERT_TRUE(picture.Publish(hwnd, {10, 10}));
        }
        if (row.kind == Kind::LayeredByAttributes) {
            ASSERT_TRUE(SetLayeredWindowAttributes(hwnd, 0, 255, LWA_ALPHA));
        }
        Pump();
        Log().Clear();
        SetWindowPos(hwnd, nullptr, row.x, row.y, row.width, row.height, row.flags | SWP_NOZORDER | SWP_NOACTIVATE);
        EXPECT_EQ(Log().Of(WM_ERASEBKGND).size(), row.kind == Kind::Plain ? row.paints : 0u);
        Pump();
        EXPECT_EQ(Log().Of(WM_PAINT).size(), row.paints);
        DestroyWindow(hwnd);
    }
}

}  // namespace
}  // namespace ui::testing
