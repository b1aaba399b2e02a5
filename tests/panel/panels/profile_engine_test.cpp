// The profile engine over the real driver instance and the stand-ins:
// what a selection writes and in which order, which profile equals the
// device, how single changes move the current profile, and what the timer
// step reports as changed behind the panel's back.
#include <gtest/gtest.h>

#include <thread>

#include "panel/markup/profile_control.h"
#include "platform/kernel/machine.h"
#include "panel/panels/panel_profile_handler.h"
#include "tests/panel/panels/profile_test_fixture.h"

namespace profile_test {
namespace {

using Values = std::vector<std::pair<const char16_t*, const char16_t*>>;

// Shared helpers for the tests below. Each test starts the device once, so values left by one
// table row are still there for the next. That is why the loops preset the values they depend on
// before every row.
class ProfileEngineTest : public ProfileFixture {
protected:
    // Lists the document under "<stem>*" as the strip does.
    void LoadBuiltIn(CPanelProfileHandler& strip, const std::string& stem, const std::string& document) {
        // ASSERT_NE returns from this helper only, so a failed load is reported here and the test
        // body goes on.
        ASSERT_NE(strip.LoadProfileDocument(WriteBuiltIn(stem, document), true), 0) << stem;
    }
    // The tests call this before ClearDeviceLog, so the log they compare begins with the action
    // under test.
    void Preset(ULONG endpoint, const Values& values) {
        for (const auto& [name, value] : values) SetDeviceValue(endpoint, name, value);
    }
    // Compares the text read back, not numbers. The expected value must be spelled as the device
    // returns it, such as "2.5". EXPECT_EQ lets the remaining pairs be checked after a mismatch.
    void ExpectValues(ULONG endpoint, const Values& values) {
        for (const auto& [name, value] : values)
            EXPECT_EQ(DeviceValue(endpoint, name), shell_test::Narrow(value)) << shell_test::Narrow(name);
    }
};

// The speaker's switches among the watched names, reset in table order.
const std::vector<std::string> kSpeakerReset = {"1:HWEQBassControl=0", "1:HWEQTrebleControl=0", "1:Enable_EQ_GFX=0",
                                                "1:Enable_SS_LFX=0"};

// The filter for Writes in the selection test; writes to other names are left out of the
// comparison. An entry starts with the endpoint's id. The number after "=" is not the value
// written: storing -3 in EQ_Slider1 is expected as "1:EQ_Slider1=0". Values are therefore checked
// separately by reading them back.
const std::set<std::string> kWatchedNames = {
    "Enable_EQ_GFX", "EQ_Slider1",          "EQ_Slider2",          "HWEQBassControl", "HWEQTrebleControl",
    "VolumeControl", "DevChannelNumControl", "DevSampleRateControl", "DevBitDepthControl", "DevFormatControl",
    "Enable_SS_LFX", "DeviceSpecificControl",
};

// Each row sets the speaker's state, loads one document as "Row*", selects it and compares the
// ordered writes with the four resets followed by the row's own. Reading back then proves the
// values, which the log does not show. The last part checks the message for a value that is not
// finite.
TEST_F(ProfileEngineTest, ASelectionResetsTheSwitchesAndWritesOnlyWhatDiffers) {
    struct Row {
        const char* name;
        std::string body;            // the speaker's properties
        Values preset;               // on the speaker before
        // Null leaves all reads working.
        const char16_t* failedRead;  // a property whose reads fail
        std::vector<std::string> writes;  // after the reset
        Values after;
    };
    // The value comparison happens after the reset. In the 0.03 row the bass is preset to -2.99,
    // only 0.01 from -3, but the reset makes it 0, so the distance is 3 and it is written. 1e39 is
    // above the largest float, about 3.4e38, and is dropped like nan and -inf. The resets still
    // take place, so both tone controls end at 0.
    const Row rows[] = {
        {"equal values stay unwritten",
         ProfileProperty("Enable_EQ_GFX", "0") + ProfileProperty("EQ_Slider1", "0"),
         {},
         nullptr,
         {},
         {{u"Enable_EQ_GFX", u"0"}, {u"EQ_Slider1", u"0"}}},
        {"a switch on is written after its reset, then its values",
         ProfileProperty("Enable_EQ_GFX", "1") + ProfileProperty("EQ_Slider1", "-3"),
         {{u"Enable_EQ_GFX", u"1"}},
         nullptr,
         {"1:Enable_EQ_GFX=0", "1:EQ_Slider1=0"},
         {{u"Enable_EQ_GFX", u"1"}, {u"EQ_Slider1", u"-3"}}},
        {"a failed read writes",
         ProfileProperty("EQ_Slider1", "0"),
         {},
         u"EQ_Slider1",
         {"1:EQ_Slider1=0"},
         {{u"EQ_Slider1", u"0"}}},
        {"attributes in another order act once, after the last",
         "<Property Value=\"4\" ArgsType=\"\" Name=\"EQ_Slider2\" UIName=\"\" Args=\"\" ValueType=\"\" />",
         {},
         nullptr,
         {"1:EQ_Slider2=0"},
         {{u"EQ_Slider2", u"4"}}},
        {"a property without attributes does nothing",
         "<Property />" + ProfileProperty("EQ_Slider2", "2"),
         {},
         nullptr,
         {"1:EQ_Slider2=0"},
         {{u"EQ_Slider2", u"2"}}},
        {"a float within 0.03 stays, farther is written",
         ProfileProperty("HWEQBassControl", "-3.000000", "0") + ProfileProperty("HWEQTrebleControl", "2.5", "0"),
         {{u"HWEQBassControl", u"-2.99"}, {u"HWEQTrebleControl", u"2.45"}},
         nullptr,
         // Both are switches of their page too, so both were reset to 0.
         {"1:HWEQBassControl=0", "1:HWEQTrebleControl=0"},
         {{u"HWEQTrebleControl", u"2.5"}}},
        {"no number beyond a float reaches the device",
         ProfileProperty("HWEQBassControl", "nan", "0") + ProfileProperty("HWEQTrebleControl", "1e39", "0") +
             ProfileProperty("EQ_Slider1", "-inf"),
         {},
         nullptr,
         {},
         {{u"HWEQBassControl", u"0"}, {u"HWEQTrebleControl", u"0"}, {u"EQ_Slider1", u"0"}}},
        {"the device-specific value goes with parameter 0",
         ProfileProperty("DeviceSpecificControl", "3"),
         {},
         nullptr,
         {"1:DeviceSpecificControl=0"},
         {{u"DeviceSpecificControl", u"3"}}},
    };
    StartProfileDevice();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new handler for each row, so "Row*" is this row's document and no current profile is
        // carried over.
        CPanelProfileHandler strip;
        // The common start comes first and the row's preset second, because the second call must
        // win where both name a property.
        Preset(kSpeakerId, {{u"Enable_EQ_GFX", u"0"}, {u"EQ_Slider1", u"0"}, {u"EQ_Slider2", u"0"},
                            {u"HWEQBassControl", u"0"}, {u"HWEQTrebleControl", u"0"}, {u"DeviceSpecificControl", u"0"}});
        Preset(kSpeakerId, row.preset);
        LoadBuiltIn(strip, "Row", ProfileDocumentText({{"Speakers", "<ApoEffect Name=\"SpeakerEQ\">" + row.body +
                                                                         "</ApoEffect>"}}));
        // Set after loading, so the failing read is met by the selection.
        if (row.failedRead != nullptr) FailProperty(row.failedRead, 1);
        ClearDeviceLog();
        // The result is dropped on purpose: the call empties the debug lines gathered so far.
        DebugLines("");
        ASSERT_EQ(strip.SelectProfile(u"Row*"), 1);
        // The resets are expected in every row, even where the profile's values already equal the
        // device.
        std::vector<std::string> expected = kSpeakerReset;
        expected.insert(expected.end(), row.writes.begin(), row.writes.end());
        // Compared as vectors, so order and repeats count. A switch stored as 1 must appear twice:
        // once in the reset, once with its value.
        EXPECT_EQ(Writes(kWatchedNames), expected);
        ExpectValues(kSpeakerId, row.after);
        EXPECT_EQ(strip.CurrentProfileName(), u"Row*");
        // Lifts the failure so that it does not reach the next row.
        if (row.failedRead != nullptr) FailProperty(row.failedRead, 1, 0, 0);
        // Selecting it again answers 1 and writes nothing.
        ClearDeviceLog();
        EXPECT_EQ(strip.SelectProfile(u"Row*"), 1);
        // Without a name filter this covers every logged write, so reselecting must not repeat the
        // resets either.
        EXPECT_TRUE(Writes().empty());
    }
    // A non-finite value is logged with its property.
    CPanelProfileHandler strip;
    // Here the property stands directly under its endpoint, without the ApoEffect element the rows
    // use, and is still found.
    LoadBuiltIn(strip, "Nan", ProfileDocumentText({{"Speakers", ProfileProperty("HWEQBassControl", "nan", "0")}}));
    // The rows above include non-finite values as well. Their messages must be drained first, or
    // the count of one below would not hold.
    DebugLines("");
    strip.SelectProfile(u"Nan*");
    const std::vector<std::string> logged = DebugLines("no finite number");
    // ASSERT, because the next line indexes the first element.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("HWEQBassControl"), std::string::npos) << logged[0];
}

// Refusal means an answer of 0, no write to the device and no change of the current name. Both
// spellings of the user-defined name are refused, as are a name that was not loaded and an empty
// one.
TEST_F(ProfileEngineTest, OnlyLoadedProfilesOtherThanTheUserDefinedOneAreSelected) {
    StartProfileDevice();
    CPanelProfileHandler strip;
    EXPECT_EQ(strip.SelectProfile(u"Rock*"), 0);  // nothing loaded
    LoadBuiltIn(strip, "Rock", ProfileDocumentText({{"Speakers", ProfileProperty("EQ_Slider1", "2")}}));
    ClearDeviceLog();
    // "Rock*" is loaded, so refusing "rock*" shows that the lookup distinguishes case.
    for (const char16_t* refused : {u"UserDefine", u"UserDefine$", u"Pop*", u"rock*", u""}) {
        EXPECT_EQ(strip.SelectProfile(refused), 0) << shell_test::Narrow(refused);
    }
    EXPECT_TRUE(Writes().empty());
    // Still empty: loading a profile does not make it current.
    EXPECT_EQ(strip.CurrentProfileName(), u"");
}

// The document has sections for the speaker, the headphone and an unknown endpoint, while the
// speaker is the default. Only the speaker's volume may be written, and only on the channel the
// property names, here 3.
TEST_F(ProfileEngineTest, OnlyTheDefaultPlaybackEndpointIsWrittenAndTheVolumeByItsChannel) {
    StartProfileDevice();
    CPanelProfileHandler strip;
    LoadBuiltIn(strip, "Mixed",
                ProfileDocumentText({{"Speakers", ProfileProperty("VolumeControl", "-10.000000", "3")},
                                     {"Headphone", ProfileProperty("EQ_Slider1", "9")},
                                     {"Unknown", ProfileProperty("EQ_Slider2", "9")}}));
    ClearDeviceLog();
    ASSERT_EQ(strip.SelectProfile(u"Mixed*"), 1);
    EXPECT_EQ(Writes({"VolumeControl", "EQ_Slider1", "EQ_Slider2"}), (std::vector<std::string>{"1:VolumeControl=0"}));
    // The profile holds 9 for the headphone; the 5 it had before must survive.
    EXPECT_EQ(DeviceValue(kHeadphoneId, u"EQ_Slider1"), "5");
    float level = 0.0f;
    LONG channel = 3;
    // Read through the driver directly because the channel is passed by pointer, which DeviceValue
    // offers no argument for.
    ASSERT_EQ(driver_->GetPropertyByType(1, u"VolumeControl", &level, 2, 0, &channel, 0, 0, FALSE, FALSE), 0);
    EXPECT_FLOAT_EQ(level, -10.0f);
    // Channel 0 must still be at 0 dB, which shows that -10 went to channel 3 alone.
    channel = 0;
    ASSERT_EQ(driver_->GetPropertyByType(1, u"VolumeControl", &level, 2, 0, &channel, 0, 0, FALSE, FALSE), 0);
    EXPECT_FLOAT_EQ(level, 0.0f);
}

// A format value that differs is written on its own during the walk. After the walk the changed
// format is written once more: as DevFormatControl in the rows that change the rate, or as a
// second channel write when only the channels changed.
TEST_F(ProfileEngineTest, FormatValuesAreWrittenInTheWalkAndAgainTogether) {
    struct Row {
        const char* name;
        // The endpoint made default for the row, so the one the profile is written to and read
        // back from.
        ULONG defaultPlayback;
        // The endpoint's name in the document. It is not the driver's type name: "SPDIF" here goes
        // with "SPDIFOut" there.
        const char* kind;
        std::string body;
        std::vector<std::string> writes;
        Values after;
    };
    // In the first row the speaker starts at 8 channels, 48000 and 16 bits. Channels 6 and rate
    // 96000 differ and are written singly. The 16 bits are equal and are not. One DevFormatControl
    // then follows, making three writes.
    const Row rows[] = {
        {"channels and rate: each, then one change of format", kSpeakerId, "Speakers",
         ProfileProperty("DevChannelNumControl", "6") + ProfileProperty("DevSampleRateControl", "96000") +
             ProfileProperty("DevBitDepthControl", "16"),
         {"1:DevChannelNumControl=0", "1:DevSampleRateControl=0", "1:DevFormatControl=0"},
         {{u"DevChannelNumControl", u"6"}, {u"DevSampleRateControl", u"96000"}, {u"DevBitDepthControl", u"16"}}},
        {"channels alone: twice", kSpeakerId, "Speakers", ProfileProperty("DevChannelNumControl", "2"),
         {"1:DevChannelNumControl=0", "1:DevChannelNumControl=0"},
         {{u"DevChannelNumControl", u"2"}, {u"DevSampleRateControl", u"48000"}}},
        {"nothing changed: nothing", kSpeakerId, "Speakers", ProfileProperty("DevChannelNumControl", "8"), {},
         {{u"DevChannelNumControl", u"8"}}},
        {"S/PDIF: rate and bits with two channels", kSpdifId, "SPDIF",
         ProfileProperty("DevSampleRateControl", "44100") + ProfileProperty("DevBitDepthControl", "24"),
         {"3:DevSampleRateControl=0", "3:DevBitDepthControl=0", "3:DevFormatControl=0"},
         {{u"DevChannelNumControl", u"2"}, {u"DevSampleRateControl", u"44100"}, {u"DevBitDepthControl", u"24"}}},
    };
    StartProfileDevice();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Anything but S/PDIF maps to the speaker, so a row for a third endpoint needs its type
        // name added here.
        const std::u16string typeName = row.defaultPlayback == kSpdifId ? u"SPDIFOut" : u"Speaker";
        driver_->SetDefaultRenderEndpoint(typeName);
        driver_->RefreshDefaultEndpoints();
        std::u16string shown;
        driver_->GetDefaultRenderTypeName(shown);
        // The expected endpoint ids depend on this default, so the test stops here if the switch
        // did not take effect.
        ASSERT_EQ(shown, typeName);
        // The first row leaves 6 channels at 96000. Without this the later rows would not find the
        // 48000 and the 8 channels they expect.
        Preset(kSpeakerId, {{u"DevChannelNumControl", u"8"}, {u"DevSampleRateControl", u"48000"},
                            {u"DevBitDepthControl", u"16"}});
        CPanelProfileHandler strip;
        LoadBuiltIn(strip, "Format", ProfileDocumentText({{row.kind, row.body}}));
        ClearDeviceLog();
        ASSERT_EQ(strip.SelectProfile(u"Format*"), 1);
        // The filter keeps the switch resets of the selection out, so the rows list format writes
        // only.
        EXPECT_EQ(Writes({"DevChannelNumControl", "DevSampleRateControl", "DevBitDepthControl", "DevFormatControl"}),
                  row.writes);
        ExpectValues(row.defaultPlayback, row.after);
    }
}

