// The services every page handler shares: lookups under the attached window,
// the main handler, content switching and the page requests it posts.
#include <string_view>

#include "panel/device/driver_instance_interface.h"
#include "panel/framework/app_services.h"
#include "panel/shell/base_handler.h"
#include "panel/shell/imain_handler.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/skin/skin_object.h"

namespace {

std::u16string FindNameById(CLayerWnd* container, int id) {
    for (CLayerWnd* child = container->GetFirstChild(); child != nullptr; child = container->GetNextChild(child)) {
        auto* control = dynamic_cast<CxSkinCtrl*>(child);
        if (control == nullptr) continue;
        if (control->IsContainer()) {
            if (std::u16string found = FindNameById(child, id); !found.empty()) return found;
        } else if (child->GetId() == id) {
            return control->GetName();
        }
    }
    return {};
}

void SetLayerVisible(CxSkinCtrl* control, bool visible) {
    if (control != nullptr) static_cast<CLayerWnd*>(control)->SetVisible(visible, FALSE);
}

}  // namespace

IMainHandler* CBaseHandler::GetMainHandler() const {
    if (window_ == nullptr) return nullptr;
    CxSkinObject* root = CxSkinObject::FromLayer(window_->GetRootLayer());
    return root != nullptr ? dynamic_cast<IMainHandler*>(root->GetAttachedHandler()) : nullptr;
}

IDriverInstance* CBaseHandler::GetAppDriverInstance() { return ::GetAppDriverInstance(); }

// A control already in the state is left alone: a slider redraws itself at
// every EnableWindow, changed or not, and a page refresh sets every control.
void CBaseHandler::SetControlState(LPCWSTR name, BOOL redraw) {
    CxSkinCtrl* control = FindControl(name);
    if (control == nullptr) return;
    const bool enabled = IsElementEnabled(name);
    if ((control->GetEnabledFlag() != FALSE) != enabled) control->EnableWindow(enabled ? TRUE : FALSE, redraw);
}

std::u16string CBaseHandler::FindControlNameById(int id) const {
    return window_ != nullptr ? FindNameById(window_, id) : std::u16string();
}

void CBaseHandler::ShowMainContent(bool show) {
    SetLayerVisible(FindControl(u"MainContent"), show);
    SetLayerVisible(FindControl(u"WarningContent"), !show);
}

void CBaseHandler::GreyMainContent(bool grey) {
    if (CxSkinCtrl* content = FindControl(u"GreyMainContent")) static_cast<CLayerWnd*>(content)->SetEnabled(!grey);
    SetLayerVisible(FindControl(u"WarningContent"), grey);
}

void CBaseHandler::OpenEndpointSettingPage() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr || window_ == nullptr) return;
    const LONG type = driver->EndpointTypeFromNamePrefix(name_);
    window_->PostMessageToOwner(kMsgOpenSettingPage, static_cast<WPARAM>(type), 0);
}

void CBaseHandler::OpenSurroundPage() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr || window_ == nullptr) return;
    std::u16string typeName;
    driver->GetCurrentTypeName(typeName);
    const LONG type = driver->EndpointTypeFromNamePrefix(typeName);
    window_->PostMessageToOwner(kMsgOpenSurroundPage, static_cast<WPARAM>(type), 0);
}
