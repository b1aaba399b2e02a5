// A small function driver loaded by the PnP manager: it attaches to a root
// device, registers and enables a device interface, answers one buffered
// control code and goes away on removal. User mode opens it by class.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/io/device_interface.h"
#include "platform/io/device_object.h"
#include "platform/io/device_property.h"
#include "platform/io/irp.h"
#include "platform/io/object_manager.h"
#include "platform/io/pnp_manager.h"
#include "platform/io/user_io.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/rtl_string.h"
#include "platform/kernel/timer.h"
#include "platform/kernel/zw_registry.h"
#include "platform/io/device_registry.h"
#include "platform/io/mdl.h"
#include "platform/kernel/registry_tree.h"
#include "tests/fakes/first_call_gate.h"
#include "tests/fakes/machine_modes.h"

namespace io {
namespace {

using namespace std::string_literals;

constexpr GUID kToyInterface = base::GuidFromText("{5B2C9A10-3E4F-4D61-9A7B-1C2D3E4F5A6B}");
constexpr ULONG kIoctlReverse = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG kIoctlMap = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG kIoctlUnmap = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x802, METHOD_BUFFERED, FILE_ANY_ACCESS);
// Held until cancelled, the way a paused pin holds a stream buffer.
constexpr ULONG kIoctlHold = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x803, METHOD_NEITHER, FILE_ANY_ACCESS);
// Answer with the whole output length of the system buffer as they found it.
constexpr ULONG kIoctlPeek = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x804, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG kIoctlPeekRead = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x805, METHOD_BUFFERED, FILE_READ_ACCESS);
constexpr ULONG kIoctlPeekWrite = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x806, METHOD_BUFFERED, FILE_WRITE_ACCESS);
constexpr ULONG kIoctlPeekBoth =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x807, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);
constexpr ULONG kToyTag = kernel::PoolTag("Toy ");

struct ToyExtension {
    PDEVICE_OBJECT lower;
    PDEVICE_OBJECT pdo;
    UNICODE_STRING link;
    std::vector<std::u16string>* opened;
    std::vector<UCHAR>* minors;
    UCHAR* shared;  // mapped into the caller by kIoctlMap
    PMDL mdl;
    PVOID userAddress;
    PIRP held;    // by kIoctlHold
    KTIMER timer;  // ends a request held briefly
    KDPC dpc;
};

std::vector<std::u16string> gOpened;  // only touched by the test's own thread
std::vector<UCHAR> gMinors;
// Set: the next create pulls the device out before it fails, and notes the
// requests the stack had seen by then.
bool gPullOutDuringCreate = false;
std::vector<UCHAR> gMinorsDuringCreate;
// How kIoctlHold keeps its request.
// CancelledLater: the cancel routine leaves the completion to a timer 20 ms
// on; CancelledNever: it takes the request and never completes it.
enum class Hold { WithCancelRoutine, WithoutCancelRoutine, BrieflyWithoutCancelRoutine, CancelledLater, CancelledNever };
Hold gHold = Hold::WithCancelRoutine;
// What the toy saw end, in order: "ended" (a held request), "cleanup".
std::vector<std::string> gEnds;

NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS StopHere(PDEVICE_OBJECT, PIRP, PVOID context) {
    *static_cast<bool*>(context) = true;
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// The root bus completes at once, so the toy need not wait for it.
NTSTATUS ForwardAndWait(ToyExtension& toy, PIRP irp) {
    bool done = false;
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, &StopHere, &done, TRUE, TRUE, TRUE);
    IoCallDriver(toy.lower, irp);
    EXPECT_TRUE(done);
    return irp->IoStatus.Status;
}

NTSTATUS ToyPnp(PDEVICE_OBJECT device, PIRP irp) {
    auto& toy = *static_cast<ToyExtension*>(device->DeviceExtension);
    const UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    toy.minors->push_back(minor);
    switch (minor) {
    case IRP_MN_START_DEVICE: {
        NTSTATUS status = ForwardAndWait(toy, irp);
        if (NT_SUCCESS(status)) status = IoSetDeviceInterfaceState(&toy.link, TRUE);
        return Complete(irp, status);
    }
    case IRP_MN_SURPRISE_REMOVAL:
        IoSetDeviceInterfaceState(&toy.link, FALSE);
        irp->IoStatus.Status = STATUS_SUCCESS;
        IoSkipCurrentIrpStackLocation(irp);
        return IoCallDriver(toy.lower, irp);
    case IRP_MN_REMOVE_DEVICE: {
        irp->IoStatus.Status = STATUS_SUCCESS;
        IoSkipCurrentIrpStackLocation(irp);
        const NTSTATUS status = IoCallDriver(toy.lower, irp);
        RtlFreeUnicodeString(&toy.link);
        IoDetachDevice(toy.lower);
        IoDeleteDevice(device);
        return status;
    }
    default:
        IoSkipCurrentIrpStackLocation(irp);
        return IoCallDriver(toy.lower, irp);
    }
}

NTSTATUS ToyCreate(PDEVICE_OBJECT device, PIRP irp) {
    auto& toy = *static_cast<ToyExtension*>(device->DeviceExtension);
    const UNICODE_STRING& name = IoGetCurrentIrpStackLocation(irp)->FileObject->FileName;
    toy.opened->emplace_back(name.Buffer, name.Length / sizeof(WCHAR));
    if (gPullOutDuringCreate) {
        gPullOutDuringCreate = false;
        kernel::CurrentMachine().Get<PnpManager>().SurpriseRemove(toy.pdo);
        gMinorsDuringCreate = gMinors;
        return Complete(irp, STATUS_NO_SUCH_DEVICE);
    }
    return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS ToySucceed(PDEVICE_OBJECT, PIRP irp) { return Complete(irp, STATUS_SUCCESS); }

NTSTATUS ToyCleanup(PDEVICE_OBJECT, PIRP irp) {
    gEnds.push_back("cleanup");
    return Complete(irp, STATUS_SUCCESS);
}

// Reverses the input into the output; a too small output gets what fits and
// STATUS_BUFFER_OVERFLOW, an empty input STATUS_INVALID_PARAMETER.
// Maps 64 bytes of non-paged pool (or as many as a 4-byte input asks) into
// the calling process and returns the user address; kIoctlUnmap undoes it.
NTSTATUS ToyMapping(ToyExtension& toy, PIRP irp, ULONG code) {
    if (code == kIoctlUnmap) {
        if (toy.mdl == nullptr) return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
        MmUnmapLockedPages(toy.userAddress, toy.mdl);
        IoFreeMdl(toy.mdl);
        ExFreePoolWithTag(toy.shared, kToyTag);
        toy.mdl = nullptr;
        return Complete(irp, STATUS_SUCCESS);
    }
    if (toy.mdl != nullptr || IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength < 8)
        return Complete(irp, STATUS_INVALID_PARAMETER);
    ULONG bytes = 64;
    if (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.InputBufferLength >= sizeof(ULONG))
        std::memcpy(&bytes, irp->AssociatedIrp.SystemBuffer, sizeof(bytes));
    toy.shared = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, bytes, kToyTag));
    std::memset(toy.shared, 0, bytes);
    toy.mdl = IoAllocateMdl(toy.shared, bytes, FALSE, FALSE, nullptr);
    MmBuildMdlForNonPagedPool(toy.mdl);
    toy.userAddress = MmMapLockedPagesSpecifyCache(toy.mdl, UserMode, MmCached, nullptr, FALSE, HighPagePriority);
    std::memcpy(irp->AssociatedIrp.SystemBuffer, &toy.userAddress, sizeof(PVOID));
    return Complete(irp, STATUS_SUCCESS, sizeof(PVOID));
}

