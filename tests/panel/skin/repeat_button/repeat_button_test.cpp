// The repeat button on a skinned dialog, driven by synthesised input on
// virtual time: the keyboard's delay and rate, where the repetition stops,
// and that every click reaches the handler on the UI thread.
#include <gtest/gtest.h>

#include <chrono>

#include "panel/skin/skin_repeat_button.h"
#include "platform/ui/input_driver.h"
#include "platform/ui/system_info.h"
#include "platform/ui/timer_faults.h"
#include "platform/ui/window_api.h"
#include "tests/panel/skin/support/recording_handler.h"
#include "tests/panel/skin/support/skin_test_support.h"
#include "tests/panel/skin/support/test_controls.h"

namespace skin_test {
namespace {

using namespace std::chrono_literals;

constexpr RECT kRepeatButtonRect{10, 10, 50, 40};
const CPoint kRepeatInside(30, 25);
const CPoint kRepeatOutside(150, 80);

class RepeatButtonTest : public DialogTest {
protected:
    CxSkinRepeatButton* Make(UINT delay, UINT speed) {
        MakeDialog(200, 100);
        handler_ = new RecordingHandler(u"Page");
        dialog_->AttachHandler(handler_);
        SystemParametersInfoW(SPI_SETKEYBOARDDELAY, delay, nullptr, 0);
        SystemParametersInfoW(SPI_SETKEYBOARDSPEED, speed, nullptr, 0);
        return MakeControl(dialog_, kRepeatButtonRect, u"step", new CxSkinRepeatButton);
    }
    // Moves virtual time on a millisecond at a time, handling what the
    // ticks post as the dialog's loop would.
    void Run(int ms) {
        for (int i = 0; i < ms; ++i) {
            Clock().Advance(1ms);
            Pump();
        }
    }
    void Press(CPoint client) {
        input_.MoveTo(ScreenPoint(client));
        input_.Press(ui::MouseButton::Left, ScreenPoint(client));
        Pump();
    }
    void Release(CPoint client) {
        input_.Release(ui::MouseButton::Left, ScreenPoint(client));
        Pump();
    }
    int Clicks() {
        int clicks = 0;
        for (const ListenerCall& call : handler_->Calls()) {
            EXPECT_EQ(call.threadId, GetCurrentThreadId()) << call.text;
            if (call.text == "Click step") ++clicks;
        }
        return clicks;
    }
    int PostedTicks() { return TakePosted(dialog_->m_hWnd, SKIN_WM_CONTROL_FIRST); }

