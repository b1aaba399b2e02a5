// The effect pages on the installed panel (the stand-in library on the
// default headset model). A band drag step of the headphone equaliser (the
// slider's value told to the page: the band written, reported and the
// presets matched again) beside the bare property write it makes (goal:
// within 2x; argument 1: the main window shown, its publishes composed by
// the emulated desktop, 0: hidden). An idle refresh tick with the headphone surround page shown,
// the surround on, beside the reads that tick makes (goal: within 1.25x).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/panel/support/installed_panel.h"
#include "panel/device/driver_instance_interface.h"
#include "panel/framework/ihandler.h"
#include "panel/handlers/playback/eq_handler.h"
#include "panel/handlers/playback/ulvo_surround_handler.h"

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

}  // namespace
