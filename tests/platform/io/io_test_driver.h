/*
 * Both device extensions hold a pointer back to the fixture, through which the one static dispatch
 * routine finds its instance and picks the lower or the upper handler. The upper handler forwards
 * by default, while a test sets the lower one before it sends a request that far. Teardown takes
 * the stack apart and expects no device, driver or IRP to be left in the ledger.
 */
#pragma once
// A two-device stack (lower and upper) of one test driver whose dispatch
// routines the tests choose, on a machine of their own.
#include <gtest/gtest.h>

#include <functional>

#include "platform/io/device_object.h"
#include "platform/io/irp.h"
#include "platform/io/object_manager.h"
#include "platform/kernel/machine.h"

namespace io::io_test {

class StackFixture : public ::testing::Test {
protected:
    using Dispatch = std::function<NTSTATUS(PDEVICE_OBJECT, PIRP)>;

    void SetUp() override {
        driver_ = CreateDriverObject(u"iotest");
        for (PDRIVER_DISPATCH& dispatch : driver_->MajorFunction) dispatch = &Route;
        ASSERT_EQ(IoCreateDevice(driver_, sizeof(StackFixture*), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &lower_),
                  STATUS_SUCCESS);
        ASSERT_EQ(IoCreateDevice(driver_, sizeof(StackFixture*), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &upper_),
                  STATUS_SUCCESS);
        *static_cast<StackFixture**>(lower_->DeviceExtension) = this;
        *static_cast<StackFixture**>(upper_->DeviceExtension) = this;
        ASSERT_EQ(IoAttachDeviceToDeviceStack(upper_, lower_), lower_);
        // By default the upper device passes everything down untouched.
        upperDispatch_ = [this](PDEVICE_OBJECT, PIRP irp) {
            // The lower device then works on this same stack location, with the sender's
            // parameters and completion routine.
            IoSkipCurrentIrpStackLocation(irp);
            return IoCallDriver(lower_, irp);
        };
    }

    void TearDown() override {
        // Takes the upper device off the lower one before either is deleted.
        IoDetachDevice(lower_);
        IoDeleteDevice(upper_);
        IoDeleteDevice(lower_);
        ObDereferenceObject(driver_);
        EXPECT_EQ(ledger().Live(ObjectKind::Device), 0);
        EXPECT_EQ(ledger().Live(ObjectKind::Driver), 0);
        EXPECT_EQ(ledger().Live(ObjectKind::Irp), 0);
    }

    static NTSTATUS Route(PDEVICE_OBJECT device, PIRP irp) {
        StackFixture* self = *static_cast<StackFixture**>(device->DeviceExtension);
        return device == self->lower_ ? self->lowerDispatch_(device, irp) : self->upperDispatch_(device, irp);
    }

    ObjectLedger& ledger() { return machine_.Get<ObjectLedger>(); }

    // Declared before the scope that refers to it, so it is built first and destroyed last.
    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    PDRIVER_OBJECT driver_ = nullptr;
    PDEVICE_OBJECT lower_ = nullptr;
    PDEVICE_OBJECT upper_ = nullptr;
    // Empty until a test sets it; calling an empty std::function throws.
    Dispatch lowerDispatch_;
    Dispatch upperDispatch_;
};

}  // namespace io::io_test
