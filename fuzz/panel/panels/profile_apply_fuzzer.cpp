// Fuzzed profile documents through the profile engine: the input is a
// profile document, read as the strip reads a built-in one, compared with
// the device, followed through a change, applied as a selection and as the
// factory settings (every endpoint it names) over the real driver instance
// and the stand-ins with the installed default model. Whatever the document
// holds, no level the device keeps may be a number that is not finite.
// Virtual time: the machine's clock moves only when asked. One machine
// serves the whole run, its libraries held and put back after each input
// with the data folder (reused_panel_machine.h).
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "fuzz/panel/device/reused_panel_machine.h"
#include "fuzz/panel/handlers/page_fuzz_panel.h"
#include "panel/device/driver_instance.h"
#include "panel/markup/profile_control.h"
#include "panel/panels/panel_profile_handler.h"
#include "platform/kernel/debug_print.h"

namespace {

// Every endpoint type the kind table names, and the float properties a
// profile can write (the levels by channel).
constexpr LONG kProfileFuzzTypes[] = {1, 2, 3, 4, 7, 8, 10, 12, 13, 104};
constexpr const char16_t* kProfileFuzzFloats[] = {u"HWEQBassControl", u"HWEQTrebleControl"};
constexpr const char16_t* kProfileFuzzLevels[] = {u"VolumeControl", u"AAVolumeControl", u"VolumeScalarControl"};

void CheckLevelsFinite(CDriverInstance& driver) {
    for (const LONG type : kProfileFuzzTypes) {
        for (const char16_t* name : kProfileFuzzFloats) {
            float value = 0.0f;
            if (driver.GetPropertyByType(type, name, &value, 2, 0, nullptr, 0, 0, FALSE, FALSE) == 0 &&
                !std::isfinite(value))
                std::abort();
        }
        for (const char16_t* name : kProfileFuzzLevels) {
            for (LONG channel = -1; channel < 8; ++channel) {
                float value = 0.0f;
                if (driver.GetPropertyByType(type, name, &value, 2, 0, &channel, 0, 0, FALSE, FALSE) == 0 &&
                    !std::isfinite(value))
                    std::abort();
            }
        }
    }
}

void DriveProfile(CPanelProfileHandler& strip) {
    constexpr const char16_t* kKey = u"fuzz*";
    strip.LoadProfileDocument(u"C:\\ProgramData\\Orvanta RGB 7.1\\fuzz.profile", true);
    ProfileEngine& engine = strip.Engine();
    engine.FindMatchingProfile();
    engine.IsCurrentStateNew();
    strip.UpdateSelection(0);
    strip.OnPropertyChanged(u"HeadPhone.EQ_Slider1");
    strip.SelectProfile(kKey);
    const auto loaded = engine.LoadedProfiles().find(kKey);
    if (loaded != engine.LoadedProfiles().end() && loaded->second != nullptr)
        engine.ApplyDocument(loaded->second->document.get(), ApplyScope::AllEndpoints);
    std::u16string changed;
    strip.FindChangedProperty(changed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static page_fuzz::InstalledPanel* panel = new page_fuzz::InstalledPanel();
    fuzz::FuzzMachine& host = panel->host;
    kernel::MachineScope scope(host.machine);
    static fuzz::ReusedPanelMachine* reused = new fuzz::ReusedPanelMachine(host);
    reused->BeginInput();
    host.Write("ProgramData/Orvanta RGB 7.1/fuzz.profile", data, size);
    CDriverInstance* driver = CDriverInstance::GetDriverInstance();
    host.app.driver = driver;
    driver->IsReady();
    driver->RefreshEndpoints();
    {
        CPanelProfileHandler strip;
        DriveProfile(strip);
    }
    CheckLevelsFinite(*driver);
    driver->Release();
    host.app.driver = nullptr;
    CProfileControl::GetInstance()->Release();
    reused->EndInput();
    return 0;
}
