/*
 * Drives the adapter's pool tags, default method bodies, pointer list, object base and mutex
 * against a simulated kernel machine. The fixture tests share one pattern: the machine is entered
 * before the test body, blocks are drawn from its pool under known tags, and the pool ledger must
 * report no leak once the body's locals are gone. List tests compare contents, links and counts
 * after each change. Object tests follow reference counts from creation to destruction, first for
 * an object on its own and then for one that is part of an outer object. Mutex tests use a second
 * thread to see whether the lock is really held or free.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

#include "driver/adapter/default_bodies.h"
#include "driver/adapter/driver_object.h"
#include "driver/adapter/kernel_mutex.h"
#include "driver/adapter/pool_tags.h"
#include "driver/adapter/ptr_list.h"
#include "platform/kernel/machine.h"

namespace {

// The members are built in declaration order, so the machine exists before the scope enters it and
// before the ledger is fetched from it. They are destroyed in reverse, so the scope is left before
// the machine goes. Keep machine_ first.
class DriverBase : public ::testing::Test {
protected:
    // Runs after the test body has returned, so a list or mutex declared in the body has already
    // been destroyed and its blocks count as leaks if they are still live.
    void TearDown() override { EXPECT_EQ(pool_.LeakReport(), ""); }
    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    kernel::PoolLedger& pool_ = machine_.Get<kernel::PoolLedger>();
};

// On a little-endian machine the lowest byte comes first in memory: 0x0073694C is stored as 4C 69
// 73 00, which spells the tag in reading order although the number looks reversed.
TEST(PoolTags, BytesInMemoryOrder) {
    EXPECT_EQ(pool_tags::kPtrListNode, 0x0073694Cu);  // 'L' 'i' 's' 0
    EXPECT_EQ(pool_tags::kIniBuffers, 0x494E4920u);   // ' ' 'I' 'N' 'I'
    EXPECT_EQ(pool_tags::kRegistryValue, 0x70656C68u);
    EXPECT_EQ(pool_tags::kStringDescriptor, 0x20727473u);
}

// The bodies accept arguments of mixed types and ignore them. ReturnZero takes its result type
// from the template argument, so the same zero comes back as a status, a null pointer or false.
TEST(DefaultBodies, AnswerWhateverTheArguments) {
    EXPECT_EQ(NotImplemented(1, nullptr, 2.0), STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(ReturnZero(7u), STATUS_SUCCESS);
    EXPECT_EQ(ReturnZero<PVOID>(), nullptr);
    EXPECT_FALSE(ReturnZero<bool>(true));
}

// ----- CPtrList -----

using PtrList = DriverBase;

// Only the addresses of these elements matter: the lists store the pointers, and the tests compare
// them without reading the integers.
int g_items[8];

// Walks from the head with GetNext, which hands out the data and moves the position on until it
// returns false. An empty list has a null head position and gives an empty vector. The walk goes
// forward, so previous links need their own check.
std::vector<int*> Contents(const CPtrList& list) {
    std::vector<int*> out;
    POSITION position = list.GetHeadPosition();
    PVOID data = nullptr;
    while (list.GetNext(&position, &data)) out.push_back(static_cast<int*>(data));
    return out;
}

TEST_F(PtrList, AddsAndInsertsInOrder) {
    CPtrList list;
    EXPECT_TRUE(list.IsEmpty());
    POSITION second = list.AddTail(&g_items[1]);
    ASSERT_NE(second, nullptr);
    list.AddHead(&g_items[0]);
    list.AddTail(&g_items[3]);
    // At this point the list holds items 0, 1 and 3, so two steps from the head reach the node of
    // item 3, and inserting before it puts item 2 in third place.
    list.InsertBefore(list.GetHeadPosition()->next->next, &g_items[2]);
    EXPECT_EQ(Contents(list), (std::vector<int*>{&g_items[0], &g_items[1], &g_items[2], &g_items[3]}));
    EXPECT_EQ(list.GetCount(), 4);
    // Each element costs one pool block under the node tag, so four elements mean four live
    // blocks.
    EXPECT_EQ(pool_.Usage(pool_tags::kPtrListNode).liveBlocks, 4u);
}

// Inserting before the head has to move the head pointer as well as the links. The list goes from
// {1} to {0, 1}, and the null position then puts item 5 in front: {5, 0, 1}.
TEST_F(PtrList, InsertBeforeTheHeadOrNullIsAddHead) {
    CPtrList list;
    list.AddTail(&g_items[1]);
    POSITION head = list.InsertBefore(list.GetHeadPosition(), &g_items[0]);
    EXPECT_EQ(head, list.GetHeadPosition());
    list.InsertBefore(nullptr, &g_items[5]);
    EXPECT_EQ(Contents(list), (std::vector<int*>{&g_items[5], &g_items[0], &g_items[1]}));
    // Both directions stay linked.
    POSITION last = list.GetHeadPosition()->next->next;
    // Contents follows the next links alone, so this walks back from item 1 over item 0 to item 5.
    EXPECT_EQ(last->previous->previous, list.GetHeadPosition());
}

// GetAt returns 1 and fills the output when the index is below the count, and otherwise returns 0
// and leaves the output as it was. The output is preset to item 7, which is never put in this
// list, so a stray write would show.
TEST_F(PtrList, GetAtBounds) {
    CPtrList list;
    PVOID out = &g_items[7];
    EXPECT_EQ(list.GetAt(0, &out), 0);
    list.AddTail(&g_items[0]);
    list.AddTail(&g_items[1]);
    EXPECT_EQ(list.GetAt(1, &out), 1);
    EXPECT_EQ(out, &g_items[1]);
    out = &g_items[7];
    EXPECT_EQ(list.GetAt(2, &out), 0);  // index == count
    EXPECT_EQ(out, &g_items[7]);
    // Read as a signed number this index is -1, which a signed comparison would accept as below
    // the count of 2.
    EXPECT_EQ(list.GetAt(0xFFFFFFFF, &out), 0);
    EXPECT_EQ(out, &g_items[7]);
}

TEST_F(PtrList, Removal) {
    CPtrList list;
    PVOID out = nullptr;
    EXPECT_EQ(list.RemoveHead(&out), 0);
    EXPECT_EQ(list.RemoveTail(&out), 0);
    POSITION only = list.AddTail(&g_items[0]);
    // With no place to put the data the removal is refused and the element stays, so the count is
    // still 1 afterwards.
    EXPECT_EQ(list.RemoveHead(nullptr), 0);
    EXPECT_EQ(list.RemoveTail(nullptr), 0);
    EXPECT_EQ(list.GetCount(), 1);
    list.RemoveAt(only);
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
    EXPECT_EQ(list.GetCount(), 0);
    // The tail is fixed too: a later AddTail is the only element.
    list.AddTail(&g_items[2]);
    POSITION middle = list.AddTail(&g_items[3]);
    POSITION last = list.AddTail(&g_items[4]);
    // Removing the last node must move the tail back to the node of item 3, or the next AddTail
    // would link onto a freed node. The contents go {2, 3, 4}, {2, 3}, {2, 3, 5}, and then {2, 5}
    // once the middle node is removed.
    list.RemoveAt(last);
    list.AddTail(&g_items[5]);
    list.RemoveAt(middle);
    EXPECT_EQ(Contents(list), (std::vector<int*>{&g_items[2], &g_items[5]}));
    EXPECT_EQ(list.RemoveHead(&out), 1);
    EXPECT_EQ(out, &g_items[2]);
    EXPECT_EQ(list.GetCount(), 1);
    // The tail's removal fixes the links both ways.
    list.AddHead(&g_items[1]);
    // The list is {1, 5} here. Taking item 5 off the end makes item 1 both head and tail, and item
    // 6 must then be linked behind it.
    EXPECT_EQ(list.RemoveTail(&out), 1);
    EXPECT_EQ(out, &g_items[5]);
    list.AddTail(&g_items[6]);
    EXPECT_EQ(Contents(list), (std::vector<int*>{&g_items[1], &g_items[6]}));
    EXPECT_EQ(list.RemoveTail(&out), 1);
    EXPECT_EQ(list.RemoveTail(&out), 1);
    EXPECT_EQ(out, &g_items[1]);
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(PtrList, FailedNodeAllocationLeavesTheListUnchanged) {
    CPtrList list;
    list.AddTail(&g_items[0]);
    // From here each node allocation fails until the failures are cleared. All three ways to
    // insert must return null without touching the head, the links or the count.
    pool_.FailEveryAllocationOfTag(pool_tags::kPtrListNode);
    EXPECT_EQ(list.AddHead(&g_items[1]), nullptr);
    EXPECT_EQ(list.AddTail(&g_items[1]), nullptr);
    EXPECT_EQ(list.InsertBefore(list.GetHeadPosition(), &g_items[1]), nullptr);
    pool_.ClearInjectedFailures();
    EXPECT_EQ(Contents(list), (std::vector<int*>{&g_items[0]}));
    EXPECT_EQ(list.GetCount(), 1);
}

// The list object has a tag of its own, so its block is counted apart from the nodes, whose
// release TearDown checks. The data pointers refer to global integers, which deleting the list
// must not try to free.
TEST_F(PtrList, ListObjectFromPoolFreesItsNodesNotItsData) {
    constexpr ULONG kTag = kernel::PoolTag("SelT");
    CPtrList* list = new (NonPagedPool, kTag) CPtrList;
    ASSERT_NE(list, nullptr);
    list->AddTail(&g_items[0]);
    list->AddTail(&g_items[1]);
    delete list;
    EXPECT_EQ(pool_.Usage(kTag).liveBlocks, 0u);
    pool_.FailEveryAllocationOfTag(kTag);
    // The class's operator new reports failure by returning null, so the constructor is skipped
    // and the whole expression is null.
    EXPECT_EQ(new (NonPagedPool, kTag) CPtrList, nullptr);
    pool_.ClearInjectedFailures();
}

// ----- The object base -----

constexpr GUID IID_ITestFirst = base::GuidFromText("{11111111-2222-3333-4444-555555555555}");
constexpr GUID IID_ITestSecond = base::GuidFromText("{66666666-2222-3333-4444-555555555555}");
// No table in these tests lists this identifier, so asking for it takes the path of an unknown
// interface.
constexpr GUID IID_INobodyAnswers = base::GuidFromText("{77777777-2222-3333-4444-555555555555}");

struct ITestFirst : IUnknown {
    STDMETHOD_(ULONG, First)() = 0;
};
struct ITestSecond : IUnknown {
    STDMETHOD_(ULONG, Second)() = 0;
};

// Outlives a single test, so a test that relies on it sets it back to zero first.
int g_destroyed = 0;
constexpr ULONG kTestTag = kernel::PoolTag("Test");

// Both interfaces bring their own IUnknown part, so a plain conversion to IUnknown would be
// ambiguous. Calls through either interface go to the outer unknown, while the non-delegating
// methods work on the object's own count.
class CTwoInterfaces : public CUnknown, public ITestFirst, public ITestSecond {
public:
    explicit CTwoInterfaces(PUNKNOWN outer) : CUnknown(outer) {}
    ~CTwoInterfaces() override { ++g_destroyed; }
    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override {
        // IUnknown is answered with the ITestFirst pointer, so the object shows one fixed
        // identity. ITestSecond is a different part of the object at another address, hence the
        // separate cast for each entry.
        const NTSTATUS status =
            AnswerFromTable(iid, object,
                            {{&IID_IUnknown, static_cast<ITestFirst*>(this)},
                             {&IID_ITestFirst, static_cast<ITestFirst*>(this)},
                             {&IID_ITestSecond, static_cast<ITestSecond*>(this)}});
        return status;
    }
    ULONG First() override { return untouched_; }
    // Adding 2 tells this method apart from First: in zeroed memory they return 2 and 0.
    ULONG Second() override { return untouched_ + 2; }

    ULONG untouched_;  // never set: the class new zero-fills
};

// An outer object that counts what reaches it and answers nothing itself.
class SpyOuter : public IUnknown {
public:
    // The query must go to the part's non-delegating unknown. An ordinary interface pointer of the
    // part would send it straight back here without end.
    NTSTATUS QueryInterface(REFIID iid, PVOID* object) override {
        ++queries;
        return inner->QueryInterface(iid, object);
    }
    // The count is only recorded. The object lives on the test's stack, so reaching zero deletes
    // nothing.
    ULONG AddRef() override { return static_cast<ULONG>(++references); }
    ULONG Release() override { return static_cast<ULONG>(--references); }
    PUNKNOWN inner = nullptr;
    int queries = 0;
    int references = 1;
};

using ObjectBase = DriverBase;

// A new object starts at zero references, so the first AddRef returns 1. The two successful
// queries raise the count to 3, and the releases bring it through 2 and 1 to 0, where the object
// destroys itself.
TEST_F(ObjectBase, AloneEveryInterfaceSharesOneCount) {
    g_destroyed = 0;
    pool_.FailNthAllocationOfTag(kTestTag, 2);  // the second object only: its memory stays patterned if missed
    auto* object = new (NonPagedPool, kTestTag) CTwoInterfaces(nullptr);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(new (NonPagedPool, kTestTag) CTwoInterfaces(nullptr), nullptr);
    EXPECT_EQ(object->First(), 0u);
    PUNKNOWN unknown = object->NonDelegatingUnknown();
    EXPECT_EQ(unknown->AddRef(), 1u);

    PVOID first = nullptr;
    PVOID second = nullptr;
    ASSERT_EQ(unknown->QueryInterface(IID_ITestFirst, &first), STATUS_SUCCESS);
    ASSERT_EQ(static_cast<ITestFirst*>(first)->QueryInterface(IID_ITestSecond, &second), STATUS_SUCCESS);
    EXPECT_EQ(static_cast<ITestSecond*>(second)->Second(), 2u);
    EXPECT_EQ(object->GetReferenceCount(), 3);

    // Starts as a non-null pointer, so finding null afterwards proves that the failed query
    // cleared it.
    PVOID missing = &first;
    EXPECT_EQ(static_cast<ITestSecond*>(second)->QueryInterface(IID_INobodyAnswers, &missing),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(missing, nullptr);
    // A null output pointer is refused before a reference is taken; the releases below would
    // otherwise not end at zero.
    EXPECT_EQ(unknown->QueryInterface(IID_ITestFirst, nullptr), STATUS_INVALID_PARAMETER);

    EXPECT_EQ(static_cast<ITestFirst*>(first)->Release(), 2u);
    EXPECT_EQ(static_cast<ITestSecond*>(second)->Release(), 1u);
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_EQ(unknown->Release(), 0u);
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(ObjectBase, AggregatedEveryInterfaceCountsOnTheOuter) {
    g_destroyed = 0;
    SpyOuter outer;
    auto* object = new (NonPagedPool, kTestTag) CTwoInterfaces(&outer);
    ASSERT_NE(object, nullptr);
    PUNKNOWN inner = object->NonDelegatingUnknown();
    inner->AddRef();  // the outer's one reference to its part
    outer.inner = inner;
    EXPECT_EQ(object->GetOuterUnknown(), &outer);

    PVOID first = nullptr;
    // The query is made on the inner unknown, so it does not count as one of the outer's queries.
    // The returned interface takes its reference through the outer, which goes from 1 to 2 while
    // the object stays at 1.
    ASSERT_EQ(inner->QueryInterface(IID_ITestFirst, &first), STATUS_SUCCESS);
    EXPECT_EQ(outer.references, 2);  // the interface's reference went to the outer
    EXPECT_EQ(object->GetReferenceCount(), 1);

    // Any interface's lookup goes through the outer.
    PVOID second = nullptr;
    ASSERT_EQ(static_cast<ITestFirst*>(first)->QueryInterface(IID_ITestSecond, &second), STATUS_SUCCESS);
    EXPECT_EQ(outer.queries, 1);
    EXPECT_EQ(outer.references, 3);
    PVOID missing = &first;
    // A failed lookup passes through the outer as well but adds no reference: the outer stays at
    // 3, and the two releases below return it to 1.
    EXPECT_EQ(static_cast<ITestSecond*>(second)->QueryInterface(IID_INobodyAnswers, &missing),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(missing, nullptr);
    static_cast<ITestSecond*>(second)->Release();
    static_cast<ITestFirst*>(first)->Release();
    EXPECT_EQ(outer.references, 1);
    EXPECT_EQ(object->GetReferenceCount(), 1);
    EXPECT_EQ(g_destroyed, 0);

    // The base answers IUnknown with the non-delegating unknown.
    PVOID base = nullptr;
    // The qualified call bypasses the override and its table. The base's answer adds a reference
    // to the object itself, raising its count from 1 to 2, which is why two releases follow.
    ASSERT_EQ(object->CUnknown::NonDelegatingQueryInterface(IID_IUnknown, &base), STATUS_SUCCESS);
    EXPECT_EQ(base, inner);
    EXPECT_EQ(inner->Release(), 1u);
    EXPECT_EQ(inner->Release(), 0u);
    EXPECT_EQ(g_destroyed, 1);
}

// ----- CKernelMutex -----

using KernelMutex = DriverBase;

TEST_F(KernelMutex, OwnerReentersAndOthersCannotTake) {
    CKernelMutex mutex;
    EXPECT_TRUE(mutex.Acquire());
    EXPECT_TRUE(mutex.TryAcquire());  // the owner re-enters
    EXPECT_TRUE(mutex.Acquire());

    // Starts at -1, so a thread that never stored a result cannot be mistaken for one that was
    // refused.
    std::atomic<int> otherGot{-1};
    std::thread other([&] {
        kernel::MachineScope inMachine(machine_);
        otherGot = mutex.TryAcquire() ? 1 : 0;
    });
    other.join();
    EXPECT_EQ(otherGot, 0);

    // The three levels are given back in reverse order, each by the counterpart of the call that
    // took it. The mutex is free for another thread after the last of them.
    EXPECT_TRUE(mutex.Release());
    EXPECT_TRUE(mutex.ReleaseAfterTry());
    EXPECT_TRUE(mutex.Release());
    std::thread free([&] {
        kernel::MachineScope inMachine(machine_);
        otherGot = mutex.TryAcquire() ? 1 : 0;
        // The thread that took the mutex has to give it back itself before it ends.
        if (otherGot == 1) mutex.ReleaseAfterTry();
    });
    free.join();
    EXPECT_EQ(otherGot, 1);
}

// Both calls return false and leave the mutex unowned. The second thread proves this, because the
// owner could re-enter and would succeed either way.
TEST_F(KernelMutex, RaisedIrqlVariantsDoNothing) {
    CKernelMutex mutex;
    EXPECT_FALSE(mutex.AcquireAtRaisedIrql());
    EXPECT_FALSE(mutex.ReleaseAtRaisedIrql());
    EXPECT_EQ(mutex.Reserved7(), 0u);
    EXPECT_EQ(mutex.Reserved8(), 0u);
    // Still free: another thread takes it at once.
    std::atomic<bool> got{false};
    std::thread other([&] {
        kernel::MachineScope inMachine(machine_);
        got = mutex.TryAcquire();
        if (got) mutex.ReleaseAfterTry();
    });
    other.join();
    EXPECT_TRUE(got);
}

}  // namespace
