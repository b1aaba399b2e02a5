#include "tests/panel/shell/main_window/main_window_fixture.h"

#include <fstream>

#include "panel/shell/dialog_templates.h"
#include "panel/shell/main_window_messages.h"
#include "platform/ui/sync_api.h"
#include "tests/panel/skin/support/skin_test_support.h"

namespace main_window_testing {

namespace {

constexpr const char* kSkinHost = "Program Files/Orvanta RGB 7.1/Skin/Lumivane/";

}  // namespace

void HandlerLog::Add(std::string text) {
    {
        std::lock_guard guard(lock_);
        log_.push_back(text);
        threads_.push_back(GetCurrentThreadId());
    }
    if (onAdd) onAdd(text);
}

std::vector<std::string> HandlerLog::Log() const {
    std::lock_guard guard(lock_);
    return log_;
}

size_t HandlerLog::Count(const std::string& prefix) const {
    size_t count = 0;
    for (const std::string& entry : Log())
        if (entry.starts_with(prefix)) ++count;
    return count;
}

std::vector<DWORD> HandlerLog::Threads() const {
    std::lock_guard guard(lock_);
    return threads_;
}

void HandlerLog::ClearLog() {
    std::lock_guard guard(lock_);
    log_.clear();
    threads_.clear();
}

void RecordingMainHandler::OnOpenSettingPage(LONG type) { Add("OnOpenSettingPage " + std::to_string(type)); }
void RecordingMainHandler::OnOpenSurroundPage(LONG type) { Add("OnOpenSurroundPage " + std::to_string(type)); }

void RecordingMainHandler::OnDriverNotify(int reserved, int kind, LPARAM data) {
    Add("OnDriverNotify " + std::to_string(reserved) + " " + std::to_string(kind) + " " + std::to_string(data));
}

bool RecordingMainHandler::OnVolumeEvent() {
    Add("OnVolumeEvent");
    return false;
}

void RecordingMainHandler::OnTestSoundEvent(int reserved, WPARAM wParam, LPARAM lParam) {
    Add("OnTestSoundEvent " + std::to_string(reserved) + " " + std::to_string(wParam) + " " + std::to_string(lParam));
}

bool RecordingMainHandler::CheckModified(bool& mainModified, bool& panelModified, bool& pageModified,
                                         std::u16string& changedProperty) {
    Add("CheckModified");
    pageModified = log_.modified;
    mainModified = panelModified = false;
    if (log_.modified) changedProperty = u"AGCControl";
    return log_.modified;
}

void RecordingMainHandler::ApplyModified(bool mainModified, bool panelModified, bool pageModified,
                                         const std::u16string& changedProperty) {
    Add("ApplyModified " + std::to_string(mainModified) + std::to_string(panelModified) +
        std::to_string(pageModified) + " " + std::string(changedProperty.begin(), changedProperty.end()));
}

bool RecordingMainHandler::RefreshPageIfNamed(const std::u16string& text) {
    Add("RefreshPageIfNamed " + std::string(text.begin(), text.end()));
    return log_.shownPage.find(text) != std::u16string::npos;
}

void RecordingMainHandler::RefreshControl(const std::u16string& name) {
    Add("RefreshControl " + std::string(name.begin(), name.end()));
}

bool RecordingMainHandler::IsMuteOrVolumeModified() {
    Add("IsMuteOrVolumeModified");
    return log_.muteOrVolumeModified;
}

void RecordingMainHandler::ShowPage(const std::u16string& name, bool force) {
    Add("ShowPage " + std::string(name.begin(), name.end()) + " " + std::to_string(force));
}

void MainWindowWindows::RunMainDialog(CLumivaneApp& running) {
    if (runModal) CLumivaneDlg::Run(running);
}

INT_PTR MainWindowWindows::RunMessageBox(HWND, const std::u16string&) {
    boxes.push_back(app->GetLanguageString(u"Message_Text"));
    return IDOK;
}

namespace {

// Notes whether the main window lists its dialog, then closes it.
class WelcomeHandler final : public LiveRecordingHandler {
public:
    explicit WelcomeHandler(MainWindowWindows& windows) : LiveRecordingHandler(u"Dialog_WelcomeMsg"), windows_(windows) {}
    void RefreshPage() override {
        IMainWindow* main = GetMainWindow();
        windows_.welcomeListed = main != nullptr && main->FindChildDialog(u"Dialog_WelcomeMsg") ? 1 : 0;
        if (attached != nullptr) attached->PostMessageToOwner(WM_COMMAND, IDOK, 0);
    }

private:
    MainWindowWindows& windows_;
};

}  // namespace

IHandler* MainWindowWindows::CreateHandler(std::u16string_view name) {
    if (name == u"Dialog_WelcomeMsg") return new WelcomeHandler(*this);
    if (name == u"MainWindow") {
        auto* handler = new RecordingMainHandler(log);
        if (main == nullptr) main = handler;
        return handler;
    }
    if (name == u"Frame") {
        frame = new LiveRecordingHandler(u"Frame");
        return frame;
    }
    if (name == u"SystemTray") {
        ++trayHandlers;
        return new skin_test::RecordingHandler(u"SystemTray");
    }
    return nullptr;
}

ChildDialog::ChildDialog(CLumivaneDlg& main, const char16_t* name)
    : dialog_(new CUIDialog(kPopupDialogTemplate, &main)), handler_(new skin_test::RecordingHandler(name)) {
    dialog_->AttachHandler(handler_);
    dialog_->SetName(name);
    // It joins the main window's list as it is initialised.
    dialog_->Create(kPopupDialogTemplate, &main);
    dialog_->ShowWindow(SW_SHOW);
}

ChildDialog::~ChildDialog() { delete dialog_; }

bool ChildDialog::Closed() const { return dialog_->m_hWnd == nullptr || !dialog_->IsWindowVisible(); }

MainWindowTest::MainWindowTest() {
    // Every endpoint the window asks about is there and active.
    driver_.missingEndpointState = 1;
    root_.WriteFile(std::string(kSkinHost) + "DesignDictResource.kvl",
                    "<ResourceDictionary.MergedDictionaries></ResourceDictionary.MergedDictionaries>");
    WriteMainWindowMarkup("<Window Name=\"MainWindow\" Width=\"320\" Height=\"200\">"
                          "<Canvas Name=\"Frame\" Left=\"10\" Top=\"10\" Width=\"100\" Height=\"60\"/></Window>");
}

MainWindowTest::~MainWindowTest() {
    dialog_.reset();
    if (app_ != nullptr) {
        app_->m_pMainWnd = nullptr;
        app_->ExitInstance();
    }
    app_.reset();
}

void MainWindowTest::WriteSettings(const std::string& entries) {
    root_.WriteFile(std::string(app_testing::kAppDataHost) + "setting.ini", "[Setting]\r\n" + entries);
}

void MainWindowTest::WriteSkin(const std::string& name, const std::string& text) {
    root_.WriteFile(std::string(kSkinHost) + name, text);
}

void MainWindowTest::WriteMainWindowMarkup(const std::string& text) {
    root_.WriteFile(std::string(kSkinHost) + "MainWindow.kvl", text);
}

CLumivaneDlg& MainWindowTest::StartPanel(const std::u16string& switches) {
    ui::Process& process = ui::DefaultProcess(root_.Machine());
    process.SetCommandLine(u"\"" + std::u16string(app_testing::kExecutable) + u"\"" +
                           (switches.empty() ? u"" : u" ") + switches);
    app_ = std::make_unique<MainWindowApp>(windows_, &driver_);
    app_->InitInstance();
    dialog_ = std::make_unique<CLumivaneDlg>(*app_);
    app_->m_pMainWnd = dialog_.get();
    dialog_->Create(kMainDialogTemplate, nullptr);
    return *dialog_;
}

int MainWindowTest::Pump() { return skin_test::PumpMessages(); }

void MainWindowTest::Advance(std::chrono::milliseconds time) {
    Clock().Advance(time);
    Pump();
}

namespace {

DWORD RunWork(LPVOID work) {
    (*static_cast<const std::function<void()>*>(work))();
    return 0;
}

}  // namespace

void MainWindowTest::OnLibraryThread(const std::function<void()>& work) {
    HANDLE thread = CreateThread(nullptr, 0, &RunWork, const_cast<std::function<void()>*>(&work), 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

size_t MainWindowTest::Pending(UINT message) {
    // Peeked without removal, one at a time: count by taking and re-posting.
    std::vector<MSG> taken;
    MSG msg;
    while (PeekMessageW(&msg, dialog_->m_hWnd, message, message, PM_REMOVE)) taken.push_back(msg);
    for (const MSG& each : taken) PostMessageW(each.hwnd, each.message, each.wParam, each.lParam);
    return taken.size();
}

}  // namespace main_window_testing
