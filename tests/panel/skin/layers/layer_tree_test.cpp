#include "tests/panel/skin/layers/probe_layer.h"
#include "tests/panel/skin/support/skin_test_support.h"

namespace skin_test {
namespace {

constexpr std::uint32_t kGrey = 0xFF808080, kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;

// Root 200 x 100: A and B overlap, a disabled C lies on top of both, an
// invisible D lies over A's corner.
class LayerTreeTest : public RootTest {
protected:
    void SetUp() override {
        MakeRoot(200, 100);
        a_ = Add("A", {10, 10, 110, 60}, kRed);
        b_ = Add("B", {60, 30, 160, 90}, kGreen);
        c_ = Add("C", {100, 20, 150, 50}, kBlue);
        d_ = Add("D", {0, 0, 50, 50}, 0xFFFFFF00);
        c_->SetEnabled(FALSE);
        d_->SetVisible(FALSE, FALSE);
        root_.Invalidate(TRUE);
    }
    ProbeLayer* Add(const char* name, RECT rect, Gdiplus::ARGB color) {
        auto* layer = new ProbeLayer(name, color, &log_);
        layer->Create(rect, &root_, 0);
        return layer;
    }
    void Click(CPoint at) {
        root_.OnLButtonDown(0, at);
        root_.OnLButtonUp(0, at);
    }

