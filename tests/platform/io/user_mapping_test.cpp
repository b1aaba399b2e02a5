// User views of driver memory as Windows keeps them: a view that cannot be
// made raises (a guarded call answers the status), and a view is unmapped
// only in the process it was mapped into; a thread attached to a process
// sees that process until it detaches.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/io/mdl.h"
#include "platform/io/object_manager.h"
#include "platform/io/user_io.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/structured_exception.h"

namespace io {
namespace {

constexpr ULONG kUserViewTestTag = kernel::PoolTag("UVtt");

class UserMappingTest : public ::testing::Test {
protected:
    UserMappingTest() {
        block_ = ExAllocatePoolWithTag(NonPagedPool, 256, kUserViewTestTag);
        mdl_ = IoAllocateMdl(block_, 256, FALSE, FALSE, nullptr);
        MmBuildMdlForNonPagedPool(mdl_);
    }
    ~UserMappingTest() override {
        IoFreeMdl(mdl_);
        ExFreePoolWithTag(block_, kUserViewTestTag);
        EXPECT_EQ(machine_.Get<MappingLedger>().Count(), 0u);
        EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
    }
    // The guarded user mapping: the raised status, and the address when none was raised.
    NTSTATUS MapGuarded(PVOID* address) {
        *address = nullptr;
        return SehTry([&] { *address = MmMapLockedPagesSpecifyCache(mdl_, UserMode, MmCached, nullptr, FALSE,
                                                                     HighPagePriority); });
    }

    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    PVOID block_ = nullptr;
    PMDL mdl_ = nullptr;
};

TEST_F(UserMappingTest, AttachingMakesTheProcessCurrentUntilTheDetach) {
    UserProcess first(machine_);
    UserProcess second(machine_);
    EXPECT_EQ(IoGetCurrentProcess(), nullptr);
    KAPC_STATE outer{};
    KeStackAttachProcess(reinterpret_cast<PEPROCESS>(&first), &outer);
    EXPECT_EQ(IoGetCurrentProcess(), reinterpret_cast<PEPROCESS>(&first));
    KAPC_STATE inner{};
    KeStackAttachProcess(reinterpret_cast<PEPROCESS>(&second), &inner);
    EXPECT_EQ(IoGetCurrentProcess(), reinterpret_cast<PEPROCESS>(&second));
    KeUnstackDetachProcess(&inner);
    EXPECT_EQ(IoGetCurrentProcess(), reinterpret_cast<PEPROCESS>(&first));
    KeUnstackDetachProcess(&outer);
    EXPECT_EQ(IoGetCurrentProcess(), nullptr);
}

// No process to map into, or a failure of the view itself: the call raises
// STATUS_INSUFFICIENT_RESOURCES rather than return null, and maps nothing.
TEST_F(UserMappingTest, AUserViewThatCannotBeMadeRaises) {
    PVOID address = nullptr;
    EXPECT_EQ(MapGuarded(&address), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(address, nullptr);
    UserProcess process(machine_);
    KAPC_STATE attached{};
    KeStackAttachProcess(reinterpret_cast<PEPROCESS>(&process), &attached);
    machine_.Get<MappingLedger>().FailNthUserMapping(2);
    ASSERT_EQ(MapGuarded(&address), STATUS_SUCCESS);
    ASSERT_EQ(address, block_);
    MmUnmapLockedPages(address, mdl_);
    EXPECT_EQ(MapGuarded(&address), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(machine_.Get<MappingLedger>().Count(), 0u);
    ASSERT_EQ(MapGuarded(&address), STATUS_SUCCESS);
    EXPECT_EQ(machine_.Get<MappingLedger>().Of(&process).size(), 1u);
    MmUnmapLockedPages(address, mdl_);
    KeUnstackDetachProcess(&attached);
}

using UserMappingDeathTest = UserMappingTest;

// Unmapped from another process, or from none, the unmap would hit another
// address space: the machine stops and says so.
TEST_F(UserMappingDeathTest, AViewUnmappedOutsideItsProcessStopsTheMachine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    enum class Where { NoProcess, AnotherProcess };
    for (Where where : {Where::NoProcess, Where::AnotherProcess}) {
        SCOPED_TRACE(where == Where::NoProcess ? "no process" : "another process");
        EXPECT_DEATH(
            {
                UserProcess owner(machine_);
                UserProcess other(machine_);
                KAPC_STATE attached{};
                KeStackAttachProcess(reinterpret_cast<PEPROCESS>(&owner), &attached);
                PVOID address = nullptr;
                MapGuarded(&address);
                KeUnstackDetachProcess(&attached);
                if (where == Where::AnotherProcess) KeStackAttachProcess(reinterpret_cast<PEPROCESS>(&other), &attached);
                MmUnmapLockedPages(address, mdl_);
            },
            "outside the process it was mapped into");
    }
}

}  // namespace
}  // namespace io
