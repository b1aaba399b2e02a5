// The wave filter's private items, reached through its own automation table
// as port class reaches them: the engine information record and the
// format-supported check.
#include <cstring>

#include "driver/adapter/private_property_sets.h"
#include "tests/driver/adapter/wave/wave_fixture.h"

namespace wave_test {
namespace {

// Finds a private item in the filter's automation table by set and id, then calls its handler with
// a hand-built request, as the port driver would. SetUp builds a miniport with three PCM formats
// and keeps its table; Item looks an entry up and Request fills in target, verb and value before
// the call. The tests check the status, the bytes written and the size the handler leaves behind.
class WavePrivateTest : public WaveTest {
protected:
    void SetUp() override {
        ASSERT_EQ(MakeMiniport({Pcm(2, 16), Pcm(2, 24, 48000, 32), Pcm(8, 16, 96000)}), STATUS_SUCCESS);
        PPCFILTER_DESCRIPTOR descriptor = nullptr;
        ASSERT_EQ(miniport->GetDescription(&descriptor), STATUS_SUCCESS);
        table_ = descriptor->AutomationTable;
        ASSERT_NE(table_, nullptr);
    }
    // Sets are compared by GUID value, not by pointer. The result points into the table and is
    // null when no entry matches.
    const PCPROPERTY_ITEM* Item(ULONG id) const {
        for (ULONG i = 0; i < table_->PropertyCount; ++i) {
            const PCPROPERTY_ITEM& item = table_->Properties[i];
            if (*item.Set == KSPROPSETID_PrivateGeneral && item.Id == id) return &item;
        }
        return nullptr;
    }
    NTSTATUS Request(ULONG id, ULONG verb, void* value, ULONG valueBytes, ULONG* valueSizeAfter = nullptr) {
        const PCPROPERTY_ITEM* item = Item(id);
        EXPECT_NE(item, nullptr);
        // A handler can return this status too; the expectation above is what marks a missing item
        // as a test failure.
        if (item == nullptr) return STATUS_NOT_FOUND;
        EXPECT_NE(item->Flags & verb, 0u);
        PCPROPERTY_REQUEST request{};
        request.MajorTarget = miniport;
        // In a port class request this node value addresses the filter itself and not one of its
        // nodes.
        request.Node = ULONG(-1);
        request.PropertyItem = item;
        request.Verb = verb;
        request.ValueSize = valueBytes;
        request.Value = value;
        const NTSTATUS status = item->Handler(&request);
        // ValueSize goes both ways: the buffer's size on entry, and whatever the handler leaves
        // there on return.
        if (valueSizeAfter != nullptr) *valueSizeAfter = request.ValueSize;
        return status;
    }

