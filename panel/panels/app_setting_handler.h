#pragma once
// CAppSettingHandler: the application settings dialog ("Dialog_AppSetting"),
// run modally over the main window. It changes the language, the main
// window's transparency, the tray icon and the welcome message of the
// settings record (section "Setting" of setting.ini) and shows the audio
// device and the skin. Choices live in the handler until Apply or OK; only
// the transparency is previewed at once, and leaving without applying puts
// back the one kept at the last fill or Apply. UI thread only.
#include <string>

#include "panel/shell/base_handler.h"

class CMainHandler;
class CxSkinDialog;
class CUserSettings;

class CAppSettingHandler : public CBaseHandler {
public:
    CAppSettingHandler();

    // Fills the dialog from the settings record; "Apply" starts disabled.
    void RefreshPage() override;
    // The main window closes this dialog from outside: as Cancel, without closing.
    void StopSpeakerTest() override;
    // "Apply" while modified; every other element always.
    bool IsElementEnabled(LPCWSTR name) override;
    BOOL Click(LPCWSTR name) override;
    // Any combo box: modified.
    void SelectionChanged(LPCWSTR name, int index) override;
    // Any slider: modified; "UITransparent" previews on the main window and
    // goes into the record at every step of a drag.
    BOOL ValueChanged(LPCWSTR name, float value, BOOL isFinal) override;

    void EnableApply();
    // The language step of applying: a new language relabels this dialog and
    // the main window, reloads the dictionary and rebuilds the pages.
    void ApplySettings();
    void FillLanguages();
    void SelectAudioDevice();
    void SelectSkin();

    int Modified() const { return modified_; }
    int KeptTransparency() const { return keptTransparency_; }
    const std::u16string& CurrentLanguage() const { return currentLanguage_; }
    int TrayCheck() const { return trayCheck_; }
    int DisableWelcomeCheck() const { return disableWelcomeCheck_; }

private:
    void MarkModified();
    void RestoreKeptTransparency();
    void RunApplySequence();
    // Apply: the sequence, and what it applied becomes the state to keep.
    void ApplyAndKeep();
    void ShowTransparency(int percent);
    void EndWith(int result);
    // The one item of a shown-only combo box, selected and disabled.
    void ShowSingleItem(LPCWSTR comboName, const std::u16string& text);
    // The main window this dialog belongs to, and its handler; none when the
    // dialog has no skinned owner (then only the dialog itself changes).
    CxSkinDialog* OwnerMainWindow() const;
    CMainHandler* OwnerMainHandler() const;
    static CUserSettings* Settings();

    int modified_ = 0;
    int keptTransparency_ = 10;
    std::u16string currentLanguage_ = u"zh-CN";
    int trayCheck_ = 1;
    int disableWelcomeCheck_ = 1;
};

// Slider value to transparency percent: t = 10 - value, and t's whole part
// above 1 gives the whole part of t x 70 / 9, else the whole part of t.
int AppSliderToTransparency(float sliderValue);
// Transparency percent to slider value: 9 - the whole part of p x 9 / 70,
// in integers, so 70 shows as 0 and 0 and 1 as 9.
int AppTransparencyToSlider(int percent);
