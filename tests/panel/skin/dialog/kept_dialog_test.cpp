// The skin fuzzers lend one dialog to every input and clear it after each:
// a cleared dialog must stand as a new one does, or an input would run on
// what the one before left and a finding would not reproduce alone. Each
// row leaves something behind on the kept dialog; after the clear, its state
// equals that of a dialog just made and shown.
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "fuzz/panel/skin/skin_fuzz_dialog.h"
#include "panel/skin/skin_combo_box.h"
#include "panel/skin/skin_text_box.h"
#include "panel/skin/skin_tooltip.h"
#include "platform/ui/ime_api.h"
#include "platform/ui/input_driver.h"
#include "platform/ui/window_api.h"
#include "platform/ui/window_system.h"
#include "tests/panel/skin/support/skin_test_support.h"
#include "tests/panel/skin/support/test_controls.h"

namespace skin_test {
namespace {

constexpr RECT kControlRect{10, 10, 190, 34};

// What an input could find on the dialog, its window and the window system.
struct DialogState {
    int children = 0;
    bool focusChild = false;
    bool captureChild = false;
    bool hoverChild = false;
    bool leftButtonDown = false;
    bool hovered = false;
    int toolTipEntries = 0;
    bool active = false;
    bool focused = false;
    bool captured = false;
    bool pressRemembered = false;
    bool leaveTracked = false;
    LONG imeResultBytes = 0;
    bool queued = false;
    int visibleWindows = 0;
    RECT window{};
    std::vector<std::uint32_t> picture;
};

BOOL CALLBACK CountVisible(HWND hwnd, LPARAM count) {
    if (IsWindowVisible(hwnd)) ++*reinterpret_cast<int*>(count);
    return TRUE;
}

DialogState StateOf(CxSkinDialog* dialog) {
    const HWND hwnd = dialog->m_hWnd;
    DialogState state;
    state.children = dialog->GetRoot()->GetChildCount();
    state.focusChild = dialog->GetFocusChild() != nullptr;
    state.captureChild = dialog->GetCaptureChild() != nullptr;
    state.hoverChild = dialog->GetRoot()->GetHoverChild() != nullptr;
    state.leftButtonDown = dialog->IsLeftButtonDown() != FALSE;
    state.hovered = dialog->GetRoot()->IsHovered() != FALSE;
    state.toolTipEntries = dialog->GetToolTip() != nullptr ? dialog->GetToolTip()->GetEntryCount() : -1;
    state.active = GetActiveWindow() == hwnd;
    state.focused = GetFocus() == hwnd;
    state.captured = GetCapture() != nullptr;
    {
        ui::WindowSystem& system = ui::Windows();
        std::lock_guard guard(system.lock());
        state.pressRemembered = system.input.lastDownWindow == hwnd;
        state.leaveTracked = system.input.mouseLeaveTracked == hwnd;
    }
    state.imeResultBytes = ImmGetCompositionStringW(ImmGetContext(hwnd), GCS_RESULTSTR, nullptr, 0);
    MSG msg;
    state.queued = PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) != FALSE;
    EnumWindows(CountVisible, reinterpret_cast<LPARAM>(&state.visibleWindows));
    GetWindowRect(hwnd, &state.window);
    if (std::optional<ui::Snapshot> picture = ui::SnapshotWindow(hwnd)) state.picture = picture->pixels;
    return state;
}

void ExpectSame(const DialogState& kept, const DialogState& fresh) {
    EXPECT_EQ(kept.children, fresh.children);
    EXPECT_EQ(kept.focusChild, fresh.focusChild);
    EXPECT_EQ(kept.captureChild, fresh.captureChild);
    EXPECT_EQ(kept.hoverChild, fresh.hoverChild);
    EXPECT_EQ(kept.leftButtonDown, fresh.leftButtonDown);
    EXPECT_EQ(kept.hovered, fresh.hovered);
    EXPECT_EQ(kept.toolTipEntries, fresh.toolTipEntries);
    EXPECT_EQ(kept.active, fresh.active);
    EXPECT_EQ(kept.focused, fresh.focused);
    EXPECT_EQ(kept.captured, fresh.captured);
    EXPECT_EQ(kept.pressRemembered, fresh.pressRemembered);
    EXPECT_EQ(kept.leaveTracked, fresh.leaveTracked);
    EXPECT_EQ(kept.imeResultBytes, fresh.imeResultBytes);
    EXPECT_EQ(kept.queued, fresh.queued);
    EXPECT_EQ(kept.visibleWindows, fresh.visibleWindows);
    EXPECT_TRUE(kept.window.left == fresh.window.left && kept.window.top == fresh.window.top &&
                kept.window.right == fresh.window.right && kept.window.bottom == fresh.window.bottom)
        << "the cleared window is not where a new one stands";
    EXPECT_EQ(kept.picture.size(), fresh.picture.size());
    EXPECT_TRUE(kept.picture == fresh.picture) << "the cleared picture is not the bare background";
}

// Public: the rows' scripts drive it.
class KeptDialogTest : public DialogTest {
public:
    using DialogTest::Pump;
    CPoint On(CxSkinDialog* dialog, CPoint client) {
        CRect window;
        dialog->GetWindowRect(&window);
        return window.TopLeft() + client;
    }
    void ClickAt(CPoint at, ui::MouseButton button = ui::MouseButton::Left) {
        input_.MoveTo(at);
        input_.Click(button, at);
        Pump();
    }
    CxSkinTextBox* FocusedBox(CxSkinDialog* dialog) {
        auto* box = MakeControl(dialog, kControlRect, u"box", new CxSkinTextBox);
        ClickAt(On(dialog, CPoint(40, 22)));
        return box;
    }

