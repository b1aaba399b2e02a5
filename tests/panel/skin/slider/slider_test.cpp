// The slider on a skinned dialog: drags, snapping, keys, paging through the
// dialog's private message on virtual time, the faults of an empty range,
// a lost capture and a slider deleted while it pages, and the value tip.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

#include "panel/skin/skin_exception.h"
#include "panel/skin/skin_slider.h"
#include "platform/ui/input_driver.h"
#include "platform/ui/layered_snapshot.h"
#include "platform/ui/sync_api.h"
#include "tests/panel/skin/support/recording_handler.h"
#include "tests/panel/skin/support/skin_test_support.h"
#include "tests/panel/skin/support/test_controls.h"

namespace skin_test {
namespace {

using namespace std::chrono_literals;

constexpr Gdiplus::ARGB kBar = 0xFF101820;
constexpr Gdiplus::ARGB kFill = 0xFFE08020;
constexpr Gdiplus::ARGB kThumb = 0xFFD0D0D0;
constexpr Gdiplus::ARGB kThumbDown = 0xFF80C0FF;

// The slider sits at (20, 40), 200 x 24: its track runs from x = 6 to 194
// (188 pixels), so a value v has its thumb centre at 20 + 6 + 188 v / 100.
constexpr RECT kSliderRect{20, 40, 220, 64};
constexpr int kRow = 52;

class SliderTest : public DialogTest {
protected:
    CxSkinSlider* Make(float position, int smallChange = 0, int width = 200) {
        MakeDialog(300, 120);
        handler_ = new RecordingHandler(u"Page");
        dialog_->AttachHandler(handler_);
        auto* s = new CxSkinSlider;
        SetImages(*s);
        s->SetSmallChange(smallChange);
        s->SetPos(position, FALSE);
        return MakeControl(dialog_, {kSliderRect.left, kSliderRect.top, kSliderRect.left + width, kSliderRect.bottom},
                           u"s", s);
    }
    void SetImages(CxSkinSlider& s) {
        s.SetBarNormalImage(SolidPng("bar.png", 200, 8, kBar).c_str());
        s.SetBarColorImage(SolidPng("fill.png", 200, 8, kFill).c_str());
        s.SetThumbNormalImage(SolidPng("thumb.png", 12, 24, kThumb).c_str());
        s.SetThumbDownImage(SolidPng("thumb_down.png", 12, 24, kThumbDown).c_str());
    }
    // A slider from 0 to 10 in tenths that shows its value tip.
    CxSkinSlider* MakeTenthsWithTip() {
        MakeDialog(300, 120);
        handler_ = new RecordingHandler(u"Page");
        dialog_->AttachHandler(handler_);
        auto* s = new CxSkinSlider;
        SetImages(*s);
        s->SetPrecision(10);
        s->SetRange(0, 10);
        s->SetShowValueTip(TRUE);
        return MakeControl(dialog_, kSliderRect, u"s", s);
    }
    void Send(UINT message, int x, int y, WPARAM keys) {
        dialog_->SendMessage(message, keys, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
    }
    void Press(int x) { Send(WM_LBUTTONDOWN, x, kRow, MK_LBUTTON); }
    void Drag(int x) { Send(WM_MOUSEMOVE, x, kRow, MK_LBUTTON); }
    void Release(int x) { Send(WM_LBUTTONUP, x, kRow, 0); }
    std::vector<std::string> Reports() { return handler_->Texts(); }

    RecordingHandler* handler_ = nullptr;
};

TEST_F(SliderTest, DragReportsEachMoveThenOneFinalAtTheRelease) {
    CxSkinSlider* s = Make(25);
    Press(73);  // on the thumb (value 25: 67..79)
    EXPECT_TRUE(s->IsDragging());
    for (int x : {92, 120, 170, 214, 270}) Drag(x);  // the last lies past the end: clamped, unchanged
    Release(270);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"ValueChanged s 35 0", "ValueChanged s 50 0", "ValueChanged s 76 0",
                                                    "ValueChanged s 100 0", "ValueChanged s 100 1"}));
    for (const ListenerCall& call : handler_->Calls()) EXPECT_EQ(call.threadId, GetCurrentThreadId());
    EXPECT_FALSE(s->IsDragging());
}

TEST_F(SliderTest, SnapMovesInWholeStepsAndClampsAtTheEnds) {
    CxSkinSlider* s = Make(92, 10);
    const int thumb = 26 + 188 * 92 / 100;
    Press(thumb);
    Drag(thumb + 3);   // less than half a step: nothing
    Drag(26 + 188);    // to 100: one step of 10 would pass the end, so 100
    Release(26 + 188);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"ValueChanged s 100 0", "ValueChanged s 100 1"}));
    EXPECT_FLOAT_EQ(s->GetPos(), 100.0f);
}

