// Any bytes as setting.ini: the texts read are at most 99 characters, the
// prompt flag is never read from the file, a save succeeds, reads back the
// same numbers and keeps the lighting section's values as they were.
#include <cstdlib>
#include <string>

#include "fuzz/panel/device/fuzz_machine.h"
#include "panel/shell/user_settings.h"
#include "platform/ui/profile_api.h"

namespace {

constexpr const char16_t* kIniPath = u"C:\\ProgramData\\Orvanta RGB 7.1\\setting.ini";

void Check(bool condition) {
    if (!condition) std::abort();
}

std::u16string Lighting(const char16_t* key) {
    WCHAR buffer[64] = {};
    const DWORD length = GetPrivateProfileStringW(u"LED_Configuration", key, u"<absent>", buffer, 64, kIniPath);
    return std::u16string(buffer, length);
}

bool SameNumbers(const CUserSettings& a, const CUserSettings& b) {
    return a.uiTransparent == b.uiTransparent && a.systemTray == b.systemTray && a.welcomeMsg == b.welcomeMsg &&
           a.micInListenToDevice == b.micInListenToDevice && a.lineInListenToDevice == b.lineInListenToDevice &&
           a.auxInListenToDevice == b.auxInListenToDevice && a.eqIndex == b.eqIndex &&
           a.quarterEqIndex == b.quarterEqIndex;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::FuzzMachine* host = new fuzz::FuzzMachine();
    kernel::MachineScope scope(host->machine);
    host->Write("ProgramData/Orvanta RGB 7.1/setting.ini", data, size);
    CUserSettings settings(kIniPath, u"en-US");
    for (const std::u16string* text : {&settings.audioDevice, &settings.asioDriver, &settings.multiLanguage,
                                       &settings.skin, &settings.lastAPOName})
        Check(text->size() <= 99);
    Check(settings.encPrompt == 1);
    const std::u16string mode = Lighting(u"LEDMode");
    const std::u16string color = Lighting(u"LEDColor");
    Check(settings.Save());
    Check(Lighting(u"LEDMode") == mode && Lighting(u"LEDColor") == color);
    CUserSettings again(kIniPath, u"en-US");
    Check(SameNumbers(settings, again));
    return 0;
}
