// The profile property table against a summary written by hand from the
// page list, the two endpoint maps, the name lookup and the table walk.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "panel/panels/profile_property_table.h"

namespace {

// Compares the profile property table with facts written down by hand: the rows of each page, the
// rules between fields, the value types, lookup by name, the endpoint maps and the filtered walk.
// The first tests read the table directly; the later ones go through the functions that search or
// walk it, and expect fixed row indices. Adding, removing or moving a row therefore means updating
// the page summary and those indices together. Names are narrowed one character at a time for
// failure messages only, which is enough for the plain ASCII names used.
std::string NarrowTableText(std::u16string_view text) { return std::string(text.begin(), text.end()); }

// One page of the table: how many rows it has, how many of them a profile
// compares, and its enable switches in row order.
struct ProfilePageSummary {
    const char16_t* category;
    int rows;
    // Never more than rows. Only Vol (4 of 14) and Virtual (18 of 22) have rows that a profile
    // does not compare; on the other pages the two counts are equal.
    int effectRows;
    std::vector<std::u16string> switches;
};

// Order matters: pages are listed as they first appear in the table, and the test matches them by
// position. The row counts add up to 118, so real rows have indices 0 to 117, and the lookup test
// finds the first empty record at 118.
const ProfilePageSummary kProfilePageSummary[] = {
    {u"Vol", 14, 4, {u"Enable_SMART_VOLUME_GFX", u"EXControl", u"AGCControl"}},
    {u"Setting", 3, 3, {}},
    {u"HWEQ", 2, 2, {u"HWEQBassControl", u"HWEQTrebleControl"}},
    {u"SamplingRate", 4, 4, {}},
    {u"EQ", 11, 11, {u"Enable_EQ_GFX"}},
    {u"EM", 3, 3, {u"Enable_RFX_GFX"}},
    {u"Virtual", 22, 18, {u"Enable_SS_LFX", u"Enable_Channel_COPY_LFX"}},
    {u"Lowdrift", 4, 4, {u"Enable_BM_GFX"}},
    {u"PitchShifter", 2, 2, {u"Enable_KEYSHIFT_GFX"}},
    {u"VocalFading", 2, 2, {u"Enable_VOCALCANCEL_GFX"}},
    {u"UlvoSurroundHeadPhone", 5, 5, {u"Enable_TOVREN_HPSPK_LFX"}},
    {u"UlvoSurroundSpeakers", 5, 5, {u"Enable_TOVREN_HPSPK_LFX"}},
    {u"DTSSS", 8, 8, {u"Enable_SURRSENS_LFX"}},
    {u"DTSNeoPC", 4, 4, {u"Enable_NEOPC_LFX"}},
    {u"DolbyHPVS", 4, 4, {u"Enable_DHDVS_LFX"}},
    {u"DolbyHPV2", 1, 1, {u"Enable_DHV2_LFX"}},
    {u"DolbyPLIIx", 5, 5, {u"Enable_PLIIX_LFX"}},
    {u"UlvoSmartVolume", 3, 3, {u"Enable_ADAPTIVEVOLUME_GFX"}},
    {u"UlvoDynamicBass", 4, 4, {u"Enable_VIRTUALBASS_LFX"}},
    {u"UlvoGlintra", 2, 2, {u"Enable_GLINTRA_LFX"}},
    {u"UlvoVoiceClarity", 3, 3, {u"Enable_VOICECLARITY_LFX"}},
    {u"VirtualUlvoSurroundHeadPhone", 3, 3, {u"EnableVirtualSurroundEffect"}},
    {u"VirtualDolbyHPVS", 2, 2, {u"EnableVirtualSurroundEffect"}},
    {u"VirtualDolbyHPV2", 1, 1, {u"EnableVirtualSurroundEffect"}},
    {u"Orbiqa", 1, 1, {u"Enable_Channel_COPY_LFX"}},
};

TEST(ProfilePropertyTable, EveryPageHasItsRowsEffectRowsAndSwitchesInPageOrder) {
    std::vector<std::u16string> order;
    std::map<std::u16string, ProfilePageSummary> seen;
    for (std::size_t index = 0; index < kProfileTableRows; ++index) {
        const ProfilePropertyRecord& record = kProfilePropertyTable[index];
        const std::u16string category = record.category;
        // This has to come before seen[category] below, which creates the page on first use; after
        // it, every category would look already known and the order would stay empty.
        if (!seen.contains(category)) order.push_back(category);
        // A new map element is value-initialised, so both counters start at 0.
        ProfilePageSummary& page = seen[category];
        ++page.rows;
        if (record.HasFlag(kProfileFlagEffect)) ++page.effectRows;
        if (record.HasFlag(kProfileFlagEnableSwitch)) page.switches.emplace_back(record.name);
    }
    // The loop below indexes the summary by position, so a differing number of pages has to end
    // the test here.
    ASSERT_EQ(order.size(), std::size(kProfilePageSummary));
    for (std::size_t i = 0; i < order.size(); ++i) {
        const ProfilePageSummary& expected = kProfilePageSummary[i];
        SCOPED_TRACE(NarrowTableText(expected.category));
        EXPECT_EQ(order[i], expected.category);
        const ProfilePageSummary& actual = seen[expected.category];
        EXPECT_EQ(actual.rows, expected.rows);
        EXPECT_EQ(actual.effectRows, expected.effectRows);
        EXPECT_EQ(actual.switches, expected.switches);
    }
}

TEST(ProfilePropertyTable, RowsKeepTheRulesTheEngineReliesOn) {
    for (std::size_t index = 0; index < kProfilePropertyTable.size(); ++index) {
        const ProfilePropertyRecord& record = kProfilePropertyTable[index];
        SCOPED_TRACE(index);
        // The array is longer than the part in use. The records after the last row must stay
        // blank: no name, no endpoint bit, no flag.
        if (index >= kProfileTableRows) {
            // The empty tail never acts in any walk.
            EXPECT_EQ(std::u16string_view(record.name), u"");
            EXPECT_EQ(record.endpointMask, 0);
            EXPECT_EQ(record.flags, 0);
            EXPECT_EQ(record.valueType, 0);
            continue;
        }
        EXPECT_NE(std::u16string_view(record.name), u"");
        // HeadPhone and Headset always together; no SPDIFInRCA row.
        EXPECT_EQ((record.endpointMask & kProfileMaskHeadPhone) != 0,
                  (record.endpointMask & kProfileMaskHeadset) != 0);
        // The last test relies on this: a walk for that bit alone must come back empty.
        EXPECT_EQ(record.endpointMask & kProfileMaskSpdifInRca, 0);
        // The flag bits build on each other: 4 occurs only together with 2, and 1 only together
        // with both. A value such as 1, 4 or 5 would break that nesting.
        EXPECT_TRUE(record.flags == 0 || record.flags == 2 || record.flags == 6 || record.flags == 7) << record.flags;
        // Panel-local rows are exactly the "__" names.
        EXPECT_EQ(record.HasFlag(kProfileFlagDevice), !std::u16string_view(record.name).starts_with(u"__"));
        // A dependent row's switch is a switch of its own page.
        if (std::u16string_view(record.switchName).empty()) continue;
        // The search compares the category as well as the name, because switch names repeat
        // between pages: EnableVirtualSurroundEffect is the switch of three of them. A match on
        // another page does not count.
        bool found = false;
        for (std::size_t other = 0; other < kProfileTableRows && !found; ++other) {
            const ProfilePropertyRecord& candidate = kProfilePropertyTable[other];
            found = std::u16string_view(candidate.name) == record.switchName &&
                    std::u16string_view(candidate.category) == record.category &&
                    candidate.HasFlag(kProfileFlagEnableSwitch);
        }
        EXPECT_TRUE(found) << NarrowTableText(record.name);
    }
}

TEST(ProfilePropertyTable, OnlyTheLevelsAndTrebleBassAreFloatsAndOnlyChannelsAndBitsAreFormats) {
    std::vector<std::u16string> floats;
    std::vector<std::u16string> formats;
    // Goes over the blank tail as well, which adds nothing because its value type is 0. The names
    // are collected in table order, so the expected lists depend on row order too.
    for (const ProfilePropertyRecord& record : kProfilePropertyTable) {
        if (record.valueType == kProfileValueFloat) floats.emplace_back(record.name);
        if (record.valueType == kProfileValueFormat) formats.emplace_back(record.name);
    }
    EXPECT_EQ(floats, (std::vector<std::u16string>{u"VolumeControl", u"AAVolumeControl", u"HWEQBassControl",
                                                   u"HWEQTrebleControl"}));
    EXPECT_EQ(formats, (std::vector<std::u16string>{u"DevChannelNumControl", u"DevBitDepthControl"}));
}

TEST(ProfilePropertyTable, LookupByNameFindsTheFirstRowExactly) {
    // A name that is not found gives index -1 and value type 0. Type 0 is also the type of many
    // real rows, so only the index tells a missing name from a found one. The float rows show type
    // 2 and the format row type 5.
    const struct {
        const char16_t* name;
        int index;
        LONG valueType;
    } rows[] = {
        {u"Enable_Channel_COPY_LFX", 53, 0},  // first of four; the Virtual page's switch
        {u"EnableVirtualSurroundEffect", 111, 0},
        {u"VirtualSurroundRoomSize", 113, 0},
        {u"Enable_TOVREN_HPSPK_LFX", 66, 0},
        {u"TOVREN_HPSPK_USEHP", 67, 0},
        {u"VolumeControl", 2, 2},
        {u"MuteControl", 0, 0},
        {u"DevBitDepthControl", 19, 5},
        {u"HWEQTrebleControl", 17, 2},
        {u"__Manual", 57, 0},
        {u"volumecontrol", -1, 0},     // case-sensitive
        {u"VolumeControl ", -1, 0},    // whole string
        {u"DevFormatControl", -1, 0},  // written, but no row
        {u"", 118, 0},                 // the first empty record, which never acts
    };
    for (const auto& row : rows) {
        EXPECT_EQ(FindTableProperty(row.name), row.index) << NarrowTableText(row.name);
        EXPECT_EQ(ProfileValueTypeOf(row.name), row.valueType) << NarrowTableText(row.name);
    }
    // A switch can itself depend on another one: row 53 is an enable switch and names
    // Enable_SS_LFX as its own switch.
    EXPECT_EQ(kProfilePropertyTable[53].switchName, std::u16string_view(u"Enable_SS_LFX"));
}

TEST(ProfilePropertyTable, TypesAndBitsMapBothWaysWithHeadPhoneAndHeadsetSharingABit) {
    // Types without a bit of their own fall back to bit 1, among them 0 and -1. Types 7 and 13
    // both give 1024, which still reaches the rows of either, since a row has both headphone bits
    // or neither.
    const std::pair<LONG, LONG> typeToMask[] = {
        {1, 1},   {2, 16},  {3, 32}, {4, 4},    {5, 1},  {6, 1},    {7, 1024}, {8, 64},
        {9, 1},   {10, 128}, {11, 256}, {12, 512}, {13, 1024}, {14, 1}, {104, 8}, {0, 1}, {-1, 1},
    };
    for (const auto& [type, bit] : typeToMask) EXPECT_EQ(EndpointTypeToMask(type), bit) << type;
    // The way back is not a full inverse. Type 7 becomes bit 1024 and returns as 13, and type 11
    // becomes bit 256 and returns as 1. A mask with two bits, such as 3, or with an unknown bit,
    // such as 2048, also gives 1.
    const std::pair<LONG, LONG> maskToType[] = {
        {1, 1},    {2, 7},   {4, 4},  {8, 104}, {16, 2}, {32, 3}, {64, 8},
        {128, 10}, {256, 1}, {512, 12}, {1024, 13}, {0, 1}, {3, 1}, {2048, 1},
    };
    for (const auto& [bit, type] : maskToType) EXPECT_EQ(EndpointMaskToType(bit), type) << bit;
}

TEST(ProfilePropertyTable, WalksVisitRecordsInIndexOrderAndBitsInTheFixedOrder) {
    using Visit = std::pair<std::size_t, LONG>;
    // Collects the visits of one walk as pairs of row index and endpoint type, along with the
    // walk's own result. The callback returns false once stopAfter visits are recorded, so a limit
    // of 3 stops the walk during the third visit and still keeps that visit.
    const auto walk = [](LONG flags, LONG mask, std::size_t stopAfter = 1000) {
        std::vector<Visit> visits;
        const bool finished = WalkProfileTable(flags, mask, [&](std::size_t index, const ProfilePropertyRecord&,
                                                                LONG type) {
            visits.emplace_back(index, type);
            return visits.size() < stopAfter;
        });
        return std::make_pair(finished, visits);
    };
    // A 0x607 switch under a Headset caller acts once, on Headset.
    auto [finished, visits] = walk(kProfileFlagEnableSwitch, 1024);
    EXPECT_TRUE(finished);
    ASSERT_FALSE(visits.empty());
    // The first 13 is the row index and the second the endpoint type that bit 1024 maps to; that
    // they are equal is chance.
    EXPECT_EQ(visits.front(), Visit(13, 13));
    for (const Visit& visit : visits) EXPECT_EQ(visit.second, 13);
    // HeadPhone (2) comes before Headset (1024), which comes before SPDIFOut (4).
    std::tie(finished, visits) = walk(kProfileFlagEffect, 1024 | 4 | 2);
    // The next line takes five elements from the front, so a shorter list has to stop the test.
    ASSERT_GE(visits.size(), 5u);
    const std::vector<Visit> first(visits.begin(), visits.begin() + 5);
    // One row is finished for all its matching bits before the next row starts. Row 10 has the two
    // headphone bits but not bit 4, so it is visited twice; row 13 has all three and is visited as
    // types 7, 13 and 4.
    EXPECT_EQ(first, (std::vector<Visit>{{10, 7}, {10, 13}, {13, 7}, {13, 13}, {13, 4}}));
    // An ended walk says so; the empty tail never acts under any mask.
    std::tie(finished, visits) = walk(0, -1, 3);
    EXPECT_FALSE(finished);
    EXPECT_EQ(visits.size(), 3u);
    std::tie(finished, visits) = walk(0, -1);
    for (const Visit& visit : visits) EXPECT_LT(visit.first, kProfileTableRows);
    // A mask of SPDIFInRCA alone finds nothing: no row has that bit.
    std::tie(finished, visits) = walk(0, kProfileMaskSpdifInRca);
    EXPECT_TRUE(visits.empty());
}

}  // namespace
