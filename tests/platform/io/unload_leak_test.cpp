// A driver that leaves a pool block behind when it unloads stops the
// machine, naming the block's tag and size, wherever in the driver the
// block was allocated: its entry, a dispatch routine, a DPC or a work item
// it set up, a thread it started. The same driver freeing its blocks
// passes, and so does a test that says it means to leak. So does every
// other kind of kernel object a driver makes and must give back: IRPs,
// MDLs, work items, handles, callback registrations, and dispatcher
// objects it keeps in pool.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/io/device_object.h"
#include "platform/io/device_registry.h"
#include "platform/io/irp.h"
#include "platform/io/mdl.h"
#include "platform/io/pnp_manager.h"
#include "platform/kernel/callback_object.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/file_system.h"
#include "platform/kernel/low_resources.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/rtl_string.h"
#include "platform/kernel/system_thread.h"
#include "platform/kernel/timer.h"
#include "platform/kernel/work_item.h"
#include "platform/kernel/zw_close.h"
#include "platform/kernel/zw_file.h"

namespace io {
namespace {

constexpr ULONG kLeakyTag = kernel::PoolTag("Leak");

enum class LeakingCode { Entry, Dispatch, Dpc, WorkItem, SystemThread };

struct LeakRow {
    const char* where;
    LeakingCode code;
    SIZE_T bytes;  // each row its own, so that the message shows which block it names
};

constexpr LeakRow kLeakRows[] = {
    {"driver entry", LeakingCode::Entry, 24},
    {"start-device dispatch", LeakingCode::Dispatch, 40},
    {"DPC queued by the driver", LeakingCode::Dpc, 56},
    {"work item queued by the driver", LeakingCode::WorkItem, 72},
    {"system thread started by the driver", LeakingCode::SystemThread, 88},
};

// A kind of object the driver makes as it starts and, done right, gives
// back as it unloads.
struct HeldRow {
    const char* kind;
    void (*make)(PDEVICE_OBJECT fdo, PDEVICE_OBJECT lower);
    void (*giveBack)();
    const char* message;  // what the unload of a driver that keeps it says
};

// One run's driver: which code allocates, and whether its unload frees;
// or (`held` set) which kind of object its start makes beside.
struct LeakyDriverRun {
    LeakRow row;
    bool freesAtUnload = false;
    PVOID block = nullptr;
    KDPC dpc;
    const HeldRow* held = nullptr;
};
LeakyDriverRun gLeakyRun;

void LeakyAllocate(LeakingCode code) {
    if (gLeakyRun.held == nullptr && gLeakyRun.row.code == code)
        gLeakyRun.block = ExAllocatePoolWithTag(NonPagedPoolNx, gLeakyRun.row.bytes, kLeakyTag);
}

VOID LeakyDpc(KDPC*, PVOID, PVOID, PVOID) { LeakyAllocate(LeakingCode::Dpc); }

VOID LeakyWorkItem(PDEVICE_OBJECT, PVOID context) {
    LeakyAllocate(LeakingCode::WorkItem);
    IoFreeWorkItem(static_cast<PIO_WORKITEM>(context));
}

VOID LeakyThread(PVOID) { LeakyAllocate(LeakingCode::SystemThread); }

void LeakyStarts(PDEVICE_OBJECT fdo, PDEVICE_OBJECT lower) {
    if (gLeakyRun.held != nullptr) {
        gLeakyRun.held->make(fdo, lower);
        return;
    }
    LeakyAllocate(LeakingCode::Dispatch);
    KeInitializeDpc(&gLeakyRun.dpc, &LeakyDpc, nullptr);
    KeInsertQueueDpc(&gLeakyRun.dpc, nullptr, nullptr);
    PIO_WORKITEM item = IoAllocateWorkItem(fdo);
    IoQueueWorkItem(item, &LeakyWorkItem, DelayedWorkQueue, item);
    HANDLE thread = nullptr;
    if (NT_SUCCESS(PsCreateSystemThread(&thread, 0, nullptr, nullptr, nullptr, &LeakyThread, nullptr)))
        ZwClose(thread);
}

NTSTATUS LeakyPnp(PDEVICE_OBJECT fdo, PIRP irp) {
    auto* lower = *static_cast<PDEVICE_OBJECT*>(fdo->DeviceExtension);
    const UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    if (minor == IRP_MN_START_DEVICE) LeakyStarts(fdo, lower);
    IoSkipCurrentIrpStackLocation(irp);
    const NTSTATUS status = IoCallDriver(lower, irp);
    if (minor == IRP_MN_REMOVE_DEVICE) {
        IoDetachDevice(lower);
        IoDeleteDevice(fdo);
    }
    return status;
}

NTSTATUS LeakyAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
    PDEVICE_OBJECT fdo = nullptr;
    const NTSTATUS status = IoCreateDevice(driver, sizeof(PDEVICE_OBJECT), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &fdo);
    if (!NT_SUCCESS(status)) return status;
    *static_cast<PDEVICE_OBJECT*>(fdo->DeviceExtension) = IoAttachDeviceToDeviceStack(fdo, pdo);
    fdo->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

VOID LeakyUnload(PDRIVER_OBJECT) {
    if (!gLeakyRun.freesAtUnload) return;
    if (gLeakyRun.held != nullptr) gLeakyRun.held->giveBack();
    if (gLeakyRun.block != nullptr) ExFreePoolWithTag(gLeakyRun.block, kLeakyTag);
}

NTSTATUS LeakyDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    LeakyAllocate(LeakingCode::Entry);
    driver->DriverExtension->AddDevice = &LeakyAddDevice;
    driver->MajorFunction[IRP_MJ_PNP] = &LeakyPnp;
    driver->DriverUnload = &LeakyUnload;
    return STATUS_SUCCESS;
}

enum class LeakIntent { Unplanned, SaidSo };

// The driver's life on `machine`: load, start, let what it queued run,
// then (`unload`) removal and unload.
void LiveLeakyDriver(kernel::Machine& machine, void (*unload)(PnpManager&, PDEVICE_OBJECT, PDRIVER_OBJECT)) {
    PnpManager& pnp = machine.Get<PnpManager>();
    PDEVICE_OBJECT pdo = pnp.CreateRootDevice(DeviceIdentity{.hardwareIds = {u"ROOT\\LEAKY"}});
    PDRIVER_OBJECT driver = nullptr;
    ASSERT_EQ(pnp.LoadDriver(u"leaky", &LeakyDriverEntry, &driver), STATUS_SUCCESS);
    ASSERT_EQ(pnp.StartDevice(pdo, driver), STATUS_SUCCESS);
    machine.Get<kernel::Clock>().Settle();
    unload(pnp, pdo, driver);
}

void RemoveAndUnload(PnpManager& pnp, PDEVICE_OBJECT pdo, PDRIVER_OBJECT driver) {
    pnp.SurpriseRemove(pdo);
    pnp.UnloadDriver(driver);
}

// The driver's whole life on one machine, with a pool block left or not.
void RunLeakyDriver(const LeakRow& row, bool freesAtUnload, LeakIntent intent) {
    gLeakyRun = LeakyDriverRun{.row = row, .freesAtUnload = freesAtUnload};
    kernel::Machine machine;
    kernel::MachineScope scope(machine);
    if (intent == LeakIntent::SaidSo) machine.Get<kernel::PoolLedger>().ExpectLeakAtUnload(kLeakyTag);
    LiveLeakyDriver(machine, [](PnpManager& pnp, PDEVICE_OBJECT pdo, PDRIVER_OBJECT driver) {
        ASSERT_NE(gLeakyRun.block, nullptr);
        RemoveAndUnload(pnp, pdo, driver);
    });
    const std::string left = freesAtUnload ? "" : "'Leak' 1 blocks " + std::to_string(row.bytes) + " bytes";
    EXPECT_EQ(machine.Get<kernel::PoolLedger>().LeakReport(), left);
    if (!freesAtUnload) ExFreePoolWithTag(gLeakyRun.block, kLeakyTag);
}

TEST(UnloadLeakTest, ADriverThatFreesItsBlocksUnloadsQuietly) {
    for (const LeakRow& row : kLeakRows) {
        SCOPED_TRACE(row.where);
        RunLeakyDriver(row, true, LeakIntent::Unplanned);
    }
}

TEST(UnloadLeakTest, ATestThatSaysItLeaksUnloadsWithTheBlockStillOut) {
    for (const LeakRow& row : kLeakRows) {
        SCOPED_TRACE(row.where);
        RunLeakyDriver(row, false, LeakIntent::SaidSo);
    }
}

TEST(UnloadLeakDeathTest, ABlockLeftBehindStopsTheMachineWithItsTagAndSize) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const LeakRow& row : kLeakRows) {
        SCOPED_TRACE(row.where);
        EXPECT_DEATH(RunLeakyDriver(row, false, LeakIntent::Unplanned),
                     "driver .Driver.leaky unloaded with 1 pool blocks it allocated still outstanding:\n  'Leak' " +
                         std::to_string(row.bytes) + " bytes at .*, allocated\n    by ");
    }
}

