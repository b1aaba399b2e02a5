/*
 * Refreshes the line-in and microphone volume pages around the steps of the volume base. A refresh
 * first settles the AA group, which decides where the main group stands, and the base's own
 * refresh comes last. The microphone page puts two steps between them: the balance is locked or
 * freed according to the effects the device supports and runs, then the level of each channel is
 * probed to detect a mono microphone. The driver instance is fetched anew in each step and may be
 * absent.
 */
#include "panel/handlers/endpoint/capture_vol_handlers.h"

#include "panel/device/driver_instance_interface.h"
#include "panel/handlers/playback/effect_family.h"
#include "panel/skin/layer_wnd.h"
#include "panel/skin/skin_ctrl.h"

namespace {

// The effects that need both microphone channels equal, in the order they
// are asked: the feature (always by its "MicIn" name, on the DesktopMic page
// too) and its switch on the current endpoint.
struct BalanceLockRow {
    const char16_t* feature;
    effect_family::Property enable;
};
constexpr BalanceLockRow kMicBalanceLocks[] = {
    {u"MicInAEC", {u"Enable_AEC_LFX", effect_family::ValueType::Integer}},
    {u"MicInBeamForming", {u"Enable_MICARRAY_LFX", effect_family::ValueType::Integer}},
    {u"MicInNoiseReduction", {u"Enable_NOISEREDUCTION_LFX", effect_family::ValueType::Integer}},
};
// The change test's order.
constexpr effect_family::Property kMicEffectSwitches[] = {
    {u"Enable_NOISEREDUCTION_LFX", effect_family::ValueType::Integer},
    {u"Enable_MICARRAY_LFX", effect_family::ValueType::Integer},
    {u"Enable_AEC_LFX", effect_family::ValueType::Integer},
};

// The mono layout, in order: hidden (no point) or moved to the point.
struct MonoPlaceRow {
    const char16_t* control;
    bool hidden;
    int x, y;
};
constexpr MonoPlaceRow kMicMonoLayout[] = {
    {u"RightChannel", true, 0, 0}, {u"RdB", true, 0, 0},        {u"Balance", true, 0, 0},
    {u"LeftTB", true, 0, 0},       {u"RightTB", true, 0, 0},    {u"AARight", true, 0, 0},
    {u"AARdB", true, 0, 0},        {u"AABalance", true, 0, 0},  {u"AALeftTB", true, 0, 0},
    {u"AARightTB", true, 0, 0},    {u"LeftChannel", false, 90, 31}, {u"LdB", false, 85, 251},
    {u"Mute", false, 95, 275},     {u"dBTB", false, 129, 255},  {u"AALeft", false, 90, 31},
    {u"AALdB", false, 85, 251},    {u"AAMute", false, 95, 275}, {u"AAdBTB", false, 129, 255},
};

// Reads the level from the device, not the cache. Only success or failure matters to the mono
// test, so the value itself goes unused there.
bool ReadMicLevel(IDriverInstance& driver, LONG channel, float& value) {
    return driver.GetProperty(u"VolumeControl", &value, 2, 4, &channel, 0, 4, TRUE, FALSE) == 0;
}

}  // namespace

// Null for a missing control and for one that sits directly on the page, so a caller can never
// hide or move the whole page by mistake.
CLayerWnd* CCaptureVolHandler::GroupOf(const char16_t* slider) const {
    CxSkinCtrl* control = FindControl(slider);
    CLayerWnd* group = control != nullptr ? control->GetParent() : nullptr;
    return group != window_ ? group : nullptr;
}

