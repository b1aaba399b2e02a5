#include "panel/device/button_queue.h"
#include "tests/panel/device/device_fixture.h"

namespace panel::testing {
namespace {

using outside::testing::CountLines;

class ActionsTest : public DeviceFixture {};

TEST_F(ActionsTest, TestSoundsSendTheChannelsSpeakerMask) {
    CDriverInstance& driver = Start(TwoEndpointModel());
    ClearLogs();
    const std::pair<int, const char*> kRows[] = {{4, "0x4"}, {0, "0x1"}, {8, "0x1"}, {6, "0x200"}, {-3, "0x1"}};
    for (const auto& [channel, mask] : kRows) {
        EXPECT_EQ(driver.PlayTestSound(u"C:\\sound\\test.wav", channel), 1);
        EXPECT_EQ(CountLines(ConforaLog(), std::string("PlayTestSound(1,") + mask + ",C:\\sound\\test.wav)=0"), 1) << channel;
        ClearLogs();
    }
    EXPECT_EQ(driver.StopTestSound(), 1);
    EXPECT_EQ(driver.CloseTestSound(), 1);
}

TEST_F(ActionsTest, ListeningFollowsTheStopThenStartSteps) {
    app_.listen[0] = 1;
    CDriverInstance& driver = Start(TwoEndpointModel());
    ClearLogs();
    driver.RestoreListenToDevice();
    EXPECT_EQ(CountLines(ConforaLog(), "RunListen2Device(2)=0"), 1);
    EXPECT_EQ(driver.SetListenToDevice(10, FALSE), 1) << "a desktop microphone acts on the microphone input";
    EXPECT_EQ(driver.SetListenToDevice(3, TRUE), 0) << "no line input";
    EXPECT_EQ(driver.SetListenToDevice(7, TRUE), 0);
}

// The listen-stopped flags show only when a stop fails: a start then runs
// on the flag alone.
TEST_F(ActionsTest, StopAllStopsEachPresentInputAndMarksAllOnlyWhenAsked) {
    const std::string lineIn = "endpoint 3 3 1 1\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_02\"\nname \"Line\"\n"
                               "features 4,0,0,0,0,0,0\n";
    CDriverInstance& driver = Start(TwoEndpointModel("", lineIn));
    auto scriptStops = ConforaHook<PFN_ConforaTestScriptFault>("ConforaTestScriptFault");
    ASSERT_EQ(driver.SetListenToDevice(2, TRUE), 1);
    ASSERT_EQ(driver.SetListenToDevice(3, TRUE), 1);
    ClearLogs();
    scriptStops("StopListen2Device", 9, 0, 1);  // the microphone's stop fails, the line's passes
    driver.StopAllListenToDevice(FALSE);
    const std::string stops = ConforaLog();
    EXPECT_EQ(CountLines(stops, "StopListen2Device(2)=9"), 1);
    EXPECT_EQ(CountLines(stops, "StopListen2Device(3)=0"), 1);
    EXPECT_EQ(CountLines(stops, "StopListen2Device"), 2) << "no aux input, no third stop";

    scriptStops("StopListen2Device", 9, 0, -1);
    ClearLogs();
    EXPECT_EQ(driver.SetListenToDevice(2, TRUE), 0) << "the microphone still listens: its flag stayed clear";
    EXPECT_EQ(driver.SetListenToDevice(3, TRUE), 1) << "the line's flag was set by its stop";
    EXPECT_EQ(CountLines(ConforaLog(), "RunListen2Device(2)"), 0);
    EXPECT_EQ(CountLines(ConforaLog(), "RunListen2Device(3)=0"), 1);

    driver.StopAllListenToDevice(TRUE);  // every stop fails, every flag is set anyway
    ClearLogs();
    EXPECT_EQ(driver.SetListenToDevice(2, TRUE), 1);
    EXPECT_EQ(driver.SetListenToDevice(3, TRUE), 1);
    EXPECT_EQ(CountLines(ConforaLog(), "RunListen2Device"), 2);
}

TEST_F(ActionsTest, MissingListenExportsAreFailuresNotSuccesses) {
    Install(TwoEndpointModel());
    ui::HideLibraryExport(u"Confora.dll", "RunListen2Device");
    ui::HideLibraryExport(u"Confora.dll", "StopListen2Device");
    CDriverInstance& driver = MakeDriver();
    driver.RefreshEndpoints();
    EndpointRecord record;
    EXPECT_EQ(driver.RunListenToDevice(&record), -1);
    EXPECT_EQ(driver.StopListenToDevice(&record), -1);
    EXPECT_EQ(driver.SetListenToDevice(2, TRUE), 0);
    EXPECT_EQ(driver.SetListenToDevice(2, FALSE), 0);
}

struct AsioCase {
    const char* name;
    const char* deviceId;
    const char16_t* guid;
};

TEST_F(ActionsTest, TheAsioGuidComesFromTheDevicesSection) {
    root_.WriteFile("Program Files/Orvanta RGB 7.1/ASIO.ini",
                    "[F1A00220]\r\nGUID=4A1D5C6B-2E3F-4A5B-8C7D-9E0F1A2B3C4D\r\n");
    const AsioCase kRows[] = {
        {"vid and pid", "usb\\vid_f1a0&pid_0220&mi_00", u"4A1D5C6B-2E3F-4A5B-8C7D-9E0F1A2B3C4D"},
        {"ven and dev", "hdaudio\\ven_f1a0&dev_0220", u"4A1D5C6B-2E3F-4A5B-8C7D-9E0F1A2B3C4D"},
        {"upper-case prefixes only", "USB\\VID_F1A0&PID_0220", u""},
        {"a short tail", "usb\\vid_f1a0&pid_022", u""},
        {"another device", "usb\\vid_f1a0&pid_0120", u""},
    };
    for (const AsioCase& row : kRows) {
        CDriverInstance& driver = Start("orvanta-headset-model 1\nendpoint 1 7 0 1 default\ndeviceid \"" +
                                        std::string(row.deviceId) + "\"\nfeatures 0,0,0,0,0,0,2\n");
        EXPECT_EQ(driver.AsioGuidText(), row.guid) << row.name;
        ClearLogs();
        driver.ShowAsioPanel();
        EXPECT_EQ(CountLines(ConforaLog(), "ShowAsioPanel({4A1D5C6B-2E3F-4A5B-8C7D-9E0F1A2B3C4D})=0"),
                  std::u16string(row.guid).empty() ? 0 : 1)
            << row.name;
        ReleaseDriver();
        DropHooks();
    }
}

LONG gPresses = 0;
void OnPress(ButtonDescription*) { ++gPresses; }

class ButtonsTest : public DeviceFixture {
protected:
    CDriverInstance& StartButtons(const std::string& headphone = "") {
        CDriverInstance& driver = Start(TwoEndpointModel(headphone));
        driver.StartHidDevice(&OnPress, &feedback_);
        return driver;
    }
    KvhidFeedbackFunction feedback_ = nullptr;
};

TEST_F(ButtonsTest, SyncFeedsBackEachButtonsOwnState) {
    CDriverInstance& driver = Start(TwoEndpointModel("property Enable_TOVREN_HPSPK_LFX_unused int 0\n") +
                                    "endpoint 3 10 1 8\ndeviceid \"x\"\nfeatures 0,0,0,0,0,0,0\n");
    ConforaHook<PFN_ConforaTestSetValue>("ConforaTestSetValue")(1, u"Enable_TOVREN_HPSPK_LFX", u"1");
    driver.StartHidDevice(&OnPress, &feedback_);
    ASSERT_NE(feedback_, nullptr);
    const std::string log = KvhidLog();
    EXPECT_EQ(CountLines(log, "Feedback(105,1)=0"), 1) << log;
    EXPECT_EQ(CountLines(log, "Feedback(108,0)=0"), 1) << log;
    EXPECT_EQ(CountLines(log, "SetLEDStatus(1)=0"), 1) << "the stored lighting was applied";
}

TEST_F(ButtonsTest, NoSyncWithoutTheSizeProtocolOrWhenTheSecondCallFails) {
    CDriverInstance& driver = StartButtons();
    auto fault = KvhidHook<PFN_KvhidTestScriptFault>("KvhidTestScriptFault");
    for (const auto& [skip, result] : {std::pair<LONG, LONG>{0, 0}, {1, static_cast<LONG>(E_INVALIDARG)}}) {
        fault("GetButtonDescription", result, skip, 1);
        KvhidHook<PFN_KvhidTestClearLog>("KvhidTestClearLog")();
        driver.SyncButtons();
        EXPECT_EQ(CountLines(KvhidLog(), "Feedback("), 0) << skip;
    }
    driver.SyncButtons();
    EXPECT_EQ(CountLines(KvhidLog(), "Feedback("), 2);
}

TEST_F(ButtonsTest, ThePressStepTogglesTheSwitchAndFeedsBackOnce) {
    CDriverInstance& driver = StartButtons();
    KvhidHook<PFN_KvhidTestClearLog>("KvhidTestClearLog")();
    ButtonDescription button{108, {}, 0, 2, 1, 1, 0};
    driver.RunButtonStep(button, TRUE);
    EXPECT_EQ(DeviceValue(2, u"Enable_ENC_LFX"), u"1");
    EXPECT_EQ(button.state, 1);
    driver.RunButtonStep(button, TRUE);
    EXPECT_EQ(DeviceValue(2, u"Enable_ENC_LFX"), u"0");
    EXPECT_EQ(CountLines(KvhidLog(), "Feedback(108,1)=0"), 1);
    EXPECT_EQ(CountLines(KvhidLog(), "Feedback(108,0)=0"), 1);
    ButtonDescription quiet{105, {}, 0, 7, 0, 0, 0};
    driver.RunButtonStep(quiet, TRUE);
    EXPECT_EQ(DeviceValue(1, u"Enable_TOVREN_HPSPK_LFX"), u"1") << "toggled without feedback";
    EXPECT_EQ(CountLines(KvhidLog(), "Feedback(105"), 0);
}

TEST(HeadsetButtonQueueTest, PressesWaitInOrderUpToTheCapacity) {
    CHeadsetButtonQueue queue;
    for (LONG i = 0; i < static_cast<LONG>(CHeadsetButtonQueue::kCapacity); ++i)
        EXPECT_TRUE(queue.Push(ButtonDescription{100 + i, {}, 0, 2, 1, 1, 0}));
    EXPECT_FALSE(queue.Push(ButtonDescription{999, {}, 0, 2, 1, 1, 0}));
    const std::vector<ButtonDescription> taken = queue.TakeAll();
    ASSERT_EQ(taken.size(), CHeadsetButtonQueue::kCapacity);
    EXPECT_EQ(taken.front().buttonCode, 100);
    EXPECT_EQ(taken.back().buttonCode, 163);
    EXPECT_TRUE(queue.TakeAll().empty());
}

}  // namespace
}  // namespace panel::testing
