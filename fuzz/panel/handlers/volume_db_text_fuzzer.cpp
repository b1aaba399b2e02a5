// Typed dB levels on the volume pages: the input, read as UTF-16 units, is
// entered (Enter, then focus lost) into every dB box of the headphone, the
// microphone (both its inputs) and the eight-channel speaker page, built
// once from the installed default skin over the real driver instance and
// the configuration stand-in. Whatever is typed, no level the device then
// holds may lie outside its set's limits (or be no number). Virtual time:
// the machine's clock moves only when asked.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/machine_run_settings.h"
#include "fuzz/panel/handlers/page_fuzz_panel.h"
#include "panel/device/driver_instance.h"
#include "panel/markup/kvl_window.h"
#include "panel/shell/base_handler.h"
#include "platform/base/text_conversion.h"
#include "platform/kernel/debug_print.h"
#include "platform/outside/confora/confora_exports.h"
#include "platform/ui/library_api.h"

namespace {

// Levels keep their fraction and dB coupled; each set has its own limits.
constexpr const char* kDbTextModel = R"(orvanta-headset-model 1
device F1A0 0220
endpoint 1 7 0 1 default
deviceid "usb\vid_f1a0&pid_0220&mi_00"
features 0,0,0,0,0,0,0
format 2 16 44100
property VolumeScalarControl float 0.5 key int
property VolumeControl float -17 key int
property GetMinVol float -40 readonly
property GetMaxVol float 6 readonly
levels VolumeScalarControl VolumeControl GetMinVol GetMaxVol 2
property MuteControl int 0
endpoint 2 2 1 1 default
deviceid "usb\vid_f1a0&pid_0220&mi_01"
features 0,0,0,0,0,0,0
format 2 16 48000
property VolumeScalarControl float 0.5 key int
property VolumeControl float 5 key int
property GetMinVol float -20 readonly
property GetMaxVol float 30 readonly
levels VolumeScalarControl VolumeControl GetMinVol GetMaxVol 2
property AAVolumeScalarControl float 0.5 key int
property AAVolumeControl float 5 key int
property GetAAMinVol float -10 readonly
property GetAAMaxVol float 20 readonly
levels AAVolumeScalarControl AAVolumeControl GetAAMinVol GetAAMaxVol 2
property MuteControl int 0
property AAMuteControl int 0
endpoint 3 1 0 1
deviceid "usb\vid_f1a0&pid_0220&mi_02"
features 0,0,0,0,0,0,0
format 8 16 44100
property VolumeScalarControl float 0.5 key int
property VolumeControl float -30 key int
property GetMinVol float -60 readonly
property GetMaxVol float 0 readonly
levels VolumeScalarControl VolumeControl GetMinVol GetMaxVol 8
property MuteControl int 0
property DevChannelNumControl int 8
property DeviceSpecificControl int 0 key int
)";

constexpr const char16_t* kDbTextConfora = u"C:\\Program Files\\Orvanta RGB 7.1\\Driver\\x64\\vista\\Confora.dll";

// A level set of an endpoint and the limits its dB must keep.
struct DbTextLevelSet {
    ULONG endpoint;
    const char* property;
    int channels;
    float lower, upper;
};
constexpr DbTextLevelSet kDbTextLevelSets[] = {
    {1, "VolumeControl", 2, -40.0f, 6.0f},
    {2, "VolumeControl", 2, -20.0f, 30.0f},
    {2, "AAVolumeControl", 2, -10.0f, 20.0f},
    {3, "VolumeControl", 8, -60.0f, 0.0f},
};

struct DbTextPage {
    const char16_t* name;
    const char16_t* boxes[9];
};
constexpr DbTextPage kDbTextPages[] = {
    {u"HeadPhoneVol", {u"LdB", u"RdB"}},
    {u"MicInVol", {u"LdB", u"RdB", u"AALdB", u"AARdB"}},
    {u"SpeakerVol", {u"MasterdB", u"LFdB", u"RFdB", u"LBdB", u"RBdB", u"CdB", u"WdB", u"LSdB", u"RSdB"}},
};

