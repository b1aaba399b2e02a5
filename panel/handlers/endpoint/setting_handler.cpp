/*
 * Runs the endpoint settings pages: output type, channel count, the speaker swap and channel copy
 * switches, the headphone amplifier and the speaker test. The shared class handles clicks and
 * selections, writes them to the driver and puts a control back to the device's value when a write
 * is refused. The headphone and S/PDIF pages run the shared refresh first and then add their own
 * channel radio, copy switch or amplifier list. Test sounds go through the main page's one sound
 * player, which calls back to the handler last set as listener; the speaker images are disarmed
 * while it plays.
 */
#include "panel/handlers/endpoint/setting_handler.h"

#include "panel/device/driver_instance.h"
#include "panel/framework/mouse_queue.h"
#include "panel/handlers/endpoint/speaker_images.h"
#include "panel/handlers/playback/effect_family.h"
#include "panel/handlers/playback/speaker_test.h"
#include "panel/shell/imain_handler.h"
#include "panel/shell/main_page_services.h"
#include "panel/shell/shell_host.h"
#include "panel/shell/sound_player.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/ix_skin_combo_box.h"
#include "panel/skin/layer_wnd.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/skin/skin_radio_button.h"
#include "platform/ui/timer_api.h"

namespace {

constexpr const char16_t* kTerminalType = u"OutputTerminalTypeControl";
constexpr const char16_t* kAmplifier = u"HPAmplifierControl";
constexpr DWORD kTestClickGapMs = 500;

// These are passed to the driver as the call's parameter, so one property name answers for the
// level as well as its range and step.
enum AmplifierSelector : LONG { kAmpLevel = 0, kAmpMax = 1, kAmpMin = 2, kAmpStep = 3 };

struct SettingSwitchRow {
    const char16_t* button;
    const char16_t* property;
};
constexpr SettingSwitchRow kChannelCopySwitch = {u"ChannelCopy", u"Enable_Channel_COPY_LFX"};
constexpr SettingSwitchRow kLfeCenterSwitch = {u"WooferCenterSwap", u"Enable_SwapLfeCn_LFX"};
constexpr SettingSwitchRow kSideBackSwitch = {u"SideBackSwap", u"Enable_SwapSrBk_LFX"};

struct ChannelRadioRow {
    const char16_t* button;
    LONG count;
};
// Two rows stand for 2 channels, since a page may carry either button. HeadPhone comes first, so
// CheckChannelRadio prefers it when both exist.
constexpr ChannelRadioRow kChannelRadios[] = {
    {u"HeadPhone", 2}, {u"Channels2", 2}, {u"Channels4", 4}, {u"Channels6", 6}, {u"Channels8", 8},
};

// The selector is copied to a local because the driver takes the parameter by address. The result
// is the driver's code, 0 on success.
LONG ReadSelector(IDriverInstance& driver, const char16_t* name, LONG selector, LONG& value, BOOL store) {
    LONG parameter = selector;
    return driver.GetProperty(name, &value, 0, 4, &parameter, 0, 4, store, FALSE);
}

LONG WriteSelector(IDriverInstance& driver, const char16_t* name, LONG selector, LONG value) {
    const LONG parameter = selector;
    return driver.SetProperty(name, &value, 0, 4, &parameter, 0, 4);
}

IxSkinComboBox* ComboOf(CBaseHandler& page, const char16_t* name) {
    return dynamic_cast<IxSkinComboBox*>(page.FindControl(name));
}

// Null when there is no main page; callers treat that as having no sound to play.
CSoundPlayer* SequencerOf(const CBaseHandler& page) {
    IMainPageServices* main = page.GetMainPageServices();
    return main != nullptr ? &main->SoundPlayer() : nullptr;
}

// The output type's list and its label, shown or hidden together.
void ShowTerminalTypeAndLabel(CBaseHandler& page, bool shown) {
    effect_family::SetVisible(page.FindControl(kTerminalType), shown, TRUE);
    effect_family::SetVisible(page.FindControl(u"OutputType_Text"), shown, TRUE);
}

void RaiseTerminalTypeChanged() {
    if (IShellHost* host = GetShellHost()) host->RaiseTerminalTypeChanged();
}

}  // namespace

