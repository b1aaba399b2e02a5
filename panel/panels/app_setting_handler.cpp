#include "panel/panels/app_setting_handler.h"

#include <cmath>
#include <string_view>

#include "panel/shell/language_dictionary.h"
#include "panel/shell/main_handler.h"
#include "panel/shell/shell_host.h"
#include "panel/shell/user_settings.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/ix_skin_combo_box.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/skin/skin_dialog.h"
#include "platform/ui/afx_dialog.h"
#include "platform/ui/window_types.h"

namespace {

constexpr const char16_t* kAppSettingApply = u"Apply";

}  // namespace

int AppSliderToTransparency(float sliderValue) {
    // In double: the float value and 10 - value are exact there, and the
    // product with 70 divides by 9 without a rounding step in between.
    const double t = 10.0 - static_cast<double>(sliderValue);
    const double whole = std::trunc(t);
    if (whole > 1.1) return static_cast<int>(std::trunc(t * 70.0 / 9.0));
    return static_cast<int>(whole);
}

int AppTransparencyToSlider(int percent) {
    // Integer division cuts toward zero, as the whole part does; in 64 bits
    // a setting read from the file cannot overflow the product.
    return static_cast<int>(9 - static_cast<long long>(percent) * 9 / 70);
}

CAppSettingHandler::CAppSettingHandler() { name_ = u"AppSettingHandler"; }

CUserSettings* CAppSettingHandler::Settings() {
    IShellHost* host = GetShellHost();
    return host != nullptr ? host->Settings() : nullptr;
}

CxSkinDialog* CAppSettingHandler::OwnerMainWindow() const {
    if (window_ == nullptr) return nullptr;
    CWnd* dialog = window_->GetOwnerWnd();
    return dialog != nullptr ? dynamic_cast<CxSkinDialog*>(dialog->GetParent()) : nullptr;
}

CMainHandler* CAppSettingHandler::OwnerMainHandler() const {
    CxSkinDialog* main = OwnerMainWindow();
    return main != nullptr ? dynamic_cast<CMainHandler*>(main->GetAttachedHandler()) : nullptr;
}

bool CAppSettingHandler::IsElementEnabled(LPCWSTR name) {
    if (name != nullptr && std::u16string_view(name) == kAppSettingApply) return modified_ != 0;
    return true;
}

void CAppSettingHandler::EnableApply() {
    CxSkinCtrl* apply = FindControl(kAppSettingApply);
    if (apply == nullptr) return;
    apply->EnableWindow(IsElementEnabled(kAppSettingApply) ? TRUE : FALSE, FALSE);
    apply->Redraw(FALSE);
}

void CAppSettingHandler::MarkModified() {
    modified_ = 1;
    EnableApply();
}

void CAppSettingHandler::RefreshPage() {
    CUserSettings* settings = Settings();
    if (settings == nullptr) return;
    if (CxSkinCtrl* apply = FindControl(kAppSettingApply))
        apply->EnableWindow(IsElementEnabled(kAppSettingApply) ? TRUE : FALSE, FALSE);
    SelectAudioDevice();
    if (auto* tray = dynamic_cast<IxSkinButton*>(FindControl(u"SystemTray"))) {
        trayCheck_ = settings->systemTray;
        tray->SetCheck(trayCheck_ != 0 ? TRUE : FALSE, FALSE);
    }
    if (auto* slider = dynamic_cast<IxSkinSlider*>(FindControl(u"UITransparent"))) {
        keptTransparency_ = settings->uiTransparent;
        slider->SetPos(static_cast<float>(AppTransparencyToSlider(keptTransparency_)), FALSE);
    }
    if (FindControl(u"MultiLanguage") != nullptr) {
        currentLanguage_ = settings->multiLanguage;
        FillLanguages();
    }
    SelectSkin();
    if (auto* welcome = dynamic_cast<IxSkinButton*>(FindControl(u"DisableWelcomeMsg"))) {
        disableWelcomeCheck_ = settings->welcomeMsg == 0 ? 1 : 0;
        welcome->SetCheck(disableWelcomeCheck_ != 0 ? TRUE : FALSE, FALSE);
    }
}

void CAppSettingHandler::ShowSingleItem(LPCWSTR comboName, const std::u16string& text) {
    CxSkinCtrl* control = FindControl(comboName);
    auto* combo = dynamic_cast<IxSkinComboBox*>(control);
    if (combo == nullptr) return;
    if (combo->GetCount() == 0) {
        const int index = combo->AddString(text.c_str());
        if (index >= 0) combo->SetItemText(index, text.c_str());
    }
    combo->SetCurSel(0, TRUE);
    control->EnableWindow(FALSE, FALSE);
}

void CAppSettingHandler::SelectAudioDevice() {
    if (CUserSettings* settings = Settings()) ShowSingleItem(u"AudioDevice", settings->audioDevice);
}