// Runs match, select, match: the device first differs from the profile in a switch the document
// never mentions, the selection turns that switch off, and the same profile then equals the
// device.
TEST_F(ProfileEngineTest, AHeadphoneDefaultResetsAndCompletesTheHeadphoneSwitches) {
    StartProfileDevice(kHeadphoneId);
    CPanelProfileHandler strip;
    // The document holds one slider and no page switch, so the switch values checked below must
    // have been added while loading.
    LoadBuiltIn(strip, "Phones", ProfileDocumentText({{"Headphone", ProfileProperty("EQ_Slider1", "5")}}));
    // The page the profile leaves out is stored off for the headphone itself.
    const ProfileRecord& record = *strip.Engine().LoadedProfiles().at(u"Phones*");
    EXPECT_EQ(record.endpointMask, 1024);
    ASSERT_TRUE(record.values.contains(u"HeadPhone.Enable_SS_LFX"));
    EXPECT_EQ(record.values.at(u"HeadPhone.Enable_SS_LFX").value, u"0");
    // The completed value is stored under the "Headset." prefix as well as under "HeadPhone.".
    EXPECT_TRUE(record.values.contains(u"Headset.Enable_SS_LFX"));
    // The headphone's switch on: the profile is not the device's state.
    EXPECT_EQ(strip.Engine().FindMatchingProfile(), u"P_UD");
    ClearDeviceLog();
    ASSERT_EQ(strip.SelectProfile(u"Phones*"), 1);
    EXPECT_EQ(DeviceValue(kHeadphoneId, u"Enable_SS_LFX"), "0");
    EXPECT_EQ(DeviceValue(kHeadphoneId, u"Enable_EQ_GFX"), "0");
    EXPECT_EQ(DeviceValue(kSpeakerId, u"Enable_SS_LFX"), "0");
    // Each write of the switch must go to the headphone, id 2. This loop also passes with no
    // writes; the value read back above is what proves the switch was turned off.
    for (const std::string& write : Writes({"Enable_SS_LFX"})) EXPECT_EQ(write.substr(0, 2), "2:") << write;
    EXPECT_EQ(strip.Engine().FindMatchingProfile(), u"Phones*");
}

