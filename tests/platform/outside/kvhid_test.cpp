#include "platform/ui/sync_api.h"
#include "tests/platform/outside/stand_ins.h"

namespace outside::testing {
namespace {

class KvhidTest : public ::testing::Test {
protected:
    KvhidTest() {
        InstallStandIns(root_, DefaultModel());
        module_ = LoadLibraryW(kKvhidPath);
        EXPECT_NE(module_, nullptr);
    }
    ~KvhidTest() override { FreeLibrary(module_); }

    ui::testing::MachineRoot root_;
    HMODULE module_ = nullptr;
};

ButtonDescription gPressed;
DWORD gPressThread = 0;
void OnPress(ButtonDescription* button) {
    gPressed = *button;
    gPressThread = GetCurrentThreadId();
}

TEST_F(KvhidTest, StartDeviceTakesOnlyTheModelsIds) {
    auto start = Hook<PFN_StartDevice>(module_, "StartDevice");
    EXPECT_EQ(start(&OnPress, u"0xF1A1", u"0x0220"), kKvhidWrongDevice);
    EXPECT_EQ(start(&OnPress, u"F1A0", u"0x0220"), kKvhidWrongDevice);
    EXPECT_EQ(start(&OnPress, nullptr, u"0x0220"), kKvhidWrongDevice);
    EXPECT_EQ(Hook<PFN_KvhidTestPress>(module_, "KvhidTestPress")(108), -1) << "not open";
    EXPECT_EQ(start(&OnPress, u"0xf1a0", u"0X0220"), 0);
}

TEST_F(KvhidTest, APressRunsTheCallbackOnTheLibrarysThreadAndCloseEndsIt) {
    ASSERT_EQ(Hook<PFN_StartDevice>(module_, "StartDevice")(&OnPress, u"0xF1A0", u"0x0220"), 0);
    gPressed = {};
    ASSERT_EQ(Hook<PFN_KvhidTestPress>(module_, "KvhidTestPress")(108), 0);
    EXPECT_EQ(gPressed.buttonCode, 108);
    EXPECT_EQ(gPressed.endpointType, 2);
    EXPECT_EQ(gPressed.direction, 1);
    EXPECT_EQ(gPressed.feedback, 1);
    EXPECT_NE(gPressThread, GetCurrentThreadId());
    EXPECT_EQ(Hook<PFN_KvhidTestPress>(module_, "KvhidTestPress")(107), -1) << "no such button";
    auto running = Hook<PFN_KvhidTestThreadRunning>(module_, "KvhidTestThreadRunning");
    EXPECT_EQ(running(), 1);
    EXPECT_EQ(Hook<PFN_CloseDevice>(module_, "CloseDevice")(), 0);
    EXPECT_EQ(running(), 0);
}

TEST_F(KvhidTest, ButtonDescriptionsFollowTheSizeProtocol) {
    auto describe = Hook<PFN_GetButtonDescription>(module_, "GetButtonDescription");
    ULONG bytes = 0;
    EXPECT_EQ(describe(nullptr, &bytes), E_INVALIDARG);
    EXPECT_EQ(bytes, 64u);
    ButtonDescription buttons[2] = {};
    bytes = 32;
    EXPECT_EQ(describe(buttons, &bytes), E_INVALIDARG) << "too small a buffer";
    bytes = 64;
    EXPECT_EQ(describe(buttons, &bytes), S_OK);
    EXPECT_EQ(buttons[0].buttonCode, 105);
    EXPECT_EQ(buttons[1].buttonCode, 108);
    KvhidFeedbackFunction feedback = nullptr;
    ASSERT_EQ(Hook<PFN_GetCallBack>(module_, "GetCallBack")(&feedback), 0);
    ASSERT_NE(feedback, nullptr);
    buttons[1].state = 1;
    EXPECT_EQ(feedback(&buttons[1], 0), 0);
    EXPECT_EQ(CountLines(KvhidLog(module_), "Feedback(108,1)=0"), 1);
}

TEST_F(KvhidTest, LightingIsCheckedAndKept) {
    auto status = Hook<PFN_SetLEDStatus>(module_, "SetLEDStatus");
    auto configuration = Hook<PFN_SetLEDConfiguration>(module_, "SetLEDConfiguration");
    auto colours = Hook<PFN_SetLEDColorArray>(module_, "SetLEDColorArray");
    LONG supported = 0;
    EXPECT_EQ(Hook<PFN_GetLEDSupport>(module_, "GetLEDSupport")(&supported), 0);
    EXPECT_EQ(supported, 1);
    EXPECT_EQ(status(3), kKvhidBadArgument);
    EXPECT_EQ(status(2), 0);
    EXPECT_EQ(configuration(4, 128, 50), kKvhidBadArgument);
    EXPECT_EQ(configuration(2, 129, 50), kKvhidBadArgument);
    EXPECT_EQ(configuration(2, 3, 40), 0);
    const BYTE red[3] = {1, 2, 3}, green[3] = {4, 5, 6}, blue[3] = {7, 8, 9};
    EXPECT_EQ(colours(3, red, green, nullptr), kKvhidBadArgument);
    EXPECT_EQ(colours(3, red, green, blue), 0);
    KvhidLedState state{};
    Hook<PFN_KvhidTestLedState>(module_, "KvhidTestLedState")(&state);
    EXPECT_EQ(state.status, 2);
    EXPECT_EQ(state.mode, 2);
    EXPECT_EQ(state.arraySize, 3);
    EXPECT_EQ(state.intervalMs, 40);
    EXPECT_EQ(state.blue[2], 9);
}

// The lighting is the headset's: a load of the library over the same model
// starts with the lighting the last one set; a reset forgets it.
TEST_F(KvhidTest, TheLightingSetIsThereAtTheNextLoadUntilAReset) {
    const BYTE red[2] = {10, 20}, green[2] = {30, 40}, blue[2] = {50, 60};
    ASSERT_EQ(Hook<PFN_SetLEDStatus>(module_, "SetLEDStatus")(1), 0);
    ASSERT_EQ(Hook<PFN_SetLEDConfiguration>(module_, "SetLEDConfiguration")(1, 2, 30), 0);
    ASSERT_EQ(Hook<PFN_SetLEDColorArray>(module_, "SetLEDColorArray")(2, red, green, blue), 0);
    FreeLibrary(module_);
    module_ = LoadLibraryW(kKvhidPath);
    KvhidLedState state{};
    Hook<PFN_KvhidTestLedState>(module_, "KvhidTestLedState")(&state);
    EXPECT_EQ(state.status, 1);
    EXPECT_EQ(state.mode, 1);
    EXPECT_EQ(state.arraySize, 2);
    EXPECT_EQ(state.intervalMs, 30);
    EXPECT_EQ(state.red[1], 20);
    EXPECT_EQ(state.blue[0], 50);
    Hook<PFN_KvhidTestReset>(module_, "KvhidTestReset")();
    FreeLibrary(module_);
    module_ = LoadLibraryW(kKvhidPath);
    Hook<PFN_KvhidTestLedState>(module_, "KvhidTestLedState")(&state);
    EXPECT_EQ(state.status, 0);
    EXPECT_EQ(state.red[1], 0);
}

}  // namespace
}  // namespace outside::testing