VOID CancelHeld(PDEVICE_OBJECT device, PIRP irp) {
    IoReleaseCancelSpinLock(irp->CancelIrql);
    static_cast<ToyExtension*>(device->DeviceExtension)->held = nullptr;
    Complete(irp, STATUS_CANCELLED);
}

VOID EndHeld(PKDPC, PVOID context, PVOID, PVOID) {
    auto& toy = *static_cast<ToyExtension*>(context);
    PIRP irp = std::exchange(toy.held, nullptr);
    gEnds.push_back("ended");
    Complete(irp, irp->Cancel ? STATUS_CANCELLED : STATUS_SUCCESS);
}

void ArmEndHeld(ToyExtension& toy) {
    KeInitializeDpc(&toy.dpc, &EndHeld, &toy);
    KeInitializeTimer(&toy.timer);
    LARGE_INTEGER due{.QuadPart = -20 * 10'000};  // 20 ms
    KeSetTimer(&toy.timer, due, &toy.dpc);
}

VOID CancelHeldLater(PDEVICE_OBJECT device, PIRP irp) {
    IoReleaseCancelSpinLock(irp->CancelIrql);
    if (gHold == Hold::CancelledLater) ArmEndHeld(*static_cast<ToyExtension*>(device->DeviceExtension));
}

// One request at a time; the test ends it before the device goes.
NTSTATUS ToyHold(ToyExtension& toy, PIRP irp) {
    IoMarkIrpPending(irp);
    toy.held = irp;
    if (gHold == Hold::WithCancelRoutine) IoSetCancelRoutine(irp, &CancelHeld);
    if (gHold == Hold::CancelledLater || gHold == Hold::CancelledNever) IoSetCancelRoutine(irp, &CancelHeldLater);
    if (gHold == Hold::BrieflyWithoutCancelRoutine) ArmEndHeld(toy);
    return STATUS_PENDING;
}

NTSTATUS ToyControl(PDEVICE_OBJECT device, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    if (code == kIoctlHold) return ToyHold(*static_cast<ToyExtension*>(device->DeviceExtension), irp);
    if (code == kIoctlMap || code == kIoctlUnmap)
        return ToyMapping(*static_cast<ToyExtension*>(device->DeviceExtension), irp, code);
    if (code == kIoctlPeek || code == kIoctlPeekRead || code == kIoctlPeekWrite || code == kIoctlPeekBoth)
        return Complete(irp, STATUS_SUCCESS, stack->Parameters.DeviceIoControl.OutputBufferLength);
    if (stack->Parameters.DeviceIoControl.IoControlCode != kIoctlReverse)
        return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
    const ULONG in = stack->Parameters.DeviceIoControl.InputBufferLength;
    const ULONG out = stack->Parameters.DeviceIoControl.OutputBufferLength;
    if (in == 0) return Complete(irp, STATUS_INVALID_PARAMETER, 4);
    auto* buffer = static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer);
    std::vector<UCHAR> reversed(buffer, buffer + in);
    std::reverse(reversed.begin(), reversed.end());
    const ULONG copied = in < out ? in : out;
    std::memcpy(buffer, reversed.data(), copied);
    return Complete(irp, copied < in ? STATUS_BUFFER_OVERFLOW : STATUS_SUCCESS, copied);
}

NTSTATUS ToyAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
    PDEVICE_OBJECT fdo = nullptr;
    NTSTATUS status = IoCreateDevice(driver, sizeof(ToyExtension), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &fdo);
    if (!NT_SUCCESS(status)) return status;
    auto& toy = *static_cast<ToyExtension*>(fdo->DeviceExtension);
    toy.pdo = pdo;
    toy.opened = &gOpened;
    toy.minors = &gMinors;
    toy.lower = IoAttachDeviceToDeviceStack(fdo, pdo);
    WCHAR referenceText[] = u"ToyPrivate";
    UNICODE_STRING reference{20, 22, referenceText};
    status = IoRegisterDeviceInterface(pdo, &kToyInterface, &reference, &toy.link);
    if (!NT_SUCCESS(status)) {
        IoDetachDevice(toy.lower);
        IoDeleteDevice(fdo);
        return status;
    }
    fdo->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

NTSTATUS ToyDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    driver->DriverExtension->AddDevice = &ToyAddDevice;
    driver->MajorFunction[IRP_MJ_PNP] = &ToyPnp;
    driver->MajorFunction[IRP_MJ_CREATE] = &ToyCreate;
    driver->MajorFunction[IRP_MJ_CLOSE] = &ToySucceed;
    driver->MajorFunction[IRP_MJ_CLEANUP] = &ToyCleanup;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = &ToyControl;
    return STATUS_SUCCESS;
}

class PnpTest : public ::testing::Test {
protected:
    void SetUp() override {
        gOpened.clear();
        gMinors.clear();
        gEnds.clear();
        gHold = Hold::WithCancelRoutine;
        DeviceIdentity identity;
        identity.enumerator = u"USB";
        identity.hardwareIds = {u"USB\\VID_1234&PID_5678&REV_0100", u"USB\\VID_1234&PID_5678"};
        identity.deviceId = u"USB\\VID_1234&PID_5678";
        identity.instanceId = u"5&1a2b3c4d&0&1";
        identity.description = u"Toy";
        pdo_ = pnp().CreateRootDevice(identity);
        ASSERT_EQ(pnp().LoadDriver(u"toy", &ToyDriverEntry, &driver_), STATUS_SUCCESS);
    }
    void TearDown() override {
        pnp().UnloadDriver(driver_);
        EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
    }
    PnpManager& pnp() { return machine_.Get<PnpManager>(); }
    // A bus driver that acknowledges whatever reaches its PDOs.
    void LoadAcknowledgingBus(PDRIVER_OBJECT* bus) {
        const auto busEntry = [](PDRIVER_OBJECT driver, PUNICODE_STRING) {
            for (PDRIVER_DISPATCH& dispatch : driver->MajorFunction)
                dispatch = [](PDEVICE_OBJECT, PIRP irp) { return Complete(irp, STATUS_SUCCESS); };
            return STATUS_SUCCESS;
        };
        ASSERT_EQ(pnp().LoadDriver(u"toybus", busEntry, bus), STATUS_SUCCESS);
    }