void CAppSettingHandler::SelectSkin() {
    if (CUserSettings* settings = Settings()) ShowSingleItem(u"Skin", settings->skin);
}

void CAppSettingHandler::FillLanguages() {
    auto* combo = dynamic_cast<IxSkinComboBox*>(FindControl(u"MultiLanguage"));
    IShellHost* host = GetShellHost();
    if (combo == nullptr || host == nullptr || combo->GetCount() != 0) return;
    int current = -1;
    for (const char16_t* locale : kLanguageLocales) {
        const std::u16string name = host->GetLanguageString(locale);
        if (name.empty()) continue;
        const int index = combo->AddString(name.c_str());
        if (index < 0) continue;
        combo->SetItemText(index, locale);
        if (currentLanguage_ == locale) current = index;
    }
    if (current >= 0) combo->SetCurSel(current, TRUE);
}

void CAppSettingHandler::SelectionChanged(LPCWSTR, int) { MarkModified(); }

BOOL CAppSettingHandler::ValueChanged(LPCWSTR name, float value, BOOL) {
    MarkModified();
    if (name == nullptr || std::u16string_view(name) != u"UITransparent") return FALSE;
    const int percent = AppSliderToTransparency(value);
    ShowTransparency(percent);
    return TRUE;
}

void CAppSettingHandler::ShowTransparency(int percent) {
    if (CxSkinDialog* main = OwnerMainWindow()) main->SetTransparency(percent, TRUE);
    if (CUserSettings* settings = Settings()) settings->uiTransparent = percent;
}

void CAppSettingHandler::RestoreKeptTransparency() {
    if (modified_ != 0) ShowTransparency(keptTransparency_);
}

void CAppSettingHandler::StopSpeakerTest() { RestoreKeptTransparency(); }

void CAppSettingHandler::EndWith(int result) {
    if (window_ == nullptr) return;
    if (auto* dialog = dynamic_cast<CDialog*>(window_->GetOwnerWnd())) dialog->EndDialog(result);
}

BOOL CAppSettingHandler::Click(LPCWSTR name) {
    if (name == nullptr) return FALSE;
    const std::u16string_view button(name);
    if (button == u"BtnWinClose" || button == u"Cancel") {
        RestoreKeptTransparency();
        EndWith(IDCANCEL);
    } else if (button == u"OK") {
        // Applied, nothing is left to undo: the dialog base tells the
        // handler to put back its preview as the window goes, and an OK
        // still marked modified would lose the transparency it applied.
        if (modified_ != 0) ApplyAndKeep();
        EndWith(IDOK);
    } else if (button == kAppSettingApply) {
        ApplyAndKeep();
    } else if (button == u"SystemTray") {
        MarkModified();
        trayCheck_ = trayCheck_ != 0 ? 0 : 1;
    } else if (button == u"DisableWelcomeMsg") {
        MarkModified();
        disableWelcomeCheck_ = disableWelcomeCheck_ != 0 ? 0 : 1;
    } else {
        return FALSE;
    }
    return TRUE;
}

void CAppSettingHandler::ApplyAndKeep() {
    modified_ = 0;
    EnableApply();
    RunApplySequence();
    if (auto* slider = dynamic_cast<IxSkinSlider*>(FindControl(u"UITransparent")))
        keptTransparency_ = AppSliderToTransparency(std::trunc(slider->GetPos()));
}

void CAppSettingHandler::ApplySettings() {
    IShellHost* host = GetShellHost();
    CUserSettings* settings = Settings();
    auto* combo = dynamic_cast<IxSkinComboBox*>(FindControl(u"MultiLanguage"));
    const int selected = combo != nullptr ? combo->GetCurSel() : -1;
    const std::u16string chosen = selected >= 0 ? combo->GetItemText(selected) : std::u16string();
    // An item without a locale code is no language to load.
    if (host != nullptr && !chosen.empty() && chosen != currentLanguage_) {
        CxSkinDialog* mainWindow = OwnerMainWindow();
        CLayerWnd* main = mainWindow != nullptr ? mainWindow->GetRoot() : nullptr;
        RelabelWindow(window_, false);
        RelabelWindow(main, false);
        host->LoadLanguage(chosen);
        RelabelWindow(window_, true);
        RelabelWindow(main, true);
        if (CMainHandler* handler = OwnerMainHandler()) {
            handler->RelabelDeviceList();
            handler->RelabelStatusPanel();
            handler->ReloadPages();
        }
        if (window_ != nullptr) window_->Invalidate(TRUE);
        if (main != nullptr) main->Invalidate(TRUE);
        currentLanguage_ = chosen;
    }
    if (settings != nullptr) settings->multiLanguage = currentLanguage_;
}

void CAppSettingHandler::RunApplySequence() {
    ApplySettings();
    CUserSettings* settings = Settings();
    if (settings == nullptr) return;
    settings->SetSystemTray(trayCheck_);
    settings->welcomeMsg = disableWelcomeCheck_ == 0 ? 1 : 0;
    settings->Save();
}
