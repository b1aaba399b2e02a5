/*
 * Shows and changes the speaker levels, mute, balance and output jack, reading the device for what
 * it displays. A refresh records the original group positions once, finds the channel rows, reads
 * the channel count and places the groups before it fills in the controls, because the later steps
 * use that count and those rows. Slider moves and text entries write a level, then show the levels
 * as read back and sync the main window. The change test compares device values with cached ones
 * without storing what it reads.
 */
#include "panel/handlers/endpoint/speaker_vol_handler.h"

#include <cmath>
#include <cstring>

#include "panel/device/driver_instance_interface.h"
#include "panel/framework/value_compare.h"
#include "panel/handlers/playback/effect_family.h"
#include "panel/shell/imain_handler.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/ix_skin_text_box.h"
#include "panel/skin/layer_wnd.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/skin/skin_radio_button.h"

namespace {

// Channel rows start at this index of VolumedBTextTable, so page row k is table row 4 + k.
constexpr int kSpeakerFirstChannelRow = 4;
constexpr int kSpeakerMaxChannels = 8;
constexpr float kSpeakerScalarTolerance = 0.0019f;
constexpr float kSpeakerMasterdBTolerance = 0.0009f;
// A master this close to a limit is shown as it is, not clamped.
constexpr float kSpeakerNearLimit = 0.05f;

struct SpeakerGroupRow {
    const char16_t* group;
    const char16_t* balance;
};
// The order matters: channelCount_ / 2 groups are in use, counted from the front, and the same
// index selects the saved rectangle and the place in a layout row.
constexpr SpeakerGroupRow kSpeakerGroups[4] = {{u"FrontChannels", u"FrontBalance"},
                                               {u"RearChannels", u"RearBalance"},
                                               {u"CWChannels", u"CWBalance"},
                                               {u"SideChannels", u"SideBalance"}};

// How a channel count places the four groups: shown and moved right by
// (numerator x shift) / 2, hidden, or left as they are.
enum class GroupPlace { Hidden, Shown, Unchanged };
struct SpeakerLayoutRow {
    int channels;
    int halfShifts;  // the shift in halves of the group shift
    GroupPlace places[4];
};
// Each hidden group adds half a group shift, which keeps the shown groups centred. With a group
// shift of 100, two channels move the front group by 3 * 100 / 2 = 150, four move their groups by
// 100, six by 50 and eight by 0.
constexpr SpeakerLayoutRow kSpeakerLayouts[] = {
    {2, 3, {GroupPlace::Shown, GroupPlace::Hidden, GroupPlace::Hidden, GroupPlace::Hidden}},
    {4, 2, {GroupPlace::Shown, GroupPlace::Shown, GroupPlace::Hidden, GroupPlace::Hidden}},
    {6, 1, {GroupPlace::Shown, GroupPlace::Shown, GroupPlace::Shown, GroupPlace::Hidden}},
    {8, 0, {GroupPlace::Shown, GroupPlace::Shown, GroupPlace::Shown, GroupPlace::Shown}},
};
// Any other count: the front group where the markup put it, the others as
// the previous refresh left them.
constexpr SpeakerLayoutRow kSpeakerOtherLayout = {
    0, 0, {GroupPlace::Shown, GroupPlace::Unchanged, GroupPlace::Unchanged, GroupPlace::Unchanged}};

// The output jack's radio buttons by value.
constexpr effect_family::RadioButton kSpeakerJacks[] = {{u"BtnDeviceSpecificControlHP", 0},
                                                        {u"BtnDeviceSpecificControlRCA", 1}};

constexpr LONG kJackParameter = 0;

// The 16-bit channel count, signed as the device layer hands 2-byte values.
LONG ReadSpeakerChannelCount(IDriverInstance& driver, BOOL store, BOOL fromCache, bool& read) {
    LONG value = 0;
    read = driver.GetProperty(u"DevChannelNumControl", &value, 0, 2, nullptr, 0, 0, store, fromCache) == 0;
    int16_t count = 0;
    std::memcpy(&count, &value, sizeof(count));
    return count;
}

}  // namespace