    // A child of `bus` named by `identity`, plugged and started under the toy driver.
    void StartChildOfBus(PDRIVER_OBJECT bus, const DeviceIdentity& identity, PDEVICE_OBJECT* child) {
        ASSERT_EQ(IoCreateDevice(bus, 0, nullptr, FILE_DEVICE_UNKNOWN, FILE_AUTOGENERATED_DEVICE_NAME, FALSE, child),
                  STATUS_SUCCESS);
        (*child)->Flags &= ~DO_DEVICE_INITIALIZING;
        pnp().RegisterPhysicalDevice(*child, identity);
        ASSERT_EQ(pnp().StartDevice(*child, driver_), STATUS_SUCCESS);
    }

    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    PDEVICE_OBJECT pdo_ = nullptr;
    PDRIVER_OBJECT driver_ = nullptr;
};

TEST_F(PnpTest, StartEnablesTheInterfaceAndRemovalTakesItAway) {
    ASSERT_EQ(pnp().StartDevice(pdo_, driver_), STATUS_SUCCESS);
    EXPECT_EQ(pnp().StateOf(pdo_), DeviceState::Started);
    EXPECT_EQ(gMinors, (std::vector<UCHAR>{IRP_MN_START_DEVICE, IRP_MN_QUERY_CAPABILITIES,
                                          IRP_MN_QUERY_PNP_DEVICE_STATE, IRP_MN_QUERY_DEVICE_RELATIONS}));
    const std::vector<std::u16string> links = machine_.Get<DeviceInterfaces>().List(kToyInterface);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0], u"\\??\\USB#VID_1234&PID_5678#5&1a2b3c4d&0&1#{5b2c9a10-3e4f-4d61-9a7b-1c2d3e4f5a6b}\\ToyPrivate");
    pnp().SurpriseRemove(pdo_);
    EXPECT_TRUE(machine_.Get<DeviceInterfaces>().List(kToyInterface).empty());
    EXPECT_EQ(gMinors.back(), IRP_MN_REMOVE_DEVICE);
    EXPECT_EQ(machine_.Get<ObjectLedger>().Live(ObjectKind::Device), 0);
}

// The device is pulled out while a create is still in its driver: the
// removal waits until the create has finished, here by failing.
// A device that comes back on the same instance path gets the same link,
// and enabling it enables the new device's interface, not the gone one's.
TEST_F(PnpTest, ADeviceBackOnItsInstanceTakesItsLinkOver) {
    DeviceInterfaces& interfaces = machine_.Get<DeviceInterfaces>();
    auto* gone = reinterpret_cast<PDEVICE_OBJECT>(0x1000);
    auto* back = reinterpret_cast<PDEVICE_OBJECT>(0x2000);
    std::u16string first, second;
    ASSERT_EQ(interfaces.Register(gone, kToyInterface, u"ToyPrivate", u"USB\\VID_1\\7", &first), STATUS_SUCCESS);
    ASSERT_EQ(interfaces.SetState(first, true), STATUS_SUCCESS);
    interfaces.DisableAllOf(gone);
    ASSERT_EQ(interfaces.Register(back, kToyInterface, u"ToyPrivate", u"USB\\VID_1\\7", &second), STATUS_SUCCESS);
    EXPECT_EQ(second, first);
    ASSERT_EQ(interfaces.SetState(second, true), STATUS_SUCCESS);
    ASSERT_EQ(interfaces.List(kToyInterface).size(), 1u);
    EXPECT_EQ(interfaces.Find(second)->pdo, back);
    interfaces.ForgetAllOf(back);
    EXPECT_TRUE(interfaces.List(kToyInterface, true).empty());
}

TEST_F(PnpTest, ACreateOnItsWayHoldsTheRemovalBack) {
    ASSERT_EQ(pnp().StartDevice(pdo_, driver_), STATUS_SUCCESS);
    UserProcess process(machine_);
    HANDLE file = nullptr;
    gMinors.clear();
    gPullOutDuringCreate = true;
    EXPECT_EQ(process.CreateFile(machine_.Get<DeviceInterfaces>().List(kToyInterface).at(0), &file),
              STATUS_NO_SUCH_DEVICE);
    EXPECT_EQ(gMinorsDuringCreate, std::vector<UCHAR>{IRP_MN_SURPRISE_REMOVAL});
    EXPECT_EQ(gMinors, (std::vector<UCHAR>{IRP_MN_SURPRISE_REMOVAL, IRP_MN_REMOVE_DEVICE}));
    EXPECT_EQ(pnp().StateOf(pdo_), DeviceState::Removed);
}

// A device pulled while a client holds files on it: the surprise removal and
// the interfaces going are immediate, the removal waits for the last close
// (a pin opened relative to the first file holds it as well).
TEST_F(PnpTest, SurpriseRemovalWaitsForTheLastOpenFileBeforeTheRemoval) {
    ASSERT_EQ(pnp().StartDevice(pdo_, driver_), STATUS_SUCCESS);
    UserProcess process(machine_);
    HANDLE file = nullptr;
    HANDLE related = nullptr;
    ASSERT_EQ(process.CreateFile(machine_.Get<DeviceInterfaces>().List(kToyInterface).at(0), &file), STATUS_SUCCESS);
    ASSERT_EQ(process.CreateFileRelative(file, nullptr, 0, &related), STATUS_SUCCESS);
    gMinors.clear();

    pnp().SurpriseRemove(pdo_);
    EXPECT_EQ(gMinors, std::vector<UCHAR>{IRP_MN_SURPRISE_REMOVAL});
    EXPECT_EQ(pnp().StateOf(pdo_), DeviceState::SurpriseRemoved);
    EXPECT_TRUE(machine_.Get<DeviceInterfaces>().List(kToyInterface).empty());

    EXPECT_EQ(process.CloseHandle(file), STATUS_SUCCESS);  // the related file still holds it
    EXPECT_EQ(gMinors, std::vector<UCHAR>{IRP_MN_SURPRISE_REMOVAL});
    EXPECT_EQ(process.CloseHandle(related), STATUS_SUCCESS);
    EXPECT_EQ(gMinors, (std::vector<UCHAR>{IRP_MN_SURPRISE_REMOVAL, IRP_MN_REMOVE_DEVICE}));
    EXPECT_EQ(pnp().StateOf(pdo_), DeviceState::Removed);
    EXPECT_EQ(machine_.Get<ObjectLedger>().Live(ObjectKind::Device), 0);
}

