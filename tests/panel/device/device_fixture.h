/*
 * Gives each device test its own machine, application services and driver, and takes them down in
 * a fixed order. A test usually calls Start, which installs a model, makes the driver and reads
 * the endpoints; tests that must change something in between call Install and MakeDriver
 * themselves. The hooks reach into the same library modules the driver uses, to script faults and
 * to read logs and stored values. Each hook call adds a library reference, so a library unloads
 * only after both ReleaseDriver and DropHooks.
 */
#pragma once
// A machine on virtual time with the stand-in libraries in the program
// folder beside a test-written model, a fake application, and the driver
// instance made from them.
#include <gtest/gtest.h>

#include <string>

#include "panel/device/driver_instance.h"
#include "panel/device/feature_defaults.h"
#include "panel/framework/app_services.h"
#include "panel/markup/profile_control.h"
#include "tests/platform/outside/stand_ins.h"

namespace panel::testing {

inline constexpr const char16_t* kProgramFolder = u"C:\\Program Files\\Orvanta RGB 7.1\\";
inline constexpr const char16_t* kAppDataFolder = u"C:\\ProgramData\\Orvanta RGB 7.1\\";
// The same folder as kAppDataFolder, written relative to the machine root: no drive letter, and
// forward slashes. HostPath, ReadFile and WriteFile take this form.
inline constexpr const char* kAppDataHost = "ProgramData/Orvanta RGB 7.1/";
inline constexpr const char* kXpFolder = "Program Files/Orvanta RGB 7.1/Driver/x64/xp/";
inline constexpr const char16_t* kXpConforaPath = u"C:\\Program Files\\Orvanta RGB 7.1\\Driver\\x64\\xp\\Confora.dll";

class FakeApp : public IAppServices {
public:
    virtual ~FakeApp() = default;
    std::u16string ProgramFolder() const override { return kProgramFolder; }
    std::u16string AppDataFolder() const override { return kAppDataFolder; }
    BOOL IsVistaOrLater() const override { return vista; }
    BOOL Is64BitSystem() const override { return TRUE; }
    std::u16string LastAPOName() const override { return lastApoName; }
    void SetAudioDevice(const std::u16string& name) override { audioDevice = name; }
    // The enum value is used directly as the index, so it must lie between 0 and 2.
    int ListenToDevice(ListenInput input) const override { return listen[static_cast<int>(input)]; }
    IDriverInstance* DriverInstance() override { return driver; }

    // Set this before Install: it decides whether the xp copy is made and which path Confora()
    // opens.
    BOOL vista = TRUE;
    std::u16string lastApoName;
    std::u16string audioDevice;
    int listen[3] = {0, 0, 0};
    IDriverInstance* driver = nullptr;
};

// The first lines of a model: its format and the device it describes.
inline const std::string kModelHeader = "orvanta-headset-model 1\ndevice F1A0 0220\n";

// The default model's headphone (endpoint 1) and microphone (endpoint 2).
inline std::string TwoEndpointModel(const std::string& extraHeadphone = "", const std::string& extraMic = "") {
    // An endpoint line gives id, type, direction (0 render, 1 capture) and state, and the lines
    // after it belong to that endpoint. Thus extraHeadphone must stand before the "endpoint 2"
    // line, and both extras must consist of whole lines ending in a newline. The microphone's 7680
    // is 0x1E00.
    return "orvanta-headset-model 1\ndevice F1A0 0220\ndirectx \"DirectX 12\"\nlighting 1\n"
           "button 105 7 0 1\nbutton 108 2 1 1\n"
           "endpoint 1 7 0 1 default\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_00\"\nname \"Headphones\"\n"
           "features 37,0,0,0,0,0,2\nformat 2 16 44100\nformat 8 16 44100\n"
           "property EQ_Slider1 float 0\nproperty Enable_TOVREN_HPSPK_LFX int 0\n"
           "property VolumeControl float 0 key int\n" + extraHeadphone +
           "endpoint 2 2 1 1 default\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_01\"\nname \"Microphone\"\n"
           "features 7680,0,0,0,0,0,0\nproperty Enable_ENC_LFX int 0\n" + extraMic;
}

class DeviceFixture : public ::testing::Test {
protected:
    DeviceFixture() {
        std::filesystem::create_directories(root_.HostPath(kAppDataHost));
        // Registered before a test can make the driver, which depends on these services.
        SetAppServices(&app_);
    }
    ~DeviceFixture() override {
        // The driver goes first, while the services and libraries it uses still exist. The
        // services pointer is cleared last, just before app_ itself is destroyed.
        ReleaseDriver();
        DropHooks();
        if (CProfileControl* controller = CProfileControl::GetInstance()) controller->Release();
        ClearEndpointDefaults();
        SetAppServices(nullptr);
    }