// Parameter -1 addresses the master. value is written only after a successful, finite read, so a
// caller's initial value survives a failure. A successful read also updates the cache.
bool CSpeakerVolHandler::ReadMaster(bool scalar, float& value) {
    IDriverInstance* driver = GetAppDriverInstance();
    LONG parameter = -1;
    float read = 0.0f;
    if (driver == nullptr ||
        driver->GetProperty(scalar ? u"VolumeScalarControl" : u"VolumeControl", &read, 2, 4, &parameter, 0, 4, TRUE,
                            FALSE) != 0 ||
        !std::isfinite(read))
        return false;
    value = read;
    return true;
}

float CSpeakerVolHandler::ReadVolume(int channel, bool scalar) { return GetChannelVolume(u"", channel, scalar); }

float CSpeakerVolHandler::GetVolumeRange(bool max) { return GetVolumeLimit(u"", max); }

// Must run before ShowChannelGroups moves anything; RefreshPage guards it with layoutSaved_.
// Saving again later would take shifted positions as the originals, and the groups would drift
// further with each refresh.
void CSpeakerVolHandler::SaveChannelGroupLayout() {
    for (int i = 0; i < 4; ++i)
        if (CxSkinCtrl* group = FindControl(kSpeakerGroups[i].group)) group->GetRect(&savedGroups_[i]);
    // The side group is two places after the rear group, so half their distance is one group's
    // spacing: left edges at 100 and 300 give 100.
    groupShift_ = (savedGroups_[3].left - savedGroups_[1].left) / 2;
    layoutSaved_ = true;
}

void CSpeakerVolHandler::ShowChannelGroups() {
    if (IDriverInstance* driver = GetAppDriverInstance()) {
        bool read = false;
        // A failed read or a negative count also leaves channelCount_ as it was.
        const LONG count = ReadSpeakerChannelCount(*driver, TRUE, FALSE, read);
        // A count past the eight channels the page has keeps the last one.
        if (read && count >= 0 && count <= kSpeakerMaxChannels) channelCount_ = count;
    }
    // Stays in force for counts without a row of their own, such as 0, 1 or 3.
    const SpeakerLayoutRow* layout = &kSpeakerOtherLayout;
    for (const SpeakerLayoutRow& row : kSpeakerLayouts)
        if (row.channels == channelCount_) layout = &row;
    const int shift = layout->halfShifts * groupShift_ / 2;
    for (int i = 0; i < 4; ++i) {
        CxSkinCtrl* group = FindControl(kSpeakerGroups[i].group);
        if (group == nullptr || layout->places[i] == GroupPlace::Unchanged) continue;
        const bool shown = layout->places[i] == GroupPlace::Shown;
        group->SetVisible(shown ? TRUE : FALSE, FALSE);
        if (!shown) continue;
        // Starts from the saved rectangle, not the current one, so repeated refreshes put the
        // group in the same place.
        RECT place = savedGroups_[i];
        place.left += shift;
        place.right += shift;
        group->SetRect(place, FALSE);
    }
}

// Remembers which sliders exist and which channel each addresses, so that a drag, which updates
// the controls at every step, need not look this up again. RefreshPage renews it; the other users
// fill it only if it has not been taken yet.
void CSpeakerVolHandler::TakeChannelRows() {
    for (int k = 0; k < kRows; ++k) {
        const char16_t* slider = VolumedBTextTable[kSpeakerFirstChannelRow + k].slider;
        rowPresent_[k] = FindControl(slider) != nullptr;
        rowChannel_[k] = ChannelOf(slider);
    }
    rowsTaken_ = true;
}

void CSpeakerVolHandler::ShowText(const char16_t* name, const std::u16string& text, BOOL redraw) {
    auto* box = dynamic_cast<IxSkinTextBox*>(FindControl(name));
    // When redrawing, unchanged text is skipped to spare a repaint. Without redraw the text is set
    // regardless, and the caller sees to the painting. The cast also yields null for a control
    // that is not a text box.
    if (box == nullptr || (redraw && box->GetText() == text)) return;
    box->SetText(text.c_str(), redraw);
}

