// The effect pages on the installed panel (the stand-in library on the
// default headset model). A band drag step of the headphone equaliser (the
// slider's value told to the page: the band written, reported and the
// presets matched again) beside the bare property write it makes (goal:
// within 2x; argument 1: the main window shown, its publishes composed by
// the emulated desktop, 0: hidden), and the redraw it ends with alone, so
// that what the handler adds shows. An idle refresh tick with the headphone
// surround page shown, the surround on, beside the reads that tick makes
// (goal: within 1.25x).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/panel/support/installed_panel.h"
#include "panel/device/driver_instance_interface.h"
#include "panel/framework/ihandler.h"
#include "panel/handlers/playback/eq_handler.h"
#include "panel/handlers/playback/ulvo_surround_handler.h"
#include "panel/handlers/playback/upmixer_handler.h"
#include "panel/skin/layer_wnd.h"

namespace {

constexpr const char16_t* kEqualiserPage = u"HeadPhoneEQ";
constexpr const char16_t* kSurroundPage = u"HeadPhoneUlvoSurroundHeadPhone";

// Two positions a drag moves between, a step apart.
constexpr float kDragPositions[] = {3.0f, 4.0f};

// The equaliser page shown with the equaliser on.
struct EqualiserPanel {
    explicit EqualiserPanel(const std::string& tag) : panel(windows, tag) {
        panel.Show(kEqualiserPage);
        page = dynamic_cast<CEQHandler*>(panel.PageHandler(kEqualiserPage));
        if (page != nullptr && page->GetEnabled() == 0) page->Click(u"BtnEnableEQ");
    }
    bool Ready() const { return panel.Ready() && page != nullptr; }
    // The drag moves the band between two positions.
    void Step() { benchmark::DoNotOptimize(page->ValueChanged(u"Hz1K", kDragPositions[++step % 2], FALSE)); }

    bench_panel::BenchWindows windows;
    bench_panel::InstalledPanel panel;
    CEQHandler* page = nullptr;
    size_t step = 0;
};

void BM_BandDragStep(benchmark::State& state) {
    EqualiserPanel equaliser("band_drag");
    if (!equaliser.Ready()) return state.SkipWithError("the equaliser page did not start");
    equaliser.panel.SetShown(state.range(0) != 0);
    for (auto _ : state) equaliser.Step();
}
BENCHMARK(BM_BandDragStep)->Arg(1)->Arg(0);

// The redraw the step ends with, alone: the page's window drawn again and
// published at once, as every invalidation is. The step less this is the
// handler's own cost (the write, its report, the preset match and the
// preset buttons whose state changes).
void BM_BandDragStepRedraw(benchmark::State& state) {
    EqualiserPanel equaliser("band_redraw");
    if (!equaliser.Ready() || equaliser.page->GetAttachedWindow() == nullptr)
        return state.SkipWithError("the equaliser page did not start");
    equaliser.panel.SetShown(state.range(0) != 0);
    CLayerWnd* window = equaliser.page->GetAttachedWindow();
    for (auto _ : state) window->Invalidate(FALSE);
}
BENCHMARK(BM_BandDragStepRedraw)->Arg(1)->Arg(0);

// The write the step makes, straight on the driver instance.
void BM_BareBandWrite(benchmark::State& state) {
    bench_panel::BenchWindows windows;
    bench_panel::InstalledPanel panel(windows, "band_write");
    panel.Show(kEqualiserPage);
    if (!panel.Ready()) return state.SkipWithError("the panel did not start");
    IDriverInstance& driver = *panel.App().DriverInstance();
    size_t step = 0;
    for (auto _ : state) {
        const LONG value = static_cast<LONG>(kDragPositions[++step % 2]);
        benchmark::DoNotOptimize(driver.SetProperty(u"EQ_Slider6", &value, 0, sizeof(value), nullptr, 0, 0));
    }
}
BENCHMARK(BM_BareBandWrite);

// The surround page shown with the effect on: its change test compares
// every setting.
struct SurroundPanel {
    SurroundPanel() {
        panel.Show(kSurroundPage);
        page = dynamic_cast<CSurroundPageBase*>(panel.PageHandler(kSurroundPage));
        if (page != nullptr && page->GetEnabled() == 0) page->Click(u"BtnEnableUlvoSurroundHeadPhone");
        bench_panel::InstalledPanel::Pump();
    }
    bool Ready() const { return panel.Ready() && page != nullptr && page->GetEnabled() != 0; }

