// Fuzzed answers of the stand-in libraries: the input is the headset model
// both answer from, so device ids, feature texts, values and buttons are the
// fuzzer's. Enumeration, feature support and the button synchronisation
// must take whatever they say. One machine serves the whole run, put back
// after each input (reused_panel_machine.h).
#include <filesystem>
#include <string>

#include "fuzz/panel/device/fuzz_machine.h"
#include "fuzz/panel/device/reused_panel_machine.h"
#include "panel/device/driver_instance.h"
#include "panel/markup/profile_control.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::FuzzMachine* host = [] {
        auto* made = new fuzz::FuzzMachine();
        const std::filesystem::path driver = made->root / "C/Program Files/Orvanta RGB 7.1/Driver";
        std::filesystem::create_directories(driver / "x64/vista");
        std::filesystem::create_directories(driver / "KVHID");
        std::filesystem::copy_file(ORV_CONFORA_DLL, driver / "x64/vista/Confora.dll",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(ORV_KVHID_DLL, driver / "KVHID/KVHID_X64.dll",
                                   std::filesystem::copy_options::overwrite_existing);
        return made;
    }();
    kernel::MachineScope scope(host->machine);
    static fuzz::ReusedPanelMachine* reused = new fuzz::ReusedPanelMachine(*host);
    reused->BeginInput(data, size);
    CDriverInstance* driver = CDriverInstance::GetDriverInstance();
    host->app.driver = driver;
    driver->IsReady();
    driver->RefreshEndpoints();
    KvhidFeedbackFunction feedback = nullptr;
    driver->StartHidDevice([](ButtonDescription*) {}, &feedback);
    for (const char16_t* feature : {u"HeadPhoneEQ", u"SpeakerSetting", u"MicInKaraoke", u"VirtualUlvoSurroundHeadPhone",
                                    u"SpeakerDolbyPLIIx", u"AAVolumeControl"})
        driver->IsFeatureSupported(feature);
    driver->SyncButtons();
    driver->GetMaxChannels(FALSE);
    driver->Release();
    host->app.driver = nullptr;
    CProfileControl::GetInstance()->Release();
    reused->EndInput();
    return 0;
}
