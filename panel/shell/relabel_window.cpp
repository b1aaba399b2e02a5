// Re-labelling after a language change. A switch runs RelabelWindow with
// toText clear under the old dictionary (texts back to their keys), loads
// the new dictionary, and runs it again with toText set.
#include "panel/shell/base_handler.h"
#include "panel/shell/shell_host.h"
#include "panel/skin/skin_button.h"
#include "panel/skin/skin_ctrl.h"

namespace {

void RelabelControl(CxSkinCtrl& control, bool toText) {
    IShellHost* host = GetShellHost();
    if (control.GetTranslateText() && !control.GetText().empty()) {
        const std::u16string text = TranslateTextEntry(control.GetText(), toText);
        if (!text.empty()) {
            control.SetText(text.c_str());
            if (toText && control.GetSizeToText()) control.AutoSizeToText();
        }
    }
    if (toText && host != nullptr && !control.GetToolTipText().empty()) {
        // The key the markup named, when it named one: the text shown now
        // is in the old language.
        const std::u16string key = control.GetToolTipKey().empty() ? control.GetToolTipText() : control.GetToolTipKey();
        const std::u16string tip = host->TranslateText(key);
        control.UpdateToolTipText(tip.c_str());
        control.SetToolTip(tip.c_str());
    }
    auto* button = dynamic_cast<CxSkinButton*>(&control);
    if (button != nullptr && !button->GetCheckToolTip().empty()) {
        const std::u16string tip = TranslateTextEntry(button->GetCheckToolTip(), toText);
        if (!tip.empty()) {
            button->SetCheckToolTip(tip.c_str());
            if (toText && button->GetState()) control.UpdateToolTipText(tip.c_str());
        }
    }
}

}  // namespace

std::u16string TranslateTextEntry(const std::u16string& text, bool toText) {
    IShellHost* host = GetShellHost();
    if (host == nullptr) return {};
    return toText ? host->GetLanguageString(text) : host->FindLanguageKey(text);
}

void RelabelWindow(CLayerWnd* window, bool toText) {
    if (window == nullptr) return;
    for (CLayerWnd* child = window->GetFirstChild(); child != nullptr; child = window->GetNextChild(child)) {
        auto* control = dynamic_cast<CxSkinCtrl*>(child);
        if (control == nullptr) continue;
        if (control->IsContainer()) RelabelWindow(child, toText);
        else RelabelControl(*control, toText);
    }
}
