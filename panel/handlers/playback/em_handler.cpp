/*
 * Runs an effect page with a master switch, three room buttons, an environment list and four
 * shortcut buttons for some of its environments. A click or a list choice is written straight to
 * the device; when the write is refused, the controls are set back from a fresh device read.
 * Refreshing reads through ReadEM, which also fills the cache that IsModified later compares with
 * the device. Environments are numbered from 1 and list items from 0, so each crossing between
 * them adds or subtracts 1.
 */
#include "panel/handlers/playback/em_handler.h"

#include <limits>
#include <string_view>

#include "panel/device/driver_instance_interface.h"
#include "panel/handlers/playback/effect_family.h"
#include "panel/shell/imain_handler.h"
#include "panel/skin/ix_skin_combo_box.h"
#include "panel/skin/layer_wnd.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/skin/skin_radio_button.h"

namespace {

using effect_family::Property;
using effect_family::ValueType;

constexpr Property kEMSwitch = {u"Enable_RFX_GFX", ValueType::IntegerOrBoolean};
constexpr Property kEMRoom = {u"RFX_ROOMSIZE", ValueType::IntegerOrBoolean};
constexpr Property kEMEnvironment = {u"RFX_ENVIRONMENT", ValueType::IntegerOrBoolean};
constexpr const char16_t* kEMSwitchButton = u"BtnEnableEM";
constexpr const char16_t* kEMList = u"EffectList";

// The room buttons, largest first as the page sets them; the value is the
// room's number on the device (0 small).
constexpr effect_family::RadioButton kEMRoomButtons[] = {
    {u"BtnLargeRoom", 2}, {u"BtnMediumRoom", 1}, {u"BtnSmallRoom", 0}};
// The shortcut buttons with their environments (list item + 1): bathroom,
// concert hall, underwater and psychotic in the list's order of presets.
constexpr effect_family::RadioButton kEMShortcuts[] = {
    {u"BtnUnderWater", 23}, {u"BtnPsychotic", 26}, {u"BtnBathroom", 4}, {u"BtnConcertHall", 8}};

constexpr effect_family::Report kEMReported = {effect_family::ReportWhen::OnSuccess, 0};

// A read kept in the cache; 0 when it fails.
LONG ReadEM(const Property& property, bool* read = nullptr) {
    // A returned 0 may be a real value or a failure. Callers that restore controls pass `read` to
    // tell them apart, since 0 is also the number of the small room.
    IDriverInstance* driver = CBaseHandler::GetAppDriverInstance();
    LONG value = 0;
    const bool ok = driver != nullptr && effect_family::ReadStored(*driver, property, value);
    if (read != nullptr) *read = ok;
    return ok ? value : 0;
}

void SelectEMRadio(CBaseHandler& page, const char16_t* name, BOOL redraw) {
    if (auto* radio = dynamic_cast<CxSkinRadioButton*>(page.FindControl(name))) radio->CheckInGroup(redraw);
}

}  // namespace

bool CEMHandler::IsElementEnabled(LPCWSTR name) {
    // The switch button stays enabled while the effect is off, or the user could not turn it on
    // again. The other names follow the switch as the device reports it now.
    if (name != nullptr && std::u16string_view(name) == kEMSwitchButton) return true;
    return ReadEM(kEMSwitch) != 0;
}

void CEMHandler::ShowEnvironment(LONG environment, BOOL redraw) {
    // Environment 4 selects item 3 and the BtnBathroom shortcut, and clears the other three;
    // environment 5 selects item 4 and clears all four. A failed read passed on as 0 asks for item
    // -1 and matches no shortcut.
    if (auto* list = dynamic_cast<IxSkinComboBox*>(FindControl(kEMList))) list->SetCurSel(environment - 1, redraw);
    for (const effect_family::RadioButton& shortcut : kEMShortcuts) {
        if (shortcut.value == environment) SelectEMRadio(*this, shortcut.button, redraw);
        else effect_family::SetCheck(*this, shortcut.button, false, redraw);
    }
}

void CEMHandler::UpdateControls(bool syncChecks, BOOL redraw) {
    // Enable passes false for syncChecks because it has already set the switch button, and a
    // toggle does not alter the room. The list and shortcuts are set in either case.
    if (syncChecks && FindControl(kEMSwitchButton) != nullptr)
        effect_family::SetCheck(*this, kEMSwitchButton, ReadEM(kEMSwitch) != 0, FALSE);
    const LONG room = ReadEM(kEMRoom);
    for (const effect_family::RadioButton& button : kEMRoomButtons) {
        SetControlState(button.button, FALSE);
        if (syncChecks && button.value == room) SelectEMRadio(*this, button.button, FALSE);
    }
    for (const char16_t* name : {u"TextRoomSize", u"EM_Logo", kEMList}) SetControlState(name, FALSE);
    const LONG environment = ReadEM(kEMEnvironment);
    effect_family::SetVisible(FindControl(u"BtnEffectInCombox"), IsElementVisible(u"BtnEffectInCombox"), FALSE);
    SetControlState(u"TextEM", FALSE);
    for (const effect_family::RadioButton& shortcut : kEMShortcuts) SetControlState(shortcut.button, FALSE);
    ShowEnvironment(environment, FALSE);
    // The controls above are changed without redrawing, so one invalidation repaints them
    // together.
    if (redraw && window_ != nullptr) window_->Invalidate(FALSE);
}

