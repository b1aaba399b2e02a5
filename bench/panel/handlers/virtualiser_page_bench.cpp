// The headphone virtualiser page on the installed panel (the stand-in
// library on the default headset model), the effect on with headphone
// rendering: a refresh of the page (the channel gate, the 23 controls'
// visibility and enabling, then the checks) beside the bare reads that
// refresh makes, in its order (goal: within 1.5x).
#include <benchmark/benchmark.h>

#include "bench/panel/support/installed_panel.h"
#include "panel/device/driver_instance_interface.h"
#include "panel/handlers/playback/headphone_virtualiser_handler.h"
#include "panel/skin/layer_wnd.h"

namespace {

constexpr const char16_t* kVirtualiserPage = u"HeadPhoneDolbyHPVS";

struct VirtualiserPanel {
    VirtualiserPanel() {
        panel.Show(kVirtualiserPage);
        page = dynamic_cast<CDolbyHPVSHandler*>(panel.PageHandler(kVirtualiserPage));
        if (Ready() && !SwitchedOn()) page->Click(u"BtnEnableDolbySurroundEffect");
        bench_panel::InstalledPanel::Pump();
    }
    bool SwitchedOn() {
        LONG on = 0;
        panel.App().DriverInstance()->GetProperty(u"Enable_DHDVS_LFX", &on, 1, sizeof(on), nullptr, 0, 0, TRUE, FALSE);
        return on == 1;
    }
    bool Ready() const { return panel.Ready() && page != nullptr; }

    bench_panel::BenchWindows windows;
    bench_panel::InstalledPanel panel{windows, "virtualiser_refresh"};
    CDolbyHPVSHandler* page = nullptr;
};

void BM_VirtualiserPageRefresh(benchmark::State& state) {
    VirtualiserPanel virtualiser;
    if (!virtualiser.Ready() || !virtualiser.SwitchedOn()) return state.SkipWithError("the page did not start");
    for (auto _ : state) virtualiser.page->RefreshPage();
}
BENCHMARK(BM_VirtualiserPageRefresh);

// The one redraw the refresh ends with (the page drawn, the window
// published), alone: what the refresh costs beyond its reads and control
// updates.
void BM_VirtualiserPageRedraw(benchmark::State& state) {
    VirtualiserPanel virtualiser;
    if (!virtualiser.Ready() || !virtualiser.SwitchedOn()) return state.SkipWithError("the page did not start");
    CLayerWnd* window = virtualiser.page->GetAttachedWindow();
    for (auto _ : state) window->Invalidate(FALSE);
}
BENCHMARK(BM_VirtualiserPageRedraw);

// With the effect on, headphone rendering and room 1: the channel count,
// then for each control in the page's order the renderer and room its
// visibility needs and the switch its enabling needs, then the four checks.
constexpr const char16_t* kVirtualiserRefreshReads[] = {
    u"DevChannelNumControl",
    u"Enable_DHDVS_LFX", u"Enable_DHDVS_LFX", u"Enable_DHDVS_LFX", u"Enable_DHDVS_LFX",  // renderer buttons, titles
    u"DHDVS_USEDH",                                                                        // BSDHP
    u"Enable_DHDVS_LFX", u"Enable_DHDVS_LFX",                                              // LogoHP, BtnHPDH1
    u"DHDVS_USEDH", u"DH_Mode", u"Enable_DHDVS_LFX",                                       // ImgHPDH1
    u"Enable_DHDVS_LFX", u"DHDVS_USEDH", u"DH_Mode",                                       // BtnHPDH2, ImgHPDH2
    u"Enable_DHDVS_LFX", u"DHDVS_USEDH", u"DH_Mode",                                       // BtnHPDH3, ImgHPDH3
    u"DHDVS_USEDH",                                                                        // BSDVS
    u"Enable_DHDVS_LFX", u"Enable_DHDVS_LFX", u"Enable_DHDVS_LFX",                         // LogoVS, room buttons
    u"DHDVS_USEDH", u"DHDVS_USEDH",                                                        // speaker room images
    u"Enable_DHDVS_LFX", u"DHDVS_USEDH", u"DVS_Mode", u"DH_Mode",                          // the checks
};

void BM_VirtualiserPageRefreshReads(benchmark::State& state) {
    VirtualiserPanel virtualiser;
    if (!virtualiser.Ready() || !virtualiser.SwitchedOn()) return state.SkipWithError("the page did not start");
    IDriverInstance& driver = *virtualiser.panel.App().DriverInstance();
    for (auto _ : state) {
        for (const char16_t* property : kVirtualiserRefreshReads) {
            LONG value = 0;
            benchmark::DoNotOptimize(driver.GetProperty(property, &value, 1, sizeof(value), nullptr, 0, 0, TRUE, FALSE));
        }
    }
}
BENCHMARK(BM_VirtualiserPageRefreshReads);

}  // namespace