TEST_F(PnpTest, DevicePropertiesReportSizesAndMultiSz) {
    ULONG needed = 0;
    EXPECT_EQ(IoGetDeviceProperty(pdo_, DevicePropertyHardwareID, 0, nullptr, &needed), STATUS_BUFFER_TOO_SMALL);
    const std::u16string expected = u"USB\\VID_1234&PID_5678&REV_0100\0USB\\VID_1234&PID_5678\0\0"s;
    EXPECT_EQ(needed, expected.size() * 2);
    std::vector<WCHAR> ids(needed / 2);
    ULONG got = 0;
    ASSERT_EQ(IoGetDeviceProperty(pdo_, DevicePropertyHardwareID, needed, ids.data(), &got), STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(ids.begin(), ids.end()), expected);
    WCHAR key[64] = {};
    ASSERT_EQ(IoGetDeviceProperty(pdo_, DevicePropertyDriverKeyName, sizeof(key), key, &got), STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(key), u"{4d36e96c-e325-11ce-bfc1-08002be10318}\\0000");
    EXPECT_EQ(IoGetDeviceProperty(pdo_, DevicePropertyBusNumber, sizeof(key), key, &got), STATUS_NOT_IMPLEMENTED);
    pnp().RemoveDevice(pdo_);
}

TEST_F(PnpTest, DeviceKeysLiveWhereTheDriverLooksForThem) {
    HANDLE key = nullptr;
    ASSERT_EQ(IoOpenDeviceRegistryKey(pdo_, PLUGPLAY_REGKEY_DEVICE | PLUGPLAY_REGKEY_CURRENT_HWPROFILE, KEY_READ, &key),
              STATUS_SUCCESS);
    // The instance name is the last part of the profile's device key.
    UCHAR buffer[128] = {};
    ULONG got = 0;
    ASSERT_EQ(ZwQueryKey(key, KeyBasicInformation, buffer, sizeof(buffer), &got), STATUS_SUCCESS);
    const auto* basic = reinterpret_cast<KEY_BASIC_INFORMATION*>(buffer);
    EXPECT_EQ(std::u16string(basic->Name, basic->NameLength / 2), u"5&1a2b3c4d&0&1");
    ZwClose(key);

    ASSERT_EQ(IoOpenDeviceRegistryKey(pdo_, PLUGPLAY_REGKEY_DRIVER, KEY_ALL_ACCESS, &key), STATUS_SUCCESS);
    WCHAR nameText[] = u"Settings";
    UNICODE_STRING name{16, 18, nameText};
    ULONG value = 7;
    EXPECT_EQ(ZwSetValueKey(key, &name, 0, REG_DWORD, &value, sizeof(value)), STATUS_SUCCESS);
    ZwClose(key);
    kernel::RegistryKeyRef written;
    EXPECT_EQ(machine_.Get<kernel::RegistryTree>().OpenPath(
                  u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Class\\"
                  u"{4d36e96c-e325-11ce-bfc1-08002be10318}\\0000",
                  written),
              STATUS_SUCCESS);
    kernel::RegistryValue hardwareIds;
    kernel::RegistryKeyRef enumKey;
    ASSERT_EQ(machine_.Get<kernel::RegistryTree>().OpenPath(
                  u"\\Registry\\Machine\\System\\CurrentControlSet\\Enum\\USB\\VID_1234&PID_5678\\5&1a2b3c4d&0&1",
                  enumKey),
              STATUS_SUCCESS);
    EXPECT_EQ(machine_.Get<kernel::RegistryTree>().QueryValue(enumKey, u"HardwareID", hardwareIds), STATUS_SUCCESS);
    EXPECT_EQ(hardwareIds.type, REG_MULTI_SZ);
    EXPECT_EQ(IoOpenDeviceRegistryKey(pdo_, 0, KEY_READ, &key), STATUS_INVALID_PARAMETER);
    pnp().RemoveDevice(pdo_);
}

// A device's keys are kept once found, yet a key the registry's roll-back
// took out (made since the mark) is made again at the next open, where the
// path names it, for every kind of key.
TEST_F(PnpTest, ADeviceKeyTakenOutOfTheTreeIsMadeAgainWhereItsPathNamesIt) {
    kernel::RegistryTree& tree = machine_.Get<kernel::RegistryTree>();
    tree.Mark();
    for (ULONG keyType : {PLUGPLAY_REGKEY_DEVICE, PLUGPLAY_REGKEY_DRIVER,
                          PLUGPLAY_REGKEY_DEVICE | PLUGPLAY_REGKEY_CURRENT_HWPROFILE,
                          PLUGPLAY_REGKEY_DRIVER | PLUGPLAY_REGKEY_CURRENT_HWPROFILE}) {
        SCOPED_TRACE(keyType);
        for (int open = 0; open < 2; ++open) {
            HANDLE key = nullptr;
            ASSERT_EQ(IoOpenDeviceRegistryKey(pdo_, keyType, KEY_ALL_ACCESS, &key), STATUS_SUCCESS);
            WCHAR nameText[] = u"Opened";
            UNICODE_STRING name{12, 14, nameText};
            ULONG value = static_cast<ULONG>(open);
            ASSERT_EQ(ZwSetValueKey(key, &name, 0, REG_DWORD, &value, sizeof(value)), STATUS_SUCCESS);
            ZwClose(key);
            kernel::RegistryKeyRef written;
            ASSERT_EQ(tree.OpenPath(DeviceRegistryPath(pdo_, keyType), written), STATUS_SUCCESS);
            kernel::RegistryValue stored;
            ASSERT_EQ(tree.QueryValue(written, u"Opened", stored), STATUS_SUCCESS);
            EXPECT_EQ(stored.data, std::vector<std::uint8_t>({UCHAR(open), 0, 0, 0}));
            tree.RollBack();
        }
    }
    pnp().RemoveDevice(pdo_);
}