TEST_F(SliderTest, LostCaptureMidDragEndsItWithOneFinal) {
    Make(25);
    Press(73);
    Drag(92);
    // The system reports far coordinates while the mouse is captured outside.
    Send(WM_MOUSEMOVE, -20000, kRow, MK_LBUTTON);
    Release(92);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"ValueChanged s 35 0", "ValueChanged s 35 1"}));

    handler_->Clear();
    Press(92);
    Drag(120);
    dialog_->SendMessage(WM_ACTIVATE, WA_INACTIVE, 0);  // deactivation forgets the capture
    Release(120);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"ValueChanged s 50 0", "ValueChanged s 50 1"}));
}

TEST_F(SliderTest, KeysStepAndAProgressBarTakesNoInput) {
    CxSkinSlider* s = Make(25, 5);
    Press(73);  // a press and release on the thumb is a drag that ends unmoved
    Release(73);
    dialog_->SendMessage(WM_KEYDOWN, VK_RIGHT, 1);
    dialog_->SendMessage(WM_KEYDOWN, VK_UP, 1);
    dialog_->SendMessage(WM_KEYDOWN, VK_DOWN, 1);
    dialog_->SendMessage(WM_KEYDOWN, VK_SPACE, 1);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"ValueChanged s 25 1", "ValueChanged s 30 1", "ValueChanged s 35 1",
                                                    "ValueChanged s 30 1"}));

    handler_->Clear();
    s->SetStyle(1);
    dialog_->SendMessage(WM_KEYDOWN, VK_RIGHT, 1);
    Press(73);
    Drag(120);
    Release(120);
    EXPECT_TRUE(Reports().empty());
}

// A drag that changes the value redraws the shown tip, also when the new
// text takes the same room as the old.
TEST_F(SliderTest, TheShownTipRedrawsEachNewValue) {
    CxSkinSlider* s = MakeTenthsWithTip();
    s->SetPos(2.5f, FALSE);
    const int thumb = 26 + 188 * 25 / 100;
    Press(thumb);
    Drag(thumb + 1);
    Pump();
    ASSERT_NE(s->GetValueTip(), nullptr);
    const HWND tip = s->GetValueTip()->GetSafeHwnd();
    const std::u16string before = s->GetValueTip()->GetText();
    const std::optional<ui::Snapshot> first = ui::SnapshotWindow(tip);
    ASSERT_TRUE(first.has_value());
    Drag(26 + 188 * 35 / 100);
    Pump();
    EXPECT_NE(s->GetValueTip()->GetText(), before);
    EXPECT_EQ(s->GetValueTip()->GetSize().cx, first->width);  // the same room
    const std::optional<ui::Snapshot> second = ui::SnapshotWindow(tip);
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(second->pixels, first->pixels) << "the tip still shows " << std::string(before.begin(), before.end());
    EXPECT_EQ(TipPictureFault(tip), "");
    Release(26 + 188 * 35 / 100);
}

// The markup reads a bound as large as a long holds; in tenths it stops at
// the end of the range an int holds instead of wrapping round.
TEST_F(SliderTest, ABoundPastTheRangeInPrecisionUnitsStopsAtItsEnd) {
    MakeDialog(300, 120);
    auto* s = new CxSkinSlider;
    SetImages(*s);
    s->SetPrecision(10);
    s->SetRange(INT_MIN / 2, INT_MAX / 2);
    MakeControl(dialog_, kSliderRect, u"s", s);
    EXPECT_EQ(s->GetMax(), INT_MAX);
    EXPECT_EQ(s->GetMin(), INT_MIN);
}

TEST_F(SliderTest, SetPosNeverReportsAndTheTipShowsUserUnits) {
    CxSkinSlider* s = MakeTenthsWithTip();
    EXPECT_TRUE(s->SetPos(2.5f, FALSE));
    EXPECT_FLOAT_EQ(s->GetPos(), 25.0f);
    EXPECT_EQ(s->GetMax(), 100);
    EXPECT_FALSE(s->SetPos(2.5f, TRUE));  // unchanged
    EXPECT_EQ(s->TipText(), u"2.5");
    EXPECT_TRUE(Reports().empty());

    // Resting on the thumb shows the tip.
    const int thumb = 26 + 188 * 25 / 100;
    Send(WM_MOUSEMOVE, thumb, kRow, 0);
    ASSERT_NE(s->GetValueTip(), nullptr);
    EXPECT_EQ(s->GetValueTip()->GetText(), u"2.5");
    EXPECT_TRUE(IsWindowVisible(s->GetValueTip()->GetSafeHwnd()));
    EXPECT_NE(GetActiveWindow(), s->GetValueTip()->GetSafeHwnd());  // the tip never takes the activation
    Pump();
    EXPECT_EQ(TipPictureFault(s->GetValueTip()->GetSafeHwnd()), "");
    Clock().Advance(999ms);
    Pump();
    EXPECT_TRUE(IsWindowVisible(s->GetValueTip()->GetSafeHwnd()));
    Clock().Advance(1ms);
    Pump();
    EXPECT_FALSE(IsWindowVisible(s->GetValueTip()->GetSafeHwnd()));  // a second after its last change

    Press(thumb);
    EXPECT_FALSE(s->SetPos(7.0f, TRUE));  // the user drags: the program waits
    Drag(120);
    Release(120);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"ValueChanged s 5 0", "ValueChanged s 5 1"}));
}