// Shows the master's text and the rows of the channels in use, but leaves the master slider to the
// callers. Redraw is passed on to each control, so a drag repaints single controls while a page
// refresh can paint once at the end.
void CSpeakerVolHandler::UpdateVolumeControls(const std::u16string& element, BOOL redraw) {
    if (!rowsTaken_) TakeChannelRows();
    const float master = ReadVolume(-1, false);
    // With a maximum of 0 dB, a master of -0.03 dB is within 0.05 of the limit and goes through
    // FormatdBText; -0.2 dB goes through FormatdB.
    const bool nearLimit = std::fabs(master - GetVolumeRange(true)) < kSpeakerNearLimit ||
                           std::fabs(master - GetVolumeRange(false)) < kSpeakerNearLimit;
    ShowText(u"MasterdB", nearLimit ? FormatdBText(master) : FormatdB(element, master), redraw);
    for (int k = 0; k < channelCount_; ++k) {
        const dBTextRow& row = VolumedBTextTable[kSpeakerFirstChannelRow + k];
        // A row whose slider the markup lacks addresses no channel.
        if (!rowPresent_[k]) continue;
        ShowText(row.dBText, FormatdB(row.slider, ReadVolume(rowChannel_[k], false)), redraw);
        // Scalars run in fractions and sliders in hundredths, so a channel at 0.5 puts its slider
        // at 50.
        if (auto* slider = dynamic_cast<IxSkinSlider*>(FindControl(row.slider)))
            slider->SetPos(ReadVolume(rowChannel_[k], true) * 100.0f, redraw);
    }
}

// A value that is neither 0 nor 1 matches no row and leaves the radio buttons as they are.
void CSpeakerVolHandler::CheckJack(LONG jack) {
    for (const effect_family::RadioButton& row : kSpeakerJacks)
        if (row.value == jack)
            if (auto* radio = dynamic_cast<CxSkinRadioButton*>(FindControl(row.button))) radio->CheckInGroup(FALSE);
}

void CSpeakerVolHandler::RefreshPage() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (!layoutSaved_) SaveChannelGroupLayout();
    TakeChannelRows();
    ShowChannelGroups();
    // Becomes true once the mute or the master has been read and shown. If neither could be, the
    // balance boxes below are left alone.
    bool controlSet = false;
    LONG mute = 0;
    if (driver != nullptr && FindControl(u"BtnMute") != nullptr &&
        effect_family::ReadStored(*driver, {u"MuteControl", effect_family::ValueType::Integer}, mute)) {
        effect_family::SetCheck(*this, u"BtnMute", mute != 0, FALSE);
        controlSet = true;
    }
    float master = 0.0f;
    if (FindControl(u"MasterVol") != nullptr && ReadMaster(true, master)) {
        SetSliderValue(u"MasterVol", master * 100.0f);
        UpdateVolumeControls(u"MasterVol");
        controlSet = true;
    }
    // Channels come in pairs, one pair to a group: a count of 6 updates the front, rear and CW
    // balances and skips the side one.
    for (int i = 0; i < channelCount_ / 2 && controlSet; ++i)
        if (FindControl(kSpeakerGroups[i].balance) != nullptr)
            effect_family::SetCheck(*this, kSpeakerGroups[i].balance, GetBalance(kSpeakerGroups[i].balance), FALSE);
    LONG jack = 0;
    if (driver != nullptr) {
        LONG parameter = kJackParameter;
        // A failed read falls back to 0, which checks the first jack button.
        if (driver->GetProperty(u"DeviceSpecificControl", &jack, 0, 4, &parameter, 0, 4, TRUE, FALSE) != 0) jack = 0;
    }
    for (const effect_family::RadioButton& row : kSpeakerJacks)
        if (CxSkinCtrl* button = FindControl(row.button))
            button->EnableWindow(IsElementEnabled(row.button) ? TRUE : FALSE, FALSE);
    CheckJack(jack);
    if (window_ != nullptr) window_->Invalidate(FALSE);
}

bool CSpeakerVolHandler::IsVolumeModified(const std::u16string& element, bool scalar) {
    IDriverInstance* driver = GetAppDriverInstance();
    return driver != nullptr && IsLevelModified(*driver, element == u"MasterVol" ? -1 : ChannelOf(element), scalar);
}

