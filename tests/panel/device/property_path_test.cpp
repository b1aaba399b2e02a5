/*
 * Follows a property from the driver's calls to the model endpoints and back, and through the
 * cache of values. The model keeps values as text; a read converts that text by value type and
 * size into the caller's buffer, and a write does the reverse. The fixture tests check results,
 * return codes and the library's log, while the plain tests call the text parsers and the cache
 * directly. The cache is a single shared instance, keyed by endpoint type, property name and
 * sometimes channel.
 */
#include <chrono>

#include "panel/device/property_text.h"
#include "platform/base/text_conversion.h"
#include "panel/device/property_value_cache.h"
#include "platform/kernel/clock.h"
#include "tests/panel/device/device_fixture.h"

namespace panel::testing {
namespace {

using outside::testing::CountLines;

// Added to the two-endpoint model. The keyed lines answer only for a matching parameter:
// VolumeControl gives -6 for channel 1, and the surround control gives its GUID for one 12-byte
// block.
const std::string kExtra = "property Level int 0\nproperty Text text \"abcdefgh\"\n"
                           "property VirtualSurroundEffectControl int 0 key bytes 12\n"
                           "keyed VirtualSurroundEffectControl 01000000ffffffff00000000 \"{C7600B33-1AA6-4383-918D-30D848BBAD3E}\"\n"
                           "keyed VolumeControl 1 -6\n";

class PropertyPathTest : public DeviceFixture {
protected:
    CDriverInstance& Driver() { return Start(TwoEndpointModel(kExtra)); }
};

struct ParseCase {
    const char16_t* text;
    LONG value;
};

TEST_F(PropertyPathTest, IntegerAnswersParseAsTheStandardConversionDoes) {
    CDriverInstance& driver = Driver();
    // Parsing skips leading blanks, takes a sign and stops at the first other character, so 12ab
    // gives 12. Numbers beyond 32 bits stop at the nearest limit instead of wrapping.
    const ParseCase kRows[] = {{u"12ab", 12}, {u"  -3", -3}, {u"x", 0}, {u"99999999999", 2147483647},
                               {u"-99999999999", -2147483647 - 1}, {u"+7", 7}};
    auto setValue = ConforaHook<PFN_ConforaTestSetValue>("ConforaTestSetValue");
    for (const ParseCase& row : kRows) {
        setValue(1, u"Level", row.text);
        // Starts at 55 so that the 0 expected for "x" must have been written by the call.
        LONG value = 55;
        EXPECT_EQ(driver.GetProperty(u"Level", &value, 0, 0, nullptr, 0, 0, FALSE, FALSE), 0);
        EXPECT_EQ(value, row.value) << base::Utf16ToUtf8(row.text);
    }
    setValue(1, u"Level", u"-0.5e1");
    float level = 0;
    EXPECT_EQ(driver.GetProperty(u"Level", &level, 2, 4, nullptr, 0, 0, FALSE, FALSE), 0);
    EXPECT_EQ(level, -5.0f);
}

TEST(PropertyTextTest, AnUnterminatedAnswerIsReadWithinItsBuffer) {
    const WCHAR digits[4] = {u'1', u'2', u'3', u'4'};  // no terminator
    // The count limits the read: 3 of the 4 digits give 123. Without it the parser would run past
    // the array in search of a terminator.
    EXPECT_EQ(ParseWideLong(digits, 3), 123);
    EXPECT_EQ(ParseWideDouble(digits, 2), 12.0);
}

TEST_F(PropertyPathTest, ASizeOfTwoWritesTheLowSixteenBitsOnlyAndCachesThemSigned) {
    CDriverInstance& driver = Driver();
    ConforaHook<PFN_ConforaTestSetValue>("ConforaTestSetValue")(1, u"Level", u"131070");  // 0x1FFFE
    // The guard sits right behind the 16-bit value, so a write of four bytes would change it.
    struct {
        int16_t value;
        uint16_t guard;
    } target{7, 0xBEEF};
    // The low sixteen bits of 0x1FFFE are 0xFFFE, which is -2 when signed. The first flag, TRUE
    // here, puts the value read into the cache.
    EXPECT_EQ(driver.GetProperty(u"Level", &target, 0, 2, nullptr, 0, 0, TRUE, FALSE), 0);
    EXPECT_EQ(target.value, -2);
    EXPECT_EQ(target.guard, 0xBEEF);
    EXPECT_EQ(CPropertyValueCache::GetInstance()->GetValue(u"HeadPhone.Level"), u"-2");
}

TEST_F(PropertyPathTest, CopiedOutTextEndsInsideTheCallersSize) {
    CDriverInstance& driver = Driver();
    WCHAR text[8];
    std::fill(std::begin(text), std::end(text), u'#');
    // The size is in bytes: 6 bytes hold three characters, so "ab" and its terminator fit and
    // text[3] keeps its filler.
    EXPECT_EQ(driver.GetProperty(u"Text", text, 3, 6, nullptr, 0, 0, FALSE, FALSE), 0);
    EXPECT_EQ(std::u16string(text), u"ab");
    EXPECT_EQ(text[3], u'#');
}

TEST_F(PropertyPathTest, NoEndpointAnswersOneHundredForWritesAndMinusOneForReads) {
    CDriverInstance& driver = Start(TwoEndpointModel());
    LONG value = 9;
    // The model has no endpoint of type 1, so the call ends before any property is looked up.
    // Writes and reads report that with different codes.
    EXPECT_EQ(driver.SetPropertyByType(1, u"Level", &value, 0, 4, nullptr, 0, 0), 100);
    EXPECT_EQ(driver.GetPropertyByType(1, u"Level", &value, 0, 4, nullptr, 0, 0, FALSE, FALSE), -1);
    // Here an endpoint is found but lacks the property, so the library's own code comes back and
    // not -1.
    EXPECT_EQ(driver.GetDefaultRenderProperty(u"Nothing", &value, 0, 4, nullptr, 0, 0, FALSE, FALSE),
              kConforaUnknownProperty);
    EXPECT_EQ(value, 9) << "a failed read leaves the caller's variable alone";
    ConforaHook<PFN_ConforaTestSetState>("ConforaTestSetState")(1, 8);
    ConforaHook<PFN_ConforaTestSetState>("ConforaTestSetState")(2, 8);
    // The driver works from its list of endpoints, so the new states count after this refresh. The
    // plain calls then find no endpoint either and answer 100 and -1.
    driver.RefreshEndpoints();
    EXPECT_EQ(driver.SetProperty(u"EQ_Slider1", &value, 0, 4, nullptr, 0, 0), 100);
    EXPECT_EQ(driver.GetProperty(u"EQ_Slider1", &value, 0, 4, nullptr, 0, 0, FALSE, FALSE), -1);
}

TEST_F(PropertyPathTest, TheSurroundNamesTravelAsOnePropertyWithTheirBlocks) {
    CDriverInstance& driver = Driver();
    // Clears what starting the driver logged, so the counts below belong to these two calls.
    ClearLogs();
    const LONG mode = 2, ignored[3] = {9, 9, 9};
    EXPECT_EQ(driver.SetProperty(u"VirtualSurroundMode", &mode, 0, 4, ignored, 4, 12), 0);
    WCHAR guid[64] = {};
    // The caller gives no parameter, yet the model answers the GUID only for its 12-byte key, so
    // the driver has to supply that block itself.
    EXPECT_EQ(driver.GetProperty(u"GetVirtualSurroundEffectGUID", guid, 3, sizeof(guid), nullptr, 0, 0, FALSE, FALSE), 0);
    EXPECT_EQ(std::u16string(guid), u"{C7600B33-1AA6-4383-918D-30D848BBAD3E}");
    const std::string log = ConforaLog();
    EXPECT_EQ(CountLines(log, "PropertyControl(1,VirtualSurroundEffectControl,write)=0"), 1);
    EXPECT_EQ(CountLines(log, "PropertyControl(1,VirtualSurroundEffectControl,read)=0"), 1);
    EXPECT_EQ(CountLines(log, "VirtualSurroundMode"), 0);
    // The cache keeps the names as the caller gave them.
    EXPECT_EQ(CPropertyValueCache::GetInstance()->GetValue(u"HeadPhone.VirtualSurroundMode"), u"2");
}

TEST_F(PropertyPathTest, AReadWithoutAParameterNeverSendsTheLastOne) {
    CDriverInstance& driver = Driver();
    float level = 0;
    const LONG channel = 1;
    // Channel 1 has the keyed answer -6. If this parameter were still sent with the next read,
    // that read would give -6 again and not 0.
    EXPECT_EQ(driver.GetProperty(u"VolumeControl", &level, 2, 4, const_cast<LONG*>(&channel), 0, 4, FALSE, FALSE), 0);
    EXPECT_EQ(level, -6.0f);
    EXPECT_EQ(driver.GetProperty(u"VolumeControl", &level, 2, 4, nullptr, 0, 0, FALSE, FALSE), 0);
    EXPECT_EQ(level, 0.0f);
}

TEST_F(PropertyPathTest, EveryWritePastTheFirstCheckStampsTheTimeAndTooLargeAValueIsRefused) {
    CDriverInstance& driver = Driver();
    EXPECT_EQ(driver.GetLastSetTime(), 0u);
    root_.Machine().Get<kernel::Clock>().Advance(std::chrono::milliseconds(1500));
    // The value is refused for its size with -1, but the time is stamped before that check, so the
    // last set time still becomes 1500.
    std::vector<BYTE> large(1025, 'a');
    EXPECT_EQ(driver.SetProperty(u"Text", large.data(), 3, 1025, nullptr, 0, 0), -1);
    EXPECT_EQ(driver.GetLastSetTime(), 1500u);
    EXPECT_EQ(DeviceValue(1, u"Text"), u"abcdefgh") << "nothing was cut and sent";
    root_.Machine().Get<kernel::Clock>().Advance(std::chrono::milliseconds(500));
    const LONG value = 1;
    // Refused by the endpoint and not by the driver, and it also moves the time: 1500 + 500 =
    // 2000.
    EXPECT_EQ(driver.SetProperty(u"NoSuchProperty", &value, 0, 4, nullptr, 0, 0), kConforaUnknownProperty);
    EXPECT_EQ(driver.GetLastSetTime(), 2000u);
}

TEST_F(PropertyPathTest, AWriteIsCachedUnderItsKeyAndReadsBackFromTheCache) {
    CDriverInstance& driver = Driver();
    const float gain = 0.5f;
    // A size of 0 is accepted for a float. The cache shows it with six decimals, while the device
    // receives the shorter 0.5.
    EXPECT_EQ(driver.SetProperty(u"EQ_Slider1", &gain, 2, 0, nullptr, 0, 0), 0);
    EXPECT_EQ(CPropertyValueCache::GetInstance()->GetValue(u"HeadPhone.EQ_Slider1"), u"0.500000");
    float cached = 0;
    // The last flag, TRUE here, asks for the value from the cache instead of the device.
    EXPECT_EQ(driver.GetProperty(u"EQ_Slider1", &cached, 2, 0, nullptr, 0, 0, FALSE, TRUE), 0);
    EXPECT_EQ(cached, 0.5f);
    EXPECT_EQ(DeviceValue(1, u"EQ_Slider1"), u"0.5");
    const WCHAR text[] = u"xyz";
    EXPECT_EQ(driver.SetProperty(u"Text", text, 3, sizeof(text), nullptr, 0, 0), 0);
    WCHAR back[16] = {u'#'};
    // An empty cache entry answers 1 and leaves the buffer as it was, so a caller must check the
    // result before using the text.
    EXPECT_EQ(driver.GetProperty(u"Text", back, 3, sizeof(back), nullptr, 0, 0, FALSE, TRUE), 1) << "texts are kept empty";
    EXPECT_EQ(back[0], u'#');
}

struct KeyCase {
    const char* name;
    LONG type;
    const char16_t* property;
    // Points to the channel number, or is null when the call has no parameter.
    const LONG* parameter;
    const char16_t* key;
};

// A key is the prefix for the endpoint type, a dot and the property name. The volume properties
// also append the channel when a parameter is given and is -1 or more, so -1 adds ".-1" and -2
// adds nothing.
TEST(PropertyValueCacheTest, KeysFollowTheTypeNameAndTheChannel) {
    const LONG one = 1, minusOne = -1, minusTwo = -2, largest = 2147483647;
    const KeyCase kRows[] = {
        {"plain", 1, u"EQ_Slider1", nullptr, u"Speaker.EQ_Slider1"},
        {"default render", 7, u"DefaultDeviceControl", nullptr, u"Render.DefaultDeviceControl"},
        {"default capture", 2, u"DefaultDeviceControl", nullptr, u"Capture.DefaultDeviceControl"},
        {"a volume channel", 1, u"VolumeControl", &one, u"Speaker.VolumeControl.1"},
        {"the master channel", 1, u"VolumeScalarControl", &minusOne, u"Speaker.VolumeScalarControl.-1"},
        {"below -1 appends nothing", 1, u"VolumeControl", &minusTwo, u"Speaker.VolumeControl"},
        {"the largest channel", 1, u"VolumeControl", &largest, u"Speaker.VolumeControl.2147483647"},
        {"no parameter", 1, u"VolumeControl", nullptr, u"Speaker.VolumeControl"},
        // Kept per channel like the main set, or unequal AA levels would
        // read as changed at every check.
        {"an AA channel", 2, u"AAVolumeControl", &one, u"MicIn.AAVolumeControl.1"},
        {"an AA scalar channel", 2, u"AAVolumeScalarControl", &minusOne, u"MicIn.AAVolumeScalarControl.-1"},
        {"an AA level without a parameter", 2, u"AAVolumeScalarControl", nullptr, u"MicIn.AAVolumeScalarControl"},
        {"S/PDIF coaxial", 11, u"X", nullptr, u"SPDIFInRCA.X"},
        {"S/PDIF in", 104, u"X", nullptr, u"SPDIFIn.X"},
        {"no device", 0, u"GetDirectXVer", nullptr, u"Unknown.GetDirectXVer"},
    };
    for (const KeyCase& row : kRows) {
        const DeviceId device{1, row.type, 0, 1};
        EXPECT_EQ(CPropertyValueCache::KeyOf(device, row.property, row.parameter), row.key) << row.name;
    }
}

struct StoredCase {
    const char* name;
    LONG valueType;
    LONG valueSize;
    // The raw bits handed over as the value; the type and size decide how they are read.
    // 0xBE800000 is -0.25 as a float and -1098907648 as an integer.
    uint32_t bytes;
    const char16_t* text;
};

// Writes keep the number and its text is made when read: each row writes
// over the one before under one key, so a text kept from an older write
// shows.
TEST(PropertyValueCacheTest, EachWriteReadsBackAsItsOwnText) {
    const StoredCase kRows[] = {
        {"a float", 2, 4, 0x3F000000, u"0.500000"},
        {"another float", 2, 0, 0xBE800000, u"-0.250000"},
        {"the same float again", 2, 4, 0xBE800000, u"-0.250000"},
        {"an integer with the float's bytes", 0, 4, 0xBE800000, u"-1098907648"},
        {"an integer", 1, 0, 7, u"7"},
        {"a two-byte integer is signed", 0, 2, 0x1FFFE, u"-2"},
        {"a text is kept empty", 3, 4, 0x00790078, u""},
        {"a number after a text", 0, 4, 12, u"12"},
        {"raw bytes are kept empty", 4, 4, 12, u""},
    };
    CPropertyValueCache* cache = CPropertyValueCache::GetInstance();
    const DeviceId device{1, 7, 0, 1};
    for (const StoredCase& row : kRows) {
        uint32_t bytes = row.bytes;
        // The final true makes this a write. It answers 0 even for texts and raw bytes, whose
        // entries then read back empty.
        EXPECT_EQ(cache->Access(device, u"Level", &bytes, row.valueType, row.valueSize, nullptr, 0, 0, true), 0);
        EXPECT_EQ(cache->GetValue(u"HeadPhone.Level"), row.text) << row.name;
    }
    // Text set directly must replace the number stored under the same key, and not be rebuilt from
    // it.
    cache->SetValue(u"HeadPhone.Level", u"set as text");
    EXPECT_EQ(cache->GetValue(u"HeadPhone.Level"), u"set as text");
    // The instance is shared by the whole process, so it is destroyed to keep this entry out of
    // later tests.
    CPropertyValueCache::DestroyInstance();
}

}  // namespace
}  // namespace panel::testing
