#include "tests/fakes/shell_test_app.h"

#include <fstream>

#include "panel/program/handler_factory.h"
#include "panel/shell/dialog_templates.h"
#include "panel/shell/main_handler.h"

namespace shell_test {

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

TestShellApp::TestShellApp() : CWinApp(u"shell test") { SetAppServices(this); }

TestShellApp::~TestShellApp() {
    if (controller_ != nullptr) controller_->Release();
    if (GetAppServices() == this) SetAppServices(nullptr);
}

void TestShellApp::MakeController() {
    if (controller_ != nullptr) controller_->Release();
    controller_ = CKvlController::CreateInstance(this);
}

INT_PTR TestShellApp::MessageBox(HWND, const std::u16string& text, const std::u16string& title, UINT style) {
    boxes.push_back(Narrow(title) + " | " + Narrow(text) + " | " + std::to_string(style));
    const auto keyOf = [this](const std::u16string& shown) {
        const std::u16string key = FindLanguageKey(shown);
        return Narrow(key.empty() ? shown : key);
    };
    boxKeys.push_back(keyOf(text) + " | " + keyOf(title) + " | " + std::to_string(style));
    if (boxAnswers.empty()) return boxAnswer;
    const INT_PTR answer = boxAnswers.front();
    boxAnswers.pop_front();
    return answer;
}

std::u16string TestShellApp::TranslateText(std::u16string_view text) {
    const std::u16string key(text);
    if (!key.starts_with(u"ml_")) return key;
    const std::u16string found = GetLanguageString(key);
    return found.empty() ? key : found;
}

std::u16string TestShellApp::GetLanguageString(const std::u16string& key) const {
    if (language != nullptr) return language->GetLanguageString(key);
    const auto found = dictionary.find(key);
    return found != dictionary.end() ? found->second : std::u16string();
}

std::u16string TestShellApp::FindLanguageKey(const std::u16string& text) const {
    if (language != nullptr) return language->FindLanguageKey(text);
    for (const auto& [key, value] : dictionary)
        if (value == text) return key;
    return {};
}

bool TestShellApp::LoadLanguage(const std::u16string& locale) {
    languageLoads.push_back(locale);
    const auto found = languages.find(locale);
    if (found == languages.end()) return false;
    dictionary = found->second;
    return true;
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

std::unique_ptr<TestShellApp> StartTestShellApp(const std::filesystem::path& skinFolder) {
    RegisterShellDialogTemplates();
    std::filesystem::create_directories(skinFolder);
    std::ofstream(skinFolder / "DesignDictResource.kvl", std::ios::binary)
        << "<ResourceDictionary.MergedDictionaries></ResourceDictionary.MergedDictionaries>";
    auto app = std::make_unique<TestShellApp>();
    app->MakeController();
    return app;
}

void ReportingMain::UpdateStatus(LPCWSTR key, int flag) {
    const std::u16string name = key != nullptr ? key : u"";
    std::string line = "report " + Narrow(name) + " " + std::to_string(flag);
    if (describeReport_) {
        const std::string value = describeReport_(name);
        if (!value.empty()) line += " = " + value;
    }
    if (std::this_thread::get_id() != owner_) line += " (worker)";
    log_.push_back(std::move(line));
}

}  // namespace shell_test