// Drives the engine without the handler, so that the callback can be counted. A capture endpoint
// is made default by a write during the walk. A playback endpoint is put on the pending list, and
// is also written when no terminal can be read and it is not yet the default.
TEST_F(ProfileEngineTest, DefaultEndpointsAreWrittenByDirection) {
    struct Row {
        const char* name;
        std::string document;
        bool selectSpeakerPage;  // the current endpoint can read its terminal
        std::vector<std::string> writes;
        // Numbered differently from the ids in the writes: the headphone is 7 here but "2:" in the
        // log.
        std::vector<LONG> pending;
        // How often the engine ran its callback. In these rows it goes with an actual write;
        // listing an endpoint as pending does not trigger it.
        int notices;
    };
    const Row rows[] = {
        {"a capture endpoint: written, then the main window told",
         ProfileDocumentText({{"Mic", ProfileProperty("DefaultDeviceControl", "0")}}), false,
         {"4:DefaultDeviceControl=0"}, {}, 1},
        {"a capture endpoint already so: nothing",
         ProfileDocumentText({{"Mic", ProfileProperty("DefaultDeviceControl", "1")}}), false, {}, {}, 0},
        {"playback, terminal readable: left to the terminal",
         ProfileDocumentText({{"Headphone", ProfileProperty("DefaultDeviceControl", "1")}}), true, {}, {7}, 0},
        {"playback, no terminal: written with parameter 1",
         ProfileDocumentText({{"Headphone", ProfileProperty("DefaultDeviceControl", "1")}}), false,
         {"2:DefaultDeviceControl=0"}, {7}, 1},
        {"playback already default: listed all the same",
         ProfileDocumentText({{"Speakers", ProfileProperty("DefaultDeviceControl", "1")}}), false, {}, {1}, 0},
    };
    StartProfileDevice();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Chooses between the two playback paths: with "SpeakerVol" selected the terminal can be
        // read, with "MicInVol" it cannot.
        driver_->SelectEndpoint(row.selectSpeakerPage ? u"SpeakerVol" : u"MicInVol");
        int notices = 0;
        // A new engine per row starts with an empty pending list. The counter is declared before
        // it because the callback holds it by reference.
        ProfileEngine engine([&] { ++notices; });
        // The test owns the tree and passes the engine a plain pointer, so the tree must outlive
        // the ApplyDocument call.
        const XmlTree tree = ReadDocumentTree(row.document);
        ASSERT_NE(tree, nullptr);
        ClearDeviceLog();
        // With AllEndpoints, sections of endpoints other than the default playback one take effect
        // too, unlike in a selection.
        engine.ApplyDocument(tree.get(), ApplyScope::AllEndpoints);
        EXPECT_EQ(Writes({"DefaultDeviceControl"}), row.writes);
        EXPECT_EQ(engine.PendingDefaultEndpoints(), row.pending);
        EXPECT_EQ(notices, row.notices);
    }
}

