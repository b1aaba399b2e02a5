#include "panel/handlers/endpoint/endpoint_defaults.h"
#include "panel/handlers/endpoint/mic_in_handlers.h"
#include "panel/handlers/endpoint/setting_handler.h"
#include "platform/base/text_conversion.h"
#include "tests/panel/device/device_fixture.h"

namespace panel::testing {
namespace {

using outside::testing::CountLines;

std::string DefaultEndpoint(int id, int type, int direction, int state, const std::string& features,
                            const std::string& extra = "") {
    // Every endpoint made here is a default one. The extra text comes after the features line, so
    // it must be whole format or property lines.
    return "endpoint " + std::to_string(id) + " " + std::to_string(type) + " " + std::to_string(direction) + " " +
           std::to_string(state) + " default\ndeviceid \"usb\\vid_f1a0&pid_0220\"\nfeatures " + features + "\n" + extra;
}

struct FeatureCase {
    const char* name;
    std::string model;
    const char16_t* feature;
    // Not just 0 or 1: a feature that rests on a single bit answers the bit itself, so SpeakerEQ
    // gives 4 for a feature word of 12.
    LONG expected;
};

class FeatureTest : public DeviceFixture {};

TEST_F(FeatureTest, EdgeCasesOfTheFeatureTable) {
    // 12 is 8 + 4, the low-drift and equaliser bits. Both speakers have 8 as their fifth feature
    // piece, and still SpeakerDolbyPLIIx is 0 with 2 channels and 1 with 8: the bit alone is not
    // enough.
    const std::string speaker2ch = DefaultEndpoint(1, 1, 0, 1, "12,0,0,0,8,0,0", "format 2 16 44100\n");
    const std::string speaker8ch = DefaultEndpoint(1, 1, 0, 1, "0,0,0,0,8,0,0", "format 8 16 44100\n");
    const std::string quarter = DefaultEndpoint(1, 12, 0, 1, "8,0,0,0,0,0,0");
    const std::string mic = DefaultEndpoint(2, 2, 1, 1, "139264,0,0,0,0,0,0");  // 0x20000 | 0x2000
    const std::string headphone = DefaultEndpoint(3, 7, 0, 1, "0,0,0,0,0,0,0");
    // A prefix ties the question to that endpoint's record, while a bare name such as "EQ" asks
    // the current one. The microphone's word has 0x20000 without 0x8000, which turns karaoke off
    // and the voice effect on. In the AAVolumeControl rows all feature words are zero, so only the
    // property listed on the speaker can make the difference.
    const FeatureCase kRows[] = {
        {"Vol with a speaker", speaker2ch, u"SpeakerVol", 1},
        {"Vol without a speaker", headphone, u"SpeakerVol", 0},
        {"a single bit answers the bit", speaker2ch, u"SpeakerEQ", 4},
        {"no prefix asks the current endpoint", speaker2ch, u"EQ", 4},
        {"Lowdrift behind SpeakerQuarter", quarter, u"SpeakerQuarterLowdrift", 1},
        {"Lowdrift behind MicIn", mic + DefaultEndpoint(4, 1, 0, 1, "8,0,0,0,0,0,0"), u"MicInLowdrift", 0},
        {"karaoke on a mic needs 0x8000 too", mic, u"MicInKaraoke", 0},
        {"the voice effect without 0x8000", mic, u"MicInUlvoMimicra", 1},
        {"headphone setting without the terminal control", headphone, u"HeadPhoneSetting", 1},
        {"speaker setting needs more than 2 channels", speaker2ch, u"SpeakerSetting", 0},
        {"speaker setting with 8 channels", speaker8ch, u"SpeakerSetting", 1},
        {"PLIIx on 2 channels", speaker2ch, u"SpeakerDolbyPLIIx", 0},
        {"PLIIx on 8 channels", speaker8ch, u"SpeakerDolbyPLIIx", 1},
        {"the whole name after the prefix", speaker2ch, u"Speaker", 0},
        {"an unknown feature", speaker2ch, u"SpeakerSomething", 0},
        {"AAVolumeControl reads the prefix's record",
         headphone + DefaultEndpoint(1, 1, 0, 1, "0,0,0,0,0,0,0", "property AAVolumeControl float 0\n"),
         u"SpeakerAAVolumeControl", 1},
        {"AAVolumeControl missing there", headphone + DefaultEndpoint(1, 1, 0, 1, "0,0,0,0,0,0,0"),
         u"SpeakerAAVolumeControl", 0},
    };
    for (const FeatureCase& row : kRows) {
        // Each row needs a new instance, because the records belong to the model it was started
        // with.
        CDriverInstance& driver = Start(kModelHeader + row.model);
        EXPECT_EQ(driver.IsFeatureSupported(row.feature), row.expected) << row.name;
        ReleaseDriver();
    }
}

// The type is handed to the function and names the endpoint to set up: 7 is the headphone and 2
// the microphone of the default model.
struct DefaultsCase {
    const char* name;
    void (*function)(LONG);
    LONG type;
    const char* property;  // read first
    int writes;            // PropertyControl writes when the read fails
};

class EndpointDefaultsTest : public DeviceFixture {};

TEST_F(EndpointDefaultsTest, EachFamilyWritesOnlyWhenItsFirstReadFails) {
    const DefaultsCase kRows[] = {
        {"setting", &CSettingHandler::InitEndpointDefaults, 7, "DevChannelNumControl", 5},
        {"echo cancellation", &CMicInAECHandler::InitEndpointDefaults, 2, "Enable_AEC_LFX", 1},
        {"beam forming", &CMicInBeamFormingHandler::InitEndpointDefaults, 2, "Enable_MICARRAY_LFX", 1},
        {"noise suppression", &CMicInENCHandler::InitEndpointDefaults, 2, "Enable_ENC_LFX", 1},
        {"noise reduction", &CMicInNoiseReductionHandler::InitEndpointDefaults, 2, "Enable_NOISEREDUCTION_LFX", 1},
        {"boost", &CMicInBoostHandler::InitEndpointDefaults, 2, "BoostControl", 1},
    };
    // Adds the properties that the families read and write, so that the first pass finds them all.
    // Enable_ENC_LFX is not among the microphone's extras because the default model already has
    // it.
    const std::string headphone =
        "property DevChannelNumControl int 6\nproperty Enable_SwapSrBk_LFX int 1\nproperty Enable_SwapLfeCn_LFX int 1\n"
        "property Enable_Channel_COPY_LFX int 1\nproperty OutputTerminalTypeControl int 3 key int\n";
    const std::string mic = "property Enable_AEC_LFX int 1\nproperty Enable_MICARRAY_LFX int 1\n"
                            "property Enable_NOISEREDUCTION_LFX int 1\nproperty BoostControl float 1 key int\n";
    for (const DefaultsCase& row : kRows) {
        SCOPED_TRACE(row.name);
        Start(TwoEndpointModel(headphone, mic));
        ClearLogs();
        row.function(row.type);
        EXPECT_EQ(CountLines(ConforaLog(), ",write)"), 0) << "the read succeeded";
        const std::u16string name = base::Utf8ToUtf16(row.property);
        // Only reads of this property fail from here on. Writes to it still succeed, which the
        // check for a single ",write)=0" line depends on.
        ConforaHook<PFN_ConforaTestScriptPropertyFault>("ConforaTestScriptPropertyFault")(name.c_str(), 1, 7, 0, -1);
        ClearLogs();
        row.function(row.type);
        const std::string log = ConforaLog();
        // The setting family writes all five of the headphone's extra properties after one failed
        // read; each of the others writes just the property it could not read.
        EXPECT_EQ(CountLines(log, ",write)=0"), row.writes) << log;
        EXPECT_EQ(CountLines(log, std::string(row.property) + ",write)=0"), 1) << log;
        ReleaseDriver();
        // The scripted fault lives in the loaded library, so the library must be free to unload
        // before the next row.
        DropHooks();
    }
}

TEST_F(EndpointDefaultsTest, TheSettingDefaultsWriteTheExactValues) {
    // Every value starts away from its default, for example 6 channels and swaps of 1, so the 2
    // and the zeros checked below can only come from the writes.
    Start(TwoEndpointModel("property DevChannelNumControl int 6\nproperty Enable_SwapSrBk_LFX int 1\n"
                           "property Enable_SwapLfeCn_LFX int 1\nproperty Enable_Channel_COPY_LFX int 1\n"
                           "property OutputTerminalTypeControl int 3 key int\n"));
    // Only the first read fails here, which is enough to set off the whole group of writes.
    ConforaHook<PFN_ConforaTestScriptPropertyFault>("ConforaTestScriptPropertyFault")(u"DevChannelNumControl", 1, 7, 0, 1);
    CSettingHandler::InitEndpointDefaults(7);
    EXPECT_EQ(DeviceValue(1, u"DevChannelNumControl"), u"2");
    EXPECT_EQ(DeviceValue(1, u"Enable_SwapSrBk_LFX"), u"0");
    EXPECT_EQ(DeviceValue(1, u"Enable_Channel_COPY_LFX"), u"0");
}

TEST_F(EndpointDefaultsTest, BoostBeforeVistaIsAnIntegerThatMustReadZeroOrOne) {
    // Must come before Start, which then installs the library in the xp folder as well, where the
    // fixture's hooks look for it.
    app_.vista = FALSE;
    Start(TwoEndpointModel("", "property BoostControl int 5\n"));
    ClearLogs();
    // The read succeeds here, but 5 is out of range and 0 is written. The second call reads that
    // 0, accepts it and writes nothing.
    CMicInBoostHandler::InitEndpointDefaults(2);
    EXPECT_EQ(DeviceValue(2, u"BoostControl"), u"0") << "5 is neither 0 nor 1\n" << ConforaLog();
    ClearLogs();
    CMicInBoostHandler::InitEndpointDefaults(2);
    EXPECT_EQ(CountLines(ConforaLog(), ",write)"), 0);
}

TEST_F(EndpointDefaultsTest, TheWalkCallsTheRegisteredFamiliesOfSupportedFeatures) {
    // The walk can only call families that are registered, so this precedes it. The fixture's
    // destructor clears the registrations again.
    RegisterEndpointHandlerDefaults();
    CDriverInstance& driver = Start(TwoEndpointModel());
    ClearLogs();
    HANDLE worker = driver.InitEndpointFeatureDefaults();
    ASSERT_NE(worker, nullptr);
    // The walk runs on its own thread, and its log is complete only once that thread has ended.
    EXPECT_EQ(WaitForSingleObject(worker, INFINITE), WAIT_OBJECT_0);
    const std::string log = ConforaLog();
    // The microphone offers 0x1E00: beam forming, echo cancellation, noise
    // suppression and reduction; the headphone its setting page.
    for (const char* read : {"DevChannelNumControl,read", "Enable_MICARRAY_LFX,read", "Enable_AEC_LFX,read",
                             "Enable_ENC_LFX,read", "Enable_NOISEREDUCTION_LFX,read"})
        EXPECT_EQ(CountLines(log, read), 1) << read;
    EXPECT_EQ(CountLines(log, "BoostControl"), 0);
    // The text comes from the "directx" line of the default model.
    EXPECT_EQ(driver.GetDirectXVersion(), u"DirectX 12");
    // Asking again gives the same handle even after the worker has finished, so no second walk is
    // started.
    EXPECT_EQ(driver.InitEndpointFeatureDefaults(), driver.InitEndpointFeatureDefaults())
        << "one worker for the instance";
}

}  // namespace
}  // namespace panel::testing
