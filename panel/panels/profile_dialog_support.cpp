/*
 * Ties a profile dialog's window to its host dialog, the shell's translated message box and the
 * driver's default playback endpoint, falling back to null, IDCANCEL or an empty string when the
 * window, shell host or driver is absent.
 */
#include "panel/panels/profile_dialog_support.h"

#include "panel/device/driver_instance_interface.h"
#include "panel/framework/app_services.h"
#include "panel/shell/shell_host.h"
#include "panel/shell/ui_dialog.h"
#include "panel/skin/layer_wnd.h"
#include "platform/ui/file_api.h"
#include "platform/ui/find_file_api.h"

CUIDialog* ProfileHostDialog(CLayerWnd* window) {
    return window != nullptr ? dynamic_cast<CUIDialog*>(window->GetOwnerWnd()) : nullptr;
}

INT_PTR AskFromProfileDialog(CLayerWnd* window, LPCWSTR textKey, LPCWSTR titleKey, UINT style) {
    IShellHost* host = GetShellHost();
    // Without a shell host no question can be shown, and callers see a cancelled one.
    if (host == nullptr) return IDCANCEL;
    CWnd* owner = window != nullptr ? window->GetOwnerWnd() : nullptr;
    return host->MessageBox(owner != nullptr ? owner->m_hWnd : nullptr, host->GetLanguageString(textKey),
                            host->GetLanguageString(titleKey), style);
}

std::u16string DefaultRenderTypeName() {
    std::u16string type;
    if (IDriverInstance* driver = GetAppDriverInstance()) driver->GetDefaultRenderTypeName(type);
    return type;
}