// One profile is loaded per row and compared with the device without being selected. The answer is
// its key when everything that counts is equal, otherwise "P_UD".
TEST_F(ProfileEngineTest, TheFirstProfileEqualToTheDeviceIsCurrent) {
    struct Row {
        const char* name;
        std::string body;  // the speaker's properties in the profile
        Values device;
        const char16_t* failedRead;
        bool matches;
    };
    // With the equaliser stored off and off on the device, slider 7 against -2 is ignored. A
    // switch that cannot be read counts as off, so a stored 1 fails and a stored 0 matches. For
    // floats, -3 against -2.99 is 0.01 apart and equal, while -2.95 is 0.05 apart and is not.
    const Row rows[] = {
        {"equal values", ProfileProperty("Enable_EQ_GFX", "1") + ProfileProperty("EQ_Slider1", "3"),
         {{u"Enable_EQ_GFX", u"1"}, {u"EQ_Slider1", u"3"}}, nullptr, true},
        {"one value differs", ProfileProperty("Enable_EQ_GFX", "1") + ProfileProperty("EQ_Slider1", "3"),
         {{u"Enable_EQ_GFX", u"1"}, {u"EQ_Slider1", u"2"}}, nullptr, false},
        {"the equaliser off keeps its sliders out",
         ProfileProperty("Enable_EQ_GFX", "0") + ProfileProperty("EQ_Slider1", "7"),
         {{u"Enable_EQ_GFX", u"0"}, {u"EQ_Slider1", u"-2"}}, nullptr, true},
        {"a page left out is a page off", ProfileProperty("Enable_EQ_GFX", "0"), {{u"Enable_RFX_GFX", u"1"}}, nullptr,
         false},
        {"a page left out and off on the device", ProfileProperty("Enable_EQ_GFX", "0"), {{u"Enable_RFX_GFX", u"0"}},
         nullptr, true},
        {"a switch stored on that cannot be read", ProfileProperty("Enable_SS_LFX", "1"), {{u"Enable_SS_LFX", u"1"}},
         u"Enable_SS_LFX", false},
        {"a switch stored off that cannot be read", ProfileProperty("Enable_EQ_GFX", "0"), {}, u"Enable_EQ_GFX", true},
        {"a float within 0.03", ProfileProperty("HWEQBassControl", "-3.000000", "0"), {{u"HWEQBassControl", u"-2.99"}},
         nullptr, true},
        {"a float 0.05 away", ProfileProperty("HWEQBassControl", "-3.000000", "0"), {{u"HWEQBassControl", u"-2.95"}},
         nullptr, false},
    };
    StartProfileDevice();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The page switches must go back to 0 as well. A page the profile leaves out counts as
        // off, so an Enable_RFX_GFX of 1 left by an earlier row would spoil the following matches.
        Preset(kSpeakerId, {{u"Enable_EQ_GFX", u"0"}, {u"EQ_Slider1", u"0"}, {u"Enable_RFX_GFX", u"0"},
                            {u"Enable_SS_LFX", u"0"}, {u"HWEQBassControl", u"0"}});
        Preset(kSpeakerId, row.device);
        CPanelProfileHandler strip;
        LoadBuiltIn(strip, "Row", ProfileDocumentText({{"Speakers", row.body}}));
        if (row.failedRead != nullptr) FailProperty(row.failedRead, 1);
        EXPECT_EQ(strip.Engine().FindMatchingProfile(), row.matches ? u"Row*" : u"P_UD");
        if (row.failedRead != nullptr) FailProperty(row.failedRead, 1, 0, 0);
    }
}

