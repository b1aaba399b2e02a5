// The stand-ins' reset hooks: a library reset over a new model, whatever a
// client or a test left in it, answers every call as a fresh load of the
// library over that model does. A fuzzer keeps one loaded pair for its whole
// run and resets it per input, so anything a reset keeps would carry one
// input's answers into the next.
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "platform/base/guid.h"
#include "platform/base/text_conversion.h"
#include "platform/kernel/clock.h"
#include "tests/platform/outside/stand_ins.h"

namespace outside::testing {
namespace {

// Three endpoints with values and two buttons, on a device with lighting.
constexpr const char* kResetModelBefore = R"(orvanta-headset-model 1
device F1A0 0220
lighting 1
testsound 1000
button 105 1 0 0
button 108 2 1 1
endpoint 1 7 0 1 default
property EQ_Slider1 float 0
endpoint 2 1 0 1
property EQ_Slider1 float 3
endpoint 3 2 1 1
property Enable_ENC_LFX int 0
)";
// Another device: one output endpoint with its own value, one button, no
// lighting.
constexpr const char* kResetModelAfter = R"(orvanta-headset-model 1
device F1A0 0221
testsound 1000
button 108 2 1 1
endpoint 1 7 0 1 default
property EQ_Slider1 float 5
endpoint 3 2 1 1
property Enable_ENC_LFX int 1
)";

std::atomic<int> gResetEventsHeard{0};
void OnResetEvent(void*, ULONG, LONG, LONG) { ++gResetEventsHeard; }
std::atomic<int> gResetPressesHeard{0};
void OnResetPress(ButtonDescription*) { ++gResetPressesHeard; }

// Loads `path` over a model, and loads it again fresh (unloaded first) or
// reset in place over another.
class StandInResetTest : public ::testing::Test {
protected:
    HMODULE LoadOver(const char16_t* path, const std::string& model) {
        InstallStandIns(root_, model);
        return LoadLibraryW(path);
    }
    HMODULE FreshOver(const char16_t* path, HMODULE module, const std::string& model) {
        while (ui::LoadedLibraryCount() > 0 && FreeLibrary(module) != FALSE) {}
        EXPECT_EQ(ui::LoadedLibraryCount(), 0u);
        return LoadOver(path, model);
    }
    void Pass(int milliseconds) { root_.Machine().Get<kernel::Clock>().Advance(std::chrono::milliseconds(milliseconds)); }

    ui::testing::MachineRoot root_;
};

// ---- The configuration library ----

LONG ResetTestRead(HMODULE module, LONG id, const char16_t* name, std::u16string& text) {
    char16_t buffer[512] = {};
    char parameter[1024] = {};
    void* value = buffer;
    void* param = parameter;
    const DeviceId device{id, 0, 0, 0};
    const LONG result = Hook<PFN_PropertyControl>(module, "PropertyControl")(&device, name, &value, &param, 0);
    text = result == 0 ? std::u16string(buffer) : u"";
    return result;
}

void ConforaClientSession(HMODULE module) {
    const GUID guid = base::GuidFromText("{488FF329-C235-47B7-BDC7-FBEA7BF18FEF}");
    ASSERT_EQ(Hook<PFN_ConforaInitWithGUID>(module, "ConforaInitWithGUID")(&guid), 0);
    ASSERT_EQ(Hook<PFN_RegisterCallbackFunction>(module, "RegisterCallbackFunction")(&OnResetEvent, nullptr), 0);
    ASSERT_EQ(Hook<PFN_CreateDeviceList>(module, "CreateDeviceList")(), 0);
    char value[1024] = {};
    const float gain = -2.5f;
    std::memcpy(value, &gain, sizeof(gain));
    void* valuePointer = value;
    const DeviceId device{1, 0, 0, 0};
    ASSERT_EQ(Hook<PFN_PropertyControl>(module, "PropertyControl")(&device, u"EQ_Slider1", &valuePointer, nullptr, 1), 0);
}

