/*
 * Draws single CBaseObj items onto a small bitmap and reads pixels back to check their size,
 * states, overlay and load errors. An item goes through Init, which gives it its parent and
 * anchor, then setSkinImages, which loads the pictures and settles its rectangle; state changes
 * and drawing come after that. The pictures are one-colour PNG files, so one pixel tells which of
 * them was drawn.
 */
#include <memory>

#include "panel/skin/base_obj.h"
#include "panel/skin/skin_exception.h"
#include "tests/panel/skin/support/skin_test_support.h"

namespace skin_test {
namespace {

class BaseObjTest : public SkinTest {
protected:
    // The inner block destroys the Graphics before GetPixel reads the bitmap it drew on. The
    // bitmap starts fully transparent, so a result of 0 means that nothing was drawn at that
    // point.
    Gdiplus::ARGB DrawnAt(CBaseObj& item, int x, int y) {
        Gdiplus::Bitmap canvas(60, 60, PixelFormat32bppARGB);
        {
            Gdiplus::Graphics graphics(&canvas);
            item.DrawItem(graphics);
        }
        Gdiplus::Color color;
        canvas.GetPixel(x, y, &color);
        return color.GetValue();
    }
    CLayerWnd parent_;
};

TEST_F(BaseObjTest, ImagesSizeTheItemAroundItsAnchorAndNullPathsFallBackToTheFirst) {
    CBaseObj item;
    item.Init(&parent_, 3, CPoint(30, 30));
    EXPECT_FALSE(item.setSkinImages(u"Null", nullptr, nullptr, nullptr, nullptr, CPoint(0, 0)));
    const std::u16string red = SolidPng("red.png", 20, 10, 0xFFFF0000);
    ASSERT_TRUE(item.setSkinImages(red.c_str(), u"Null", u"", u"Null", u"", CPoint(0, 0)));
    CRect rect;
    item.GetRect(&rect);
    // The anchor is the centre: a 20 x 10 image at (30, 30) spans 30 - 10 to 30 + 10 and 30 - 5 to
    // 30 + 5.
    EXPECT_EQ(rect, CRect(20, 25, 40, 35));
    EXPECT_EQ(parent_.GetChildCount(), 0);  // drawn by its owner, not a child
    item.SetState(1);
    EXPECT_EQ(DrawnAt(item, 30, 30), 0xFFFF0000u);  // state 1 draws the first image
    EXPECT_TRUE(item.HitTestItem(CPoint(25, 28)));
    item.SetState(CBaseObj::kDisabled);
    EXPECT_FALSE(item.HitTestItem(CPoint(25, 28)));
    EXPECT_NEAR(Gdiplus::Color(DrawnAt(item, 30, 30)).GetA(), 102, 1);  // dimmed to 40 %
    item.SetLive(FALSE);
    item.SetState(CBaseObj::kNormal);
    EXPECT_FALSE(item.HitTestItem(CPoint(25, 28)));
    EXPECT_EQ(DrawnAt(item, 30, 30), 0u);
}

TEST_F(BaseObjTest, ANegativeAnchorCentresOnTheImageAndANegativeOverlayOffsetCentres) {
    CBaseObj item;
    item.Init(&parent_, 100, CPoint(-1, -1));
    const std::u16string base = SolidPng("base.png", 40, 20, 0xFF0000FF);
    const std::u16string dot = SolidPng("dot.png", 4, 4, 0xFFFFFFFF);
    ASSERT_TRUE(item.setSkinImages(base.c_str(), nullptr, nullptr, nullptr, dot.c_str(), CPoint(-1, 4)));
    // Half of 40 x 20. The overlay's x of -1 centres it, (40 - 4) / 2 = 18, while its y of 4 is
    // used as given.
    EXPECT_EQ(item.GetAnchor(), CPoint(20, 10));
    EXPECT_EQ(item.GetOverlayRect(), CRect(18, 4, 22, 8));
    EXPECT_EQ(DrawnAt(item, 19, 5), 0xFFFFFFFFu);
    EXPECT_EQ(DrawnAt(item, 5, 5), 0xFF0000FFu);
}

TEST_F(BaseObjTest, LoadFailuresThrowTheirMessages) {
    CBaseObj item;
    item.Init(&parent_, 1, CPoint(0, 0));
    const std::u16string good = SolidPng("good.png", 4, 4, 0xFF00FF00);
    const std::u16string missing = PathOf("missing.png");
    const struct {
        std::u16string p0, p2, overlay;
        std::u16string message;
    } rows[] = {
        {missing, u"", u"", u"CBaseObj::setSkinImages: failed to load normal image (" + missing + u")!"},
        {good, missing, u"", u"CBaseObj::setSkinImages: failed to load image(2) (" + missing + u")!"},
        {good, u"", missing, missing},
    };
    for (const auto& row : rows) {
        try {
            item.setSkinImages(row.p0.c_str(), nullptr, row.p2.c_str(), nullptr, row.overlay.c_str(), CPoint(0, 0));
            ADD_FAILURE() << "no exception";
        } catch (CxSkinControlsException* caught) {
            EXPECT_EQ(caught->Message(), row.message);
            // Thrown as a pointer, so the catcher has to free it.
            caught->Delete();
        }
    }
}

}  // namespace
}  // namespace skin_test
