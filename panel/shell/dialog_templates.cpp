#include "panel/shell/dialog_templates.h"

#include "panel/shell/main_window_messages.h"
#include "platform/ui/afx_dialog.h"
#include "platform/ui/icon_api.h"

namespace {

constexpr UINT kMessageBoxTemplate = 200;
constexpr UINT kProgramIcon = 128;

constexpr ui::DialogResource kTemplates[] = {
    {kMainDialogTemplate, WS_POPUP | WS_VISIBLE, WS_EX_APPWINDOW, {0, 0, 10, 10}},
    {kMessageBoxTemplate, WS_POPUP, 0, {0, 0, 10, 10}},
    {kPopupDialogTemplate, WS_POPUP | DS_SYSMODAL, 0, {0, 0, 10, 10}},
};
constexpr UINT kIcons[] = {kProgramIcon};

struct TemplatesRegistered {
    bool done = false;
};

}  // namespace

void RegisterLumivaneDialogTemplates() {
    auto& registered = kernel::CurrentMachine().Get<TemplatesRegistered>();
    if (registered.done) return;
    registered.done = true;
    ui::RegisterDialogResources(kTemplates);
    ui::RegisterIconResources(kIcons);
}
