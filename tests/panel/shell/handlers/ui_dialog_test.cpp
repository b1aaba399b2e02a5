// The markup dialog base: what closes a dialog at once, the handler's first
// refresh, the main window's list of child dialogs, the opener's data, and
// the posted messages that name an object.
#include <gtest/gtest.h>

#include "panel/shell/main_window.h"
#include "panel/shell/main_window_state.h"
#include "panel/shell/ui_dialog.h"
#include "tests/panel/shell/handlers/dialog_windows.h"
#include "tests/panel/shell/handlers/shell_fixture.h"
#include "tests/panel/skin/support/test_controls.h"

namespace shell_test {
namespace {

// Stands for the main window: records the dialogs that join and leave it.
class MainWindowDouble final : public skin_test::HostWnd, public IMainWindow {
public:
    explicit MainWindowDouble(std::vector<std::string>& log) : log_(log) {}
    void AddChildDialog(CUIDialog* dialog) override { log_.push_back("add " + Narrow(dialog->GetName())); }
    void RemoveChildDialog(CUIDialog* dialog) override { log_.push_back("remove " + Narrow(dialog->GetName())); }
    bool FindChildDialog(const std::u16string&) const override { return false; }
    void RequestRefresh() override {}
    void RefreshControl(const std::u16string&) override {}
    void ShowTrayIcon(bool) override {}
    void RestoreIfHidden() override {}

private:
    std::vector<std::string>& log_;
};

// A dialog handler that reads the opener's strings, answers in a parameter
// and closes the dialog with IDOK from its first refresh.
class ClosingHandler final : public LoggingHandler {
public:
    using LoggingHandler::LoggingHandler;
    void RefreshPage() override {
        LoggingHandler::RefreshPage();
        auto* dialog = dynamic_cast<CUIDialog*>(window_->GetOwnerWnd());
        dialog->SetParam(u"Count", std::u16string(1, static_cast<char16_t>(u'0' + dialog->Strings().size())));
        window_->PostMessageToOwner(WM_COMMAND, IDOK, 0);
    }
};

class UIDialogTest : public ShellTest {
protected:
    UIDialogTest() : main_(log_) {
        app_->handlers[u"Dialog_Test"] = [this] { return new ClosingHandler(u"Dialog_Test", log_); };
        WriteSkin("Dialog_Test.kvl", "<Window Name=\"Dialog_Test\" Width=\"120\" Height=\"80\"/>");
        WriteSkin("Dialog_NoName.kvl", "<Window Width=\"120\" Height=\"80\"/>");
        // A window named for no handler class: the factory makes none for it.
        WriteSkin("Dialog_Later.kvl", "<Window Name=\"Dialog_Unlisted\" Width=\"120\" Height=\"80\"/>");
        main_.CreateHost({0, 0, 200, 200});
        app_->m_pMainWnd = &main_;
        GetMainWindowState().object.store(&main_);
    }
    ~UIDialogTest() override {
        GetMainWindowState().object.store(nullptr);
        app_->m_pMainWnd = nullptr;
        if (main_.m_hWnd != nullptr) main_.DestroyWindow();
    }