void CEMHandler::RefreshPage() {
    UpdateControls(true, FALSE);
    if (window_ != nullptr) window_->Invalidate(FALSE);
}

int CEMHandler::Enable() {
    const LONG read = ReadEM(kEMSwitch);
    // Any nonzero value turns to 0. A failed read counts as off, so the click then tries to switch
    // on.
    const LONG next = read == 0 ? 1 : 0;
    // Reporting is held back with Never because the main handler is told below, after the controls
    // show the new state.
    if (!effect_family::WriteAndReport(*this, kEMSwitch, next, {effect_family::ReportWhen::Never, 0})) {
        // The button flipped itself on the click: it shows the device's
        // switch again, which still runs when a switch-off was refused.
        effect_family::SetCheck(*this, kEMSwitchButton, read != 0, TRUE);
        return 1;
    }
    effect_family::SetCheck(*this, kEMSwitchButton, next != 0, FALSE);
    // Comes after the write, since IsElementEnabled takes its answer from the device's switch.
    UpdateControls(false, TRUE);
    if (IMainHandler* main = GetMainHandler()) main->UpdateStatus(kEMSwitch.name, 1);
    return 1;
}

void CEMHandler::SetEnvironment(int environment) { WriteEnvironment(environment); }

// A refused environment shows the device's one again in the list and on the
// shortcuts, as a refused room does on the room buttons.
bool CEMHandler::WriteEnvironment(LONG environment) {
    if (effect_family::WriteAndReport(*this, kEMEnvironment, environment, kEMReported)) return true;
    bool read = false;
    const LONG shown = ReadEM(kEMEnvironment, &read);
    // When the device cannot be read either, the controls stay as they are rather than show a
    // made-up 0.
    if (read) ShowEnvironment(shown, TRUE);
    return false;
}

void CEMHandler::SetRoomSize(int room) {
    if (effect_family::WriteAndReport(*this, kEMRoom, room, kEMReported)) return;
    bool read = false;
    const LONG shown = ReadEM(kEMRoom, &read);
    if (!read) return;
    // Selects the button of the room still in force: if large was clicked and refused while the
    // device holds 1, BtnMediumRoom is selected again.
    for (const effect_family::RadioButton& button : kEMRoomButtons)
        if (button.value == shown) SelectEMRadio(*this, button.button, TRUE);
}

BOOL CEMHandler::Click(LPCWSTR name) {
    // A null name becomes the empty text, which matches no button, so the click is answered
    // without any write.
    const std::u16string_view button = name != nullptr ? name : u"";
    if (button == kEMSwitchButton) {
        Enable();
    } else if (const std::optional<LONG> room = effect_family::RadioValueOf(kEMRoomButtons, button)) {
        SetRoomSize(*room);
    } else if (const std::optional<LONG> environment = effect_family::RadioValueOf(kEMShortcuts, button)) {
        // The list moves before the write: BtnConcertHall, environment 8, selects item 7 at once.
        // If the device refuses, WriteEnvironment puts list and shortcuts back.
        if (auto* list = dynamic_cast<IxSkinComboBox*>(FindControl(kEMList))) list->SetCurSel(*environment - 1, TRUE);
        SetEnvironment(*environment);
    }
    return TRUE;
}

void CEMHandler::SelectionChanged(LPCWSTR /*name*/, int index) {
    // No item chosen (or none that could be numbered): nothing to write.
    if (index < 0 || index == std::numeric_limits<int>::max()) return;
    const LONG environment = index + 1;
    if (!WriteEnvironment(environment)) return;
    // All shortcuts are cleared before the matching one is checked, so two are not shown checked
    // together. Index 22 gives environment 23 and checks BtnUnderWater; index 4 gives 5, which has
    // no shortcut, and leaves them all clear.
    for (const effect_family::RadioButton& shortcut : kEMShortcuts) effect_family::SetCheck(*this, shortcut.button, false, TRUE);
    for (const effect_family::RadioButton& shortcut : kEMShortcuts)
        if (shortcut.value == environment) effect_family::SetCheck(*this, shortcut.button, true, TRUE);
}

bool CEMHandler::IsModified() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return false;
    // The switch must stay first, because the master-off gate looks at the first entry. While it
    // is 0 on the device and in the cache, a changed room or environment does not count as a
    // change.
    const Property watched[] = {kEMSwitch, kEMRoom, kEMEnvironment};
    return effect_family::DiffersFromCache(*driver, watched, {.stopWhenMasterOff = true});
}

void CEMHandler::InitEndpointDefaults(LONG endpointType) {
    // Switch off, small room and the first list item. The switch is also the probe, so an endpoint
    // that answers for it, even with 0, keeps its room and environment as they are.
    const effect_family::DefaultValue defaults[] = {{kEMSwitch, 0}, {kEMRoom, 0}, {kEMEnvironment, 1}};
    effect_family::WriteDefaultsWhenUnread(endpointType, kEMSwitch, defaults);
}