// What a driver holds beside its own pool blocks, one kind a row.
struct HeldObjects {
    PIRP irp = nullptr;
    PMDL mdl = nullptr;
    PIO_WORKITEM workItem = nullptr;
    PVOID block = nullptr;  // a dispatcher object's storage
    HANDLE handle = nullptr;
    PCALLBACK_OBJECT callback = nullptr;
    PVOID registration = nullptr;
};
HeldObjects gHeld;
UCHAR gHeldBuffer[64];

// Dispatcher objects a driver keeps in pool are pool blocks like any other.
struct TimerWithDpc {
    KTIMER timer;
    KDPC dpc;
};
template <typename Storage>
void MakeInPool(void (*initialize)(Storage*)) {
    auto* storage = static_cast<Storage*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(Storage), kLeakyTag));
    initialize(storage);
    gHeld.block = storage;
}
void FreeBlock() { ExFreePoolWithTag(gHeld.block, kLeakyTag); }
void CloseHandle() { ZwClose(gHeld.handle); }

VOID HeldCallback(PVOID, PVOID, PVOID) {}
VOID HeldThread(PVOID) {}

void OpenLogFile() {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"\\SystemRoot\\leaky.log");
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    IO_STATUS_BLOCK status{};
    ZwCreateFile(&gHeld.handle, GENERIC_WRITE, &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL, 0,
                 FILE_OVERWRITE_IF, FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
}

