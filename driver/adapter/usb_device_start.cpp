// The device's start-up reads: the device and configuration descriptors,
// the configuration selection and the bus interface. What the device answers
// is outside input: every length is checked against the bytes it really
// returned before the USBD helpers (which trust wTotalLength) see it.
#include <cstring>

#include "driver/adapter/pool_array.h"
#include "driver/adapter/pool_tags.h"
#include "driver/adapter/usb_audio_device.h"
#include "platform/io/irp.h"
#include "platform/kernel/debug_print.h"
#include "platform/usb/usbdlib.h"

namespace {

constexpr ULONG kDeviceDescriptorBytes = sizeof(USB_DEVICE_DESCRIPTOR);
constexpr ULONG kConfigurationHeaderBytes = sizeof(USB_CONFIGURATION_DESCRIPTOR);
constexpr ULONG kMaxInterfaceNumber = 0xFF;

// The USBD helpers step by every bLength and size each interface's pipe
// records by its bNumEndpoints: a chain that breaks either (a wTotalLength
// ending inside a descriptor, a short interface or endpoint descriptor, an
// setting-0 interface announcing endpoints that do not follow) is refused
// here, with where it broke, rather than left to a helper that answers only
// "none". Other settings are the streaming layer's to read.
NTSTATUS CheckDescriptorChain(const UCHAR* bytes, ULONG total) {
    ULONGLONG interfaceAt = 0;
    ULONG announcedEndpoints = 0, endpoints = 0;
    bool inInterface = false;
    auto endpointsMatch = [&] {
        if (!inInterface || endpoints == announcedEndpoints) return true;
        DbgPrint("CUsbAudioDevice: the interface at byte %llu announces %u endpoints, %u follow; refused (%08lX)\n",
                 interfaceAt, announcedEndpoints, endpoints, static_cast<ULONG>(STATUS_INVALID_PARAMETER));
        return false;
    };
    for (ULONGLONG at = 0; at < total;) {
        const ULONGLONG remaining = total - at;
        const ULONG length = remaining >= sizeof(USB_COMMON_DESCRIPTOR) ? bytes[at] : 0;
        const UCHAR type = remaining >= sizeof(USB_COMMON_DESCRIPTOR) ? bytes[at + 1] : 0;
        const bool shortInterface = type == USB_INTERFACE_DESCRIPTOR_TYPE && length < sizeof(USB_INTERFACE_DESCRIPTOR);
        const bool shortEndpoint = type == USB_ENDPOINT_DESCRIPTOR_TYPE && length < sizeof(USB_ENDPOINT_DESCRIPTOR);
        if (length < sizeof(USB_COMMON_DESCRIPTOR) || length > remaining || shortInterface || shortEndpoint) {
            DbgPrint("CUsbAudioDevice: the descriptor at byte %llu (%u bytes of %llu left) breaks the configuration of "
                     "%u bytes; refused (%08lX)\n",
                     at, length, remaining, total, static_cast<ULONG>(STATUS_INVALID_PARAMETER));
            return STATUS_INVALID_PARAMETER;
        }
        if (type == USB_INTERFACE_DESCRIPTOR_TYPE) {
            if (!endpointsMatch()) return STATUS_INVALID_PARAMETER;
            inInterface = bytes[at + 3] == 0;
            interfaceAt = at;
            announcedEndpoints = bytes[at + 4];
            endpoints = 0;
        } else if (type == USB_ENDPOINT_DESCRIPTOR_TYPE) {
            ++endpoints;
        }
        at += length;
    }
    return endpointsMatch() ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

}  // namespace

NTSTATUS CUsbAudioDevice::ReadDescriptor(UCHAR type, UCHAR index, USHORT language, PVOID buffer, ULONG length,
                                         ULONG* received) {
    *received = 0;
    PoolArray<UCHAR> urbBlock;
    if (!urbBlock.Allocate(NonPagedPool, pool_tags::kUsbDevice, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST)))
        return STATUS_INSUFFICIENT_RESOURCES;
    auto* urb = reinterpret_cast<PURB>(urbBlock.Get());
    UsbBuildGetDescriptorRequest(urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), type, index, language, buffer, nullptr,
                                 length, nullptr);
    const NTSTATUS status = SubmitUrbSync(urb);
    if (NT_SUCCESS(status)) {
        const ULONG answered = urb->UrbControlDescriptorRequest.TransferBufferLength;
        *received = answered < length ? answered : length;
    }
    return status;
}

