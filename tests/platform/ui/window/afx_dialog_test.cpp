/*
 * Exercises the framework's window, dialog, tooltip and exception classes on top of the window
 * system. The fixture registers two dialog templates and creates an owner window that counts what
 * it receives. Most dialog tests queue a message or key from OnInitDialog, so that DoModal's own
 * loop handles it and ends the dialog from inside; the results are read from the dialog's fields
 * once DoModal returns. Tests therefore depend on queue order, and drain the queue with Pump where
 * leftovers would disturb the next step.
 */
#include "platform/ui/afx_win.h"
#include "platform/ui/input_driver.h"
#include "tests/platform/ui/window/window_test_support.h"

namespace ui::testing {
namespace {

constexpr UINT kVisibleTemplate = 102;
constexpr UINT kHiddenTemplate = 200;
// Both messages lie in the WM_APP range, which is left to programs, so no system message can be
// mistaken for them.
constexpr UINT kNoteToOwner = WM_APP + 2;
constexpr UINT kFinish = WM_APP + 1;

// The two rows differ in WS_VISIBLE, which decides when a modal dialog first shows. No row has id
// 999, which a later test needs as its missing template.
const DialogResource kResources[] = {
    {kVisibleTemplate, WS_POPUP | WS_VISIBLE, 0, {100, 100, 300, 200}},
    {kHiddenTemplate, WS_POPUP, WS_EX_LAYERED, {0, 0, 50, 50}},
};

// A framework window that counts what it receives.
class CountingWnd : public CWnd {
public:
    int notes = 0;
    int created = 0;
    CPoint lastClick{-1, -1};
    // Points at a bool of the test, which has to outlive the window because it is written during
    // destruction; null means nobody is watching.
    bool* destroyedFlag = nullptr;

protected:
    int OnCreate(LPCREATESTRUCTW create) override {
        ++created;
        return CWnd::OnCreate(create);
    }
    void OnLButtonDown(UINT, CPoint point) override { lastClick = point; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kNoteToOwner) ++notes;
        return CWnd::WindowProc(message, wParam, lParam);
    }
    // The framework calls this last in a window's destruction, so a set flag means the teardown
    // ran to its end.
    void PostNcDestroy() override {
        if (destroyedFlag != nullptr) *destroyedFlag = true;
    }
};

// Ends itself from a posted message, after telling its owner through the queue.
class FinishingDialog : public CDialog {
public:
    FinishingDialog(UINT templateId, CWnd* parent, int code) : CDialog(templateId, parent), code_(code) {}
    bool ownerWasDisabled = false;
    bool sawItself = false;  // visible when it ended
    bool quitInstead = false;
    // ContinueModal before and after the dialog's own EndDialog.
    BOOL continuedBefore = FALSE;
    // These start as the opposite of what a normal run expects, so a handler that never ran can't
    // pass the test.
    BOOL continuedAfter = TRUE;

protected:
    BOOL OnInitDialog() override {
        // The owner's note is posted before kFinish, so the modal loop dispatches it while the
        // dialog is still running. In the other order the dialog could end with the note still
        // queued.
        if (m_pParentWnd != nullptr) m_pParentWnd->PostMessage(kNoteToOwner);
        PostMessage(kFinish);
        return TRUE;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kFinish) {
            // The owner's state and the dialog's visibility are sampled before the dialog is
            // ended, since ending it changes both.
            ownerWasDisabled = m_pParentWnd != nullptr && !m_pParentWnd->IsWindowEnabled();
            sawItself = IsWindowVisible() != FALSE;
            continuedBefore = ContinueModal();
            // The quit path never calls EndDialog: the loop has to notice WM_QUIT by itself, and
            // DoModal then returns -1 instead of code_.
            if (quitInstead) ::PostQuitMessage(9);
            else EndDialog(code_);
            continuedAfter = ContinueModal();
            return 0;
        }
        return CDialog::WindowProc(message, wParam, lParam);
    }

private:
    int code_;
};

class AfxTest : public WindowTest {
protected:
    // Templates must be registered before a dialog is built from them. The final Pump handles the
    // messages of the owner's creation, so each test starts from a settled queue.
    AfxTest() {
        RegisterDialogResources(kResources);
        owner_.CreateEx(0, AfxRegisterWndClass(CS_DBLCLKS), u"Owner", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                        nullptr);
        Pump();
    }
    CountingWnd owner_;
};

