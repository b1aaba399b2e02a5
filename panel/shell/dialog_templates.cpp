#include "panel/shell/dialog_templates.h"

#include "platform/kernel/machine.h"
#include "platform/ui/afx_dialog.h"
#include "platform/ui/icon_api.h"

namespace {

constexpr ui::DialogResource kTemplates[] = {
    {kMainDialogTemplate, WS_POPUP | WS_VISIBLE, WS_EX_APPWINDOW, {0, 0, 10, 10}},
    {kMessageBoxTemplate, WS_POPUP, 0, {0, 0, 10, 10}},
};
constexpr UINT kIcons[] = {kProgramIcon};

struct TemplatesRegistered {
    bool done = false;
};

}  // namespace

void RegisterShellDialogTemplates() {
    auto& registered = kernel::CurrentMachine().Get<TemplatesRegistered>();
    if (registered.done) return;
    registered.done = true;
    ui::RegisterDialogResources(kTemplates);
    ui::RegisterIconResources(kIcons);
    skin::RegisterPopupTemplate();
}
