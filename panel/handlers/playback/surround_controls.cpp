#include "panel/handlers/playback/surround_controls.h"

#include <string>

#include "panel/device/driver_instance_interface.h"
#include "panel/handlers/endpoint/speaker_images.h"
#include "panel/handlers/playback/effect_family.h"
#include "panel/handlers/playback/speaker_test.h"
#include "panel/shell/base_handler.h"
#include "panel/shell/main_window_messages.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/skin/skin_radio_button.h"

namespace surround_controls {
namespace {

constexpr effect_family::ValueType kSurroundValueType = effect_family::ValueType::IntegerOrBoolean;

}  // namespace

void SelectInGroup(CxSkinCtrl* control, BOOL redraw) {
    if (auto* radio = dynamic_cast<CxSkinRadioButton*>(control)) radio->CheckInGroup(redraw);
}

void RestoreRadio(CBaseHandler& page, const char16_t* property, std::span<const char16_t* const> buttons) {
    IDriverInstance* driver = CBaseHandler::GetAppDriverInstance();
    LONG value = 0;
    if (driver == nullptr || !effect_family::ReadStored(*driver, {property, kSurroundValueType}, value)) return;
    if (value >= 0 && static_cast<size_t>(value) < buttons.size()) SelectInGroup(page.FindControl(buttons[value]), TRUE);
}

int SetMode(CBaseHandler& page, const char16_t* property, int mode, int reportFlag) {
    if (!effect_family::WriteAndReport(page, {property, kSurroundValueType}, mode,
                                       {effect_family::ReportWhen::OnSuccess, reportFlag}))
        RestoreRadio(page, property, kModeButtons);
    return 0;
}

void ShowModeRadios(CBaseHandler& page, const char16_t* property, bool enabled) {
    IDriverInstance* driver = CBaseHandler::GetAppDriverInstance();
    LONG mode = 0;
    const bool read = driver != nullptr && effect_family::ReadStored(*driver, {property, kSurroundValueType}, mode);
    for (size_t value = 0; value < std::size(kModeButtons); ++value) {
        for (const char16_t* name : {kModeButtons[value], kModeLabels[value]}) {
            CxSkinCtrl* control = page.FindControl(name);
            if (control == nullptr) continue;
            if (!read) control->SetVisible(FALSE, TRUE);
            else control->EnableWindow(enabled ? TRUE : FALSE, FALSE);
        }
        if (read && mode == static_cast<LONG>(value)) SelectInGroup(page.FindControl(kModeButtons[value]), FALSE);
    }
}

bool ClickSpeakerTest(CBaseHandler& page, std::u16string_view name) {
    if (name == u"BtnSpeakerTest") {
        speaker_test::Toggle(page);
        return true;
    }
    for (std::u16string_view image : kSpeakerTestImages) {
        if (name != image) continue;
        speaker_test::PlayImage(page, std::u16string(image));
        return true;
    }
    return false;
}

int ToggleChannelCopy(CBaseHandler& page, int& state) {
    const int next = state != 0 ? 0 : 1;
    const effect_family::Property copy{u"Enable_Channel_COPY_LFX", kSurroundValueType};
    const bool taken = effect_family::WriteAndReport(page, copy, next, {effect_family::ReportWhen::OnSuccess, 1});
    if (taken) state = next;
    effect_family::SetCheck(page, u"ChannelCopy", state != 0, TRUE);
    return taken ? 1 : 0;
}

void OpenShownEndpointSettingPage(CBaseHandler& page) {
    IDriverInstance* driver = CBaseHandler::GetAppDriverInstance();
    CLayerWnd* window = page.GetAttachedWindow();
    if (driver == nullptr || window == nullptr) return;
    std::u16string typeName;
    driver->GetCurrentTypeName(typeName);
    window->PostMessageToOwner(kMsgOpenSettingPage, static_cast<WPARAM>(driver->EndpointTypeFromNamePrefix(typeName)), 0);
}

}  // namespace surround_controls