NTSTATUS CUsbAudioDevice::ReadDeviceDescriptor() {
    USB_DEVICE_DESCRIPTOR descriptor{};
    ULONG received = 0;
    NTSTATUS status = ReadDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, &descriptor, kDeviceDescriptorBytes, &received);
    if (!NT_SUCCESS(status)) {
        DbgPrint("CUsbAudioDevice: the device descriptor's read failed (%08lX)\n", static_cast<ULONG>(status));
        return status;
    }
    if (received < kDeviceDescriptorBytes) {
        DbgPrint("CUsbAudioDevice: the device descriptor came back with %u bytes; refused (%08lX)\n", received,
                 static_cast<ULONG>(STATUS_INVALID_PARAMETER));
        return STATUS_INVALID_PARAMETER;
    }
    vendorId_ = descriptor.idVendor;
    productId_ = descriptor.idProduct;
    manufacturerIndex_ = descriptor.iManufacturer;
    productIndex_ = descriptor.iProduct;
    return STATUS_SUCCESS;
}

// The header first, then the whole set. The kept copy's size is the bytes
// the second read returned, and its wTotalLength is set to that size, so a
// device announcing another total on the second read cannot make a later
// walk leave the buffer.
NTSTATUS CUsbAudioDevice::ReadConfigurationDescriptor() {
    USB_CONFIGURATION_DESCRIPTOR header{};
    ULONG received = 0;
    NTSTATUS status =
        ReadDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, &header, kConfigurationHeaderBytes, &received);
    if (!NT_SUCCESS(status)) {
        DbgPrint("CUsbAudioDevice: the configuration header's read failed (%08lX)\n", static_cast<ULONG>(status));
        return status;
    }
    if (received < kConfigurationHeaderBytes || header.wTotalLength < kConfigurationHeaderBytes) {
        DbgPrint("CUsbAudioDevice: configuration header of %u bytes announcing %u bytes refused (%08lX)\n", received,
                 header.wTotalLength, static_cast<ULONG>(STATUS_INVALID_PARAMETER));
        return STATUS_INVALID_PARAMETER;
    }
    const ULONG announced = header.wTotalLength;
    auto* whole = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, announced, pool_tags::kUsbDevice));
    if (whole == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(whole, 0, announced);
    status = ReadDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, whole, announced, &received);
    if (!NT_SUCCESS(status)) {
        DbgPrint("CUsbAudioDevice: the read of the configuration's %u bytes failed (%08lX)\n", announced,
                 static_cast<ULONG>(status));
    } else if (received < announced) {
        status = STATUS_INVALID_PARAMETER;
        DbgPrint("CUsbAudioDevice: wTotalLength %u announced, %u bytes received; refused (%08lX)\n", announced,
                 received, static_cast<ULONG>(status));
    }
    if (!NT_SUCCESS(status)) {
        ExFreePoolWithTag(whole, pool_tags::kUsbDevice);
        return status;
    }
    configuration_ = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(whole);
    if (configuration_->wTotalLength != received)
        DbgPrint("CUsbAudioDevice: the second read announces %u bytes; %u are kept\n", configuration_->wTotalLength,
                 received);
    configuration_->wTotalLength = static_cast<USHORT>(received);
    return CheckDescriptorChain(whole, received);
}