// Every answer a client and the hooks get from a library just loaded (or
// reset), as one text.
std::string ConforaTranscript(HMODULE module, const std::function<void(int)>& pass) {
    std::string out;
    const auto note = [&out](const std::string& what, LONG result) { out += what + "=" + std::to_string(result) + "\n"; };
    std::u16string text;
    note("running", Hook<PFN_ConforaTestThreadRunning>(module, "ConforaTestThreadRunning")());
    note("read before init", ResetTestRead(module, 1, u"EQ_Slider1", text));
    note("list before init", Hook<PFN_CreateDeviceList>(module, "CreateDeviceList")());
    note("init", Hook<PFN_ConforaInit>(module, "ConforaInit")());
    gResetEventsHeard = 0;
    note("event", Hook<PFN_ConforaTestRaiseEvent>(module, "ConforaTestRaiseEvent")(1, 0, 0));
    pass(1000);  // a sound started before would end now
    note("events heard", gResetEventsHeard);
    for (LONG direction : {0, 1}) {
        LONG count = -1;
        note("count " + std::to_string(direction), Hook<PFN_GetDeviceCount>(module, "GetDeviceCount")(direction, &count));
        note("counted", count);
    }
    note("list", Hook<PFN_CreateDeviceList>(module, "CreateDeviceList")());
    for (LONG direction : {0, 1}) {
        LONG count = -1;
        Hook<PFN_GetDeviceCount>(module, "GetDeviceCount")(direction, &count);
        note("listed " + std::to_string(direction), count);
    }
    for (LONG id : {1, 2}) {
        note("read " + std::to_string(id), ResetTestRead(module, id, u"EQ_Slider1", text));
        out += base::Utf16ToUtf8(text) + "\n";
    }
    note("uninit", Hook<PFN_ConforaUnInit>(module, "ConforaUnInit")());
    return out + ConforaLog(module);
}

struct ConforaResetRow {
    const char* left;
    const char* before;  // the model loaded first
    std::function<void(HMODULE, const std::function<void(int)>&)> leave;
};

TEST_F(StandInResetTest, AConforaResetAnswersAsAFreshLoadOverTheNewModel) {
    const ConforaResetRow rows[] = {
        {"nothing", kResetModelBefore, [](HMODULE, const auto&) {}},
        {"a client's session: thread, callback, list, a written value", kResetModelBefore,
         [](HMODULE module, const auto&) { ConforaClientSession(module); }},
        {"scripted faults and an endpoint made inactive", kResetModelBefore,
         [](HMODULE module, const auto&) {
             Hook<PFN_ConforaTestScriptFault>(module, "ConforaTestScriptFault")("ConforaInit", 77, 0, -1);
             Hook<PFN_ConforaTestScriptFault>(module, "ConforaTestScriptFault")("GetDeviceCount", 78, 0, -1);
             Hook<PFN_ConforaTestScriptPropertyFault>(module, "ConforaTestScriptPropertyFault")(u"EQ_Slider1", 3, 31, 0, -1);
             Hook<PFN_ConforaTestSetState>(module, "ConforaTestSetState")(1, 8);
         }},
        {"a test sound playing, not yet ended", kResetModelBefore,
         [](HMODULE module, const auto& pass) {
             ConforaClientSession(module);
             const DeviceId device{1, 7, 0, 1};
             ASSERT_EQ(Hook<PFN_PlayTestSound>(module, "PlayTestSound")(u"C:\\sound\\Center.wav", 4, &device, -1), 0);
             pass(500);
         }},
        {"a model that did not read", "orvanta-headset-model 9\n", [](HMODULE, const auto&) {}},
    };
    const auto pass = [this](int milliseconds) { Pass(milliseconds); };
    for (const ConforaResetRow& row : rows) {
        SCOPED_TRACE(row.left);
        HMODULE module = LoadOver(kConforaPath, row.before);
        ASSERT_NE(module, nullptr);
        row.leave(module, pass);
        InstallStandIns(root_, kResetModelAfter);
        const auto reset = Hook<PFN_ConforaTestReset>(module, "ConforaTestReset");
        ASSERT_NE(reset, nullptr);
        reset();
        const std::string afterReset = ConforaTranscript(module, pass);
        module = FreshOver(kConforaPath, module, kResetModelAfter);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(afterReset, ConforaTranscript(module, pass));
        EXPECT_NE(afterReset.find("read 1=0\n5\n"), std::string::npos) << afterReset;
        FreeLibrary(module);
    }
}

// ---- The lighting library ----

struct KvhidResetLeft {
    KvhidFeedbackFunction feedback = nullptr;
};

