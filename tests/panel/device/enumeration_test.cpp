#include "panel/device/endpoint_types.h"
#include "tests/panel/device/device_fixture.h"

namespace panel::testing {
namespace {

using outside::testing::CountLines;

std::string ListedEndpoint(int id, int type, int direction, int state, const std::string& extra = "",
                           const std::string& features = "4,0,0,0,0,0,0") {
    // The text in extra follows the state directly, so " default" needs its leading space. Each id
    // gives its own device id and name, such as "Endpoint 2", which the audioDevice checks rely
    // on.
    return "endpoint " + std::to_string(id) + " " + std::to_string(type) + " " + std::to_string(direction) + " " +
           std::to_string(state) + extra + "\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_0" + std::to_string(id) +
           "\"\nname \"Endpoint " + std::to_string(id) + "\"\nfeatures " + features + "\n";
}

// The four names are type names, and an empty one means that no endpoint was chosen for that role.
struct EnumerationCase {
    const char* name;
    std::string model;
    LONG endpoints;
    const char16_t* defaultRender;
    const char16_t* defaultCapture;
    const char16_t* main;
    const char16_t* current;
};

TEST(EnumerationTables, PrefixesPickTheLongerNameFirst) {
    // "SpeakerQuarterEQ" also begins with "Speaker", type 1, and "SPDIFInRCAVol" with "SPDIFIn",
    // type 104. Trying the shorter name first would give the wrong endpoint. Whole names are
    // matched with regard to case, and LEDLight is known only as a whole name, not as a prefix.
    EXPECT_EQ(EndpointTypeOfNamePrefix(u"SpeakerQuarterEQ"), 12);
    EXPECT_EQ(EndpointTypeOfNamePrefix(u"SPDIFInRCAVol"), 11);
    EXPECT_EQ(EndpointTypeOfNamePrefix(u"SPDIFInVol"), 104);
    EXPECT_EQ(EndpointTypeOfNamePrefix(u"LEDLight"), -1);
    EXPECT_EQ(EndpointTypeOfName(u"LEDLight"), 14);
    EXPECT_EQ(EndpointTypeOfName(u"speaker"), -1);
    EXPECT_EQ(EndpointTypeNameOf(14), u"Unknown");
    EXPECT_EQ(EndpointTypeNameOf(104), u"SPDIFIn");
}

class EnumerationTest : public DeviceFixture {};

TEST_F(EnumerationTest, OneModelPerRow) {
    // In the first row the later default, HeadPhone, becomes the default render endpoint while
    // Speaker stays main and current. In the last row endpoint 2 has only six feature pieces, 3
    // has type 0 and 4 has state 5, so they are dropped. Endpoint 5 stays, because empty pieces
    // between commas are not counted and seven remain.
    const EnumerationCase kRows[] = {
        {"two defaults: the later wins",
         kModelHeader + ListedEndpoint(1, 1, 0, 1, " default") + ListedEndpoint(2, 7, 0, 1, " default"), 2,
         u"HeadPhone", u"", u"Speaker", u"Speaker"},
        {"a capture S/PDIF output is re-typed and never main", kModelHeader + ListedEndpoint(1, 4, 1, 1, " default"),
         1, u"", u"SPDIFIn", u"", u"SPDIFIn"},
        {"type 11 in capture becomes 104",
         kModelHeader + ListedEndpoint(1, 7, 0, 1) + ListedEndpoint(2, 11, 1, 1), 2, u"", u"", u"HeadPhone", u""},
        {"probes that fail are dropped",
         kModelHeader + ListedEndpoint(1, 7, 0, 1, " default") + ListedEndpoint(2, 1, 0, 1, "", "1,2,3,4,5,6") +
             ListedEndpoint(3, 0, 0, 1) + ListedEndpoint(4, 1, 0, 5) +
             ListedEndpoint(5, 2, 1, 1, "", ",,1,,,2,3,4,5,6,7,,"),
         2, u"HeadPhone", u"", u"HeadPhone", u"HeadPhone"},
    };
    for (const EnumerationCase& row : kRows) {
        SCOPED_TRACE(row.name);
        CDriverInstance& driver = Start(row.model);
        EXPECT_EQ(driver.GetEndpointCount(), row.endpoints);
        std::u16string name;
        driver.GetDefaultRenderTypeName(name);
        EXPECT_EQ(name, row.defaultRender);
        driver.GetDefaultCaptureTypeName(name);
        EXPECT_EQ(name, row.defaultCapture);
        driver.GetMainTypeName(name);
        EXPECT_EQ(name, row.main);
        driver.GetCurrentTypeName(name);
        EXPECT_EQ(name, row.current);
        ReleaseDriver();
    }
}

TEST_F(EnumerationTest, TheCaptureTypeElevenIsKeptAsSpdifIn) {
    // The record is re-typed when it is stored, so the name of type 11 finds nothing and answers
    // state 0, while SPDIFIn answers the endpoint's real state.
    CDriverInstance& driver = Start(kModelHeader + ListedEndpoint(1, 11, 1, 1));
    EXPECT_EQ(driver.GetEndpointState(u"SPDIFIn"), 1);
    EXPECT_EQ(driver.GetEndpointState(u"SPDIFInRCA"), 0);
}

TEST_F(EnumerationTest, FeatureWordsComeFromPiecesOneFiveAndSeven) {
    // Without the empty pieces the list is 5, 2, 3, 4, 1024, 6, 2. The first, fifth and seventh
    // are used: 5, 1024 and 2. The 5 is 4 + 1, hence 4 for the equaliser and 1 for the virtual
    // feature.
    CDriverInstance& driver = Start(kModelHeader + ListedEndpoint(1, 7, 0, 1, " default", ",,5,,2,3,4,1024,6,2,,"));
    EXPECT_EQ(driver.IsFeatureSupported(u"HeadPhoneDolbyHPV2"), 1) << "w1 = 1024";
    EXPECT_EQ(driver.IsAsioSupported(), 2) << "w2 = 2";
    EXPECT_EQ(driver.IsFeatureSupported(u"HeadPhoneEQ"), 4) << "w0 = 5";
    EXPECT_EQ(driver.IsFeatureSupported(u"HeadPhoneVirtual"), 1);
}

TEST_F(EnumerationTest, JackEmptyNeedsExactlyOneEndpointAndStays) {
    Install(kModelHeader + ListedEndpoint(1, 7, 0, 8));
    CDriverInstance& driver = MakeDriver();
    EXPECT_EQ(driver.CountUsableEndpoints(), 0);
    EXPECT_EQ(driver.IsJackEmpty(), 1);
    // The state changes inside the library without a refresh, and the next count already sees it,
    // but the jack flag keeps its value for the life of the instance.
    ConforaHook<PFN_ConforaTestSetState>("ConforaTestSetState")(1, 1);
    EXPECT_EQ(driver.CountUsableEndpoints(), 1);
    EXPECT_EQ(driver.IsJackEmpty(), 1) << "never cleared";
    ReleaseDriver();
    // The hook above holds the library, so it has to go before another model is installed.
    DropHooks();
    Install(kModelHeader + ListedEndpoint(1, 7, 0, 8) + ListedEndpoint(2, 2, 1, 8));
    EXPECT_EQ(MakeDriver().CountUsableEndpoints(), 0);
    EXPECT_EQ(driver_->IsJackEmpty(), 0);
}

TEST_F(EnumerationTest, AFailedCountOrListKeepsWhatWasThere) {
    Install(kModelHeader + ListedEndpoint(1, 7, 0, 1, " default") + ListedEndpoint(2, 2, 1, 1, " default"));
    CDriverInstance& driver = MakeDriver();
    // The fault hits one call, and the render count comes first. Only the microphone is listed
    // then, which gives 1. The list fault that follows keeps this single record, and the refresh
    // without faults brings both endpoints back.
    ConforaHook<PFN_ConforaTestScriptFault>("ConforaTestScriptFault")("GetDeviceCount", 9, 0, 1);
    driver.RefreshEndpoints();
    EXPECT_EQ(driver.GetEndpointCount(), 1) << "the render count failed and counts as 0";
    ConforaHook<PFN_ConforaTestScriptFault>("ConforaTestScriptFault")("CreateDeviceList", 9, 0, 1);
    driver.RefreshEndpoints();
    EXPECT_EQ(driver.GetEndpointCount(), 1) << "a failed list keeps the old records";
    driver.RefreshEndpoints();
    EXPECT_EQ(driver.GetEndpointCount(), 2);
    EXPECT_EQ(app_.audioDevice, u"Endpoint 1");
}

// A library that lists more endpoints in one direction than a device can
// have is taken at its first 64; the rest are never asked for.
TEST_F(EnumerationTest, OneDirectionTakesAtMostSixtyFourEndpoints) {
    const std::pair<int, LONG> kRows[] = {{64, 64}, {65, 64}};
    for (const auto& [listed, kept] : kRows) {
        SCOPED_TRACE(listed);
        std::string model = kModelHeader;
        // Ids start at 1 but the library is asked by index from 0, so the 64th endpoint is index
        // 63 and index 64 must never appear in the log.
        for (int id = 1; id <= listed; ++id) model += ListedEndpoint(id, 1, 0, 1);
        model += ListedEndpoint(listed + 1, 2, 1, 1);  // the capture pass is counted on its own
        CDriverInstance& driver = Start(model);
        // The extra one is the capture endpoint, which the render limit must not push out.
        EXPECT_EQ(driver.GetEndpointCount(), kept + 1);
        const std::string log = ConforaLog();
        EXPECT_EQ(CountLines(log, "GetDeviceById(0,63)=0"), 1);
        EXPECT_EQ(CountLines(log, "GetDeviceById(0,64)"), 0);
        EXPECT_EQ(CountLines(log, "GetDeviceById(1,0)=0"), 1);
        EXPECT_EQ(driver.CountUsableEndpoints(), kept + 1);
        ReleaseDriver();
        DropHooks();
    }
}

TEST_F(EnumerationTest, TheLastPageChoosesTheCurrentEndpoint) {
    // Set before Start because the refresh reads it. The prefix MicIn makes the microphone current
    // although the headphone is the default. HeadPhone has no remembered page yet and answers its
    // Vol page; a later selection replaces that, and a rejected name leaves it alone.
    app_.lastApoName = u"MicInAEC";
    CDriverInstance& driver = Start(kModelHeader + ListedEndpoint(1, 7, 0, 1, " default") + ListedEndpoint(2, 2, 1, 1));
    std::u16string name;
    driver.GetCurrentTypeName(name);
    EXPECT_EQ(name, u"MicIn");
    EXPECT_EQ(app_.audioDevice, u"Endpoint 2");
    std::u16string page;
    driver.GetEndpointPageName(page, u"HeadPhone");
    EXPECT_EQ(page, u"HeadPhoneVol");
    EXPECT_EQ(driver.SelectEndpoint(u"HeadPhoneEQ"), 1);
    driver.GetEndpointPageName(page, u"HeadPhone");
    EXPECT_EQ(page, u"HeadPhoneEQ");
    EXPECT_EQ(driver.SelectEndpoint(u"PanelLEDLight"), 0);
    driver.GetEndpointPageName(page, u"HeadPhone");
    EXPECT_EQ(page, u"HeadPhoneEQ");
}

TEST_F(EnumerationTest, RefreshDefaultEndpointsFollowsADefaultMovedElsewhere) {
    CDriverInstance& driver = Start(kModelHeader + ListedEndpoint(1, 7, 0, 1, " default") + ListedEndpoint(2, 1, 0, 1));
    EXPECT_EQ(driver.RefreshDefaultEndpoints(), 0);
    // Windows moves the default to the speaker behind the panel's back.
    const DeviceId speaker{2, 1, 0, 1};
    LONG one = 1, role = 2;
    void* value = &one;
    void* parameter = &role;
    // Calls the library directly, so the driver still holds the headphone as default until it
    // looks again. RefreshDefaultEndpoints answers 1 when the default has changed and 0 when it
    // has not, as the second call shows.
    ASSERT_EQ(ConforaHook<PFN_PropertyControl>("PropertyControl")(&speaker, u"DefaultDeviceControl", &value,
                                                                   &parameter, 1), 0);
    EXPECT_EQ(driver.RefreshDefaultEndpoints(), 1);
    std::u16string name;
    driver.GetDefaultRenderTypeName(name);
    EXPECT_EQ(name, u"Speaker");
    EXPECT_EQ(driver.RefreshDefaultEndpoints(), 0);
}

struct DefaultSwitchCase {
    const char* name;
    LONG failingWrite;  // 0 none, 1 the first, 2 the second
    int result;
    const char16_t* defaultAfter;
};

TEST_F(EnumerationTest, ADefaultSwitchSucceedsOnlyWhenBothWritesDo) {
    const DefaultSwitchCase kRows[] = {
        {"both writes succeed", 0, 1, u"Speaker"},
        {"the first write fails", 1, 0, u"HeadPhone"},
        {"the second write fails", 2, 0, u"HeadPhone"},
    };
    for (const DefaultSwitchCase& row : kRows) {
        SCOPED_TRACE(row.name);
        CDriverInstance& driver =
            Start(kModelHeader + ListedEndpoint(1, 7, 0, 1, " default") + ListedEndpoint(2, 1, 0, 1));
        EXPECT_EQ(driver.SetDefaultRenderEndpoint(u"HeadPhone"), 0) << "already the default";
        if (row.failingWrite > 0)
            ConforaHook<PFN_ConforaTestScriptPropertyFault>("ConforaTestScriptPropertyFault")(
                u"DefaultDeviceControl", 2, 12, row.failingWrite - 1, 1);
        EXPECT_EQ(driver.SetDefaultRenderEndpoint(u"Speaker"), row.result);
        std::u16string name;
        driver.GetDefaultRenderTypeName(name);
        EXPECT_EQ(name, row.defaultAfter);
        // The model has no capture endpoint at all, yet the two names answer differently: LEDLight
        // gives 1 and Speaker 0.
        EXPECT_EQ(driver.SetDefaultCaptureEndpoint(u"LEDLight"), 1);
        EXPECT_EQ(driver.SetDefaultCaptureEndpoint(u"Speaker"), 0);
        ReleaseDriver();
        DropHooks();
    }
}

}  // namespace
}  // namespace panel::testing
