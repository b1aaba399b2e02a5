#include "tests/panel/shell/handlers/shell_fixture.h"

#include <fstream>

#include "panel/program/handler_factory.h"
#include "panel/shell/main_handler.h"
#include "panel/shell/ui_dialog.h"

namespace shell_test {

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

TestShellApp::TestShellApp() : CWinApp(u"shell test") { SetAppServices(this); }

TestShellApp::~TestShellApp() {
    if (controller_ != nullptr) controller_->Release();
    if (GetAppServices() == this) SetAppServices(nullptr);
}

void TestShellApp::MakeController() { controller_ = CKvlController::CreateInstance(this); }

INT_PTR TestShellApp::MessageBox(HWND, const std::u16string& text, const std::u16string& title, UINT style) {
    boxes.push_back(Narrow(title) + " | " + Narrow(text) + " | " + std::to_string(style));
    return boxAnswer;
}

std::u16string TestShellApp::TranslateText(std::u16string_view text) {
    const std::u16string key(text);
    if (!key.starts_with(u"ml_")) return key;
    const std::u16string found = GetLanguageString(key);
    return found.empty() ? key : found;
}

std::u16string TestShellApp::GetLanguageString(const std::u16string& key) const {
    const auto found = dictionary.find(key);
    return found != dictionary.end() ? found->second : std::u16string();
}

std::u16string TestShellApp::FindLanguageKey(const std::u16string& text) const {
    for (const auto& [key, value] : dictionary)
        if (value == text) return key;
    return {};
}

IHandler* TestShellApp::CreateHandler(std::u16string_view name) {
    handlerRequests.emplace_back(name);
    const auto found = handlers.find(std::u16string(name));
    if (found != handlers.end()) return found->second();
    return ::CreateHandler(name);
}

void TestShellApp::LoadStartPage(IxSkinObject* parentControl, const RECT& area) {
    CMainHandler::LoadStartPageOf(parentControl, area);
}

LoggingHandler::LoggingHandler(std::u16string name, std::vector<std::string>& log, bool keep)
    : log_(log), keep_(keep) {
    name_ = std::move(name);
    Log("Created");
}

LoggingHandler::~LoggingHandler() { Log("Release"); }
void LoggingHandler::RefreshPage() { Log("RefreshPage"); }
void LoggingHandler::StopSpeakerTest() { Log("StopSpeakerTest"); }
BOOL LoggingHandler::Click(LPCWSTR control) {
    Log("Click " + Narrow(control));
    return TRUE;
}
void LoggingHandler::Log(const std::string& event) { log_.push_back(Narrow(name_) + "." + event); }

ShellTest::ShellTest() {
    RegisterShellDialogTemplates();
    WriteSkin("DesignDictResource.kvl", "<ResourceDictionary.MergedDictionaries></ResourceDictionary.MergedDictionaries>");
    app_ = std::make_unique<TestShellApp>();
    app_->MakeController();
    ResetPlaceholderLogForTest();
}

ShellTest::~ShellTest() { app_.reset(); }

void ShellTest::WriteSkin(const std::string& name, const std::string& text) {
    std::ofstream(HostFileOf(name), std::ios::binary) << text;
}

std::vector<std::string> ShellTest::LogLines(const std::string& prefix) const {
    std::vector<std::string> lines;
    for (const std::string& line : log_)
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
}

}  // namespace shell_test
