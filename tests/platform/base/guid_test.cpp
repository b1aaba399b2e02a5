/*
 * Checks that the text form of a GUID and its fields convert into each other, and that equality,
 * order and hash agree on the value. The tests share kEngine, whose constexpr makes GuidFromText
 * run at compile time.
 */
#include "platform/base/guid.h"

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

namespace base {
namespace {

constexpr GUID kEngine = GuidFromText("{7C4D1930-875A-418C-A0A4-3A30456A8996}");

// The first three groups are read as numbers, and the last two fill Data4 in reading order, from
// 0xA0 to 0x96. Printing gives upper case; parsing takes lower case as well.
TEST(GuidTest, ParsesAndPrintsTheRegistryForm) {
    EXPECT_EQ(kEngine.Data1, 0x7C4D1930u);
    EXPECT_EQ(kEngine.Data2, 0x875Au);
    EXPECT_EQ(kEngine.Data3, 0x418Cu);
    EXPECT_EQ(kEngine.Data4[0], 0xA0);
    EXPECT_EQ(kEngine.Data4[7], 0x96);
    EXPECT_EQ(FormatGuid(kEngine), "{7C4D1930-875A-418C-A0A4-3A30456A8996}");
    EXPECT_EQ(FormatGuidW(kEngine), u"{7C4D1930-875A-418C-A0A4-3A30456A8996}");
    EXPECT_EQ(ParseGuid(u"{7c4d1930-875a-418c-a0a4-3a30456a8996}"), kEngine);
}

TEST(GuidTest, RefusesMalformedText) {
    const char* bad[] = {
        "7C4D1930-875A-418C-A0A4-3A30456A8996",     // no braces
        "{7C4D1930-875A-418C-A0A4-3A30456A899}",    // short
        "{7C4D1930-875A-418C-A0A4-3A30456A89966}",  // long
        "{7C4D1930+875A-418C-A0A4-3A30456A8996}",   // wrong separator
        "{7C4D193G-875A-418C-A0A4-3A30456A8996}",   // not hex
        "",
    };
    for (const char* text : bad) EXPECT_FALSE(ParseGuid(std::string_view(text)).has_value()) << text;
    // These two characters are digits in Unicode and the length is right, so only a check for
    // ASCII hex digits refuses them.
    EXPECT_FALSE(ParseGuid(u"{7C4D1930-875A-418C-A0A4-3A30456A89\u0660\u0666}").has_value());
}

TEST(GuidTest, OrdersAndHashesByValue) {
    const GUID other = GuidFromText("{7C4D1930-875A-418C-A0A4-3A30456A8997}");
    EXPECT_TRUE(IsEqualGUID(kEngine, kEngine));
    EXPECT_FALSE(kEngine == other);
    EXPECT_LT(kEngine, other);
    std::set<GUID> ordered{other, kEngine};
    EXPECT_EQ(*ordered.begin(), kEngine);
    // Equal values need equal hashes for the repeated kEngine to collapse: three entries, size 2.
    std::unordered_set<GUID> hashed{kEngine, other, kEngine};
    EXPECT_EQ(hashed.size(), 2u);
}

}  // namespace
}  // namespace base
