#include "panel/panels/prompt_handlers.h"

#include "panel/shell/shell_host.h"
#include "panel/shell/user_settings.h"
#include "panel/skin/layer_wnd.h"
#include "platform/ui/afx_dialog.h"
#include "platform/ui/window_types.h"

namespace {

constexpr PromptRow kWelcomePromptRow{u"BtnDisableWelcomeMsg", &CUserSettings::welcomeMsg};
// The prompt's flag lasts until the program ends: it is no key of the file.
constexpr PromptRow kEncPromptRow{u"BtnDisableENCPromptMsg", &CUserSettings::encPrompt};

}  // namespace

CWelcomeMsgHandler::CWelcomeMsgHandler() : CPromptMsgHandler(kWelcomePromptRow) {}
CENCPromptMsgHandler::CENCPromptMsgHandler() : CPromptMsgHandler(kEncPromptRow) {}

void CPromptMsgHandler::RefreshPage() {
    if (window_ != nullptr) window_->Invalidate(TRUE);
}

BOOL CPromptMsgHandler::Click(LPCWSTR name) {
    if (name == nullptr) return TRUE;
    const std::u16string_view clicked(name);
    if (clicked == u"BtnExit") {
        if (window_ != nullptr)
            if (auto* dialog = dynamic_cast<CDialog*>(window_->GetOwnerWnd())) dialog->EndDialog(IDCANCEL);
    } else if (clicked == row_.checkBox) {
        showFlag_ = showFlag_ != 0 ? 0 : 1;
        IShellHost* host = GetShellHost();
        if (CUserSettings* settings = host != nullptr ? host->Settings() : nullptr) {
            settings->*row_.flag = showFlag_;
            // A write that fails leaves the file as it was; the choice still
            // holds for this run and is written again at exit.
            settings->Save();
        }
    }
    return TRUE;
}
