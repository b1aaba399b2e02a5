// The module list's reader as a table of files, and the feature logos'
// groups and placement as tables of counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/panels/feature_logo_table.h"
#include "panel/panels/information_info.h"
#include "platform/base/text_conversion.h"

namespace panels_test {
namespace {

std::vector<std::string> FlattenedModules(const std::vector<InformationModule>& modules) {
    std::vector<std::string> texts;
    for (const InformationModule& module : modules)
        for (const std::u16string* text : {&module.name, &module.version, &module.date})
            texts.push_back(base::Utf16ToUtf8(*text));
    return texts;
}

std::string InfoModuleLine(const std::string& name, const std::string& version, const std::string& date) {
    return "<Module Name=\"" + name + "\" Version=\"" + version + "\" ModifiedDate=\"" + date + "\" />\r\n";
}

struct InfoFileRow {
    const char* name;
    std::string bytes;
    std::vector<std::string> texts;  // name, version, date per module
};

const InfoFileRow kInfoFiles[] = {
    {"one module, CRLF", InfoModuleLine("Panel", "1.2.3", "2026-01-02"), {"Panel", "1.2.3", "2026-01-02"}},
    {"two modules, LF and no final line end",
     "<Module Name=\"A\" Version=\"1\" ModifiedDate=\"d1\"/>\n<Module Name=\"B\" Version=\"2\" ModifiedDate=\"d2\"/>",
     {"A", "1", "d1", "B", "2", "d2"}},
    {"version and date swapped: no date",
     "<Module Name=\"A\" ModifiedDate=\"d1\" Version=\"1\" />\r\n", {"A", "1", ""}},
    {"lower-case marker is no module line", "<module name=\"A\" version=\"1\" modifieddate=\"d\" />\r\n", {}},
    {"two markers on a line: the first", "<Module Name=\"A\" Version=\"1\" ModifiedDate=\"d\"/><Module Name=\"B\" Version=\"2\" ModifiedDate=\"e\"/>\n",
     {"A", "1", "d"}},
    {"a name without its closing quote", "<Module Name=\"Broken Version=1\n" + InfoModuleLine("Next", "2", "e"), {"Next", "2", "e"}},
    {"a name without version keeps three texts",
     "<Module Name=\"Lonely\" />\r\n" + InfoModuleLine("After", "9", "z"), {"Lonely", "", "", "After", "9", "z"}},
    {"a version without date keeps three texts",
     "<Module Name=\"Half\" Version=\"3\" />\r\n" + InfoModuleLine("After", "9", "z"), {"Half", "3", "", "After", "9", "z"}},
    {"other attributes and text around", "  <!-- x --> <Module Id=\"7\"" + std::string(" Name=\"Q\" X=\"y\" Version=\"4\" Y=\"z\" ModifiedDate=\"w\">") + "\r\n",
     {}},
    {"Windows-1252 bytes", InfoModuleLine("Caf\xE9", "\x80 1", "d"), {"Caf\xC3\xA9", "\xE2\x82\xAC 1", "d"}},
    {"short lines and blank lines", "\r\n\n<Module/>\n" + InfoModuleLine("X", "1", "2"), {"X", "1", "2"}},
    {"empty file", "", {}},
};

TEST(InformationInfoTest, EachFileGivesItsModulesThreeTextsApiece) {
    for (const InfoFileRow& row : kInfoFiles) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FlattenedModules(ParseInformationInfo(row.bytes)), row.texts);
    }
}

// A line beyond 255 characters is read from its first 255 and the rest of
// it is skipped; the lines after it are still read.
TEST(InformationInfoTest, ALongLineIsCutAndTheFileReadOn) {
    const std::string longName(200, 'n');
    const std::string cutDate = InfoModuleLine(longName, "1.0", std::string(80, 'd'));
    ASSERT_GT(cutDate.size(), 300u);
    const std::string file = cutDate + InfoModuleLine("Later", "2.0", "today");
    const std::vector<std::string> texts = FlattenedModules(ParseInformationInfo(file));
    // The date's closing quote lies beyond the cut: the module keeps an empty date.
    EXPECT_EQ(texts, (std::vector<std::string>{longName, "1.0", "", "Later", "2.0", "today"}));
    // A cut that keeps a whole module.
    const std::string padded = InfoModuleLine("Kept", "1", "x").substr(0, 48) + std::string(300, ' ') + "\r\n" + InfoModuleLine("Next", "2", "y");
    EXPECT_EQ(FlattenedModules(ParseInformationInfo(padded)), (std::vector<std::string>{"Kept", "1", "x", "Next", "2", "y"}));
}

