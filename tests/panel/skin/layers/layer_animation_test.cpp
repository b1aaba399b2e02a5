/*
 * Plays show and hide animations of a layer on a 200 x 100 root and records what each step looks
 * like. The fixture hooks a callback into the layer's Draw; PlayAnimation runs the whole animation
 * before it returns, so the tests compare the recorded values straight afterwards. The last test
 * does without a root and drives CItemAnimation by hand, with position keys and single steps.
 */
#include "panel/skin/item_animation.h"
#include "tests/panel/skin/layers/probe_layer.h"
#include "tests/panel/skin/support/skin_test_support.h"

namespace skin_test {
namespace {

// Records the layer's state at every step of an animation.
class StepRecorder : public ProbeLayer {
public:
    using ProbeLayer::ProbeLayer;
    std::vector<int> transparencies;
    std::vector<bool> visibility;
};

class LayerAnimationTest : public RootTest {
protected:
    void SetUp() override {
        MakeRoot(200, 100);
        layer_ = new StepRecorder("P", 0xFFFF0000, nullptr);
        layer_->Create(CRect(40, 20, 80, 60), &root_, 0);
        root_.Invalidate(TRUE);
        // Set after the first full redraw, so the lists hold just the draws that a test causes.
        layer_->onDraw = [this] {
            layer_->transparencies.push_back(layer_->GetAnimationTransparency());
            layer_->visibility.push_back(layer_->IsVisible() != FALSE);
            EXPECT_TRUE(root_.IsBusy());
        };
    }
    StepRecorder* layer_ = nullptr;
};

TEST_F(LayerAnimationTest, FadeInRunsTwentyStepsToFullOpacity) {
    layer_->SetVisible(FALSE, FALSE);
    layer_->PlayAnimation(TRUE);
    std::vector<int> expected;
    // Transparency in percent: 95 after step 1, 0 after step 20.
    for (int i = 1; i <= 20; ++i) expected.push_back(100 - 5 * i);
    EXPECT_EQ(layer_->transparencies, expected);
    EXPECT_TRUE(layer_->IsVisible());
    EXPECT_EQ(layer_->GetShowStyle(), 2);
    EXPECT_EQ(layer_->GetAnimation(), nullptr);
    EXPECT_FALSE(root_.IsBusy());
}

TEST_F(LayerAnimationTest, HidingALayerNeverShownByAnimationFadesItOut) {
    layer_->PlayAnimation(FALSE);
    std::vector<int> expected;
    // 5 to 90 in 18 steps, then 90 once more: 19 values drawn before the step that hides the
    // layer.
    for (int i = 1; i <= 18; ++i) expected.push_back(5 * i);
    expected.push_back(90);  // the 0.99 key holds the value
    // The last step hides the layer, so it is not drawn.
    EXPECT_EQ(layer_->transparencies, expected);
    EXPECT_FALSE(layer_->IsVisible());
    // Back to opaque although the fade ended at a high transparency, so a later show does not
    // start out faint.
    EXPECT_EQ(layer_->GetAnimationTransparency(), 0);
    EXPECT_EQ(PixelAt(60, 40), 0xFF808080u);
}

TEST_F(LayerAnimationTest, ZoomHideEndsInvisibleAtItsStartAndScale) {
    layer_->SetShowStyle(1);
    std::vector<CRect> places;
    // Takes the place of the recorder from SetUp, so this test collects rectangles instead.
    layer_->onDraw = [&] {
        CRect rect;
        layer_->GetRect(&rect);
        places.push_back(rect);
        EXPECT_NE(layer_->GetAnimationTransform(), nullptr);
    };
    layer_->PlayAnimation(FALSE);
    EXPECT_EQ(places.size(), 6u);  // 7 steps, the last one hidden
    ASSERT_FALSE(places.empty());
    EXPECT_GT(places.back().left, 40);  // shrunk towards the centre
    EXPECT_FALSE(layer_->IsVisible());
    EXPECT_EQ(layer_->GetPosition(), CPoint(40, 20));
    EXPECT_EQ(layer_->GetAnimationTransform(), nullptr);
}

TEST_F(LayerAnimationTest, AClickQueuedDuringTheAnimationIsDiscarded) {
    bool posted = false;
    layer_->onDraw = [&] {
        // Posted once, from inside a draw, so the click enters the queue while the animation is
        // running; (50, 30) lies on the layer.
        if (!posted) posted = ::PostMessageW(host_.m_hWnd, WM_LBUTTONDOWN, 0, MAKELPARAM(50, 30)) != FALSE;
    };
    ::PostMessageW(host_.m_hWnd, WM_APP, 0, 0);  // not a mouse message: stays
    layer_->SetVisible(FALSE, FALSE);
    layer_->PlayAnimation(TRUE);
    ASSERT_TRUE(posted);
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, host_.m_hWnd, WM_MOUSEFIRST, 0x20E, PM_NOREMOVE));
    EXPECT_TRUE(PeekMessageW(&msg, host_.m_hWnd, WM_APP, WM_APP, PM_REMOVE));
}

TEST(ItemAnimation, KeysAndStepsOutsideTheUnitRangeAreIgnored) {
    CLayerWnd layer;
    layer.Create(CRect(0, 0, 10, 10), nullptr, 0);
    // Declared after the layer it is bound to, so it is destroyed first.
    CItemAnimation animation;
    animation.Bind(&layer);
    animation.SetStyle(0);
    animation.setPosAt(-0.1f, CPoint(99, 99));
    animation.setPosAt(1.5f, CPoint(99, 99));
    animation.setPosAt(0.5f, CPoint(20, 40));
    animation.ApplyStep(1.2f);
    // A step past 1 moves nothing and is not stored either.
    EXPECT_EQ(layer.GetPosition(), CPoint(0, 0));
    EXPECT_EQ(animation.GetStep(), 0.0f);
    animation.ApplyStep(0.25f);  // halfway from the start (0, 0) to the key
    EXPECT_EQ(layer.GetPosition(), CPoint(10, 20));
    animation.ApplyStep(0.75f);  // after the last key: it holds towards 1
    EXPECT_EQ(layer.GetPosition(), CPoint(20, 40));
    animation.setPosAt(0.5f, CPoint(60, 80));  // beside the first: the later one is the lower point
    animation.ApplyStep(0.5f);
    EXPECT_EQ(layer.GetPosition(), CPoint(60, 80));
}

}  // namespace
}  // namespace skin_test
