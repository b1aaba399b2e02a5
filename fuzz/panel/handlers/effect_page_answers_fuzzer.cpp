// Fuzzed device answers on the effect pages: the input is the headset model
// the stand-in libraries answer from. An effect page is built from the
// installed default skin over the real driver instance, refreshed, switched
// and slid as a person would, and refreshed again; whatever the device
// answers, no slider and no value text may show a number that is not
// finite. Virtual time: the machine's clock moves only when asked. One
// machine serves the whole run, put back after each input
// (reused_panel_machine.h), with one markup controller; each input builds
// its page anew on a hidden dialog that paints the whole page at the two
// points the page is checked (page_fuzz_panel.h).
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>

#include "fuzz/panel/device/reused_panel_machine.h"
#include "fuzz/panel/handlers/page_fuzz_panel.h"
#include "panel/device/driver_instance.h"
#include "panel/markup/kvl_window.h"
#include "panel/markup/profile_control.h"
#include "panel/shell/base_handler.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/skin_ctrl.h"
#include "platform/base/text_conversion.h"
#include "platform/kernel/debug_print.h"

namespace {

// A page, the switches a person turns on it and the sliders they move.
struct EffectFuzzPage {
    const char16_t* name;
    const char16_t* buttons[3];
    const char16_t* sliders[3];
};
constexpr EffectFuzzPage kEffectFuzzPages[] = {
    {u"HeadPhoneEQ", {u"BtnEnableEQ", u"BtnRock"}, {u"Hz1K", u"Hz120"}},
    {u"SpeakerKaraoke", {u"BtnEnableKeyShifting", u"BtnEnableVocalCanellation"}, {u"KeyShifting", u"VocalCanellation"}},
    {u"MicInKaraoke", {u"BtnEnableMircophoneEffects", u"BtnEnableMimicra"}, {u"EchoLevel"}},
    {u"SpeakerHWEQ", {}, {u"BassLevel", u"TrebleLevel"}},
    {u"HeadPhoneUlvoSurroundHeadPhone", {u"BtnEnableUlvoSurroundHeadPhone", u"RoomSizeS"}, {}},
    {u"SpeakerVirtualUlvoSurroundHeadPhone", {u"BtnEnableUlvoSurroundHeadPhone", u"RoomSizeL"}, {}},
    {u"HeadPhoneUlvoSurroundSpeakers", {u"BtnEnableUlvoSurroundSpeakers"}, {u"SPKAngle", u"SFExpansion"}},
    {u"SpeakerOrbiqa", {u"BtnEnableOQ"}, {}},
    {u"SpeakerLowdrift", {u"BtnEnableLowdrift"}, {u"BassLevel", u"CutFrequency"}},
    {u"HeadPhoneVirtual", {u"BtnEnableSpeakerVirtual", u"BtnAdddB", u"Reset"}, {}},
    // The volume pages.
    {u"HeadPhoneVol", {u"Mute", u"Balance"}, {u"LeftChannel", u"RightChannel"}},
    {u"SpeakerVol", {u"BtnMute", u"BtnDeviceSpecificControlRCA", u"FrontBalance"}, {u"MasterVol", u"FrontLeft", u"SideRight"}},
    {u"MicInVol", {u"Mute", u"AABalance"}, {u"LeftChannel", u"AALeft"}},
    // The endpoint setting pages.
    {u"MicInAEC", {u"BtnEnableAEC"}, {}},
    {u"MicInBeamForming", {u"BtnEnableBeamForming"}, {}},
    {u"MicInBoost", {u"BtnEnableBoost"}, {u"Boost"}},
    {u"SpeakerSetting", {u"Channels8", u"ChannelCopy", u"WooferCenterSwap"}, {}},
    {u"HeadPhoneSetting", {u"HeadPhone", u"ChannelCopy"}, {}},
    {u"SpeakerSamplingRate", {u"Hz96000", u"BitDepth24", u"DTSInteractive"}, {}},
    // The virtualisers.
    {u"HeadPhoneDolbyHPVS", {u"BtnEnableDolbySurroundEffect", u"BtnEnableVS", u"BtnHPDH2"}, {}},
    {u"SpeakerVirtualDolbyHPVS", {u"BtnEnableDolbySurroundEffect", u"BtnHPDH3"}, {}},
    {u"HeadPhoneDolbyHPV2", {u"BtnEnableDolbySurroundEffect"}, {}},
    {u"HeadPhoneDTSSS", {u"EnableDTSSS", u"ModeSpeaker", u"DTSVoiceClarity"},
     {u"PhysicalSpeakerAngle", u"SoundStageExpansionFactor", u"DTSVoiceClarityGain"}},
    // The up-mixers, environment effects and enhancers.
    {u"SpeakerDolbyPLIIx", {u"BtnEnableDolby_PLIIx", u"BtnPanorama", u"BtnReset"}, {u"CenterGain", u"Dimension"}},
    {u"SpeakerDTSNeoPC", {u"BtnEnableDTSNeoPC", u"BtnMovieMode", u"BtnReset"}, {u"CenterGain", u"Dimension"}},
    {u"SpeakerEM", {u"BtnEnableEM", u"BtnBathroom", u"BtnLargeRoom"}, {}},
    {u"SpeakerUlvoGlintra", {u"BtnEnableGlintra", u"ResetGlintra"}, {u"GlintraLevel"}},
    {u"SpeakerUlvoDynamicBass", {u"BtnEnableDynamicBass", u"ResetFrequency"}, {u"BassLevel", u"CutoffFrequency"}},
    {u"SpeakerUlvoSmartVolume", {u"BtnEnableSmartVol"}, {u"VolumeLevel"}},
    {u"SpeakerUlvoVoiceClarity", {u"BtnEnableVoiceClarity", u"ResetSuppLevel"}, {u"VoiceClarityLevel", u"SuppLevel"}},
    // The reduced second virtualiser and the other two microphone switches.
    {u"SpeakerVirtualDolbyHPV2", {u"BtnEnableDolbySurroundEffect"}, {}},
    {u"MicInENC", {u"BtnEnableENC"}, {}},
    {u"MicInNoiseReduction", {u"BtnEnableNR"}, {}},
    // The quarter speaker's, headset's and S/PDIF output's settings, the
    // other endpoints' sample rates and the desktop microphone's pages.
    {u"SpeakerQuarterSetting", {u"Channels6", u"SideBackSwap", u"WooferCenterSwap"}, {}},
    {u"HeadsetSetting", {u"ChannelCopy", u"HeadPhone"}, {}},
    {u"SPDIFOutSetting", {u"ChannelCopy", u"Channels2"}, {}},
    {u"HDMISamplingRate", {u"Hz96000", u"BitDepth24"}, {}},
    {u"HeadsetSamplingRate", {u"Hz48000", u"BitDepth16"}, {}},
    {u"SPDIFOutSamplingRate", {u"Hz96000", u"BitDepth24"}, {}},
    {u"LineInSamplingRate", {u"Hz96000", u"BitDepth24"}, {}},
    {u"SPDIFInSamplingRate", {u"Hz44100", u"BitDepth16"}, {}},
    {u"StereoMixSamplingRate", {u"Hz96000", u"BitDepth24"}, {}},
    {u"DesktopMicSamplingRate", {u"Hz48000", u"BitDepth24"}, {}},
    {u"DesktopMicAEC", {u"BtnEnableAEC"}, {}},
    {u"DesktopMicENC", {u"BtnEnableENC"}, {}},
    {u"DesktopMicNoiseReduction", {u"BtnEnableNR"}, {}},
    {u"DesktopMicBoost", {u"BtnEnableBoost"}, {u"Boost"}},
};

// A page costs about a second to build and draw: each input drives one.
// A model whose first line is "# page <name>" names it (the seeds do);
// otherwise its length picks one.
const EffectFuzzPage& PageForModel(std::string_view model) {
    constexpr std::string_view kNamed = "# page ";
    if (model.starts_with(kNamed)) {
        const std::string_view name = model.substr(kNamed.size(), model.find('\n') - kNamed.size());
        for (const EffectFuzzPage& page : kEffectFuzzPages)
            if (base::Utf16ToUtf8(page.name) == name) return page;
    }
    return kEffectFuzzPages[model.size() % std::size(kEffectFuzzPages)];
}

// A word of the text that is how a formatter writes a number that is not
// finite ("nan", "-inf", "infinity").
bool ShowsNonFinite(const std::u16string& text) {
    std::string word;
    for (size_t i = 0; i <= text.size(); ++i) {
        const char16_t c = i < text.size() ? text[i] : u' ';
        if (c < 0x80 && std::isalpha(static_cast<int>(c))) {
            word += static_cast<char>(std::tolower(static_cast<int>(c)));
            continue;
        }
        if (word == "nan" || word == "inf" || word == "infinity") return true;
        word.clear();
    }
    return false;
}

// Every control under `container`: a slider at a position that is not
// finite, or a text showing one, is a finding.
void CheckControlsFinite(CLayerWnd* container) {
    for (CLayerWnd* child = container->GetFirstChild(); child != nullptr; child = container->GetNextChild(child)) {
        auto* control = dynamic_cast<CxSkinCtrl*>(child);
        if (control == nullptr) continue;
        if (auto* slider = dynamic_cast<IxSkinSlider*>(control); slider != nullptr && !std::isfinite(slider->GetPos()))
            std::abort();
        if (ShowsNonFinite(control->GetText())) std::abort();
        if (control->IsContainer()) CheckControlsFinite(child);
    }
}

void DrivePage(CKvlController& controller, const EffectFuzzPage& page) {
    page_fuzz::HiddenPageDialog* dialog = page_fuzz::MakeHiddenPageDialog();
    if (IKvlObject* wrapper = CKvlWindow::CreateInstance(controller.Context(), static_cast<CxSkinObject*>(dialog))) {
        CxSkinObject* root = page_fuzz::LoadPageInto(controller, wrapper, page.name);
        IHandler* handler = root != nullptr ? root->GetAttachedHandler() : nullptr;
        if (handler != nullptr && root->GetLayer() != nullptr) {
            handler->RefreshPage();
            CheckControlsFinite(root->GetLayer());
            dialog->Paint();
            for (const char16_t* button : page.buttons)
                if (button != nullptr) handler->Click(button);
            for (const char16_t* name : page.sliders) {
                if (name == nullptr) continue;
                auto* slider = dynamic_cast<IxSkinSlider*>(FindControlByName(root->GetLayer(), name));
                const float at = slider != nullptr ? slider->GetPos() : 0.0f;
                for (const float value : {at + 1.0f, -1000.0f, 1000.0f}) handler->ValueChanged(name, value, TRUE);
            }
            handler->RefreshPage();
            CheckControlsFinite(root->GetLayer());
        }
        dialog->Paint();
        wrapper->Release();
    }
    skin_fuzz::CloseDialog(dialog);
}

// The markup's host and controller serve every input: the controller keeps
// only the skin's design dictionary, read once, and builds each page anew.
struct EffectPageMarkup {
    fuzz::InstalledSkinHost skin;
    CKvlController* controller = CKvlController::CreateInstance(&skin);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static page_fuzz::InstalledPanel* effects = new page_fuzz::InstalledPanel();
    fuzz::FuzzMachine& host = effects->host;
    kernel::MachineScope scope(host.machine);
    static fuzz::ReusedPanelMachine* reused = new fuzz::ReusedPanelMachine(host);
    static EffectPageMarkup* markup = new EffectPageMarkup();
    reused->BeginInput(data, size);
    // Each page's controls are numbered as on a fresh start.
    ResetKvlControlIdsForTest();
    CDriverInstance* driver = CDriverInstance::GetDriverInstance();
    host.app.driver = driver;
    driver->IsReady();
    driver->RefreshEndpoints();
    const EffectFuzzPage& page = PageForModel(std::string_view(reinterpret_cast<const char*>(data), size));
    driver->SelectEndpoint(page.name);
    DrivePage(*markup->controller, page);
    skin_fuzz::Pump();
    driver->Release();
    host.app.driver = nullptr;
    CProfileControl::GetInstance()->Release();
    reused->EndInput();
    return 0;
}