void RegisterCallback() {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"\\Callback\\LeakyProbe");
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    if (NT_SUCCESS(ExCreateCallback(&gHeld.callback, &attributes, TRUE, TRUE)))
        gHeld.registration = ExRegisterCallback(gHeld.callback, &HeldCallback, nullptr);
}

#define KERNEL_OBJECT_LEFT(kind) \
    "unloaded with 1 kernel objects it made still outstanding:\n  " kind " 0x[0-9a-f]+, made\n    by "
#define POOL_BLOCK_LEFT(tag) "unloaded with 1 pool blocks it allocated still outstanding:\n  '" tag "' [0-9]+ bytes at "

const HeldRow kHeldRows[] = {
    {"IRP", [](PDEVICE_OBJECT, PDEVICE_OBJECT) { gHeld.irp = IoAllocateIrp(2, FALSE); },
     [] { IoFreeIrp(gHeld.irp); }, KERNEL_OBJECT_LEFT("IRP")},
    {"MDL",
     [](PDEVICE_OBJECT, PDEVICE_OBJECT) {
         gHeld.mdl = IoAllocateMdl(gHeldBuffer, sizeof(gHeldBuffer), FALSE, FALSE, nullptr);
     },
     [] { IoFreeMdl(gHeld.mdl); }, KERNEL_OBJECT_LEFT("MDL")},
    {"registry key handle",
     [](PDEVICE_OBJECT, PDEVICE_OBJECT lower) {
         IoOpenDeviceRegistryKey(lower, PLUGPLAY_REGKEY_DRIVER, KEY_ALL_ACCESS, &gHeld.handle);
     },
     &CloseHandle, KERNEL_OBJECT_LEFT("registry key handle")},
    {"file handle", [](PDEVICE_OBJECT, PDEVICE_OBJECT) { OpenLogFile(); }, &CloseHandle,
     KERNEL_OBJECT_LEFT("file handle")},
    {"thread handle",
     [](PDEVICE_OBJECT, PDEVICE_OBJECT) {
         PsCreateSystemThread(&gHeld.handle, 0, nullptr, nullptr, nullptr, &HeldThread, nullptr);
     },
     &CloseHandle, KERNEL_OBJECT_LEFT("thread handle")},
    {"callback registration", [](PDEVICE_OBJECT, PDEVICE_OBJECT) { RegisterCallback(); },
     [] {
         ExUnregisterCallback(gHeld.registration);
         ObDereferenceObject(gHeld.callback);
     },
     KERNEL_OBJECT_LEFT("callback registration")},
    {"work item", [](PDEVICE_OBJECT fdo, PDEVICE_OBJECT) { gHeld.workItem = IoAllocateWorkItem(fdo); },
     [] { IoFreeWorkItem(gHeld.workItem); }, POOL_BLOCK_LEFT("IoWk")},
    {"event in pool",
     [](PDEVICE_OBJECT, PDEVICE_OBJECT) {
         MakeInPool<KEVENT>([](KEVENT* event) { KeInitializeEvent(event, NotificationEvent, FALSE); });
     },
     &FreeBlock, POOL_BLOCK_LEFT("Leak")},
    {"timer and its DPC in pool",
     [](PDEVICE_OBJECT, PDEVICE_OBJECT) {
         MakeInPool<TimerWithDpc>([](TimerWithDpc* both) {
             KeInitializeTimer(&both->timer);
             KeInitializeDpc(&both->dpc, [](KDPC*, PVOID, PVOID, PVOID) {}, nullptr);
         });
     },
     &FreeBlock, POOL_BLOCK_LEFT("Leak")},
};

#undef KERNEL_OBJECT_LEFT
#undef POOL_BLOCK_LEFT