// A match needs at least one value read back from the default endpoint. Otherwise a profile with
// nothing to compare, or a device that answers nothing, would count as equal.
TEST_F(ProfileEngineTest, AProfileMustReadSomethingBackToEqualTheDevice) {
    StartProfileDevice();
    CPanelProfileHandler strip;
    // Only another endpoint's values: nothing of the speaker is looked at.
    LoadBuiltIn(strip, "Elsewhere", ProfileDocumentText({{"Headphone", ProfileProperty("EQ_Slider1", "5")}}));
    EXPECT_EQ(strip.Engine().FindMatchingProfile(), u"P_UD");
    LoadBuiltIn(strip, "Here", ProfileDocumentText({{"Speakers", ProfileProperty("Enable_EQ_GFX", "0")}}));
    EXPECT_EQ(strip.Engine().FindMatchingProfile(), u"Here*");
    // The state counts as new only while no loaded profile equals it.
    EXPECT_FALSE(strip.Engine().IsCurrentStateNew());
    // Every read failing proves nothing: no profile, and the state is new.
    FailExport("PropertyControl");
    // "Here*" stores its switch as 0, and an unreadable switch counts as off. Without the need for
    // one successful read it would still match here.
    EXPECT_EQ(strip.Engine().FindMatchingProfile(), u"P_UD");
    EXPECT_TRUE(strip.Engine().IsCurrentStateNew());
    // Lets the reads succeed again.
    FailExport("PropertyControl", 0, 0);
}

