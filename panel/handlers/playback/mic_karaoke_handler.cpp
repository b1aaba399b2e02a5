/*
 * Carries the karaoke page's clicks and slider steps to the driver and keeps the controls in line
 * with what the driver accepted. Click sends the two switches through Toggle, and the reset and
 * voice buttons to setters that change their member only after a successful write. RefreshPage
 * runs the other way: ReadState fills the members from the driver, then UpdateControls paints from
 * them, so that order matters. UpdateControls is not purely display, as it can clear the enabled
 * flag of an unsupported effect.
 */
#include "panel/handlers/playback/mic_karaoke_handler.h"

#include <string_view>

#include "panel/device/driver_instance_interface.h"
#include "panel/handlers/playback/effect_family.h"
#include "panel/shell/imain_handler.h"
#include "panel/shell/main_page_services.h"
#include "panel/shell/sound_player.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/skin/skin_radio_button.h"

namespace {

using effect_family::Property;
using effect_family::ReportWhen;
using effect_family::ValueType;

constexpr Property kEchoSwitch = {u"Enable_MICECHO", ValueType::IntegerOrBoolean};
constexpr Property kEchoLevel = {u"MICECHO_Level", ValueType::Integer};
constexpr Property kVoiceSwitch = {u"Enable_MIMICRA", ValueType::IntegerOrBoolean};
constexpr Property kVoiceSelection = {u"Mimicra_Selection", ValueType::IntegerOrBoolean};
// Writes made with this send no report of their own. Toggle reports both switches at its end
// through ReportSwitches, and ValueChanged reports the level at release.
constexpr effect_family::Report kMicKaraokeQuiet = {ReportWhen::Never, 0};

// The index is the value of "Mimicra_Selection".
constexpr const char16_t* kVoiceButtons[] = {u"BtnMonster", u"BtnCartoon", u"BtnMan", u"BtnWoman"};
constexpr const char16_t* kEchoLabels[] = {u"Tick", u"Low", u"Defaul", u"High"};
constexpr int kNormalVoiceSound = 10;

}  // namespace

int CMicInKaraokeHandler::SetEchoLevel(float level) {
    if (!effect_family::WriteTruncated(*this, kEchoLevel, level, kMicKaraokeQuiet)) return 0;
    echoLevel_ = level;
    return 1;
}

// The device is written first; on refusal neither the member nor the slider moves. The control is
// enabled from echoEnabled_ even when it is not an IxSkinSlider, since the cast guards only
// SetPos.
int CMicInKaraokeHandler::ResetEchoLevel() {
    if (!effect_family::WriteAndReport(*this, kEchoLevel, 0, kMicKaraokeQuiet)) return 0;
    echoLevel_ = 0.0f;
    if (CxSkinCtrl* control = FindControl(u"EchoLevel")) {
        if (auto* slider = dynamic_cast<IxSkinSlider*>(control)) slider->SetPos(0.0f, TRUE);
        control->EnableWindow(echoEnabled_ ? TRUE : FALSE, FALSE);
    }
    return 1;
}

int CMicInKaraokeHandler::SetMimicraSelection(int voice) {
    if (!effect_family::WriteAndReport(*this, kVoiceSelection, voice, kMicKaraokeQuiet)) return 0;
    voiceSelection_ = voice;
    return 1;
}

void CMicInKaraokeHandler::ReportSwitches() {
    if (IMainHandler* main = GetMainHandler()) {
        main->UpdateStatus(kVoiceSwitch.name, 1);
        main->UpdateStatus(kEchoSwitch.name, 1);
    }
}

void CMicInKaraokeHandler::PlayNormalVoice() {
    IMainPageServices* main = GetMainPageServices();
    if (main == nullptr) return;
    main->SoundPlayer().SetListener(this);
    main->SoundPlayer().PlaySingle(kNormalVoiceSound);
}

