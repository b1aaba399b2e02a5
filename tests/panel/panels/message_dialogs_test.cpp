// The skinned message box and the two prompts, each run modally from its
// markup document and closed by a real click on one of its buttons: the
// icons and buttons each style leaves, each button's answer, the order in
// which boxes asked for at once are shown, and the prompts' check boxes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "panel/panels/message_box_handler.h"
#include "panel/panels/prompt_handlers.h"
#include "panel/shell/message_box_queue.h"
#include "panel/skin/skin_ctrl.h"
#include "platform/ui/afx_dialog.h"
#include "platform/ui/sync_api.h"
#include "platform/ui/window_api.h"
#include "tests/panel/shell/handlers/dialog_windows.h"
#include "tests/panel/shell/handlers/shell_fixture.h"

namespace shell_test {
namespace {


constexpr const char* kMessageBoxDocument =
    "<Window Name=\"DialogMessageBox\" Width=\"360\" Height=\"160\">"
    "<TextBlock Name=\"Message_Title\" Left=\"12\" Top=\"10\" Width=\"300\" Height=\"20\"/>"
    "<Button Name=\"BtnWinClose\" Left=\"330\" Top=\"6\" Width=\"24\" Height=\"24\"/>"
    "<Shape Name=\"ErrorIcon\" Left=\"16\" Top=\"56\" Width=\"32\" Height=\"32\" Type=\"Ellipse\"/>"
    "<Shape Name=\"WarningIcon\" Left=\"16\" Top=\"56\" Width=\"32\" Height=\"32\" Type=\"Ellipse\"/>"
    "<Shape Name=\"ConfirmIcon\" Left=\"16\" Top=\"56\" Width=\"32\" Height=\"32\" Type=\"Ellipse\"/>"
    "<TextBlock Name=\"Message_Text\" Left=\"60\" Top=\"52\" Width=\"288\" Height=\"56\"/>"
    "<Button Name=\"BtnClose\" Left=\"144\" Top=\"124\" Width=\"72\" Height=\"24\"/>"
    "<Button Name=\"BtnYes\" Left=\"100\" Top=\"124\" Width=\"72\" Height=\"24\"/>"
    "<Button Name=\"BtnNo\" Left=\"188\" Top=\"124\" Width=\"72\" Height=\"24\"/>"
    "</Window>";

constexpr const char16_t* kBoxControls[] = {u"Message_Title", u"Message_Text", u"ErrorIcon", u"WarningIcon",
                                            u"ConfirmIcon",   u"BtnClose",     u"BtnYes",    u"BtnNo",
                                            u"BtnWinClose"};

// The real handler; once it has filled the box it notes what shows (and the
// two texts) and clicks `button`.
class ClickingBoxHandler final : public CMessageBoxHandler {
public:
    ClickingBoxHandler(std::vector<std::string>& log, std::u16string button) : log_(log), button_(std::move(button)) {}
    void RefreshPage() override {
        CMessageBoxHandler::RefreshPage();
        std::string shown;
        for (const char16_t* name : kBoxControls) {
            CxSkinCtrl* control = FindControl(name);
            if (control == nullptr || !control->IsVisible()) continue;
            if (!shown.empty()) shown.append(" ");
            shown.append(Narrow(name));
            if (!control->GetText().empty()) shown.append("(").append(Narrow(control->GetText())).append(")");
        }
        log_.push_back(shown);
        if (onShown) onShown();
        if (!button_.empty()) PostClickOn(*this, button_.c_str());
    }
    std::function<void()> onShown;

private:
    std::vector<std::string>& log_;
    std::u16string button_;
};

class MessageDialogsTest : public ShellTest {
protected:
    MessageDialogsTest() {
        WriteSkin("DialogMessageBox.kvl", kMessageBoxDocument);
        ProcessMessageBoxQueue().SetUiThread(GetCurrentThreadId());
    }
    ~MessageDialogsTest() override { ProcessMessageBoxQueue().SetUiThread(0); }