TEST_F(PnpTest, DriverMapsPoolIntoTheCallingProcessAndUnmapsIt) {
    ASSERT_EQ(pnp().StartDevice(pdo_, driver_), STATUS_SUCCESS);
    UserProcess process(machine_);
    HANDLE handle = nullptr;
    ASSERT_EQ(process.CreateFile(machine_.Get<DeviceInterfaces>().List(kToyInterface).at(0), &handle),
              STATUS_SUCCESS);
    UCHAR* address = nullptr;
    ULONG returned = 0;
    ASSERT_EQ(process.DeviceIoControl(handle, kIoctlMap, nullptr, 0, &address, sizeof(address), &returned),
              STATUS_SUCCESS);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(machine_.Get<MappingLedger>().Of(&process).size(), 1u);
    address[5] = 0x77;  // the process writes into the driver's memory
    const auto& toy = *static_cast<ToyExtension*>(IoGetAttachedDevice(pdo_)->DeviceExtension);
    EXPECT_EQ(toy.shared[5], 0x77);
    EXPECT_EQ(process.DeviceIoControl(handle, kIoctlUnmap, nullptr, 0, nullptr, 0, &returned), STATUS_SUCCESS);
    EXPECT_EQ(machine_.Get<MappingLedger>().Count(), 0u);
    EXPECT_EQ(machine_.Get<ObjectLedger>().Live(ObjectKind::Mdl), 0);
    process.CloseHandle(handle);
    pnp().RemoveDevice(pdo_);
}

// A 64-bit process sees the driver's block at its own address; a 32-bit one
// gets a second view of the block's pages below 4 GB, so its 4-byte pointer
// reaches it, and the view goes with the unmapping.
TEST_F(PnpTest, AThirtyTwoBitProcessSeesTheMappedBlockBelowFourGigabytes) {
    struct Case {
        const char* name;
        ProcessBitness bitness;
        ULONG bytes;
    };
    const Case cases[] = {
        {"64-bit, a small block", ProcessBitness::Native64, 64},
        {"64-bit, a ring", ProcessBitness::Native64, 3880},
        {"32-bit, a ring", ProcessBitness::Wow64, 3880},
        {"32-bit, pages and a bit", ProcessBitness::Wow64, 2 * 4096 + 40},
        {"32-bit, the smallest block on its own pages", ProcessBitness::Wow64,
         static_cast<ULONG>(kernel::PoolLedger::kSharedPagesMinimum)},
    };
    ASSERT_EQ(pnp().StartDevice(pdo_, driver_), STATUS_SUCCESS);
    const auto& toy = *static_cast<ToyExtension*>(IoGetAttachedDevice(pdo_)->DeviceExtension);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserProcess process(machine_, c.bitness);
        HANDLE handle = nullptr;
        ASSERT_EQ(process.CreateFile(machine_.Get<DeviceInterfaces>().List(kToyInterface).at(0), &handle),
                  STATUS_SUCCESS);
        UCHAR* address = nullptr;
        ULONG returned = 0;
        ULONG bytes = c.bytes;
        ASSERT_EQ(process.DeviceIoControl(handle, kIoctlMap, &bytes, sizeof(bytes), &address, sizeof(address),
                                          &returned),
                  STATUS_SUCCESS);
        ASSERT_NE(address, nullptr);
        if (c.bitness == ProcessBitness::Wow64) {
            EXPECT_LE(reinterpret_cast<uintptr_t>(address) + c.bytes, uintptr_t{1} << 32);
            EXPECT_NE(address, toy.shared);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(address) % 4096, reinterpret_cast<uintptr_t>(toy.shared) % 4096);
        } else {
            EXPECT_EQ(address, toy.shared);
        }
        // Either side's writes show on the other, to the block's last byte.
        address[0] = 0x77;
        toy.shared[c.bytes - 1] = 0x55;
        EXPECT_EQ(toy.shared[0], 0x77);
        EXPECT_EQ(address[c.bytes - 1], 0x55);
        ASSERT_EQ(machine_.Get<MappingLedger>().Of(&process).size(), 1u);
        EXPECT_EQ(machine_.Get<MappingLedger>().Of(&process)[0].address, address);
        EXPECT_EQ(process.DeviceIoControl(handle, kIoctlUnmap, nullptr, 0, nullptr, 0, &returned), STATUS_SUCCESS);
        EXPECT_EQ(machine_.Get<MappingLedger>().Count(), 0u);
        process.CloseHandle(handle);
    }
    pnp().RemoveDevice(pdo_);
}

using PnpDeathTest = PnpTest;

// A block on the host's heap shares its pages with others: no view of it
// is offered to a 32-bit process, and the machine says so.
TEST_F(PnpDeathTest, AThirtyTwoBitViewOfASmallBlockIsNotModelled) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ASSERT_EQ(pnp().StartDevice(pdo_, driver_), STATUS_SUCCESS);
            UserProcess process(machine_, ProcessBitness::Wow64);
            HANDLE handle = nullptr;
            process.CreateFile(machine_.Get<DeviceInterfaces>().List(kToyInterface).at(0), &handle);
            UCHAR* address = nullptr;
            ULONG returned = 0;
            process.DeviceIoControl(handle, kIoctlMap, nullptr, 0, &address, sizeof(address), &returned);
        },
        "32-bit process's view of 64 bytes");
}

// An orderly removal while a handle is open is vetoed: the query is
// cancelled and the device stays started; once the handle closes it goes.
TEST_F(PnpTest, AnOpenHandleVetoesAnOrderlyRemoval) {
    ASSERT_EQ(pnp().StartDevice(pdo_, driver_), STATUS_SUCCESS);
    UserProcess process(machine_);
    HANDLE handle = nullptr;
    ASSERT_EQ(process.CreateFile(machine_.Get<DeviceInterfaces>().List(kToyInterface).at(0), &handle),
              STATUS_SUCCESS);
    gMinors.clear();
    EXPECT_EQ(pnp().RemoveDevice(pdo_), STATUS_DEVICE_BUSY);
    EXPECT_EQ(gMinors, (std::vector<UCHAR>{IRP_MN_QUERY_REMOVE_DEVICE, IRP_MN_CANCEL_REMOVE_DEVICE}));
    EXPECT_EQ(pnp().StateOf(pdo_), DeviceState::Started);
    EXPECT_EQ(process.CloseHandle(handle), STATUS_SUCCESS);
    EXPECT_EQ(pnp().RemoveDevice(pdo_), STATUS_SUCCESS);
    EXPECT_EQ(pnp().StateOf(pdo_), DeviceState::Removed);
}

// A user-mode cancel ends a request its driver holds with a cancel routine,
// or one it ends soon on its own; one held without a cancel routine for
// good would leave the canceller (a thread's or the process's end) waiting
// for ever, so the machine stops, naming the rule.
struct CancelRow {
    const char* name;
    void (*cancel)(UserProcess*& process, HANDLE handle, UserProcess::AsyncRequest& request);
};

void SendHold(UserProcess& process, HANDLE handle, UserProcess::AsyncRequest& request) {
    EXPECT_EQ(process.DeviceIoControlAsync(handle, kIoctlHold, nullptr, 0, nullptr, 0, request), STATUS_PENDING);
}

