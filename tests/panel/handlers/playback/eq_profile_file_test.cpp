// The user equaliser file's reader and writer: records in, the map out, and
// every malformed file refused whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "panel/handlers/playback/eq_profile_file.h"

namespace {

using eq_profiles::Gains;
using eq_profiles::ProfileMap;
using eq_profiles::ReadError;

// One record as the panel writes it; `units` overrides N when not negative.
std::string EqRecord(const std::u16string& name, const Gains& gains, long long units = -1) {
    std::string out;
    const uint32_t n = units < 0 ? static_cast<uint32_t>(name.size()) : static_cast<uint32_t>(units);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((n >> shift) & 0xFF));
    for (char16_t unit : name) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    }
    for (float gain : gains) {
        char bytes[4];
        std::memcpy(bytes, &gain, 4);
        out.append(bytes, 4);
    }
    return out;
}

std::string ZeroLength() { return std::string(4, '\0'); }

ProfileMap Parse(const std::string& file, eq_profiles::ReadResult* result = nullptr) {
    ProfileMap map{{u"stale", Gains{}}};
    const auto answer =
        eq_profiles::ParseProfiles({reinterpret_cast<const uint8_t*>(file.data()), file.size()}, map);
    if (result != nullptr) *result = answer;
    return map;
}

const Gains kMixGains = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10.5f};
const Gains kFlatGains = {};

TEST(EqProfileFile, GoodFilesListTheirProfilesInCodeUnitOrder) {
    const struct {
        const char* name;
        std::string file;
        std::vector<std::u16string> names;
    } rows[] = {
        {"empty file", "", {}},
        {"b before a is listed a, b", EqRecord(u"b", kMixGains) + EqRecord(u"a", kFlatGains), {u"a", u"b"}},
        {"a zero length ends the list", EqRecord(u"one", kMixGains) + ZeroLength() + "garbage after the end",
         {u"one"}},
        {"a name ends at its first NUL", EqRecord(std::u16string(u"cut\0tail", 8), kMixGains), {u"cut"}},
        {"a name cut to nothing is dropped", EqRecord(std::u16string(u"\0x", 2), kMixGains) + EqRecord(u"k", kMixGains),
         {u"k"}},
        {"255 units is the longest name", EqRecord(std::u16string(255, u'n'), kMixGains), {std::u16string(255, u'n')}},
        {"upper case before lower case", EqRecord(u"mix", kMixGains) + EqRecord(u"Mix", kMixGains), {u"Mix", u"mix"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        eq_profiles::ReadResult result;
        const ProfileMap map = Parse(row.file, &result);
        EXPECT_TRUE(result.ok());
        std::vector<std::u16string> names;
        for (const auto& [name, gains] : map) names.push_back(name);
        EXPECT_EQ(names, row.names);
    }
}

TEST(EqProfileFile, TheFirstOfEqualNamesWins) {
    const ProfileMap map = Parse(EqRecord(u"same", kMixGains) + EqRecord(u"same", kFlatGains));
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at(u"same"), kMixGains);
}

TEST(EqProfileFile, MalformedFilesAreRefusedWholeWithWhereTheyWentWrong) {
    Gains nanGains = kMixGains;
    nanGains[3] = std::numeric_limits<float>::quiet_NaN();
    Gains infiniteGains = kMixGains;
    infiniteGains[9] = std::numeric_limits<float>::infinity();
    const std::string good = EqRecord(u"good", kMixGains);
    const struct {
        const char* name;
        std::string file;
        ReadError error;
        size_t record;
        uint64_t offset;
    } rows[] = {
        {"N 256", good + EqRecord(std::u16string(256, u'n'), kMixGains), ReadError::NameTooLong, 1, good.size()},
        {"N far past the end", good + EqRecord(u"x", kMixGains, 0x7FFFFFFF), ReadError::NameTooLong, 1, good.size()},
        {"N past the end", EqRecord(u"abc", kMixGains, 200).substr(0, 100), ReadError::RecordPastEnd, 0, 0},
        {"gains cut short", good + EqRecord(u"cut", kMixGains).substr(0, 20), ReadError::RecordPastEnd, 1, good.size()},
        {"a length cut short", good + "\x03\x00", ReadError::RecordPastEnd, 1, good.size()},
        {"NaN gain", good + EqRecord(u"nan", nanGains), ReadError::GainNotFinite, 1, good.size() + 4 + 6 + 12},
        {"infinite gain", EqRecord(u"inf", infiniteGains), ReadError::GainNotFinite, 0, 4 + 6 + 36},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        eq_profiles::ReadResult result;
        EXPECT_TRUE(Parse(row.file, &result).empty());
        EXPECT_EQ(result.error, row.error);
        EXPECT_EQ(result.record, row.record);
        EXPECT_EQ(result.offset, row.offset);
    }
}

TEST(EqProfileFile, WhatIsWrittenReadsBackTheSameInMapOrder) {
    const ProfileMap map = {{u"zeta", kMixGains}, {u"Alpha", kFlatGains}, {std::u16string(255, u'w'), kMixGains}};
    const std::string file = eq_profiles::SerializeProfiles(map);
    EXPECT_EQ(file, EqRecord(u"Alpha", kFlatGains) + EqRecord(std::u16string(255, u'w'), kMixGains) +
                        EqRecord(u"zeta", kMixGains));
    EXPECT_EQ(Parse(file), map);
}

}  // namespace