// The driver's whole life with one kind of object held, on a machine whose
// files live in a folder of the test's own.
void RunHoldingDriver(const HeldRow& row, bool givesBackAtUnload) {
    gLeakyRun = LeakyDriverRun{.freesAtUnload = givesBackAtUnload, .held = &row};
    gHeld = HeldObjects{};
    kernel::Machine machine;
    kernel::MachineScope scope(machine);
    const std::filesystem::path root = std::filesystem::path(testing::TempDir()) / "unload_leak_root";
    std::filesystem::create_directories(root / "Windows");
    machine.Get<kernel::FileSystem>().SetRoot(root);
    LiveLeakyDriver(machine, &RemoveAndUnload);
}

TEST(UnloadLeakTest, ADriverThatGivesBackWhatItMadeUnloadsQuietly) {
    for (const HeldRow& row : kHeldRows) {
        SCOPED_TRACE(row.kind);
        RunHoldingDriver(row, true);
    }
}

TEST(UnloadLeakDeathTest, AnObjectLeftBehindStopsTheMachineNamingItsKind) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const HeldRow& row : kHeldRows) {
        SCOPED_TRACE(row.kind);
        EXPECT_DEATH(RunHoldingDriver(row, false), std::string("driver .Driver.leaky ") + row.message);
    }
}


// Under low resources a driver's allocations fail once its DriverEntry has
// returned, never before: pool (and so work items), IRPs and MDLs alike.
// Here every one fails after the start; each is listed, by kind.
struct LowResourcesTry {
    PVOID pool = nullptr;
    PIRP irp = nullptr;
    PMDL mdl = nullptr;
    PIO_WORKITEM workItem = nullptr;
};
LowResourcesTry gEntryTry;
UCHAR gMdlBytes[64];

LowResourcesTry TryEveryAllocation() {
    return LowResourcesTry{.pool = ExAllocatePoolWithTag(NonPagedPoolNx, 32, kLeakyTag),
                           .irp = IoAllocateIrp(2, FALSE),
                           .mdl = IoAllocateMdl(gMdlBytes, sizeof(gMdlBytes), FALSE, FALSE, nullptr),
                           .workItem = nullptr};
}

void FreeWhatWasGot(const LowResourcesTry& got) {
    if (got.pool != nullptr) ExFreePoolWithTag(got.pool, kLeakyTag);
    if (got.irp != nullptr) IoFreeIrp(got.irp);
    if (got.mdl != nullptr) IoFreeMdl(got.mdl);
    if (got.workItem != nullptr) IoFreeWorkItem(got.workItem);
}

NTSTATUS LowResourcesDriverEntry(PDRIVER_OBJECT, PUNICODE_STRING) {
    gEntryTry = TryEveryAllocation();
    FreeWhatWasGot(gEntryTry);
    return STATUS_SUCCESS;
}

TEST(LowResourcesTest, ADriversAllocationsFailOnlyOnceItHasStarted) {
    kernel::Machine machine;
    kernel::MachineScope scope(machine);
    kernel::LowResources& low = machine.Get<kernel::LowResources>();
    low.Enable(1, 1000);
    PnpManager& pnp = machine.Get<PnpManager>();
    PDEVICE_OBJECT pdo = pnp.CreateRootDevice(DeviceIdentity{.hardwareIds = {u"ROOT\\LOWRES"}});
    PDRIVER_OBJECT driver = nullptr;
    ASSERT_EQ(pnp.LoadDriver(u"lowres", &LowResourcesDriverEntry, &driver), STATUS_SUCCESS);
    EXPECT_NE(gEntryTry.pool, nullptr);
    EXPECT_NE(gEntryTry.irp, nullptr);
    EXPECT_NE(gEntryTry.mdl, nullptr);
    EXPECT_TRUE(low.Failures().empty());

    LowResourcesTry started;
    {
        kernel::PoolOwnerScope driverCode(driver);
        started = TryEveryAllocation();
        started.workItem = IoAllocateWorkItem(pdo);
    }
    EXPECT_EQ(started.pool, nullptr);
    EXPECT_EQ(started.irp, nullptr);
    EXPECT_EQ(started.mdl, nullptr);
    EXPECT_EQ(started.workItem, nullptr);
    FreeWhatWasGot(started);
    const std::vector<std::string> listed = low.Failures();
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_NE(listed[0].find("pool 'Leak' 32 bytes"), std::string::npos) << listed[0];
    EXPECT_NE(listed[1].find("IRP of 2 stack locations"), std::string::npos) << listed[1];
    EXPECT_NE(listed[2].find("MDL of 64 bytes"), std::string::npos) << listed[2];
    EXPECT_NE(listed[3].find("pool 'IoWk'"), std::string::npos) << listed[3];
    // The machine's own code goes on allocating.
    FreeWhatWasGot(TryEveryAllocation());
    EXPECT_EQ(low.Failures().size(), 4u);
    pnp.UnloadDriver(driver);
}

}  // namespace
}  // namespace io
