// The application's language operations, message boxes and what the markup
// and the device layer ask of it.
#include "panel/shell/lumivane_app.h"

#include "panel/framework/wide_format.h"
#include "panel/shell/main_window_messages.h"
#include "panel/shell/main_window_state.h"
#include "panel/shell/message_box_queue.h"
#include "platform/ui/window_api.h"
#include "platform/ui/window_types.h"

bool CLumivaneApp::LoadLanguage(const std::u16string& locale) {
    return dictionary_ != nullptr && dictionary_->LoadLanguage(locale);
}

std::u16string CLumivaneApp::GetLanguageString(const std::u16string& key) const {
    return dictionary_ != nullptr ? dictionary_->GetLanguageString(key) : std::u16string();
}

std::u16string CLumivaneApp::FindLanguageKey(const std::u16string& text) const {
    return dictionary_ != nullptr ? dictionary_->FindLanguageKey(text) : std::u16string();
}

void CLumivaneApp::SetLanguageString(const std::u16string& key, const std::u16string& text) {
    if (dictionary_ != nullptr) dictionary_->SetLanguageString(key, text);
}

std::u16string CLumivaneApp::TranslateText(std::u16string_view text) {
    if (dictionary_ == nullptr) return std::u16string(text);
    return dictionary_->TranslateText(std::u16string(text));
}

std::u16string CLumivaneApp::ResolveSkinPath(std::u16string_view name) {
    if (name.empty() || (name.size() >= 2 && name[1] == u':')) return std::u16string(name);
    return skinFolder_ + std::u16string(name);
}

IHandler* CLumivaneApp::CreateHandler(std::u16string_view name) {
    return windows_ != nullptr ? windows_->CreateHandler(name) : nullptr;
}

void CLumivaneApp::LoadStartPage(IxSkinObject* parentControl, const RECT& area) {
    if (windows_ != nullptr) windows_->LoadStartPage(parentControl, area);
}

void CLumivaneApp::LoadProfileList(IxSkinObject* parentControl, const RECT& area) {
    if (windows_ != nullptr) windows_->LoadProfileList(parentControl, area);
}

std::u16string CLumivaneApp::LastAPOName() const {
    return settings_ != nullptr ? settings_->GetLastAPOName() : std::u16string();
}

void CLumivaneApp::SetAudioDevice(const std::u16string& name) {
    if (settings_ != nullptr) settings_->audioDevice = name;
}

int CLumivaneApp::ListenToDevice(ListenInput input) const {
    if (settings_ == nullptr) return 0;
    switch (input) {
        case ListenInput::MicIn: return settings_->micInListenToDevice;
        case ListenInput::LineIn: return settings_->lineInListenToDevice;
        case ListenInput::AuxIn: return settings_->auxInListenToDevice;
    }
    return 0;
}

INT_PTR CLumivaneApp::MessageBox(HWND parent, const std::u16string& text, const std::u16string& title, UINT style) {
    if (windows_ == nullptr) return IDCANCEL;
    // The texts go into the dictionary only in the box's turn: a box still
    // open keeps reading its own.
    auto show = [this, parent, text, title, style] {
        SetLanguageString(u"Message_Text", text);
        SetLanguageString(u"Message_Title", title);
        SetLanguageString(u"Message_Type", FormatWideString(u"%d", static_cast<int>(style)));
        return windows_->RunMessageBox(parent, skinFolder_ + u"DialogMessageBox" + u".kvl");
    };
    auto wake = [] {
        HWND mainWindow = GetMainWindowState().window.load();
        return mainWindow != nullptr && PostMessageW(mainWindow, kMsgRunQueuedBoxes, 0, 0) != FALSE;
    };
    return ProcessMessageBoxQueue().Run(show, wake);
}

void CLumivaneApp::ShowENCPrompt() {
    if (windows_ == nullptr || settings_ == nullptr || settings_->encPrompt == 0) return;
    windows_->RunPromptDialog(m_pMainWnd != nullptr ? m_pMainWnd->m_hWnd : nullptr,
                              skinFolder_ + u"Dialog_ENCPromptMsg" + u".kvl");
}

void CLumivaneApp::ShowFixedMessage(const std::u16string& text, bool& open) {
    if (open) return;
    open = true;
    MessageBox(nullptr, text, GetLanguageString(u"ml_Main_Info"), 16);
    open = false;
}

void CLumivaneApp::ShowDeviceNotExist() {
    ShowFixedMessage(GetLanguageString(u"ml_Main_DeviceNotExist"), deviceNotExistOpen_);
}
void CLumivaneApp::ShowDeviceJackEmpty() {
    ShowFixedMessage(GetLanguageString(u"ml_Main_DeviceJackEmpty"), deviceJackEmptyOpen_);
}
// The launcher's name is not translated.
void CLumivaneApp::ShowEffectUINotFound() { ShowFixedMessage(u"Can't find Nahimic CPL.", effectUINotFoundOpen_); }
