/*
 * Passes the tone sliders' values to the driver as floats and sets the sliders from what the
 * driver holds. A slider step goes from ValueChanged through SetBass or SetTreble to the driver
 * and does not touch bass_ or treble_; only ReadState fills those, and RefreshPage calls it before
 * it moves the sliders. GetBass and GetTreble therefore answer the values last read, not the last
 * ones written.
 */
#include "panel/handlers/playback/speaker_hweq_handler.h"

#include <string_view>

#include "panel/device/driver_instance_interface.h"
#include "panel/handlers/playback/effect_family.h"
#include "panel/handlers/playback/lowdrift_handler.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/skin_ctrl.h"

namespace {

constexpr const char16_t* kToneBass = u"HWEQBassControl";
constexpr const char16_t* kToneTreble = u"HWEQTrebleControl";
constexpr effect_family::Report kToneReport = {effect_family::ReportWhen::OnSuccess, 0};
// Two floats closer than this count as equal: a device value of 1.02 against a cached 1.00 is no
// change, 1.05 is one.
constexpr float kToneTolerance = 0.03f;

}  // namespace

void CSpeakerHWEQHandler::SetBass(float value) { effect_family::WriteAndReport(*this, kToneBass, value, kToneReport); }

void CSpeakerHWEQHandler::SetTreble(float value) {
    effect_family::WriteAndReport(*this, kToneTreble, value, kToneReport);
}

IxSkinSlider* CSpeakerHWEQHandler::FindTrebleSlider() const {
    return dynamic_cast<IxSkinSlider*>(FindControl(u"TrebleLevel"));
}

// The answer tells whether the name was one of the two sliders, not whether the write succeeded.
BOOL CSpeakerHWEQHandler::ValueChanged(LPCWSTR name, float value, BOOL /*isFinal*/) {
    const std::u16string_view slider = name != nullptr ? name : u"";
    if (slider == u"BassLevel") SetBass(value);
    else if (slider == u"TrebleLevel") SetTreble(value);
    else return FALSE;
    return TRUE;
}

void CSpeakerHWEQHandler::ReadState() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return;
    effect_family::ReadStored(*driver, kToneBass, bass_);
    effect_family::ReadStored(*driver, kToneTreble, treble_);
}

void CSpeakerHWEQHandler::RefreshPage() {
    ReadState();
    if (IxSkinSlider* bass = CLowdriftHandler::FindBassLevelSlider(*this)) bass->SetPos(bass_, TRUE);
    if (IxSkinSlider* treble = FindTrebleSlider()) treble->SetPos(treble_, TRUE);
    if (window_ != nullptr) window_->Invalidate(FALSE);
}

bool CSpeakerHWEQHandler::IsModified() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return false;
    const effect_family::Property tone[] = {{kToneBass, effect_family::ValueType::Float},
                                            {kToneTreble, effect_family::ValueType::Float}};
    return effect_family::DiffersFromCache(*driver, tone, {.tolerance = kToneTolerance});
}