    bench_panel::BenchWindows windows;
    bench_panel::InstalledPanel panel{windows, "surround_tick"};
    CSurroundPageBase* page = nullptr;
};

// A tick that finds nothing changed, as the refresh timer takes it.
void BM_SurroundPageIdleTick(benchmark::State& state) {
    SurroundPanel surround;
    if (!surround.Ready()) return state.SkipWithError("the surround page did not start");
    for (auto _ : state) surround.panel.RefreshTick();
}
BENCHMARK(BM_SurroundPageIdleTick);

// The reads that tick makes, straight on the driver instance: the main
// window's quick switches (none on this model), each of the page's settings
// from the device and from the cache, its channel count, then the buttons.
void BM_SurroundPageTickReads(benchmark::State& state) {
    SurroundPanel surround;
    if (!surround.Ready()) return state.SkipWithError("the surround page did not start");
    IDriverInstance& driver = *surround.panel.App().DriverInstance();
    static constexpr const char16_t* kCompared[] = {u"Enable_TOVREN_HPSPK_LFX", u"TOVREN_HPSPK_USEHP",
                                                    u"Enable_Channel_COPY_LFX", u"TOVREN_HPSPK_ROOMSIZE",
                                                    u"TOVREN_HPSPK_MODE", u"DevChannelNumControl"};
    for (auto _ : state) benchmark::DoNotOptimize(bench_panel::ReadAsAnIdleTick(driver, nullptr, kCompared));
}
BENCHMARK(BM_SurroundPageTickReads);

// The up-mixer page of an eight-channel speaker (the only endpoint) with the
// effect on in music mode, refreshed as the main handler refreshes it (goal: within 1.5x of
// the reads it makes).
constexpr const char* kUpmixerBenchModel = R"(orvanta-headset-model 1
device F1A0 0220
testsound 500

endpoint 3 1 0 1 default
deviceid "usb\vid_f1a0&pid_0220&mi_02\7&2f1c6a0&0&00002"
name "Speakers"
features 0,0,0,0,8,0,0
format 8 16 44100
property VolumeScalarControl float 0.5 key int
property MuteControl int 0
property DevChannelNumControl int 8
property Enable_PLIIX_LFX int 1
property PLIIX_MODE int 1
property PLIIX_PANORAMA int 1
property PLIIX_SLIDER_CENTERWIDTH int 3
property PLIIX_SLIDER_DIMENSION int 5
)";
constexpr const char16_t* kUpmixerPage = u"SpeakerDolbyPLIIx";

struct UpmixerPanel {
    UpmixerPanel() {
        panel.Show(kUpmixerPage);
        page = dynamic_cast<CSpeakerDolbyPLIIxHandler*>(panel.PageHandler(kUpmixerPage));
    }
    bool Ready() const { return panel.Ready() && page != nullptr; }

    bench_panel::BenchWindows windows;
    bench_panel::InstalledPanel panel{windows, "upmixer_refresh", kUpmixerBenchModel};
    CSpeakerDolbyPLIIxHandler* page = nullptr;
};

void BM_UpmixerPageRefresh(benchmark::State& state) {
    UpmixerPanel upmixer;
    if (!upmixer.Ready()) return state.SkipWithError("the up-mixer page did not start");
    for (auto _ : state) upmixer.page->RefreshPage();
}
BENCHMARK(BM_UpmixerPageRefresh);

// The repaint the refresh ends with, alone: the page's window invalidated
// and drawn again at once.
void BM_UpmixerPageRepaint(benchmark::State& state) {
    UpmixerPanel upmixer;
    if (!upmixer.Ready() || upmixer.page->GetAttachedWindow() == nullptr)
        return state.SkipWithError("the up-mixer page did not start");
    for (auto _ : state) upmixer.page->GetAttachedWindow()->Invalidate(FALSE);
}
BENCHMARK(BM_UpmixerPageRepaint);

// The reads that refresh makes, straight on the driver instance: the
// channel count, the switch, the switch (and the mode, past the mode
// buttons) for each of the 24 controls enabled, then mode, sliders and
// panorama; each kept in the cache.
void BM_UpmixerPageRefreshReads(benchmark::State& state) {
    UpmixerPanel upmixer;
    if (!upmixer.Ready()) return state.SkipWithError("the up-mixer page did not start");
    IDriverInstance& driver = *upmixer.panel.App().DriverInstance();
    const auto read = [&driver](const char16_t* name) {
        LONG value = 0;
        driver.GetProperty(name, &value, 1, sizeof(value), nullptr, 0, 0, TRUE, FALSE);
        return value;
    };
    constexpr int kEnabledControls = 24;
    constexpr int kModeFreeControls = 3;  // the logo and the two mode buttons
    for (auto _ : state) {
        LONG sum = read(u"DevChannelNumControl") + read(u"Enable_PLIIX_LFX");
        for (int control = 0; control < kEnabledControls; ++control) {
            sum += read(u"Enable_PLIIX_LFX");
            if (control >= kModeFreeControls) sum += read(u"PLIIX_MODE");
        }
        for (const char16_t* name : {u"PLIIX_MODE", u"PLIIX_SLIDER_CENTERWIDTH", u"PLIIX_SLIDER_DIMENSION", u"PLIIX_PANORAMA"})
            sum += read(name);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_UpmixerPageRefreshReads);

}  // namespace