    // Borrowed from the miniport's descriptor, so it is valid only while the miniport lives.
    const PCAUTOMATION_TABLE* table_ = nullptr;
};

TEST_F(WavePrivateTest, EngineInfoIsTheHalsRecordForAValueOf32BytesOrMore) {
    EngineInfo info{};
    info.featureMask = 0x1234;
    info.secondValue = 12;
    info.flags = kEngineInfoAsioCapable;
    // Set after the miniport was built, so the handler has to fetch the record at request time.
    hal->SetEngineInfo(info);
    UCHAR value[40];
    // The fill makes stray writes visible: the record takes bytes 0 to 31 of 40, and byte 32 must
    // still be 0xEE.
    std::memset(value, 0xEE, sizeof(value));
    ULONG size = 0;
    ASSERT_EQ(Request(kPrivateEngineInfo, KSPROPERTY_TYPE_GET, value, sizeof(value), &size), STATUS_SUCCESS);
    EXPECT_EQ(std::memcmp(value, &info, sizeof(info)), 0);
    EXPECT_EQ(value[32], 0xEE);
    EXPECT_EQ(size, sizeof(EngineInfo));  // the record only, never the untouched tail
    EXPECT_EQ(Request(kPrivateEngineInfo, KSPROPERTY_TYPE_GET, value, 31), STATUS_NOT_FOUND);
    EXPECT_EQ(Request(kPrivateEngineInfo, KSPROPERTY_TYPE_GET, nullptr, 0), STATUS_NOT_FOUND);
    // Equality, not a bit test: the item offers reading and nothing else.
    EXPECT_EQ(Item(kPrivateEngineInfo)->Flags, ULONG(PCPROPERTY_ITEM_FLAG_GET));
}

struct FormatSupportedCase {
    const char* name;
    WAVEFORMATEXTENSIBLE format;
    ULONG bytes;
    NTSTATUS status;
};

WAVEFORMATEXTENSIBLE WithMask(WAVEFORMATEXTENSIBLE format, DWORD mask) {
    format.dwChannelMask = mask;
    return format;
}
WAVEFORMATEXTENSIBLE WithContainer(WAVEFORMATEXTENSIBLE format, WORD bits) {
    format.Format.wBitsPerSample = bits;
    return format;
}

// Channels, rate, valid bits and sub-format decide; mask and container do not, so 24 bits in 24
// match the engine's 24 in 32. The check is stricter than the merged range: 6 channels, or 20
// bits, lie within the PCM limits of 8 channels and 16 to 24 bits, yet no engine format has them.
TEST_F(WavePrivateTest, FormatSupportedWhenAnEngineFormatMatchesItsFourFields) {
    const FormatSupportedCase cases[] = {
        {"equal", Pcm(2, 16), 40, STATUS_SUCCESS},
        {"other channel mask", WithMask(Pcm(2, 16), 0x600), 40, STATUS_SUCCESS},
        {"other container", WithContainer(Pcm(2, 24), 24), 40, STATUS_SUCCESS},
        {"eight channels", Pcm(8, 16, 96000), 40, STATUS_SUCCESS},
        {"longer value", Pcm(2, 16), 48, STATUS_SUCCESS},
        {"other rate", Pcm(2, 16, 44100), 40, STATUS_INVALID_PARAMETER},
        {"other valid bits", Pcm(2, 20, 48000, 24), 40, STATUS_INVALID_PARAMETER},
        {"other channels", Pcm(6, 16), 40, STATUS_INVALID_PARAMETER},
        {"float", Extensible(2, 32, 48000, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT), 40, STATUS_INVALID_PARAMETER},
        {"short value", Pcm(2, 16), 39, STATUS_INVALID_PARAMETER},
        {"no value", Pcm(2, 16), 0, STATUS_INVALID_PARAMETER},
    };
    for (const FormatSupportedCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Holds the longest row. The 39-byte row still has the whole 40-byte format behind it, so
        // only the stated size can cause its refusal.
        UCHAR value[48] = {};
        std::memcpy(value, &row.format, sizeof(row.format));
        UCHAR before[48];
        std::memcpy(before, value, sizeof(value));
        ULONG size = 0;
        EXPECT_EQ(Request(kPrivateFormatSupported, KSPROPERTY_TYPE_SET, row.bytes == 0 ? nullptr : value, row.bytes,
                          &size),
                  row.status);
        EXPECT_EQ(size, row.bytes);
        // A set request must leave the caller's value as it was, whether accepted or refused.
        EXPECT_EQ(std::memcmp(value, before, sizeof(value)), 0);
    }
}

// Calls the handler with an altered copy of its item, which shows that it checks both id and set
// itself and does not rely on the table to route requests.
TEST_F(WavePrivateTest, OtherItemsAndSetsAreNotFound) {
    PCPROPERTY_ITEM other = *Item(kPrivateEngineInfo);
    other.Id = kPrivateIdentification;
    UCHAR value[40] = {};
    PCPROPERTY_REQUEST request{};
    request.MajorTarget = miniport;
    request.PropertyItem = &other;
    request.Verb = KSPROPERTY_TYPE_GET;
    request.ValueSize = sizeof(value);
    request.Value = value;
    EXPECT_EQ(other.Handler(&request), STATUS_NOT_FOUND);
    other.Set = &KSPROPSETID_PrivateEffect;
    // A known id again, so only the foreign set can be the reason for the refusal.
    other.Id = kPrivateEngineInfo;
    EXPECT_EQ(other.Handler(&request), STATUS_NOT_FOUND);
}

}  // namespace
}  // namespace wave_test
