// The standard, jack and private properties of GlobalTopo through the KS
// client, on real nodes behind a fake HAL.
#include <cstring>

#include "driver/adapter/private_property_sets.h"
#include "platform/kernel/dispatcher.h"
#include "tests/fakes/topology_fixture.h"

namespace topology_test {
namespace {

using fakes::FakeNode;

constexpr ULONG kGet = KSPROPERTY_TYPE_GET;
constexpr ULONG kSet = KSPROPERTY_TYPE_SET;
constexpr ULONG kBasic = KSPROPERTY_TYPE_BASICSUPPORT;
constexpr GUID kEffectIdentity = base::GuidFromText("{0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9}");
// Most fields differ from their neighbours so that a swapped or shifted field shows up in the jack
// test. PresenceDetect is 0, which the second jack description must report as no capability.
constexpr JackRecord kJack = {.ChannelMapping = 3, .Color = 0x00FF00, .ConnectionType = 1, .GeoLocation = 2,
                              .GenLocation = 0, .PortConnection = 0, .Flags = 1, .IsConnected = 1,
                              .PresenceDetect = 0};

// KS node indexes: the HAL's last node first.
enum KsNode : ULONG { kEffect = 0, kConfig, kSelector, kSwitch18, kLevel8, kMute, kVolume, kNodeCount };

class PropertiesTest : public TopologyTest {
protected:
    // Builds one straight path: input terminal 1, then nodes 10, 12, 13, 14, 15, 16 and 17, then
    // output terminal 3, each naming the one before it as its source. The ids belong to the HAL;
    // tests address nodes by the KsNode index instead. Pin 0 has no jack and pin 1 has kJack. The
    // volume and mute give no channel count and are tested as having two.
    void SetUp() override {
        const std::vector<FakeNode> table = {
            {.kind = kNodeKindInputTerminal, .id = 1, .types = {0}},
            {.kind = kNodeKindVolume, .id = 10, .sources = {1}},
            {.kind = kNodeKindMute, .id = 12, .sources = {10}},
            {.kind = kNodeKindLevel8, .id = 13, .sources = {12}, .channels = 1, .maximum = 6, .minimum = -6, .step = 2},
            {.kind = kNodeKindSwitch18, .id = 14, .sources = {13}, .channels = 1},
            {.kind = kNodeKindSelector, .id = 15, .sources = {14}},
            {.kind = kNodeKindChannelConfig, .id = 16, .sources = {15}, .configurations = {2, 6, 8}},
            {.kind = kNodeKindEffect, .id = 17, .sources = {16}, .channels = 4, .identity = kEffectIdentity,
             .parameterCalls = &parameterCalls_},
            {.kind = kNodeKindOutputTerminal, .id = 3, .sources = {17}, .types = {2}, .jacks = {kJack}},
        };
        // A fatal failure here makes GoogleTest skip the test body, so no test runs on a filter
        // that did not start.
        ASSERT_EQ(Start(table), STATUS_SUCCESS);
        Open();
    }

    // Sends a node request with the channel as its instance data, also to nodes that have no use
    // for one. A size of 0 sends a null buffer, which is how a client asks for the needed size.
    // Requests with other instance data, or with none, call NodeProperty directly.
    NTSTATUS Node(const GUID& set, ULONG id, ULONG verb, ULONG node, ULONG channel, void* value, ULONG bytes,
                  ULONG* returned) {
        return NodeProperty(set, id, verb, node, &channel, sizeof(channel), bytes == 0 ? nullptr : value, bytes,
                            returned);
    }

