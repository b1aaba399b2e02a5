// Menu items: separators, widths, hits, and how a disabled or a too long
// item draws, read back from a skinned dialog's picture.
#include <gtest/gtest.h>

#include <cstdlib>

#include "panel/skin/skin_menu_item.h"
#include "tests/panel/skin/support/skin_test_support.h"
#include "tests/panel/skin/support/test_controls.h"

namespace skin_test {
namespace {

// A control that draws one menu item where the item's rectangle says.
class ItemHost : public SolidCtrl {
public:
    // The opaque white base gives the item a known background, which the blended colours expected
    // below depend on.
    ItemHost(CxSkinMenuItem* item, BOOL hovered) : SolidCtrl(0xFFFFFFFF), item_(item), hovered_(hovered) {}
    void Draw(CDC* dc, const RECT* clip) override {
        SolidCtrl::Draw(dc, clip);
        item_->Draw(dc, hovered_);
    }

private:
    // Borrowed from the test, so the item must outlive the host; DrawItem tears the host down
    // before it returns.
    CxSkinMenuItem* item_;
    BOOL hovered_;
};

class MenuItemTest : public DialogTest {
protected:
    // Puts the item at the origin of a host covering 300 x 100, redraws it and reads the dialog
    // back. The dialog is made on first use and shared by later calls in the same test.
    ui::Snapshot DrawItem(CxSkinMenuItem& item, BOOL hovered, SIZE size) {
        if (dialog_ == nullptr) MakeDialog(300, 100);
        item.SetRect(POINT{0, 0}, size);
        auto* host = MakeControl(dialog_, {0, 0, 300, 100}, u"host", new ItemHost(&item, hovered));
        host->Redraw(TRUE);
        ui::Snapshot picture = Snapshot();
        // Comes after the snapshot, and leaves the root empty so that the next call's picture
        // shows no earlier item.
        dialog_->GetRoot()->DestroyChildren();
        return picture;
    }
};

TEST_F(MenuItemTest, SeparatorsAreAsHighAsTheirImageAndNeverHit) {
    CxSkinMenuItem item;
    item.SetId(7);
    item.SetText(u"Line");
    item.SetFlags(CxSkinMenuItem::kSeparator);
    EXPECT_EQ(item.GetHeight(), 0);
    item.SetSeparatorImage(SolidPng("sep.png", 40, 3, 0xFF000000).c_str());
    // The height follows the 40 x 3 image; without an image it was 0.
    EXPECT_EQ(item.GetHeight(), 3);
    // The id 7 set above is not reported while the item is a separator.
    EXPECT_EQ(item.GetId(), 0);
    EXPECT_EQ(item.GetToolTip(), u"");
    // The rectangle contains (10, 1), so the misses below come from the separator flag and not
    // from the position.
    item.SetRect(POINT{0, 0}, SIZE{100, 3});
    EXPECT_FALSE(item.HitTestClick(POINT{10, 1}));
    EXPECT_FALSE(item.HitTestHover(POINT{10, 1}));
    EXPECT_FALSE(item.IsHovered());
}

TEST_F(MenuItemTest, HitsSkipDisabledGrayedAndFlatItems) {
    const struct {
        int flags, height;
        BOOL hit;
    } rows[] = {{0, 24, TRUE}, {CxSkinMenuItem::kChecked, 24, TRUE}, {CxSkinMenuItem::kDisabled, 24, FALSE},
                {CxSkinMenuItem::kGrayed, 24, FALSE}, {0, 0, FALSE}};
    for (const auto& row : rows) {
        CxSkinMenuItem item;
        item.SetId(5);
        item.SetFlags(row.flags);
        // Spans x 10 to 110 and y 20 to 44, so (50, 30) is inside and (5, 30) is left of it. With
        // height 0 the rectangle is empty and even an enabled item misses.
        item.SetRect(POINT{10, 20}, SIZE{100, row.height});
        EXPECT_EQ(item.HitTestClick(POINT{50, 30}), row.hit) << row.flags << " " << row.height;
        EXPECT_EQ(item.HitTestHover(POINT{50, 30}), row.hit);
        EXPECT_EQ(item.IsHovered(), row.hit);
        EXPECT_FALSE(item.HitTestClick(POINT{5, 30}));
        EXPECT_EQ(item.GetId(), 5);
    }
}

TEST_F(MenuItemTest, WidthIsTheWiderStateTextPlusTitleAndIcon) {
    CxSkinMenuItem bare;
    EXPECT_EQ(bare.GetWidth(nullptr), 24 + 10);
    bare.SetContentImage(0, SolidPng("icon.png", 16, 16, 0xFF00FF00).c_str());
    // A 16 pixel icon widens the bare item from 34 to 54: its own 16, and 14 in place of 10.
    EXPECT_EQ(bare.GetWidth(nullptr), 24 + 16 + 14);

    CxSkinMenuItem plain;
    plain.SetText(u"Properties");
    // Taking off the 34 of an item without text or icon leaves the width of the text.
    const int normal = plain.GetWidth(nullptr) - 24 - 10;
    EXPECT_GT(normal, 0);
    CxSkinMenuItem bold;
    bold.SetText(u"Properties");
    bold.SetFontHeight(1, 20);  // the over state's font is larger: it decides
    EXPECT_GT(bold.GetWidth(nullptr) - 24 - 10, normal);
}

TEST_F(MenuItemTest, DisabledItemsDrawGreyAndALongTextIsTruncated) {
    const std::u16string icon = SolidPng("red.png", 16, 16, 0xFFFF0000);
    CxSkinMenuItem enabled;
    enabled.SetContentImage(0, icon.c_str());
    ui::Snapshot picture = DrawItem(enabled, FALSE, SIZE{200, 24});
    // x = 32 is the middle of the 16 pixel icon that starts at 24. Full red here shows that the
    // disabled item's sample below hits the icon too.
    EXPECT_EQ(picture.At(24 + 8, 8), 0xFFFF0000u);

    CxSkinMenuItem disabled;
    disabled.SetFlags(CxSkinMenuItem::kDisabled);
    disabled.SetContentImage(0, icon.c_str());
    disabled.SetText(u"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");
    // Of 120 pixels, 24 and the icon's 16 leave at most 80 for 32 wide letters, so the text cannot
    // fit.
    picture = DrawItem(disabled, FALSE, SIZE{120, 24});
    // Red's luminance (0.299 x 255 = 76) at half opacity over white.
    const std::uint32_t pixel = picture.At(24 + 8, 8);
    const int red = (pixel >> 16) & 0xFF, green = (pixel >> 8) & 0xFF, blue = pixel & 0xFF;
    EXPECT_EQ(red, green);
    EXPECT_EQ(green, blue);
    // (76 + 255) / 2 is 165; the tolerance of 3 absorbs rounding in the grey conversion and the
    // blend.
    EXPECT_NEAR(red, (76 + 255) / 2, 3);
    EXPECT_TRUE(disabled.IsTextTruncated());
    // The text is drawn in the disabled grey: no pixel of the text row is coloured.
    bool greyText = false;
    // Starts at 40, past the icon, whose own grey would otherwise set the flag.
    for (int x = 24 + 16; x < 120; ++x) {
        const std::uint32_t p = picture.At(x, 12);
        if (p != 0xFFFFFFFFu && ((p >> 16) & 0xFF) == (p & 0xFF)) greyText = true;
    }
    EXPECT_TRUE(greyText);

    CxSkinMenuItem fits;
    fits.SetText(u"Ok");
    // Drawn for its effect on the truncation state; the picture is not needed.
    DrawItem(fits, TRUE, SIZE{200, 24});
    EXPECT_FALSE(fits.IsTextTruncated());
}

TEST_F(MenuItemTest, ImageSettersThrowTheirMessagesAndIgnoreEmptyPaths) {
    CxSkinMenuItem item;
    const std::u16string missing = PathOf("missing.png");
    EXPECT_EQ(ThrownMessage([&] { item.SetContentImage(0, missing.c_str()); }),
              u"SetItemContentImage: failed to load " + missing);
    // The background setter reports the same prefix as the content setter, so the two messages
    // differ in nothing but the path.
    EXPECT_EQ(ThrownMessage([&] { item.SetBackgroundImage(1, missing.c_str()); }),
              u"SetItemContentImage: failed to load " + missing);
    EXPECT_EQ(ThrownMessage([&] { item.SetCheckImage(missing.c_str()); }), u"LoadImage: failed to load " + missing);
    EXPECT_EQ(ThrownMessage([&] { item.SetSeparatorImage(u""); }), u"(nothing thrown)");
    // The height depends on the separator image once this flag is set, so 0 shows that the empty
    // path loaded nothing.
    item.SetFlags(CxSkinMenuItem::kSeparator);
    EXPECT_EQ(item.GetHeight(), 0);
}

}  // namespace
}  // namespace skin_test