const CancelRow kCancelRows[] = {
    {"CancelIo",
     [](UserProcess*& process, HANDLE handle, UserProcess::AsyncRequest& request) {
         SendHold(*process, handle, request);
         EXPECT_EQ(process->CancelIo(handle), STATUS_SUCCESS);
     }},
    {"the sending thread's end",
     [](UserProcess*& process, HANDLE handle, UserProcess::AsyncRequest& request) {
         std::thread([&] { SendHold(*process, handle, request); }).join();
     }},
    {"the process's end",
     [](UserProcess*& process, HANDLE handle, UserProcess::AsyncRequest& request) {
         SendHold(*process, handle, request);
         delete std::exchange(process, nullptr);
     }},
};

// In race-hunting time too (every seed ORV_RACE_SEEDS names), where the
// canceller's wait must stay as short.
struct UserCancelCase {
    const CancelRow* row;
    Hold hold;
    fakes::MachineMode time;
};

std::vector<UserCancelCase> UserCancelCases(std::initializer_list<Hold> holds) {
    std::vector<UserCancelCase> cases;
    for (const CancelRow& row : kCancelRows)
        for (Hold hold : holds)
            for (const fakes::MachineMode& time : fakes::EveryMachineMode()) cases.push_back({&row, hold, time});
    return cases;
}

void PrintTo(const UserCancelCase& c, std::ostream* out) { *out << c.row->name; }

std::string UserCancelName(const ::testing::TestParamInfo<UserCancelCase>& info) {
    static constexpr const char* kHolds[] = {"WithCancelRoutine", "WithoutCancelRoutine", "BrieflyWithoutCancelRoutine"};
    std::string name =
        std::string(kHolds[static_cast<int>(info.param.hold)]) + "_" + info.param.row->name +
        (info.param.time.raceHunting ? "_race_hunting_seed_" + std::to_string(info.param.time.seed) : "");
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

class UserCancelTest : public PnpTest, public ::testing::WithParamInterface<UserCancelCase> {
protected:
    void SetUp() override {
        GetParam().time.Apply(machine_);
        PnpTest::SetUp();
    }
    // Sends a request the toy holds as the case says, cancels it by the
    // case's row, and answers how the request ended.
    NTSTATUS HoldAndCancel() {
        gHold = GetParam().hold;
        EXPECT_EQ(pnp().StartDevice(pdo_, driver_), STATUS_SUCCESS);
        auto* process = new UserProcess(machine_);
        HANDLE handle = nullptr;
        EXPECT_EQ(process->CreateFile(machine_.Get<DeviceInterfaces>().List(kToyInterface).at(0), &handle),
                  STATUS_SUCCESS);
        UserProcess::AsyncRequest request;
        GetParam().row->cancel(process, handle, request);
        const NTSTATUS status = request.Wait().Status;
        delete process;
        pnp().RemoveDevice(pdo_);
        return status;
    }
};

using UserCancelDeathTest = UserCancelTest;

TEST_P(UserCancelTest, EndsARequestHeldWithACancelRoutineOrBriefly) { EXPECT_EQ(HoldAndCancel(), STATUS_CANCELLED); }

TEST_P(UserCancelDeathTest, OfARequestHeldForGoodWithoutACancelRoutineStopsTheMachine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(HoldAndCancel(),
                 "uncancellable IRP: a request .control code 0x0022200F. is held without a cancel routine");
}

INSTANTIATE_TEST_SUITE_P(Rows, UserCancelTest,
                         ::testing::ValuesIn(UserCancelCases({Hold::WithCancelRoutine,
                                                            Hold::BrieflyWithoutCancelRoutine})),
                         &UserCancelName);
INSTANTIATE_TEST_SUITE_P(Rows, UserCancelDeathTest,
                         ::testing::ValuesIn(UserCancelCases({Hold::WithoutCancelRoutine})), &UserCancelName);

// A process's end cancels what it has out and closes its handles only once
// each request has ended, even when the driver ends a cancelled request
// later from a timer; one that never ends stops the machine.
class ProcessEndTest : public PnpTest {
protected:
    // A process sends a request the toy holds as `hold` says, then ends.
    void EndWithAHeldRequest(Hold hold, UserProcess::AsyncRequest& request) {
        gHold = hold;
        ASSERT_EQ(pnp().StartDevice(pdo_, driver_), STATUS_SUCCESS);
        auto* process = new UserProcess(machine_);
        HANDLE handle = nullptr;
        ASSERT_EQ(process->CreateFile(machine_.Get<DeviceInterfaces>().List(kToyInterface).at(0), &handle),
                  STATUS_SUCCESS);
        SendHold(*process, handle, request);
        delete process;
    }
};

TEST_F(ProcessEndTest, WaitsForItsCancelledRequestsBeforeItClosesHandles) {
    UserProcess::AsyncRequest request;
    EndWithAHeldRequest(Hold::CancelledLater, request);
    EXPECT_EQ(gEnds, (std::vector<std::string>{"ended", "cleanup"}));
    EXPECT_EQ(request.Wait().Status, STATUS_CANCELLED);
    pnp().RemoveDevice(pdo_);
}

TEST_F(ProcessEndTest, WithACancelledRequestThatNeverEndsStopsTheMachine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            UserProcess::AsyncRequest request;
            EndWithAHeldRequest(Hold::CancelledNever, request);
        },
        "a process ended with a request .control code 0x0022200F. that did not end within 100 ms of its cancel");
}

// The I/O manager refuses a control code whose access bits the handle was
// not granted, before the driver sees it; both roads of a request alike.
TEST_F(PnpTest, AControlCodesAccessBitsAreCheckedAgainstTheHandle) {
    ASSERT_EQ(pnp().StartDevice(pdo_, driver_), STATUS_SUCCESS);
    struct Row {
        const char* name;
        ACCESS_MASK desired;
        ULONG code;
        NTSTATUS status;
    };
    constexpr ACCESS_MASK kReadData = 0x0001, kWriteData = 0x0002;
    const Row rows[] = {
        {"no access, any-access code", 0, kIoctlPeek, STATUS_SUCCESS},
        {"no access, read code", 0, kIoctlPeekRead, STATUS_ACCESS_DENIED},
        {"generic read, read code", GENERIC_READ, kIoctlPeekRead, STATUS_SUCCESS},
        {"generic read, write code", GENERIC_READ, kIoctlPeekWrite, STATUS_ACCESS_DENIED},
        {"generic read, read-write code", GENERIC_READ, kIoctlPeekBoth, STATUS_ACCESS_DENIED},
        {"generic write, read code", GENERIC_WRITE, kIoctlPeekRead, STATUS_ACCESS_DENIED},
        {"generic write, write code", GENERIC_WRITE, kIoctlPeekWrite, STATUS_SUCCESS},
        {"read data, read code", kReadData, kIoctlPeekRead, STATUS_SUCCESS},
        {"write data, read-write code", kWriteData, kIoctlPeekBoth, STATUS_ACCESS_DENIED},
        {"read and write data, read-write code", kReadData | kWriteData, kIoctlPeekBoth, STATUS_SUCCESS},
        {"generic all, read-write code", GENERIC_ALL, kIoctlPeekBoth, STATUS_SUCCESS},
    };
    const std::u16string link = machine_.Get<DeviceInterfaces>().List(kToyInterface).at(0);
    UserProcess process(machine_);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HANDLE handle = nullptr;
        ASSERT_EQ(process.CreateFile(link, &handle, row.desired), STATUS_SUCCESS);
        UCHAR buffer[4] = {};
        ULONG returned = 99;
        EXPECT_EQ(process.DeviceIoControl(handle, row.code, buffer, 4, buffer, 4, &returned), row.status);
        EXPECT_EQ(returned, row.status == STATUS_SUCCESS ? 4u : 0u);
        UserProcess::AsyncRequest request;
        const NTSTATUS sent = process.DeviceIoControlAsync(handle, row.code, buffer, 4, buffer, 4, request);
        EXPECT_EQ(sent, row.status);
        if (sent == STATUS_SUCCESS) {
            EXPECT_EQ(request.Wait().Status, STATUS_SUCCESS);
        }
        EXPECT_EQ(process.CloseHandle(handle), STATUS_SUCCESS);
    }
    pnp().RemoveDevice(pdo_);
}