TEST_F(ProfileEngineTest, TwoEqualProfilesGiveTheSmallerKeyAndHiddenOnesNone) {
    StartProfileDevice();
    CPanelProfileHandler strip;
    const std::string same = ProfileDocumentText({{"Speakers", ProfileProperty("Enable_EQ_GFX", "0")}});
    LoadBuiltIn(strip, "b", same);
    LoadBuiltIn(strip, "B", same);
    LoadBuiltIn(strip, "a", same);
    // Code-unit order: "B*" before "a*" before "b*".
    EXPECT_EQ(strip.Engine().FindMatchingProfile(), u"B*");
    // Each flag is tried alone: "B*" is only hidden and "a*" only unavailable. Either is enough to
    // pass a profile over, which leaves "b*".
    strip.Engine().LoadedProfiles().at(u"B*")->shown = false;
    strip.Engine().LoadedProfiles().at(u"a*")->available = false;
    EXPECT_EQ(strip.Engine().FindMatchingProfile(), u"b*");
}

TEST_F(ProfileEngineTest, EndpointNamesGiveTheMaskByTheFirstKindTheyHold) {
    StartProfileDevice();
    // The names are searched for a kind rather than compared whole, so "MySPDIFOut" gives 4.
    // "SpeakersQuarter" also contains "Speakers" but must give 512, so the longer kind has to be
    // tested first. A name without a known kind gives 0.
    const std::pair<const char*, LONG> rows[] = {
        {"SpeakersQuarter", 512}, {"Speakers", 1}, {"Headphone", 1024}, {"Headset", 1024},
        {"DesktopMic", 16},       {"MySPDIFOut", 4}, {"Nothing", 0},
    };
    for (const auto& [name, mask] : rows) {
        CPanelProfileHandler strip;
        // The document calls its profile "UserDefine", yet it is listed as "Kind*": the key comes
        // from the file's stem, not from the Name attribute.
        LoadBuiltIn(strip, "Kind",
                    std::string("<Profile Name=\"UserDefine\"><Endpoint Name=\"") + name + "\" DataFlow=\"Out\" /></Profile>");
        EXPECT_EQ(strip.Engine().LoadedProfiles().at(u"Kind*")->endpointMask, mask) << name;
    }
}

