#include "platform/ui/com_api.h"
#include "tests/platform/ui/library/machine_root.h"

namespace ui::testing {
namespace {

constexpr GUID kGuid = base::GuidFromText("{488FF329-C235-47B7-BDC7-FBEA7BF18FEF}");

TEST(ComCallsTest, ClsidFromStringTakesTheBracedFormOnly) {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromString(u"{488ff329-c235-47b7-bdc7-fbea7bf18fef}", &clsid), S_OK);
    EXPECT_EQ(clsid, kGuid);
    for (const char16_t* bad : {u"488ff329-c235-47b7-bdc7-fbea7bf18fef", u"{488ff329-c235-47b7-bdc7-fbea7bf18fe}",
                                u"", u"Some.ProgId"}) {
        clsid = kGuid;
        EXPECT_EQ(CLSIDFromString(bad, &clsid), CO_E_CLASSSTRING);
        EXPECT_EQ(clsid, GUID{});
    }
}

TEST(ComCallsTest, UuidFromStringTakesTheBareFormAndZeroesOnFailure) {
    UUID uuid{};
    char16_t text[] = u"488FF329-C235-47B7-BDC7-FBEA7BF18FEF";
    EXPECT_EQ(UuidFromStringW(text, &uuid), RPC_S_OK);
    EXPECT_EQ(uuid, kGuid);
    char16_t braced[] = u"{488FF329-C235-47B7-BDC7-FBEA7BF18FEF}";
    EXPECT_EQ(UuidFromStringW(braced, &uuid), RPC_S_INVALID_STRING_UUID);
    EXPECT_EQ(uuid, GUID{});
    uuid = kGuid;
    EXPECT_EQ(UuidFromStringW(nullptr, &uuid), RPC_S_OK);
    EXPECT_EQ(uuid, GUID{});
}

TEST(ComCallsTest, CoInitializeCountsPerThread) {
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
}

}  // namespace
}  // namespace ui::testing