// One routine serves both effects: self and other are references to the members, so assigning them
// changes the handler's state at once. With both effects supported, echo on and voice clicked,
// voice goes from 0 to 1, echo is set to 0 and written, then voice 1 is written. If that last
// write is refused, voice returns to 0, and echo returns to 1 with another write. The flip relies
// on the flags being 0 or 1.
int CMicInKaraokeHandler::Toggle(Effect effect) {
    const bool echo = effect == Effect::Echo;
    int& self = echo ? echoEnabled_ : voiceEnabled_;
    int& other = echo ? voiceEnabled_ : echoEnabled_;
    const bool otherSupported = (echo ? voiceSupported_ : echoSupported_) != 0;
    const Property& selfSwitch = echo ? kEchoSwitch : kVoiceSwitch;
    const Property& otherSwitch = echo ? kVoiceSwitch : kEchoSwitch;
    const int previous = self;
    const int otherBefore = other;
    self = 1 - self;
    if (self == 1 && otherSupported) {
        other = 0;
        effect_family::WriteAndReport(*this, otherSwitch, 0, kMicKaraokeQuiet);
    }
    const bool written = effect_family::WriteAndReport(*this, selfSwitch, self, kMicKaraokeQuiet);
    if (written) {
        if (!echo && self == 0) PlayNormalVoice();
        // Switching on repaints both parts, since the partner may just have gone off; switching
        // off repaints only the clicked one. Echo going off gives (true, false), echo going on
        // gives (true, true).
        UpdateControls(echo || self == 1, !echo || self == 1);
        if (window_ != nullptr) window_->Invalidate(FALSE);
    } else {
        // What the device still runs stays shown: a refused switch-off keeps
        // the effect, a refused switch-on gives the other effect back.
        self = previous;
        // The two differ only when the partner was on and was cleared above, so a partner that was
        // already off is not written again.
        if (otherBefore != other) {
            other = otherBefore;
            effect_family::WriteAndReport(*this, otherSwitch, otherBefore, kMicKaraokeQuiet);
        }
        UpdateControls(true, true);
        if (auto* button = FindControl(echo ? u"BtnEnableMircophoneEffects" : u"BtnEnableMimicra"))
            button->Invalidate(FALSE);
    }
    ReportSwitches();
    return written ? 1 : 0;
}

int CMicInKaraokeHandler::EnableMicEffects() { return Toggle(Effect::Echo); }
int CMicInKaraokeHandler::EnableMimicra() { return Toggle(Effect::Voice); }

BOOL CMicInKaraokeHandler::Click(LPCWSTR name) {
    const std::u16string_view button = name != nullptr ? name : u"";
    if (button == u"BtnEnableMircophoneEffects") return EnableMicEffects();
    if (button == u"BtnEnableMimicra") return EnableMimicra();
    if (button == u"BtnMEReset") return ResetEchoLevel();
    // The button's place in kVoiceButtons is the value written: BtnMan is at index 2, so a click
    // on it calls SetMimicraSelection(2).
    for (int voice = 0; voice < static_cast<int>(std::size(kVoiceButtons)); ++voice)
        if (button == kVoiceButtons[voice]) return SetMimicraSelection(voice);
    return 0;
}

BOOL CMicInKaraokeHandler::ValueChanged(LPCWSTR name, float value, BOOL isFinal) {
    const BOOL answer = name != nullptr && std::u16string_view(name) == u"EchoLevel" ? SetEchoLevel(value) : 0;
    if (isFinal == TRUE)
        if (IMainHandler* main = GetMainHandler()) main->UpdateStatus(kEchoLevel.name, 0);
    return answer;
}

// Without a driver the members keep their last values. An effect's switch and setting are read
// only if the device supports the effect, with 0 as the fallback for each value.
void CMicInKaraokeHandler::ReadState() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return;
    echoSupported_ = driver->IsFeatureSupported(u"SingingEcho") != 0 ? 1 : 0;
    voiceSupported_ = driver->IsFeatureSupported(u"Mimicra") != 0 ? 1 : 0;
    if (echoSupported_) {
        echoEnabled_ = effect_family::ReadStoredOr(*driver, kEchoSwitch, 0);
        echoLevel_ = static_cast<float>(effect_family::ReadStoredOr(*driver, kEchoLevel, 0));
    }
    if (voiceSupported_) {
        voiceEnabled_ = effect_family::ReadStoredOr(*driver, kVoiceSwitch, 0);
        voiceSelection_ = effect_family::ReadStoredOr(*driver, kVoiceSelection, 0);
    }
}