    // Before Vista the library lies in the "xp" folder.
    void Install(const std::string& model, outside::testing::Lighting lighting = outside::testing::Lighting::Installed) {
        outside::testing::InstallStandIns(root_, model, lighting);
        if (app_.vista) return;
        root_.CopyIn(ORV_CONFORA_DLL, std::string(kXpFolder) + "Confora.dll");
        root_.WriteFile(std::string(kXpFolder) + "Headset.model", model);
    }
    CDriverInstance& MakeDriver() {
        driver_ = CDriverInstance::GetDriverInstance();
        app_.driver = driver_;
        EXPECT_NE(driver_, nullptr);
        return *driver_;
    }
    CDriverInstance& Start(const std::string& model) {
        Install(model);
        // The order matters: the library must be on disk before the driver is made, and the
        // endpoint list is empty until RefreshEndpoints.
        MakeDriver().RefreshEndpoints();
        return *driver_;
    }
    void ReleaseDriver() {
        // Does nothing for a null driver, so a test may release early and the destructor can call
        // this again. Both pointers are cleared so that neither the fixture nor the application
        // keeps a released instance.
        if (driver_ != nullptr) driver_->Release();
        driver_ = nullptr;
        app_.driver = nullptr;
    }
    // Lets the libraries go with the driver (the hooks hold references).
    void DropHooks() {
        for (HMODULE module : hooks_) FreeLibrary(module);
        hooks_.clear();
    }
    // The stand-in as the driver loaded it (one more reference, dropped at the end).
    HMODULE Confora() { return Module(app_.vista ? outside::testing::kConforaPath : kXpConforaPath); }
    HMODULE Kvhid() { return Module(outside::testing::kKvhidPath); }
    std::string ConforaLog() { return outside::testing::ConforaLog(Confora()); }
    std::string KvhidLog() { return outside::testing::KvhidLog(Kvhid()); }
    template <typename Proc>
    Proc ConforaHook(const char* name) { return outside::testing::Hook<Proc>(Confora(), name); }
    template <typename Proc>
    Proc KvhidHook(const char* name) { return outside::testing::Hook<Proc>(Kvhid(), name); }
    void ClearLogs() {
        ConforaHook<PFN_ConforaTestClearLog>("ConforaTestClearLog")();
        // Kvhid may not be loadable, and then only the Confora log is cleared.
        if (Kvhid() != nullptr) KvhidHook<PFN_KvhidTestClearLog>("KvhidTestClearLog")();
    }
    std::u16string DeviceValue(ULONG endpoint, const char16_t* name) {
        WCHAR text[512] = {};
        ConforaHook<PFN_ConforaTestGetValue>("ConforaTestGetValue")(endpoint, name, text, 512);
        return text;
    }

    // Declared first and so destroyed last, after the members that work on this machine.
    ui::testing::MachineRoot root_;
    FakeApp app_;
    CDriverInstance* driver_ = nullptr;

private:
    HMODULE Module(const char16_t* path) {
        HMODULE module = LoadLibraryW(path);
        // One entry for each successful load, even of the same module, so that DropHooks frees
        // exactly as many references as were taken.
        if (module != nullptr) hooks_.push_back(module);
        return module;
    }
    std::vector<HMODULE> hooks_;
};

}  // namespace panel::testing
