/*
 * Runs the driver's audio nodes on a simulated machine and checks the contracts their callers lean
 * on: interface lookup, reference counts, bounds, listener calls and memory use. A table first
 * tries the node classes against a common set of interfaces; later tests take the node base, value
 * holders, selector, channel configuration, terminals, stereo mix, software mute, clock and effect
 * in turn. A node is built from the pool under a test tag and referenced, then driven through
 * set-up, use and refusal. Tests share the fixture's pool ledger, which injects allocation
 * failures by tag, counts blocks and bytes, and must show no leak at teardown.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "driver/adapter/channel_config_node.h"
#include "driver/adapter/clock_node.h"
#include "driver/adapter/effect_node.h"
#include "driver/adapter/level_node.h"
#include "driver/adapter/pool_tags.h"
#include "driver/adapter/selector_node.h"
#include "driver/adapter/software_mute_node.h"
#include "driver/adapter/stereo_mix_node.h"
#include "driver/adapter/switch_node.h"
#include "driver/adapter/terminal_node.h"
#include "tests/driver/adapter/bases/node_test_support.h"

namespace {

using node_test::CSpyListener;
using node_test::Held;
using node_test::Query;

using Nodes = node_test::PoolCheckedTest;

// ----- Lookup: every class against every interface id -----

enum Answers : unsigned {
    // One bit for each interface, so that a class's expected answers fit in one mask. CMuteNodeEx,
    // for instance, expects kSwitch | kEndpoint | kUnit = 1 + 128 + 512 = 641.
    kSwitch = 1u << 0,
    kLevel = 1u << 1,
    kMux = 1u << 2,
    kTerminal = 1u << 3,
    kConfig = 1u << 4,
    kClock = 1u << 5,
    kEffect = 1u << 6,
    kEndpoint = 1u << 7,
    kStereoMix = 1u << 8,
    kUnit = 1u << 9,
    kSelectorInput = 1u << 10,  // no class of the node family answers it
};

// Pairs an interface id with its bit. The id is held by address, which is what lets the table
// below be constexpr although the ids are objects defined elsewhere.
struct InterfaceColumn {
    const IID* iid;
    Answers bit;
};
// Must have an entry for each bit above: a bit set in a row but absent here would go unchecked,
// and the test would still pass.
constexpr InterfaceColumn kColumns[] = {
    {&IID_IAudioSwitch, kSwitch},     {&IID_IAudioLevel, kLevel},         {&IID_IAudioMux, kMux},
    {&IID_IAudioTerminal, kTerminal}, {&IID_IChannelConfig, kConfig},     {&IID_IAudioClock, kClock},
    {&IID_IEffectSwitch, kEffect},    {&IID_INodeEndpointType, kEndpoint}, {&IID_IStereoMix, kStereoMix},
    {&IID_IAudioUnit, kUnit},         {&IID_ISelectorInput, kSelectorInput},
};

// One expected result of the lookup test. `answers` is a plain unsigned because OR-ing several
// bits gives a value that is no single enumerator.
struct ClassRow {
    const char* name;
    ULONG kind;
    unsigned answers;
    std::function<CAudioNode*()> make;
};

// Gives the table a uniform way to build unrelated classes. The node comes back with no reference
// taken on it, so the caller has to add one before any lookup and release it to destroy the node.
template <typename T>
std::function<CAudioNode*()> Maker() {
    return [] { return new (NonPagedPool, node_test::kObjectTag) T(nullptr, 7); };
}

// Crosses the rows with the interface columns. An interface missing from a row is checked as
// strictly as one present, so a class that gains an interface needs its mask changed here.
TEST_F(Nodes, EveryClassAnswersItsInterfacesAndNoOthers) {
    const ClassRow rows[] = {
        {"CMuteNode", 2, kSwitch | kEndpoint, Maker<CMuteNode>()},
        {"CAgcNode", 6, kSwitch | kEndpoint, Maker<CAgcNode>()},
        {"CLoudnessNode", 7, kSwitch | kEndpoint, Maker<CLoudnessNode>()},
        {"CSwitchNode18", 18, kSwitch | kEndpoint, Maker<CSwitchNode18>()},
        {"CSwitchNode22", 22, kSwitch | kEndpoint, Maker<CSwitchNode22>()},
        {"CMuteNodeEx", 2, kSwitch | kEndpoint | kUnit, Maker<CMuteNodeEx>()},
        {"CVolumeNode", 3, kLevel | kEndpoint, Maker<CVolumeNode>()},
        {"CLevelNode8", 8, kLevel | kEndpoint, Maker<CLevelNode8>()},
        {"CBassNode", 9, kLevel | kEndpoint, Maker<CBassNode>()},
        {"CMidNode", 10, kLevel | kEndpoint, Maker<CMidNode>()},
        {"CTrebleNode", 11, kLevel | kEndpoint, Maker<CTrebleNode>()},
        {"CInputTerminal", 0, kTerminal, Maker<CInputTerminal>()},
        {"COutputTerminal", 1, kTerminal, Maker<COutputTerminal>()},
        {"CSumNode", 5, kStereoMix, Maker<CSumNode>()},
        {"CSelectorNode", 4, kMux, Maker<CSelectorNode>()},
        {"CChannelConfigNode", 13, kConfig, Maker<CChannelConfigNode>()},
        {"CClockNode", 12, kClock, Maker<CClockNode>()},
        {"CEffectNode23", 23, kEffect, Maker<CEffectNode23>()},
    };
    for (const ClassRow& row : rows) {
        SCOPED_TRACE(row.name);
        CAudioNode* node = row.make();
        ASSERT_NE(node, nullptr);
        // Stands for the owner's reference. Without it, releasing the reference from the first
        // successful lookup would bring the count to zero and destroy the node in the middle of
        // the loop.
        node->NonDelegatingAddRef();
        EXPECT_EQ(node->GetKind(), row.kind);
        EXPECT_EQ(node->GetId(), 7u);
        // The node base answers IUnknown and IAudioNode with the same pointer.
        EXPECT_EQ(Query<IAudioNode>(node, IID_IUnknown), static_cast<IAudioNode*>(node));
        EXPECT_EQ(Query<IAudioNode>(node, IID_IAudioNode), static_cast<IAudioNode*>(node));
        for (const InterfaceColumn& column : kColumns) {
            // Starts as its own address, hence not null, so the null check below proves that a
            // refused lookup clears the output instead of leaving it untouched.
            PVOID answer = &answer;
            const NTSTATUS status = node->NonDelegatingQueryInterface(*column.iid, &answer);
            if ((row.answers & column.bit) != 0) {
                EXPECT_EQ(status, STATUS_SUCCESS) << column.bit;
                // Hands back the reference the lookup added. It goes through the node and not
                // through `answer`, because the interface type behind that pointer changes with
                // the column.
                if (NT_SUCCESS(status)) static_cast<IUnknown*>(static_cast<IAudioNode*>(node))->Release();
            } else {
                // A missing interface is reported as an invalid parameter, and the output pointer
                // has to be cleared as well.
                EXPECT_EQ(status, STATUS_INVALID_PARAMETER) << column.bit;
                EXPECT_EQ(answer, nullptr);
            }
        }
        // One reference left means that the successful lookups each added what the loop gave back;
        // the release that follows must then report zero.
        EXPECT_EQ(node->GetReferenceCount(), 1);
        EXPECT_EQ(node->NonDelegatingRelease(), 0u);
    }
}

// The reference an interface lookup adds is the object's own.
TEST_F(Nodes, InterfaceReferencesKeepTheNodeAlive) {
    auto* node = new (NonPagedPool, node_test::kObjectTag) CVolumeNode(nullptr, 3);
    ASSERT_NE(node, nullptr);
    node->NonDelegatingAddRef();
    PVOID level = nullptr;
    ASSERT_EQ(node->NonDelegatingQueryInterface(IID_IAudioLevel, &level), STATUS_SUCCESS);
    // The owner's reference and the lookup's make two, so this release leaves one. The node must
    // outlive it, since the next line still calls through the interface and takes the count to
    // zero.
    EXPECT_EQ(node->NonDelegatingRelease(), 1u);
    EXPECT_EQ(static_cast<IAudioLevel*>(level)->Release(), 0u);
}

// ----- The node base -----

TEST_F(Nodes, SourceIdsAreCopiedWithinTheCallersRoom) {
    // Follows one source list through being set, read with too little and too much room, failing
    // to be replaced, and being cleared. No Init is called: the list belongs to the node base and
    // works without it.
    Held<CMuteNode> node(1);
    const ULONG ids[] = {4, 5, 6};
    // A null list is refused when the count is not zero. With a count of zero, further down, the
    // same null is accepted and clears the list.
    EXPECT_EQ(node->SetSourceIds(3, nullptr), STATUS_INVALID_PARAMETER);
    ASSERT_EQ(node->SetSourceIds(3, ids), STATUS_SUCCESS);
    EXPECT_EQ(pool_.Usage(pool_tags::kNodeSources).liveBlocks, 1u);
    EXPECT_EQ(node->GetSourceCount(), 3u);

    // The nines mark the slots that a copy must not touch.
    std::array<ULONG, 4> out{9, 9, 9, 9};
    // On input `count` is the caller's room, on output the number copied, the smaller of room and
    // list: min(2, 3) = 2 here and min(10, 3) = 3 below. Too little room is therefore no error and
    // gives no sign that ids were left out.
    ULONG count = 2;
    ASSERT_EQ(node->GetSourceIds(&count, out.data()), STATUS_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(out, (std::array<ULONG, 4>{4, 5, 9, 9}));
    count = 10;
    ASSERT_EQ(node->GetSourceIds(&count, out.data()), STATUS_SUCCESS);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(out, (std::array<ULONG, 4>{4, 5, 6, 9}));
    EXPECT_EQ(node->GetSourceIds(nullptr, out.data()), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(node->GetSourceIds(&count, nullptr), STATUS_INVALID_PARAMETER);

    // With this tag failing, a replacement list cannot be had. The call must fail without giving
    // up the three ids already stored.
    pool_.FailEveryAllocationOfTag(pool_tags::kNodeSources);
    EXPECT_EQ(node->SetSourceIds(1, ids), STATUS_INSUFFICIENT_RESOURCES);
    pool_.ClearInjectedFailures();
    EXPECT_EQ(node->GetSourceCount(), 3u);  // the old list stays
    EXPECT_EQ(node->SetSourceIds(0, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(node->GetSourceCount(), 0u);
    EXPECT_EQ(pool_.Usage(pool_tags::kNodeSources).liveBlocks, 0u);

    // On a node with neither sources nor values these calls still succeed, whatever the index.
    for (ULONG index : {0u, 5u}) EXPECT_EQ(node->ApplyAll(index), STATUS_SUCCESS);
    EXPECT_EQ(node->SaveAll(), STATUS_SUCCESS);
    EXPECT_EQ(node->Start(), STATUS_SUCCESS);
    EXPECT_EQ(node->Stop(), STATUS_SUCCESS);
}

// ----- Value holders: channels 0..count, reported count capped by the hint -----

TEST_F(Nodes, ValueHoldersAcceptChannelsUpToTheirCount) {
    // Puts a switch node and a level node through the same steps, since both keep one value per
    // channel and share the same bounds.
    Held<CMuteNode> mute(1);
    Held<CVolumeNode> volume(2);
    UCHAR byte = 0;
    LONG level = 0;
    // Before Init nothing is stored and nothing is accepted.
    EXPECT_EQ(mute->GetValue(0, &byte), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(volume->SetLevel(0, 1), STATUS_INVALID_PARAMETER);

    // The first argument becomes the node's one source id, read back at the end of the test; the
    // second is the channel count.
    ASSERT_EQ(mute->Init(9, 2), STATUS_SUCCESS);
    ASSERT_EQ(volume->Init(9, 2, 0, -96 << 16, 1 << 16), STATUS_SUCCESS);
    // A count of 2 means three slots, channels 0, 1 and 2: 3 x 1 byte for the switch and 3 x 4
    // bytes for the levels. A buffer sized by the count alone would be one slot short.
    EXPECT_EQ(pool_.Usage(pool_tags::kSwitchValues).liveBytes, 3u);
    EXPECT_EQ(pool_.Usage(pool_tags::kLevelValues).liveBytes, 12u);
    for (ULONG channel : {0u, 1u, 2u}) {
        SCOPED_TRACE(channel);
        EXPECT_EQ(mute->GetValue(channel, &byte), STATUS_SUCCESS);
        // From the second pass on, this also shows that the write to the channel before did not
        // spill into this one.
        EXPECT_EQ(byte, 0);
        EXPECT_EQ(mute->SetValue(channel, static_cast<UCHAR>(channel + 1)), STATUS_SUCCESS);
        EXPECT_EQ(mute->GetValue(channel, &byte), STATUS_SUCCESS);
        EXPECT_EQ(byte, channel + 1);
        EXPECT_EQ(volume->SetLevel(channel, -static_cast<LONG>(channel)), STATUS_SUCCESS);
        EXPECT_EQ(volume->GetLevel(channel, &level), STATUS_SUCCESS);
        EXPECT_EQ(level, -static_cast<LONG>(channel));
    }
    // With a count of 2, channel 2 is the last one accepted and 3 the first refused.
    EXPECT_EQ(mute->GetValue(3, &byte), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(mute->SetValue(3, 1), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(volume->GetLevel(3, &level), STATUS_INVALID_PARAMETER);
    // The largest ULONG would slip past a check that adds one to it and wraps, or that compares it
    // as a signed -1.
    EXPECT_EQ(volume->SetLevel(0xFFFFFFFF, 1), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(mute->GetValue(0, nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(volume->GetLevel(0, nullptr), STATUS_INVALID_PARAMETER);

    // None of the expected results is 1, so each of the three outputs must really be written.
    LONG maximum = 1, minimum = 1, step = 1;
    EXPECT_EQ(volume->GetRange(&maximum, &minimum, &step), STATUS_SUCCESS);
    EXPECT_EQ(maximum, 0);
    EXPECT_EQ(minimum, -96 << 16);
    EXPECT_EQ(step, 1 << 16);
    EXPECT_EQ(volume->GetRange(&maximum, nullptr, &step), STATUS_INVALID_PARAMETER);
    ULONG source = 0, count = 1;
    EXPECT_EQ(volume->GetSourceIds(&count, &source), STATUS_SUCCESS);
    EXPECT_EQ(source, 9u);
}

// The hint changes what GetChannelCount reports, not how many channels can be set. A switch node
// and a level node run through the same cases because both must follow the rule.
TEST_F(Nodes, ReportedChannelCountFollowsTheEndpointHint) {
    struct HintCase {
        ULONG hint;
        ULONG reported;
    };
    // Full count on Stream, SPK, HDMI and Line; at most two elsewhere.
    const HintCase cases[] = {{0, 8}, {1, 8}, {2, 2}, {3, 2},  {4, 8},  {5, 2},
                              {6, 8}, {7, 2}, {14, 2}, {16, 2}, {17, 2}, {18, 2}};
    Held<CAgcNode> agc(1);
    Held<CBassNode> bass(2);
    ASSERT_EQ(agc->Init(0, 8), STATUS_SUCCESS);
    ASSERT_EQ(bass->Init(0, 8, 0, -10, 1), STATUS_SUCCESS);
    ULONG count = 0;
    EXPECT_EQ(agc->GetChannelCount(&count), STATUS_SUCCESS);
    EXPECT_EQ(count, 8u);  // the hint is 0 until set
    // The cases move between wide and capped hints: 3 reports 2 and the next hint, 4, reports 8
    // again. So the cap must be worked out at the time of the question and must not overwrite the
    // stored count. Channel 8 stays settable throughout, being the last slot of an eight-channel
    // node.
    for (const HintCase& c : cases) {
        SCOPED_TRACE(c.hint);
        ASSERT_EQ(Query<INodeEndpointType>(agc.get(), IID_INodeEndpointType)->SetEndpointType(c.hint, nullptr),
                  STATUS_SUCCESS);
        ASSERT_EQ(Query<INodeEndpointType>(bass.get(), IID_INodeEndpointType)->SetEndpointType(c.hint, nullptr),
                  STATUS_SUCCESS);
        EXPECT_EQ(agc->GetChannelCount(&count), STATUS_SUCCESS);
        EXPECT_EQ(count, c.reported);
        EXPECT_EQ(bass->GetChannelCount(&count), STATUS_SUCCESS);
        EXPECT_EQ(count, c.reported);
        // Bounds use the real count whatever is reported.
        EXPECT_EQ(agc->SetValue(8, 1), STATUS_SUCCESS);
        EXPECT_EQ(bass->SetLevel(8, 1), STATUS_SUCCESS);
    }
    // A small node is never raised to two.
    Held<CTrebleNode> treble(3);
    ASSERT_EQ(treble->Init(0, 1, 0, 0, 0), STATUS_SUCCESS);
    // Hint 2 caps at two, but the report is the smaller of cap and real count: min(1, 2) = 1.
    ASSERT_EQ(treble->SetEndpointType(2, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(treble->GetChannelCount(&count), STATUS_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(treble->GetChannelCount(nullptr), STATUS_INVALID_PARAMETER);
}

// Covers two states under the same failure: a node that already has values and one that was not
// set up before.
TEST_F(Nodes, FailedValueAllocationKeepsTheNodeAsItWas) {
    Held<CLoudnessNode> loudness(1);
    Held<CMidNode> mid(2);
    ASSERT_EQ(loudness->Init(0, 2), STATUS_SUCCESS);
    pool_.FailEveryAllocationOfTag(pool_tags::kSwitchValues);
    pool_.FailEveryAllocationOfTag(pool_tags::kLevelValues);
    // Asks for more channels than the node holds. The old values and the old count of 2 must both
    // survive, for a count of 6 over the old buffer would let writes run past its end.
    EXPECT_EQ(loudness->Init(0, 6), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(mid->Init(0, 2, 0, 0, 0), STATUS_INSUFFICIENT_RESOURCES);
    pool_.ClearInjectedFailures();
    // Channel 2 accepted and channel 3 refused pin the count at 2, not at the 6 that failed.
    EXPECT_EQ(loudness->SetValue(2, 1), STATUS_SUCCESS);
    EXPECT_EQ(loudness->SetValue(3, 1), STATUS_INVALID_PARAMETER);
    LONG level = 0;
    EXPECT_EQ(mid->GetLevel(0, &level), STATUS_INVALID_PARAMETER);
}

// ----- Selector -----

struct SelectorFixture {
    // The middle listener's answer is the one that varies, so a failure has a listener before it
    // and another after it.
    explicit SelectorFixture(NTSTATUS secondAnswer)
        : first("A", &log, STATUS_SUCCESS), second("B", &log, secondAnswer), third("C", &log, STATUS_SUCCESS) {}
    // The order of the members matters. The listeners keep a pointer to the log, so it is built
    // before them and destroyed after them; the selector comes last and so goes first, while its
    // listeners still exist.
    std::vector<std::string> log;
    Held<CSpyListener> first;
    Held<CSpyListener> second;
    Held<CSpyListener> third;
    Held<CSelectorNode> selector{40};
};

// Select works in two rounds: all three listeners hear of the coming change, with the old value,
// before the first of them is told the new selection.
TEST_F(Nodes, SelectorTellsEveryListenerInOrder) {
    SelectorFixture f(STATUS_SUCCESS);
    // The first call settles the number of inputs, so zeros will do as ids; the real ones can be
    // supplied by a second call with the same count.
    const ULONG zeros[3] = {};
    ASSERT_EQ(f.selector->SetSourceIds(3, zeros), STATUS_SUCCESS);
    for (auto* listener : {f.first.get(), f.second.get(), f.third.get()})
        ASSERT_EQ(f.selector->AddListener(listener), STATUS_SUCCESS);
    // One reference belongs to the fixture's holder and one to the selector.
    EXPECT_EQ(f.first->GetReferenceCount(), 2);
    ULONG selection = 0;
    EXPECT_EQ(f.selector->GetSelection(&selection), STATUS_SUCCESS);
    // Selections count from 1, and a selector that has its sources starts on the first.
    EXPECT_EQ(selection, 1u);

    ASSERT_EQ(f.selector->Select(3), STATUS_SUCCESS);
    EXPECT_EQ(f.log, (std::vector<std::string>{"A: changing 3 from 1", "B: changing 3 from 1", "C: changing 3 from 1",
                                                "A: selected 3", "B: selected 3", "C: selected 3"}));
    EXPECT_EQ(f.selector->GetSelection(&selection), STATUS_SUCCESS);
    EXPECT_EQ(selection, 3u);
    ULONG inputs = 0;
    EXPECT_EQ(f.selector->GetInputCount(&inputs), STATUS_SUCCESS);
    EXPECT_EQ(inputs, 3u);
}

// With two sources the valid selections are 1 and 2. A refusal must come before the first listener
// is called, which is why the log has to stay empty.
TEST_F(Nodes, SelectorRefusesZeroAndBeyondItsSources) {
    SelectorFixture f(STATUS_SUCCESS);
    const ULONG zeros[2] = {};
    ASSERT_EQ(f.selector->SetSourceIds(2, zeros), STATUS_SUCCESS);
    ASSERT_EQ(f.selector->AddListener(f.first.get()), STATUS_SUCCESS);
    EXPECT_EQ(f.selector->Select(0), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(f.selector->Select(3), STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(f.log.empty());
    ULONG selection = 0;
    EXPECT_EQ(f.selector->GetSelection(&selection), STATUS_SUCCESS);
    EXPECT_EQ(selection, 1u);
    EXPECT_EQ(f.selector->AddListener(nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(f.selector->GetSelection(nullptr), STATUS_INVALID_PARAMETER);
}

// A failure is passed back to the caller but undoes nothing, so a failed status from Select does
// not mean that the selection stayed as it was.
TEST_F(Nodes, SelectorFailingListenerStopsNobody) {
    SelectorFixture f(STATUS_DEVICE_NOT_READY);
    const ULONG zeros[2] = {};
    ASSERT_EQ(f.selector->SetSourceIds(2, zeros), STATUS_SUCCESS);
    for (auto* listener : {f.first.get(), f.second.get(), f.third.get()})
        ASSERT_EQ(f.selector->AddListener(listener), STATUS_SUCCESS);
    EXPECT_EQ(f.selector->Select(2), STATUS_DEVICE_NOT_READY);
    // Three listeners in two rounds make six entries: the failure of B stops neither the rest of
    // its round nor the second round.
    EXPECT_EQ(f.log.size(), 6u);
    ULONG selection = 0;
    EXPECT_EQ(f.selector->GetSelection(&selection), STATUS_SUCCESS);
    EXPECT_EQ(selection, 2u);  // the new value is kept
}

TEST_F(Nodes, SelectorSecondSourceCallOnlyCopiesIds) {
    SelectorFixture f(STATUS_SUCCESS);
    const ULONG zeros[2] = {};
    const ULONG linked[2] = {11, 12};
    const ULONG three[3] = {11, 12, 13};
    ASSERT_EQ(f.selector->SetSourceIds(2, zeros), STATUS_SUCCESS);
    ASSERT_EQ(f.selector->AddListener(f.first.get()), STATUS_SUCCESS);
    // Taken after set-up, so that any later allocation under either tag shows up as a difference.
    const auto listsBefore = pool_.Usage(pool_tags::kSelectorListeners).allocations;
    const auto sourcesBefore = pool_.Usage(pool_tags::kNodeSources).allocations;

    // The number of inputs is fixed by the first call; a list of another length is refused instead
    // of resizing the selector.
    EXPECT_EQ(f.selector->SetSourceIds(3, three), STATUS_INVALID_PARAMETER);
    ASSERT_EQ(f.selector->SetSourceIds(2, linked), STATUS_SUCCESS);
    EXPECT_EQ(pool_.Usage(pool_tags::kSelectorListeners).allocations, listsBefore);
    EXPECT_EQ(pool_.Usage(pool_tags::kNodeSources).allocations, sourcesBefore);
    std::array<ULONG, 2> ids{};
    ULONG count = 2;
    ASSERT_EQ(f.selector->GetSourceIds(&count, ids.data()), STATUS_SUCCESS);
    EXPECT_EQ(ids, (std::array<ULONG, 2>{11, 12}));
    // The listener registered after the first call is still there.
    ASSERT_EQ(f.selector->Select(2), STATUS_SUCCESS);
    // One listener in two rounds makes two entries. Had the second call rebuilt the listener list,
    // the log would be empty.
    EXPECT_EQ(f.log.size(), 2u);
}

TEST_F(Nodes, SelectorWithoutListenerListCannotListen) {
    SelectorFixture f(STATUS_SUCCESS);
    // The listener list is made by the first SetSourceIds, so a listener added before that call
    // has nowhere to go.
    EXPECT_EQ(f.selector->AddListener(f.first.get()), STATUS_UNSUCCESSFUL);
    pool_.FailEveryAllocationOfTag(pool_tags::kSelectorListeners);
    const ULONG zeros[2] = {};
    // Running out of memory for the list itself comes back as a general failure, whereas a failed
    // list entry below is reported as insufficient resources.
    EXPECT_EQ(f.selector->SetSourceIds(2, zeros), STATUS_UNSUCCESSFUL);
    pool_.ClearInjectedFailures();
    pool_.FailEveryAllocationOfTag(pool_tags::kPtrListNode);
    // The attempt that failed does not count as the first call: the selector can still be set up
    // afterwards.
    ASSERT_EQ(f.selector->SetSourceIds(2, zeros), STATUS_SUCCESS);
    EXPECT_EQ(f.selector->AddListener(f.first.get()), STATUS_INSUFFICIENT_RESOURCES);
    pool_.ClearInjectedFailures();
    // Neither refused AddListener may keep a reference; the one left is the holder's.
    EXPECT_EQ(f.first->GetReferenceCount(), 1);
}

// ----- Channel configuration -----

TEST_F(Nodes, ChannelConfigurationChangesAndTellsItsListeners) {
    // Declared before the listeners because they write through a pointer to it.
    std::vector<std::string> log;
    Held<CSpyListener> fine("A", &log, STATUS_SUCCESS);
    Held<CSpyListener> failing("B", &log, STATUS_UNSUCCESSFUL);
    Held<CSpyListener> last("C", &log, STATUS_SUCCESS);
    Held<CChannelConfigNode> config(50);
    const ULONG codes[] = {2, 6, 8};
    EXPECT_EQ(config->Init(1, 0, codes), STATUS_INVALID_PARAMETER);
    // The count is over the limit, and `codes` has just three entries, so the count has to be
    // refused before the array is read.
    EXPECT_EQ(config->Init(1, 6, codes), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(config->Init(1, 3, nullptr), STATUS_INVALID_PARAMETER);
    ASSERT_EQ(config->Init(1, 3, codes), STATUS_SUCCESS);
    for (auto* listener : {fine.get(), failing.get(), last.get()})
        ASSERT_EQ(config->AddListener(listener), STATUS_SUCCESS);

    ULONG current = 0;
    EXPECT_EQ(config->GetCurrent(&current), STATUS_SUCCESS);
    // Init makes the first code of the list the current one.
    EXPECT_EQ(current, 2u);
    EXPECT_EQ(config->GetCount(), 3u);
    std::array<ULONG, 3> list{};
    // Too little room is an error here, unlike with source ids, but `room` then comes back as 3,
    // the size needed, and serves as it stands for the second call.
    ULONG room = 2;
    EXPECT_EQ(config->GetList(&room, list.data()), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(room, 3u);
    EXPECT_EQ(config->GetList(&room, list.data()), STATUS_SUCCESS);
    EXPECT_EQ(list, (std::array<ULONG, 3>{2, 6, 8}));

    // The current code: success, nobody told, no change flag.
    EXPECT_EQ(config->Select(2), STATUS_SUCCESS);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(config->IsChanged(), 0u);
    // A code outside the list is refused and leaves the change flag clear.
    EXPECT_EQ(config->Select(5), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(config->IsChanged(), 0u);

    // B fails, yet C is still told, the new code is kept and the change flag is set. The failure
    // reaches the caller as the result, so it must not be taken to mean that nothing changed.
    EXPECT_EQ(config->Select(8), STATUS_UNSUCCESSFUL);
    // The spy would add "with callback" for a callback that is not null, so these lines also show
    // that none is passed on.
    EXPECT_EQ(log, (std::vector<std::string>{"A: type 8", "B: type 8", "C: type 8"}));
    EXPECT_EQ(config->GetCurrent(&current), STATUS_SUCCESS);
    EXPECT_EQ(current, 8u);
    EXPECT_EQ(config->IsChanged(), 1u);
    config->ClearChanged();
    EXPECT_EQ(config->IsChanged(), 0u);
}

// A layer that takes its streams back lets go of the listeners they added:
// the newest go, with their references; the first stay and still hear.
TEST_F(Nodes, ChannelConfigurationLetsGoOfItsNewestListeners) {
    std::vector<std::string> log;
    Held<CChannelConfigNode> config(50);
    const ULONG codes[] = {2, 6, 8};
    ASSERT_EQ(config->Init(1, 3, codes), STATUS_SUCCESS);
    EXPECT_EQ(config->ListenerCount(), 0u);
    Held<CSpyListener> kept("A", &log, STATUS_SUCCESS);
    Held<CSpyListener> second("B", &log, STATUS_SUCCESS);
    Held<CSpyListener> third("C", &log, STATUS_SUCCESS);
    for (auto* listener : {kept.get(), second.get(), third.get()})
        ASSERT_EQ(config->AddListener(listener), STATUS_SUCCESS);
    EXPECT_EQ(config->ListenerCount(), 3u);

    // The argument is the number of listeners to keep, not an index to remove. Keeping five of
    // three changes nothing.
    config->DropListenersAfter(5);
    EXPECT_EQ(config->ListenerCount(), 3u);
    config->DropListenersAfter(1);
    EXPECT_EQ(config->ListenerCount(), 1u);
    for (auto* dropped : {second.get(), third.get()}) {
        // If the configuration still held its reference, this would return 3.
        EXPECT_EQ(dropped->AddRef(), 2u);  // the holder's and this one
        dropped->Release();
    }
    EXPECT_EQ(config->Select(6), STATUS_SUCCESS);
    EXPECT_EQ(log, (std::vector<std::string>{"A: type 6"}));

    // Keeping none empties the list, and a later Select still succeeds with nobody to tell.
    config->DropListenersAfter(0);
    EXPECT_EQ(config->ListenerCount(), 0u);
    EXPECT_EQ(config->Select(8), STATUS_SUCCESS);
    EXPECT_EQ(log.size(), 1u);
}

// ----- Terminals and the stereo mix -----

constexpr JackRecord kJack = {.ChannelMapping = 0x3F, .Color = 0xFF00, .ConnectionType = 1, .IsConnected = 1};

// Takes an output terminal through refused and failed set-ups before a good one, then reads back
// its types, jacks and source. An input terminal at the end shows where the two differ.
TEST_F(Nodes, TerminalKeepsTypesAndJacks) {
    Held<COutputTerminal> output(60);
    const ULONG types[] = {2, 1, 14};
    const JackRecord jacks[2] = {kJack, kJack};
    const ULONG six[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(output->Init(3, 0, types, 0, nullptr), STATUS_INVALID_PARAMETER);
    // All six entries exist, so it is their number that is refused, not the data.
    EXPECT_EQ(output->Init(3, 6, six, 0, nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(output->Init(3, 1, nullptr, 0, nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(output->Init(3, 1, types, 1, nullptr), STATUS_INVALID_PARAMETER);
    // Init takes more than one block under this tag. Failing the second leaves it with the first
    // in hand, which must be given back and must not leave a half-filled terminal, hence the type
    // count of zero.
    pool_.FailNthAllocationOfTag(pool_tags::kTerminalData, 2);
    EXPECT_EQ(output->Init(3, 3, types, 2, jacks), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(output->GetTypeCount(), 0u);
    ASSERT_EQ(output->Init(3, 3, types, 2, jacks), STATUS_SUCCESS);

    ULONG type = 0;
    EXPECT_EQ(output->GetType(&type), STATUS_SUCCESS);
    // The first type listed is the current one until another is selected.
    EXPECT_EQ(type, 2u);
    EXPECT_EQ(output->SelectType(14), STATUS_SUCCESS);
    // A type not in the list is refused, and the earlier choice of 14 stands.
    EXPECT_EQ(output->SelectType(3), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(output->GetType(&type), STATUS_SUCCESS);
    EXPECT_EQ(type, 14u);
    std::array<ULONG, 3> listed{};
    ULONG room = 3;
    EXPECT_EQ(output->GetTypes(&room, listed.data()), STATUS_SUCCESS);
    EXPECT_EQ(listed, (std::array<ULONG, 3>{2, 1, 14}));
    room = 1;
    EXPECT_EQ(output->GetTypes(&room, listed.data()), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(room, 3u);

    // Larger than the room passed below, so that a write past that room lands in the filler, where
    // it can be seen.
    std::array<UCHAR, 80> bytes{};
    bytes.fill(0xEE);
    EXPECT_EQ(output->GetJacks(40, bytes.data()), STATUS_SUCCESS);  // 1 record and 4 bytes
    EXPECT_EQ(std::memcmp(bytes.data(), &kJack, 36), 0);
    // Byte 40 is the first beyond the room given. A second record would have covered it.
    EXPECT_EQ(bytes[40], 0xEE);
    EXPECT_EQ(output->GetJacks(0, bytes.data()), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(output->GetJacks(80, nullptr), STATUS_INVALID_PARAMETER);
    ULONG jackCount = 0;
    EXPECT_EQ(output->GetJackCount(&jackCount), STATUS_SUCCESS);
    EXPECT_EQ(jackCount, 2u);
    TerminalPinInfo info{};
    EXPECT_EQ(output->GetPinInfo(&info), STATUS_SUCCESS);
    ULONG source = 0, count = 1;
    EXPECT_EQ(output->GetSourceIds(&count, &source), STATUS_SUCCESS);
    EXPECT_EQ(source, 3u);

    Held<CInputTerminal> input(61);
    ASSERT_EQ(input->Init(3, 1, types, 0, nullptr), STATUS_SUCCESS);
    // Init was given source 3 here too, but an input terminal reports no sources where the output
    // terminal reported that one.
    EXPECT_EQ(input->GetSourceCount(), 0u);
    EXPECT_EQ(input->GetJacks(36, bytes.data()), STATUS_INVALID_PARAMETER);  // no records
}

// One object plays two parts. Terminal mode changes its kind, its interfaces and its visible
// sources, and leaving the mode must bring back the sum with its ids intact.
TEST_F(Nodes, StereoMixSwitchesBetweenSumAndTerminal) {
    Held<CSumNode> mix(70);
    const ULONG zeros[3] = {};
    const ULONG linked[3] = {21, 22, 23};
    // The first call settles the number of sources and also builds the mix's one type and jack.
    ASSERT_EQ(mix->SetSourceIds(3, zeros), STATUS_SUCCESS);
    EXPECT_EQ(mix->GetTypeCount(), 1u);
    EXPECT_EQ(Query<IAudioTerminal>(mix.get(), IID_IAudioTerminal), nullptr);
    ASSERT_NE(Query<IStereoMix>(mix.get(), IID_IStereoMix), nullptr);

    // Noted after the first call, so that the second can be shown to copy ids without building the
    // type and jack again.
    const auto terminalAllocations = pool_.Usage(pool_tags::kTerminalData).allocations;
    EXPECT_EQ(mix->SetSourceIds(2, linked), STATUS_INVALID_PARAMETER);
    ASSERT_EQ(mix->SetSourceIds(3, linked), STATUS_SUCCESS);
    EXPECT_EQ(pool_.Usage(pool_tags::kTerminalData).allocations, terminalAllocations);  // no new type or jack

    ASSERT_EQ(mix->SetTerminalMode(TRUE), STATUS_SUCCESS);
    EXPECT_EQ(mix->GetKind(), 0u);
    // The ids are hidden in this mode, not dropped: they are read back once the mode is off.
    EXPECT_EQ(mix->GetSourceCount(), 0u);
    IAudioTerminal* terminal = Query<IAudioTerminal>(mix.get(), IID_IAudioTerminal);
    ASSERT_NE(terminal, nullptr);
    ULONG type = 0;
    EXPECT_EQ(terminal->GetType(&type), STATUS_SUCCESS);
    EXPECT_EQ(type, 16u);
    JackRecord jack{};
    ASSERT_EQ(terminal->GetJacks(sizeof(jack), &jack), STATUS_SUCCESS);
    // The zeros are spelt out because the byte compare covers the whole record.
    const JackRecord expected = {3, 0, 7, 14, 1, 1, 0, 1, 0};
    EXPECT_EQ(std::memcmp(&jack, &expected, sizeof(jack)), 0);

    ASSERT_EQ(mix->SetTerminalMode(FALSE), STATUS_SUCCESS);
    EXPECT_EQ(mix->GetKind(), 5u);
    EXPECT_EQ(Query<IAudioTerminal>(mix.get(), IID_IAudioTerminal), nullptr);
    std::array<ULONG, 3> ids{};
    ULONG count = 3;
    ASSERT_EQ(mix->GetSourceIds(&count, ids.data()), STATUS_SUCCESS);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(ids, (std::array<ULONG, 3>{21, 22, 23}));
}

TEST_F(Nodes, StereoMixWithoutMemoryHasNoTypeOrJack) {
    Held<CSumNode> mix(71);
    const ULONG zeros[2] = {};
    pool_.FailEveryAllocationOfTag(pool_tags::kTerminalData);
    // The type and jack are built here, so this is where their failed allocation shows. The mix
    // must then report none of either, not a count without data behind it.
    EXPECT_EQ(mix->SetSourceIds(2, zeros), STATUS_INSUFFICIENT_RESOURCES);
    pool_.ClearInjectedFailures();
    EXPECT_EQ(mix->GetTypeCount(), 0u);
    // Starts at 9 so that the zero below has to come from the call.
    ULONG jacks = 9;
    EXPECT_EQ(mix->GetJackCount(&jacks), STATUS_SUCCESS);
    EXPECT_EQ(jacks, 0u);
    // Built again, it is whole.
    ASSERT_EQ(mix->SetSourceIds(2, zeros), STATUS_SUCCESS);
    EXPECT_EQ(mix->GetTypeCount(), 1u);
}

// ----- The software mute -----

class SoftwareMute : public node_test::PoolCheckedTest {
protected:
    static constexpr ULONG kFrames = 4;
    // Not zero, so silence written by the mute can be told from an untouched sample, and held
    // exactly by a float, so it can be compared with ==.
    static constexpr float kSentinel = 0.75f;
    // Refills the nine buffers for each test and points the pointer array at them.
    void SetUp() override {
        for (auto& channel : channels_) channel.fill(kSentinel);
        for (size_t c = 0; c < channels_.size(); ++c) pointers_[c] = channels_[c].data();
    }
    // Derives the block align from the other two values, for example 2 channels x 32 bits / 8 = 8
    // bytes a frame. The subformat stays zero, so a test that uses the extensible tag has to set
    // it.
    static WAVEFORMATEXTENSIBLE Format(WORD tag, WORD channels, WORD bits) {
        WAVEFORMATEXTENSIBLE format{};
        format.Format.wFormatTag = tag;
        format.Format.nChannels = channels;
        format.Format.wBitsPerSample = bits;
        format.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
        return format;
    }
    // Frames + 1 samples per channel: the one past the frames is a sentinel.
    std::array<std::array<float, kFrames + 1>, 9> channels_{};
    // What Process receives for PCM: one pointer per channel. A test may set an entry to null to
    // stand for a missing buffer.
    std::array<float*, 9> pointers_{};
};

TEST_F(SoftwareMute, InitTakesExactlyOneChannel) {
    Held<CMuteNodeEx> mute(80);
    // A wrong channel count gives the same status as a lack of memory, so the status alone does
    // not tell the two apart.
    EXPECT_EQ(mute->Init(0, 2), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(mute->Init(0, 0), STATUS_INSUFFICIENT_RESOURCES);
    ASSERT_EQ(mute->Init(0, 1), STATUS_SUCCESS);
    const auto usage = pool_.Usage(pool_tags::kSoftwareMute);
    EXPECT_EQ(usage.liveBlocks, 1u);
    // Two one-byte slots, channels 0 and 1, as in the other value holders. They sit under the tag
    // of the software mute, and the usual switch tag stays empty.
    EXPECT_EQ(usage.liveBytes, 2u);
    EXPECT_EQ(pool_.Usage(pool_tags::kSwitchValues).liveBlocks, 0u);
}

TEST_F(SoftwareMute, ZeroesEveryPcmChannelOnlyWhileMuted) {
    Held<CMuteNodeEx> mute(81);
    ASSERT_EQ(mute->Init(0, 1), STATUS_SUCCESS);
    // The format says 16 bits, but the buffers hold floats. All four samples must be cleared, 16
    // bytes a channel; a length taken from the format, 4 x 2 = 8 bytes, would leave the last two
    // as they were.
    const WAVEFORMATEXTENSIBLE pcm = Format(WAVE_FORMAT_PCM, 2, 16);
    ASSERT_EQ(mute->Process(&pcm, pointers_.data(), kFrames), STATUS_SUCCESS);
    EXPECT_EQ(channels_[0][0], kSentinel);  // unmuted: nothing

    ASSERT_EQ(mute->SetValue(0, 1), STATUS_SUCCESS);
    // From here to the end of the test the pool may not be used, so Process has to mute without
    // allocating.
    kernel::ForbidPoolAllocations noAllocation;
    ASSERT_EQ(mute->Process(&pcm, pointers_.data(), kFrames), STATUS_SUCCESS);
    for (int c = 0; c < 2; ++c) {
        for (ULONG frame = 0; frame < kFrames; ++frame) EXPECT_EQ(channels_[c][frame], 0.0f);
        EXPECT_EQ(channels_[c][kFrames], kSentinel);
    }
    // The format names two channels, so the third buffer is left alone although its pointer is
    // valid.
    EXPECT_EQ(channels_[2][0], kSentinel);
}

// Nine channels are no error: the first eight buffers are silenced, the ninth keeps its audio, and
// the call still reports success.
TEST_F(SoftwareMute, NineChannelsZeroOnlyEightBuffers) {
    Held<CMuteNodeEx> mute(82);
    ASSERT_EQ(mute->Init(0, 1), STATUS_SUCCESS);
    ASSERT_EQ(mute->SetValue(0, 1), STATUS_SUCCESS);
    WAVEFORMATEXTENSIBLE extensible = Format(WAVE_FORMAT_EXTENSIBLE, 9, 24);
    extensible.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    ASSERT_EQ(mute->Process(&extensible, pointers_.data(), kFrames), STATUS_SUCCESS);
    EXPECT_EQ(channels_[7][0], 0.0f);
    EXPECT_EQ(channels_[8][0], kSentinel);
}

// For float data the second argument is one interleaved buffer, not an array of channel pointers.
// The length comes from the block align: 4 frames x 8 bytes = 32 bytes, or eight floats, and the
// ninth must survive.
TEST_F(SoftwareMute, FloatDataIsZeroedByBlockAlign) {
    Held<CMuteNodeEx> mute(83);
    ASSERT_EQ(mute->Init(0, 1), STATUS_SUCCESS);
    ASSERT_EQ(mute->SetValue(0, 1), STATUS_SUCCESS);
    const WAVEFORMATEXTENSIBLE floats = Format(WAVE_FORMAT_IEEE_FLOAT, 2, 32);
    std::array<float, 2 * kFrames + 1> interleaved{};
    interleaved.fill(kSentinel);
    ASSERT_EQ(mute->Process(&floats, interleaved.data(), kFrames), STATUS_SUCCESS);
    for (ULONG i = 0; i < 2 * kFrames; ++i) EXPECT_EQ(interleaved[i], 0.0f);
    EXPECT_EQ(interleaved[2 * kFrames], kSentinel);
}

TEST_F(SoftwareMute, MissingBuffersLeaveTheAudio) {
    Held<CMuteNodeEx> mute(84);
    ASSERT_EQ(mute->Init(0, 1), STATUS_SUCCESS);
    ASSERT_EQ(mute->SetValue(0, 1), STATUS_SUCCESS);
    const WAVEFORMATEXTENSIBLE pcm = Format(WAVE_FORMAT_PCM, 2, 16);
    EXPECT_EQ(mute->Process(&pcm, nullptr, kFrames), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(mute->Process(nullptr, pointers_.data(), kFrames), STATUS_UNSUCCESSFUL);
    // The second buffer is missing while the first is there. The first must keep its samples, so
    // the pointers have to be checked before anything is cleared.
    pointers_[1] = nullptr;
    EXPECT_EQ(mute->Process(&pcm, pointers_.data(), kFrames), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(channels_[0][0], kSentinel);

    IAudioUnit* unit = Query<IAudioUnit>(mute.get(), IID_IAudioUnit);
    ASSERT_NE(unit, nullptr);
    // The two reserved calls answer that they are not implemented, while the other three, though
    // the mute needs none of them to work, succeed.
    EXPECT_EQ(unit->Reserved1(), STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(unit->Reserved2(), STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(unit->SetFormat(&pcm), STATUS_SUCCESS);
    EXPECT_EQ(unit->ResetLimiters(), STATUS_SUCCESS);
    EXPECT_EQ(unit->Reset(), STATUS_SUCCESS);
}

// ----- Clock and effect base -----

TEST_F(Nodes, ClockTakesAtMostThirtyRates) {
    Held<CClockNode> clock(90);
    std::array<ULONG, 31> rates{};
    // Gives 8000, 9000 and so on up to 38000, one rate more than the clock takes.
    for (ULONG i = 0; i < rates.size(); ++i) rates[i] = 8000 + 1000 * i;
    const ULONG source = 5;
    ASSERT_EQ(clock->SetSourceIds(1, &source), STATUS_SUCCESS);
    // Too many rates and a missing list both come back as insufficient resources, and neither
    // refusal touches the source set above.
    EXPECT_EQ(clock->SetRates(31, rates.data()), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(clock->SetRates(2, nullptr), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(clock->GetSourceCount(), 1u);
    ASSERT_EQ(clock->SetRates(30, rates.data()), STATUS_SUCCESS);
    // Accepting a list of rates drops the clock's source, so a source set beforehand does not
    // last.
    EXPECT_EQ(clock->GetSourceCount(), 0u);
    EXPECT_EQ(clock->GetRateCount(), 30u);

    std::array<ULONG, 31> out{};
    // Room for 29 of 30 rates is refused outright, where GetSourceIds would have copied what fits.
    // With room for 31 the count is corrected to 30 and the last slot stays zero.
    ULONG count = 29;
    EXPECT_EQ(clock->GetRates(&count, out.data()), STATUS_INVALID_PARAMETER);
    count = 31;
    ASSERT_EQ(clock->GetRates(&count, out.data()), STATUS_SUCCESS);
    EXPECT_EQ(count, 30u);
    EXPECT_EQ(out[29], rates[29]);
    EXPECT_EQ(out[30], 0u);

    ULONG rate = 0;
    // 48000 is not among the stored rates, which end at 37000. The current rate is therefore taken
    // without being looked up in the list.
    EXPECT_EQ(clock->SetCurrentRate(48000), STATUS_SUCCESS);
    EXPECT_EQ(clock->GetCurrentRate(&rate), STATUS_SUCCESS);
    EXPECT_EQ(rate, 48000u);
    UCHAR valid = 0;
    EXPECT_EQ(clock->IsValid(&valid), STATUS_SUCCESS);
    EXPECT_EQ(valid, 1);
    // Thirty rates of 4 bytes each; the refused calls left nothing behind.
    EXPECT_EQ(pool_.Usage(pool_tags::kClockRates).liveBytes, 120u);
}

// The enable is kept even though setting it reports failure, so a caller must read it back to know
// the state and cannot go by the status.
TEST_F(Nodes, EffectBaseStoresTheEnableButReportsFailure) {
    Held<CEffectNode23> effect(100);
    ASSERT_EQ(effect->Init(12), STATUS_SUCCESS);
    EXPECT_EQ(effect->SetEnable(1), STATUS_UNSUCCESSFUL);
    UCHAR enable = 0;
    EXPECT_EQ(effect->GetEnable(&enable), STATUS_SUCCESS);
    EXPECT_EQ(enable, 1);
    // A null output gives the general failure here, not the invalid parameter that the value
    // holders return.
    EXPECT_EQ(effect->GetEnable(nullptr), STATUS_UNSUCCESSFUL);
    ULONG count = 9;
    EXPECT_EQ(effect->GetParameterCount(&count), STATUS_SUCCESS);
    EXPECT_EQ(count, 0u);
    ULONG values[3] = {};
    // With a parameter count of zero, even index 0 is out of range for reading, writing and
    // description alike.
    EXPECT_EQ(effect->GetParameters(0, 1, values), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(effect->SetParameters(0, 1, values), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(effect->GetParameterInfo(0, values), STATUS_INVALID_PARAMETER);
    // Starts from an id that is not all zero, so the empty identity must be written by the call.
    GUID identity = IID_IUnknown;
    EXPECT_EQ(effect->GetIdentity(&identity), STATUS_SUCCESS);
    EXPECT_EQ(identity, GUID{});
}

}  // namespace