    // The next box's handler clicks `button`.
    ClickingBoxHandler*& ClickNext(const std::u16string& button) {
        app_->handlers[u"DialogMessageBox"] = [this, button] {
            next_ = new ClickingBoxHandler(log_, button);
            return next_;
        };
        return next_;
    }
    // What the application object does: the texts go into the dictionary in
    // the box's turn, then the box runs.
    INT_PTR Ask(const std::u16string& style, const std::u16string& text = u"text") {
        return ProcessMessageBoxQueue().Run(
            [this, style, text] {
                app_->dictionary[u"Message_Title"] = u"title";
                app_->dictionary[u"Message_Text"] = text;
                app_->dictionary[u"Message_Type"] = style;
                return windows_.RunMessageBox(nullptr, u"C:\\skin\\DialogMessageBox.kvl");
            },
            [] { return false; });
    }

    DialogWindows windows_;
    ClickingBoxHandler* next_ = nullptr;
};

struct BoxStyleRow {
    const char* name;
    const char16_t* style;
    const char* shown;  // besides the two texts and the window's close button
    std::vector<std::pair<const char16_t*, INT_PTR>> answers;
};

const BoxStyleRow kBoxStyles[] = {
    {"16 error", u"16", "ErrorIcon BtnClose", {{u"BtnClose", IDOK}, {u"BtnWinClose", IDCANCEL}}},
    {"48 warning", u"48", "WarningIcon BtnClose", {{u"BtnClose", IDOK}, {u"BtnWinClose", IDCANCEL}}},
    {"64 information", u"64", "ConfirmIcon BtnClose", {{u"BtnClose", IDOK}, {u"BtnWinClose", IDCANCEL}}},
    {"67 yes, no, cancel", u"67", "ConfirmIcon BtnYes BtnNo",
     {{u"BtnYes", IDYES}, {u"BtnNo", IDNO}, {u"BtnWinClose", IDCANCEL}}},
    {"68 yes, no", u"68", "ConfirmIcon BtnYes BtnNo", {{u"BtnYes", IDYES}, {u"BtnNo", IDNO}, {u"BtnWinClose", IDCANCEL}}},
    {"32 question icon", u"32", "BtnClose", {{u"BtnClose", IDOK}}},
    {"unknown icon bits with buttons", u"241", "BtnYes BtnNo", {{u"BtnNo", IDNO}}},
    {"empty type", u"", "BtnClose", {{u"BtnClose", IDOK}, {u"BtnWinClose", IDCANCEL}}},
    {"not a number", u"4x", "BtnClose", {{u"BtnClose", IDOK}}},
    {"too long to be a style", u"1600000000000000064", "BtnClose", {{u"BtnClose", IDOK}}},
};

TEST_F(MessageDialogsTest, EachStyleShowsItsIconAndButtonsAndEachButtonAnswers) {
    for (const BoxStyleRow& row : kBoxStyles) {
        for (const auto& [button, answer] : row.answers) {
            SCOPED_TRACE(std::string(row.name) + ", " + Narrow(button));
            log_.clear();
            ClickNext(button);
            EXPECT_EQ(Ask(row.style), answer);
            std::string expected = "Message_Title(title) Message_Text(text)";
            std::istringstream shown(row.shown);
            for (std::string name; shown >> name;) expected += " " + name;
            expected += " BtnWinClose";
            EXPECT_EQ(log_, std::vector<std::string>{expected});
        }
    }
}

// The box's window is named by its caption, as a system message box is: a
// window list or a window manager shows the caption, not a second window
// of the program's own name.
TEST_F(MessageDialogsTest, TheBoxsWindowIsNamedByItsCaption) {
    std::u16string named;
    app_->handlers[u"DialogMessageBox"] = [&] {
        auto* box = new ClickingBoxHandler(log_, u"BtnClose");
        box->onShown = [&named, box] {
            WCHAR text[64] = {};
            GetWindowTextW(box->GetAttachedWindow()->GetOwnerWnd()->m_hWnd, text, 64);
            named = text;
        };
        return box;
    };
    EXPECT_EQ(Ask(u"48"), IDOK);
    EXPECT_EQ(Narrow(named.c_str()), "title");
}

TEST_F(MessageDialogsTest, StylesAreReadBoundedAndDigitsOnly) {
    const struct {
        const char16_t* text;
        UINT style;
    } rows[] = {{u"16", 16}, {u"68", 68}, {u"", 0}, {u"-16", 0}, {u" 16", 0}, {u"16 ", 0},
                {u"999999999", 999999999}, {u"9999999999", 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(Narrow(row.text));
        EXPECT_EQ(ParseMessageBoxStyle(row.text), row.style);
    }
}

// A timer procedure posted to the UI thread's own queue: it asks for the
// second box from inside the first one's modal loop.
struct SecondBox {
    static inline std::function<void()> ask;
    static void Fire(HWND, UINT, UINT_PTR, DWORD) { ask(); }
};

TEST_F(MessageDialogsTest, ABoxAskedForWhileAnotherIsUpShowsWhenThatOneHasEnded) {
    ClickingBoxHandler* first = nullptr;
    INT_PTR secondAnswer = 0;
    bool firstEndedBeforeSecondShowed = false;
    SecondBox::ask = [&] {
        log_.push_back("second asked");
        secondAnswer = Ask(u"68", u"second");
        log_.push_back("second answered");
    };
    // Only once the first box is filled: the second is asked for from its
    // modal loop, ahead of the first box's click.
    app_->handlers[u"DialogMessageBox"] = [&] {
        first = new ClickingBoxHandler(log_, u"BtnClose");
        first->onShown = [&] {
            PostThreadMessageW(GetCurrentThreadId(), WM_TIMER, 0, reinterpret_cast<LPARAM>(&SecondBox::Fire));
            app_->handlers[u"DialogMessageBox"] = [&] {
                auto* second = new ClickingBoxHandler(log_, u"BtnYes");
                second->onShown = [&] {
                    auto* firstBox = dynamic_cast<CDialog*>(first->GetAttachedWindow()->GetOwnerWnd());
                    firstEndedBeforeSecondShowed = firstBox != nullptr && !firstBox->ContinueModal();
                };
                return second;
            };
        };
        return first;
    };
    EXPECT_EQ(Ask(u"16", u"first"), IDOK);
    EXPECT_EQ(secondAnswer, IDYES);
    EXPECT_TRUE(firstEndedBeforeSecondShowed);
    EXPECT_EQ(log_, (std::vector<std::string>{"Message_Title(title) Message_Text(first) ErrorIcon BtnClose BtnWinClose",
                                              "second asked",
                                              "Message_Title(title) Message_Text(second) ConfirmIcon BtnYes BtnNo "
                                              "BtnWinClose",
                                              "second answered"}));
}

struct WorkerBox {
    static inline std::function<INT_PTR()> ask;
    static inline INT_PTR answer = 0;
    static DWORD Run(LPVOID) {
        answer = ask();
        return 0;
    }
    static inline bool drained = false;
    static void Drain(HWND, UINT, UINT_PTR, DWORD) {
        ProcessMessageBoxQueue().RunQueued();
        drained = true;
    }
};

// Windows, handlers and the dictionary belong to the UI thread: a box asked
// for elsewhere is shown there, and the asking thread gets its answer.
TEST_F(MessageDialogsTest, ABoxAskedForOnAnotherThreadIsShownOnTheUiThread) {
    const DWORD uiThread = GetCurrentThreadId();
    DWORD shownOn = 0;
    app_->handlers[u"DialogMessageBox"] = [&] {
        auto* box = new ClickingBoxHandler(log_, u"BtnNo");
        box->onShown = [&] { shownOn = GetCurrentThreadId(); };
        return box;
    };
    WorkerBox::drained = false;
    WorkerBox::ask = [this, uiThread] {
        return ProcessMessageBoxQueue().Run(
            [this] {
                app_->dictionary[u"Message_Title"] = u"title";
                app_->dictionary[u"Message_Text"] = u"from a worker";
                app_->dictionary[u"Message_Type"] = u"68";
                return windows_.RunMessageBox(nullptr, u"C:\\skin\\DialogMessageBox.kvl");
            },
            [uiThread] {
                return PostThreadMessageW(uiThread, WM_TIMER, 0, reinterpret_cast<LPARAM>(&WorkerBox::Drain)) != FALSE;
            });
    };
    // A thread's queue exists once it has asked for messages: made before
    // the worker starts, or the worker's wake-up post could find none and
    // the box be answered Cancel while this thread waits for it.
    MSG msg{};
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    HANDLE worker = CreateThread(nullptr, 0, &WorkerBox::Run, nullptr, 0, nullptr);
    ASSERT_NE(worker, nullptr);
    // The UI thread goes on with its messages until the wake-up has come
    // and the box has been shown.
    while (!WorkerBox::drained && GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
    WaitForSingleObject(worker, INFINITE);
    CloseHandle(worker);
    EXPECT_EQ(shownOn, uiThread);
    EXPECT_EQ(WorkerBox::answer, IDNO);
}

// Nothing left to show it (no window to wake, or the program ending): the
// asking thread hears IDCANCEL rather than waiting for ever.
TEST_F(MessageDialogsTest, ABoxNobodyCanShowAnswersCancel) {
    WorkerBox::ask = [] {
        return ProcessMessageBoxQueue().Run([] { return INT_PTR{IDYES}; }, [] { return false; });
    };
    HANDLE worker = CreateThread(nullptr, 0, &WorkerBox::Run, nullptr, 0, nullptr);
    ASSERT_NE(worker, nullptr);
    WaitForSingleObject(worker, INFINITE);
    CloseHandle(worker);
    EXPECT_EQ(WorkerBox::answer, IDCANCEL);
}

// The prompts: a click on the check box flips the flag and writes the
// settings at once; the welcome flag is a key of setting.ini, the prompt's
// is not.
TEST_F(MessageDialogsTest, ThePromptsCheckBoxesFlipTheirFlags) {
    std::filesystem::create_directories(folder_ / "C" / "ProgramData" / "Orvanta");
    const auto ini = folder_ / "C" / "ProgramData" / "Orvanta" / "setting.ini";
    auto iniHas = [&](const std::string& text) {
        std::ifstream in(ini, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string narrow;
        for (char c : bytes)
            if (c != '\0') narrow += c;
        return narrow.find(text) != std::string::npos;
    };
    CWelcomeMsgHandler welcome;
    EXPECT_TRUE(welcome.Click(u"BtnDisableWelcomeMsg"));
    EXPECT_EQ(app_->settings.welcomeMsg, 0);
    EXPECT_TRUE(iniHas("WelcomeMsg=0"));
    welcome.Click(u"BtnDisableWelcomeMsg");
    EXPECT_EQ(app_->settings.welcomeMsg, 1);
    EXPECT_TRUE(iniHas("WelcomeMsg=1"));
    welcome.Click(u"BtnExit");  // not attached: nothing to end
    welcome.Click(u"Other");
    EXPECT_EQ(app_->settings.welcomeMsg, 1);

    std::filesystem::remove(ini);
    CENCPromptMsgHandler prompt;
    prompt.Click(u"BtnDisableENCPromptMsg");
    EXPECT_EQ(app_->settings.encPrompt, 0);
    EXPECT_EQ(prompt.ShowFlag(), 0);
    EXPECT_TRUE(iniHas("WelcomeMsg=1"));
    EXPECT_FALSE(iniHas("ENCPrompt"));
    EXPECT_EQ(welcome.GetName(), u"");
    EXPECT_EQ(prompt.GetName(), u"");
}

// Run modally from their documents: "BtnExit" closes either with IDCANCEL.
TEST_F(MessageDialogsTest, ThePromptsCloseWithTheirExitButton) {
    const struct {
        const char* document;
        const char16_t* name;
    } rows[] = {{"Dialog_WelcomeMsg", u"Dialog_WelcomeMsg"}, {"Dialog_ENCPromptMsg", u"Dialog_ENCPromptMsg"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.document);
        WriteSkin(std::string(row.document) + ".kvl",
                  std::string("<Window Name=\"") + row.document +
                      "\" Width=\"200\" Height=\"100\"><Button Name=\"BtnExit\" Left=\"10\" Top=\"60\" Width=\"60\" "
                      "Height=\"24\"/></Window>");
        app_->handlers[row.name] = [&]() -> IHandler* {
            struct Exiting final : CPromptMsgHandler {
                explicit Exiting(const PromptRow& promptRow) : CPromptMsgHandler(promptRow) {}
                void RefreshPage() override {
                    CPromptMsgHandler::RefreshPage();
                    PostClickOn(*this, u"BtnExit");
                }
            };
            static constexpr PromptRow kRow{u"BtnDisable", &CUserSettings::encPrompt};
            return new Exiting(kRow);
        };
        EXPECT_EQ(windows_.RunPromptDialog(nullptr, u"C:\\skin\\" + std::u16string(row.name) + u".kvl"), IDCANCEL);
        EXPECT_EQ(app_->settings.encPrompt, 1);
    }
}

}  // namespace
}  // namespace shell_test
