// The profile engine on the installed panel (the stand-in library on the
// default headset model). The timer step's search for a change made behind
// the panel, with nothing changed, beside the bare device and cache reads
// it makes (goal: within 1.5x); a built-in profile's selection, alternating
// between two so each writes, whole (with the main window's refresh that
// follows it) and its device part alone, beside the bare reads and writes of
// the same selection (goal: the device part within 1.5x).
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "bench/panel/support/installed_panel.h"
#include "panel/device/driver_instance_interface.h"
#include "panel/device/endpoint_types.h"
#include "panel/panels/panel_profile_handler.h"
#include "panel/skin/layer_wnd.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/skin/skin_object.h"

namespace {

// The profile strip of the installed main window.
CPanelProfileHandler* ProfileStripOf(bench_panel::InstalledPanel& panel) {
    CxSkinCtrl* layer = FindControlByName(panel.Dialog().GetRoot(), u"PanelProfile");
    CxSkinObject* object = layer != nullptr ? CxSkinObject::FromLayer(layer) : nullptr;
    return object != nullptr ? dynamic_cast<CPanelProfileHandler*>(object->GetAttachedHandler()) : nullptr;
}

// One property the search compares: where, and how it travels.
struct ComparedProperty {
    LONG type;
    const char16_t* name;
    LONG valueType;
    LONG valueSize;
};

// What the search reads: every effect row on every endpoint kind whose page
// the device offers, found once.
std::vector<ComparedProperty> ComparedProperties(IDriverInstance& driver) {
    std::vector<ComparedProperty> compared;
    WalkProfileTable(kProfileFlagEffect, -1, [&](size_t, const ProfilePropertyRecord& row, LONG type) {
        if (!driver.IsFeatureSupported(std::u16string(EndpointTypeNameOf(type)) + row.category)) return true;
        if (row.valueType == kProfileValueFormat) compared.push_back({type, row.name, 1, 2});
        else compared.push_back({type, row.name, row.valueType == kProfileValueFloat ? 2 : 0, 0});
        return true;
    });
    return compared;
}

void BM_FindChangedPropertyTick(benchmark::State& state) {
    bench_panel::BenchWindows windows;
    bench_panel::InstalledPanel panel(windows, "profile_tick");
    CPanelProfileHandler* strip = ProfileStripOf(panel);
    if (!panel.Ready() || strip == nullptr) return state.SkipWithError("the profile strip did not start");
    std::u16string key;
    strip->FindChangedProperty(key);  // what was never cached is kept first
    for (auto _ : state) benchmark::DoNotOptimize(strip->FindChangedProperty(key));
}
BENCHMARK(BM_FindChangedPropertyTick);

void BM_BareChangedPropertyReads(benchmark::State& state) {
    bench_panel::BenchWindows windows;
    bench_panel::InstalledPanel panel(windows, "profile_tick_reads");
    if (!panel.Ready()) return state.SkipWithError("the panel did not start");
    IDriverInstance& driver = *panel.App().DriverInstance();
    const std::vector<ComparedProperty> compared = ComparedProperties(driver);
    std::array<uint8_t, 8> live{}, cached{};
    for (auto _ : state) {
        for (const ComparedProperty& property : compared) {
            driver.GetPropertyByType(property.type, property.name, live.data(), property.valueType,
                                     property.valueSize, nullptr, 0, 0, FALSE, FALSE);
            driver.GetPropertyByType(property.type, property.name, cached.data(), property.valueType,
                                     property.valueSize, nullptr, 0, 0, FALSE, TRUE);
        }
        benchmark::DoNotOptimize(live);
    }
    state.counters["reads"] = static_cast<double>(2 * compared.size());
}
BENCHMARK(BM_BareChangedPropertyReads);

constexpr const char16_t* kAlternateProfiles[] = {u"Music*", u"Gaming*"};

void BM_BuiltInSelection(benchmark::State& state) {
    bench_panel::BenchWindows windows;
    bench_panel::InstalledPanel panel(windows, "profile_select");
    CPanelProfileHandler* strip = ProfileStripOf(panel);
    if (!panel.Ready() || strip == nullptr) return state.SkipWithError("the profile strip did not start");
    if (!strip->Engine().LoadedProfiles().contains(kAlternateProfiles[0]))
        return state.SkipWithError("the built-in profiles are not listed");
    size_t step = 0;
    for (auto _ : state) benchmark::DoNotOptimize(strip->SelectProfile(kAlternateProfiles[++step % 2]));
}
BENCHMARK(BM_BuiltInSelection);

// The device's part of the selection alone: switches reset, the profile's
// values written where they differ, the format; without the main window's
// refresh that follows a selection.
void BM_BuiltInProfileApply(benchmark::State& state) {
    bench_panel::BenchWindows windows;
    bench_panel::InstalledPanel panel(windows, "profile_apply");
    CPanelProfileHandler* strip = ProfileStripOf(panel);
    if (!panel.Ready() || strip == nullptr) return state.SkipWithError("the profile strip did not start");
    auto& profiles = strip->Engine().LoadedProfiles();
    if (!profiles.contains(kAlternateProfiles[0]) || !profiles.contains(kAlternateProfiles[1]))
        return state.SkipWithError("the built-in profiles are not listed");
    size_t step = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(strip->Engine().ApplyProfile(*profiles.at(kAlternateProfiles[++step % 2])));
}
BENCHMARK(BM_BuiltInProfileApply);

// The headphone's switch resets, then each value of the profile read and
// written, straight on the driver instance.
void BM_BareSelectionReadsAndWrites(benchmark::State& state) {
    bench_panel::BenchWindows windows;
    bench_panel::InstalledPanel panel(windows, "profile_select_bare");
    if (!panel.Ready()) return state.SkipWithError("the panel did not start");
    IDriverInstance& driver = *panel.App().DriverInstance();
    std::vector<std::pair<LONG, const char16_t*>> switches;
    WalkProfileTable(kProfileFlagEnableSwitch, EndpointTypeToMask(kEndpointHeadPhone),
                     [&](size_t, const ProfilePropertyRecord& row, LONG type) {
                         switches.emplace_back(type, row.name);
                         switches.emplace_back(kEndpointHeadPhone, row.name);
                         return true;
                     });
    constexpr const char16_t* kValues[] = {u"Enable_EQ_GFX", u"EQ_Slider1", u"EQ_Slider2", u"EQ_Slider3",
                                           u"EQ_Slider4", u"EQ_Slider5", u"EQ_Slider6", u"EQ_Slider7",
                                           u"EQ_Slider8", u"EQ_Slider9", u"EQ_Slider10", u"Enable_TOVREN_HPSPK_LFX",
                                           u"TOVREN_HPSPK_USEHP", u"TOVREN_HPSPK_ROOMSIZE", u"TOVREN_HPSPK_MODE"};
    size_t step = 0;
    for (auto _ : state) {
        const LONG off = 0;
        for (const auto& [type, name] : switches) driver.SetPropertyByType(type, name, &off, 0, 0, nullptr, 0, 0);
        const LONG value = static_cast<LONG>(++step % 2);
        for (const char16_t* name : kValues) {
            LONG live = 0;
            driver.GetPropertyByType(kEndpointHeadPhone, name, &live, 0, 0, nullptr, 0, 0, TRUE, FALSE);
            driver.SetPropertyByType(kEndpointHeadPhone, name, &value, 0, 0, nullptr, 0, 0);
        }
    }
}
BENCHMARK(BM_BareSelectionReadsAndWrites);

}  // namespace