// The system buffer is a pool block: past the input it holds the pool's
// fill, which a driver that answers more than it wrote hands back.
TEST_F(PnpTest, TheSystemBufferBeyondTheInputHoldsThePoolsFill) {
    ASSERT_EQ(pnp().StartDevice(pdo_, driver_), STATUS_SUCCESS);
    UserProcess process(machine_);
    HANDLE handle = nullptr;
    ASSERT_EQ(process.CreateFile(machine_.Get<DeviceInterfaces>().List(kToyInterface).at(0), &handle),
              STATUS_SUCCESS);
    UCHAR input[3] = {1, 2, 3};
    std::vector<UCHAR> output(6, 0);
    ULONG returned = 0;
    ASSERT_EQ(process.DeviceIoControl(handle, kIoctlPeek, input, 3, output.data(), 6, &returned), STATUS_SUCCESS);
    const UCHAR fill = kernel::kNewPoolBlockFill;
    EXPECT_EQ(output, (std::vector<UCHAR>{1, 2, 3, fill, fill, fill}));
    process.CloseHandle(handle);
    pnp().RemoveDevice(pdo_);
}

struct IoctlCase {
    const char* name;
    std::vector<UCHAR> input;
    ULONG outputLength;
    NTSTATUS status;
    std::vector<UCHAR> output;  // what the caller's buffer holds afterwards
};

TEST_F(PnpTest, UserModeOpensByClassAndGetsBufferedAnswers) {
    ASSERT_EQ(pnp().StartDevice(pdo_, driver_), STATUS_SUCCESS);
    UserProcess process(machine_);
    HANDLE handle = nullptr;
    ASSERT_EQ(process.CreateFile(machine_.Get<DeviceInterfaces>().List(kToyInterface).at(0), &handle),
              STATUS_SUCCESS);
    EXPECT_EQ(gOpened, std::vector<std::u16string>{u"\\ToyPrivate"});
    const IoctlCase cases[] = {
        {"fits", {1, 2, 3}, 4, STATUS_SUCCESS, {3, 2, 1, 0}},
        {"overflow copies what fits", {1, 2, 3}, 2, STATUS_BUFFER_OVERFLOW, {3, 2, 0, 0}},
        {"error copies nothing", {}, 4, STATUS_INVALID_PARAMETER, {0, 0, 0, 0}},
    };
    for (const IoctlCase& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<UCHAR> input = row.input;
        std::vector<UCHAR> output(4, 0);
        ULONG returned = 99;
        EXPECT_EQ(process.DeviceIoControl(handle, kIoctlReverse, input.data(), static_cast<ULONG>(input.size()),
                                          output.data(), row.outputLength, &returned),
                  row.status);
        EXPECT_EQ(output, row.output);
        EXPECT_EQ(returned, NT_ERROR(row.status) ? 0u : std::min<ULONG>(row.outputLength, 3));
    }
    EXPECT_EQ(process.CloseHandle(handle), STATUS_SUCCESS);
    EXPECT_EQ(process.CloseHandle(handle), STATUS_INVALID_HANDLE);
    EXPECT_EQ(machine_.Get<ObjectLedger>().Live(ObjectKind::File), 0);
    pnp().RemoveDevice(pdo_);
    HANDLE late = nullptr;
    EXPECT_EQ(process.CreateFile(u"\\??\\USB#VID_1234&PID_5678#5&1a2b3c4d&0&1#{5b2c9a10-3e4f-4d61-9a7b-1c2d3e4f5a6b}\\ToyPrivate", &late),
              STATUS_OBJECT_NAME_NOT_FOUND);
}

// A bus may make a new PDO at the address of one it deleted (the allocator
// hands freed memory out again): the manager then speaks of the new device,
// never of the removed one that once sat there. The same PDO registered
// again stands in for the reused address.
TEST_F(PnpTest, ANewDeviceAtARemovedDevicesAddressIsTheNewOne) {
    PDRIVER_OBJECT bus = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadAcknowledgingBus(&bus));
    DeviceIdentity first;
    first.hardwareIds = {u"USB\\VID_1234&PID_0001"};
    first.instanceId = u"1";
    PDEVICE_OBJECT child = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartChildOfBus(bus, first, &child));
    pnp().SurpriseRemove(child);
    EXPECT_EQ(pnp().StateOf(child), DeviceState::Removed);

    DeviceIdentity second = first;
    second.hardwareIds = {u"USB\\VID_1234&PID_0002"};
    pnp().RegisterPhysicalDevice(child, second);
    EXPECT_EQ(pnp().StateOf(child), DeviceState::Added);
    EXPECT_EQ(pnp().InstancePathOf(child), u"USB\\VID_1234&PID_0002\\1");
    ASSERT_EQ(pnp().StartDevice(child, driver_), STATUS_SUCCESS);
    EXPECT_EQ(pnp().StateOf(child), DeviceState::Started);
    // Its removal reaches the new stack, which leaves the toy driver no device.
    pnp().DeleteAfterRemoval(child);
    pnp().SurpriseRemove(child);
    EXPECT_EQ(driver_->DeviceObject, nullptr);
    pnp().UnloadDriver(bus);
}