void CMicInKaraokeHandler::UpdateControls(bool echoPart, bool voicePart) {
    CxSkinCtrl* echoCanvas = FindControl(u"CanvasMicEcho");
    if (echoPart) {
        if (!echoSupported_) {
            effect_family::SetVisible(echoCanvas, false, TRUE);
            // Cleared so that the logo code at the end treats an unsupported echo as off.
            echoEnabled_ = 0;
        } else {
            effect_family::SetCheck(*this, u"BtnEnableMircophoneEffects", echoEnabled_ != 0, FALSE);
            if (auto* slider = dynamic_cast<IxSkinSlider*>(FindControl(u"EchoLevel"))) slider->SetPos(echoLevel_, FALSE);
            static constexpr const char16_t* kEchoControls[] = {u"EchoLevel", u"BtnMEReset"};
            effect_family::EnableControls(*this, kEchoControls, echoEnabled_ != 0, FALSE);
            effect_family::EnableControls(*this, kEchoLabels, echoEnabled_ != 0, FALSE);
        }
    }
    CxSkinCtrl* voiceCanvas = FindControl(u"CanvasMimicra");
    if (voicePart && voiceCanvas != nullptr) {
        effect_family::SetVisible(voiceCanvas, voiceSupported_ != 0, TRUE);
        if (!voiceSupported_) {
            voiceEnabled_ = 0;
        } else {
            RECT echoRect{}, voiceRect{};
            // Without the echo the voice canvas takes over its top. With the echo at top 100 and
            // the voice from 300 to 500, the voice ends up from 100 to 300. A later refresh finds
            // the tops equal and moves nothing, so the step can be repeated.
            if (!echoSupported_ && echoCanvas != nullptr) {
                echoCanvas->GetRect(&echoRect);
                voiceCanvas->GetRect(&voiceRect);
                // The voice canvas keeps its size and left edge.
                if (echoRect.top < voiceRect.top) {
                    const LONG height = voiceRect.bottom - voiceRect.top;
                    voiceRect.top = echoRect.top;
                    voiceRect.bottom = echoRect.top + height;
                    voiceCanvas->SetRect(voiceRect, FALSE);
                }
            }
            effect_family::SetCheck(*this, u"BtnEnableMimicra", voiceEnabled_ != 0, FALSE);
            effect_family::EnableControls(*this, kVoiceButtons, voiceEnabled_ != 0, FALSE);
            // The selection is read from the driver and may lie outside 0 to 3; then no radio
            // button is checked and the array is not read past its end.
            if (voiceSelection_ >= 0 && voiceSelection_ < static_cast<int>(std::size(kVoiceButtons)))
                if (auto* radio = dynamic_cast<CxSkinRadioButton*>(FindControl(kVoiceButtons[voiceSelection_])))
                    radio->CheckInGroup(TRUE);
        }
    }
    // The logos are set on every call, whichever part was asked for, because the echo logo's
    // visibility depends on the voice flag. With both effects off the echo logo is shown but
    // disabled; with voice on, the voice logo is shown instead.
    CxSkinCtrl* voiceLogo = FindControl(u"Mimicra_Logo");
    if (voiceLogo != nullptr) voiceLogo->EnableWindow(voiceEnabled_ ? TRUE : FALSE, FALSE);
    effect_family::SetVisible(voiceLogo, voiceEnabled_ != 0, TRUE);
    CxSkinCtrl* echoLogo = FindControl(u"MicEcho_Logo");
    if (echoLogo != nullptr) echoLogo->EnableWindow(echoEnabled_ ? TRUE : FALSE, FALSE);
    effect_family::SetVisible(echoLogo, voiceEnabled_ == 0, TRUE);
}

void CMicInKaraokeHandler::RefreshPage() {
    ReadState();
    UpdateControls(true, true);
    if (window_ != nullptr) window_->Invalidate(FALSE);
}

bool CMicInKaraokeHandler::IsModified() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return false;
    const Property echo[] = {kEchoSwitch, kEchoLevel};
    const Property voice[] = {kVoiceSwitch, kVoiceSelection};
    return effect_family::DiffersFromCache(*driver, echo, {.feature = u"SingingEcho", .stopWhenMasterOff = true}) ||
           effect_family::DiffersFromCache(*driver, voice, {.feature = u"Mimicra", .stopWhenMasterOff = true});
}

// An effect whose feature value is 0 gets no defaults. Otherwise its switch and its setting are
// both listed with 0, and the switch is the property passed for the unread check.
void CMicInKaraokeHandler::InitEndpointDefaults(LONG endpointType, LONG echoFeature, LONG voiceFeature) {
    if (echoFeature != 0) {
        const effect_family::DefaultValue echo[] = {{kEchoSwitch, 0}, {{kEchoLevel.name, ValueType::IntegerOrBoolean}, 0}};
        effect_family::WriteDefaultsWhenUnread(endpointType, kEchoSwitch, echo);
    }
    if (voiceFeature != 0) {
        const effect_family::DefaultValue voice[] = {{kVoiceSwitch, 0}, {kVoiceSelection, 0}};
        effect_family::WriteDefaultsWhenUnread(endpointType, kVoiceSwitch, voice);
    }
}
