/*
 * Checks how device objects are stacked, counted, named and deleted, on top of the fixture's
 * two-device stack. The ledger therefore starts at two live devices, and a test has to give back
 * whatever it adds, since teardown expects none to remain.
 */
#include <gtest/gtest.h>

#include "io_test_driver.h"

namespace io {
namespace {

using DeviceObjectTest = io_test::StackFixture;

TEST_F(DeviceObjectTest, StackSizesAndLowerDevicesFollowAttachment) {
    EXPECT_EQ(lower_->StackSize, 1);
    EXPECT_EQ(upper_->StackSize, 2);
    EXPECT_EQ(LowerDeviceOf(upper_), lower_);
    EXPECT_EQ(PhysicalDeviceOf(upper_), lower_);
    EXPECT_EQ(IoGetAttachedDevice(lower_), upper_);
    EXPECT_EQ(lower_->Flags & DO_DEVICE_INITIALIZING, DO_DEVICE_INITIALIZING);
    EXPECT_EQ(driver_->DeviceObject, upper_);  // newest first
    EXPECT_EQ(upper_->NextDevice, lower_);
}

TEST_F(DeviceObjectTest, AttachedReferenceKeepsADeletedDeviceUntilDereferenced) {
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(lower_);
    ASSERT_EQ(top, upper_);
    // One reference from creation and one from the call above.
    EXPECT_EQ(ObjectReferenceCount(top), 2);
    PDEVICE_OBJECT extra = nullptr;
    ASSERT_EQ(IoCreateDevice(driver_, 16, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &extra), STATUS_SUCCESS);
    ObReferenceObject(extra);
    // With a reference still held, deletion only marks the device. The ledger counts lower, upper
    // and extra until the dereference below drops it to two.
    IoDeleteDevice(extra);
    EXPECT_EQ(ledger().Live(ObjectKind::Device), 3);  // still referenced
    EXPECT_TRUE(IsDeletePending(extra));
    ObDereferenceObject(extra);
    EXPECT_EQ(ledger().Live(ObjectKind::Device), 2);
    ObDereferenceObject(top);
    EXPECT_EQ(ObjectReferenceCount(upper_), 1);
}

TEST_F(DeviceObjectTest, ExtensionIsZeroedAndNamesAreUnique) {
    WCHAR nameText[] = u"\\Device\\Probe";
    // Length leaves out the terminator and MaximumLength includes it: 13 characters of 2 bytes
    // give 26 and 28.
    UNICODE_STRING name{static_cast<USHORT>(sizeof(nameText) - 2), sizeof(nameText), nameText};
    PDEVICE_OBJECT first = nullptr;
    PDEVICE_OBJECT second = nullptr;
    ASSERT_EQ(IoCreateDevice(driver_, 64, &name, FILE_DEVICE_KS, 0, FALSE, &first), STATUS_SUCCESS);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(static_cast<UCHAR*>(first->DeviceExtension)[i], 0);
    EXPECT_EQ(IoCreateDevice(driver_, 64, &name, FILE_DEVICE_KS, 0, FALSE, &second), STATUS_OBJECT_NAME_COLLISION);
    EXPECT_EQ(second, nullptr);
    IoDeleteDevice(first);
    // Deleting the first owner frees the name, and an extension size of 0 gives a null extension
    // pointer.
    ASSERT_EQ(IoCreateDevice(driver_, 0, &name, FILE_DEVICE_KS, 0, FALSE, &second), STATUS_SUCCESS);
    EXPECT_EQ(second->DeviceExtension, nullptr);
    IoDeleteDevice(second);
}

TEST_F(DeviceObjectTest, UnsetMajorFunctionsAnswerInvalidDeviceRequest) {
    PDRIVER_OBJECT other = CreateDriverObject(u"bare");
    PDEVICE_OBJECT device = nullptr;
    ASSERT_EQ(IoCreateDevice(other, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device), STATUS_SUCCESS);
    PIRP irp = IoAllocateIrp(1, FALSE);
    IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
    // This answer stops completion and keeps the IRP with the test, which can then read its status
    // and free it.
    IoSetCompletionRoutine(
        irp, [](PDEVICE_OBJECT, PIRP, PVOID) { return STATUS_MORE_PROCESSING_REQUIRED; }, nullptr, TRUE, TRUE, TRUE);
    EXPECT_EQ(IoCallDriver(device, irp), STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(irp->IoStatus.Status, STATUS_INVALID_DEVICE_REQUEST);
    IoFreeIrp(irp);
    IoDeleteDevice(device);
    ObDereferenceObject(other);
}

}  // namespace
}  // namespace io
