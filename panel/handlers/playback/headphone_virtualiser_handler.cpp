/*
 * Runs two headphone virtualiser pages, a full one with two renderers and their rooms, and a
 * reduced one with a switch and a single room setting. Neither keeps a copy of the settings: a
 * click is mapped to a property value, written to the device, and the page is then redrawn from
 * what the device returns. On the full page a table decides what is shown and enabled, and the
 * stereo flag, its one piece of kept state here, must be set before that table is consulted. Both
 * pages share the switch button and the headphone room buttons.
 */
#include "panel/handlers/playback/headphone_virtualiser_handler.h"

#include <iterator>
#include <string_view>

#include "panel/device/driver_instance_interface.h"
#include "panel/handlers/playback/effect_family.h"
#include "panel/handlers/playback/virtualiser_access.h"
#include "panel/skin/skin_ctrl.h"

namespace {

using effect_family::IntegerProperty;
using effect_family::Property;

// The first four are device properties of the full page and the last two those of the reduced
// page. The switch button between them is a control name that both pages use.
constexpr const char16_t* kHpvsSwitch = u"Enable_DHDVS_LFX";
constexpr const char16_t* kHpvsUseHeadphone = u"DHDVS_USEDH";
constexpr const char16_t* kHpvsHeadphoneRoom = u"DH_Mode";
constexpr const char16_t* kHpvsSpeakerRoom = u"DVS_Mode";
constexpr const char16_t* kHpvsSwitchButton = u"BtnEnableDolbySurroundEffect";
constexpr const char16_t* kReducedSwitch = u"EnableVirtualSurroundEffect";
constexpr const char16_t* kReducedRoom = u"VirtualSurroundRoomSize";

// What a control's visibility hangs on: nothing, the stereo flag, or the
// renderer with (for a room image) the room that must be chosen.
enum class HpvsShownWhen { Always, Stereo, NotStereo, Headphone, HeadphoneRoom, Speaker, SpeakerRoom };
// `room` is compared only in the HeadphoneRoom and SpeakerRoom cases. In the other rows its 0 has
// no meaning.
struct HpvsControlRow {
    const char16_t* name;
    HpvsShownWhen shown;
    LONG room;     // for the room images
    bool inGroup;  // one of the renderer groups, enabled by the switch
};
// In the order the page visits them.
constexpr HpvsControlRow kHpvsControls[] = {
    {u"WarningContent", HpvsShownWhen::NotStereo, 0, false},
    {u"MainContent", HpvsShownWhen::Stereo, 0, false},
    {u"TitleDolbyHPVS", HpvsShownWhen::Always, 0, false},
    {u"TitleCheckDolbyHPVS", HpvsShownWhen::Always, 0, false},
    {kHpvsSwitchButton, HpvsShownWhen::Always, 0, false},
    {u"BtnEnableHP", HpvsShownWhen::Always, 0, true},
    {u"TitleCheckDolbyHP", HpvsShownWhen::Always, 0, true},
    {u"BtnEnableVS", HpvsShownWhen::Always, 0, true},
    {u"TitleCheckDolbyVS", HpvsShownWhen::Always, 0, true},
    {u"BSDHP", HpvsShownWhen::Headphone, 0, false},
    {u"LogoHP", HpvsShownWhen::Always, 0, true},
    {u"BtnHPDH1", HpvsShownWhen::Always, 0, true},
    {u"ImgHPDH1", HpvsShownWhen::HeadphoneRoom, 0, true},
    {u"BtnHPDH2", HpvsShownWhen::Always, 0, true},
    {u"ImgHPDH2", HpvsShownWhen::HeadphoneRoom, 1, true},
    {u"BtnHPDH3", HpvsShownWhen::Always, 0, true},
    {u"ImgHPDH3", HpvsShownWhen::HeadphoneRoom, 2, true},
    {u"BSDVS", HpvsShownWhen::Speaker, 0, false},
    {u"LogoVS", HpvsShownWhen::Always, 0, true},
    {u"BtnVSSmall", HpvsShownWhen::Always, 0, true},
    {u"BtnVSLarge", HpvsShownWhen::Always, 0, true},
    {u"ImgVSSmall", HpvsShownWhen::SpeakerRoom, 0, true},
    {u"ImgVSLarge", HpvsShownWhen::SpeakerRoom, 1, true},
};

// Gives null for a null name or one not in the table. IsElementVisible and IsElementEnabled then
// answer true, so an unlisted control is neither hidden nor disabled by these rules.
const HpvsControlRow* FindHpvsControl(LPCWSTR name) {
    if (name == nullptr) return nullptr;
    const std::u16string_view wanted(name);
    for (const HpvsControlRow& row : kHpvsControls)
        if (wanted == row.name) return &row;
    return nullptr;
}

// The index is the property's value.
constexpr effect_family::RadioButton kHpvsHeadphoneRooms[] = {{u"BtnHPDH1", 0}, {u"BtnHPDH2", 1}, {u"BtnHPDH3", 2}};
constexpr effect_family::RadioButton kHpvsSpeakerRooms[] = {{u"BtnVSSmall", 0}, {u"BtnVSLarge", 1}};
// The numbers are property values, not positions: the headphone button stands first but means 1.
constexpr effect_family::RadioButton kHpvsRenderers[] = {{u"BtnEnableHP", 1}, {u"BtnEnableVS", 0}};
// The position is the room value, so the order must agree with kHpvsHeadphoneRooms.
constexpr const char16_t* kReducedRoomImages[] = {u"ImgHPDH1", u"ImgHPDH2", u"ImgHPDH3"};

using virtualiser_access::ReadInteger;
using virtualiser_access::WriteInteger;

void InvalidateHpvsPage(CLayerWnd* window) {
    if (window != nullptr) window->Invalidate(FALSE);
}

}  // namespace

