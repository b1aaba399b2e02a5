// Another thread (a repeat button's timer, the speaker panel's worker) may
// invalidate a control while the UI thread rebuilds a panel's children: the
// root's lock keeps both off a child list while it changes.
#include <atomic>

#include "platform/ui/sync_api.h"
#include "tests/panel/skin/support/skin_test_support.h"
#include "tests/panel/skin/support/test_controls.h"

namespace skin_test {
namespace {

class InvalidateWhileRebuildingTest : public DialogTest {};

struct Invalidator {
    CxSkinCtrl* control = nullptr;
    std::atomic<bool> stop{false};
    std::atomic<int> redraws{0};
};

DWORD InvalidateUntilStopped(LPVOID parameter) {
    auto* invalidator = static_cast<Invalidator*>(parameter);
    while (!invalidator->stop.load()) {
        invalidator->control->Invalidate(FALSE);
        invalidator->redraws.fetch_add(1);
    }
    return 0;
}

TEST_F(InvalidateWhileRebuildingTest, AThousandRebuildsStayCleanAndEndAsAFullRedraw) {
    MakeDialog(200, 100);
    auto* slider = MakeControl(dialog_, {10, 10, 190, 30}, u"slider", new SolidCtrl(0xFF00FF00));
    auto* panel = MakeControl(dialog_, {10, 40, 190, 90}, u"panel", new BoxCtrl(0xFF0000FF));
    Invalidator invalidator;
    invalidator.control = slider;
    HANDLE thread = CreateThread(nullptr, 0, &InvalidateUntilStopped, &invalidator, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    for (int round = 0; round < 1000; ++round) {
        panel->DestroyChildren();
        for (int i = 0; i < 3; ++i) {
            const Gdiplus::ARGB color = 0xFF000000u | static_cast<Gdiplus::ARGB>((round * 40 + i * 90) & 0xFFFFFF);
            MakeControl(panel, {5 + 50 * i, 5, 45 + 50 * i, 45}, u"item", new SolidCtrl(color));
        }
        panel->Invalidate(FALSE);
    }
    invalidator.stop.store(true);
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_GT(invalidator.redraws.load(), 0);

    const ui::Snapshot last = Snapshot();
    dialog_->GetRoot()->Invalidate(TRUE);
    const ui::Snapshot full = Snapshot();
    EXPECT_EQ(last.pixels, full.pixels);
}

}  // namespace
}  // namespace skin_test