// Reads the level twice, from the device and then from the cache. Neither read stores its result:
// storing the device value would make the two equal and hide the change. The tolerance depends on
// the unit, as scalars and dB values differ in scale.
bool CSpeakerVolHandler::IsLevelModified(IDriverInstance& driver, LONG channel, bool scalar) {
    LONG parameter = channel;
    const char16_t* property = scalar ? u"VolumeScalarControl" : u"VolumeControl";
    float device = 0.0f, cached = 0.0f;
    driver.GetProperty(property, &device, 2, 4, &parameter, 0, 4, FALSE, FALSE);
    driver.GetProperty(property, &cached, 2, 4, &parameter, 0, 4, FALSE, TRUE);
    return !NearlyEqual(device, cached, scalar ? kSpeakerScalarTolerance : kSpeakerMasterdBTolerance);
}

// Stops at the first difference, testing the channel count, mute, master, channels and jack in
// that order. The master is compared in dB and the channels as scalars, each with its own
// tolerance.
bool CSpeakerVolHandler::IsModified() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return false;
    bool read = false;
    if (ReadSpeakerChannelCount(*driver, FALSE, FALSE, read) != ReadSpeakerChannelCount(*driver, FALSE, TRUE, read))
        return true;
    const effect_family::Property mute[] = {{u"MuteControl", effect_family::ValueType::Integer}};
    if (effect_family::DiffersFromCache(*driver, mute, {})) return true;
    if (IsLevelModified(*driver, -1, false)) return true;
    if (!rowsTaken_) TakeChannelRows();
    // A row without its slider reads channel 0, as the Tag of a missing
    // control gives.
    for (int k = 0; k < channelCount_; ++k)
        if (IsLevelModified(*driver, rowChannel_[k], true)) return true;
    LONG parameter = kJackParameter, device = 0, cached = 0;
    driver->GetProperty(u"DeviceSpecificControl", &device, 0, 4, &parameter, 0, 4, FALSE, FALSE);
    driver->GetProperty(u"DeviceSpecificControl", &cached, 0, 4, &parameter, 0, 4, FALSE, TRUE);
    return device != cached;
}

// If the master cannot be read, scalar keeps its 0 and the slider goes to the bottom.
void CSpeakerVolHandler::ShowMasterFromDevice() {
    float scalar = 0.0f;
    ReadMaster(true, scalar);
    SetSliderValue(u"MasterVol", scalar * 100.0f);
}

bool CSpeakerVolHandler::OnSliderChanged(const std::u16string& slider, float position) {
    if (slider == u"MasterVol") {
        // A level the device did not take is not left on the slider.
        if (!SetVolumeScalar(slider, -1, position / 100.0f)) ShowMasterFromDevice();
        SyncMainVolumeSlider();
        // Each step redraws only what it changed (the master's text, and
        // the channels when the device moves them with the master), not
        // the whole page: a drag makes many steps.
        UpdateVolumeControls(slider, TRUE);
        return true;
    }
    // The base handles the channel's slider first. The master is then read, written back with the
    // same value and shown as slider and text, so the page's master display follows the channel
    // change.
    CVolHandler::OnSliderChanged(slider, position);
    float master = 0.0f;
    // A master that cannot be read is not written back as 0.
    if (ReadMaster(true, master)) {
        SetVolumeScalar(u"MasterVol", -1, master);
        SetSliderValue(u"MasterVol", master * 100.0f);
        SetElementText(u"MasterdB", FormatdB(u"MasterVol", ReadVolume(-1, false)));
        if (CxSkinCtrl* control = FindControl(u"MasterVol"))
            if (CLayerWnd* parent = control->GetParent()) parent->Invalidate(FALSE);
    }
    SyncMainVolumeSlider();
    return true;
}

// Shared end of an accepted dB entry, for a channel or for the master. It shows the master as
// read, not as typed, and syncs the main window last.
void CSpeakerVolHandler::FinishEntry() {
    SetSliderValue(u"MasterVol", ReadVolume(-1, true) * 100.0f);
    SetElementText(u"MasterdB", FormatdBText(ReadVolume(-1, false)));
    if (CxSkinCtrl* control = FindControl(u"MasterdB"))
        if (CLayerWnd* parent = control->GetParent()) parent->Invalidate(FALSE);
    SyncMainVolumeSlider();
}