    ui::InputDriver input_{machine_};
    RecordingHandler* handler_ = nullptr;
};

struct HoldCase {
    const char* name;
    UINT delay;  // keyboard delay setting, 0..3
    UINT speed;  // keyboard speed setting, 0..31
    int holdMs;
    int leaveAtMs;  // the pointer leaves (still held) after this long; -1 never
    int clicks;
};

// Delay setting d waits d x 250 + 250 ms; speed s repeats every 400 - 12 s ms.
const HoldCase kHolds[] = {
    {"released before the delay: the release clicks", 1, 25, 499, -1, 1},
    {"delay and three periods: three, none at release", 1, 25, 500 + 3 * 100, -1, 3},
    {"one millisecond short of the third period", 1, 25, 500 + 3 * 100 - 1, -1, 2},
    {"delay 0 and speed 31: 250 and 28 ms", 0, 31, 250 + 2 * 28, -1, 2},
    {"delay 0 and speed 31, short of the second", 0, 31, 250 + 2 * 28 - 1, -1, 1},
    {"delay 3 and speed 0: 1000 and 400 ms", 3, 0, 1000 + 400, -1, 1},
    {"delay 3 and speed 0, repeating but no period yet", 3, 0, 1000 + 399, -1, 0},
    {"leaving stops at the next tick", 1, 25, 2000, 650, 1},
    {"leaving during the delay: the first tick stops", 1, 25, 2000, 100, 0},
};

TEST_F(RepeatButtonTest, HoldTableGivesClicksOnTheUiThread) {
    for (const HoldCase& row : kHolds) {
        SCOPED_TRACE(row.name);
        CxSkinRepeatButton* button = Make(row.delay, row.speed);
        handler_->Clear();
        Press(kRepeatInside);
        CPoint releaseAt = kRepeatInside;
        if (row.leaveAtMs >= 0) {
            Run(row.leaveAtMs);
            releaseAt = kRepeatOutside;
            input_.MoveTo(ScreenPoint(kRepeatOutside));  // captured: the button stays lit, the tick finds it outside
            Pump();
            Run(row.holdMs - row.leaveAtMs);
            EXPECT_EQ(button->GetRepeatState(), 0);
            EXPECT_EQ(button->GetTimerId(), 0u);
        } else {
            Run(row.holdMs);
        }
        Release(releaseAt);
        EXPECT_EQ(Clicks(), row.clicks);
        EXPECT_EQ(button->GetRepeatState(), 0);
        EXPECT_EQ(button->GetTimerId(), 0u);
        // The next plain click reports again.
        handler_->Clear();
        input_.MoveTo(ScreenPoint(kRepeatInside));
        Press(kRepeatInside);
        Release(kRepeatInside);
        EXPECT_EQ(Clicks(), 1);
        CloseDialog();
    }
}

// Without a timer the button is a plain one: one click at the release,
// however long it is held.
TEST_F(RepeatButtonTest, WithoutATimerItIsAPlainButton) {
    CxSkinRepeatButton* button = Make(0, 31);
    ui::FailMultimediaTimers(true);
    Press(kRepeatInside);
    EXPECT_EQ(button->GetRepeatState(), 0);
    EXPECT_EQ(button->GetTimerId(), 0u);
    Run(2000);
    EXPECT_EQ(PostedTicks(), 0);
    Release(kRepeatInside);
    EXPECT_EQ(Clicks(), 1);
    ui::FailMultimediaTimers(false);
}

TEST_F(RepeatButtonTest, AReleaseRightAfterAPostedTickAddsNoClick) {
    CxSkinRepeatButton* button = Make(1, 25);
    Press(kRepeatInside);
    Run(500 + 99);
    EXPECT_EQ(Clicks(), 0);
    Clock().Advance(1ms);  // the first repeat tick is posted, not yet handled
    input_.Release(ui::MouseButton::Left, ScreenPoint(kRepeatInside));
    Pump();  // the release comes first in the queue... or not: either way no click
    Run(500);
    EXPECT_LE(Clicks(), 1);
    const int clicks = Clicks();
    EXPECT_EQ(button->GetRepeatState(), 0);
    Run(500);
    EXPECT_EQ(Clicks(), clicks);
}

TEST_F(RepeatButtonTest, AStoppedRunsQueuedTicksAreStale) {
    CxSkinRepeatButton* button = Make(1, 25);
    Press(kRepeatInside);
    Run(500);
    Clock().Advance(300ms);  // three ticks posted, none handled
    button->StopRepeat();
    EXPECT_EQ(button->GetTimerId(), 0u);
    Pump();
    EXPECT_EQ(Clicks(), 0);
    Release(kRepeatInside);
    EXPECT_EQ(Clicks(), 0);  // the run had disarmed the release
}

TEST_F(RepeatButtonTest, AButtonDeletedMidRepeatGetsNothing) {
    CxSkinRepeatButton* button = Make(1, 25);
    Press(kRepeatInside);
    Run(650);
    const int before = Clicks();
    EXPECT_EQ(before, 1);
    Clock().Advance(200ms);  // ticks queued for the button
    dialog_->GetRoot()->RemoveChild(button);
    delete button;
    Clock().Advance(1s);
    EXPECT_LE(PostedTicks(), 2);  // only what was queued before; the timer is gone
    Pump();
    EXPECT_EQ(Clicks(), before);
    Release(kRepeatInside);
    EXPECT_EQ(Clicks(), before);
}

TEST_F(RepeatButtonTest, DestroyingTheTreeMidRepeatStopsTheTimer) {
    CxSkinRepeatButton* button = Make(1, 25);
    Press(kRepeatInside);
    Run(650);
    EXPECT_NE(button->GetTimerId(), 0u);
    dialog_->GetRoot()->DestroyChildren();
    Clock().Advance(1s);
    EXPECT_EQ(PostedTicks(), 0);
    input_.Release(ui::MouseButton::Left, ScreenPoint(kRepeatInside));
    Pump();
}

}  // namespace
}  // namespace skin_test