    MainWindowDouble main_;
};

TEST_F(UIDialogTest, ADialogWithoutDocumentOrHandlerClosesAtOnce) {
    const struct {
        const char* name;
        const char16_t* path;
        INT_PTR result;
        std::vector<std::string> log;
    } rows[] = {
        {"missing document", u"C:\\skin\\Nowhere.kvl", IDCANCEL, {"add ", "remove "}},
        {"no handler named", u"C:\\skin\\Dialog_NoName.kvl", IDCANCEL, {"add ", "remove "}},
        {"a named window without a handler", u"C:\\skin\\Dialog_Later.kvl", IDCANCEL,
         {"add ", "remove Dialog_Unlisted"}},
        {"a handler", u"C:\\skin\\Dialog_Test.kvl", IDOK,
         {"add ", "Dialog_Test.Created", "Dialog_Test.RefreshPage", "Dialog_Test.StopSpeakerTest",
          "remove Dialog_Test", "Dialog_Test.Release"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        log_.clear();
        CUIDialog dialog(kPopupDialogTemplate, nullptr);
        dialog.SetMarkupPath(row.path);
        dialog.Strings() = {u"a", u"b"};
        EXPECT_EQ(dialog.DoModal(), row.result);
        EXPECT_EQ(log_, row.log);
        // What the handler answered outlives the modal loop.
        EXPECT_EQ(dialog.GetParam(u"Count"), row.result == IDOK ? u"2" : u"");
    }
}

TEST_F(UIDialogTest, TheMainWindowAndADialogWithoutMainWindowJoinNoList) {
    CUIDialog dialog(kPopupDialogTemplate, nullptr);
    dialog.SetMarkupPath(u"C:\\skin\\Dialog_Test.kvl");
    GetMainWindowState().object.store(nullptr);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(LogLines("add").empty());
    EXPECT_TRUE(LogLines("remove").empty());
}

// The object may go while its window is open (a modeless dialog deleted by
// its owner): it still leaves the list, so the main window never follows a
// dangling entry.
TEST_F(UIDialogTest, ADialogDeletedWithItsWindowOpenLeavesTheList) {
    auto* dialog = new CUIDialog(kPopupDialogTemplate, nullptr);
    dialog->SetName(u"Dialog_Modeless");
    ASSERT_TRUE(dialog->Create(kPopupDialogTemplate, nullptr));
    EXPECT_EQ(LogLines("add"), std::vector<std::string>{"add Dialog_Modeless"});
    delete dialog;
    EXPECT_EQ(LogLines("remove"), std::vector<std::string>{"remove Dialog_Modeless"});
}

TEST_F(UIDialogTest, ParametersAreReplacedAndCleared) {
    CUIDialog dialog(kPopupDialogTemplate, nullptr);
    dialog.SetParam(u"AddingFile", u"one");
    dialog.SetParam(u"AddingFile", u"two");
    EXPECT_EQ(dialog.GetParam(u"AddingFile"), u"two");
    EXPECT_EQ(dialog.GetParam(u"Missing"), u"");
    dialog.ClearParams();
    EXPECT_EQ(dialog.GetParam(u"AddingFile"), u"");
}

// Anyone may post these; only a live handler or a control of this window is
// acted on, whatever else the parameter holds.
TEST_F(UIDialogTest, PostedObjectsAreFollowedOnlyWhenTheyAreAlive) {
    GetMainWindowState().object.store(nullptr);
    CUIDialog dialog(kPopupDialogTemplate, nullptr);
    ASSERT_TRUE(dialog.Create(kPopupDialogTemplate, nullptr));
    dialog.SetSurfaceSize(100, 60);
    dialog.Create();
    auto* inside = skin_test::MakeControl(&dialog, {0, 0, 20, 20}, u"inside", new skin_test::SolidCtrl);
    CUIDialog other(kPopupDialogTemplate, nullptr);
    ASSERT_TRUE(other.Create(kPopupDialogTemplate, nullptr));
    other.SetSurfaceSize(100, 60);
    other.Create();
    auto* foreign = skin_test::MakeControl(&other, {0, 0, 20, 20}, u"foreign", new skin_test::SolidCtrl);
    Pump();

    auto* live = new LoggingHandler(u"Live", log_);
    auto* gone = new LoggingHandler(u"Gone", log_);
    const WPARAM goneAddress = reinterpret_cast<WPARAM>(static_cast<IHandler*>(gone));
    gone->Release();
    const HWND window = dialog.m_hWnd;
    PostMessageW(window, kMsgHandlerCall, reinterpret_cast<WPARAM>(static_cast<IHandler*>(live)), 0);
    PostMessageW(window, kMsgHandlerCall, goneAddress, 0);
    PostMessageW(window, kMsgHandlerCall, 0x12345678, 0);
    log_.clear();
    Pump();
    EXPECT_EQ(log_, (std::vector<std::string>{"Live.RefreshPage"}));
    live->Release();

    inside->draws = 0;
    foreign->draws = 0;
    for (UINT message : {kMsgRedrawLayer, kMsgRedrawControl}) {
        PostMessageW(window, message, reinterpret_cast<WPARAM>(static_cast<CLayerWnd*>(inside)), 0);
        PostMessageW(window, message, reinterpret_cast<WPARAM>(static_cast<CLayerWnd*>(foreign)), 0);
        PostMessageW(window, message, 0x12345678, 0);
    }
    Pump();
    EXPECT_EQ(inside->draws, 2);
    EXPECT_EQ(foreign->draws, 0);
    other.DestroyWindow();
    dialog.DestroyWindow();
    Pump();
}

}  // namespace
}  // namespace shell_test


namespace shell_test {
namespace {

// The message box is a markup dialog that its handler ends (the handler's
// own rows are in message_dialogs_test); without its document it closes at
// once and the caller sees IDCANCEL.
TEST_F(UIDialogTest, TheMessageBoxIsAMarkupDialogItsHandlerEnds) {
    DialogWindows windows;
    EXPECT_EQ(windows.RunMessageBox(nullptr, u"C:\\skin\\Nowhere.kvl"), IDCANCEL);
    EXPECT_EQ(windows.RunMessageBox(main_.m_hWnd, u"C:\\skin\\Dialog_Test.kvl"), IDOK);
    IHandler* handler = windows.CreateHandler(u"MainWindow");
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->GetName(), u"MainWindow");
    handler->Release();
}

}  // namespace
}  // namespace shell_test
