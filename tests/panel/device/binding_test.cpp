#include "tests/panel/device/device_fixture.h"

namespace panel::testing {
namespace {

using outside::testing::CountLines;

class BindingTest : public DeviceFixture {};

// Every property operation of the interface, as one call each.
std::vector<LONG> EveryPropertyCall(CDriverInstance& driver) {
    LONG value = 0;
    // A braced list is evaluated from left to right, so a result's position names its call. In the
    // expected {100, 100, 100, -1, -1, 100, 100, 100} the two -1 entries are GetProperty and
    // GetPropertyByType; the setters and the main and default getters answer 100.
    return {driver.SetProperty(u"EQ_Slider1", &value, 0, 4, nullptr, 0, 0),
            driver.SetPropertyByType(7, u"EQ_Slider1", &value, 0, 4, nullptr, 0, 0),
            driver.SetMainProperty(u"EQ_Slider1", &value, 0, 4, nullptr, 0, 0),
            driver.GetProperty(u"EQ_Slider1", &value, 0, 4, nullptr, 0, 0, FALSE, FALSE),
            driver.GetPropertyByType(7, u"EQ_Slider1", &value, 0, 4, nullptr, 0, 0, FALSE, FALSE),
            driver.GetMainProperty(u"EQ_Slider1", &value, 0, 4, nullptr, 0, 0, FALSE, FALSE),
            driver.GetDefaultRenderProperty(u"EQ_Slider1", &value, 0, 4, nullptr, 0, 0, FALSE, FALSE),
            driver.GetDefaultCaptureProperty(u"EQ_Slider1", &value, 0, 4, nullptr, 0, 0, FALSE, FALSE)};
}

TEST_F(BindingTest, WithoutTheLibraryNothingIsReadyAndNothingReachesADevice) {
    // Nothing was installed, so the instance is made without its libraries and every later call
    // has to cope with that.
    CDriverInstance& driver = MakeDriver();
    EXPECT_EQ(driver.IsReady(), 0);
    driver.RefreshEndpoints();
    EXPECT_EQ(driver.GetEndpointCount(), 0);
    // No endpoint can be picked: the wrappers answer their no-endpoint codes.
    EXPECT_EQ(EveryPropertyCall(driver), (std::vector<LONG>{100, 100, 100, -1, -1, 100, 100, 100}));
    // With a record handed in there is no endpoint to pick, so the answer is -1 for the setter
    // too, not the 100 of SetProperty.
    EndpointRecord record;
    LONG value = 0;
    EXPECT_EQ(driver.SetDeviceProperty(&record, u"EQ_Slider1", &value, 0, 4, nullptr, 0, 0), -1);
    EXPECT_EQ(driver.GetDeviceProperty(&record, u"EQ_Slider1", &value, 0, 4, nullptr, 0, 0, FALSE, FALSE), -1);
    // Outputs the call left alone would keep -1 and sum to -3, so the zero shows that they were
    // written.
    LONG status = -1, mode = -1, interval = -1;
    DWORD colour = 1;
    driver.GetLedState(&status, &mode, &interval, &colour);
    EXPECT_EQ(status + mode + interval, 0) << "no lighting library, no lighting defaults";
    EXPECT_EQ(driver.GetLedSupport(&value), -1);
}

TEST_F(BindingTest, TheLibraryGetsTheEnumerationGuidAndIsReadyWithAUsableEndpoint) {
    Install(TwoEndpointModel());
    CDriverInstance& driver = MakeDriver();
    EXPECT_EQ(driver.IsReady(), 1);
    EXPECT_EQ(CountLines(ConforaLog(), "ConforaInitWithGUID({488FF329-C235-47B7-BDC7-FBEA7BF18FEF})=0"), 1);
    EXPECT_EQ(CountLines(ConforaLog(), "ConforaInit()"), 0);
    // The GUID in Windows' byte layout: Data1 to Data3 little-endian.
    const BYTE expected[16] = {0x29, 0xF3, 0x8F, 0x48, 0x35, 0xC2, 0xB7, 0x47,
                               0xBD, 0xC7, 0xFB, 0xEA, 0x7B, 0xF1, 0x8F, 0xEF};
    EXPECT_EQ(std::memcmp(&kEnumerationInterfaceGuid, expected, 16), 0);
}

TEST_F(BindingTest, WithoutConforaInitTheInstanceIsNotReadyThoughTheLibraryWasInitialised) {
    Install(TwoEndpointModel());
    // The export has to be hidden before the driver is made. The GUID initialiser still runs once
    // here, yet IsReady stays 0: readiness needs the ConforaInit export even when it is not the
    // one called.
    ui::HideLibraryExport(u"Confora.dll", "ConforaInit");
    CDriverInstance& driver = MakeDriver();
    EXPECT_EQ(CountLines(ConforaLog(), "ConforaInitWithGUID("), 1);
    EXPECT_EQ(driver.IsReady(), 0);
}

TEST_F(BindingTest, WithoutTheGuidExportConforaInitServes) {
    Install(TwoEndpointModel());
    ui::HideLibraryExport(u"Confora.dll", "ConforaInitWithGUID");
    CDriverInstance& driver = MakeDriver();
    EXPECT_EQ(CountLines(ConforaLog(), "ConforaInit()=0"), 1);
    EXPECT_EQ(driver.IsReady(), 1);
}

TEST_F(BindingTest, NoUsableEndpointIsNotReady) {
    // The only endpoint has state 8 and no features. The library loads, but with no usable
    // endpoint the instance is not ready and reports an empty jack.
    Install("orvanta-headset-model 1\nendpoint 1 7 0 8\ndeviceid \"usb\"\nfeatures 0,0,0,0,0,0,0\n");
    CDriverInstance& driver = MakeDriver();
    EXPECT_EQ(driver.IsReady(), 0);
    EXPECT_EQ(driver.IsJackEmpty(), 1);
}

TEST_F(BindingTest, ReleaseStopsTheLibrariesAndAFreshInstanceWithoutThemCallsNothingOld) {
    Install(TwoEndpointModel());
    CDriverInstance& driver = MakeDriver();
    driver.RefreshEndpoints();
    KvhidFeedbackFunction slot = nullptr;
    driver.StartHidDevice([](ButtonDescription*) {}, &slot);
    EXPECT_NE(slot, nullptr);
    // Fetching a hook takes a library reference of its own, so both functions can still be called
    // after ReleaseDriver to see that the threads have stopped.
    auto conforaRunning = ConforaHook<PFN_ConforaTestThreadRunning>("ConforaTestThreadRunning");
    auto kvhidRunning = KvhidHook<PFN_KvhidTestThreadRunning>("KvhidTestThreadRunning");
    EXPECT_EQ(conforaRunning(), 1);
    EXPECT_EQ(kvhidRunning(), 1);
    ReleaseDriver();
    EXPECT_EQ(conforaRunning(), 0);
    EXPECT_EQ(kvhidRunning(), 0);
    EXPECT_EQ(slot, nullptr) << "the feedback function went with its library";
    // The hooks still keep the old modules loaded, so the new instance must find nothing on disk
    // and must not fall back on functions of the old one.
    std::filesystem::remove_all(root_.HostPath("Program Files/Orvanta RGB 7.1/Driver"));
    CDriverInstance& fresh = MakeDriver();
    EXPECT_NE(&fresh, nullptr);
    EXPECT_EQ(fresh.IsReady(), 0);
    EXPECT_EQ(EveryPropertyCall(fresh), (std::vector<LONG>{100, 100, 100, -1, -1, 100, 100, 100}));
    fresh.SyncButtons();
    fresh.ShowAsioPanel();
    EXPECT_EQ(fresh.PlayTestSound(u"x.wav", 1), 0);
}

TEST_F(BindingTest, TheReservedSlotsDoNothing) {
    Install(TwoEndpointModel());
    IDriverInstance& driver = MakeDriver();
    // Making the driver already logs calls; clearing them leaves only what the reserved slots
    // would add.
    ClearLogs();
    driver.Reserved11();
    driver.Reserved12(1, 2, 3);
    driver.Reserved13(-1);
    driver.Reserved14(7);
    EXPECT_EQ(ConforaLog(), "");
}

}  // namespace
}  // namespace panel::testing