void CCaptureVolHandler::LayOutAAGroup() {
    CLayerWnd* mainGroup = GroupOf(u"LeftChannel");
    CLayerWnd* aaGroup = GroupOf(u"AALeft");
    // Measured once, before anything here has moved the main group. Measuring again after a move
    // would add the shift to a place already shifted.
    if (!layoutSaved_ && mainGroup != nullptr && aaGroup != nullptr) {
        mainGroup->GetRect(&savedMain_);
        RECT aa{};
        aaGroup->GetRect(&aa);
        // With the main group at left 100 and the AA group at left 300 the shift is 100, so the
        // main group alone stands at 200.
        aaShift_ = (aa.left - savedMain_.left) / 2;
        layoutSaved_ = true;
    }
    IDriverInstance* driver = GetAppDriverInstance();
    const bool supported = driver != nullptr && driver->IsFeatureSupported(u"AAVolumeControl") != 0;
    // Compared before SetVisible below, since afterwards the group's visibility would already
    // match and no change would be seen.
    aaVisibilityChanged_ = aaGroup != nullptr && (aaGroup->IsVisible() != FALSE) != supported;
    if (aaGroup != nullptr) aaGroup->SetVisible(supported ? TRUE : FALSE, FALSE);
    if (supported) {
        effect_family::SetCheck(*this, u"AAMute", GetMute(u"AAMute"), FALSE);
        effect_family::SetCheck(*this, u"AABalance", GetBalance(u"AABalance"), FALSE);
        UpdateChannel(u"AALeft");
        UpdateChannel(u"AARight");
        // Hidden whenever the AA set is supported; this method does not show it again.
        if (CxSkinCtrl* listen = FindControl(u"ListenToDevice")) listen->SetVisible(FALSE, TRUE);
    }
    // With the visibility unchanged the main group already stands where it belongs.
    if (!aaVisibilityChanged_ || !layoutSaved_ || mainGroup == nullptr) return;
    // Starts from the saved place rather than the current one, so repeated changes never
    // accumulate. With the AA set supported this is the markup's place again.
    RECT place = savedMain_;
    if (!supported) {
        place.left += aaShift_;
        place.right += aaShift_;
    }
    mainGroup->SetRect(place, FALSE);
}

void CLineInVolHandler::RefreshPage() {
    LayOutAAGroup();
    CVolHandler::RefreshPage();
}

// Used only when the device lacks "MicInENC"; RefreshPage handles that case with a fixed lock.
void CMicrophoneVolHandler::UpdateBalanceLock() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return;
    LONG state = 0;
    for (const BalanceLockRow& row : kMicBalanceLocks) {
        // The first effect with a non-zero switch decides, and later ones are not asked.
        // Unsupported effects are skipped and leave the state at 0.
        if (state != 0) break;
        if (driver->IsFeatureSupported(row.feature) != 0) state = effect_family::ReadStoredOr(*driver, row.enable, 0);
    }
    if (CxSkinCtrl* balance = FindControl(u"Balance")) {
        // Any non-zero state greys the control, but only exactly 1 goes on to link the channels
        // below.
        balance->EnableWindow(state == 0 ? TRUE : FALSE, FALSE);
        // Applies the stored balance again, so the page follows it before an active effect
        // overrides it.
        SetBalance(u"Balance", GetBalance(u"Balance"));
    }
    if (state != 1) return;
    SetBalance(u"Balance", true);
    // A left level that cannot be read is not copied as 0.
    float left = 0.0f;
    // Channel 0 is the left one; its scalar level is then written to channel 1.
    LONG channel = 0;
    if (driver->GetProperty(u"VolumeScalarControl", &left, 2, 4, &channel, 0, 4, TRUE, FALSE) == 0)
        SetVolumeScalar(u"RightChannel", 1, left);
}

void CMicrophoneVolHandler::UpdateChannelLayout() {
    IDriverInstance* driver = GetAppDriverInstance();
    float level = 0.0f;
    // Mono only when the left channel answers and the right does not: a
    // microphone that answers neither tells nothing of its channels.
    if (driver != nullptr && ReadMicLevel(*driver, 0, level) && !ReadMicLevel(*driver, 1, level)) ShowMonoLayout();
}

// Names absent from the markup are skipped, so one table serves pages with and without the AA
// controls.
void CMicrophoneVolHandler::ShowMonoLayout() {
    for (const MonoPlaceRow& row : kMicMonoLayout) {
        CxSkinCtrl* control = FindControl(row.control);
        if (control == nullptr) continue;
        if (row.hidden) control->SetVisible(FALSE, TRUE);
        else control->MoveTo(row.x, row.y);
    }
}

void CMicrophoneVolHandler::RefreshPage() {
    LayOutAAGroup();
    IDriverInstance* driver = GetAppDriverInstance();
    // With this feature the channels stay linked whatever the effect switches say, so they are not
    // consulted. The balance is written only when it is not yet set, which spares a device write
    // on each refresh.
    if (driver != nullptr && driver->IsFeatureSupported(u"MicInENC") != 0) {
        if (CxSkinCtrl* balance = FindControl(u"Balance")) {
            balance->EnableWindow(FALSE, FALSE);
            if (!GetBalance(u"Balance")) SetBalance(u"Balance", true);
        }
    } else {
        UpdateBalanceLock();
    }
    UpdateChannelLayout();
    CVolHandler::RefreshPage();
}

bool CMicrophoneVolHandler::IsModified() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return false;
    // The base's test runs only when none of the three switches differs.
    return effect_family::DiffersFromCache(*driver, kMicEffectSwitches, {}) || CVolHandler::IsModified();
}