TEST_F(AfxTest, DoModalReturnsTheEndDialogCodeWhileTheOuterLoopLives) {
    FinishingDialog dialog(kVisibleTemplate, &owner_, 42);
    EXPECT_FALSE(dialog.ContinueModal());
    EXPECT_EQ(dialog.DoModal(), 42);
    EXPECT_TRUE(dialog.ownerWasDisabled);
    // A modal loop still on the stack knows whether it was ended.
    EXPECT_TRUE(dialog.sawItself);  // a visible template shows once it is initialised
    EXPECT_TRUE(dialog.continuedBefore);
    EXPECT_FALSE(dialog.continuedAfter);
    EXPECT_FALSE(dialog.ContinueModal());
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    EXPECT_EQ(owner_.notes, 1);  // the owner's messages were handled meanwhile
    EXPECT_TRUE(owner_.IsWindowEnabled());
    EXPECT_EQ(::GetActiveWindow(), owner_.m_hWnd);

    // The outer loop goes on with its own messages and ends on its own quit.
    owner_.PostMessage(kNoteToOwner);
    ::PostQuitMessage(0);
    MSG msg{};
    int handled = 0;
    // GetMessageW returns 0 for WM_QUIT, so only the posted note is counted. A handled count of 1
    // also shows that the dialog left nothing behind, and the owner's notes go from 1 to 2.
    while (::GetMessageW(&msg, nullptr, 0, 0)) {
        ::DispatchMessageW(&msg);
        ++handled;
    }
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(owner_.notes, 2);
}

TEST_F(AfxTest, QuitDuringAModalLoopEndsItAndReachesTheOuterLoop) {
    FinishingDialog dialog(kHiddenTemplate, &owner_, 1);
    dialog.quitInstead = true;
    EXPECT_EQ(dialog.DoModal(), -1);
    // kFinish was queued during initialisation, so the dialog ends before its loop is ever idle.
    EXPECT_FALSE(dialog.sawItself);  // a template without WS_VISIBLE waits for its loop to go idle
    MSG msg{};
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message != WM_QUIT) ::DispatchMessageW(&msg);
    EXPECT_EQ(msg.message, WM_QUIT);
    // The modal loop took the quit message out of the queue to end itself, so it has to post it
    // again with the same exit code, 9, for the outer loop.
    EXPECT_EQ(msg.wParam, 9u);
}

// A dialog whose template is not visible shows when its modal loop first
// has nothing to do, as the framework's show-on-idle does: a modal dialog is
// always seen.
TEST_F(AfxTest, AHiddenTemplatesModalDialogShowsWhenItsLoopGoesIdle) {
    class ShowingDialog : public CDialog {
    public:
        using CDialog::CDialog;
        bool shown = false;

    protected:
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
            // A nonzero wParam means the window is being shown, not hidden; the shown flag keeps
            // EndDialog to a single call.
            if (message == WM_SHOWWINDOW && wParam != 0 && !shown) {
                shown = true;
                EndDialog(5);
            }
            return CDialog::WindowProc(message, wParam, lParam);
        }
    };
    ShowingDialog dialog(kHiddenTemplate, &owner_);
    EXPECT_EQ(dialog.DoModal(), 5);
    EXPECT_TRUE(dialog.shown);
}

TEST_F(AfxTest, TemplatesGiveTheirStylesAndMissingTemplatesFail) {
    CDialog modeless;
    ASSERT_TRUE(modeless.Create(kHiddenTemplate, &owner_));
    EXPECT_EQ(modeless.GetStyle() & (WS_POPUP | WS_VISIBLE | WS_CHILD), WS_POPUP);
    EXPECT_EQ(modeless.GetExStyle(), WS_EX_LAYERED);
    // For a popup, GetParent gives the owner, since a popup has no parent in the child window
    // sense.
    EXPECT_EQ(::GetParent(modeless.m_hWnd), owner_.m_hWnd);
    CDialog missing(999, &owner_);
    EXPECT_EQ(missing.DoModal(), -1);
    // A failed DoModal must not leave the owner disabled, or it would stop taking input with no
    // dialog to end that.
    EXPECT_TRUE(owner_.IsWindowEnabled());
}

