// The factory default restore: the factory document applied once per
// output terminal the device offers, the terminal and default endpoint
// chosen from it afterwards, with the waits between.
#include <gtest/gtest.h>

#include <filesystem>

#include "panel/panels/panel_profile_handler.h"
#include "platform/kernel/clock.h"
#include "platform/outside/confora/confora_exports.h"
#include "tests/panel/panels/profile_test_fixture.h"

namespace profile_test {
namespace {

class FactoryDefaultTest : public ProfileFixture {
protected:
    void SetUp() override { StartProfileDevice(); }
    void WriteFactoryDocument(const std::string& document) {
        WriteMachineFile("Program Files/Orvanta/FactoryDefault.xml", document);
    }
    std::vector<std::string> TerminalWrites() { return Writes({"OutputTerminalTypeControl"}); }
    // The terminal now and the terminals offered (read with parameter 2).
    void SetTerminals(LONG now, LONG offered) {
        LONG parameter = 0;
        driver_->SetMainProperty(u"OutputTerminalTypeControl", &now, 0, 0, &parameter, 0, 0);
        parameter = 2;
        driver_->SetMainProperty(u"OutputTerminalTypeControl", &offered, 0, 0, &parameter, 0, 0);
    }
};

constexpr LONG kRefused = kConforaReadOnly;

const std::string kTwoEndpointDocument = ProfileDocumentText(
    {{"Speakers", ProfileProperty("EQ_Slider1", "4") + ProfileProperty("DefaultDeviceControl", "1")},
     {"Headphone", ProfileProperty("EQ_Slider1", "3") + ProfileProperty("DefaultDeviceControl", "1")}});

TEST_F(FactoryDefaultTest, EachOfferedTerminalGetsAPassAndTheLastDefaultEndpointItsTerminal) {
    struct Row {
        const char* name;
        LONG offered;                     // the terminal bits read with parameter 2
        LONG original;                    // the terminal before
        std::string document;
        LONG failedTerminalWrites;        // after the passes' writes
        bool answer;
        std::vector<LONG> results;        // of the terminal writes, in order
        const char* finalTerminal;
        int millisecondsAtLeast;
    };
    const Row rows[] = {
        {"both terminals: two passes, the headphone last", 3, 1, kTwoEndpointDocument, 0, true,
         {0, 0, 0}, "2", 900},
        {"the speakers alone", 1, 2, kTwoEndpointDocument, 0, true, {0, 0}, "2", 600},
        {"none offered: no pass, the terminal put back", 0, 2, kTwoEndpointDocument, 0, false, {0}, "2", 600},
        {"no default named: the terminal put back", 1, 2,
         ProfileDocumentText({{"Speakers", ProfileProperty("EQ_Slider1", "4")}}), 0, true, {0, 0}, "2", 600},
        {"the headphone's terminal refused twice: the speakers'", 3, 1, kTwoEndpointDocument, 2, true,
         {0, 0, kRefused, kRefused, 0}, "1", 900},
        {"a headset default keeps the value before it", 1, 2,
         ProfileDocumentText({{"Speakers", ProfileProperty("DefaultDeviceControl", "1")},
                              {"Headset", ProfileProperty("DefaultDeviceControl", "1")}}),
         0, true, {0, 0}, "1", 600},
        {"no document: the terminal steps all the same", 1, 2, "", 0, false, {0, 0}, "2", 600},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CPanelProfileHandler strip;
        if (row.document.empty()) std::filesystem::remove(folder_ / "C/Program Files/Orvanta/FactoryDefault.xml");
        else WriteFactoryDocument(row.document);
        SetDeviceValue(kSpeakerId, u"EQ_Slider1", u"0");
        SetTerminals(row.original, row.offered);
        // The passes write the terminal once each before the final choice.
        const LONG passes = row.offered == 3 ? 2 : row.offered;
        if (row.failedTerminalWrites > 0)
            FailProperty(u"OutputTerminalTypeControl", 2, passes, row.failedTerminalWrites);
        ClearDeviceLog();
        DebugLines("");
        const kernel::Ticks before = Clock().Now();
        EXPECT_EQ(strip.RestoreFactoryDefault(), row.answer);
        std::vector<std::string> expected;
        for (const LONG result : row.results) expected.push_back("1:OutputTerminalTypeControl=" + std::to_string(result));
        EXPECT_EQ(TerminalWrites(), expected);
        EXPECT_EQ(DeviceValue(kSpeakerId, u"OutputTerminalTypeControl"), row.finalTerminal);
        EXPECT_GE(Clock().Now() - before, row.millisecondsAtLeast * kernel::kTicksPerMillisecond);
        if (row.answer && row.document.find("EQ_Slider1") != std::string::npos)
            EXPECT_EQ(DeviceValue(kSpeakerId, u"EQ_Slider1"), "4");
        // A pass that applied nothing is logged.
        EXPECT_EQ(!DebugLines("factory settings were not applied").empty(), passes > 0 && !row.answer);
        if (row.failedTerminalWrites > 0) FailProperty(u"OutputTerminalTypeControl", 2, 0, 0);
    }
}

}  // namespace
}  // namespace profile_test

namespace profile_test {
namespace {

TEST_F(FactoryDefaultTest, WithoutAReadableTerminalOnePassAndNothingElse) {
    CPanelProfileHandler strip;
    WriteFactoryDocument(kTwoEndpointDocument);
    SetDeviceValue(kSpeakerId, u"EQ_Slider1", u"0");
    FailProperty(u"OutputTerminalTypeControl", 1);
    ClearDeviceLog();
    const kernel::Ticks before = Clock().Now();
    EXPECT_TRUE(strip.RestoreFactoryDefault());
    EXPECT_LT(Clock().Now() - before, 300 * kernel::kTicksPerMillisecond);
    EXPECT_TRUE(TerminalWrites().empty());
    // Every endpoint the document names is applied.
    EXPECT_EQ(DeviceValue(kSpeakerId, u"EQ_Slider1"), "4");
    EXPECT_EQ(DeviceValue(kHeadphoneId, u"EQ_Slider1"), "3");
    FailProperty(u"OutputTerminalTypeControl", 1, 0, 0);
}

TEST_F(FactoryDefaultTest, ARotationFlagSavedInTheFirstPassLeavesTheSecondPassItsDocument) {
    CPanelProfileHandler strip;
    const std::string manualOn =
        "<Property Name=\"\" Value=\"1\" UIName=\"__Manual\" ValueType=\"\" Args=\"\" ArgsType=\"\" />";
    WriteFactoryDocument(ProfileDocumentText(
        {{"Speakers", manualOn + ProfileProperty("EQ_Slider1", "4")}, {"Headphone", manualOn}}));
    SetTerminals(1, 3);
    DebugLines("");
    EXPECT_TRUE(strip.RestoreFactoryDefault());
    LONG manual = 0;
    ASSERT_EQ(driver_->GetPropertyByType(1, u"__Manual", &manual, 0, 0, nullptr, 0, 0, FALSE, FALSE), 0);
    EXPECT_EQ(manual, 1);
    // The device-info store's save took the controller's listener in the
    // first pass; the second pass still reached the strip.
    EXPECT_TRUE(DebugLines("factory settings were not applied").empty());
}

}  // namespace
}  // namespace profile_test