    ui::InputDriver input_{machine_};
};

struct LeftBehind {
    const char* name;
    void (*script)(KeptDialogTest& test, CxSkinDialog* dialog);
};

const LeftBehind kLeftBehind[] = {
    {"nothing", [](KeptDialogTest&, CxSkinDialog*) {}},
    {"text typed into a focused box",
     [](KeptDialogTest& test, CxSkinDialog* dialog) {
         test.FocusedBox(dialog);
         for (const char16_t c : std::u16string(u"typed")) test.input_.TypeCharacter(c);
     }},
    {"a box's context menu open",
     [](KeptDialogTest& test, CxSkinDialog* dialog) {
         test.FocusedBox(dialog);
         test.ClickAt(test.On(dialog, CPoint(40, 22)), ui::MouseButton::Right);
     }},
    {"an input-method result",
     [](KeptDialogTest& test, CxSkinDialog* dialog) {
         test.FocusedBox(dialog);
         test.input_.ComposeIme(u"composed");
     }},
    {"a combo box's list open",
     [](KeptDialogTest& test, CxSkinDialog* dialog) {
         auto* combo = new CxSkinComboBox;
         combo->SetDropListHeight(80);
         combo->SetItemHeight(16);
         for (const char16_t* item : {u"One", u"Two", u"Three"}) combo->AddString(item);
         MakeControl(dialog, kControlRect, u"combo", combo);
         test.ClickAt(test.On(dialog, CPoint(40, 22)));
     }},
    {"a click on the bare background, the pointer left on it",
     [](KeptDialogTest& test, CxSkinDialog* dialog) { test.ClickAt(test.On(dialog, CPoint(250, 150))); }},
    {"the window dragged by its bare background",
     [](KeptDialogTest& test, CxSkinDialog* dialog) {
         CRect before;
         dialog->GetWindowRect(&before);
         const CPoint from = test.On(dialog, CPoint(250, 150));
         const CPoint to = from + CPoint(40, 30);
         test.input_.MoveTo(from);
         test.input_.Press(ui::MouseButton::Left, from);
         test.Pump();
         test.input_.MoveTo(to);
         test.Pump();
         test.input_.Release(ui::MouseButton::Left, to);
         test.Pump();
         CRect after;
         dialog->GetWindowRect(&after);
         EXPECT_TRUE(after.left == before.left + 40 && after.top == before.top + 30) << "the drag did not move the window";
     }},
};

TEST_F(KeptDialogTest, AClearedDialogStandsAsANewOne) {
    constexpr int kWidth = 300, kHeight = 200;
    // Plain, and one that gathers its changes and paints them where its
    // fuzzer checks: before input, after the script and after the clear.
    for (const bool gathering : {false, true}) {
        for (const LeftBehind& row : kLeftBehind) {
            SCOPED_TRACE(std::string(row.name) + (gathering ? ", gathering" : ""));
            skin_fuzz::GatheringDialog* gathered =
                gathering ? skin_fuzz::Show(skin_fuzz::CreateHidden(new skin_fuzz::GatheringDialog, kWidth, kHeight))
                          : nullptr;
            auto* kept = gathered != nullptr ? new skin_fuzz::KeptDialog(gathered)
                                             : new skin_fuzz::KeptDialog(kWidth, kHeight);
            const auto paint = [&] {
                if (gathered != nullptr) gathered->Paint();
            };
            paint();
            row.script(*this, kept->Get());
            Pump();
            paint();
            kept->Clear(machine_);
            Pump();
            paint();
            const DialogState cleared = StateOf(kept->Get());
            skin_fuzz::CloseDialog(kept->Get());
            delete kept;

            // A new window shows its surface from its first redraw on.
            CxSkinDialog* fresh = skin_fuzz::MakeDialog(kWidth, kHeight);
            fresh->GetRoot()->Invalidate(TRUE);
            Pump();
            ExpectSame(cleared, StateOf(fresh));
            skin_fuzz::CloseDialog(fresh);
        }
    }
}

}  // namespace
}  // namespace skin_test
