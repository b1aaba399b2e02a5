// The main window's refresh tick on the installed panel (the stand-in
// library on the default headset model, the gain-control page shown):
// a tick that finds nothing modified beside the bare driver reads it makes
// (goal: the tick within 1.5x of its reads), and a page built again on each
// visit beside a page kept in the cache.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/panel/support/installed_panel.h"
#include "panel/device/driver_instance_interface.h"
#include "panel/shell/base_handler.h"
#include "panel/shell/main_dialog_handler.h"

namespace {

// A page that stays alive, hidden, when it is left.
class KeptPage final : public CBaseHandler {
public:
    explicit KeptPage(std::u16string_view name) { name_ = std::u16string(name); }
    bool KeepPageCached() override { return true; }
};

// Two pages keep themselves cached.
class BenchWindows final : public bench_panel::BenchWindows {
public:
    IHandler* CreateHandler(std::u16string_view name) override {
        if (name == u"HeadPhoneEQ" || name == u"HeadPhoneSetting") return new KeptPage(name);
        return CPanelWindows::CreateHandler(name);
    }
};

// The installed panel, the gain-control page shown.
struct Panel {
    Panel() { installed.Show(u"MicInAGC"); }
    bool Ready() const { return installed.Ready(); }
    static void Pump() { bench_panel::InstalledPanel::Pump(); }

    BenchWindows windows;
    bench_panel::InstalledPanel installed{windows, "panel_tick"};
    CLumivaneApp* app = &installed.App();
    CLumivaneDlg* dialog = &installed.Dialog();
};

// Two ticks' worth, as a device event asks for one and the timer takes it.
void BM_RefreshTick(benchmark::State& state) {
    Panel panel;
    if (!panel.Ready()) return state.SkipWithError("the panel did not start");
    for (auto _ : state) panel.installed.RefreshTick();
}
BENCHMARK(BM_RefreshTick);

// The reads that tick makes, straight on the driver instance: the main
// window's effect switches (none on this model) and the page's switch from
// the device and from the cache, then the button states.
void BM_TickReads(benchmark::State& state) {
    Panel panel;
    if (!panel.Ready()) return state.SkipWithError("the panel did not start");
    IDriverInstance& driver = *panel.app->DriverInstance();
    static constexpr const char16_t* kCompared[] = {u"AGCControl"};
    for (auto _ : state) benchmark::DoNotOptimize(bench_panel::ReadAsAnIdleTick(driver, u"AGC", kCompared));
}
BENCHMARK(BM_TickReads);

void ShowPages(benchmark::State& state, const char16_t* first, const char16_t* second) {
    Panel panel;
    if (!panel.Ready()) return state.SkipWithError("the panel did not start");
    IMainDialogHandler& main = *panel.dialog->MainHandler();
    bool flip = false;
    for (auto _ : state) {
        main.ShowPage((flip = !flip) ? first : second, false);
        Panel::Pump();
    }
}

// Each visit builds the page's document again.
void BM_RebuiltPage(benchmark::State& state) { ShowPages(state, u"HeadPhoneVol", u"MicInAGC"); }
BENCHMARK(BM_RebuiltPage);

// After the first visits both pages come back from the cache.
void BM_CachedPage(benchmark::State& state) { ShowPages(state, u"HeadPhoneEQ", u"HeadPhoneSetting"); }
BENCHMARK(BM_CachedPage);

}  // namespace