namespace virtual_switch {

// Only a value of exactly 1 is switched off: 1 becomes 0, while 0 or 2 becomes 1. This differs
// from the full page's Enable, which takes every nonzero value as on. The result is true when the
// write returns 0.
bool ToggleOnlyAtOne(const char16_t* property) {
    return WriteInteger(property, ReadInteger(property) == 1 ? 0 : 1) == 0;
}

}  // namespace virtual_switch

// --- The full page ---

void CDolbyHPVSHandler::RefreshPage() {
    IDriverInstance* driver = GetAppDriverInstance();
    // Without a driver the page counts as not stereo and takes the path that leaves the single
    // controls alone.
    const bool stereo = driver != nullptr && effect_family::ReadChannelCount(*driver) == 2;
    ShowMainContent(stereo);
    if (stereo) UpdateControlsWithStereo(true);
    else stereo_ = false;
    InvalidateHpvsPage(window_);
}

// Used after a write. It reads the channel count again, so a format changed since the last refresh
// is taken into account.
void CDolbyHPVSHandler::UpdateControls() {
    IDriverInstance* driver = GetAppDriverInstance();
    UpdateControlsWithStereo(driver != nullptr && effect_family::ReadChannelCount(*driver) == 2);
}

void CDolbyHPVSHandler::UpdateControlsWithStereo(bool stereo) {
    // Must come before the loop, since IsElementVisible answers the Stereo and NotStereo rows from
    // this member.
    stereo_ = stereo;
    for (const HpvsControlRow& row : kHpvsControls) {
        CxSkinCtrl* control = FindControl(row.name);
        if (control == nullptr) continue;
        const bool visible = IsElementVisible(row.name);
        control->SetVisible(visible ? TRUE : FALSE, FALSE);
        // A hidden control keeps its old enabling. That does no harm to the display, because the
        // pass that shows it again also sets its enabling.
        if (visible) control->EnableWindow(IsElementEnabled(row.name) ? TRUE : FALSE, FALSE);
    }
    effect_family::SetCheck(*this, kHpvsSwitchButton, ReadInteger(kHpvsSwitch) != 0, FALSE);
    effect_family::CheckRadioByValue(*this, kHpvsRenderers, ReadInteger(kHpvsUseHeadphone), FALSE);
    effect_family::CheckRadioByValue(*this, kHpvsSpeakerRooms, ReadInteger(kHpvsSpeakerRoom), FALSE);
    effect_family::CheckRadioByValue(*this, kHpvsHeadphoneRooms, ReadInteger(kHpvsHeadphoneRoom), FALSE);
}