// --- The shared page -------------------------------------------------------

void CSettingHandler::SelectTerminalType(LONG code) {
    IxSkinComboBox* combo = ComboOf(*this, kTerminalType);
    if (combo == nullptr) return;
    // A code missing from the table is shown under the first row's name.
    const TerminalTypeName* shown = &SettingEndpointNames[0];
    for (const TerminalTypeName& row : SettingEndpointNames)
        if (row.code == code) {
            shown = &row;
            break;
        }
    const int count = combo->GetCount();
    // The list holds only the types the device's mask allows, so the name may be absent. Nothing
    // then changes, neither the selection nor whether the list is visible.
    for (int index = 0; index < count; ++index) {
        if (combo->GetItemText(index) != shown->name) continue;
        ShowTerminalTypeAndLabel(*this, true);
        combo->SetCurSel(index, TRUE);
        return;
    }
}

void CSettingHandler::RefreshPage() {
    IDriverInstance* driver = GetAppDriverInstance();
    IxSkinComboBox* combo = ComboOf(*this, kTerminalType);
    LONG code = 0;
    // Selector 0 reads the type in force and selector 2, below, the mask of types offered. If the
    // type cannot be read, the list and its label are hidden and the mask is not asked for.
    if (driver == nullptr || ReadSelector(*driver, kTerminalType, 0, code, TRUE) != 0) {
        ShowTerminalTypeAndLabel(*this, false);
    } else if (combo != nullptr) {
        LONG mask = 0;
        if (ReadSelector(*driver, kTerminalType, 2, mask, FALSE) != 0) mask = 0;
        // The list is rebuilt only when the mask differs from the one it was filled with, so an
        // ordinary refresh just moves the selection.
        if (mask != terminalTypeMask_) {
            combo->ResetContent();
            for (const TerminalTypeName& row : SettingEndpointNames) {
                // One shared bit is enough: a device mask of 5 keeps rows whose mask is 1 or 4 and
                // drops a row whose mask is 2.
                if ((mask & row.mask) == 0) continue;
                // The item's second text carries the name the choice is read by.
                const int index = combo->AddString(row.name);
                if (index >= 0) combo->SetItemText(index, row.name);
            }
            terminalTypeMask_ = mask;
        }
        if (mask == 0) ShowTerminalTypeAndLabel(*this, false);
        else SelectTerminalType(code);
    }
    // Done on every path, even without a driver, so that sound callbacks reach the page that was
    // refreshed last.
    if (CSoundPlayer* player = SequencerOf(*this)) player->SetListener(this);
}

// The flag asks the main window to look at the endpoints again at the next
// arrival; a write the device refused changed nothing, so the combo goes
// back to the device's type instead.
void CSettingHandler::SelectionChanged(LPCWSTR name, int index) {
    // Other names are ignored, which lets the headphone page pass each of its selection changes
    // through here first.
    if (name == nullptr || std::u16string_view(name) != kTerminalType) return;
    IxSkinComboBox* combo = ComboOf(*this, kTerminalType);
    IDriverInstance* driver = GetAppDriverInstance();
    if (combo == nullptr || driver == nullptr) return;
    const std::u16string chosen = combo->GetItemText(index);
    // The text is mapped back to a code by name, because the filtered list's index does not match
    // the table's.
    for (const TerminalTypeName& row : SettingEndpointNames) {
        if (chosen != row.name) continue;
        if (WriteSelector(*driver, kTerminalType, 0, row.code) == 0) {
            RaiseTerminalTypeChanged();
        } else {
            LONG code = 0;
            // If this read fails too, the combo is left on the user's choice.
            if (ReadSelector(*driver, kTerminalType, 0, code, TRUE) == 0) SelectTerminalType(code);
        }
        return;
    }
}