// Every interface at its setting 0, found by number from 0 upward; a
// configuration that announces more interfaces than it holds is refused
// once every interface number was tried.
NTSTATUS CUsbAudioDevice::SelectConfiguration() {
    const ULONG wanted = configuration_->bNumInterfaces;
    // Every way out but success says which step failed, and with what.
    const auto failed = [&](const char* step, NTSTATUS status) {
        DbgPrint("CUsbAudioDevice: the select of configuration %u (%u interfaces): %s (%08lX)\n",
                 configuration_->bConfigurationValue, wanted, step, static_cast<ULONG>(status));
        return status;
    };
    if (wanted == 0) return failed("bNumInterfaces 0 refused", STATUS_INVALID_PARAMETER);
    PoolArray<USBD_INTERFACE_LIST_ENTRY> list;
    if (!list.Allocate(NonPagedPool, pool_tags::kUsbDevice, wanted + 1ULL))
        return failed("no memory for the interface list", STATUS_INSUFFICIENT_RESOURCES);
    ULONG found = 0;
    for (ULONG number = 0; number <= kMaxInterfaceNumber && found < wanted; ++number) {
        PUSB_INTERFACE_DESCRIPTOR descriptor = USBD_ParseConfigurationDescriptorEx(
            configuration_, configuration_, static_cast<LONG>(number), 0, -1, -1, -1);
        if (descriptor != nullptr) list[found++].InterfaceDescriptor = descriptor;
    }
    if (found < wanted) {
        DbgPrint("CUsbAudioDevice: the select of configuration %u: %u interfaces announced, %u found; refused (%08lX)\n",
                 configuration_->bConfigurationValue, wanted, found, static_cast<ULONG>(STATUS_INVALID_PARAMETER));
        return STATUS_INVALID_PARAMETER;
    }
    PURB urb = USBD_CreateConfigurationRequestEx(configuration_, list.Get());
    if (urb == nullptr) return failed("no select-configuration URB", STATUS_INSUFFICIENT_RESOURCES);
    PUSBD_INTERFACE_INFORMATION first = list[0].Interface;
    for (ULONG pipe = 0; pipe < first->NumberOfPipes; ++pipe) {
        first->Pipes[pipe].MaximumTransferSize = 0xFFFFFFFF;
        first->Pipes[pipe].PipeFlags = 0;
    }
    NTSTATUS status = SubmitUrbSync(urb);
    if (!NT_SUCCESS(status)) failed("the device refused the request", status);
    if (NT_SUCCESS(status)) {
        ULONGLONG bytes = 0;
        for (ULONG i = 0; i < found; ++i) bytes += list[i].Interface->Length;
        interfaceCopies_ = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, bytes, pool_tags::kUsbDevice));
        if (interfaceCopies_ == nullptr) status = failed("no memory for the interface copies", STATUS_INSUFFICIENT_RESOURCES);
    }
    if (NT_SUCCESS(status)) {
        configurationHandle_ = urb->UrbSelectConfiguration.ConfigurationHandle;
        PUCHAR at = interfaceCopies_;
        for (ULONG i = 0; i < found; ++i) {
            std::memcpy(at, list[i].Interface, list[i].Interface->Length);
            at += list[i].Interface->Length;
        }
        interfaceCount_ = found;
    }
    ExFreePool(urb);
    return status;
}

NTSTATUS CUsbAudioDevice::QueryBusInterface() {
    PIRP irp = AllocateIrp();
    if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_PNP;
    next->MinorFunction = IRP_MN_QUERY_INTERFACE;
    next->Parameters.QueryInterface.InterfaceType = &USB_BUS_INTERFACE_USBDI_GUID;
    next->Parameters.QueryInterface.Size = sizeof(USB_BUS_INTERFACE_USBDI_V1);
    next->Parameters.QueryInterface.Version = USB_BUSIF_USBDI_VERSION_1;
    next->Parameters.QueryInterface.Interface = reinterpret_cast<PINTERFACE>(&busInterface_);
    next->Parameters.QueryInterface.InterfaceSpecificData = nullptr;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoSetCompletionRoutine(irp, &SignalCompletion, &done, TRUE, TRUE, TRUE);
    if (SendIrp(irp) == STATUS_PENDING) KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    const NTSTATUS status = irp->IoStatus.Status;
    FreeIrp(irp);
    if (!NT_SUCCESS(status) || busInterface_.BusContext == nullptr) {
        DbgPrint("CUsbAudioDevice: no USB bus interface (%08X)\n", static_cast<ULONG>(status));
        return STATUS_UNSUCCESSFUL;
    }
    busInterfaceHeld_ = true;
    highSpeed_ = busInterface_.IsDeviceHighSpeed != nullptr && busInterface_.IsDeviceHighSpeed(busInterface_.BusContext);
    return STATUS_SUCCESS;
}