TEST_F(AfxTest, EscapeCancelsUnlessTheDialogWantsAllKeys) {
    // Presses Escape once it has the focus; ends itself with 7 at its first key.
    class KeyDialog : public CDialog {
    public:
        KeyDialog(CWnd* parent, kernel::Machine& machine) : CDialog(kVisibleTemplate, parent), input_(machine) {}
        bool wantAllKeys = false;
        int keys = 0;

    protected:
        UINT OnGetDlgCode() override { return wantAllKeys ? DLGC_WANTALLKEYS : 0; }
        void OnKeyDown(UINT, UINT, UINT) override {
            if (++keys == 1) EndDialog(7);
        }
        BOOL OnInitDialog() override {
            // Keys go to the window with the focus, so it is taken before Escape is pressed. The
            // key waits in the queue until the modal loop runs.
            SetFocus();
            input_.PressKey(VK_ESCAPE);
            return TRUE;
        }

    private:
        InputDriver input_;
    };
    {
        KeyDialog dialog(&owner_, machine_);
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_EQ(dialog.keys, 0);
    }
    // Handles whatever the first dialog left queued, such as the release of Escape, before the
    // second takes the focus.
    Pump();
    {
        KeyDialog dialog(&owner_, machine_);
        dialog.wantAllKeys = true;
        EXPECT_EQ(dialog.DoModal(), 7);
        EXPECT_EQ(dialog.keys, 1);
    }
}

TEST_F(AfxTest, WindowsDispatchToVirtualHandlersAndMapHandlesToObjects) {
    EXPECT_EQ(owner_.created, 1);
    EXPECT_EQ(CWnd::FromHandlePermanent(owner_.m_hWnd), &owner_);
    EXPECT_TRUE(owner_.IsKindOf(RUNTIME_CLASS(CWnd)));
    EXPECT_FALSE(owner_.IsKindOf(RUNTIME_CLASS(CDialog)));
    InputDriver input(machine_);
    // The owner is a popup at the screen's origin, so the screen point and the client point in
    // lastClick are the same.
    input.Click(MouseButton::Left, {30, 40});
    Pump();
    EXPECT_EQ(owner_.lastClick, CPoint(30, 40));

    HWND plain = Popup({0, 0, 5, 5});
    // No CWnd created this window, so FromHandle makes a temporary object for it. The permanent
    // map must stay without an entry for the handle even then.
    CWnd* temporary = CWnd::FromHandle(plain);
    ASSERT_NE(temporary, nullptr);
    EXPECT_EQ(temporary->m_hWnd, plain);
    EXPECT_EQ(CWnd::FromHandlePermanent(plain), nullptr);

    bool destroyed = false;
    owner_.destroyedFlag = &destroyed;
    owner_.DestroyWindow();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(owner_.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(plain), nullptr);
}

// A window that names its own drag icon.
class DragIconWnd : public CWnd {
protected:
    HCURSOR OnQueryDragIcon() override { return reinterpret_cast<HCURSOR>(0x7040); }
};

TEST_F(AfxTest, TheDragIconQueryReachesItsHandlerAndIsNoneByDefault) {
    DragIconWnd own;
    own.CreateEx(0, AfxRegisterWndClass(0), u"Own", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
    EXPECT_EQ(own.SendMessage(WM_QUERYDRAGICON), 0x7040);
    EXPECT_EQ(owner_.SendMessage(WM_QUERYDRAGICON), 0);
    own.DestroyWindow();
}

TEST_F(AfxTest, ExceptionsReportNoMessageByDefaultAndDeleteThemselves) {
    CException* error = new CException();
    // The buffer starts as "x", so an empty string afterwards shows that the call cleared it even
    // though it returned FALSE.
    WCHAR text[8] = u"x";
    EXPECT_FALSE(error->GetErrorMessage(text, 8));
    EXPECT_EQ(text[0], 0);
    EXPECT_TRUE(error->IsKindOf(RUNTIME_CLASS(CObject)));
    error->Delete();  // freed: the sanitizer would report a leak otherwise
}

}  // namespace
}  // namespace ui::testing

namespace ui::testing {
namespace {

TEST_F(AfxTest, ToolTipControlKeepsItsToolsAndActivation) {
    CToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&owner_));
    EXPECT_EQ(::GetParent(tip.m_hWnd), owner_.m_hWnd);
    tip.Activate(TRUE);
    EXPECT_TRUE(tip.IsActive());
    const CRect first(0, 0, 100, 20), second(0, 20, 100, 40);
    EXPECT_TRUE(tip.AddTool(&owner_, u"First item", &first, 1));
    EXPECT_TRUE(tip.AddTool(&owner_, u"Second item", &second, 2));
    EXPECT_EQ(tip.GetToolCount(), 2);
    tip.DelTool(&owner_, 1);
    // Tools are found by window and id: removing 1 takes the count from 2 to 1, and 7 matches
    // nothing.
    tip.DelTool(&owner_, 7);  // unknown: nothing
    EXPECT_EQ(tip.GetToolCount(), 1);
    tip.Activate(FALSE);
    EXPECT_FALSE(tip.IsActive());
}

}  // namespace
}  // namespace ui::testing