bool CSettingHandler::WriteChannelCount(LONG count) {
    IDriverInstance* driver = GetAppDriverInstance();
    // The driver is given two bytes here, so the count is narrowed first; the radios offer at most
    // 8.
    const SHORT channels = static_cast<SHORT>(count);
    return driver != nullptr && driver->SetProperty(u"DevChannelNumControl", &channels, 1, 2, nullptr, 0, 0) == 0;
}

void CSettingHandler::ReportStatus(const char16_t* property) {
    if (IMainHandler* main = GetMainHandler()) main->UpdateStatus(property, 1);
}

void CSettingHandler::CheckChannelRadio(LONG count) {
    for (const ChannelRadioRow& row : kChannelRadios) {
        if (row.count != count) continue;
        // If the page lacks this button, the loop goes on to the next row with the same count, as
        // from HeadPhone to Channels2.
        if (auto* radio = dynamic_cast<CxSkinRadioButton*>(FindControl(row.button))) {
            radio->CheckInGroup(TRUE);
            return;
        }
    }
}

void CSettingHandler::SetChannelNumber(int count) {
    // Clicking the count already in force neither writes nor reports.
    if (count == channelNum_) return;
    if (!WriteChannelCount(count)) {
        CheckChannelRadio(channelNum_);  // the radio clicked shows the count in force again
        return;
    }
    // Updated only after the device accepted the write, so the member can serve as the value to go
    // back to.
    channelNum_ = count;
    ReportStatus(u"DevChannelNumControl");
}

void CSettingHandler::ShowSwitch(const char16_t* property, const char16_t* box) {
    IDriverInstance* driver = GetAppDriverInstance();
    LONG value = 0;
    // Only a stored value of exactly 1 shows as on; an unread switch or any other value shows as
    // off.
    const bool on = driver != nullptr &&
                    effect_family::ReadStored(*driver, {property, effect_family::ValueType::IntegerOrBoolean}, value) &&
                    value == 1;
    effect_family::SetCheck(*this, box, on, FALSE);
}

// The box toggled itself when clicked. A switch that cannot be read is not
// guessed at: nothing is written and the box shows off, as a refresh would.
void CSettingHandler::Toggle(const char16_t* property, const char16_t* box) {
    IDriverInstance* driver = GetAppDriverInstance();
    const effect_family::Property switchProperty{property, effect_family::ValueType::IntegerOrBoolean};
    LONG value = 0;
    if (driver == nullptr || !effect_family::ReadStored(*driver, switchProperty, value)) {
        effect_family::SetCheck(*this, box, false, TRUE);
        return;
    }
    // Mirrors ShowSwitch, where only 1 is on: 1 becomes 0, and anything else, such as 2, becomes
    // 1.
    const LONG next = value == 1 ? 0 : 1;
    // The helper is told not to report, because the report has to wait until the conflicting
    // effects have been turned off below.
    if (!effect_family::WriteAndReport(*this, switchProperty, next, {effect_family::ReportWhen::Never, 1})) {
        effect_family::SetCheck(*this, box, value == 1, TRUE);
        return;
    }
    // The comparison is by text, not by pointer, so it holds for any caller that passes the same
    // property name.
    if (std::u16string_view(property) == kChannelCopySwitch.property && next == 1) TurnOffConflictsOfChannelCopy();
    ReportStatus(property);
}

void CSettingHandler::ToggleChannelCopy() { Toggle(kChannelCopySwitch.property, kChannelCopySwitch.button); }
void CSettingHandler::ToggleSwapLfeCenter() { Toggle(kLfeCenterSwitch.property, kLfeCenterSwitch.button); }
void CSettingHandler::ToggleSwapSideBack() { Toggle(kSideBackSwitch.property, kSideBackSwitch.button); }

