#include "panel/skin/popup_template.h"

#include "platform/ui/afx_dialog.h"

namespace skin {

void RegisterPopupTemplate() {
    static const ui::DialogResource kResources[] = {{kPopupTemplate, WS_POPUP, WS_EX_TOOLWINDOW, {0, 0, 0, 0}}};
    ui::RegisterDialogResources(kResources);
}

}  // namespace skin