// Decides from the device's present values, apart from the stereo flag. With headphone use at 1
// and headphone room at 1, ImgHPDH2 is shown, while ImgHPDH1, ImgHPDH3 and both speaker room
// images are hidden.
bool CDolbyHPVSHandler::IsElementVisible(LPCWSTR name) {
    const HpvsControlRow* row = FindHpvsControl(name);
    if (row == nullptr) return true;
    switch (row->shown) {
        case HpvsShownWhen::Always: return true;
        case HpvsShownWhen::Stereo: return stereo_;
        case HpvsShownWhen::NotStereo: return !stereo_;
        case HpvsShownWhen::Headphone: return ReadInteger(kHpvsUseHeadphone) == 1;
        case HpvsShownWhen::HeadphoneRoom:
            return ReadInteger(kHpvsUseHeadphone) == 1 && ReadInteger(kHpvsHeadphoneRoom) == row->room;
        case HpvsShownWhen::Speaker: return ReadInteger(kHpvsUseHeadphone) == 0;
        case HpvsShownWhen::SpeakerRoom:
            return ReadInteger(kHpvsUseHeadphone) == 0 && ReadInteger(kHpvsSpeakerRoom) == row->room;
    }
    return true;
}

// Only rows marked inGroup follow the switch. The switch button is not among them, otherwise it
// would be disabled with the effect and could not turn it on again.
bool CDolbyHPVSHandler::IsElementEnabled(LPCWSTR name) {
    const HpvsControlRow* row = FindHpvsControl(name);
    return row == nullptr || !row->inGroup || ReadInteger(kHpvsSwitch) != 0;
}

// A refused write shows what the device kept: the value read, not "off",
// since a refused switch-off leaves the effect running.
int CDolbyHPVSHandler::Enable() {
    const LONG read = ReadInteger(kHpvsSwitch);
    // Any nonzero value counts as on, so 2 is switched to 0.
    const LONG next = read == 0 ? 1 : 0;
    if (WriteInteger(kHpvsSwitch, next) != 0) {
        effect_family::SetCheck(*this, kHpvsSwitchButton, read != 0, TRUE);
        // Click passes this value on, so a refused write still counts as a handled click. Nothing
        // is reported in that case.
        return 1;
    }
    // Reached only after the device accepted the write, so a refused switch-on does not touch the
    // conflicting effects. It runs before UpdateControls, so the page is read after the conflicts
    // are dealt with.
    if (next == 1) TurnOffConflictsOfDolbyHPVS();
    UpdateControls();
    InvalidateHpvsPage(window_);
    virtualiser_access::Report(*this, kHpvsSwitch, 1);
    return 1;
}

// The write's answer is not consulted: the page shows the device's value
// afterwards either way.
int CDolbyHPVSHandler::WriteSetting(const char16_t* property, int value) {
    WriteInteger(property, value);
    UpdateControls();
    InvalidateHpvsPage(window_);
    virtualiser_access::Report(*this, property, 0);
    return 1;
}

int CDolbyHPVSHandler::SetUseDH(int useHeadphone) { return WriteSetting(kHpvsUseHeadphone, useHeadphone); }
int CDolbyHPVSHandler::SetDHMode(int room) { return WriteSetting(kHpvsHeadphoneRoom, room); }
int CDolbyHPVSHandler::SetVSMode(int room) { return WriteSetting(kHpvsSpeakerRoom, room); }

BOOL CDolbyHPVSHandler::Click(LPCWSTR name) {
    // A null pointer may not be given to string_view, so it is replaced by a name that matches no
    // button, and the click ends as unhandled.
    const std::u16string_view button = name != nullptr ? name : u"";
    if (button == u"ChannelsSetting") {
        OpenEndpointSettingPage();
        return TRUE;
    }
    if (button == kHpvsSwitchButton) return Enable();
    // The test is whether the button was found, not whether its value is nonzero: BtnEnableVS
    // yields 0 and still leads to SetUseDH(0).
    if (auto renderer = effect_family::RadioValueOf(kHpvsRenderers, button)) return SetUseDH(*renderer);
    if (auto room = effect_family::RadioValueOf(kHpvsSpeakerRooms, button)) return SetVSMode(*room);
    if (auto room = effect_family::RadioValueOf(kHpvsHeadphoneRooms, button)) return SetDHMode(*room);
    return FALSE;
}

