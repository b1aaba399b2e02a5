#include "tests/driver/adapter/start/start_fixture.h"

#include "platform/io/device_object.h"
#include "platform/io/irp.h"

namespace start_test {

void AddEngine(DevicePlan& plan, ULONG direction, ULONG endpointType) {
    fakes::AddTerminalEngine(plan, direction, endpointType);
}

void AddTwoSpeakersAndAMicrophone(DevicePlan& plan) {
    AddEngine(plan, kEngineDirectionRender, 1);
    AddEngine(plan, kEngineDirectionRender, 1);
    AddEngine(plan, kEngineDirectionCapture, 7);
}

StartTest::~StartTest() {
    device_.Remove();
    EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
}

NTSTATUS StartTest::AddByHand() {
    PDRIVER_OBJECT driver = device_.Driver();
    return driver->DriverExtension->AddDevice(driver, Pdo());
}

NTSTATUS StartTest::Send(UCHAR major, UCHAR minor, PFILE_OBJECT file, ULONG controlCode) {
    PDEVICE_OBJECT top = IoGetAttachedDevice(Pdo());
    PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = major;
    stack->MinorFunction = minor;
    stack->FileObject = file;
    CM_RESOURCE_LIST empty{};
    if (major == IRP_MJ_PNP) {
        stack->Parameters.StartDevice.AllocatedResources = &empty;
        stack->Parameters.StartDevice.AllocatedResourcesTranslated = &empty;
    } else if (major == IRP_MJ_DEVICE_CONTROL) {
        stack->Parameters.DeviceIoControl.IoControlCode = controlCode;
    }
    IoSetCompletionRoutine(
        irp, [](PDEVICE_OBJECT, PIRP, PVOID) -> NTSTATUS { return STATUS_MORE_PROCESSING_REQUIRED; }, nullptr, TRUE,
        TRUE, TRUE);
    const NTSTATUS sent = IoCallDriver(top, irp);
    EXPECT_NE(sent, STATUS_PENDING);
    const NTSTATUS status = irp->IoStatus.Status;
    IoFreeIrp(irp);
    return status;
}

}  // namespace start_test