// The machine, the driver instance and the three pages, made once: a page
// costs about a second to build.
struct DbTextHost : page_fuzz::InstalledPanel {
    DbTextHost() {
        kernel::MachineScope scope(host.machine);
        std::string error;
        if (!panel_machine::InstallHeadsetModel(host.machine, kDbTextModel, error)) std::abort();
        driver = CDriverInstance::GetDriverInstance();
        host.app.driver = driver;
        driver->IsReady();
        driver->RefreshEndpoints();
        controller = CKvlController::CreateInstance(&skin);
        for (size_t i = 0; i < std::size(kDbTextPages); ++i) handlers[i] = BuildPage(kDbTextPages[i].name);
        library = LoadLibraryW(kDbTextConfora);
        getValue = library != nullptr
                       ? reinterpret_cast<PFN_ConforaTestGetValue>(GetProcAddress(library, "ConforaTestGetValue"))
                       : nullptr;
        clearLog = library != nullptr
                       ? reinterpret_cast<PFN_ConforaTestClearLog>(GetProcAddress(library, "ConforaTestClearLog"))
                       : nullptr;
        if (getValue == nullptr || clearLog == nullptr) std::abort();
    }
    IHandler* BuildPage(const char16_t* name) {
        driver->SelectEndpoint(name);
        page_fuzz::HiddenPageDialog* dialog = page_fuzz::MakeHiddenPageDialog();
        IKvlObject* wrapper = CKvlWindow::CreateInstance(controller->Context(), static_cast<CxSkinObject*>(dialog));
        if (wrapper == nullptr) std::abort();
        // Kept for the process's life, as the pages are.
        dialogs.push_back(dialog);
        wrappers.push_back(wrapper);
        CxSkinObject* root = page_fuzz::LoadPageInto(*controller, wrapper, name);
        IHandler* handler = root != nullptr ? root->GetAttachedHandler() : nullptr;
        if (handler == nullptr) std::abort();
        handler->RefreshPage();
        return handler;
    }
    // Every level the device holds lies within its set's limits.
    void CheckLevels() const {
        for (const DbTextLevelSet& set : kDbTextLevelSets)
            for (int channel = -1; channel < set.channels; ++channel) {
                const std::u16string name =
                    base::Utf8ToUtf16(std::string(set.property) + "@" + std::to_string(channel));
                WCHAR text[64] = {};
                if (getValue(set.endpoint, name.c_str(), text, 64) != 0) std::abort();
                const double level = std::strtod(base::Utf16ToUtf8(text).c_str(), nullptr);
                if (!std::isfinite(level) || level < set.lower || level > set.upper) std::abort();
            }
    }

    CDriverInstance* driver = nullptr;
    fuzz::InstalledSkinHost skin;
    CKvlController* controller = nullptr;
    IHandler* handlers[std::size(kDbTextPages)] = {};
    std::vector<page_fuzz::HiddenPageDialog*> dialogs;
    std::vector<IKvlObject*> wrappers;
    PFN_ConforaTestGetValue getValue = nullptr;
    PFN_ConforaTestClearLog clearLog = nullptr;
    HMODULE library = nullptr;
};

DbTextHost* gDbTextPages = nullptr;

}  // namespace

// The pages are made before the first input, so that what they hold for the
// process's life is not taken for an input's leak.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::AddMachineRunSettings(argc, argv);
    gDbTextPages = new DbTextHost();
    // At exit the library's thread is stopped in the machine it runs in,
    // before the library's own statics go.
    std::atexit([] {
        kernel::MachineScope scope(gDbTextPages->host.machine);
        gDbTextPages->driver->Release();
        FreeLibrary(gDbTextPages->library);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DbTextHost* pages = gDbTextPages;
    kernel::MachineScope scope(pages->host.machine);
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    for (size_t i = 0; i < std::size(kDbTextPages); ++i) {
        pages->driver->SelectEndpoint(kDbTextPages[i].name);
        for (const char16_t* box : kDbTextPages[i].boxes) {
            if (box == nullptr) continue;
            pages->handlers[i]->Enter(box, text.c_str());
            pages->handlers[i]->FocusLost(box, text.c_str());
        }
        pages->dialogs[i]->Paint();
    }
    skin_fuzz::Pump();
    pages->CheckLevels();
    // The library logs every call and the machine every line printed: kept
    // across inputs, each input would leave more allocated than it freed,
    // and libFuzzer would run it again with a leak scan of the whole heap.
    pages->clearLog();
    pages->host.machine.Get<kernel::DebugOutput>().Clear();
    return 0;
}