TEST(InformationInfoTest, ModulesAndBytesAreBounded) {
    std::string file;
    for (size_t i = 0; i < kMaxInformationModules + 10; ++i) file += InfoModuleLine(std::to_string(i), "1", "d");
    EXPECT_EQ(ParseInformationInfo(file).size(), kMaxInformationModules);
    const std::string beyond = std::string(kMaxInformationBytes, '\n') + InfoModuleLine("Far", "1", "d");
    EXPECT_TRUE(ParseInformationInfo(beyond).empty());
}

// A group of two members and a plain row after them.
constexpr FeatureLogoRow kLogoGroupRows[] = {
    {u"LogoGroup", u"Group", false, 2},
    {u"LogoA", u"A", false, 0},
    {u"LogoB", u"B", false, 0},
    {u"LogoC", u"C", false, 0},
};

TEST(FeatureLogoTest, AGroupStandsInForItsMembersOnlyWhenAllAreSupported) {
    const struct {
        const char* name;
        std::vector<int> supported, shown;
    } rows[] = {
        {"every member: only the group", {0, 1, 1, 1}, {1, 0, 0, 1}},
        {"every member and the group", {1, 1, 1, 0}, {1, 0, 0, 0}},
        {"one member missing, group supported", {1, 1, 0, 0}, {1, 1, 0, 0}},
        {"one member missing, group not", {0, 0, 1, 1}, {0, 0, 1, 1}},
        {"nothing", {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FoldFeatureLogoGroups(kLogoGroupRows, row.supported), row.shown);
    }
}

TEST(FeatureLogoTest, TheTableNamesEachLogoOnceAndItsGroupsStayInside) {
    const auto rows = FeatureLogoTable();
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(base::Utf16ToUtf8(rows[i].logo));
        EXPECT_LT(i + static_cast<size_t>(rows[i].members), rows.size());
        for (size_t j = i + 1; j < rows.size(); ++j) EXPECT_NE(std::u16string(rows[i].logo), rows[j].logo);
    }
}

TEST(FeatureLogoTest, LogosFillCentredRowsOfFiveFromTheBottom) {
    constexpr SIZE kCanvas{300, 100};
    constexpr SIZE kLogo{20, 10};  // a step of 22
    const struct {
        int shown;
        std::vector<POINT> at;  // for k = 0, 1, ...
    } rows[] = {
        {1, {{139, 90}}},
        {3, {{117, 90}, {139, 90}, {161, 90}}},
        {7, {{95, 80}, {117, 80}, {139, 80}, {161, 80}, {183, 80}, {95, 90}, {117, 90}}},
        {11, {{95, 70}, {117, 70}, {139, 70}, {161, 70}, {183, 70}, {95, 80}, {117, 80}, {139, 80}, {161, 80}, {183, 80},
              {95, 90}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shown);
        for (size_t k = 0; k < row.at.size(); ++k) {
            POINT at{};
            ASSERT_TRUE(FeatureLogoPosition(row.shown, static_cast<int>(k), kCanvas, kLogo, at));
            EXPECT_EQ(at.x, row.at[k].x) << k;
            EXPECT_EQ(at.y, row.at[k].y) << k;
        }
        POINT past{};
        EXPECT_FALSE(FeatureLogoPosition(row.shown, static_cast<int>(row.at.size()), kCanvas, kLogo, past));
    }
    // Seventeen place fifteen: the last at the lower right.
    POINT at{};
    ASSERT_TRUE(FeatureLogoPosition(17, 14, kCanvas, kLogo, at));
    EXPECT_EQ(at.x, 183);
    EXPECT_EQ(at.y, 90);
    EXPECT_FALSE(FeatureLogoPosition(17, 15, kCanvas, kLogo, at));
    EXPECT_FALSE(FeatureLogoPosition(0, 0, kCanvas, kLogo, at));
    // A canvas narrower than five logos: truncated towards zero, to the left.
    ASSERT_TRUE(FeatureLogoPosition(5, 0, SIZE{101, 10}, kLogo, at));
    EXPECT_EQ(at.x, -4);
}

}  // namespace
}  // namespace panels_test