bool CSettingHandler::AcceptTestClick() {
    const DWORD now = GetTickCount();
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000200
    // it is 0x300, or 768 ms, and the click is accepted. A gap of exactly 500 ms is refused. A
    // refused click does not move the stored time, so steady fast clicking still gets through now
    // and then.
    if (static_cast<DWORD>(now - lastTestClick_) <= kTestClickGapMs) return false;
    lastTestClick_ = now;
    return true;
}

void CSettingHandler::EnableSpeakerImages(bool armed) {
    // Each name is copied into a string because a view does not promise the terminating zero that
    // FindControl's argument needs.
    for (std::u16string_view image : kSpeakerTestImages)
        if (auto* button = dynamic_cast<CxSkinButton*>(FindControl(std::u16string(image).c_str())))
            button->SetClickArmed(armed ? TRUE : FALSE);
}

void CSettingHandler::PlaySequence(std::vector<int> channels) {
    CSoundPlayer* player = SequencerOf(*this);
    if (player == nullptr) return;
    // The listener is set before playback starts, so that the first start callback already reaches
    // this page.
    player->SetListener(this);
    player->PlaySequence(std::move(channels));
}

void CSettingHandler::TestButtonClicked() {
    CSoundPlayer* player = SequencerOf(*this);
    // The player is checked first, so a click that could play nothing does not use up the time
    // gap.
    if (player == nullptr || !AcceptTestClick()) return;
    // The same button starts and stops. Stopping arms the images again, and starting disarms them
    // before the first sound.
    if (player->IsPlaying()) {
        EnableSpeakerImages(true);
        player->Stop(true);
    } else {
        EnableSpeakerImages(false);
        player->SetListener(this);
        PlaySpeakerTest();
    }
    // The box follows the player rather than the click, so it shows off if the test did not start.
    effect_family::SetCheck(*this, u"BtnSpeakerTest", player->IsPlaying(), FALSE);
    DiscardMouseMessages();
}

void CSettingHandler::SpeakerImageClicked(std::u16string_view image) {
    CSoundPlayer* player = SequencerOf(*this);
    // The time gap is checked before IsPlaying, so an image click during playback is refused but
    // may still restart the gap.
    if (player != nullptr && AcceptTestClick() && !player->IsPlaying()) {
        EnableSpeakerImages(false);
        player->SetListener(this);
        player->PlaySingle(SpeakerImageToChannel(image));
    } else {
        // A refused click must not leave the image looking pressed.
        effect_family::SetCheck(*this, std::u16string(image).c_str(), false, TRUE);
    }
    DiscardMouseMessages();
}

// Answers TRUE for any name, handled or not. Channel radios are looked up first and return at
// once; the remaining names are tried in turn.
BOOL CSettingHandler::Click(LPCWSTR name) {
    const std::u16string_view clicked = name != nullptr ? name : u"";
    for (const ChannelRadioRow& row : kChannelRadios)
        if (clicked == row.button) {
            SetChannelNumber(row.count);
            return TRUE;
        }
    if (clicked == kChannelCopySwitch.button) ToggleChannelCopy();
    else if (clicked == kLfeCenterSwitch.button) ToggleSwapLfeCenter();
    else if (clicked == kSideBackSwitch.button) ToggleSwapSideBack();
    else if (clicked == u"BtnSpeakerTest") TestButtonClicked();
    else
        for (std::u16string_view image : kSpeakerTestImages)
            if (clicked == image) {
                SpeakerImageClicked(image);
                break;
            }
    return TRUE;
}

void CSettingHandler::OnSoundPlayStarted(int channel) { speaker_test::ShowProgress(*this, channel, true); }

void CSettingHandler::OnSoundPlayEnded(int channel) {
    speaker_test::ShowProgress(*this, channel, false);
    CSoundPlayer* player = SequencerOf(*this);
    // Between the sounds of a sequence the images stay disarmed; they are armed again after a
    // single sound or once no sequence is running.
    if (player == nullptr || !player->InSequence()) EnableSpeakerImages(true);
}

// --- Headphone and headset -------------------------------------------------