    // The effect node is given the address of this counter in SetUp and counts parameter calls
    // through it, so a test can tell a request refused early from one that reached the unit.
    ULONG parameterCalls_ = 0;
};

constexpr ULONG kNoType = ULONG(-1);  // a description whose property type is all zero

struct LadderCase {
    const char* shape;
    GUID set;
    ULONG id;
    bool onPin;      // a filter property on pin `target`, else a node property on node `target`
    ULONG target;
    // Bytes of the complete answer: the 40-byte description, then for most nodes a 16-byte members
    // header and the members. Two channels with a 16-byte range each give 40 + 16 + 32 = 88; the
    // level's single 36-byte value gives 92. A switch or jack answer has no members and stays at
    // 40.
    ULONG fullSize;
    ULONG access;
    ULONG varType;
};

// Asks each kind of node and pin for basic support with five buffer sizes. A buffer gets the
// largest of three answers that fits: everything, the 40-byte description alone, or the 4-byte
// access word. Below 4 bytes the request fails.
TEST_F(PropertiesTest, BasicSupportFollowsTheSizeLadderForEveryAnswerShape) {
    constexpr ULONG kGsb = kGet | kSet | kBasic;
    constexpr ULONG kSb = kSet | kBasic;
    constexpr ULONG kGb = kGet | kBasic;
    const LadderCase shapes[] = {
        {"volume, 2 channels", KSPROPSETID_Audio, KSPROPERTY_AUDIO_VOLUMELEVEL, false, kVolume, 88, kGsb, VT_I4},
        {"mute, 2 channels", KSPROPSETID_Audio, KSPROPERTY_AUDIO_MUTE, false, kMute, 88, kGsb, VT_BOOL},
        {"device-specific level", KSPROPSETID_Audio, KSPROPERTY_AUDIO_DEV_SPECIFIC, false, kLevel8, 92, kGsb, VT_I4},
        {"channel configuration", KSPROPSETID_Audio, KSPROPERTY_AUDIO_DEV_SPECIFIC, false, kConfig, 80, kSb, VT_I4},
        {"effect", KSPROPSETID_Audio, KSPROPERTY_AUDIO_DEV_SPECIFIC, false, kEffect, 80, kSb, VT_BOOL},
        {"single-source selector", KSPROPSETID_Audio, KSPROPERTY_AUDIO_DEV_SPECIFIC, false, kSelector, 64, kSb,
         VT_UI4},
        {"device-specific switch", KSPROPSETID_Audio, KSPROPERTY_AUDIO_DEV_SPECIFIC, false, kSwitch18, 40, kGsb,
         VT_BOOL},
        {"jack description", KSPROPSETID_Jack, KSPROPERTY_JACK_DESCRIPTION, true, 1, 40, kGb, kNoType},
        {"jack description 2", KSPROPSETID_Jack, KSPROPERTY_JACK_DESCRIPTION2, true, 1, 40, kGb, kNoType},
        {"private jack description", KSPROPSETID_PrivateGeneral, kPrivateJackDescription, true, 1, 40, kGb, kNoType},
        {"pin information", KSPROPSETID_PrivatePinInfo, 1, true, 1, 40, kGb, kNoType},
    };
    for (const LadderCase& shape : shapes) {
        for (ULONG bytes : {88u, 40u, 8u, 2u, 0u}) {
            SCOPED_TRACE(std::string(shape.shape) + ", " + std::to_string(bytes) + " bytes");
            // Larger than the biggest buffer size passed, 88, so each size in the list is backed
            // by real memory.
            UCHAR value[96] = {};
            ULONG returned = 0;
            const NTSTATUS status =
                shape.onPin ? PinProperty(shape.set, shape.id, kBasic, shape.target, bytes == 0 ? nullptr : value,
                                          bytes, &returned)
                            : Node(shape.set, shape.id, kBasic, shape.target, 0, value, bytes, &returned);
            if (bytes < 4) {
                // The size the handler reports stays in the kernel: an error
                // status hands the client no byte count.
                EXPECT_EQ(status, STATUS_BUFFER_TOO_SMALL);
                continue;
            }
            ASSERT_EQ(status, STATUS_SUCCESS);
            // For the level, which needs 92 bytes, a buffer of 88 falls back to 40. For the
            // switch, whose full size is 40, both 88 and 40 give the full answer. A buffer of 8
            // gives the access word for all of them.
            const ULONG expected = bytes >= shape.fullSize ? shape.fullSize : bytes >= 40 ? 40 : 4;
            EXPECT_EQ(returned, expected);
            ULONG access = 0;
            // Copied out because the buffer is an array of bytes and promises no alignment for a
            // ULONG or a description.
            std::memcpy(&access, value, sizeof(access));
            EXPECT_EQ(access, shape.access);
            if (expected >= 40) {
                KSPROPERTY_DESCRIPTION description;
                std::memcpy(&description, value, sizeof(description));
                // The description names the full size even when only its own 40 bytes were
                // returned, so a client learns from it how large a buffer to bring next.
                EXPECT_EQ(description.DescriptionSize, shape.fullSize);
                EXPECT_EQ(description.MembersListCount, shape.fullSize > 40 ? 1u : 0u);
                EXPECT_EQ(description.Reserved, 0u);
                if (shape.varType == kNoType) {
                    EXPECT_EQ(description.PropTypeSet.Set, GUID_NULL);
                    EXPECT_EQ(description.PropTypeSet.Id, 0u);
                } else {
                    EXPECT_EQ(description.PropTypeSet.Set, KSPROPTYPESETID_General);
                    EXPECT_EQ(description.PropTypeSet.Id, shape.varType);
                }
            }
        }
        // The pin is checked before the verb: no answer for a pin that is not there.
        if (shape.onPin) {
            SCOPED_TRACE(std::string(shape.shape) + ", no such pin");
            UCHAR value[40] = {};
            ULONG returned = 0;
            // The filter has pins 0 and 1, so 2 is the first index past the end. The buffer would
            // be large enough, which leaves the pin as the only reason to fail.
            EXPECT_EQ(PinProperty(shape.set, shape.id, kBasic, 2, value, sizeof(value), &returned), STATUS_NOT_FOUND);
        }
    }
}

// Compares the complete 88-byte answer as 22 words. The access word 0x203 is get, set and basic
// support together. Each of the two channels then has a range of step, reserved word, minimum and
// maximum. Levels count in 1/65536 dB, so the range runs from -96 dB to 0 in steps of 1 dB.
TEST_F(PropertiesTest, VolumeBasicSupportLaysOutTheSteppedRanges) {
    ULONG words[22] = {};
    ULONG returned = 0;
    ASSERT_EQ(Node(KSPROPSETID_Audio, KSPROPERTY_AUDIO_VOLUMELEVEL, kBasic, kVolume, 0, words, 88, &returned),
              STATUS_SUCCESS);
    const ULONG expected[22] = {0x203, 88, 0, 0, 0, 0, VT_I4, 0, 1, 0,                             // description
                                KSPROPERTY_MEMBER_STEPPEDRANGES, 16, 2,
                                KSPROPERTY_MEMBER_FLAG_BASICSUPPORT_MULTICHANNEL,               // header
                                65536, 0, ULONG(-96 * 65536), 0, 65536, 0, ULONG(-96 * 65536), 0};
    ULONG withSet[22];
    std::memcpy(withSet, expected, sizeof(expected));
    // Words 2 to 5 are the 16 bytes of the property type set; they are zero in the table above and
    // are filled in here, as a GUID cannot be written there as plain words.
    std::memcpy(&withSet[2], &KSPROPTYPESETID_General, sizeof(GUID));
    EXPECT_EQ(std::memcmp(words, withSet, sizeof(withSet)), 0);
}

// What follows the 40-byte description in a full basic-support answer.
class Members {
public:
    // Returns the object itself so that calls can be chained on a temporary in the table below.
    // The row copies the finished object before the temporary is gone.
    Members& Words(std::initializer_list<ULONG> words) {
        for (ULONG word : words) Append(&word, sizeof(word));
        return *this;
    }
    Members& Guid(const char* text) {
        const GUID guid = base::ParseGuid(text).value();
        Append(&guid, sizeof(guid));
        return *this;
    }
    const std::vector<UCHAR>& Bytes() const { return bytes_; }

private:
    // Byte by byte: GCC 12 reports a range insert of a small object here as
    // an overflow that cannot happen.
    void Append(const void* data, size_t size) {
        const auto* at = static_cast<const UCHAR*>(data);
        for (size_t i = 0; i < size; ++i) bytes_.push_back(at[i]);
    }
    std::vector<UCHAR> bytes_;
};

// Checks what follows the description, byte for byte. The first four words are the header: kind,
// member size, count and flags. For the mute, two groups of 1, 0, 0, 1 follow: step, reserved
// word, minimum and maximum for each channel. The level's value is its own size, a GUID and four
// words, 4 + 16 + 16 = 36 bytes; the two 24-byte values have one word after the GUID, 4 + 16 + 4.
TEST_F(PropertiesTest, BasicSupportMembersHaveTheirExactLayouts) {
    struct MembersCase {
        const char* shape;
        ULONG id;
        ULONG node;
        Members members;
    };
    const MembersCase cases[] = {
        {"mute: one 0..1 range per channel", KSPROPERTY_AUDIO_MUTE, kMute,
         Members().Words({KSPROPERTY_MEMBER_STEPPEDRANGES, 16, 2, KSPROPERTY_MEMBER_FLAG_BASICSUPPORT_MULTICHANNEL,
                          1, 0, 0, 1, 1, 0, 0, 1})},
        {"device-specific level: one 36-byte value", KSPROPERTY_AUDIO_DEV_SPECIFIC, kLevel8,
         Members()
             .Words({KSPROPERTY_MEMBER_VALUES, 36, 1, 0, 36})
             .Guid("{BAE3AD68-0CB6-4A9A-94B5-0BB628C41D7A}")
             .Words({12, 6, ULONG(-6), 2})},
        {"channel configuration: its node type", KSPROPERTY_AUDIO_DEV_SPECIFIC, kConfig,
         Members()
             .Words({KSPROPERTY_MEMBER_VALUES, 24, 1, 0, 24})
             .Guid("{0D18F5A4-5721-4A07-92E5-843099FA8FDB}")
             .Words({0})},
        {"effect: its set", KSPROPERTY_AUDIO_DEV_SPECIFIC, kEffect,
         Members()
             .Words({KSPROPERTY_MEMBER_VALUES, 24, 1, 0, 24})
             .Guid("{369C31B9-34E6-4640-99B6-ADD16CF11994}")
             .Words({0})},
        {"single-source selector: the whole u32 range", KSPROPERTY_AUDIO_DEV_SPECIFIC, kSelector,
         Members().Words({KSPROPERTY_MEMBER_RANGES, 8, 1, 0, 0, 0xFFFFFFFF})},
    };
    for (const MembersCase& row : cases) {
        SCOPED_TRACE(row.shape);
        const std::vector<UCHAR>& expected = row.members.Bytes();
        // Eight bytes more than the answer needs, so a handler that reports the buffer's size
        // instead of its own is caught. The filler is not zero, so bytes left unwritten do not
        // pass for zero fields.
        std::vector<UCHAR> value(sizeof(KSPROPERTY_DESCRIPTION) + expected.size() + 8, 0xEE);
        ULONG returned = 0;
        ASSERT_EQ(Node(KSPROPSETID_Audio, row.id, kBasic, row.node, 0, value.data(), static_cast<ULONG>(value.size()),
                       &returned),
                  STATUS_SUCCESS);
        // Has to stop the row on failure: the range built below uses returned as its end and would
        // run past the buffer if it were too large.
        ASSERT_EQ(returned, sizeof(KSPROPERTY_DESCRIPTION) + expected.size());
        EXPECT_EQ(std::vector<UCHAR>(value.begin() + sizeof(KSPROPERTY_DESCRIPTION), value.begin() + returned),
                  expected);
    }
}

struct ChannelCase {
    ULONG id;
    ULONG node;
    ULONG channel;
    NTSTATUS status;
};

// Index 0 is valid as well as one index for each channel, so a node with two channels takes 0, 1
// and 2 and refuses 3, and the level with one channel takes 0 and 1. A property the node does not
// offer gives STATUS_NOT_FOUND even for a valid channel.
TEST_F(PropertiesTest, ChannelsAreBoundedByEachNodeClass) {
    const ChannelCase cases[] = {
        {KSPROPERTY_AUDIO_VOLUMELEVEL, kVolume, 0, STATUS_SUCCESS},
        {KSPROPERTY_AUDIO_VOLUMELEVEL, kVolume, 2, STATUS_SUCCESS},  // level holders keep count + 1
        {KSPROPERTY_AUDIO_VOLUMELEVEL, kVolume, 3, STATUS_INVALID_PARAMETER},
        {KSPROPERTY_AUDIO_MUTE, kMute, 1, STATUS_SUCCESS},
        {KSPROPERTY_AUDIO_MUTE, kMute, 2, STATUS_SUCCESS},  // switch holders keep count + 1 too
        {KSPROPERTY_AUDIO_MUTE, kMute, 3, STATUS_INVALID_PARAMETER},
        {KSPROPERTY_AUDIO_VOLUMELEVEL, kMute, 0, STATUS_NOT_FOUND},  // not offered on a mute
        {KSPROPERTY_AUDIO_DEV_SPECIFIC, kLevel8, 1, STATUS_SUCCESS},  // one channel: 0 and 1
        {KSPROPERTY_AUDIO_DEV_SPECIFIC, kLevel8, 2, STATUS_INVALID_PARAMETER},
        {KSPROPERTY_AUDIO_DEV_SPECIFIC, kSwitch18, 0xFFFFFFFF, STATUS_SUCCESS},  // always channel 0
    };
    for (const ChannelCase& row : cases) {
        SCOPED_TRACE(row.channel);
        LONG value = 0;
        ULONG returned = 0;
        EXPECT_EQ(Node(KSPROPSETID_Audio, row.id, kGet, row.node, row.channel, &value, sizeof(value), &returned),
                  row.status);
    }
}

// Reads into a word with all bits set. A handler that wrote only the one or two bytes of a boolean
// would leave the upper bits behind, and the result would be neither 0 nor 1.
TEST_F(PropertiesTest, SwitchGetZeroesTheWholeWord) {
    ULONG value = 1;
    ULONG returned = 0;
    ASSERT_EQ(Node(KSPROPSETID_Audio, KSPROPERTY_AUDIO_MUTE, kSet, kMute, 1, &value, 4, &returned), STATUS_SUCCESS);
    value = 0xFFFFFFFF;
    ASSERT_EQ(Node(KSPROPSETID_Audio, KSPROPERTY_AUDIO_MUTE, kGet, kMute, 1, &value, 4, &returned), STATUS_SUCCESS);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(returned, 4u);
    value = 0xFFFFFFFF;
    // Channel 7 is far beyond the switch's single channel and is accepted all the same; the switch
    // was never set, so it reads 0.
    ASSERT_EQ(Node(KSPROPSETID_Audio, KSPROPERTY_AUDIO_DEV_SPECIFIC, kGet, kSwitch18, 7, &value, 4, &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(value, 0u);
    // The effect unit's enable switch answers a whole word as well.
    value = 0xFFFFFFFF;
    ASSERT_EQ(Node(KSPROPSETID_Audio, KSPROPERTY_AUDIO_DEV_SPECIFIC, kGet, kEffect, 0, &value, 4, &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(returned, 4u);
}

// No buffer at all is a question for the size and gives STATUS_BUFFER_OVERFLOW with 36; one byte
// too few gives STATUS_BUFFER_TOO_SMALL and no count. The 36 bytes are a size word, a count word
// and seven words for the one jack.
TEST_F(PropertiesTest, JackDescriptionsFollowTheSizeProtocol) {
    struct JackCase {
        ULONG pin;
        ULONG bytes;
        NTSTATUS status;
        ULONG returned;
    };
    const JackCase cases[] = {
        {1, 0, STATUS_BUFFER_OVERFLOW, 36},
        {1, 35, STATUS_BUFFER_TOO_SMALL, 0},
        {1, 36, STATUS_SUCCESS, 36},
        {0, 36, STATUS_NOT_FOUND, 0},  // a pin without jacks
        {2, 36, STATUS_NOT_FOUND, 0},  // no such pin
    };
    // The private item answers exactly as the standard one.
    const std::pair<GUID, ULONG> items[] = {{KSPROPSETID_Jack, KSPROPERTY_JACK_DESCRIPTION},
                                            {KSPROPSETID_PrivateGeneral, kPrivateJackDescription}};
    // Running the same rows through both sets keeps the private item from drifting away from the
    // standard one.
    for (const auto& [set, id] : items) {
        for (const JackCase& row : cases) {
            SCOPED_TRACE(testing::Message() << "item " << id << ", pin " << row.pin << ", " << row.bytes << " bytes");
            ULONG words[9] = {};
            ULONG returned = 0;
            EXPECT_EQ(PinProperty(set, id, kGet, row.pin, row.bytes == 0 ? nullptr : words, row.bytes, &returned),
                      row.status);
            EXPECT_EQ(returned, row.returned);
            if (row.status == STATUS_SUCCESS) {
                // Size and count come first, then kJack in its own order. The record's Flags value
                // of 1 lies between PortConnection and IsConnected; had it been copied, the last
                // word would still be 1, but the sizes would no longer fit.
                const ULONG expected[9] = {36, 1, 3, 0x00FF00, 1, 2, 0, 0, 1};  // word 6 (flags) not copied
                EXPECT_EQ(std::memcmp(words, expected, sizeof(expected)), 0);
            }
        }
    }
    // Four words: size, count, state and capabilities. The size is 8 + 8 = 16.
    ULONG second[4] = {};
    ULONG returned = 0;
    ASSERT_EQ(PinProperty(KSPROPSETID_Jack, KSPROPERTY_JACK_DESCRIPTION2, kGet, 1, second, sizeof(second), &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(returned, 16u);
    EXPECT_EQ(second[3], 0u);  // the jack cannot detect presence
}

// Enables a control change event on the volume node and sets the level twice, first through the
// standard property and then through the private one. Only the second may signal the event.
TEST_F(PropertiesTest, PrivateLevelItemRaisesOneEventAndVolumeLevelNone) {
    HANDLE event = nullptr;
    // A notification event stays signalled until it is reset, so the state can be read after each
    // call without losing a signal.
    ASSERT_EQ(client_.Process().CreateEvent(NotificationEvent, FALSE, &event), STATUS_SUCCESS);
    KSEVENTDATA data{};
    ASSERT_EQ(
        client_.EnableEvent(filter_, KSEVENTSETID_AudioControlChange, KSEVENT_CONTROL_CHANGE, kVolume, event, data),
        STATUS_SUCCESS);
    // -3 dB in units of 1/65536 dB.
    LONG value = -3 * 65536;
    ULONG returned = 0;
    ASSERT_EQ(Node(KSPROPSETID_Audio, KSPROPERTY_AUDIO_VOLUMELEVEL, kSet, kVolume, 0, &value, 4, &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(KeReadStateEvent(client_.Process().EventOf(event)), 0);
    ASSERT_EQ(Node(KSPROPSETID_PrivateGeneral, kPrivateLevelWithEvent, kSet, kVolume, 1, &value, 4, &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(KeReadStateEvent(client_.Process().EventOf(event)), 1);
    // Cleared before the read, so the -3 dB found afterwards must come from the node and not from
    // the variable that was sent.
    value = 0;
    ASSERT_EQ(Node(KSPROPSETID_Audio, KSPROPERTY_AUDIO_VOLUMELEVEL, kGet, kVolume, 1, &value, 4, &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(value, -3 * 65536);
    // The same data block that enabled the event identifies it here, so it has to stay alive until
    // this call. The event is disabled before its handle is closed.
    EXPECT_EQ(client_.DisableEvent(filter_, data), STATUS_SUCCESS);
    client_.Process().CloseEvent(event);
}

// The instance data holds the first index and the count, followed by the values in a set. The
// first case adds up to 0x100000000, which is 0 in 32 bits; in the second, 0x40000000 values of
// four bytes wrap to 0 as well. Either would pass a 32-bit check. The effect has four parameters,
// so first 1 with count 4 ends at 5 and is refused.
TEST_F(PropertiesTest, EffectParameterRangesAreCheckedInSixtyFourBitsBeforeTheUnit) {
    struct ParameterCase {
        const char* name;
        ULONG verb;
        std::vector<ULONG> instance;
        ULONG valueBytes;
        NTSTATUS status;
    };
    // A get also needs room for a size and a count word: two values take 8 + 8 = 16 bytes, so 15
    // is one too few. A set must carry exactly as many values as it counts.
    const ParameterCase cases[] = {
        {"first + count wraps", kGet, {0xBFFFFFFF, 0x40000001}, 64, STATUS_INVALID_PARAMETER},
        {"count wraps the value size", kGet, {0, 0x40000000}, 64, STATUS_INVALID_PARAMETER},
        {"past the parameter count", kGet, {1, 4}, 64, STATUS_INVALID_PARAMETER},
        {"value too short", kGet, {0, 2}, 15, STATUS_INVALID_PARAMETER},
        {"set wraps", kSet, {0xBFFFFFFF, 0x40000001, 7}, 4, STATUS_INVALID_PARAMETER},
        {"set size not matching the count", kSet, {0, 2, 7}, 4, STATUS_INVALID_PARAMETER},
        {"set instance too short", kSet, {0, 0}, 4, STATUS_INVALID_PARAMETER},
    };
    for (const ParameterCase& row : cases) {
        SCOPED_TRACE(row.name);
        UCHAR value[64] = {};
        ULONG returned = 0;
        EXPECT_EQ(NodeProperty(KSPROPSETID_PrivateEffect, 4, row.verb, kEffect, row.instance.data(),
                               static_cast<ULONG>(row.instance.size() * 4), value, row.valueBytes, &returned),
                  row.status);
    }
    // None of the refused requests may have reached the effect unit.
    EXPECT_EQ(parameterCalls_, 0u);
    const ULONG span[2] = {1, 2};
    ULONG words[4] = {};
    ULONG returned = 0;
    ASSERT_EQ(NodeProperty(KSPROPSETID_PrivateEffect, 4, kGet, kEffect, span, sizeof(span), words, sizeof(words),
                           &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(returned, 16u);
    // The size and count words come first, then parameters 1 and 2, which the fake answers as 101
    // and 102.
    EXPECT_EQ(std::vector<ULONG>(words, words + 4), (std::vector<ULONG>{16, 2, 101, 102}));
    // An index at the parameter count is refused before the unit.
    const ULONG index = 4;
    ULONG info[3] = {};
    EXPECT_EQ(NodeProperty(KSPROPSETID_PrivateEffect, 3, kGet, kEffect, &index, 4, info, sizeof(info), &returned),
              STATUS_INVALID_PARAMETER);
    // Still only the one successful get from above.
    EXPECT_EQ(parameterCalls_, 1u);
    // The last index and the last span still reach the unit.
    const ULONG last = 3;
    ASSERT_EQ(NodeProperty(KSPROPSETID_PrivateEffect, 3, kGet, kEffect, &last, 4, info, sizeof(info), &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(returned, 12u);
    EXPECT_EQ(info[0], 3u);
    // First 2 and count 2 end exactly at the parameter count of 4, the last span allowed. The new
    // values 7 and 8 travel in the instance data, not in the value buffer.
    const ULONG setSpan[4] = {2, 2, 7, 8};
    EXPECT_EQ(NodeProperty(KSPROPSETID_PrivateEffect, 4, kSet, kEffect, setSpan, sizeof(setSpan), words, 4, &returned),
              STATUS_SUCCESS);
    // One get and one set of parameter values; the query for parameter 3's information is not
    // counted.
    EXPECT_EQ(parameterCalls_, 2u);
    GUID identity{};
    ASSERT_EQ(Node(KSPROPSETID_PrivateEffect, 1, kGet, kEffect, 0, &identity, 16, &returned), STATUS_SUCCESS);
    EXPECT_EQ(identity, kEffectIdentity);
    ULONG word = 0;
    EXPECT_EQ(Node(KSPROPSETID_PrivateEffectExtra, 1, kGet, kEffect, 0, &word, 4, &returned), STATUS_UNSUCCESSFUL);
}

// The list of three codes takes 8 + 3 * 4 = 20 bytes, with the size and the count first. Asking
// without a buffer gives that size, and 19 bytes are too few. Only listed codes can be selected: 7
// is refused and 6 is taken.
TEST_F(PropertiesTest, ChannelConfigurationRows) {
    ULONG list[5] = {};
    ULONG returned = 0;
    EXPECT_EQ(Node(KSPROPSETID_PrivateChannelConfig, 1, kGet, kConfig, 0, list, 0, &returned), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(returned, 20u);
    EXPECT_EQ(Node(KSPROPSETID_PrivateChannelConfig, 1, kGet, kConfig, 0, list, 19, &returned),
              STATUS_BUFFER_TOO_SMALL);
    ASSERT_EQ(Node(KSPROPSETID_PrivateChannelConfig, 1, kGet, kConfig, 0, list, 20, &returned), STATUS_SUCCESS);
    EXPECT_EQ(std::vector<ULONG>(list, list + 5), (std::vector<ULONG>{20, 3, 2, 6, 8}));
    ULONG code = 7;
    EXPECT_EQ(Node(KSPROPSETID_Audio, KSPROPERTY_AUDIO_DEV_SPECIFIC, kSet, kConfig, 0, &code, 4, &returned),
              STATUS_INVALID_PARAMETER);
    code = 6;
    EXPECT_EQ(Node(KSPROPSETID_Audio, KSPROPERTY_AUDIO_DEV_SPECIFIC, kSet, kConfig, 0, &code, 4, &returned),
              STATUS_SUCCESS);
    // Cleared first, so the 6 read back is the node's own answer.
    code = 0;
    ASSERT_EQ(Node(KSPROPSETID_PrivateChannelConfig, 2, kGet, kConfig, 0, &code, 4, &returned), STATUS_SUCCESS);
    EXPECT_EQ(code, 6u);
    GUID type{};
    ASSERT_EQ(Node(KSPROPSETID_PrivateNodeType, 1, kGet, kConfig, 0, &type, 16, &returned), STATUS_SUCCESS);
    EXPECT_EQ(type, NODENAME_ChannelConfig);
}

// The rows share one node and run in order, so they cannot be shuffled freely: code 2 is selected,
// then 8, then 0 is refused, and the last row and the read after the loop must still find 8.
TEST_F(PropertiesTest, ChannelConfigurationSizesAndVerbs) {
    struct ConfigCase {
        const char* name;
        GUID set;
        ULONG id;
        ULONG verb;
        ULONG bytes;
        // Becomes the first word of the value buffer; it matters only in the rows that set.
        ULONG in;
        NTSTATUS status;
        ULONG returned;
    };
    const ConfigCase cases[] = {
        {"current: size asked", KSPROPSETID_PrivateChannelConfig, 2, kGet, 0, 0, STATUS_BUFFER_OVERFLOW, 4},
        {"current: 3 bytes", KSPROPSETID_PrivateChannelConfig, 2, kGet, 3, 0, STATUS_BUFFER_TOO_SMALL, 0},
        // The node offers no GET of its device-specific item: the port refuses it.
        {"device-specific get", KSPROPSETID_Audio, KSPROPERTY_AUDIO_DEV_SPECIFIC, kGet, 4, 0,
         STATUS_INVALID_DEVICE_REQUEST, 0},
        {"select: 3 bytes", KSPROPSETID_Audio, KSPROPERTY_AUDIO_DEV_SPECIFIC, kSet, 3, 6, STATUS_INVALID_PARAMETER, 0},
        {"select: the current code", KSPROPSETID_Audio, KSPROPERTY_AUDIO_DEV_SPECIFIC, kSet, 4, 2, STATUS_SUCCESS, 4},
        {"select: a listed code", KSPROPSETID_Audio, KSPROPERTY_AUDIO_DEV_SPECIFIC, kSet, 4, 8, STATUS_SUCCESS, 4},
        {"select: code 0", KSPROPSETID_Audio, KSPROPERTY_AUDIO_DEV_SPECIFIC, kSet, 4, 0, STATUS_INVALID_PARAMETER, 0},
        {"current: the selected code", KSPROPSETID_PrivateChannelConfig, 2, kGet, 8, 0, STATUS_SUCCESS, 4},
    };
    for (const ConfigCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Twenty bytes, more than any row passes. The other words are zero.
        ULONG value[5] = {row.in};
        ULONG returned = 0;
        EXPECT_EQ(Node(row.set, row.id, row.verb, kConfig, 0, value, row.bytes, &returned), row.status);
        EXPECT_EQ(returned, row.returned);
    }
    ULONG current = 0;
    ULONG returned = 0;
    ASSERT_EQ(Node(KSPROPSETID_PrivateChannelConfig, 2, kGet, kConfig, 0, &current, 4, &returned), STATUS_SUCCESS);
    EXPECT_EQ(current, 8u);
}

// Covers the items that belong to the filter or a pin and not to a node. Too large a buffer does
// no harm: the identification word reports 4 bytes of the 8 offered. Pin information reports its
// size of 32 when asked without a buffer.
TEST_F(PropertiesTest, FilterItemsAnswerTheIdentificationWordAndPinInfo) {
    ULONG words[2] = {};
    ULONG returned = 0;
    // Filled in by hand because the request names neither a node nor a pin, so the helpers for
    // those do not fit.
    KSPROPERTY request{};
    request.Set = KSPROPSETID_PrivateGeneral;
    request.Id = kPrivateIdentification;
    request.Flags = kGet;
    ASSERT_EQ(client_.Property(filter_, &request, sizeof(request), words, 8, &returned), STATUS_SUCCESS);
    EXPECT_EQ(words[0], 0x00030000u);
    EXPECT_EQ(returned, 4u);
    UCHAR info[32] = {};
    EXPECT_EQ(PinProperty(KSPROPSETID_PrivatePinInfo, 1, kGet, 1, nullptr, 0, &returned), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(returned, 32u);
    EXPECT_EQ(PinProperty(KSPROPSETID_PrivatePinInfo, 1, kGet, 1, info, 32, &returned), STATUS_SUCCESS);
    EXPECT_EQ(returned, 32u);
    EXPECT_EQ(PinProperty(KSPROPSETID_PrivatePinInfo, 1, kGet, 5, info, 32, &returned), STATUS_NOT_FOUND);
}

// With one source there is nothing to choose, so any value is accepted: 5 succeeds although there
// is only one input, in line with the full 32-bit range of its basic support. Reading it back
// fails, and the private node type item does not know the node.
TEST_F(PropertiesTest, SingleSourceSelectorIsADeviceSpecificNodeThatOnlyTakesASet) {
    ULONG value = 5;
    ULONG returned = 0;
    EXPECT_EQ(Node(KSPROPSETID_Audio, KSPROPERTY_AUDIO_DEV_SPECIFIC, kGet, kSelector, 0, &value, 4, &returned),
              STATUS_UNSUCCESSFUL);
    EXPECT_EQ(Node(KSPROPSETID_Audio, KSPROPERTY_AUDIO_DEV_SPECIFIC, kSet, kSelector, 0, &value, 4, &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(returned, 4u);
    GUID type{};
    EXPECT_EQ(Node(KSPROPSETID_PrivateNodeType, 1, kGet, kSelector, 0, &type, 16, &returned), STATUS_NOT_FOUND);
}

// Starts its own small filter from the base fixture, because the shared table has a selector with
// one source only. Both terminals become pins, so the selector is the only node and has index 0.
TEST_F(TopologyTest, MuxSourceSelectsAmongTheSelectorsInputs) {
    ASSERT_EQ(Start({{.kind = kNodeKindInputTerminal, .id = 1, .types = {7}},
                     {.kind = kNodeKindInputTerminal, .id = 2, .types = {6}},
                     {.kind = kNodeKindSelector, .id = 20, .sources = {1, 2}},
                     {.kind = kNodeKindOutputTerminal, .id = 3, .sources = {20}, .types = {1}}}),
              STATUS_SUCCESS);
    Open();
    ULONG selection = 0;
    ULONG returned = 0;
    ASSERT_EQ(NodeProperty(KSPROPSETID_Audio, KSPROPERTY_AUDIO_MUX_SOURCE, kGet, 0, nullptr, 0, &selection, 4,
                           &returned),
              STATUS_SUCCESS);
    // Selections count from 1, and before any set the first input is selected.
    EXPECT_EQ(selection, 1u);
    selection = 2;
    EXPECT_EQ(NodeProperty(KSPROPSETID_Audio, KSPROPERTY_AUDIO_MUX_SOURCE, kSet, 0, nullptr, 0, &selection, 4,
                           &returned),
              STATUS_SUCCESS);
    // One past the two inputs; the refused set must leave the earlier choice of 2 in place, which
    // the last read checks.
    selection = 3;
    EXPECT_EQ(NodeProperty(KSPROPSETID_Audio, KSPROPERTY_AUDIO_MUX_SOURCE, kSet, 0, nullptr, 0, &selection, 4,
                           &returned),
              STATUS_INVALID_PARAMETER);
    ASSERT_EQ(NodeProperty(KSPROPSETID_Audio, KSPROPERTY_AUDIO_MUX_SOURCE, kGet, 0, nullptr, 0, &selection, 4,
                           &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(selection, 2u);
}

}  // namespace
}  // namespace topology_test
