// The helpers every playback effect family shares, each as a table of cases
// over a page inside a recording main window.
#include <gtest/gtest.h>

#include <limits>

#include "panel/handlers/playback/effect_family.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/skin_ctrl.h"
#include "tests/panel/handlers/playback/effect_page_fixture.h"

namespace effect_test {
namespace {

using effect_family::Property;
using effect_family::ReportWhen;
using effect_family::ValueType;
using shell_fake::RecordingDriverInstance;

// Stands in for an effect page with no behaviour of its own: it only sets a name, so whatever the
// tests see on its controls comes from the shared helpers or the base handler.
class FamilyPage final : public CBaseHandler {
public:
    FamilyPage() { name_ = u"HeadPhoneFamilyHandler"; }
};

// Every test starts with an open page holding three radio buttons and one plain button. Tables
// below also name RoomXL and Missing, which the markup leaves out on purpose to stand for absent
// controls.
class EffectFamilyTest : public EffectPageTest {
protected:
    EffectFamilyTest() {
        // The maker has to be registered before OpenPage, which creates the handler through it. It
        // also keeps the pointer in page_, so the tests can call the helpers on the very handler
        // the page uses; the fixture never deletes it.
        app_->handlers[u"FamilyPage"] = [this] { return page_ = new FamilyPage(); };
        OpenPage("FamilyPage",
                 "<RadioButton Name=\"RoomS\" Width=\"20\" Height=\"20\"/>"
                 "<RadioButton Name=\"RoomM\" Width=\"20\" Height=\"20\"/>"
                 "<RadioButton Name=\"RoomL\" Width=\"20\" Height=\"20\"/>"
                 "<Button Name=\"Label1\" Width=\"20\" Height=\"20\"/>");
    }
    // A control that is absent, or is no IxSkinButton, counts as unchecked, so a false answer
    // alone does not prove that the control exists.
    bool Checked(const char16_t* name) {
        auto* button = dynamic_cast<IxSkinButton*>(page_->FindControl(name));
        return button != nullptr && button->GetCheck() != FALSE;
    }
    RecordingDriverInstance& Driver() { return app_->driver; }