bool CHeadPhoneSettingHandler::AmplifierRangeUsable() const { return ampStep_ > 0 && ampMax_ >= ampMin_; }

void CHeadPhoneSettingHandler::SelectAmplifierLevel(LONG level) {
    auto* combo = ComboOf(*this, u"Amplifier");
    // The range check also protects the division below from a step of 0.
    if (combo == nullptr || !AmplifierRangeUsable()) return;
    // Items stand for levels counted up from the minimum: with minimum 0 and step 2, level 6 is
    // item 3. The subtraction is done in 64 bits, since the ends of a wide range could overflow
    // 32.
    const long long index = (static_cast<long long>(level) - ampMin_) / ampStep_;
    if (index >= 0 && index < combo->GetCount()) combo->SetCurSel(static_cast<int>(index), TRUE);
}

void CHeadPhoneSettingHandler::ShowAmplifier() {
    IDriverInstance* driver = GetAppDriverInstance();
    LONG level = 0;
    // Set back to 0 on failure, so a value left behind by a failed read is not used.
    if (driver == nullptr || ReadSelector(*driver, kAmplifier, kAmpLevel, level, TRUE) != 0) level = 0;
    const struct {
        LONG selector;
        LONG* member;
    } range[] = {{kAmpMax, &ampMax_}, {kAmpMin, &ampMin_}, {kAmpStep, &ampStep_}};
    // An end or step that cannot be read becomes 0; a step of 0 then makes the whole range
    // unusable.
    for (const auto& read : range)
        if (driver == nullptr || ReadSelector(*driver, kAmplifier, read.selector, *read.member, FALSE) != 0)
            *read.member = 0;
    auto* device = dynamic_cast<CDriverInstance*>(driver);
    auto* combo = ComboOf(*this, u"Amplifier");
    const bool offered = device != nullptr && device->HasHPAmplifier() != 0 && combo != nullptr;
    const bool usable = offered && AmplifierRangeUsable();
    if (!usable) {
        // Without a step, or with the range inverted, no item stands for a level.
        effect_family::SetVisible(FindControl(u"AmplifierTB"), false, FALSE);
        effect_family::SetVisible(FindControl(u"Amplifier"), false, FALSE);
        return;
    }
    // Both ends count: a range of 0 to 6 in steps of 2 has 4 levels, items 0 to 3.
    const long long levels = (static_cast<long long>(ampMax_) - ampMin_) / ampStep_ + 1;
    // Deleting at the same index works because later items move up: with 6 items and 4 levels,
    // item 4 is deleted twice. The break prevents an endless loop when a deletion fails.
    while (combo->GetCount() > levels)
        if (combo->DeleteString(static_cast<int>(levels)) < 0) break;
    // Selecting comes after the trimming, so the index is checked against the final number of
    // items.
    SelectAmplifierLevel(level);
}

void CHeadPhoneSettingHandler::RefreshPage() {
    CSettingHandler::RefreshPage();
    // This page stands for stereo only, so the member is set to 2 without asking. The device is
    // written only when it reports another count, which spares a needless write at each refresh.
    channelNum_ = 2;
    if (IDriverInstance* driver = GetAppDriverInstance();
        driver != nullptr && effect_family::ReadChannelCount(*driver) != 2)
        WriteChannelCount(2);
    if (auto* radio = dynamic_cast<CxSkinRadioButton*>(FindControl(u"HeadPhone"))) radio->CheckInGroup(FALSE);
    else if (auto* two = dynamic_cast<CxSkinRadioButton*>(FindControl(u"Channels2"))) two->CheckInGroup(FALSE);
    if (CxSkinCtrl* copy = FindControl(kChannelCopySwitch.button)) {
        IDriverInstance* driver = GetAppDriverInstance();
        const bool offered = driver != nullptr && driver->IsFeatureSupported(u"Orbiqa") != 0;
        copy->SetVisible(offered ? TRUE : FALSE, FALSE);
        effect_family::SetVisible(FindControl(u"ChannelCopy_Text"), offered, FALSE);
        // The switch is read only where the feature is offered; otherwise the box and its text are
        // just hidden.
        if (offered) ShowSwitch(kChannelCopySwitch.property, kChannelCopySwitch.button);
    }
    ShowAmplifier();
    if (window_ != nullptr) window_->Invalidate(FALSE);
}

