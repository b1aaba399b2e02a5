// The panel's road to the headset over the stand-in libraries on the default
// model: binding, enumeration, properties by name, events and presses from
// the libraries' threads handled on the UI thread, the device-info store,
// test sounds, the lighting and the end.
#include "panel/device/button_queue.h"
#include "panel/device/property_value_cache.h"
#include "panel/handlers/endpoint/endpoint_defaults.h"
#include "platform/ui/window_api.h"
#include "tests/panel/device/device_fixture.h"

namespace panel::testing {
namespace {

using outside::testing::CountLines;

constexpr UINT kDeviceEventMessage = WM_APP + 1;   // wParam: endpoint id, lParam: event kind
constexpr UINT kButtonPressMessage = WM_APP + 2;   // no parameters: the presses wait in the queue

// What the main window will do: the library callbacks only post; the UI
// thread does the work.
struct UiSide {
    HWND window = nullptr;
    DWORD uiThread = 0;
    CHeadsetButtonQueue presses;
    std::vector<std::pair<WPARAM, LPARAM>> deviceEvents;
    std::vector<DWORD> eventThreads;  // where the device callback ran
    KvhidFeedbackFunction feedback = nullptr;
};
UiSide* gUi = nullptr;

void OnDriverEvent(void*, ULONG endpointId, LONG, LONG eventKind) {
    gUi->eventThreads.push_back(GetCurrentThreadId());
    PostMessageW(gUi->window, kDeviceEventMessage, endpointId, eventKind);
}

void OnHeadsetButtonEvent(ButtonDescription* button) {
    if (button == nullptr || !gUi->presses.Push(*button)) return;
    PostMessageW(gUi->window, kButtonPressMessage, 0, 0);
}

LRESULT UiProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kDeviceEventMessage) {
        EXPECT_EQ(GetCurrentThreadId(), gUi->uiThread);
        gUi->deviceEvents.emplace_back(wParam, lParam);
        return 0;
    }
    if (message == kButtonPressMessage) {
        EXPECT_EQ(GetCurrentThreadId(), gUi->uiThread);
        auto* driver = static_cast<CDriverInstance*>(GetAppDriverInstance());
        for (ButtonDescription& button : gUi->presses.TakeAll()) driver->RunButtonStep(button, TRUE);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class DeviceRoadTest : public DeviceFixture {
protected:
    DeviceRoadTest() {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = UiProc;
        windowClass.lpszClassName = u"DeviceRoadUi";
        RegisterClassExW(&windowClass);
        ui_.window = CreateWindowExW(0, u"DeviceRoadUi", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ui_.uiThread = GetCurrentThreadId();
        gUi = &ui_;
        RegisterEndpointHandlerDefaults();
    }
    ~DeviceRoadTest() override {
        ReleaseDriver();
        DestroyWindow(ui_.window);
        gUi = nullptr;
    }
    void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    // The main window's start-up calls, in their order.
    CDriverInstance& StartPanel() {
        CDriverInstance& driver = MakeDriver();
        EXPECT_EQ(driver.IsReady(), 1);
        driver.RegisterNotifyCallback(&OnDriverEvent);
        driver.RefreshEndpoints();
        driver.StartHidDevice(&OnHeadsetButtonEvent, &ui_.feedback);
        HANDLE worker = driver.InitEndpointFeatureDefaults();
        if (worker != nullptr) WaitForSingleObject(worker, INFINITE);
        driver.RestoreListenToDevice();
        return driver;
    }

    UiSide ui_;
};

TEST_F(DeviceRoadTest, TheWholeRoadOnTheDefaultModel) {
    Install(outside::testing::DefaultModel());
    root_.WriteFile(std::string(kAppDataHost) + "setting.ini",
                    "[LED_Configuration]\r\nLED_Status=1\r\nLED_Mode=2\r\nLED_ArrarySize=2\r\nLED_Millisecond=30\r\n"
                    "LED_TableRed=ff00\r\nLED_TableGreen=00ff\r\nLED_TableBlue=0000\r\n");
    CDriverInstance& driver = StartPanel();

    // Both libraries loaded by name, the GUID given, the model's endpoints listed.
    EXPECT_EQ(CountLines(ConforaLog(), "ConforaInitWithGUID({488FF329-C235-47B7-BDC7-FBEA7BF18FEF})=0"), 1);
    EXPECT_EQ(CountLines(KvhidLog(), "StartDevice(0xF1A0,0x0220)=0"), 1);
    EXPECT_EQ(driver.GetEndpointCount(), 2);
    std::u16string name;
    driver.GetDefaultRenderTypeName(name);
    EXPECT_EQ(name, u"HeadPhone");
    driver.GetDefaultCaptureTypeName(name);
    EXPECT_EQ(name, u"MicIn");
    EXPECT_EQ(app_.audioDevice, u"Headphones (Orvanta RGB 7.1 Headset)");
    EXPECT_EQ(driver.GetDirectXVersion(), u"DirectX 12");
    EXPECT_EQ(driver.GetMaxChannels(TRUE), 8);
    EXPECT_EQ(driver.HasHPAmplifier(), 1);

    // The lighting came back from setting.ini.
    KvhidLedState led{};
    KvhidHook<PFN_KvhidTestLedState>("KvhidTestLedState")(&led);
    EXPECT_EQ(led.mode, 2);
    EXPECT_EQ(led.arraySize, 2);
    EXPECT_EQ(led.intervalMs, 30);
    EXPECT_EQ(led.red[0], 255);
    EXPECT_EQ(led.green[1], 255);
    EXPECT_EQ(led.status, 1);

    // A property by name reaches the device and the cache.
    // (The model's equaliser bands are whole decibels, integers.)
    const LONG gain = 3;
    EXPECT_EQ(driver.SetProperty(u"EQ_Slider1", &gain, 0, 0, nullptr, 0, 0), 0);
    LONG fromDevice = 0, fromCache = 0;
    EXPECT_EQ(driver.GetProperty(u"EQ_Slider1", &fromDevice, 0, 0, nullptr, 0, 0, FALSE, FALSE), 0);
    EXPECT_EQ(driver.GetProperty(u"EQ_Slider1", &fromCache, 0, 0, nullptr, 0, 0, FALSE, TRUE), 0);
    EXPECT_EQ(fromDevice, 3);
    EXPECT_EQ(fromCache, 3);
    EXPECT_EQ(DeviceValue(1, u"EQ_Slider1"), u"3");

    // A press of the noise-suppression button on the lighting library's
    // thread toggles the switch on the UI thread and feeds back once.
    KvhidHook<PFN_KvhidTestClearLog>("KvhidTestClearLog")();
    ASSERT_EQ(KvhidHook<PFN_KvhidTestPress>("KvhidTestPress")(108), 0);
    EXPECT_EQ(DeviceValue(2, u"Enable_ENC_LFX"), u"0") << "nothing happens on the library's thread";
    Pump();
    EXPECT_EQ(DeviceValue(2, u"Enable_ENC_LFX"), u"1");
    EXPECT_EQ(CountLines(KvhidLog(), "Feedback("), 1);
    EXPECT_EQ(CountLines(KvhidLog(), "Feedback(108,1)=0"), 1);

    // A panel-local write rewrites Profile.xml and never reaches the device.
    const std::string profile = std::string(kAppDataHost) + "Profile.xml";
    const std::string before = root_.ReadFile(profile);
    ClearLogs();
    const LONG unlinked = 0;
    EXPECT_EQ(driver.SetProperty(u"__Balance", &unlinked, 1, 0, nullptr, 0, 0), 0);
    EXPECT_NE(root_.ReadFile(profile), before);
    EXPECT_EQ(ConforaLog(), "");

    // Test sound 4 (centre) reaches the library with its mask, then stops.
    EXPECT_EQ(driver.PlayTestSound(u"C:\\Program Files\\Orvanta RGB 7.1\\sound\\center.wav", 4), 1);
    EXPECT_EQ(driver.StopTestSound(), 1);
    const std::string sounds = ConforaLog();
    EXPECT_NE(sounds.find("PlayTestSound(1,0x4,"), std::string::npos);
    EXPECT_LT(sounds.find("PlayTestSound("), sounds.find("StopTestSound()=0"));

    // An unplug on the configuration library's thread arrives as a message
    // posted to the UI thread.
    ASSERT_EQ(ConforaHook<PFN_ConforaTestSetState>("ConforaTestSetState")(1, 8), 0);
    ASSERT_EQ(ui_.eventThreads.size(), 1u);
    EXPECT_NE(ui_.eventThreads[0], ui_.uiThread);
    EXPECT_TRUE(ui_.deviceEvents.empty());
    Pump();
    ASSERT_EQ(ui_.deviceEvents.size(), 1u);
    EXPECT_EQ(ui_.deviceEvents[0], (std::pair<WPARAM, LPARAM>{1, 2}));
    driver.CloseHidDevice();
    driver.RefreshEndpoints();
    EXPECT_EQ(driver.GetActiveEndpointCount(), 1);

    // Release ends both libraries' threads.
    auto conforaRunning = ConforaHook<PFN_ConforaTestThreadRunning>("ConforaTestThreadRunning");
    auto kvhidRunning = KvhidHook<PFN_KvhidTestThreadRunning>("KvhidTestThreadRunning");
    EXPECT_EQ(conforaRunning(), 1);
    ReleaseDriver();
    EXPECT_EQ(conforaRunning(), 0);
    EXPECT_EQ(kvhidRunning(), 0);
    EXPECT_EQ(ui_.feedback, nullptr);
}

TEST_F(DeviceRoadTest, WithoutTheLightingLibraryTheRoadGoesOnWithoutButtonsAndLighting) {
    Install(outside::testing::DefaultModel(), outside::testing::Lighting::Missing);
    CDriverInstance& driver = StartPanel();
    EXPECT_EQ(driver.GetEndpointCount(), 2);
    EXPECT_EQ(ui_.feedback, nullptr);
    LONG supported = 0;
    EXPECT_EQ(driver.GetLedSupport(&supported), -1);
    const float gain = 1;
    EXPECT_EQ(driver.SetProperty(u"EQ_Slider1", &gain, 2, 0, nullptr, 0, 0), 0);
}

TEST_F(DeviceRoadTest, WithoutTheCallbackExportNoEventArrivesAndTheRestWorks) {
    Install(outside::testing::DefaultModel());
    ui::HideLibraryExport(u"Confora.dll", "RegisterCallbackFunction");
    CDriverInstance& driver = StartPanel();
    EXPECT_EQ(driver.RegisterNotifyCallback(&OnDriverEvent), 0);
    ConforaHook<PFN_ConforaTestSetState>("ConforaTestSetState")(1, 8);
    Pump();
    EXPECT_TRUE(ui_.deviceEvents.empty());
    EXPECT_EQ(driver.GetEndpointCount(), 2);
}

TEST_F(DeviceRoadTest, WhenTheListCannotBeBuiltThePanelHasNoDevice) {
    Install(outside::testing::DefaultModel());
    ConforaHook<PFN_ConforaTestScriptFault>("ConforaTestScriptFault")("CreateDeviceList", 5, 0, -1);
    CDriverInstance& driver = MakeDriver();
    EXPECT_EQ(driver.IsReady(), 0);
    EXPECT_EQ(driver.IsJackEmpty(), 0);
    driver.RefreshEndpoints();
    driver.StartHidDevice(&OnHeadsetButtonEvent, &ui_.feedback);
    EXPECT_EQ(driver.GetEndpointCount(), 0);
    EXPECT_EQ(ui_.feedback, nullptr);
    LONG value = 0;
    EXPECT_EQ(driver.GetProperty(u"EQ_Slider1", &value, 0, 0, nullptr, 0, 0, FALSE, FALSE), -1);
}

}  // namespace
}  // namespace panel::testing
