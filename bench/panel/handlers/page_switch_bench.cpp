// page_switch: each effect page shown on the installed panel, its document
// built anew and its handler's first refresh made (goal: under 20 ms a
// page), and the main window with every control (720 x 480, the equaliser
// page in its content area) repainted whole (goal: 200 a second). Argument
// 1: the main window is shown, and each publish of it also makes the
// emulated desktop compose the screen again (the system compositor's work,
// not the program's); 0: hidden, which leaves that out.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/panel/support/installed_panel.h"
#include "panel/handlers/playback/virtual_handler.h"
#include "panel/skin/layer_wnd.h"
#include "panel/skin/panel_virtual_speaker.h"
#include "platform/base/text_conversion.h"

namespace {

constexpr const char* kEffectPages[] = {
    "HeadPhoneEQ", "SpeakerEQ", "SpeakerQuarterEQ", "SPDIFOutEQ", "HeadsetEQ",
    "SpeakerKaraoke", "SpeakerQuarterKaraoke", "HeadPhoneUlvoCantrix", "SPDIFOutKaraoke", "HeadsetUlvoCantrix",
    "MicInKaraoke", "MicInUlvoMimicra", "DesktopMicKaraoke", "DesktopMicUlvoMimicra",
    "SpeakerHWEQ", "SpeakerQuarterHWEQ", "HeadPhoneHWEQ", "SpeakerLowdrift",
    "HeadPhoneUlvoSurroundHeadPhone", "SpeakerUlvoSurroundHeadPhone", "SpeakerQuarterUlvoSurroundHeadPhone",
    "HeadsetUlvoSurroundHeadphone", "SpeakerVirtualUlvoSurroundHeadPhone",
    "SpeakerQuarterVirtualUlvoSurroundHeadPhone", "SpeakerUlvoSurroundSpeakers",
    "SpeakerQuarterUlvoSurroundSpeakers", "HeadPhoneUlvoSurroundSpeakers", "HeadsetUlvoSurroundSpeakers",
    "SpeakerOrbiqa", "SpeakerQuarterOrbiqa", "HeadPhoneOrbiqa", "HeadsetOrbiqa", "HeadsetUlvoSurround",
    "SpeakerVirtual", "SpeakerQuarterVirtual", "HeadPhoneVirtual", "SPDIFOutVirtual", "HeadsetVirtual",
    // The volume pages ("SpeakerVol" is "SpeakerQuarterVol"'s page; a lookup
    // by that name finds the main window's master slider first).
    "HeadPhoneVol", "HeadsetVol", "HDMIVol", "SPDIFInVol", "SPDIFOutVol", "StereoMixVol", "SpeakerQuarterVol",
    "LineInVol", "MicInVol", "DesktopMicVol",
    // The endpoint setting pages.
    "MicInAEC", "MicInENC", "MicInNoiseReduction", "MicInBeamForming", "MicInBoost", "HeadPhoneSetting",
    "SpeakerSetting", "HeadPhoneSamplingRate", "MicInSamplingRate", "SpeakerSamplingRate",
    // The quarter speaker's, headset's and S/PDIF output's settings, the
    // other endpoints' sample rates and the desktop microphone's pages.
    "SpeakerQuarterSetting", "HeadsetSetting", "SPDIFOutSetting", "HDMISamplingRate", "HeadsetSamplingRate",
    "LineInSamplingRate", "SPDIFInSamplingRate", "SPDIFOutSamplingRate", "StereoMixSamplingRate",
    "DesktopMicSamplingRate", "DesktopMicAEC", "DesktopMicENC", "DesktopMicNoiseReduction", "DesktopMicBoost",
    "SpeakerDolbyHPVS", "SpeakerQuarterDolbyHPVS", "HeadPhoneDolbyHPVS", "HeadsetDolbyHPVS",
    "SpeakerVirtualDolbyHPVS", "SpeakerQuarterVirtualDolbyHPVS", "SpeakerDolbyHPV2", "SpeakerQuarterDolbyHPV2",
    "HeadPhoneDolbyHPV2", "HeadsetDolbyHPV2", "SpeakerVirtualDolbyHPV2", "SpeakerQuarterVirtualDolbyHPV2",
    "SpeakerDTSSS", "SpeakerQuarterDTSSS", "HeadPhoneDTSSS", "HeadsetDTSSS",
    // The up-mixers, environment effects and enhancers.
    "SpeakerDolbyPLIIx", "SpeakerQuarterDolbyPLIIx", "SpeakerDTSNeoPC", "SpeakerQuarterDTSNeoPC",
    "SpeakerEM", "SpeakerQuarterEM", "HeadPhoneEM", "SPDIFOutEM", "HeadsetEM",
    "HeadPhoneUlvoGlintra", "HeadPhoneUlvoDynamicBass", "HeadPhoneUlvoSmartVolume", "HeadPhoneUlvoVoiceClarity",
    "SpeakerUlvoGlintra", "SpeakerUlvoDynamicBass", "SpeakerUlvoSmartVolume", "SpeakerUlvoVoiceClarity",
};

// The page shown again and again, forced: each time the old one is dropped
// and the document built and refreshed anew, as on a first visit.
void BM_PageShown(benchmark::State& state, const char* name) {
    bench_panel::BenchWindows windows;
    bench_panel::InstalledPanel panel(windows, "page_switch");
    const std::u16string page = base::Utf8ToUtf16(name);
    panel.Show(page);
    if (!panel.Ready() || panel.PageHandler(page) == nullptr) return state.SkipWithError("the page did not show");
    panel.SetShown(state.range(0) != 0);
    for (auto _ : state) panel.Show(page, true);
}

[[maybe_unused]] const bool kPagesRegistered = [] {
    for (const char* page : kEffectPages)
        benchmark::RegisterBenchmark((std::string("BM_PageShown/") + page).c_str(), BM_PageShown, page)
            ->Arg(1)
            ->Arg(0)
            ->Unit(benchmark::kMillisecond);
    return true;
}();

void BM_MainWindowRepaint(benchmark::State& state) {
    bench_panel::BenchWindows windows;
    bench_panel::InstalledPanel panel(windows, "main_repaint");
    panel.Show(u"HeadPhoneEQ");
    if (!panel.Ready() || panel.PageHandler(u"HeadPhoneEQ") == nullptr)
        return state.SkipWithError("the main window did not start");
    panel.SetShown(state.range(0) != 0);
    CLayerWnd* root = panel.Dialog().GetRoot();
    for (auto _ : state) root->Invalidate(TRUE);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MainWindowRepaint)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The main window with the headphone's speaker shifter turning clockwise:
// each frame the speakers move a step, as the panel's tick moves them, and
// the window is repainted whole (goal: 200 a second).
void BM_MainWindowRepaintShifterTurning(benchmark::State& state) {
    bench_panel::BenchWindows windows;
    bench_panel::InstalledPanel panel(windows, "shifter_repaint");
    panel.Show(u"HeadPhoneVirtual");
    auto* page = dynamic_cast<CVirtualHandler*>(panel.PageHandler(u"HeadPhoneVirtual"));
    auto* speakers = page != nullptr ? dynamic_cast<CPanelVirtualSpeaker*>(page->FindControl(u"PanelVSRoom")) : nullptr;
    if (!panel.Ready() || speakers == nullptr) return state.SkipWithError("the shifter page did not show");
    if (page->IsShifterEnabled() == 0) page->Enable();
    page->SetRotationMode(1);
    panel.SetShown(state.range(0) != 0);
    CLayerWnd* root = panel.Dialog().GetRoot();
    for (auto _ : state) {
        for (int index = 0; index < 7; ++index)
            speakers->SetSpeakerPosition(index, speakers->GetSpeakerAngle(index) + CPanelVirtualSpeaker::kRotationStep,
                                         speakers->GetSpeakerRatio(index));
        root->Invalidate(TRUE);
    }
    page->SetRotationMode(0);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MainWindowRepaintShifterTurning)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
