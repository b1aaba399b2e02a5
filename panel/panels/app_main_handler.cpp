#include "panel/panels/app_main_handler.h"

#include "panel/shell/main_handler.h"
#include "panel/shell/main_window.h"
#include "panel/skin/skin_dialog.h"

CMainHandler* GetAppMainHandler() {
    auto* dialog = dynamic_cast<CxSkinDialog*>(GetMainWindow());
    return dialog != nullptr ? dynamic_cast<CMainHandler*>(dialog->GetAttachedHandler()) : nullptr;
}
