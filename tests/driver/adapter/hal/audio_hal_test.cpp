/*
 * These tests drive a HAL object through its life: interface queries, power changes,
 * initialization that succeeds or fails partway, the named callback object, node and engine
 * lookups, engine information and device capabilities. Spy nodes queued before InitHal become the
 * HAL's node list, and a node created later has to be handed over with AddNode. Spies append their
 * calls to a shared log, so its text shows both order and index. Reference counts carry much of
 * the proof: a node stands at 1 with the test alone holding it and at 2 once the HAL's list holds
 * it too.
 */
#include <cstring>
#include <string>

#include "hal_fixture.h"
#include "platform/base/format.h"
#include "platform/kernel/callback_object.h"

namespace adapter_test {
namespace {

TEST_F(HalTest, AnswersItsInterfacesAndRefusesOthers) {
    MakeHal();
    struct Case {
        const IID* iid;
        PVOID expected;
    };
    // Each expected pointer is cast to its own interface, because with several bases the same
    // object can have a different address for each one.
    const Case cases[] = {
        {&IID_IUnknown, static_cast<IAdapterCommon*>(hal)},
        {&IID_IAdapterCommon, static_cast<IAdapterCommon*>(hal)},
        {&IID_IAdapterPowerManagement, static_cast<IAdapterPowerManagement*>(hal)},
    };
    for (const Case& c : cases) {
        PVOID answer = nullptr;
        EXPECT_EQ(hal->NonDelegatingQueryInterface(*c.iid, &answer), STATUS_SUCCESS);
        EXPECT_EQ(answer, c.expected);
        // A successful query adds a reference; giving it back here is what lets the final count of
        // 1 hold.
        static_cast<IUnknown*>(answer)->Release();
    }
    // Starts non-null, so the null check below proves that a refused query clears the output.
    PVOID answer = &answer;
    EXPECT_EQ(hal->QueryInterface(IID_IAudioNode, &answer), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(hal->GetReferenceCount(), 1);
}

// The device powers down and back up: only the return to D0 sends every
// node's values again, with its index, and one node's refusal does not keep
// the others from theirs.
TEST_F(HalTest, ReturnToD0ReappliesEveryNodeOnce) {
    MakeHal();
    AddSpy({.id = 5});
    AddSpy({.id = 6, .applyResult = STATUS_SUCCESS});
    ASSERT_EQ(InitHal(), STATUS_SUCCESS);
    // Initialization already applies each node once, so the log is cleared before the power
    // changes are measured.
    EXPECT_EQ(log, (std::vector<std::string>{"5.ApplyAll(0)", "6.ApplyAll(1)"}));
    log.clear();
    // The refusing node joins only after InitHal, since a node that refuses its values during
    // initialization makes the whole call fail.
    SpyNode* failing = AddSpy({.id = 7, .applyResult = STATUS_IO_DEVICE_ERROR});
    ASSERT_EQ(hal->AddNode(failing), STATUS_SUCCESS);
    AddSpy({.id = 8});
    ASSERT_EQ(hal->AddNode(nodes.back()), STATUS_SUCCESS);

    auto power = [&](DEVICE_POWER_STATE state) {
        POWER_STATE value;
        value.DeviceState = state;
        hal->PowerChangeState(value);
    };
    power(PowerDeviceD3);
    EXPECT_TRUE(log.empty());
    power(PowerDeviceD0);
    EXPECT_EQ(log, (std::vector<std::string>{"5.ApplyAll(0)", "6.ApplyAll(1)", "7.ApplyAll(2)", "8.ApplyAll(3)"}));
    log.clear();
    // The device is already in D0, so this is no return to it; 9 lies beyond the defined device
    // states. Neither may reach a node.
    power(PowerDeviceD0);
    power(static_cast<DEVICE_POWER_STATE>(9));
    EXPECT_TRUE(log.empty());
    POWER_STATE query;
    query.DeviceState = PowerDeviceD3;
    EXPECT_EQ(hal->QueryPowerChangeState(query), STATUS_SUCCESS);
}

// Whatever the variant built before a failure is given back once: every
// node is left with the test's own reference.
TEST_F(HalTest, FailedInitReleasesEveryNodeOnce) {
    // A failTag of 0 injects no pool failure; otherwise the failNth allocation with that tag
    // fails. The two result fields make capability detection or the middle node refuse instead.
    struct Case {
        const char* name;
        ULONG failTag;
        uint64_t failNth;
        NTSTATUS detectResult;
        NTSTATUS applyResult;
        NTSTATUS expected;
    };
    // Failing the second list node, not the first, leaves a partly filled list to unwind.
    const Case cases[] = {
        {"first list head", pool_tags::kHalLists, 1, STATUS_SUCCESS, STATUS_SUCCESS, STATUS_INSUFFICIENT_RESOURCES},
        {"second list head", pool_tags::kHalLists, 2, STATUS_SUCCESS, STATUS_SUCCESS, STATUS_INSUFFICIENT_RESOURCES},
        {"callback name", pool_tags::kHalCallbackName, 1, STATUS_SUCCESS, STATUS_SUCCESS,
         STATUS_INSUFFICIENT_RESOURCES},
        {"second list node", pool_tags::kPtrListNode, 2, STATUS_SUCCESS, STATUS_SUCCESS,
         STATUS_INSUFFICIENT_RESOURCES},
        {"capabilities", 0, 0, STATUS_DEVICE_NOT_CONNECTED, STATUS_SUCCESS, STATUS_DEVICE_NOT_CONNECTED},
        {"a node's values", 0, 0, STATUS_SUCCESS, STATUS_IO_DEVICE_ERROR, STATUS_IO_DEVICE_ERROR},
    };
    kernel::PoolLedger& pool = machine.Get<kernel::PoolLedger>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeHal();
        AddSpy({.id = 1});
        AddSpy({.id = 2, .applyResult = c.applyResult});
        AddSpy({.id = 3});
        hal->detectResult = c.detectResult;
        // Armed after the HAL and spies exist, so the count covers only what InitHal allocates.
        if (c.failTag != 0) pool.FailNthAllocationOfTag(c.failTag, c.failNth);
        EXPECT_EQ(InitHal(), c.expected);
        pool.ClearInjectedFailures();
        EXPECT_EQ(hal->GetNodeCount(), 0u);
        IAudioNode* node = &*nodes.front();
        // After a failed initialization the answer is STATUS_UNSUCCESSFUL even for index 0; an
        // index past the end of a working list gives STATUS_INVALID_PARAMETER instead.
        EXPECT_EQ(hal->GetNode(0, &node), STATUS_UNSUCCESSFUL);
        EXPECT_EQ(node, nullptr);
        for (SpyNode* spy : nodes) EXPECT_EQ(spy->GetReferenceCount(), 1);
        // Checked before the HAL is released: the failed initialization itself must have given the
        // name back.
        EXPECT_EQ(pool.Usage(pool_tags::kHalCallbackName).liveBlocks, 0u);
        hal->Release();
        hal = nullptr;
        for (SpyNode* spy : nodes) spy->Release();
        // The next case counts and walks this list, so released spies must not stay in it.
        nodes.clear();
    }
}

TEST_F(HalTest, TheBaseAloneDetectsNothing) {
    auto* base = new (NonPagedPool, kSpyTag) CAudioHal(nullptr);
    base->AddRef();
    EXPECT_EQ(base->Init(nullptr, nullptr, nullptr, nullptr), STATUS_NOT_IMPLEMENTED);
    KSCOMPONENTID id;
    EXPECT_EQ(base->GetComponentId(&id), STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(base->WaitReady(), STATUS_SUCCESS);
    base->Release();
}

// The name lasts as long as the HAL: a later HAL at the same address must
// not open the old object.
TEST_F(HalTest, CallbackObjectIsNamedByTheHalAddressAndReachesOnlyRegisteredRoutines) {
    MakeHal();
    ASSERT_EQ(InitHal(), STATUS_SUCCESS);
    const std::string name = base::FormatString("\\Callback\\AudioHalAddr%p", static_cast<CAudioHal*>(hal));
    // The address takes 16 characters, the full width of a 64-bit pointer with leading zeros.
    ASSERT_EQ(name.size(), std::string("\\Callback\\AudioHalAddr").size() + 16);
    const std::u16string wide(name.begin(), name.end());
    PCALLBACK_OBJECT object = kernel::FindCallbackObject(machine, wide);
    ASSERT_NE(object, nullptr);

    EXPECT_EQ(NotificationsWhileRegistered(hal, object), 1);
    EXPECT_EQ(hal->RegisterCallback(nullptr, nullptr, nullptr), STATUS_UNSUCCESSFUL);
    hal->Release();
    hal = nullptr;
    EXPECT_EQ(kernel::FindCallbackObject(machine, wide), nullptr);
}

TEST_F(HalTest, FindNodeByIdTakesTheLastMatch) {
    MakeHal();
    IAudioNode* found = nullptr;
    EXPECT_EQ(hal->FindNodeById(1, &found), STATUS_UNSUCCESSFUL);
    AddSpy({.id = 4});
    AddSpy({.id = 9});
    SpyNode* later = AddSpy({.id = 4});
    ASSERT_EQ(InitHal(), STATUS_SUCCESS);
    EXPECT_EQ(hal->FindNodeById(4, &found), STATUS_SUCCESS);
    EXPECT_EQ(found, static_cast<IAudioNode*>(later));
    // One reference is the test's and one the list's; the lookup adds none, so the caller must not
    // release what it found.
    EXPECT_EQ(later->GetReferenceCount(), 2);
    EXPECT_EQ(hal->FindNodeById(5, &found), STATUS_UNSUCCESSFUL);
    // The earlier match was still in the variable, so a failed lookup overwrites it with null.
    EXPECT_EQ(found, nullptr);
}

TEST_F(HalTest, ListGettersGiveNullOnFailureAndAddNoReference) {
    MakeHal();
    SpyNode* node = AddSpy({.id = 1});
    // The variable's own address serves as a non-null start value and is never dereferenced.
    IStreamEngine* engine = reinterpret_cast<IStreamEngine*>(&engine);
    EXPECT_EQ(hal->GetEngine(0, &engine), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(engine, nullptr);
    EXPECT_EQ(hal->GetNodeCount(), 0u);
    ASSERT_EQ(InitHal(), STATUS_SUCCESS);

    IAudioNode* got = nullptr;
    EXPECT_EQ(hal->GetNode(0, &got), STATUS_SUCCESS);
    EXPECT_EQ(got, static_cast<IAudioNode*>(node));
    EXPECT_EQ(node->GetReferenceCount(), 2);
    EXPECT_EQ(hal->GetNode(1, &got), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(got, nullptr);
    // The engine list exists now but is empty, so index 0 is already out of range, whereas before
    // InitHal the same call gave STATUS_UNSUCCESSFUL.
    EXPECT_EQ(hal->GetEngine(0, &engine), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(engine, nullptr);
    EXPECT_EQ(hal->AddNode(nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(hal->AddEngine(nullptr), STATUS_INVALID_PARAMETER);

    // Start and Stop reach every node whatever each answers.
    EXPECT_EQ(hal->Start(), STATUS_SUCCESS);
    EXPECT_EQ(hal->Stop(), STATUS_SUCCESS);
    EXPECT_EQ(log.back(), "1.Stop");
}

TEST_F(HalTest, EngineInformationIsCopiedWhateverTheArguments) {
    MakeHal();
    const EngineInfo stored{.featureMask = 0x3E087, .secondValue = 12, .flags = kEngineInfoAsioCapable};
    hal->SetEngineInfo(stored);
    EngineInfo copy{};
    EXPECT_EQ(hal->GetEngineInfoByIndex(7, &copy), STATUS_SUCCESS);
    EXPECT_EQ(std::memcmp(&copy, &stored, sizeof(EngineInfo)), 0);
    // Cleared so that the second comparison cannot pass on bytes left by the first call.
    copy = {};
    EXPECT_EQ(hal->GetEngineInfo(1, 3, &copy), STATUS_SUCCESS);
    EXPECT_EQ(std::memcmp(&copy, &stored, sizeof(EngineInfo)), 0);
    EXPECT_EQ(hal->GetEngineInfoByIndex(0, nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(hal->GetEngineInfo(0, 0, nullptr), STATUS_INVALID_PARAMETER);
}

// SurpriseRemovalOK is bit 9 of the capability bits, which follow Size and
// Version; nothing else changes.
TEST_F(HalTest, DeviceCapabilitiesAllowSurpriseRemoval) {
    MakeHal();
    DEVICE_CAPABILITIES capabilities;
    std::memset(&capabilities, 0, sizeof(capabilities));
    capabilities.Size = sizeof(capabilities);
    // A marker in a field behind the capability bits, to catch a write that goes too far.
    capabilities.UINumber = 0xFFFFFFFF;
    EXPECT_EQ(hal->QueryDeviceCapabilities(&capabilities), STATUS_SUCCESS);
    ULONG bits = 0;
    // Size and Version take two bytes each, which puts the bits at offset 4. Comparing the whole
    // word with 1 << 9, or 0x200, also shows that the other 31 bits stayed zero.
    std::memcpy(&bits, reinterpret_cast<const BYTE*>(&capabilities) + 4, sizeof(bits));
    EXPECT_EQ(bits, 1u << 9);
    EXPECT_EQ(capabilities.UINumber, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace adapter_test