bool CSpeakerVolHandler::OnTextBoxEnter(const std::u16string& box, const std::u16string& text) {
    if (box != u"MasterdB") {
        // A rejected channel entry returns before FinishEntry, so the master display and the main
        // window are not touched.
        if (!CVolHandler::OnTextBoxEnter(box, text)) return false;
        FinishEntry();
        return true;
    }
    // The text is parsed only if its characters pass the check. An empty result is tested before
    // the limits, since comparing needs a value. The limits themselves are accepted: with a range
    // of -60 to 0, both -60 and 0 pass, while 0.5 is refused.
    const std::optional<float> read = PassesdBCharacterCheck(text) ? ReaddBText(text) : std::nullopt;
    if (!read || *read > GetVolumeRange(true) || *read < GetVolumeRange(false)) {
        ShowdBRangeError(box);
        // Replaces the refused text with the current level, so the box does not keep a value that
        // was never set.
        SetElementText(box, FormatdB(u"MasterVol", ReadVolume(-1, false)));
        if (CxSkinCtrl* control = FindControl(box.c_str())) control->Invalidate(FALSE);
        return false;
    }
    SetVolumedB(u"MasterVol", -1, *read);
    // Read again after the write, so the slider shows the resulting level even where it differs
    // from the typed one.
    SetSliderValue(u"MasterVol", ReadVolume(-1, true) * 100.0f);
    UpdateVolumeControls(u"MasterVol");
    if (window_ != nullptr) window_->Invalidate(FALSE);
    FinishEntry();
    return true;
}

// Leaving the master box sets no level: text that was typed but not entered is replaced by the
// current level. Matching text is left alone, which avoids a needless update.
bool CSpeakerVolHandler::OnTextBoxKillFocus(const std::u16string& box, const std::u16string& text) {
    if (box != u"MasterdB") return CVolHandler::OnTextBoxKillFocus(box, text);
    const std::u16string expected = FormatdB(box, ReadVolume(-1, false));
    if (text != expected) SetElementText(box, expected);
    return true;
}

// An accepted write only reports the status, as the clicked button already shows the choice. After
// a refusal the device's value is read and its button checked again; if that read fails too, the
// buttons stay as they are.
void CSpeakerVolHandler::SetOutputJack(int jack) {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return;
    LONG parameter = kJackParameter;
    const LONG value = jack;
    if (driver->SetProperty(u"DeviceSpecificControl", &value, 0, 4, &parameter, 0, 4) == 0) {
        if (IMainHandler* main = GetMainHandler()) main->UpdateStatus(u"DeviceSpecificControl", 0);
        return;
    }
    LONG kept = 0;
    if (driver->GetProperty(u"DeviceSpecificControl", &kept, 0, 4, &parameter, 0, 4, TRUE, FALSE) == 0) CheckJack(kept);
}

bool CSpeakerVolHandler::OnButtonClicked(const std::u16string& name) {
    IDriverInstance* driver = GetAppDriverInstance();
    if (name == u"BtnMute" && driver != nullptr) {
        // A mute that cannot be read is taken as off, so the click mutes.
        const effect_family::Property mute{u"MuteControl", effect_family::ValueType::Integer};
        // Any nonzero mute counts as on: 0 becomes 1, and 1 or another value becomes 0.
        const LONG next = effect_family::ReadStoredOr(*driver, mute, 0) == 0 ? 1 : 0;
        driver->SetProperty(mute.name, &next, 0, 4, nullptr, 0, 0);
        // Comes after the write, so the main window's button follows the new mute state.
        SyncMainMuteButton();
    } else if (const std::optional<LONG> jack = effect_family::RadioValueOf(kSpeakerJacks, name)) {
        SetOutputJack(*jack);
    }
    // The base receives every click, including the mute and jack clicks already handled above.
    CVolHandler::OnButtonClicked(name);
    return true;
}
