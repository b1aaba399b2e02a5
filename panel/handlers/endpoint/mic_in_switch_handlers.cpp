/*
 * Supplies the rows and shared steps behind the microphone switch pages, plus the beam forming
 * page itself. The templated pages read the device through ReadSwitchShown, draw with
 * ShowSwitchPage, write with WriteSwitch and then report, so a row's strings are what tells one
 * page from another. Beam forming uses the same helpers with a row of its own but keeps the raw
 * value in its instance. A click there writes first and reports only after success, and either way
 * it ends in a refresh from the device.
 */
#include "panel/device/driver_instance_interface.h"
#include "panel/framework/app_services.h"
#include "panel/handlers/endpoint/mic_in_handlers.h"
#include "panel/handlers/playback/effect_family.h"
#include "panel/shell/imain_handler.h"
#include "panel/skin/layer_wnd.h"
#include "panel/skin/skin_ctrl.h"

const MicSwitchRow MicAECTraits::kRow = {u"MicInAECHandler", u"Enable_AEC_LFX", u"BtnEnableAEC", u"Diagram_AECOn",
                                         u"Diagram_AECOff", nullptr, nullptr, true};
const MicSwitchRow MicENCTraits::kRow = {u"MicInENCHandler", u"Enable_ENC_LFX", u"BtnEnableENC", u"Diagram_ENCOn",
                                         u"Diagram_ENCOff", u"MicInENC_Logo_Image", nullptr, false};
const MicSwitchRow MicNoiseReductionTraits::kRow = {u"MicInNoiseReductionHandler", u"Enable_NOISEREDUCTION_LFX",
                                                    u"BtnEnableNR", u"Diagram_NROn", u"Diagram_NROff", nullptr,
                                                    u"NR_Logo", false};

namespace {

// Both logo names are null, so the two logo steps of ShowSwitchPage do nothing for this page.
constexpr MicSwitchRow kBeamFormingRow = {u"MicInBeamForming", u"Enable_MICARRAY_LFX", u"BtnEnableBeamForming",
                                          u"Diagram_BEAMOn", u"Diagram_BEAMOff", nullptr, nullptr, true};

effect_family::Property SwitchProperty(const MicSwitchRow& row) {
    return {row.property, effect_family::ValueType::Integer};
}

void EnableLogo(CBaseHandler& page, const char16_t* logo, bool on) {
    if (logo == nullptr) return;
    if (CxSkinCtrl* control = page.FindControl(logo)) control->EnableWindow(on ? TRUE : FALSE, FALSE);
}

}  // namespace

namespace mic_switch {

// Any non-zero value collapses to 1, so a device value of 2 gives 1 here, while beam forming keeps
// the 2 in its member.
int ReadSwitchShown(const MicSwitchRow& row) {
    IDriverInstance* driver = CBaseHandler::GetAppDriverInstance();
    LONG value = 0;
    if (driver == nullptr || !effect_family::ReadStored(*driver, SwitchProperty(row), value)) return 0;
    return value != 0 ? 1 : 0;
}

// Each control is changed without a redraw of its own; the single Invalidate at the end paints
// them together.
void ShowSwitchPage(CBaseHandler& page, const MicSwitchRow& row, int shown) {
    const bool on = shown != 0;
    effect_family::SetCheck(page, row.button, on, FALSE);
    EnableLogo(page, row.logoBeforeDiagrams, on);
    effect_family::SetVisible(page.FindControl(row.diagramOn), on, FALSE);
    effect_family::SetVisible(page.FindControl(row.diagramOff), !on, FALSE);
    EnableLogo(page, row.logoAfterDiagrams, on);
    if (CLayerWnd* window = page.GetAttachedWindow()) window->Invalidate(FALSE);
}

// Without a driver the write counts as refused, so callers need only the one failure path.
bool WriteSwitch(const MicSwitchRow& row, int value) {
    IDriverInstance* driver = CBaseHandler::GetAppDriverInstance();
    const LONG written = value;
    return driver != nullptr && driver->SetProperty(row.property, &written, 0, 4, nullptr, 0, 0) == 0;
}

// Without a driver there is nothing to compare, and the page counts as unmodified.
bool SwitchDiffersFromCache(const MicSwitchRow& row) {
    IDriverInstance* driver = CBaseHandler::GetAppDriverInstance();
    if (driver == nullptr) return false;
    const effect_family::Property properties[] = {SwitchProperty(row)};
    return effect_family::DiffersFromCache(*driver, properties, {});
}

void ReportSwitch(CBaseHandler& page, const MicSwitchRow& row) {
    if (IMainHandler* main = page.GetMainHandler()) main->UpdateStatus(row.property, 1);
}

// The switch stays as the device has it; only a switch without a value is
// written off.
void DefaultSwitchOff(LONG endpointType, const char16_t* property) {
    // The list's only entry serves twice: its property is the one tested for a value and the one
    // written.
    const effect_family::DefaultValue off[] = {{{property, effect_family::ValueType::Integer}, 0}};
    effect_family::WriteDefaultsWhenUnread(endpointType, off[0].property, off);
}

}  // namespace mic_switch

void CMicInBeamFormingHandler::RefreshPage() {
    IDriverInstance* driver = GetAppDriverInstance();
    LONG value = 0;
    // A failed read shows as off, whatever the call may have left in value.
    state_ = driver != nullptr && effect_family::ReadStored(*driver, SwitchProperty(kBeamFormingRow), value) ? value : 0;
    mic_switch::ShowSwitchPage(*this, kBeamFormingRow, state_ != 0 ? 1 : 0);
}

bool CMicInBeamFormingHandler::IsModified() { return mic_switch::SwitchDiffersFromCache(kBeamFormingRow); }

// A refused write leaves the box toggled by its own click: the page shows
// what the device kept instead, its member included.
BOOL CMicInBeamFormingHandler::Click(LPCWSTR) {
    // The next value comes from the member, not from a new read: 0 gives 1, while 1 or 2 gives 0.
    const LONG next = state_ == 0 ? 1 : 0;
    if (!mic_switch::WriteSwitch(kBeamFormingRow, next)) {
        RefreshPage();
        return TRUE;
    }
    state_ = next;
    mic_switch::ReportSwitch(*this, kBeamFormingRow);
    // Reached only after the switch-on was accepted, so a refused click leaves noise cancellation
    // as it was.
    if (next == 1) TurnOffENC();
    RefreshPage();
    return TRUE;
}

void CMicInBeamFormingHandler::InitEndpointDefaults(LONG endpointType) {
    mic_switch::DefaultSwitchOff(endpointType, kBeamFormingRow.property);
}