TEST_F(SliderTest, EqualRangeEndsOrNoTrackNeverDivideAndTakeNoDrag) {
    CxSkinSlider* s = Make(25);
    EXPECT_THROW(
        {
            try {
                s->SetRange(5, 5);
            } catch (CxSkinControlsException* e) {
                EXPECT_EQ(e->Message(), u"CxSkinSlider::SetRange: max <= min error, exchange them !");
                e->Delete();
                throw 1;
            }
        },
        int);
    EXPECT_EQ(s->GetMin(), 0);
    EXPECT_EQ(s->GetMax(), 100);

    s->SetMin(50);
    s->SetMax(50);
    EXPECT_TRUE(s->SetPos(10, TRUE));
    EXPECT_FLOAT_EQ(s->GetPos(), 50.0f);
    EXPECT_EQ(s->GetThumbRect().left, 0);  // at the start
    Press(26);
    Drag(120);
    Release(120);
    dialog_->SendMessage(WM_KEYDOWN, VK_RIGHT, 1);
    EXPECT_TRUE(Reports().empty());
    dialog_->GetRoot()->Invalidate(TRUE);
    EXPECT_EQ(Snapshot().At(60, kRow), kBar);  // bar, no fill

    // A slider exactly as wide as its thumb has no track: nothing moves.
    dialog_->GetRoot()->DestroyChildren();
    auto* narrow = new CxSkinSlider;
    SetImages(*narrow);
    MakeControl(dialog_, {20, 40, 32, 64}, u"n", narrow);
    Press(26);
    Drag(200);
    Release(200);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(SliderTest, ASliderWhoseCreateThrewIgnoresInput) {
    MakeDialog(300, 120);
    handler_ = new RecordingHandler(u"Page");
    dialog_->AttachHandler(handler_);
    auto* s = new CxSkinSlider;
    s->SetThumbNormalImage(SolidPng("thumb.png", 12, 24, kThumb).c_str());
    try {
        MakeControl(dialog_, kSliderRect, u"s", s);
        ADD_FAILURE() << "no bar image: Create must throw";
    } catch (CxSkinControlsException* e) {
        EXPECT_EQ(e->Message(), u"CxSkinSlider::SetMap: bar image is invalid!");
        e->Delete();
    }
    Press(73);
    Drag(120);
    Release(120);
    dialog_->SendMessage(WM_KEYDOWN, VK_RIGHT, 1);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(SliderTest, DrawsBarFillAndThumbAndGreyWhenDisabled) {
    CxSkinSlider* s = Make(50);
    dialog_->GetRoot()->Invalidate(TRUE);
    ui::Snapshot picture = Snapshot();
    EXPECT_EQ(picture.At(40, kRow), kFill);   // left of the thumb: filled
    EXPECT_EQ(picture.At(200, kRow), kBar);   // right of the thumb: bare bar
    EXPECT_EQ(picture.At(26 + 94, 42), kThumb);
    s->EnableWindow(FALSE, FALSE);
    picture = Snapshot();
    // Grey at half opacity over the grey surface: no fill, the bar's luminance.
    const std::uint32_t pixel = picture.At(40, kRow);
    const int red = (pixel >> 16) & 0xFF, green = (pixel >> 8) & 0xFF, blue = pixel & 0xFF;
    EXPECT_EQ(red, green);
    EXPECT_EQ(green, blue);
    EXPECT_NEAR(red, (0x80 + 0x17) / 2, 3);
}

class SliderPagingTest : public SliderTest {
protected:
    CPoint Screen(int x) { return ScreenPoint(CPoint(x, kRow)); }
    int PostedPages() { return TakePosted(dialog_->m_hWnd, SKIN_WM_CONTROL_FIRST); }
};

TEST_F(SliderPagingTest, PressOnTheBarPagesAfterTheDelayEveryTenthOfASecondUntilTheThumbReachesThePointer) {
    CxSkinSlider* s = Make(25, 10);
    ui::InputDriver input(machine_);
    input.MoveTo(Screen(190));
    input.Press(ui::MouseButton::Left, Screen(190));
    Pump();
    EXPECT_EQ(Reports(), (std::vector<std::string>{"ValueChanged s 35 1"}));  // one page at the press
    EXPECT_EQ(s->GetPageTimerPhase(), 1);
    Clock().Advance(499ms);
    Pump();
    EXPECT_EQ(Reports().size(), 1u);  // the keyboard delay (250 ms x 1 + 250) has not passed
    Clock().Advance(1ms);
    Pump();
    EXPECT_EQ(s->GetPageTimerPhase(), 2);
    for (int tick = 0; tick < 8; ++tick) {
        Clock().Advance(100ms);
        Pump();
    }
    EXPECT_EQ(Reports(), (std::vector<std::string>{"ValueChanged s 35 1", "ValueChanged s 45 1", "ValueChanged s 55 1",
                                                    "ValueChanged s 65 1", "ValueChanged s 75 1", "ValueChanged s 85 1",
                                                    "ValueChanged s 95 1"}));
    EXPECT_EQ(s->GetPageTimerPhase(), 0);  // reached the pointer: stopped, thumb shown pressed
    EXPECT_EQ(s->GetThumbState(), 2);
    for (const ListenerCall& call : handler_->Calls()) EXPECT_EQ(call.threadId, GetCurrentThreadId());
    input.Release(ui::MouseButton::Left, Screen(190));
    Pump();
    EXPECT_EQ(s->GetThumbState(), 0);
    EXPECT_EQ(Reports().size(), 7u);
}

TEST_F(SliderPagingTest, ReleasingTheButtonStopsTheRepeat) {
    CxSkinSlider* s = Make(25, 10);
    ui::InputDriver input(machine_);
    input.MoveTo(Screen(210));
    input.Press(ui::MouseButton::Left, Screen(210));
    Pump();
    Clock().Advance(600ms);
    Pump();
    input.Release(ui::MouseButton::Left, Screen(210));
    Pump();
    EXPECT_EQ(s->GetPageTimerPhase(), 0);
    EXPECT_EQ(s->GetPageTimerId(), 0u);
    const size_t reports = Reports().size();
    Clock().Advance(1s);
    Pump();
    EXPECT_EQ(Reports().size(), reports);
}

TEST_F(SliderPagingTest, LosingThePointerStopsTheRepeatAtOnce) {
    CxSkinSlider* s = Make(25, 1);
    ui::InputDriver input(machine_);
    input.MoveTo(Screen(210));
    input.Press(ui::MouseButton::Left, Screen(210));
    Pump();
    Clock().Advance(600ms);
    EXPECT_EQ(s->GetPageTimerPhase(), 2);
    dialog_->SendMessage(WM_ACTIVATE, WA_INACTIVE, 0);  // the capture child gets its pointer-out
    EXPECT_EQ(s->GetPageTimerPhase(), 0);
    EXPECT_EQ(s->GetPageTimerId(), 0u);
    handler_->Clear();
    Pump();  // pages queued before the stop are dropped
    Clock().Advance(1s);
    Pump();
    EXPECT_TRUE(Reports().empty());
    input.Release(ui::MouseButton::Left, Screen(210));
    Pump();
}

TEST_F(SliderPagingTest, DeletingTheSliderMidPagingLeavesNoTimerAndNoPost) {
    CxSkinSlider* s = Make(25, 1);
    ui::InputDriver input(machine_);
    input.MoveTo(Screen(210));
    input.Press(ui::MouseButton::Left, Screen(210));
    Pump();
    Clock().Advance(700ms);  // repeating now, with pages queued and not yet handled
    dialog_->GetRoot()->RemoveChild(s);
    delete s;
    EXPECT_EQ(PostedPages(), 0);  // the slider took back what it had posted
    handler_->Clear();
    Clock().Advance(2s);
    EXPECT_EQ(PostedPages(), 0);
    Pump();
    EXPECT_TRUE(Reports().empty());
    input.Release(ui::MouseButton::Left, Screen(210));
    Pump();
}

TEST_F(SliderPagingTest, DestroyingTheTreeMidPagingStopsTheTimer) {
    Make(25, 1);
    ui::InputDriver input(machine_);
    input.MoveTo(Screen(210));
    input.Press(ui::MouseButton::Left, Screen(210));
    Pump();
    Clock().Advance(650ms);
    dialog_->GetRoot()->DestroyChildren();
    EXPECT_EQ(PostedPages(), 0);
    Clock().Advance(1s);
    EXPECT_EQ(PostedPages(), 0);
    input.Release(ui::MouseButton::Left, Screen(210));
    Pump();
}

}  // namespace
}  // namespace skin_test
