/*
 * Tests the lists a stream engine keeps, namely formats, clients by state, entities, units and
 * processors, and how the engine is set up and torn down around them. Most tests start from an
 * initialised engine without buffers or a current format; the one that runs the unit chain asks
 * the fixture for a complete one. Where the engine's end is the subject, the test releases it and
 * clears the pointer before looking at what is left. Waiting runs on the machine's virtual clock,
 * so delays of seconds are exact.
 */
#include <memory>
#include <string>

#include "engine_fixture.h"
#include "platform/base/format.h"
#include "platform/kernel/callback_object.h"
#include "platform/kernel/irql.h"

namespace adapter_test {
namespace {

using namespace std::chrono_literals;

// Initialises an engine and takes its first reference but allocates no stream buffers. The caller
// must store the result in the fixture's pointer, or nobody releases it.
TestEngine* NewEngine(ULONG direction) {
    auto* engine = new (NonPagedPool, pool_tags::kStreamEngine) TestEngine(nullptr, 0);
    engine->AddRef();
    EXPECT_EQ(engine->Init(direction), STATUS_SUCCESS);
    return engine;
}

TEST_F(EngineTest, FindFormatMatchesPlainRequestsByTheirFieldsAndExtensibleOnesByTheirBytes) {
    engine = NewEngine(kEngineDirectionRender);
    WAVEFORMATEXTENSIBLE stereo = ExtensibleFormat(2, 16);
    stereo.Format.nAvgBytesPerSec = 192000;
    const WAVEFORMATEXTENSIBLE surround = ExtensibleFormat(6, 24);
    ASSERT_EQ(engine->AddFormat(&stereo), STATUS_SUCCESS);
    ASSERT_EQ(engine->AddFormat(&surround), STATUS_SUCCESS);

    // A plain PCM request takes the record's rates and alignment, keeps its
    // tag and loses its extra bytes.
    WAVEFORMATEX plain = PcmFormat(2, 16).Format;
    // These three fields are wrong on purpose. They must not take part in the match, and they are
    // replaced on success: 1 becomes 192000, 3 becomes 4 and 9 becomes 0.
    plain.nAvgBytesPerSec = 1;
    plain.nBlockAlign = 3;
    plain.cbSize = 9;
    EXPECT_EQ(engine->FindFormat(&plain), STATUS_SUCCESS);
    EXPECT_EQ(plain.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(plain.nAvgBytesPerSec, 192000u);
    EXPECT_EQ(plain.nBlockAlign, 4);
    EXPECT_EQ(plain.cbSize, 0);

    struct Case {
        const char* name;
        WAVEFORMATEXTENSIBLE request;
        NTSTATUS expected;
    };
    WAVEFORMATEXTENSIBLE floatRequest = PcmFormat(2, 16);
    floatRequest.Format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    WAVEFORMATEXTENSIBLE shortExtensible = surround;
    shortExtensible.Format.cbSize = 21;
    WAVEFORMATEXTENSIBLE otherMask = surround;
    // This has six bits set like the listed mask 0x3F, but on other positions, so the mask alone
    // makes the request differ.
    otherMask.dwChannelMask = 0x3F0;
    const Case cases[] = {
        {"extensible, same bytes", surround, STATUS_SUCCESS},
        {"extensible, other channel mask", otherMask, STATUS_NO_MATCH},
        {"extensible, cbSize 21", shortExtensible, STATUS_NO_MATCH},
        {"plain float, listed only as PCM", floatRequest, STATUS_NO_MATCH},
        {"plain, other rate", PcmFormat(2, 16, 44100), STATUS_NO_MATCH},
        {"plain, 9 channels", PcmFormat(9, 16), STATUS_NO_MATCH},
    };
    for (const Case& c : cases) {
        // Works on a copy, because a match may rewrite the request and the table is const.
        WAVEFORMATEXTENSIBLE request = c.request;
        EXPECT_EQ(engine->FindFormat(&request.Format), c.expected) << c.name;
    }

    // cbSize from user mode cannot make the compare read past a 40-byte
    // request (AddressSanitizer watches the heap block's end).
    auto request = std::make_unique<WAVEFORMATEXTENSIBLE>(surround);
    // Taken at its word, this size would make the format 18 + 65535 bytes long. The request has a
    // heap block of its own so that a read beyond it is caught.
    request->Format.cbSize = 0xFFFF;
    EXPECT_EQ(engine->FindFormat(&request->Format), STATUS_NO_MATCH);
}

// Without Init there is no format list at all. Lookups must cope with that, and GetFormat answers
// STATUS_UNSUCCESSFUL where an index past the end of an existing list gives
// STATUS_INVALID_PARAMETER.
TEST_F(EngineTest, FindFormatWithoutAListFindsNothing) {
    engine = new (NonPagedPool, pool_tags::kStreamEngine) TestEngine(nullptr, 0);
    engine->AddRef();
    WAVEFORMATEXTENSIBLE request = PcmFormat(2, 16);
    EXPECT_EQ(engine->FindFormat(&request.Format), STATUS_NO_MATCH);
    EXPECT_EQ(engine->GetFormatCount(), 0u);
    EXPECT_EQ(engine->GetFormat(0, &request), STATUS_UNSUCCESSFUL);
}

// Headphone-type render endpoints offer their stereo formats, unless they
// have none; every other engine offers the full list.
TEST_F(EngineTest, OfferedFormatsFollowTheEndpointType) {
    struct Case {
        const char* name;
        std::vector<WORD> channels;
        ULONG direction;
        ULONG endpointType;
        ULONG offered;
    };
    // The rows vary one thing at a time. With stereo and six channels listed, the headphone types
    // 2 and 17 offer one format on render, while type 1 or a capture engine offers both. With
    // eight channels alone there is no stereo format, so the full list of one is offered.
    const Case cases[] = {
        {"HP render {2, 6}", {2, 6}, kEngineDirectionRender, 2, 1},
        {"FHP render {2, 6}", {2, 6}, kEngineDirectionRender, 17, 1},
        {"SPK render {2, 6}", {2, 6}, kEngineDirectionRender, 1, 2},
        {"HP capture {2, 6}", {2, 6}, kEngineDirectionCapture, 2, 2},
        {"HP render {8}", {8}, kEngineDirectionRender, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine = NewEngine(c.direction);
        engine->endpointType = c.endpointType;
        for (WORD channels : c.channels) {
            const WAVEFORMATEXTENSIBLE format = ExtensibleFormat(channels, 16);
            ASSERT_EQ(engine->AddFormat(&format), STATUS_SUCCESS);
        }
        EXPECT_EQ(engine->GetFormatCount(), c.offered);
        WAVEFORMATEXTENSIBLE first{};
        EXPECT_EQ(engine->GetFormat(0, &first), STATUS_SUCCESS);
        EXPECT_EQ(first.Format.nChannels, c.channels[0]);
        // The index runs over the offered formats, so the offered count is already out of range
        // even when the full list is longer.
        EXPECT_EQ(engine->GetFormat(c.offered, &first), STATUS_INVALID_PARAMETER);
        engine->Release();
        // Cleared so that the fixture does not release the last engine a second time.
        engine = nullptr;
    }
}

TEST_F(EngineTest, AddFormatRefusesChannelCountsOutsideOneToEight) {
    engine = NewEngine(kEngineDirectionRender);
    // The two counts just outside the accepted range, one on each side.
    for (WORD channels : {0, 9}) {
        const WAVEFORMATEXTENSIBLE format = ExtensibleFormat(channels, 16);
        EXPECT_EQ(engine->AddFormat(&format), STATUS_INVALID_PARAMETER);
    }
    EXPECT_EQ(engine->AddFormat(nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(engine->GetFormatCount(), 0u);
}

TEST_F(EngineTest, ClientsAreOrderedByPriorityLatestFirstAmongEquals) {
    engine = NewEngine(kEngineDirectionRender);
    EngineClient clients[3] = {};
    // Higher numbers come first, and a newcomer goes ahead of its equals. Inserting 2, 1, 2
    // therefore gives the order client 2, client 0, client 1, which the removals below uncover one
    // by one.
    const ULONG priorities[] = {2, 1, 2};
    for (int i = 0; i < 3; ++i) {
        clients[i].priority = priorities[i];
        clients[i].key = &clients[i];
        ASSERT_EQ(engine->InsertPreparedClient(&clients[i]), STATUS_SUCCESS);
    }
    EXPECT_EQ(engine->GetFirstPreparedClient(), &clients[2]);
    EXPECT_EQ(engine->RemovePreparedClient(&clients[2]), &clients[2]);
    EXPECT_EQ(engine->GetFirstPreparedClient(), &clients[0]);
    EXPECT_EQ(engine->RemovePreparedClient(&clients[0]), &clients[0]);
    EXPECT_EQ(engine->GetFirstPreparedClient(), &clients[1]);
    // Removing a client that is no longer listed returns null and leaves the others in place.
    EXPECT_EQ(engine->RemovePreparedClient(&clients[2]), nullptr);
    EXPECT_EQ(engine->FindPreparedClient(&clients[1]), &clients[1]);

    // Without a list node: an equal priority met on the way says
    // STATUS_INVALID_PARAMETER, otherwise it is a shortage.
    kernel::PoolLedger& pool = machine.Get<kernel::PoolLedger>();
    // Only client 1 with priority 1 is still listed, so the first record meets an equal on the way
    // and the second, with priority 4, does not.
    EngineClient equal{.priority = 1, .key = &equal};
    EngineClient higher{.priority = 4, .key = &higher};
    pool.FailNthAllocationOfTag(pool_tags::kPtrListNode, 1);
    EXPECT_EQ(engine->InsertPreparedClient(&equal), STATUS_INVALID_PARAMETER);
    pool.FailNthAllocationOfTag(pool_tags::kPtrListNode, 1);
    EXPECT_EQ(engine->InsertPreparedClient(&higher), STATUS_INSUFFICIENT_RESOURCES);
    pool.ClearInjectedFailures();
    EXPECT_EQ(engine->RemovePreparedClient(&clients[1]), &clients[1]);

    ASSERT_EQ(engine->AppendOpenClient(&clients[0]), STATUS_SUCCESS);
    EXPECT_EQ(engine->FindOpenClient(&clients[0]), &clients[0]);
    EXPECT_EQ(engine->RemoveOpenClient(&clients[0]), &clients[0]);
    EXPECT_EQ(engine->FindOpenClient(&clients[0]), nullptr);
}

// A second entity with an id already listed is left out, yet the call succeeds. The status does
// not tell the caller; the count of 1 and the untouched reference count do.
TEST_F(EngineTest, AddEntityKeepsOneEntityPerIdAndRunsItsUnit) {
    engine = NewEngine(kEngineDirectionCapture);
    SpyNode* first = SpyNode::Make({.id = 7, .audioUnit = true}, nullptr);
    SpyNode* sameId = SpyNode::Make({.id = 7}, nullptr);
    EXPECT_EQ(engine->AddEntity(first), STATUS_SUCCESS);
    EXPECT_EQ(engine->AddEntity(sameId), STATUS_SUCCESS);
    EXPECT_EQ(engine->GetEntityCount(), 1u);
    // One reference for the entity list, one for the unit list, none left
    // over from the unit query.
    EXPECT_EQ(first->GetReferenceCount(), 3);
    EXPECT_EQ(sameId->GetReferenceCount(), 1);
    IAudioNode* entity = nullptr;
    EXPECT_EQ(engine->GetEntity(0, &entity), STATUS_SUCCESS);
    EXPECT_EQ(entity, static_cast<IAudioNode*>(first));
    // Past the end the output is cleared, so the caller does not keep the entity from the call
    // before.
    EXPECT_EQ(engine->GetEntity(1, &entity), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(entity, nullptr);
    EXPECT_EQ(engine->AddEntity(nullptr), STATUS_INVALID_PARAMETER);
    engine->Release();
    engine = nullptr;
    EXPECT_EQ(first->GetReferenceCount(), 1);
    first->Release();
    sameId->Release();
}

TEST_F(EngineTest, FailedInitLeavesNothingBehind) {
    kernel::PoolLedger& pool = machine.Get<kernel::PoolLedger>();
    // The failure is set up after the engine's own block exists, so n counts the allocations Init
    // makes under this tag. Whatever Init had obtained before the failure must be freed again, not
    // left for the destructor.
    for (uint64_t n : {1, 5, 9, 10}) {
        SCOPED_TRACE(n);
        engine = new (NonPagedPool, pool_tags::kStreamEngine) TestEngine(nullptr, 0);
        engine->AddRef();
        pool.FailNthAllocationOfTag(pool_tags::kStreamEngine, n);
        EXPECT_EQ(engine->Init(kEngineDirectionRender), STATUS_INSUFFICIENT_RESOURCES);
        pool.ClearInjectedFailures();
        EXPECT_EQ(pool.Usage(pool_tags::kStreamEngine).liveBlocks, 1u);  // the engine itself
        engine->Release();
        engine = nullptr;
    }
}

// The name lasts as long as the engine: a later engine at the same address
// must not open the old object.
TEST_F(EngineTest, CallbackObjectIsNamedByTheEngineAddressWhileItLives) {
    engine = NewEngine(kEngineDirectionRender);
    // The name contains the address of the CStreamEngine part, hence the cast before formatting.
    // The string is built while the engine lives and is used again after it has gone.
    const std::string name = base::FormatString("\\Callback\\StreamEngineAddr%p", static_cast<CStreamEngine*>(engine));
    const std::u16string wide(name.begin(), name.end());
    PCALLBACK_OBJECT object = kernel::FindCallbackObject(machine, wide);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(NotificationsWhileRegistered(engine, object), 1);
    // Registering without a routine is refused.
    EXPECT_EQ(engine->RegisterCallback(nullptr, nullptr, nullptr), STATUS_UNSUCCESSFUL);
    engine->Release();
    engine = nullptr;
    EXPECT_EQ(kernel::FindCallbackObject(machine, wide), nullptr);
}

// Destruction waits on the machine clock for the clients to leave, and only
// then releases the units a running chain would use.
TEST_F(EngineTest, DestructionWaitsForClientsThenReleasesUnits) {
    engine = NewEngine(kEngineDirectionRender);
    kernel::Ticks unitReleasedAt = -1;
    // After the test drops its own reference the engine holds the last one, so the recorded time
    // is the moment the engine let the unit go.
    SpyUnit* unit = SpyUnit::Make(Identity(), [&] { unitReleasedAt = clock.Now(); });
    engine->AddUnit(unit);
    unit->Release();
    EngineClient client{.priority = 3, .key = &client};
    ASSERT_EQ(engine->AppendOpenClient(&client), STATUS_SUCCESS);
    // The scheduled call runs inside the Release below, while the destructor is waiting, so it
    // gets its own copy of the pointer.
    TestEngine* leaving = engine;
    clock.Schedule(120 * kernel::kTicksPerMillisecond, [leaving, &client] { leaving->RemoveOpenClient(&client); });
    engine->Release();
    engine = nullptr;
    // The client leaves at 120 ms and the unit goes at 150 ms: the wait notices the empty list at
    // a later look, not at the instant it empties.
    EXPECT_EQ(unitReleasedAt, 150 * kernel::kTicksPerMillisecond);
    EXPECT_FALSE(debug.Contains("still listed"));
}

// Neither client ever leaves, so the wait runs to its limit and the clock stands at five seconds.
// The report names each client with its list and priority, and an empty list adds no line.
TEST_F(EngineTest, DestructionGivesUpAfterFiveSecondsAndSaysWhoStayed) {
    engine = NewEngine(kEngineDirectionRender);
    EngineClient open{.priority = 3, .key = &open};
    EngineClient running{.priority = 5, .key = &running};
    ASSERT_EQ(engine->AppendOpenClient(&open), STATUS_SUCCESS);
    ASSERT_EQ(engine->InsertRunningClient(&running), STATUS_SUCCESS);
    engine->Release();
    engine = nullptr;
    EXPECT_EQ(clock.Now(), 5 * kernel::kTicksPerSecond);
    EXPECT_TRUE(debug.Contains("open client " + base::FormatString("%p", &open) + " (priority 3) still listed after 5000 ms"));
    EXPECT_TRUE(debug.Contains("running client " + base::FormatString("%p", &running) + " (priority 5)"));
    EXPECT_FALSE(debug.Contains("prepared client"));
    EXPECT_EQ(open.key, &open);  // the records are the clients' own
}

// Appends the step and its frame count to a string owned by the test, which must outlive the
// processor. One object serves as both pre- and post-processor, so the log shows their order.
class SpyProcessor : public CUnknown, public IStreamProcessor {
public:
    explicit SpyProcessor(std::string* log) : CUnknown(nullptr), log_(log) {}
    DECLARE_STD_UNKNOWN()
    NTSTATUS PreProcess(const WAVEFORMATEXTENSIBLE*, PVOID, ULONG frames) override {
        *log_ += "pre" + std::to_string(frames) + " ";
        return STATUS_SUCCESS;
    }
    NTSTATUS PostProcess(const WAVEFORMATEXTENSIBLE*, PVOID, ULONG frames) override {
        *log_ += "post" + std::to_string(frames) + " ";
        return STATUS_SUCCESS;
    }

private:
    std::string* log_;
};

// Clients' processors run after the units, per chunk in the transfer chain
// and once over the whole block on their own; they are counted while listed.
TEST_F(EngineTest, ProcessorsRunAfterTheUnitsWhileListed) {
    MakeEngine(PcmFormat(2, 16));
    std::string log;
    AddUnit([&log](const WAVEFORMATEXTENSIBLE&, PVOID, ULONG frames) {
        log += "unit" + std::to_string(frames) + " ";
        return STATUS_SUCCESS;
    });
    auto* processor = new (NonPagedPool, kSpyTag) SpyProcessor(&log);
    processor->AddRef();
    ASSERT_EQ(engine->AddPreProcessor(processor), STATUS_SUCCESS);
    ASSERT_EQ(engine->AddPostProcessor(processor), STATUS_SUCCESS);
    // One reference is the test's own, and each of the two lists holds another.
    EXPECT_EQ(processor->GetReferenceCount(), 3);

    std::vector<BYTE> buffer(600 * 4);
    KIRQL oldIrql;
    // The chain is run at dispatch level, and the level is lowered again before the processors are
    // run on their own.
    KeRaiseIrql(DISPATCH_LEVEL, &oldIrql);
    EXPECT_EQ(engine->RunUnitChainEx(buffer.data(), static_cast<ULONG>(buffer.size())), STATUS_SUCCESS);
    KeLowerIrql(oldIrql);
    // The 2400 bytes are 600 frames of 4 bytes. The chain cuts them into 512 and 88 frames and
    // finishes all steps for one chunk before starting the next.
    EXPECT_EQ(log, "unit512 pre512 post512 unit88 pre88 post88 ");
    log.clear();
    EXPECT_EQ(engine->RunPreProcessors(buffer.data(), static_cast<ULONG>(buffer.size())), STATUS_SUCCESS);
    EXPECT_EQ(log, "pre600 ");

    EXPECT_EQ(engine->RemovePreProcessor(processor), STATUS_SUCCESS);
    // The processor has already left this list, so a second removal fails and must not drop
    // another reference: the count stays at 2, for the test and the post-processor list.
    EXPECT_EQ(engine->RemovePreProcessor(processor), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(engine->AddPreProcessor(nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(processor->GetReferenceCount(), 2);
    engine->Release();
    engine = nullptr;
    EXPECT_EQ(processor->GetReferenceCount(), 1);
    processor->Release();
}

}  // namespace
}  // namespace adapter_test