std::string KvhidTranscript(HMODULE module) {
    std::string out;
    const auto note = [&out](const std::string& what, LONG result) { out += what + "=" + std::to_string(result) + "\n"; };
    note("running", Hook<PFN_KvhidTestThreadRunning>(module, "KvhidTestThreadRunning")());
    gResetPressesHeard = 0;
    note("press", Hook<PFN_KvhidTestPress>(module, "KvhidTestPress")(108));
    note("presses heard", gResetPressesHeard);
    KvhidLedState state{};
    std::memset(&state, 0x5A, sizeof(state));
    Hook<PFN_KvhidTestLedState>(module, "KvhidTestLedState")(&state);
    const KvhidLedState none{};
    note("lighting as it starts", std::memcmp(&state, &none, sizeof(state)) == 0 ? 1 : 0);
    ULONG bytes = 0;
    note("describe", Hook<PFN_GetButtonDescription>(module, "GetButtonDescription")(nullptr, &bytes));
    note("described", static_cast<LONG>(bytes));
    LONG supported = -1;
    note("support", Hook<PFN_GetLEDSupport>(module, "GetLEDSupport")(&supported));
    note("supported", supported);
    note("start old", Hook<PFN_StartDevice>(module, "StartDevice")(&OnResetPress, u"0xF1A0", u"0x0220"));
    note("start new", Hook<PFN_StartDevice>(module, "StartDevice")(&OnResetPress, u"0xF1A0", u"0x0221"));
    note("close", Hook<PFN_CloseDevice>(module, "CloseDevice")());
    return out + KvhidLog(module);
}

struct KvhidResetRow {
    const char* left;
    std::function<void(HMODULE, KvhidResetLeft&)> leave;
};

TEST_F(StandInResetTest, AKvhidResetAnswersAsAFreshLoadOverTheNewModel) {
    const KvhidResetRow rows[] = {
        {"nothing", [](HMODULE, KvhidResetLeft&) {}},
        {"an open device with its thread and a feedback function",
         [](HMODULE module, KvhidResetLeft& left) {
             ASSERT_EQ(Hook<PFN_StartDevice>(module, "StartDevice")(&OnResetPress, u"0xF1A0", u"0x0220"), 0);
             ASSERT_EQ(Hook<PFN_GetCallBack>(module, "GetCallBack")(&left.feedback), 0);
         }},
        {"lighting set",
         [](HMODULE module, KvhidResetLeft&) {
             const BYTE red[3] = {1, 2, 3}, green[3] = {4, 5, 6}, blue[3] = {7, 8, 9};
             ASSERT_EQ(Hook<PFN_SetLEDStatus>(module, "SetLEDStatus")(2), 0);
             ASSERT_EQ(Hook<PFN_SetLEDConfiguration>(module, "SetLEDConfiguration")(2, 3, 40), 0);
             ASSERT_EQ(Hook<PFN_SetLEDColorArray>(module, "SetLEDColorArray")(3, red, green, blue), 0);
         }},
        {"scripted faults",
         [](HMODULE module, KvhidResetLeft&) {
             auto script = Hook<PFN_KvhidTestScriptFault>(module, "KvhidTestScriptFault");
             script("StartDevice", 9, 0, -1);
             script("GetLEDSupport", 9, 0, -1);
             script("CloseDevice", 9, 0, -1);
         }},
    };
    for (const KvhidResetRow& row : rows) {
        SCOPED_TRACE(row.left);
        HMODULE module = LoadOver(kKvhidPath, kResetModelBefore);
        ASSERT_NE(module, nullptr);
        KvhidResetLeft left;
        row.leave(module, left);
        InstallStandIns(root_, kResetModelAfter);
        const auto reset = Hook<PFN_KvhidTestReset>(module, "KvhidTestReset");
        ASSERT_NE(reset, nullptr);
        reset();
        if (left.feedback != nullptr) {
            ButtonDescription button{108, {}, 1, 2, 1, 1, 0};
            EXPECT_EQ(left.feedback(&button, 0), kKvhidNotOpen) << "a feedback function fetched before the reset";
        }
        const std::string afterReset = KvhidTranscript(module);
        module = FreshOver(kKvhidPath, module, kResetModelAfter);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(afterReset, KvhidTranscript(module));
        EXPECT_NE(afterReset.find("start new=0\n"), std::string::npos) << afterReset;
        FreeLibrary(module);
    }
}

}  // namespace
}  // namespace outside::testing