    EventLog log_;
    ProbeLayer *a_ = nullptr, *b_ = nullptr, *c_ = nullptr, *d_ = nullptr;
};

TEST_F(LayerTreeTest, ClicksReachTheTopmostVisibleEnabledLayerWithLocalPoints) {
    Click({80, 40});   // A and B: B was added later
    Click({120, 40});  // B under the disabled C
    Click({20, 20});   // A under the invisible D
    Click({190, 5});   // nothing
    EXPECT_EQ(log_.Take(), (std::vector<std::string>{"B down 20,10", "B up 20,10", "B down 60,10", "B up 60,10",
                                                      "A down 10,10", "A up 10,10"}));
    root_.MoveChildToBottom(b_);
    root_.MoveChildToBottom(b_);  // twice: still one entry
    EXPECT_EQ(root_.GetChildCount(), 4);
    Click({80, 40});
    EXPECT_EQ(log_.Take(), (std::vector<std::string>{"A down 70,30", "A up 70,30"}));
    EXPECT_EQ(root_.GetFirstChild(), b_);
    EXPECT_EQ(root_.GetNextChild(b_), a_);
    EXPECT_EQ(root_.GetNextChild(d_), nullptr);
    EXPECT_EQ(a_->GetNextSibling(), c_);
    EXPECT_EQ(root_.GetChild(4), nullptr);
    EXPECT_EQ(root_.GetChild(-1), nullptr);
}

TEST_F(LayerTreeTest, DrawingOrderFollowsTheChildList) {
    EXPECT_EQ(PixelAt(80, 40), kGreen);
    EXPECT_EQ(PixelAt(120, 40), kBlue);
    EXPECT_EQ(PixelAt(20, 20), kRed);  // D is invisible
    EXPECT_EQ(PixelAt(5, 5), kGrey);
    root_.MoveChildToBottom(b_);
    root_.Invalidate(TRUE);
    EXPECT_EQ(PixelAt(80, 40), kRed);
}

TEST_F(LayerTreeTest, HoverTrackingSendsOneOutPerLeaveAndLocalPoints) {
    root_.OnMouseMove(0, {20, 20});   // into A
    root_.OnMouseMove(0, {30, 20});   // within A
    root_.OnMouseMove(0, {80, 40});   // into B
    root_.OnMouseMove(0, {190, 5});   // onto the background
    root_.OnMouseMove(0, {195, 5});   // still nothing: no second out
    EXPECT_EQ(log_.Take(), (std::vector<std::string>{"A move 10,10", "A move 20,10", "A out", "B move 20,10", "B out"}));
    EXPECT_FALSE(a_->IsHovered());
    EXPECT_FALSE(b_->IsHovered());
}

TEST_F(LayerTreeTest, EnteringADisabledLayerForgetsTheOldHover) {
    root_.OnMouseMove(0, {80, 40});   // into B
    root_.OnMouseMove(0, {120, 40});  // onto the disabled C: B is left
    EXPECT_EQ(root_.GetHoverChild(), nullptr);
    root_.OnMouseMove(0, {80, 40});   // back into B: entered again, hovered again
    EXPECT_EQ(log_.Take(), (std::vector<std::string>{"B move 20,10", "B out", "B move 20,10"}));
    EXPECT_TRUE(b_->IsHovered());
    EXPECT_EQ(root_.GetHoverChild(), b_);
}

TEST_F(LayerTreeTest, ADeletedLayerIsForgottenAsHoverChild) {
    root_.OnMouseMove(0, {20, 20});
    ASSERT_EQ(root_.GetHoverChild(), a_);
    root_.RemoveChild(a_);
    delete a_;
    EXPECT_EQ(root_.GetHoverChild(), nullptr);
    root_.OnMouseMove(0, {190, 5});
    EXPECT_EQ(log_.Take(), (std::vector<std::string>{"A move 10,10"}));
}

TEST_F(LayerTreeTest, ChildFromPointGoesOnBelowAnEmptyContainerAndIgnoresEnabledState) {
    // An empty plain container over A.
    auto* container = new CLayerWnd;
    container->Create(CRect(0, 0, 60, 60), &root_, 0);
    EXPECT_EQ(root_.ChildFromPoint({20, 20}), a_);
    EXPECT_EQ(root_.ChildFromPoint({120, 40}), c_);  // disabled, still found
    // A control inside the container answers first, at the container's offset.
    auto* inner = new ProbeLayer("I", kBlue, &log_);
    container->MoveTo(5, 5);
    inner->Create(CRect(10, 10, 20, 20), container, 0);
    EXPECT_EQ(root_.ChildFromPoint({16, 16}), inner);
    EXPECT_TRUE(root_.IsDescendant(inner));
    EXPECT_FALSE(root_.IsDescendant(reinterpret_cast<CLayerWnd*>(0x1234)));
    // The drag test sees the container as a top-level hit.
    EXPECT_TRUE(root_.HitTestDeep({30, 30}, TRUE));
    EXPECT_FALSE(root_.HitTestDeep({190, 5}, TRUE));
}

TEST_F(LayerTreeTest, AClippedRepaintDrawsOnlyInsideTheInvalidatedArea) {
    c_->SetColor(0xFFFFFFFF);  // changed without redraw
    const int bDraws = b_->draws;
    a_->Invalidate(FALSE);      // A spans x 10..110; C spans 100..150
    EXPECT_EQ(PixelAt(105, 30), 0xFFFFFFFFu);
    EXPECT_EQ(PixelAt(130, 30), kBlue);
    EXPECT_EQ(b_->draws, bDraws + 1);  // B meets A's area
    EXPECT_EQ(d_->draws, 0);            // invisible
}

TEST_F(LayerTreeTest, SetVisibleRedrawsOnlyOnAChange) {
    const int before = a_->draws;
    a_->SetVisible(TRUE, TRUE);
    EXPECT_EQ(a_->draws, before);
    a_->SetVisible(FALSE, TRUE);
    EXPECT_EQ(PixelAt(20, 20), kGrey);
    a_->ShowLayer(SW_SHOW);
    EXPECT_EQ(PixelAt(20, 20), kRed);
}

TEST_F(LayerTreeTest, MouseLeaveAndWheelAndKeysReachVisibleEnabledChildren) {
    root_.OnMouseMove(0, {20, 20});
    root_.OnMouseLeave();
    EXPECT_EQ(log_.Take(), (std::vector<std::string>{"A move 10,10", "A out"}));
    EXPECT_FALSE(root_.OnMouseWheel(0, 120, {20, 20}));
    root_.SetEnabled(FALSE);
    EXPECT_FALSE(root_.OnMouseWheel(0, 120, {20, 20}));
    EXPECT_FALSE(a_->IsEnabled(TRUE));
    EXPECT_TRUE(a_->IsEnabled(FALSE));
}

TEST(LayerWithoutRoot, EveryRootOperationIsANoOp) {
    CLayerWnd parent;
    auto* child = new CLayerWnd;
    child->Create(CRect(1, 2, 3, 4), &parent, 7);
    EXPECT_EQ(child->GetRootLayer(), nullptr);
    EXPECT_EQ(child->GetOwnerWnd(), nullptr);
    EXPECT_EQ(child->GetOwnerDC(), nullptr);
    EXPECT_FALSE(child->PostMessageToOwner(WM_USER, 0, 0));
    child->Invalidate(FALSE);
    child->SetFocus();
    child->SetCapture();
    child->RequestRedraw(child);
    CRect untouched(9, 9, 9, 9);
    parent.GetRectInRoot(&untouched);
    EXPECT_EQ(untouched, CRect(9, 9, 9, 9));
    EXPECT_EQ(child->GetId(), 7);
    EXPECT_TRUE(child->IsCreated());
    parent.DestroyChildren();
    EXPECT_EQ(parent.GetChildCount(), 0);
}

}  // namespace
}  // namespace skin_test
