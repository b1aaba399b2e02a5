/*
 * Runs the base volume page's handling first and then adds one step around it: clicks, slider
 * moves and text entries are followed by a sync of the main window's control, and S/PDIF refreshes
 * first set whether the channel controls are enabled.
 */
#include "panel/handlers/endpoint/simple_vol_handlers.h"

#include "panel/device/driver_instance_interface.h"
#include "panel/framework/app_services.h"
#include "panel/handlers/playback/effect_family.h"

namespace {

// The channel controls an S/PDIF page greys when it cannot show levels.
constexpr const char16_t* kSpdifChannelControls[] = {u"LeftChannel", u"RightChannel", u"Balance", u"LdB", u"RdB"};

}  // namespace

bool CMainOutputVolHandler::OnButtonClicked(const std::u16string& name) {
    CVolHandler::OnButtonClicked(name);
    SyncMainMuteButton();
    return true;
}

// The sync comes after the base call, so the main window's slider follows a level that has already
// been handled.
bool CMainOutputVolHandler::OnSliderChanged(const std::u16string& slider, float position) {
    CVolHandler::OnSliderChanged(slider, position);
    SyncMainVolumeSlider();
    return true;
}

bool CMainOutputVolHandler::OnTextBoxEnter(const std::u16string& box, const std::u16string& text) {
    CVolHandler::OnTextBoxEnter(box, text);
    SyncMainVolumeSlider();
    return true;
}

void CSPDIFInVolHandler::RefreshPage() {
    IAppServices* app = GetAppServices();
    if (app != nullptr && app->IsVistaOrLater() == FALSE)
        effect_family::EnableControls(*this, kSpdifChannelControls, false, FALSE);
    CVolHandler::RefreshPage();
}

// One read of the master decides for all five controls. With no driver or a failed read they are
// disabled; the value itself is not used here, since the base refresh shows the levels.
void CSPDIFOutVolHandler::RefreshPage() {
    IDriverInstance* driver = GetAppDriverInstance();
    float master = 0.0f;
    LONG parameter = -1;
    const bool read = driver != nullptr && driver->GetPropertyByType(4, u"VolumeScalarControl", &master, 2, 4,
                                                                     &parameter, 0, 4, TRUE, FALSE) == 0;
    effect_family::EnableControls(*this, kSpdifChannelControls, read, FALSE);
    CVolHandler::RefreshPage();
}

bool CSPDIFOutVolHandler::OnButtonClicked(const std::u16string& name) {
    CVolHandler::OnButtonClicked(name);
    SyncMainMuteButton();
    return true;
}