// The two profiles differ only in EQ_Slider1, 0 against 4, so that slider alone decides which is
// current. OnPropertyChanged answers whether the current name moved, not whether the value did.
TEST_F(ProfileEngineTest, AChangeMovesTheCurrentProfileOnlyForTheDefaultPlaybackEndpoint) {
    StartProfileDevice();
    CPanelProfileHandler strip;
    LoadBuiltIn(strip, "Flat", ProfileDocumentText({{"Speakers", ProfileProperty("Enable_EQ_GFX", "1") +
                                                                      ProfileProperty("EQ_Slider1", "0")}}));
    LoadBuiltIn(strip, "Rock", ProfileDocumentText({{"Speakers", ProfileProperty("Enable_EQ_GFX", "1") +
                                                                      ProfileProperty("EQ_Slider1", "4")}}));
    Preset(kSpeakerId, {{u"Enable_EQ_GFX", u"1"}, {u"EQ_Slider1", u"0"}});
    // Makes the profile that equals the device current, without a selection.
    strip.UpdateSelection(0);
    ASSERT_EQ(strip.CurrentProfileName(), u"Flat*");
    // Keys that name no property, or another endpoint: nothing moves.
    for (const char16_t* key : {u"", u"Speaker", u".EQ_Slider1", u"HeadPhone.EQ_Slider1", u"Speaker.EQ_Slider2"}) {
        EXPECT_FALSE(strip.OnPropertyChanged(key)) << shell_test::Narrow(key);
        EXPECT_EQ(strip.CurrentProfileName(), u"Flat*");
    }
    // The value is changed on the device first, because OnPropertyChanged receives only the key.
    SetDeviceValue(kSpeakerId, u"EQ_Slider1", u"4");
    EXPECT_TRUE(strip.OnPropertyChanged(u"Speaker.EQ_Slider1"));
    EXPECT_EQ(strip.CurrentProfileName(), u"Rock*");
    // 5 fits neither 0 nor 4, so the current name becomes "P_UD".
    SetDeviceValue(kSpeakerId, u"EQ_Slider1", u"5");
    EXPECT_TRUE(strip.OnPropertyChanged(u"Speaker.EQ_Slider1"));
    EXPECT_EQ(strip.CurrentProfileName(), u"P_UD");
    SetDeviceValue(kSpeakerId, u"EQ_Slider1", u"6");
    // The device changed from 5 to 6, but no profile matched before or after, so the name stays
    // and the answer is false.
    EXPECT_FALSE(strip.OnPropertyChanged(u"Speaker.EQ_Slider1"));
    EXPECT_EQ(strip.CurrentProfileName(), u"P_UD");
}