    // Borrowed pointer, set by the maker above while OpenPage runs.
    FamilyPage* page_ = nullptr;
};

TEST_F(EffectFamilyTest, WritesReportAsTheirFamilySays) {
    const Property kSwitch = {u"Enable_X_LFX", ValueType::IntegerOrBoolean};
    // The value written is 1 in every row, so the 0 reported by the "always, failed" row shows
    // that a report carries the row's flag and not the value.
    const struct {
        const char* name;
        ReportWhen when;
        int flag;
        bool writable;
        std::vector<std::string> reports;
    } rows[] = {
        {"on success, succeeded", ReportWhen::OnSuccess, 1, true, {"report Enable_X_LFX 1"}},
        {"on success, failed", ReportWhen::OnSuccess, 1, false, {}},
        {"always, failed", ReportWhen::Always, 0, false, {"report Enable_X_LFX 0"}},
        {"never", ReportWhen::Never, 1, true, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        log_.clear();
        // The refusal a row sets would otherwise last into the next one: the second row's would
        // make the "never" row fail to write.
        Driver().unwritable.clear();
        if (!row.writable) Driver().unwritable.insert(kSwitch.name);
        // The answer is whether the device took the value, whatever the reporting rule: "never"
        // still answers true, and "always, failed" answers false although it reports.
        EXPECT_EQ(effect_family::WriteAndReport(*page_, kSwitch, 1, {row.when, row.flag}), row.writable);
        EXPECT_EQ(Reports(), row.reports);
    }
}

// Converting a float to an integer type that cannot hold it is undefined in C++, so NaN, infinity
// and 3e9 (above the 32-bit limit of 2147483647) must be turned away before the cast. Such a value
// gives false and no write at all, rather than a clamped one.
TEST_F(EffectFamilyTest, FloatsReachIntegerPropertiesTruncatedTowardZeroOrNotAtAll) {
    const Property kBand = {u"EQ_Slider1", ValueType::Integer};
    const struct {
        float value;
        bool written;
        const char* write;
    } rows[] = {
        {5.9f, true, "Set EQ_Slider1=5"},
        {-3.7f, true, "Set EQ_Slider1=-3"},
        {-0.5f, true, "Set EQ_Slider1=0"},
        {std::numeric_limits<float>::quiet_NaN(), false, nullptr},
        {std::numeric_limits<float>::infinity(), false, nullptr},
        {3e9f, false, nullptr},
        {-3e9f, false, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        // Without this the writes of earlier rows would still be listed, and the comparison below
        // expects one line at most.
        Driver().Clear();
        EXPECT_EQ(effect_family::WriteTruncated(*page_, kBand, row.value, {ReportWhen::Never, 0}), row.written);
        EXPECT_EQ(Driver().Lines("Set "), row.write != nullptr ? std::vector<std::string>{row.write}
                                                               : std::vector<std::string>{});
    }
}

TEST_F(EffectFamilyTest, TheChangeTestGatesOnTheFeatureThenTheMasterSwitch) {
    // The master switch comes first and the level it governs second. Both sides of the comparison,
    // device and cache, are looked up by these names.
    const Property kRows[] = {{u"Enable_X_LFX", ValueType::IntegerOrBoolean}, {u"X_Level", ValueType::Integer}};
    using Values = RecordingDriverInstance::Values;
    // The order of the gates shows in two rows: with the feature missing, even a differing master
    // (1 against 0) is no change, and with the master at 0 on both sides, a level of 3 against 1
    // counts only when stopWhenMasterOff is false.
    const struct {
        const char* name;
        Values device, cache;
        bool supported;
        bool stopWhenMasterOff;
        bool modified;
    } rows[] = {
        {"all equal", {{u"Enable_X_LFX", 1}, {u"X_Level", 3}}, {{u"Enable_X_LFX", 1}, {u"X_Level", 3}}, true, true, false},
        {"the feature missing", {{u"Enable_X_LFX", 1}}, {{u"Enable_X_LFX", 0}}, false, true, false},
        {"the master differs", {{u"Enable_X_LFX", 1}}, {{u"Enable_X_LFX", 0}}, true, true, true},
        {"master off: a level does not count", {{u"Enable_X_LFX", 0}, {u"X_Level", 3}},
         {{u"Enable_X_LFX", 0}, {u"X_Level", 1}}, true, true, false},
        {"master off without the gate", {{u"Enable_X_LFX", 0}, {u"X_Level", 3}},
         {{u"Enable_X_LFX", 0}, {u"X_Level", 1}}, true, false, true},
        {"master on: a level counts", {{u"Enable_X_LFX", 1}, {u"X_Level", 3}}, {{u"Enable_X_LFX", 1}, {u"X_Level", 1}},
         true, true, true},
        {"unreadable both ways reads as 0", {}, {}, true, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // All three are assigned afresh, so no value of an earlier row can reach this one.
        Driver().device = row.device;
        Driver().cache = row.cache;
        Driver().supported = row.supported ? std::set<std::u16string>{u"HeadPhoneX"} : std::set<std::u16string>{};
        const effect_family::ModifiedGates gates{.feature = u"HeadPhoneX", .stopWhenMasterOff = row.stopWhenMasterOff};
        EXPECT_EQ(effect_family::DiffersFromCache(Driver(), kRows, gates), row.modified);
    }
}

TEST_F(EffectFamilyTest, FloatsCompareWithinTheFamilysToleranceAndNonFiniteReadsFail) {
    const Property kLevel[] = {{u"Tone", ValueType::Float}};
    // Floats share the map with integers, so they go in through Bits. The two values lie 0.02
    // apart: more than the default tolerance allows, less than the 0.03 passed below.
    Driver().device = {{u"Tone", RecordingDriverInstance::Bits(0.5f)}};
    Driver().cache = {{u"Tone", RecordingDriverInstance::Bits(0.52f)}};
    EXPECT_TRUE(effect_family::DiffersFromCache(Driver(), kLevel, {}));
    EXPECT_FALSE(effect_family::DiffersFromCache(Driver(), kLevel, {.tolerance = 0.03f}));
    // 7 is a marker that the device never holds: it shows whether ReadStored wrote to its output.
    // A successful read replaces it with 0.5, a NaN leaves it as it was.
    float value = 7.0f;
    EXPECT_TRUE(effect_family::ReadStored(Driver(), u"Tone", value));
    EXPECT_FLOAT_EQ(value, 0.5f);
    Driver().device[u"Tone"] = RecordingDriverInstance::Bits(std::numeric_limits<float>::quiet_NaN());
    value = 7.0f;
    EXPECT_FALSE(effect_family::ReadStored(Driver(), u"Tone", value));
    EXPECT_FLOAT_EQ(value, 7.0f);
}

TEST_F(EffectFamilyTest, DefaultsAreWrittenOnlyWhenTheProbeCannotBeRead) {
    const Property kProbe = {u"Enable_X_LFX", ValueType::IntegerOrBoolean};
    // The probe is itself among the defaults. An integer entry gives its value second; the float
    // entry leaves that at 0 and gives 0.25 third, which is the number that gets written.
    const effect_family::DefaultValue kDefaults[] = {
        {kProbe, 0},
        {{u"X_Level", ValueType::Integer}, 4},
        {{u"X_Tone", ValueType::Float}, 0, 0.25f},
    };
    // An endpoint without the property and a type without any endpoint are different states of the
    // map, {7, {}} and {}, yet both fail the probe's read and so get all three defaults in table
    // order.
    const struct {
        const char* name;
        std::map<LONG, RecordingDriverInstance::Values> byType;
        std::vector<std::string> writes;
    } rows[] = {
        {"the device has a value", {{7, {{u"Enable_X_LFX", 1}}}}, {}},
        {"the device has none",
         {{7, {}}},
         {"SetByType 7 Enable_X_LFX=0", "SetByType 7 X_Level=4", "SetByType 7 X_Tone=0.25"}},
        {"no endpoint of the type",
         {},
         {"SetByType 7 Enable_X_LFX=0", "SetByType 7 X_Level=4", "SetByType 7 X_Tone=0.25"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Driver().byType = row.byType;
        // Clear comes after the values are set and has to leave them alone, since the first row
        // depends on its value still being readable.
        Driver().Clear();
        effect_family::WriteDefaultsWhenUnread(7, kProbe, kDefaults);
        EXPECT_EQ(Driver().Lines("SetByType"), row.writes);
    }
    // A value the device answered stays in the cache for the page's change test.
    EXPECT_EQ(Driver().byTypeCache[7].count(u"Enable_X_LFX"), 1u);
}

TEST_F(EffectFamilyTest, RadioButtonsFollowTheirValueAndAnswerIt) {
    // The values do not follow the order of the buttons: RoomS is 2 and RoomL is 0, so a button is
    // found by its value and not by its index. RoomXL has no control on the page.
    const effect_family::RadioButton kRooms[] = {{u"RoomS", 2}, {u"RoomM", 1}, {u"RoomL", 0}, {u"RoomXL", 3}};
    const struct {
        LONG value;
        bool small, medium, large;
    } rows[] = {{2, true, false, false}, {0, false, false, true}, {3, false, false, false}, {9, false, false, false}};
    // The rows build on each other: after 2 has checked RoomS, 0 must uncheck it as well as check
    // RoomL. Then 3 matches only the absent RoomXL and 9 matches nothing, and both leave all three
    // buttons unchecked.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        effect_family::CheckRadioByValue(*page_, kRooms, row.value, FALSE);
        EXPECT_EQ(Checked(u"RoomS"), row.small);
        EXPECT_EQ(Checked(u"RoomM"), row.medium);
        EXPECT_EQ(Checked(u"RoomL"), row.large);
    }
    EXPECT_EQ(effect_family::RadioValueOf(kRooms, u"RoomM"), std::optional<LONG>(1));
    // Names are compared with case, and an unknown name gives no value rather than 0, which would
    // be mistaken for RoomL.
    EXPECT_EQ(effect_family::RadioValueOf(kRooms, u"roomm"), std::nullopt);
}

TEST_F(EffectFamilyTest, ControlsAreEnabledByTableAndMissingOnesSkipped) {
    static constexpr const char16_t* kNames[] = {u"Label1", u"RoomS", u"Missing"};
    effect_family::EnableControls(*page_, kNames, false, FALSE);
    EXPECT_FALSE(page_->FindControl(u"Label1")->GetEnabledFlag());
    EXPECT_FALSE(page_->FindControl(u"RoomS")->GetEnabledFlag());
    // RoomM is not in the table and so keeps its state; the helper touches only the controls it is
    // given.
    EXPECT_TRUE(page_->FindControl(u"RoomM")->GetEnabledFlag());
    effect_family::EnableControls(*page_, kNames, true, FALSE);
    EXPECT_TRUE(page_->FindControl(u"Label1")->GetEnabledFlag());
}

TEST_F(EffectFamilyTest, TheChannelCountIsSixteenBitsAndZeroWhenUnread) {
    // Only the low 16 bits are the count: 0x00010006 gives 6, with the 1 in the upper half
    // dropped.
    Driver().device = {{u"DevChannelNumControl", 0x00010006}};
    EXPECT_EQ(effect_family::ReadChannelCount(Driver()), 6);
    Driver().device.clear();
    EXPECT_EQ(effect_family::ReadChannelCount(Driver()), 0);
}

}  // namespace
}  // namespace effect_test