// A level the device refused leaves the list on the level it kept.
void CHeadPhoneSettingHandler::SelectionChanged(LPCWSTR name, int index) {
    CSettingHandler::SelectionChanged(name, index);
    if (name == nullptr || std::u16string_view(name) != u"Amplifier" || !AmplifierRangeUsable() || index < 0) return;
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return;
    // The reverse of SelectAmplifierLevel: item 3 with step 2 and minimum 0 gives level 6. The
    // arithmetic is 64-bit, so the check against the maximum comes before the narrowing to LONG.
    const long long level = static_cast<long long>(index) * ampStep_ + ampMin_;
    if (level > ampMax_) return;
    if (WriteSelector(*driver, kAmplifier, kAmpLevel, static_cast<LONG>(level)) == 0) return;
    LONG kept = 0;
    if (ReadSelector(*driver, kAmplifier, kAmpLevel, kept, TRUE) == 0) SelectAmplifierLevel(kept);
}

bool CHeadPhoneSettingHandler::IsModified() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return false;
    const effect_family::Property properties[] = {
        {u"DevChannelNumControl", effect_family::ValueType::IntegerOrBoolean},
        {kAmplifier, effect_family::ValueType::IntegerOrBoolean},
        {kChannelCopySwitch.property, effect_family::ValueType::IntegerOrBoolean},
    };
    return effect_family::DiffersFromCache(*driver, properties, {});
}

// --- S/PDIF out --------------------------------------------------------------

void CSPDIFOutSettingHandler::RefreshPage() {
    CSettingHandler::RefreshPage();
    IDriverInstance* driver = GetAppDriverInstance();
    // Unlike the headphone page, this one takes the count the device has and does not force it to
    // 2. Any other count leaves the radio as it was.
    channelNum_ = driver != nullptr ? effect_family::ReadChannelCount(*driver) : 0;
    if (channelNum_ == 2)
        if (auto* radio = dynamic_cast<CxSkinRadioButton*>(FindControl(u"Channels2"))) radio->CheckInGroup(FALSE);
    if (driver != nullptr && driver->IsFeatureSupported(u"SPDIFOutOrbiqa") != 0)
        ShowSwitch(kChannelCopySwitch.property, kChannelCopySwitch.button);
    else
        effect_family::SetVisible(FindControl(u"Canvas_ChannelCopy"), false, TRUE);
    if (window_ != nullptr) window_->Invalidate(FALSE);
}

// --- Defaults ---------------------------------------------------------------

void CSettingHandler::InitEndpointDefaults(LONG endpointType) {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return;
    LONG channels = 0;
    // A channel count that can be read marks the endpoint as already set up, and nothing at all is
    // written, so stored choices survive.
    if (driver->GetPropertyByType(endpointType, u"DevChannelNumControl", &channels, 1, 4, nullptr, 0, 0, TRUE, FALSE) == 0)
        return;
    const LONG two = 2, zero = 0, one = 1;
    const std::pair<LPCWSTR, const LONG*> switches[] = {{u"DevChannelNumControl", &two},
                                                       {kSideBackSwitch.property, &zero},
                                                       {kLfeCenterSwitch.property, &zero},
                                                       {kChannelCopySwitch.property, &zero}};
    for (const auto& [name, value] : switches) driver->SetPropertyByType(endpointType, name, value, 1, 4, nullptr, 0, 0);
    // The output type takes a selector, so it cannot go through the loop above; selector 0 is the
    // type in force and its default code is 1.
    driver->SetPropertyByType(endpointType, kTerminalType, &one, 0, 4, &zero, 0, 4);
}
