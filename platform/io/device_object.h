#pragma once
// Driver and device objects, device stacks and device extensions.
#include <string>

#include "platform/io/io_types.h"

// PASSIVE_LEVEL. The extension is zeroed; the device starts with
// DO_DEVICE_INITIALIZING, which the creator clears once it is ready.
NTSTATUS IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize, PUNICODE_STRING DeviceName,
                        DEVICE_TYPE DeviceType, ULONG DeviceCharacteristics, BOOLEAN Exclusive,
                        PDEVICE_OBJECT* DeviceObject);
// The object lives on while references to it remain.
VOID IoDeleteDevice(PDEVICE_OBJECT DeviceObject);
// Attaches Source on top of Target's stack; returns the device it attached to
// (null when that stack is being removed).
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT SourceDevice, PDEVICE_OBJECT TargetDevice);
VOID IoDetachDevice(PDEVICE_OBJECT TargetDevice);
PDEVICE_OBJECT IoGetAttachedDevice(PDEVICE_OBJECT DeviceObject);
// The top of the stack, with a reference the caller gives back with ObDereferenceObject.
PDEVICE_OBJECT IoGetAttachedDeviceReference(PDEVICE_OBJECT DeviceObject);

namespace io {

// Driver objects are made by the PnP manager when it loads a driver; the
// name is the service name ("orvdrv" gives \Driver\orvdrv).
PDRIVER_OBJECT CreateDriverObject(const std::u16string& serviceName);
// The registry path handed to DriverEntry.
PUNICODE_STRING DriverRegistryPath(PDRIVER_OBJECT driver);

// The device this one is attached to (its lower device), or null.
PDEVICE_OBJECT LowerDeviceOf(PDEVICE_OBJECT device);
bool IsDeletePending(PDEVICE_OBJECT device);
// `gone(context)` runs once the device object itself goes (its last
// reference dropped after IoDeleteDevice), on the thread that dropped it:
// a bus keeps the record behind its child's PDO until then, as requests may
// reach the PDO while anyone holds it. Null `gone` takes the call back.
void CallWhenDeviceGoes(PDEVICE_OBJECT device, void (*gone)(PVOID context), PVOID context);
// Bottom of the stack (the physical device object).
PDEVICE_OBJECT PhysicalDeviceOf(PDEVICE_OBJECT device);

}  // namespace io
