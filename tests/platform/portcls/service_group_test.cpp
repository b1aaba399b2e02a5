// Delayed service: it runs once its delay has passed, on the DPC path at
// DISPATCH_LEVEL (never inside the request); a later request replaces a
// pending one and a cancel drops it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/kernel/clock.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/portcls/ks_guids.h"
#include "platform/portcls/unknown_base.h"

namespace portcls {
namespace {

using std::chrono::milliseconds;

// Counts the service calls it gets and notes whether they came at DISPATCH_LEVEL. It lives as a
// fixture member and not on the heap, so the group must have given back its references before the
// fixture goes.
class CountingSink final : public UnknownBase, public IServiceSink {
public:
    PORTCLS_IUNKNOWN_METHODS
    NTSTATUS QueryInterfaceImpl(REFIID iid, PVOID* object) {
        return FindInterface(iid, object, {{&IID_IUnknown, this}, {&IID_IServiceSink, this}});
    }
    void RequestService() override {
        // Latched: one call at another IRQL leaves it false for good. It starts true, so it tells
        // something only once services is above zero.
        atDispatch = atDispatch && KeGetCurrentIrql() == DISPATCH_LEVEL;
        ++services;
    }
    std::atomic<int> services{0};
    std::atomic<bool> atDispatch{true};
};

class DelayedServiceTest : public ::testing::Test {
protected:
    DelayedServiceTest() {
        EXPECT_EQ(PcNewServiceGroup(&group, nullptr), STATUS_SUCCESS);
        EXPECT_EQ(group->AddMember(&sink), STATUS_SUCCESS);
        // Has to come before a RequestDelayedService, which otherwise ends the process, as the
        // death test below shows.
        group->SupportDelayedService();
    }
    ~DelayedServiceTest() override {
        // The group lets go of the sink here, so only the sink's own first reference is left to
        // count.
        group->RemoveMember(&sink);
        group->Release();
        EXPECT_EQ(sink.References(), 1);
    }
    // A negative due time is relative to now, a positive one absolute. 10 ms becomes minus 10
    // times kTicksPerMillisecond, cast because the parameter is unsigned.
    static ULONGLONG After(milliseconds delay) {
        return static_cast<ULONGLONG>(-static_cast<LONGLONG>(delay.count()) * kernel::kTicksPerMillisecond);
    }

    // Members are built in this order, so the machine is current before the constructor body
    // creates the group.
    kernel::Machine machine;
    kernel::MachineScope scope{machine};
    kernel::Clock& clock = machine.Get<kernel::Clock>();
    CountingSink sink;
    PSERVICEGROUP group = nullptr;
};

TEST_F(DelayedServiceTest, RunsOnTheDpcPathOnceItsDelayHasPassed) {
    group->RequestDelayedService(After(milliseconds(10)));
    EXPECT_EQ(sink.services, 0) << "not inside the request";
    clock.Advance(milliseconds(9));
    EXPECT_EQ(sink.services, 0);
    clock.Advance(milliseconds(1));
    EXPECT_EQ(sink.services, 1);
    EXPECT_TRUE(sink.atDispatch);
}

TEST_F(DelayedServiceTest, ALaterRequestReplacesAndACancelDrops) {
    // Due at 10 ms, then replaced at 5 ms by one due at 15 ms: nothing has run at 14 ms, and one
    // service runs at 15 ms.
    group->RequestDelayedService(After(milliseconds(10)));
    clock.Advance(milliseconds(5));
    group->RequestDelayedService(After(milliseconds(10)));
    clock.Advance(milliseconds(9));
    EXPECT_EQ(sink.services, 0) << "the first request was replaced";
    clock.Advance(milliseconds(1));
    EXPECT_EQ(sink.services, 1);

    group->RequestDelayedService(After(milliseconds(10)));
    group->CancelDelayedService();
    clock.Advance(milliseconds(50));
    EXPECT_EQ(sink.services, 1);
}

TEST(DelayedServiceDeathTest, NeedsSupportFirst) {
    // This style runs the test again from its start in a fresh child process instead of only
    // forking.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    kernel::Machine machine;
    kernel::MachineScope scope(machine);
    PSERVICEGROUP group = nullptr;
    ASSERT_EQ(PcNewServiceGroup(&group, nullptr), STATUS_SUCCESS);
    EXPECT_DEATH(group->RequestDelayedService(0), "RequestDelayedService without SupportDelayedService");
    group->Release();
}

}  // namespace
}  // namespace portcls
