/*
 * Tests the store that keeps balance links and rotation settings in Profile.xml instead of in the
 * device. Making the driver loads that document, or writes the built-in one if there is none or it
 * cannot be parsed; after that, reads come from memory and each write saves the whole document.
 * Most tests go through the driver's own store, while the reload test builds stores directly so
 * that it can choose when each one loads. Files are compared as whole strings, so the order of
 * elements and the spacing count as well as the values.
 */
#include "platform/ui/file_api.h"
#include "tests/panel/device/device_fixture.h"

namespace panel::testing {
namespace {

const std::string kProfileXml = std::string(kAppDataHost) + "Profile.xml";

// The expected document, built apart from the store's own tables.
std::string Property(const std::string& uiName, const std::string& value) {
    // Only UIName and Value vary. The other attributes are written the same for every property,
    // including the empty ones.
    return "      <Property Name=\"\" Value=\"" + value + "\" UIName=\"" + uiName +
           "\" ValueType=\"System.Boolean\" Args=\"\" ArgsType=\"\" />\n";
}
std::string Effect(const std::string& name, const std::string& properties) {
    return "    <ApoEffect Name=\"" + name + "\">\n" + properties + "    </ApoEffect>\n";
}
std::string Endpoint(const std::string& name, const std::string& flow, const std::string& effects) {
    const std::string start = "  <Endpoint Name=\"" + name + "\" DataFlow=\"" + flow + "\"";
    // An endpoint without effects is one self-closing element, as for Aux and CDPlayer; one with
    // effects gets an opening and a closing tag.
    return effects.empty() ? start + " />\n" : start + ">\n" + effects + "  </Endpoint>\n";
}
std::string FirstStartDocument(const std::string& frontBalance = "1") {
    // Used for both SpeakerQuarterVolume and SpeakerVolume, so a frontBalance of "0" changes the
    // document in two places. That is what a write to either speaker type is expected to save.
    const std::string links = Property("__FrontBalance", frontBalance) + Property("__CWBalance", "1") +
                              Property("__RearBalance", "1") + Property("__SideBalance", "1");
    // The order of the four properties is part of the expectation, because the file is compared as
    // text.
    const std::string rotation = Property("__WiseArround", "0") + Property("__CounterClockwise", "0") +
                                 Property("__Clockwise", "0") + Property("__Manual", "0");
    const std::string single = Property("__Balance", "1");
    const std::string analog = single + Property("__AABalance", "1");
    return "<Profile Name=\"Backup\">\n" +
           Endpoint("SpeakersQuarter", "Out", Effect("SpeakerQuarterVolume", links) + Effect("VirtualSpeakerQuarter", rotation)) +
           Endpoint("Speakers", "Out", Effect("SpeakerVolume", links) + Effect("VirtualSpeaker", rotation)) +
           Endpoint("SPDIF", "Out", Effect("SPDIFOutVolume", single) + Effect("SPDIFOutVirtual", rotation)) +
           Endpoint("Mic", "In", Effect("MicInVolume", analog)) +
           Endpoint("DesktopMic", "In", Effect("DesktopMicVolume", analog)) +
           Endpoint("Line", "In", Effect("LineInVolume", analog)) +
           Endpoint("SPDIF", "In", Effect("SPDIFInVolume", single)) +
           Endpoint("Headphone", "Out", Effect("HeadphoneVolume", single) + Effect("HeadphoneVirtual", rotation)) +
           Endpoint("Headset", "Out", Effect("HeadsetVolume", single)) +
           Endpoint("StereoMix", "In", Effect("StereoMixVolume", single)) + Endpoint("Aux", "Out", "") +
           Endpoint("CDPlayer", "Out", "") + Endpoint("HDMI", "Out", Effect("HDMIVolume", single)) + "</Profile>\n";
}

class DeviceInfoTest : public DeviceFixture {
protected:
    // Making the driver is what loads or creates Profile.xml, so a test that prepares its own file
    // must write it before the first call here, including the calls made through Read and Write.
    CDeviceInfoSetting& Store() { return MakeDriver().DeviceInfo(); }
    LONG Read(LONG type, const char16_t* name, std::u16string& value) {
        // The size is passed in bytes: 256 characters of 2 bytes are 512. The zeroed buffer makes
        // a failed read come back as an empty string, which the -1 rows of the lookup table
        // expect.
        WCHAR text[256] = {};
        const LONG result = Store().AccessLocalProperty(type, name, text, 3, sizeof(text), false);
        value = text;
        return result;
    }
    LONG Write(LONG type, const char16_t* name, LONG value) {
        // Value type 0 with 4 bytes passes a LONG, whereas Read asks for type 3, text. A written 0
        // is therefore read back as "0".
        return Store().AccessLocalProperty(type, name, &value, 0, 4, true);
    }
};

TEST_F(DeviceInfoTest, AFirstStartWritesTheBuiltInDocument) {
    Store();
    EXPECT_EQ(root_.ReadFile(kProfileXml), FirstStartDocument());
}

struct LookupCase {
    const char* name;
    LONG type;
    const char16_t* property;
    LONG result;
    const char16_t* value;
};

TEST_F(DeviceInfoTest, EachTypeFindsItsNamesInItsEntries) {
    Store();
    // A type may look in more than one effect. SPDIFOutVolume holds only __Balance, so finding
    // __Manual for type 4 means going on to SPDIFOutVirtual. A name that none of the type's
    // effects holds gives -1 and leaves the buffer empty.
    const LookupCase kRows[] = {
        {"speaker links by name", 1, u"__CWBalance", 0, u"1"},
        {"the speaker has no single link", 1, u"__Balance", -1, u""},
        {"no loop-back link on the headphone", 7, u"__AABalance", -1, u""},
        {"loop-back link on the microphone", 2, u"__AABalance", 0, u"1"},
        {"S/PDIF out tries its second entry", 4, u"__Manual", 0, u"0"},
        {"S/PDIF in (104)", 104, u"__Balance", 0, u"1"},
        {"coaxial S/PDIF in (11)", 11, u"__Balance", 0, u"1"},
        {"the lighting page has none", 14, u"__Balance", -1, u""},
        {"aux has none", 5, u"__Balance", -1, u""},
    };
    for (const LookupCase& row : kRows) {
        std::u16string value;
        EXPECT_EQ(Read(row.type, row.property, value), row.result) << row.name;
        EXPECT_EQ(value, row.value) << row.name;
    }
}

TEST_F(DeviceInfoTest, TheQuarterSpeakerSharesTheSpeakersLinksAndAWriteSavesAtOnce) {
    Store();
    // Written as type 12 and read back as type 1. The saved file must then show the 0 under both
    // speakers.
    EXPECT_EQ(Write(12, u"__FrontBalance", 0), 0);
    std::u16string value;
    EXPECT_EQ(Read(1, u"__FrontBalance", value), 0);
    EXPECT_EQ(value, u"0");
    EXPECT_EQ(root_.ReadFile(kProfileXml), FirstStartDocument("0"));
}

TEST_F(DeviceInfoTest, LoadingMatchesEffectsByNameWhateverEndpointHoldsThem) {
    // The element around the effects is neither called Endpoint nor named after the headphone, and
    // still type 7 finds __Clockwise: only the effect's name and the property's UIName decide.
    // SPDIFInRCAVolume does not appear in the built-in document, yet a load fills it and type 11
    // reads it.
    root_.WriteFile(kProfileXml,
                    "<Profile Name=\"x\">\n  <Anything Name=\"Speakers\">\n    <ApoEffect Name=\"HeadphoneVirtual\">\n"
                    "      <Property UIName=\"__Clockwise\" Value=\"1\" />\n      <Property UIName=\"__Manual\" />\n"
                    "    </ApoEffect>\n    <ApoEffect Name=\"SPDIFInRCAVolume\">\n"
                    "      <Property UIName=\"__Balance\" Value=\"0\" />\n    </ApoEffect>\n  </Anything>\n</Profile>\n");
    // Taken before the store exists, to prove at the end that loading left the file's bytes alone.
    const std::string before = root_.ReadFile(kProfileXml);
    Store();
    std::u16string value;
    EXPECT_EQ(Read(7, u"__Clockwise", value), 0);
    EXPECT_EQ(value, u"1");
    EXPECT_EQ(Read(7, u"__Manual", value), 0);
    EXPECT_EQ(value, u"0") << "a property without Value leaves the record";
    EXPECT_EQ(Read(11, u"__Balance", value), 0);
    EXPECT_EQ(value, u"0");
    EXPECT_EQ(root_.ReadFile(kProfileXml), before) << "a load does not write";
}

// A store's local property as text ("" when it has none).
std::u16string LocalValue(CDeviceInfoSetting& store, LONG type, const char16_t* name) {
    // Works on whichever store it is given, unlike Read, which goes through the driver's.
    WCHAR text[256] = {};
    store.AccessLocalProperty(type, name, text, 3, sizeof(text), false);
    return text;
}

// A load that takes the lists the process's last load gave must give what
// a parse of the file gives: the same bytes from the same lists take them,
// other bytes (of the same length) or other lists parse again.
TEST_F(DeviceInfoTest, ALoadOfTheBytesLoadedBeforeGivesWhatAParseGives) {
    // The value is one character in each use, so document("1") and document("2") have the same
    // length and a comparison by length alone could not tell them apart.
    const auto document = [](const char* clockwise) {
        return std::string("<Profile Name=\"x\">\n  <Endpoint Name=\"Headphone\">\n") +
               "    <ApoEffect Name=\"HeadphoneVirtual\">\n      <Property UIName=\"__Clockwise\" Value=\"" + clockwise +
               "\" />\n    </ApoEffect>\n  </Endpoint>\n</Profile>\n";
    };
    root_.WriteFile(kProfileXml, document("1"));
    // Built without the driver, so nothing is loaded until LoadProfileXml is called. The first
    // store parses the file; the second starts from equal lists and the same bytes, and must end
    // with an equal document.
    CDeviceInfoSetting parsed(kAppDataFolder);
    ASSERT_EQ(parsed.LoadProfileXml(), 1);
    CDeviceInfoSetting taken(kAppDataFolder);
    ASSERT_EQ(taken.LoadProfileXml(), 1);
    EXPECT_EQ(taken.Document(), parsed.Document());
    EXPECT_EQ(LocalValue(taken, 7, u"__Clockwise"), u"1");

    // Now the bytes differ while the lists a new store starts from are the same, so taking over
    // the earlier result would wrongly give "1".
    root_.WriteFile(kProfileXml, document("2"));
    CDeviceInfoSetting changedFile(kAppDataFolder);
    ASSERT_EQ(changedFile.LoadProfileXml(), 1);
    EXPECT_EQ(LocalValue(changedFile, 7, u"__Clockwise"), u"2") << "other bytes of the same length are parsed";

    // A write before the load saves the document; put back, the file is
    // the bytes loaded last, but the lists it loads into are not.
    CDeviceInfoSetting changedLists(kAppDataFolder);
    LONG one = 1;
    // This changes the store's lists before its first load and also overwrites Profile.xml, which
    // is why the file is put back on the next line.
    ASSERT_EQ(changedLists.AccessLocalProperty(7, u"__Manual", &one, 0, 4, true), 0);
    root_.WriteFile(kProfileXml, document("2"));
    ASSERT_EQ(changedLists.LoadProfileXml(), 1);
    EXPECT_EQ(LocalValue(changedLists, 7, u"__Manual"), u"1") << "a record the file does not name keeps its value";
    EXPECT_EQ(LocalValue(changedLists, 7, u"__Clockwise"), u"2");
    // That load started from changed lists: an instance of built ones loading
    // the same bytes parses them and keeps its own record.
    CDeviceInfoSetting built(kAppDataFolder);
    ASSERT_EQ(built.LoadProfileXml(), 1);
    EXPECT_EQ(LocalValue(built, 7, u"__Manual"), u"0") << "lists changed before the last load are not built ones";
    EXPECT_EQ(LocalValue(built, 7, u"__Clockwise"), u"2");

    // A failed parse must answer 0 even though an earlier load in this process succeeded.
    root_.WriteFile(kProfileXml, "<Profile><Endpoint");
    CDeviceInfoSetting malformed(kAppDataFolder);
    EXPECT_EQ(malformed.LoadProfileXml(), 0);
}

TEST_F(DeviceInfoTest, AMalformedDocumentIsReplacedByTheBuiltInOne) {
    // LoadProfileXml on its own only reports such a file with 0; making the driver goes further
    // and writes the built-in document over it.
    root_.WriteFile(kProfileXml, "<Profile><Endpoint");
    Store();
    EXPECT_EQ(root_.ReadFile(kProfileXml), FirstStartDocument());
}

TEST_F(DeviceInfoTest, AFailedSaveKeepsTheOldFileAndSaysSo) {
    Store();
    // The save ends in a file move, and exactly one move is made to fail. Store() has to run
    // first, because its own first save would otherwise use up the fault. The write then answers
    // -2, not the -1 of an unknown name.
    root_.Machine().Get<ui::FileFaults>().FailMoves({.count = 1, .status = STATUS_SHARING_VIOLATION});
    EXPECT_EQ(Write(7, u"__Balance", 0), -2);
    EXPECT_EQ(root_.ReadFile(kProfileXml), FirstStartDocument());
    std::u16string value;
    EXPECT_EQ(Read(7, u"__Balance", value), 0);
    EXPECT_EQ(value, u"0") << "the value stays changed in memory";
}

TEST_F(DeviceInfoTest, ABalanceWriteThroughThePropertyPathNeverReachesTheLibrary) {
    Start(TwoEndpointModel());
    // Starting the driver logs library calls of its own; without this the empty log expected below
    // could not be checked.
    ClearLogs();
    const LONG off = 0;
    EXPECT_EQ(driver_->SetProperty(u"__Balance", &off, 1, 0, nullptr, 0, 0), 0);
    EXPECT_EQ(ConforaLog(), "");
    EXPECT_NE(root_.ReadFile(kProfileXml).find("Effect"), std::string::npos);
    // Starts at 7 so that the 0 checked below can only have come from the read.
    LONG value = 7;
    EXPECT_EQ(driver_->GetProperty(u"__Balance", &value, 1, 0, nullptr, 0, 0, FALSE, FALSE), 0);
    EXPECT_EQ(value, 0);
}

}  // namespace
}  // namespace panel::testing
