/*
 * Loads a headset driver library through LoadLibraryW over short text models and checks its
 * exports the way a client would call them. A fixture owns a machine root, installs a model in it,
 * loads the library and sends property calls through one PropertyControl pointer, which has to be
 * fetched again after a reload. Calls answer once the library is initialised; tests on the base
 * fixture do that themselves, while the fixtures with their own model do it as they reinstall.
 * Written values outlive a reload in a file under the same root, and test sounds run on the
 * machine's clock, which the tests advance by hand.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/outside/common/headset_model.h"
#include "platform/outside/common/kept_values.h"
#include "platform/ui/sync_api.h"
#include "tests/platform/outside/stand_ins.h"

namespace outside::testing {
namespace {

constexpr const char* kModel = R"(orvanta-headset-model 1
device F1A0 0220
directx "DirectX 12"
endpoint 1 7 0 1 default
deviceid "usb\vid_f1a0&pid_0220&mi_00"
features 37,0,0,0,0,0,2
format 8 16 44100
property EQ_Slider1 float 0
property Name text "abc"
property IsSupportUlvoSurround71 int 1 readonly
property VolumeControl float 0 key int
keyed VolumeControl 1 -6
endpoint 2 1 0 1
deviceid "usb\vid_f1a0&pid_0220&mi_02"
features 4,0,0,0,0,0,0
endpoint 3 2 1 8
deviceid "usb\vid_f1a0&pid_0220&mi_01"
features 0,0,0,0,0,0,0
property Enable_ENC_LFX int 0
)";

// Leaves the library loaded but not initialised, so that a test can also look at the state before
// Init. The machine root lives as long as the fixture, which is why files written under it survive
// a reload inside one test.
class ConforaTest : public ::testing::Test {
protected:
    // Checks with EXPECT because the ASSERT macros return from the function they stand in, which a
    // constructor does not allow.
    ConforaTest() {
        InstallStandIns(root_, kModel);
        module_ = LoadLibraryW(kConforaPath);
        EXPECT_NE(module_, nullptr);
        property_ = Hook<PFN_PropertyControl>(module_, "PropertyControl");
    }
    // The destructor's body runs before the members are destroyed, so the library is unloaded
    // while the machine root it was installed in still exists.
    ~ConforaTest() override { FreeLibrary(module_); }

    // The library again, over another model, initialised.
    void ReinstallWith(const char* model) {
        // Unloading comes first: the new load then starts from the files now installed instead of
        // adding a reference to the module already in memory.
        FreeLibrary(module_);
        InstallStandIns(root_, model);
        module_ = LoadLibraryW(kConforaPath);
        // The old pointer led into the module just freed, so it is fetched again before Init or a
        // test can call through it.
        property_ = Hook<PFN_PropertyControl>(module_, "PropertyControl");
        Init();
    }
    // Initialises and then makes the device list, in that order, since CreateDeviceList refuses
    // with kConforaNotInitialised before. A failed ASSERT leaves only this function, so the
    // calling test runs on.
    void Init() {
        const GUID guid = base::GuidFromText("{488FF329-C235-47B7-BDC7-FBEA7BF18FEF}");
        ASSERT_EQ(Hook<PFN_ConforaInitWithGUID>(module_, "ConforaInitWithGUID")(&guid), 0);
        ASSERT_EQ(Hook<PFN_CreateDeviceList>(module_, "CreateDeviceList")(), 0);
    }
    // Reads a property as text and returns the library's result. The text is assigned only on
    // result 0, so a caller can see from its old content that a refused read gave nothing. The
    // default parameter size of 4 fits an int32_t key; a longer parameter has to pass its own
    // size, at most the 1024 bytes of the local buffer.
    LONG Read(LONG id, const char16_t* name, std::u16string& text, const void* parameter = nullptr,
              size_t parameterSize = 4) {
        char16_t buffer[512];
        // Filled with a non-zero pattern so that a missing terminator shows up as extra characters
        // in the text rather than being hidden by zeros.
        std::memset(buffer, 0xAB, sizeof(buffer));
        char parameterBuffer[1024] = {};
        if (parameter != nullptr) std::memcpy(parameterBuffer, parameter, parameterSize);
        void* value = buffer;
        // A parameter pointer is passed even when the caller gave none; the buffer is then all
        // zeros, which a keyed property takes as parameter 0.
        void* param = parameterBuffer;
        // The id alone picks the endpoint here: type, direction and state stay 0 although the
        // model gives endpoint 1 type 7 and state 1.
        const DeviceId device{id, 0, 0, 0};
        const LONG result = property_(&device, name, &value, &param, 0);
        if (result == 0) text = buffer;
        return result;
    }
    // Writes raw bytes to a property. The size never reaches the library, which gets just the
    // pointer, so texts rely on the zeroed rest of the buffer for their terminator. `size` may be
    // at most 1024, and a parameter is taken as exactly 4 bytes.
    LONG Write(LONG id, const char16_t* name, const void* bytes, size_t size, const void* parameter = nullptr) {
        char buffer[1024] = {};
        std::memcpy(buffer, bytes, size);
        char parameterBuffer[1024] = {};
        if (parameter != nullptr) std::memcpy(parameterBuffer, parameter, 4);
        void* value = buffer;
        void* param = parameterBuffer;
        const DeviceId device{id, 0, 0, 0};
        // Unlike Read, this hands over a null parameter pointer when there is no parameter, so the
        // two helpers cover both ways of leaving it out. The last argument picks the direction: 1
        // writes, 0 reads.
        return property_(&device, name, &value, parameter != nullptr ? &param : nullptr, 1);
    }

    ui::testing::MachineRoot root_;
    HMODULE module_ = nullptr;
    PFN_PropertyControl property_ = nullptr;
};

// Counts and indexes run per direction, 0 for playback and 1 for capture. Endpoint 3 is listed
// although its state is 8, so being in the list does not mean that its properties can be read.
TEST_F(ConforaTest, TheListHoldsTheModelsPresentEndpointsByDirection) {
    Init();
    LONG count = -1;
    auto getCount = Hook<PFN_GetDeviceCount>(module_, "GetDeviceCount");
    auto getById = Hook<PFN_GetDeviceById>(module_, "GetDeviceById");
    ASSERT_EQ(getCount(0, &count), 0);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(getCount(1, &count), 0);
    EXPECT_EQ(count, 1);
    DeviceId record{};
    ASSERT_EQ(getById(1, 0, &record), 0);
    EXPECT_EQ(record.id, 3);
    EXPECT_EQ(record.endpointType, 2);
    EXPECT_EQ(record.direction, 1);
    EXPECT_EQ(record.state, 8);
    // Index 1 is one past the single capture endpoint, and 2 is no direction; both must fail
    // rather than fill the record.
    EXPECT_NE(getById(1, 1, &record), 0);
    EXPECT_NE(getById(2, 0, &record), 0);
    EXPECT_NE(ConforaLog(module_).find("ConforaInitWithGUID({488FF329-C235-47B7-BDC7-FBEA7BF18FEF})=0"),
              std::string::npos);
}

TEST_F(ConforaTest, ReadsAnswerTerminatedTextAndWritesAreRemembered) {
    Init();
    std::u16string text;
    ASSERT_EQ(Read(1, u"EQ_Slider1", text), 0);
    EXPECT_EQ(text, u"0");
    const float gain = -2.5f;
    ASSERT_EQ(Write(1, u"EQ_Slider1", &gain, 4), 0);
    ASSERT_EQ(Read(1, u"EQ_Slider1", text), 0);
    EXPECT_EQ(text, u"-2.5");
    // 12 bytes are the five characters and the terminator, two bytes each.
    ASSERT_EQ(Write(1, u"Name", u"hello", 12), 0);
    ASSERT_EQ(Read(1, u"Name", text), 0);
    EXPECT_EQ(text, u"hello");
    // Keyed values: one per channel, the "keyed" line first.
    const int32_t channel1 = 1, channel2 = 2;
    ASSERT_EQ(Read(1, u"VolumeControl", text, &channel1), 0);
    EXPECT_EQ(text, u"-6");
    // Writing parameter 2 must leave parameter 1 at its -6, which the reads below check in both
    // directions.
    ASSERT_EQ(Write(1, u"VolumeControl", &gain, 4, &channel2), 0);
    ASSERT_EQ(Read(1, u"VolumeControl", text, &channel2), 0);
    EXPECT_EQ(text, u"-2.5");
    ASSERT_EQ(Read(1, u"VolumeControl", text, &channel1), 0);
    EXPECT_EQ(text, u"-6");
    // Without a parameter a keyed property answers for parameter 0, both ways.
    const int32_t channel0 = 0;
    const float level0 = -1.5f, bare = -4.0f;
    ASSERT_EQ(Write(1, u"VolumeControl", &level0, 4, &channel0), 0);
    ASSERT_EQ(Read(1, u"VolumeControl", text), 0);
    EXPECT_EQ(text, u"-1.5");
    ASSERT_EQ(Write(1, u"VolumeControl", &bare, 4), 0);
    ASSERT_EQ(Read(1, u"VolumeControl", text, &channel0), 0);
    EXPECT_EQ(text, u"-4");
    ASSERT_EQ(Read(1, u"VolumeControl", text, &channel1), 0);
    EXPECT_EQ(text, u"-6");
    ASSERT_EQ(Read(0, u"GetDirectXVer", text), 0);
    EXPECT_EQ(text, u"DirectX 12");
    // 44100 does not fit a signed 16-bit value, so it is stored as the same bits, 0xAC44, which
    // read as -21436. The library has to take the field as unsigned to match the model's "format 8
    // 16 44100".
    const int16_t format[4] = {8, 16, static_cast<int16_t>(44100 & 0xFFFF), 0};
    // The format block is 8 bytes, so the default parameter size of 4 would cut off the rate.
    ASSERT_EQ(Read(1, u"IsSupportFormat", text, format, sizeof(format)), 0);
    EXPECT_EQ(text, u"1");
}

// One refused call and the code it must give; `write` chooses between the Write and Read helpers.
struct RefusedCall {
    const char* name;
    LONG id;
    const char16_t* property;
    bool write;
    LONG result;
};

TEST_F(ConforaTest, UnknownReadOnlyAndInactiveAreRefused) {
    Init();
    const RefusedCall kRows[] = {
        {"unknown name", 1, u"NoSuchProperty", false, kConforaUnknownProperty},
        {"read-only", 1, u"IsSupportUlvoSurround71", true, kConforaReadOnly},
        {"identity is read-only", 1, u"GetDeviceID", true, kConforaReadOnly},
        {"unplugged endpoint", 3, u"Enable_ENC_LFX", false, kConforaNoEndpoint},
        {"unknown endpoint", 9, u"EQ_Slider1", false, kConforaNoEndpoint},
    };
    const int32_t one = 1;
    for (const RefusedCall& row : kRows) {
        // A refused read must leave this text alone, because Read assigns it on success only.
        std::u16string text = u"kept";
        const LONG result = row.write ? Write(row.id, row.property, &one, 4) : Read(row.id, row.property, text);
        EXPECT_EQ(result, row.result) << row.name;
        EXPECT_EQ(text, u"kept") << row.name;
    }
    std::u16string text;
    EXPECT_EQ(Read(3, u"GetDeviceID", text), 0) << "an unplugged endpoint still tells who it is";
    // A text longer than an answer holds is refused, not cut.
    std::u16string tooLong(511, u'x');
    // 511 characters take 1022 bytes, so the last two bytes of Write's buffer stay zero and end
    // the text: the longest one accepted.
    EXPECT_EQ(Write(1, u"Name", tooLong.c_str(), 1022), 0);
    std::u16string full(512, u'y');
    // 512 characters fill all 1024 bytes and leave no room for a terminator, so the library must
    // refuse them.
    EXPECT_EQ(Write(1, u"Name", full.data(), 1024), kConforaBadArgument);
}

// Endpoint 1 is the model's default. The parameter is the role: a write with role 0 succeeds but
// moves nothing, while role 2 makes endpoint 2 the default and takes the mark from endpoint 1.
TEST_F(ConforaTest, DefaultDeviceControlWithRoleTwoMovesTheDefault) {
    Init();
    std::u16string text;
    ASSERT_EQ(Read(2, u"DefaultDeviceControl", text), 0);
    EXPECT_EQ(text, u"0");
    const int32_t one = 1, roleZero = 0, roleTwo = 2;
    ASSERT_EQ(Write(2, u"DefaultDeviceControl", &one, 4, &roleZero), 0);
    ASSERT_EQ(Read(2, u"DefaultDeviceControl", text), 0);
    EXPECT_EQ(text, u"0");
    ASSERT_EQ(Write(2, u"DefaultDeviceControl", &one, 4, &roleTwo), 0);
    ASSERT_EQ(Read(2, u"DefaultDeviceControl", text), 0);
    EXPECT_EQ(text, u"1");
    ASSERT_EQ(Read(1, u"DefaultDeviceControl", text), 0);
    EXPECT_EQ(text, u"0");
}

// A script gives the code to return, how many calls to let through first and how many to refuse
// after that. The property form also takes which calls it concerns: with 2 the writes fail while
// the read still succeeds.
TEST_F(ConforaTest, FaultsAreScriptedPerExportAndPerProperty) {
    Init();
    auto scriptExport = Hook<PFN_ConforaTestScriptFault>(module_, "ConforaTestScriptFault");
    auto scriptProperty = Hook<PFN_ConforaTestScriptPropertyFault>(module_, "ConforaTestScriptPropertyFault");
    auto createList = Hook<PFN_CreateDeviceList>(module_, "CreateDeviceList");
    // Code 77, no call let through, one call refused: the first call gives 77 and the second works
    // again.
    scriptExport("CreateDeviceList", 77, 0, 1);
    EXPECT_EQ(createList(), 77);
    EXPECT_EQ(createList(), 0);
    const float gain = 1;
    // Code 31 after one write let through, with -1 as the count: the second and third writes are
    // both refused, so one refusal does not use the fault up.
    scriptProperty(u"EQ_Slider1", 2, 31, 1, -1);
    EXPECT_EQ(Write(1, u"EQ_Slider1", &gain, 4), 0) << "the first write is let through";
    std::u16string text;
    EXPECT_EQ(Write(1, u"EQ_Slider1", &gain, 4), 31);
    EXPECT_EQ(Write(1, u"EQ_Slider1", &gain, 4), 31);
    EXPECT_EQ(Read(1, u"EQ_Slider1", text), 0);
    // A script with code 0 and count 0 lifts the fault, so the next write goes through.
    scriptProperty(u"EQ_Slider1", 3, 0, 0, 0);
    EXPECT_EQ(Write(1, u"EQ_Slider1", &gain, 4), 0);
    // Refused writes are logged with the scripted code. Exactly two lines show that neither the
    // write let through nor the one after the fault was lifted ended in 31.
    EXPECT_EQ(CountLines(ConforaLog(module_), "PropertyControl(1,EQ_Slider1,write)=31"), 2);
}

// What the callback was given, plus the thread it ran on.
struct EventSeen {
    void* context;
    ULONG id;
    LONG type;
    LONG kind;
    DWORD threadId;
};
// A global, since the callback is a plain function. It is not atomic: a test may read it only
// after the hook that raised the event has returned, which relies on the callback being finished
// by then.
EventSeen gSeen;
void OnEvent(void* context, ULONG id, LONG type, LONG kind) { gSeen = {context, id, type, kind, GetCurrentThreadId()}; }

TEST_F(ConforaTest, EventsComeFromTheLibrarysThreadBeforeTheHookReturns) {
    Init();
    int context = 0;
    ASSERT_EQ(Hook<PFN_RegisterCallbackFunction>(module_, "RegisterCallbackFunction")(&OnEvent, &context), 0);
    // Cleared after registering, so that what is checked below can come only from the state
    // change.
    gSeen = {};
    // Moving endpoint 1 to state 8 raises an event of kind 2 and also makes its properties
    // unreadable, as the read further down shows.
    ASSERT_EQ(Hook<PFN_ConforaTestSetState>(module_, "ConforaTestSetState")(1, 8), 0);
    EXPECT_EQ(gSeen.context, &context);
    EXPECT_EQ(gSeen.id, 1u);
    EXPECT_EQ(gSeen.kind, 2);
    EXPECT_NE(gSeen.threadId, GetCurrentThreadId());
    std::u16string text;
    EXPECT_EQ(Read(1, u"EQ_Slider1", text), kConforaNoEndpoint);
    ASSERT_EQ(Hook<PFN_ConforaTestRaiseEvent>(module_, "ConforaTestRaiseEvent")(2, 0, 0), 0);
    EXPECT_EQ(gSeen.id, 2u);
    // Fetched before the shutdown and called again after it: the library's thread runs while a
    // client is registered and must be gone once ConforaUnInit has returned.
    auto running = Hook<PFN_ConforaTestThreadRunning>(module_, "ConforaTestThreadRunning");
    EXPECT_EQ(running(), 1);
    ASSERT_EQ(Hook<PFN_ConforaUnInit>(module_, "ConforaUnInit")(), 0);
    EXPECT_EQ(running(), 0);
    EXPECT_EQ(Hook<PFN_ConforaTestRaiseEvent>(module_, "ConforaTestRaiseEvent")(2, 0, 0), 0) << "no callback left";
}

// Leaves Init out on purpose; both calls must give the code for a library not yet initialised
// instead of an empty answer.
TEST_F(ConforaTest, NothingAnswersBeforeInitialisation) {
    std::u16string text;
    EXPECT_EQ(Read(1, u"EQ_Slider1", text), kConforaNotInitialised);
    EXPECT_EQ(Hook<PFN_CreateDeviceList>(module_, "CreateDeviceList")(), kConforaNotInitialised);
}

// Ended sounds as the client's callback hears them, from any thread.
std::atomic<int> gSoundsEnded{0};
// Atomic because the callback stores these on the library's thread while the test reads them on
// its own.
std::atomic<ULONG> gEndedEndpoint{0};
std::atomic<bool> gEndedOnCallerThread{false};
std::atomic<DWORD> gSoundTestThread{0};
void OnSoundEvent(void*, ULONG id, LONG type, LONG) {
    // Other events reach the same callback and must not count as ended sounds.
    if (type != kConforaTestSoundEnded) return;
    gEndedEndpoint = id;
    gEndedOnCallerThread = GetCurrentThreadId() == gSoundTestThread.load();
    // Counted last: a test that sees the new count also sees the endpoint and thread stored for
    // that sound.
    ++gSoundsEnded;
}

// A model whose test sounds last one second.
class ConforaTestSoundTest : public ::testing::Test {
public:
    // Initialises through ConforaInit, without a GUID, and makes no device list, so the sounds
    // have to work without one. The counters are reset after registering because they are globals
    // that earlier tests in the same process have changed.
    ConforaTestSoundTest() {
        InstallStandIns(root_, "orvanta-headset-model 1\ntestsound 1000\nendpoint 1 7 0 1 default\n");
        module_ = LoadLibraryW(kConforaPath);
        EXPECT_NE(module_, nullptr);
        EXPECT_EQ(Hook<PFN_ConforaInit>(module_, "ConforaInit")(), 0);
        EXPECT_EQ(Hook<PFN_RegisterCallbackFunction>(module_, "RegisterCallbackFunction")(&OnSoundEvent, nullptr), 0);
        gSoundsEnded = 0;
        gEndedEndpoint = 0;
        gSoundTestThread = GetCurrentThreadId();
    }
    ~ConforaTestSoundTest() override { FreeLibrary(module_); }

    // Public, like Stop and Close, because a test takes their addresses as
    // &ConforaTestSoundTest::Play. A test class derives from the fixture, and C++ does not let a
    // derived class form such a pointer to a protected member through the base's name.
    LONG Play() {
        const DeviceId device{1, 7, 0, 1};
        return Hook<PFN_PlayTestSound>(module_, "PlayTestSound")(u"C:\\sound\\Center.wav", 4, &device, -1);
    }
    LONG Stop() { return Hook<PFN_StopTestSound>(module_, "StopTestSound")(nullptr, -1); }
    LONG Close() { return Hook<PFN_CloseTestSound>(module_, "CloseTestSound")(nullptr, -1); }

protected:
    // Moves the machine's clock instead of waiting. Tests check the counter directly afterwards,
    // so an end that falls due must have reached the callback before Advance returns.
    void Pass(int milliseconds) { root_.Machine().Get<kernel::Clock>().Advance(std::chrono::milliseconds(milliseconds)); }

    ui::testing::MachineRoot root_;
    HMODULE module_ = nullptr;
};

// Checks both sides of the limit: nothing after 999 ms, one end at 1000 ms, and no second one in
// the 5 seconds after that.
TEST_F(ConforaTestSoundTest, AStartedSoundEndsOnceFromTheLibrarysThreadAfterTheModelsLength) {
    ASSERT_EQ(Play(), 0);
    Pass(999);
    EXPECT_EQ(gSoundsEnded, 0);
    Pass(1);
    EXPECT_EQ(gSoundsEnded, 1);
    EXPECT_EQ(gEndedEndpoint, 1u);
    EXPECT_FALSE(gEndedOnCallerThread);
    Pass(5000);
    EXPECT_EQ(gSoundsEnded, 1) << "one end for one sound";
    EXPECT_EQ(CountLines(ConforaLog(module_), "event(1,8,0)"), 1);
}

TEST_F(ConforaTestSoundTest, ASoundStartedAgainOrStoppedEndsOnlyAsTheLastStartSays) {
    struct Row {
        const char* name;
        // A pointer to member, so that one loop can run a restart, a stop or a close at the same
        // moment.
        LONG (ConforaTestSoundTest::*between)();  // after 500 ms of the first sound
        int endsAt1000;
        int endsAt1500;
    };
    const Row rows[] = {
        {"started again: only the new sound ends, a second after it started", &ConforaTestSoundTest::Play, 0, 1},
        {"stopped: never ends", &ConforaTestSoundTest::Stop, 0, 0},
        {"closed: never ends", &ConforaTestSoundTest::Close, 0, 0},
    };
    for (const Row& row : rows) {
        // The rows share one loaded library. No sound is left running between them: the restarted
        // one has ended by 1500 ms, and the others were stopped or closed.
        gSoundsEnded = 0;
        ASSERT_EQ(Play(), 0) << row.name;
        Pass(500);
        ASSERT_EQ((this->*row.between)(), 0) << row.name;
        // Now at 1000 ms, when the first sound would have ended. A restart must have cancelled
        // that end: the new sound began at 500 ms and so ends at 1500 ms.
        Pass(500);
        EXPECT_EQ(gSoundsEnded, row.endsAt1000) << row.name;
        Pass(500);
        EXPECT_EQ(gSoundsEnded, row.endsAt1500) << row.name;
        Pass(3000);
        EXPECT_EQ(gSoundsEnded, row.endsAt1500) << row.name;
    }
}

// Each script refuses one call with code 9. The refused stop must not silence the sound, and the
// refused start must not add a second end.
TEST_F(ConforaTestSoundTest, ARefusedStopOrStartChangesNothingOfThePlayingSound) {
    auto script = Hook<PFN_ConforaTestScriptFault>(module_, "ConforaTestScriptFault");
    ASSERT_EQ(Play(), 0);
    script("StopTestSound", 9, 0, 1);
    EXPECT_EQ(Stop(), 9);
    script("PlayTestSound", 9, 0, 1);
    EXPECT_EQ(Play(), 9);
    Pass(1000);
    EXPECT_EQ(gSoundsEnded, 1) << "the first sound still plays to its end";
    // A sound left playing when the library is shut ends into no later client.
    ASSERT_EQ(Play(), 0);
    ASSERT_EQ(Hook<PFN_ConforaUnInit>(module_, "ConforaUnInit")(), 0);
    ASSERT_EQ(Hook<PFN_ConforaInit>(module_, "ConforaInit")(), 0);
    // The callback is registered again so that a late end from the old sound would be heard and
    // counted.
    ASSERT_EQ(Hook<PFN_RegisterCallbackFunction>(module_, "RegisterCallbackFunction")(&OnSoundEvent, nullptr), 0);
    // Twice the sound's length, so the old end would have fallen due by now had the shutdown not
    // dropped it.
    Pass(2000);
    EXPECT_EQ(gSoundsEnded, 1);
}

// The endpoint line stops after the type, without direction and state. The library must still load
// and initialise, log the line number and offer no endpoints.
TEST(ConforaModelTest, AMalformedModelLeavesAnEmptyDeviceAndSaysWhy) {
    ui::testing::MachineRoot root;
    InstallStandIns(root, "orvanta-headset-model 1\nendpoint 1 7\n");
    HMODULE module = LoadLibraryW(kConforaPath);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(ConforaLog(module).find("model: line 2:"), std::string::npos);
    ASSERT_EQ(Hook<PFN_ConforaInit>(module, "ConforaInit")(), 0);
    ASSERT_EQ(Hook<PFN_CreateDeviceList>(module, "CreateDeviceList")(), 0);
    // Starts at -1 so that a count of 0 shows the library wrote it.
    LONG count = -1;
    ASSERT_EQ(Hook<PFN_GetDeviceCount>(module, "GetDeviceCount")(0, &count), 0);
    EXPECT_EQ(count, 0);
    FreeLibrary(module);
}

}  // namespace
}  // namespace outside::testing

namespace outside::testing {
namespace {

// A speaker whose level is kept as a fraction and in dB, on the master and
// two channels, between -40 and 0 dB.
constexpr const char* kLevelsModel = R"(orvanta-headset-model 1
endpoint 1 1 0 1 default
property VolumeScalarControl float 0.5 key int
property VolumeControl float -20 key int
property GetMinVol float -40 readonly
property GetMaxVol float 0 readonly
keyed VolumeScalarControl 1 0.25
keyed VolumeControl 1 -30
levels VolumeScalarControl VolumeControl GetMinVol GetMaxVol 2
)";

// The base constructor has already loaded kModel; this one replaces it and initialises, so the
// tests below do not call Init.
class ConforaLevelsTest : public ConforaTest {
protected:
    ConforaLevelsTest() { ReinstallWith(kLevelsModel); }
    // Reads one channel, -1 being the master. On a refused read the test is marked as failed and
    // the text comes back empty.
    std::u16string Level(const char16_t* name, int32_t channel) {
        std::u16string text;
        EXPECT_EQ(Read(1, name, text, &channel), 0);
        return text;
    }
};

TEST_F(ConforaLevelsTest, AWriteOfEitherViewSetsTheOtherOnItsChannelOnly) {
    const struct {
        const char* name;
        const char16_t* written;
        int32_t channel;
        float value;
        const char16_t* scalar;
        const char16_t* dB;
    } rows[] = {
        {"a fraction on the master", u"VolumeScalarControl", -1, 0.75f, u"0.75", u"-10"},
        {"dB on channel 0", u"VolumeControl", 0, -12.5f, u"0.6875", u"-12.5"},
        // Kept as written, beyond the limits too.
        {"dB above the upper limit", u"VolumeControl", 1, 8.0f, u"1.2", u"8"},
        {"a negative fraction", u"VolumeScalarControl", 1, -0.5f, u"-0.5", u"-60"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(Write(1, row.written, &row.value, 4, &row.channel), 0);
        EXPECT_EQ(Level(u"VolumeScalarControl", row.channel), row.scalar);
        EXPECT_EQ(Level(u"VolumeControl", row.channel), row.dB);
    }
    // The master kept its own level through the channel writes.
    EXPECT_EQ(Level(u"VolumeControl", -1), u"-10");
}

// The master (-1) carries the channels: each moves by as much as the master
// did, in the view written and within its range, so a master written back as
// read moves none; a channel's write leaves the master alone.
TEST_F(ConforaLevelsTest, AMoveOfTheMasterMovesEveryChannelByAsMuch) {
    // The two views of one channel's level, as the library prints them.
    struct Shown {
        const char16_t* scalar;
        const char16_t* dB;
    };
    const struct {
        const char* name;
        const char16_t* written;
        int32_t channel;
        float value;
        // The rows build on each other, so their order matters. Master 0.5 to 1 adds 0.5 to both
        // channels: 1 and 0.75. Master 0 to -35 dB takes 35 off: left -35, right -45, which is
        // held at -40. The right channel alone then goes to -20 dB, and writing the master's own
        // 0.125 back moves nothing.
        Shown master, left, right;  // the right channel starts at 0.25 (-30 dB)
    } rows[] = {
        {"the master up to its top", u"VolumeScalarControl", -1, 1.0f, {u"1", u"0"}, {u"1", u"0"}, {u"0.75", u"-10"}},
        {"the master down by 35 dB, the right one stops at the bottom", u"VolumeControl", -1, -35.0f,
         {u"0.125", u"-35"}, {u"0.125", u"-35"}, {u"0", u"-40"}},
        {"a channel alone", u"VolumeControl", 1, -20.0f, {u"0.125", u"-35"}, {u"0.125", u"-35"}, {u"0.5", u"-20"}},
        {"the master written back as read", u"VolumeScalarControl", -1, 0.125f, {u"0.125", u"-35"},
         {u"0.125", u"-35"}, {u"0.5", u"-20"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(Write(1, row.written, &row.value, 4, &row.channel), 0);
        // All three levels are read after each write, so a channel that moved when it should not
        // have shows up as well.
        const std::pair<int32_t, Shown> expected[] = {{-1, row.master}, {0, row.left}, {1, row.right}};
        for (const auto& [channel, level] : expected) {
            EXPECT_EQ(Level(u"VolumeScalarControl", channel), level.scalar) << channel;
            EXPECT_EQ(Level(u"VolumeControl", channel), level.dB) << channel;
        }
    }
}

TEST_F(ConforaLevelsTest, OnlyTheMasterAndTheModelsChannelsAnswer) {
    std::u16string text;
    const float level = 0.5f;
    // The model has two channels, so -1, 0 and 1 are valid; these are the values just outside, and
    // one far beyond.
    for (int32_t channel : {-2, 2, 65535}) {
        SCOPED_TRACE(channel);
        EXPECT_EQ(Read(1, u"VolumeScalarControl", text, &channel), kConforaBadArgument);
        EXPECT_EQ(Write(1, u"VolumeControl", &level, 4, &channel), kConforaBadArgument);
    }
    EXPECT_EQ(Level(u"VolumeControl", 1), u"-30");
    // Without a channel a write is channel 0's, as for every keyed property.
    ASSERT_EQ(Write(1, u"VolumeControl", &level, 4), 0);
    EXPECT_EQ(Level(u"VolumeControl", 0), u"0.5");
    EXPECT_EQ(Level(u"VolumeControl", 1), u"-30");
}

// The hooks name a channel as "property@channel". Setting the fraction of channel 1 to 0.5 must
// also move its dB view to -20.
TEST_F(ConforaLevelsTest, TheValueHooksReachOneChannelAndKeepTheViewsCoupled) {
    auto set = Hook<PFN_ConforaTestSetValue>(module_, "ConforaTestSetValue");
    auto get = Hook<PFN_ConforaTestGetValue>(module_, "ConforaTestGetValue");
    ASSERT_EQ(set(1, u"VolumeScalarControl@1", u"0.5"), 0);
    EXPECT_EQ(Level(u"VolumeControl", 1), u"-20");
    EXPECT_EQ(Level(u"VolumeControl", 0), u"-20");  // the default, untouched
    WCHAR text[64] = {};
    ASSERT_EQ(get(1, u"VolumeScalarControl@1", text, 64), 0);
    EXPECT_EQ(std::u16string(text), u"0.5");
    // A limit moved by the hook counts at the next write.
    ASSERT_EQ(set(1, u"GetMinVol", u"-80"), 0);
    // The master already stood at 0.5, yet writing it again works out its dB anew over the range
    // -80 to 0: from -20 it becomes -40.
    ASSERT_EQ(set(1, u"VolumeScalarControl@-1", u"0.5"), 0);
    EXPECT_EQ(Level(u"VolumeControl", -1), u"-40");
    // A key that is no number, an empty key, a key on a property without keys, an unknown property
    // and a channel the model lacks: each must give -1.
    for (const char16_t* bad : {u"VolumeScalarControl@x", u"VolumeScalarControl@", u"GetMinVol@1", u"Nothing@1",
                                u"VolumeScalarControl@5"})
        EXPECT_EQ(set(1, bad, u"0"), -1);
}

}  // namespace
}  // namespace outside::testing

namespace outside::testing {
namespace {

// A speaker with all three format values, a headphone with the channel
// count alone, a microphone with none.
constexpr const char* kFormatModel = R"(orvanta-headset-model 1
device F1A0 0220
endpoint 1 1 0 1 default
deviceid "usb\vid_f1a0&pid_0220&mi_00"
property DevSampleRateControl int 48000
property DevBitDepthControl int 16
property DevChannelNumControl int 8
endpoint 2 7 0 1
deviceid "usb\vid_f1a0&pid_0220&mi_01"
property DevChannelNumControl int 2
property DevSampleRateControl int 44100 readonly
endpoint 3 2 1 1 default
deviceid "usb\vid_f1a0&pid_0220&mi_02"
)";

class ConforaFormatTest : public ConforaTest {
protected:
    ConforaFormatTest() { ReinstallWith(kFormatModel); }
    // Turns a failed read into the word "unread", so that the table can state that an endpoint
    // lacks a value.
    std::u16string Value(LONG id, const char16_t* name) {
        std::u16string text;
        return Read(id, name, text) == 0 ? text : u"unread";
    }
};

// One write of the 12-byte block is spread over the single format properties. Endpoint 2 has no
// bit depth and a fixed rate, so only its channel count changes, and the write still succeeds. An
// endpoint with none of the three refuses it as an unknown property.
TEST_F(ConforaFormatTest, AChangeOfFormatSetsTheFormatValuesTheEndpointHas) {
    const struct {
        const char* name;
        LONG id;
        int32_t block[3];  // rate, bits, channels
        LONG result;
        const char16_t* rate;
        const char16_t* bits;
        const char16_t* channels;
    } rows[] = {
        {"all three", 1, {96000, 24, 6}, 0, u"96000", u"24", u"6"},
        {"a read-only rate stays", 2, {96000, 24, 4}, 0, u"44100", u"unread", u"4"},
        {"an endpoint with none refuses it", 3, {96000, 24, 2}, kConforaUnknownProperty, u"unread", u"unread",
         u"unread"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Write(row.id, u"DevFormatControl", row.block, sizeof(row.block)), row.result);
        EXPECT_EQ(Value(row.id, u"DevSampleRateControl"), row.rate);
        EXPECT_EQ(Value(row.id, u"DevBitDepthControl"), row.bits);
        EXPECT_EQ(Value(row.id, u"DevChannelNumControl"), row.channels);
    }
}

}  // namespace
}  // namespace outside::testing

namespace outside::testing {
namespace {

// The speakers (terminal 1) and the headphone (terminal 2) share one
// output; the microphone is always there. The speaker holds the terminal.
constexpr const char* kTerminalModel = R"(orvanta-headset-model 1
device F1A0 0220
endpoint 1 1 0 1 default
deviceid "usb\vid_f1a0&pid_0220&mi_00"
terminal 1
property OutputTerminalTypeControl int 1 key int
keyed OutputTerminalTypeControl 2 3
endpoint 2 7 0 1
deviceid "usb\vid_f1a0&pid_0220&mi_01"
terminal 2
endpoint 3 2 1 1 default
deviceid "usb\vid_f1a0&pid_0220&mi_02"
)";

class ConforaTerminalTest : public ConforaTest {
protected:
    ConforaTerminalTest() { ReinstallWith(kTerminalModel); }
    // The ids of the last list's playback endpoints.
    std::vector<LONG> Playback() {
        // Asks for the current list without making a new one, which is what lets the test see that
        // a terminal write has no effect until CreateDeviceList runs.
        LONG count = 0;
        Hook<PFN_GetDeviceCount>(module_, "GetDeviceCount")(0, &count);
        std::vector<LONG> ids;
        for (LONG i = 0; i < count; ++i) {
            DeviceId record{};
            if (Hook<PFN_GetDeviceById>(module_, "GetDeviceById")(0, i, &record) == 0) ids.push_back(record.id);
        }
        return ids;
    }
};

// Of the two playback endpoints, the list holds the one whose terminal number equals the value of
// OutputTerminalTypeControl. The microphone has no terminal line, so it stays listed whatever is
// chosen.
TEST_F(ConforaTerminalTest, ATerminalWriteChangesTheNextListOnly) {
    EXPECT_EQ(Playback(), (std::vector<LONG>{1}));
    // Read with parameter 2, the terminal answers the terminals offered.
    std::u16string text;
    const int32_t offered = 2;
    ASSERT_EQ(Read(1, u"OutputTerminalTypeControl", text, &offered), 0);
    EXPECT_EQ(text, u"3");
    const int32_t headphone = 2, zero = 0;
    // Parameter 0 holds the chosen terminal, while parameter 2 held the answer read above.
    ASSERT_EQ(Write(1, u"OutputTerminalTypeControl", &headphone, 4, &zero), 0);
    EXPECT_EQ(Playback(), (std::vector<LONG>{1}));  // until the list is made again
    ASSERT_EQ(Hook<PFN_CreateDeviceList>(module_, "CreateDeviceList")(), 0);
    EXPECT_EQ(Playback(), (std::vector<LONG>{2}));
    LONG captures = 0;
    Hook<PFN_GetDeviceCount>(module_, "GetDeviceCount")(1, &captures);
    EXPECT_EQ(captures, 1);
    // S/PDIF: neither of the two.
    const int32_t spdif = 3;
    // Goes through endpoint 1 although the current list holds endpoint 2 alone: not being listed
    // does not stop a property write. Without a parameter it reaches parameter 0, like the write
    // before.
    ASSERT_EQ(Write(1, u"OutputTerminalTypeControl", &spdif, 4), 0);
    ASSERT_EQ(Hook<PFN_CreateDeviceList>(module_, "CreateDeviceList")(), 0);
    EXPECT_TRUE(Playback().empty());
}

// The device keeps its values: a load of the library over the same model
// answers what the last one was left with (texts with tabs, breaks and '%'
// too, and one channel of a keyed level); a load over another model (another
// device) answers that model's values, and a reset forgets what was kept.
class ConforaKeptTest : public ConforaTest {
protected:
    // The kept file lies under the fixture's own machine root, so it lasts over reloads within a
    // test and is not shared with other tests.
    std::filesystem::path KeptFile() const {
        return root_.HostPath("Program Files/Orvanta RGB 7.1/Driver/x64/vista/Headset.values");
    }
    void WriteSome() {
        Init();
        const float gain = -2.5f;
        const int32_t channel2 = 2;
        ASSERT_EQ(Write(1, u"EQ_Slider1", &gain, 4), 0);
        // 14 bytes are six characters and the terminator. The tab, the line break and '%' are the
        // characters the kept file uses itself, between key and value, at a line's end and to
        // start an escape, so they must survive being escaped and read back.
        ASSERT_EQ(Write(1, u"Name", u"a\tb\n%c", 14), 0);
        ASSERT_EQ(Write(1, u"VolumeControl", &gain, 4, &channel2), 0);
    }
    // Compares with either the values of WriteSome or those of kModel. Channel 1 was never
    // written, so its -6 must hold in both cases.
    void ExpectKept(bool kept) {
        std::u16string text;
        const int32_t channel1 = 1, channel2 = 2;
        ASSERT_EQ(Read(1, u"EQ_Slider1", text), 0);
        EXPECT_EQ(text, kept ? u"-2.5" : u"0");
        ASSERT_EQ(Read(1, u"Name", text), 0);
        EXPECT_EQ(text, kept ? u"a\tb\n%c" : u"abc");
        ASSERT_EQ(Read(1, u"VolumeControl", text, &channel2), 0);
        EXPECT_EQ(text, kept ? u"-2.5" : u"0");
        ASSERT_EQ(Read(1, u"VolumeControl", text, &channel1), 0);
        EXPECT_EQ(text, u"-6");
    }
};

TEST_F(ConforaKeptTest, ALoadOverTheSameModelAnswersWhatTheLastWasLeftWith) {
    WriteSome();
    ReinstallWith(kModel);
    ExpectKept(true);
}

TEST_F(ConforaKeptTest, AnotherModelOrAResetStartsFromTheModelsValues) {
    WriteSome();
    std::string other = kModel;
    // The same length and one changed text: enough to make it another model, whose values start
    // from its own lines.
    other.replace(other.find("abc"), 3, "xyz");
    ReinstallWith(other.c_str());
    std::u16string text;
    ASSERT_EQ(Read(1, u"Name", text), 0);
    EXPECT_EQ(text, u"xyz");
    ASSERT_EQ(Read(1, u"EQ_Slider1", text), 0);
    EXPECT_EQ(text, u"0");
    // Back on the first model (the other wrote nothing): its values again.
    ReinstallWith(kModel);
    ExpectKept(true);
    Hook<PFN_ConforaTestReset>(module_, "ConforaTestReset")();
    // Reads after the reset go through a fresh Init, and must find the model's values.
    Init();
    ExpectKept(false);
    // A further load shows that the reset removed the values from the file too, not just from the
    // loaded library.
    ReinstallWith(kModel);
    ExpectKept(false);
}

// A kept file the library cannot use whole or in part: the lines it can read
// are kept, the others skipped and logged; nothing crashes, nothing else is
// taken.
TEST_F(ConforaKeptTest, ADamagedKeptFileKeepsOnlyTheLinesThatRead) {
    WriteSome();
    std::ifstream in(KeptFile(), std::ios::binary);
    // The first line of a file the library wrote itself, which ties the values to this model. Rows
    // that begin with it are judged by their later lines rather than turned away as another
    // model's.
    const std::string header = [&in] {
        std::string line;
        std::getline(in, line);
        return line;
    }();
    ASSERT_TRUE(header.starts_with("orvanta-kept-values 1 ")) << header;
    // `fault`: what the reader tells a person of the file (a file that reads
    // whole, with values this device has not, is not broken).
    const struct {
        const char* name;
        // The file's whole content. A value line is endpoint, property and key, then a tab and the
        // value; the key is "-" for a property without one. A std::string can hold the zero byte
        // of the binary row, which needs its length of 6 given for that reason.
        std::string text;
        // Whether the slider's 7 was taken. It is true in rows where some other line is bad, to
        // show that one bad line does not cost the good ones.
        bool sliderKept;
        const char* logged;
        const char* fault;
    } rows[] = {
        {"no header", "1 EQ_Slider1 -\t7\n", false, "no kept values' first line", "its first line is not"},
        {"binary", std::string("\0\xff\x01\t\n\n", 6), false, "no kept values' first line", "its first line is not"},
        {"a header without its model", "orvanta-kept-values 1 \n1 EQ_Slider1 -\t7\n", false,
         "no kept values' first line", "its first line is not"},
        {"a line without a tab", header + "\n1 EQ_Slider1 - 7\n", false, "line 2 skipped", "line 2 does not read"},
        {"a bad escape", header + "\n1 Name -\t%G1\n1 EQ_Slider1 -\t7\n", true, "line 2 skipped",
         "line 2 does not read"},
        {"a cut escape", header + "\n1 EQ_Slider1 -\t7\n1 Name -\tab%4\n", true, "line 3 skipped",
         "line 3 does not read"},
        {"two lines that do not read", header + "\nx\n1 EQ_Slider1 -\t7\ny\n", true, "line 4 skipped",
         "line 2 does not read (and 1 more)"},
        {"a value cut short", header + "\n1 EQ_Slider1 -\t7\n1 Name -\tab", true, "line 3 cut short",
         "it ends inside line 3"},
        {"an unknown endpoint", header + "\n9 EQ_Slider1 -\t1\n1 EQ_Slider1 -\t7\n", true, "9 EQ_Slider1 - not restored",
         ""},
        {"a read-only property", header + "\n1 IsSupportUlvoSurround71 -\t0\n1 EQ_Slider1 -\t7\n", true,
         "not restored", ""},
        {"a key of odd digits", header + "\n1 VolumeControl 020\t1\n1 EQ_Slider1 -\t7\n", true, "not restored", ""},
        {"an over-long text", header + "\n1 Name -\t" + std::string(600, 'x') + "\n1 EQ_Slider1 -\t7\n", true,
         "not restored", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Not ReinstallWith: the model and the library stay as installed, and just the kept file
        // is exchanged, while no library is loaded.
        FreeLibrary(module_);
        // The temporary stream closes at the end of this statement, so the whole text is in the
        // file before it is read below.
        std::ofstream(KeptFile(), std::ios::binary | std::ios::trunc) << row.text;
        // Asked before the load, so the answer concerns the file exactly as the row wrote it.
        const std::string fault = KeptValuesFault(KeptFile().parent_path().string());
        // An empty fault means the file reads well as a file, even if this device cannot restore
        // one of its values. The log must mention that value all the same.
        if (*row.fault == '\0') {
            EXPECT_EQ(fault, "");
        } else {
            EXPECT_TRUE(fault.starts_with(row.fault)) << fault;
        }
        module_ = LoadLibraryW(kConforaPath);
        property_ = Hook<PFN_PropertyControl>(module_, "PropertyControl");
        Init();
        std::u16string text;
        ASSERT_EQ(Read(1, u"EQ_Slider1", text), 0);
        EXPECT_EQ(text, row.sliderKept ? u"7" : u"0");
        ASSERT_EQ(Read(1, u"Name", text), 0);
        // No row holds a Name line that can be restored, so the model's text must stand.
        EXPECT_EQ(text, u"abc");
        EXPECT_NE(ConforaLog(module_).find(row.logged), std::string::npos) << ConforaLog(module_);
    }
}

// A client that writes many keyed values: the device keeps them up to what a
// start reads back, and refuses the write that would pass it, with every
// value kept before still there after a restart.
constexpr const char* kLabelsModel = R"(orvanta-headset-model 1
device F1A0 0220
endpoint 1 7 0 1 default
deviceid "usb\vid_f1a0&pid_0220&mi_00"
features 37,0,0,0,0,0,2
property Label text "none" key int
)";

// Fills the kept file up to its limit with labels that are all as long as a text may be, so each
// takes the same number of bytes and the limit can be worked out by division.
class ConforaKeptLimitTest : public ConforaKeptTest {
protected:
    // Label n's text, as long as a text may be.
    static std::u16string LabelText(int32_t n) { return std::u16string(kMaxTextChars, static_cast<char16_t>(u'a' + n % 26)); }
    // The int32_t key is written as hex, lowest byte first: 300 is 0x12C and becomes "2c010000".
    // It has eight digits for every n, which keeps all lines the same length.
    static std::string KeptKey(int32_t n) {
        char key[32];
        std::snprintf(key, sizeof(key), "1 Label %02x%02x%02x%02x", n & 0xFF, (n >> 8) & 0xFF, (n >> 16) & 0xFF,
                      (n >> 24) & 0xFF);
        return key;
    }
    // The labels 0 to count - 1 as the device keeps them.
    static KeptValues Labels(int32_t count) {
        KeptValues values;
        for (int32_t n = 0; n < count; ++n) values[KeptKey(n)] = std::string(kMaxTextChars, static_cast<char>('a' + n % 26));
        return values;
    }
    LONG WriteLabel(int32_t n) {
        const std::u16string text = LabelText(n);
        // The size leaves out the terminator; the zeroed buffer in Write supplies it.
        return Write(1, u"Label", text.c_str(), text.size() * sizeof(char16_t), &n);
    }
    void ExpectLabels(int32_t count) {
        std::u16string text;
        // Runs one past the count on purpose: label `count` must still read as the model's "none".
        // The letters change from one label to the next, so mixed-up neighbours are noticed too.
        for (int32_t n = 0; n <= count; ++n) {
            ASSERT_EQ(Read(1, u"Label", text, &n), 0);
            ASSERT_TRUE(text == (n < count ? LabelText(n) : u"none")) << "label " << n << " of " << count;
        }
    }
};

TEST_F(ConforaKeptLimitTest, ValuesUpToWhatAStartReadsAreKeptAndTheOneBeyondIsRefused) {
    // As many labels as a kept file holds; all but the last already kept.
    const size_t header = sizeof("orvanta-kept-values 1 0123456789abcdef\n") - 1;
    // One line is the key, a tab, the text and a line break.
    const size_t line = KeptKey(0).size() + 1 + kMaxTextChars + 1;
    const auto most = static_cast<int32_t>((kMaxKeptFileBytes - header) / line);
    std::string text;
    ASSERT_EQ(KeptValuesText(0, Labels(most), text), KeptWrite::Written);
    // Ties the arithmetic above to the real writer: if the file's format changes, this fails
    // before the limit is tested with wrong numbers.
    ASSERT_EQ(text.size(), header + most * line);
    ASSERT_GT(text.size() + line, kMaxKeptFileBytes);
    ReinstallWith(kLabelsModel);
    outside::CallLog log;
    // Puts all labels but the last straight into the file. The fingerprint must be that of
    // kLabelsModel, or the next load would take the values for another model's and ignore them.
    ASSERT_EQ(WriteKeptValues(KeptFile().parent_path().string(), ModelFingerprint(kLabelsModel), Labels(most - 1), log),
              KeptWrite::Written);
    ReinstallWith(kLabelsModel);
    // The last label that fits goes through the client, so the library's own check is tested right
    // at the limit.
    ASSERT_EQ(WriteLabel(most - 1), 0);
    ReinstallWith(kLabelsModel);
    ExpectLabels(most);
    // The next would pass it: refused, said so, and nothing of it taken.
    EXPECT_EQ(WriteLabel(most), kConforaCannotKeep);
    EXPECT_NE(ConforaLog(module_).find("not kept, a file past 1 MiB"), std::string::npos);
    ExpectLabels(most);
    ReinstallWith(kLabelsModel);
    ExpectLabels(most);
}

// A text is kept up to the client's limit in characters, whatever its bytes
// in the file.
TEST_F(ConforaKeptTest, ALongTextOfManyBytesACharacterIsKept) {
    Init();
    // U+20AC is one char16_t but three bytes in UTF-8, so a limit counted in bytes would turn this
    // text away although it has just the permitted number of characters.
    const std::u16string text(kMaxTextChars, u'\u20ac');
    ASSERT_EQ(Write(1, u"Name", text.c_str(), text.size() * sizeof(char16_t)), 0);
    ReinstallWith(kModel);
    std::u16string read;
    ASSERT_EQ(Read(1, u"Name", read), 0);
    EXPECT_TRUE(read == text) << read.size() << " characters read";
}

// What a write that ended mid-way left beside the kept file (a crash, a
// kill) goes at the next start and at the next write; a partial file a
// writer holds (another library's, in this process or another) stays.
TEST_F(ConforaKeptTest, AnEndedWritesPartialFileGoesAtTheNextStartOrWrite) {
    WriteSome();
    const std::filesystem::path folder = KeptFile().parent_path();
    // Leaves a file cut off inside its first line, as an interrupted write would. The stream is
    // closed when the path is returned, so the file itself is held by nobody.
    const auto partial = [&folder](const std::string& tail) {
        const std::filesystem::path path = folder / ("Headset.values.partial-" + tail);
        std::ofstream(path, std::ios::binary) << "orvanta-kept-values 1 0123";
        return path;
    };
    const std::filesystem::path held = partial(std::to_string(::getpid()) + "-held");
    const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // A flock lock belongs to the open file, not to the process. The library opening the same file
    // from this process is therefore kept out just as another process would be.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const std::filesystem::path crashed = partial("4242"), killed = partial("4243-a1b2c3");
    ReinstallWith(kModel);
    EXPECT_FALSE(std::filesystem::exists(crashed));
    EXPECT_FALSE(std::filesystem::exists(killed));
    EXPECT_TRUE(std::filesystem::exists(held));
    EXPECT_NE(ConforaLog(module_).find("Headset.values.partial-4242 left by a write that ended, removed"),
              std::string::npos);
    // Clearing away the partial files must not touch the kept file itself.
    ExpectKept(true);

    // Bears this process's own id, like the held file, but no one holds a lock on it. It must go,
    // so the lock decides and not the name.
    const std::filesystem::path later = partial(std::to_string(::getpid()) + "-x9y8z7");
    const float gain = 3.0f;
    ASSERT_EQ(Write(1, u"EQ_Slider1", &gain, 4), 0);
    EXPECT_FALSE(std::filesystem::exists(later));
    EXPECT_TRUE(std::filesystem::exists(held));
    ::close(holder);
    ASSERT_EQ(Write(1, u"EQ_Slider1", &gain, 4, nullptr), 0);  // unchanged: nothing written
    const float other = 4.0f;
    // The holder is closed by now, which released its lock. A changed value makes the library
    // write again, and that write clears the file left before.
    ASSERT_EQ(Write(1, u"EQ_Slider1", &other, 4), 0);
    EXPECT_FALSE(std::filesystem::exists(held));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("Headset.values.")) left.push_back(entry.path().filename());
    // The streamed part runs only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(left.empty()) << left.front();
}


}  // namespace
}  // namespace outside::testing