// FindChangedProperty compares the device with the values it kept from the call before. The first
// call can only fill that store; later calls name the property that differs and keep its new
// value.
TEST_F(ProfileEngineTest, AChangeBehindThePanelIsReportedOnce) {
    StartProfileDevice();
    CPanelProfileHandler strip;
    std::u16string key;
    // Nothing cached yet: the values are kept, no change is reported.
    EXPECT_FALSE(strip.FindChangedProperty(key));
    // The store is filled now, so this false means that nothing differs.
    EXPECT_FALSE(strip.FindChangedProperty(key));
    struct Row {
        const char* name;
        const char16_t* property;
        const char16_t* value;
        const char16_t* key;  // null: no change
    };
    // 65544 is 65536 + 8. Its lower 16 bits are the 8 channels the speaker already has, so no
    // change is reported. The 6 in the next row differs in those bits and is.
    const Row rows[] = {
        {"an equaliser band", u"EQ_Slider2", u"6", u"Speaker.EQ_Slider2"},
        {"a page switch", u"Enable_RFX_GFX", u"1", u"Speaker.Enable_RFX_GFX"},
        {"channels in the upper 16 bits only", u"DevChannelNumControl", u"65544", nullptr},
        {"channels in the lower bits", u"DevChannelNumControl", u"6", u"Speaker.DevChannelNumControl"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetDeviceValue(kSpeakerId, row.property, row.value);
        // Emptied so that a key left from the row before cannot pass for this row's answer.
        key.clear();
        EXPECT_EQ(strip.FindChangedProperty(key), row.key != nullptr);
        EXPECT_EQ(key, row.key != nullptr ? row.key : u"");
        // The value reported is the one the next tick compares with.
        EXPECT_FALSE(strip.FindChangedProperty(key));
    }
}

// Calls three entry points from a second thread. Each must do nothing but log its refusal, so the
// proof is in the return values, the empty write log and the debug lines.
TEST_F(ProfileEngineTest, TheEngineRefusesEveryOtherThread) {
    StartProfileDevice();
    CPanelProfileHandler strip;
    LoadBuiltIn(strip, "Rock", ProfileDocumentText({{"Speakers", ProfileProperty("EQ_Slider1", "4")}}));
    std::u16string key;
    // Both start as true, so a false afterwards must come from the calls.
    bool changed = true;
    bool moved = true;
    std::u16string found;
    ClearDeviceLog();
    DebugLines("");
    std::thread other([&] {
        kernel::MachineScope scope(machine_);
        changed = strip.FindChangedProperty(key);
        moved = strip.OnPropertyChanged(u"Speaker.EQ_Slider1");
        // This result is not kept; its refusal shows only in the log and in the absence of writes.
        strip.Engine().ApplyProfile(*strip.Engine().LoadedProfiles().at(u"Rock*"));
    });
    // The thread writes the locals by reference, so they may be read only after the join.
    other.join();
    EXPECT_FALSE(changed);
    EXPECT_FALSE(moved);
    EXPECT_TRUE(Writes().empty());
    const std::vector<std::string> refusals = DebugLines("off the UI thread");
    // One line for each refused call, in call order. Fetching the record through LoadedProfiles on
    // that thread adds none.
    ASSERT_EQ(refusals.size(), 3u);
    EXPECT_NE(refusals[0].find("FindChangedProperty"), std::string::npos) << refusals[0];
    EXPECT_NE(refusals[2].find("ApplyProfile"), std::string::npos) << refusals[2];
}

}  // namespace
}  // namespace profile_test

namespace profile_test {
namespace {

// Two walks run on the same engine, first over the headphone and then over the speaker. The
// channel count and the pending endpoint gathered in the first must not show up in the second.
TEST_F(ProfileEngineTest, WhatOneWalkMetStaysWithThatWalk) {
    StartProfileDevice();
    // With the speaker's terminal readable, default playback endpoints are listed as pending and
    // not written.
    driver_->SelectEndpoint(u"SpeakerVol");
    CPanelProfileHandler strip;
    // The factory walk meets the headphone's channel count and default.
    ProfileEngine& engine = strip.Engine();
    LoadBuiltIn(strip, "Plain", ProfileDocumentText({{"Speakers", ProfileProperty("Enable_EQ_GFX", "0") +
                                                                       ProfileProperty("DefaultDeviceControl", "1")}}));
    const XmlTree tree = ReadDocumentTree(ProfileDocumentText(
        {{"Headphone", ProfileProperty("DevChannelNumControl", "6") + ProfileProperty("DefaultDeviceControl", "1")}}));
    ASSERT_NE(tree, nullptr);
    // Uses the handler's own engine, so the selection below meets whatever state this walk leaves
    // behind.
    engine.ApplyDocument(tree.get(), ApplyScope::AllEndpoints);
    EXPECT_EQ(DeviceValue(kHeadphoneId, u"DevChannelNumControl"), "6");
    EXPECT_EQ(engine.PendingDefaultEndpoints(), (std::vector<LONG>{7}));
    // The next selection writes no format of its own and lists only its
    // own default endpoint.
    ClearDeviceLog();
    ASSERT_EQ(strip.SelectProfile(u"Plain*"), 1);
    // If the 6 channels met above were still remembered, the selection would write them to the
    // speaker, which must stay at 8.
    EXPECT_TRUE(Writes({"DevChannelNumControl", "DevFormatControl"}).empty());
    EXPECT_EQ(DeviceValue(kSpeakerId, u"DevChannelNumControl"), "8");
    // The list is replaced, not extended: 7 from the first walk is gone.
    EXPECT_EQ(engine.PendingDefaultEndpoints(), (std::vector<LONG>{1}));
}

}  // namespace
}  // namespace profile_test