// From the mark that says a removed device's node is removed, a plug of its
// instance on another thread may replace the node (the same PDO registered
// again stands in for a new one at a deleted one's address). The removing
// thread is held right after the mark while this thread plugs: it touches
// the replaced node no more, and the plug's device is a device like any.
struct RemovalRaceRow {
    const char* name;
    void (*remove)(PnpManager& pnp, PDEVICE_OBJECT pdo);
};
void PrintTo(const RemovalRaceRow& row, std::ostream* out) { *out << row.name; }

class PnpRemovalRaceTest : public PnpTest, public ::testing::WithParamInterface<RemovalRaceRow> {};

TEST_P(PnpRemovalRaceTest, TheRemovalLeavesANodeReplacedAfterItsMarkAlone) {
    PDRIVER_OBJECT bus = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadAcknowledgingBus(&bus));
    DeviceIdentity identity;
    identity.hardwareIds = {u"USB\\VID_1234&PID_0001"};
    identity.instanceId = u"1";
    PDEVICE_OBJECT child = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartChildOfBus(bus, identity, &child));
    const size_t nodes = pnp().NodeCount();

    fakes::FirstCallGate gate;
    pnp().SetRemovedPoint([&] { gate.Hold(); });
    std::thread removing([&] {
        kernel::MachineScope scope(machine_);
        GetParam().remove(pnp(), child);
    });
    EXPECT_TRUE(gate.WaitHeld());
    pnp().RegisterPhysicalDevice(child, identity);
    gate.Release();
    removing.join();
    pnp().SetRemovedPoint(nullptr);

    EXPECT_EQ(pnp().NodeCount(), nodes);
    EXPECT_EQ(pnp().StateOf(child), DeviceState::Added);
    ASSERT_EQ(pnp().StartDevice(child, driver_), STATUS_SUCCESS);
    pnp().DeleteAfterRemoval(child);
    pnp().SurpriseRemove(child);
    EXPECT_EQ(driver_->DeviceObject, nullptr);
    pnp().UnloadDriver(bus);
}

INSTANTIATE_TEST_SUITE_P(
    Removals, PnpRemovalRaceTest,
    ::testing::Values(RemovalRaceRow{"SurpriseRemoval", [](PnpManager& pnp, PDEVICE_OBJECT pdo) { pnp.SurpriseRemove(pdo); }},
                      RemovalRaceRow{"OrderlyRemoval",
                                     [](PnpManager& pnp, PDEVICE_OBJECT pdo) {
                                         EXPECT_EQ(pnp.RemoveDevice(pdo), STATUS_SUCCESS);
                                     }}),
    [](const ::testing::TestParamInfo<RemovalRaceRow>& row) { return std::string(row.param.name); });

// A machine that sees devices plugged in and out all day keeps one node for
// each instance whose device is gone, not one for every plug: a device
// plugged again on its instance takes the gone device's node over (and its
// driver key), unless the gone device's PDO still stands, which its bus may
// start again.
enum class Plug { RootDeviceOut, RootDeviceStays, BusDeviceOut, BusDeviceOutPdoKept };
struct PlugStep {
    Plug plug;
    const char16_t* instance;
};
struct NodeKeepCase {
    const char* name;
    std::vector<PlugStep> steps;
    size_t nodes;  // with the fixture's device, which stays
};
void PrintTo(const NodeKeepCase& row, std::ostream* out) { *out << row.name; }

class PnpNodeKeepTest : public PnpTest, public ::testing::WithParamInterface<NodeKeepCase> {};

TEST_P(PnpNodeKeepTest, KeepsOneNodePerGoneInstance) {
    PDRIVER_OBJECT bus = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadAcknowledgingBus(&bus));
    std::vector<std::pair<std::u16string, std::u16string>> keys;  // instance, driver key
    std::vector<PDEVICE_OBJECT> keptPdos;
    for (const PlugStep& step : GetParam().steps) {
        DeviceIdentity identity;
        identity.hardwareIds = {u"USB\\VID_1234&PID_0003"};
        identity.instanceId = step.instance;
        PDEVICE_OBJECT pdo = nullptr;
        if (step.plug == Plug::RootDeviceOut || step.plug == Plug::RootDeviceStays) {
            pdo = pnp().CreateRootDevice(identity);
        } else {
            ASSERT_EQ(IoCreateDevice(bus, 0, nullptr, FILE_DEVICE_UNKNOWN, FILE_AUTOGENERATED_DEVICE_NAME, FALSE, &pdo),
                      STATUS_SUCCESS);
            pdo->Flags &= ~DO_DEVICE_INITIALIZING;
            pnp().RegisterPhysicalDevice(pdo, identity);
        }
        keys.emplace_back(step.instance, pnp().DriverKeyNameOf(pdo));
        if (step.plug == Plug::RootDeviceStays) continue;
        pnp().SurpriseRemove(pdo);
        if (step.plug == Plug::BusDeviceOut) pnp().DeleteAfterRemoval(pdo);
        if (step.plug == Plug::BusDeviceOutPdoKept) keptPdos.push_back(pdo);
    }
    EXPECT_EQ(pnp().NodeCount(), GetParam().nodes);
    for (const auto& [instance, key] : keys) {
        for (const auto& [other, otherKey] : keys) {
            if (instance == other) {
                EXPECT_EQ(key, otherKey) << "an instance plugged again finds its driver key";
            }
        }
    }
    for (PDEVICE_OBJECT pdo : keptPdos) IoDeleteDevice(pdo);
    pnp().UnloadDriver(bus);
}

INSTANTIATE_TEST_SUITE_P(
    Plugs, PnpNodeKeepTest,
    ::testing::Values(
        NodeKeepCase{"RootDeviceInAndOutFiveTimes", std::vector<PlugStep>(5, {Plug::RootDeviceOut, u"1"}), 2},
        NodeKeepCase{"TwoInstancesInTurnThreeTimesEach",
                     {{Plug::RootDeviceOut, u"1"},
                      {Plug::RootDeviceOut, u"2"},
                      {Plug::RootDeviceOut, u"1"},
                      {Plug::RootDeviceOut, u"2"},
                      {Plug::RootDeviceOut, u"1"},
                      {Plug::RootDeviceOut, u"2"}},
                     3},
        NodeKeepCase{"BusDeviceWhosePdoItsBusDeletedFiveTimes", std::vector<PlugStep>(5, {Plug::BusDeviceOut, u"1"}),
                     2},
        NodeKeepCase{"APdoItsBusKeepsKeepsItsNode",
                     {{Plug::BusDeviceOutPdoKept, u"1"}, {Plug::BusDeviceOut, u"1"}, {Plug::BusDeviceOut, u"1"}},
                     3},
        NodeKeepCase{"ADeviceStandingKeepsItsNode", {{Plug::RootDeviceStays, u"1"}, {Plug::RootDeviceOut, u"1"}}, 3}),
    [](const ::testing::TestParamInfo<NodeKeepCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace io