bool CDolbyHPVSHandler::IsModified() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return false;
    // The switch stands first because stopWhenMasterOff treats it as the master: with it off,
    // differences in the rooms or the renderer do not count as changes.
    const Property properties[] = {IntegerProperty(kHpvsSwitch), IntegerProperty(kHpvsHeadphoneRoom),
                                   IntegerProperty(kHpvsSpeakerRoom), IntegerProperty(kHpvsUseHeadphone)};
    return effect_family::DiffersFromCache(*driver, properties, {.stopWhenMasterOff = true});
}

void CDolbyHPVSHandler::InitEndpointDefaults(LONG endpointType) {
    // An endpoint whose switch can be read keeps its settings. Otherwise the zeros stand for the
    // effect off, the speaker renderer, and the first room of each renderer, as in the radio
    // tables above.
    const effect_family::DefaultValue defaults[] = {
        {IntegerProperty(kHpvsSwitch), 0},
        {IntegerProperty(kHpvsHeadphoneRoom), 0},
        {IntegerProperty(kHpvsSpeakerRoom), 0},
        {IntegerProperty(kHpvsUseHeadphone), 0},
    };
    effect_family::WriteDefaultsWhenUnread(endpointType, IntegerProperty(kHpvsSwitch), defaults);
}

// --- The reduced page ---

void CVirtualDolbyHPVSHandler::RefreshPage() {
    // Uses the same test as ToggleOnlyAtOne, so what is shown agrees with what a click does: a
    // value of 2 shows as off, and the next click writes 1.
    const bool on = ReadInteger(kReducedSwitch) == 1;
    effect_family::SetCheck(*this, kHpvsSwitchButton, on, TRUE);
    static constexpr const char16_t* kFollowSwitch[] = {u"TitleCheckDolbyHPVS", u"BSDHP"};
    // Only the title and BSDHP follow the switch. The enabling of the room buttons is not changed
    // here.
    effect_family::EnableControls(*this, kFollowSwitch, on, FALSE);
    const LONG room = ReadInteger(kReducedRoom);
    effect_family::CheckRadioByValue(*this, kHpvsHeadphoneRooms, room, FALSE);
    // At most one image is visible. Room 1 shows ImgHPDH2, and a value outside 0 to 2 hides all
    // three.
    for (LONG image = 0; image < static_cast<LONG>(std::size(kReducedRoomImages)); ++image)
        effect_family::SetVisible(FindControl(kReducedRoomImages[image]), room == image, FALSE);
    InvalidateHpvsPage(window_);
}

int CVirtualDolbyHPVSHandler::Enable() {
    // The answer is not used, because RefreshPage reads the switch again and so shows the device's
    // value after a refused write too.
    virtual_switch::ToggleOnlyAtOne(kReducedSwitch);
    RefreshPage();
    virtualiser_access::Report(*this, kReducedSwitch, 1);
    return 1;
}

int CVirtualDolbyHPVSHandler::SetDHMode(int room) {
    WriteInteger(kReducedRoom, room);
    // Has to follow the write: the checked button and the image come from the value read back, not
    // from `room`.
    RefreshPage();
    virtualiser_access::Report(*this, kReducedRoom, 1);
    return 1;
}

// Knows the switch and the three headphone rooms. The renderer and speaker room buttons of the
// full page are not handled here and return FALSE.
BOOL CVirtualDolbyHPVSHandler::Click(LPCWSTR name) {
    const std::u16string_view button = name != nullptr ? name : u"";
    if (button == kHpvsSwitchButton) return Enable();
    if (auto room = effect_family::RadioValueOf(kHpvsHeadphoneRooms, button)) return SetDHMode(*room);
    return FALSE;
}
