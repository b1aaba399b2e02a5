// Selecting an alternate setting of the engine's AudioStreaming interface and
// the sampling-frequency request to its data endpoint. PASSIVE_LEVEL.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "driver/usb/uac_request.h"
#include "driver/usb/usb_pool_tags.h"
#include "driver/usb/usb_stream_engine.h"
#include "platform/usb/usbdlib.h"

namespace {

constexpr UCHAR kAudioClass = 1;
constexpr UCHAR kAudioStreamingSubclass = 2;
constexpr UCHAR kDirectionIn = 0x80;
constexpr USHORT kSamplingFrequencyControl = 0x0100;
constexpr ULONG kRateBytes = 3;

// What precedes the interface information in a select-interface URB, and
// the interface information without pipes.
constexpr ULONG kSelectHeaderBytes = offsetof(_URB_SELECT_INTERFACE, Interface);
constexpr ULONG kInterfaceBytes = offsetof(USBD_INTERFACE_INFORMATION, Pipes);
static_assert(kSelectHeaderBytes == 32 && kInterfaceBytes == 24 && sizeof(USBD_PIPE_INFORMATION) == 24);

PURB NewSelectUrb(ULONG urbBytes, USBD_CONFIGURATION_HANDLE configuration, UCHAR interfaceNumber,
                  UCHAR alternateSetting) {
    auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, urbBytes, usb_tags::kUrb));
    if (urb == nullptr) return nullptr;
    std::memset(urb, 0, urbBytes);
    auto& select = urb->UrbSelectInterface;
    select.Hdr.Length = static_cast<USHORT>(urbBytes);
    select.Hdr.Function = URB_FUNCTION_SELECT_INTERFACE;
    select.ConfigurationHandle = configuration;
    select.Interface.Length = static_cast<USHORT>(urbBytes - kSelectHeaderBytes);
    select.Interface.InterfaceNumber = interfaceNumber;
    select.Interface.AlternateSetting = alternateSetting;
    return urb;
}

}  // namespace

NTSTATUS CUsbStreamEngine::SelectInterfaceSetting(UCHAR alternateSetting, bool dataIn) {
    if (interface_ != nullptr) ExFreePoolWithTag(interface_, usb_tags::kUrb);
    interface_ = nullptr;
    dataPipeIndex_ = 0;
    Released<IUsbDeviceIo> usb(UsbDevice());
    if (!usb) return STATUS_DEVICE_NOT_CONNECTED;
    PUSB_CONFIGURATION_DESCRIPTOR configuration = usb->GetConfigurationDescriptor();
    if (configuration == nullptr) return STATUS_UNSUCCESSFUL;
    PUSB_INTERFACE_DESCRIPTOR descriptor = USBD_ParseConfigurationDescriptorEx(
        configuration, configuration, interfaceNumber_, alternateSetting, kAudioClass, kAudioStreamingSubclass, -1);
    if (descriptor == nullptr) return STATUS_INVALID_PARAMETER;
    const ULONG endpoints = descriptor->bNumEndpoints;
    const ULONG urbBytes = kSelectHeaderBytes + kInterfaceBytes + endpoints * sizeof(USBD_PIPE_INFORMATION);
    PURB urb = NewSelectUrb(urbBytes, usb->GetConfigurationHandle(), interfaceNumber_, alternateSetting);
    if (urb == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = usb->SubmitUrbSync(urb);
    if (NT_SUCCESS(status)) {
        // The stack's answer is bounded by what was sent.
        const USBD_INTERFACE_INFORMATION& answer = urb->UrbSelectInterface.Interface;
        const ULONG pipes = std::min<ULONG>(answer.NumberOfPipes, endpoints);
        const ULONG copyBytes = kInterfaceBytes + std::max<ULONG>(pipes, 1) * sizeof(USBD_PIPE_INFORMATION);
        interface_ = static_cast<PUSBD_INTERFACE_INFORMATION>(
            ExAllocatePoolWithTag(NonPagedPool, copyBytes, usb_tags::kUrb));
        if (interface_ == nullptr) {
            ExFreePoolWithTag(urb, usb_tags::kUrb);
            // Nothing kept: the interface goes back to its idle setting.
            PURB idle = NewSelectUrb(kSelectHeaderBytes + kInterfaceBytes, usb->GetConfigurationHandle(),
                                     interfaceNumber_, 0);
            if (idle != nullptr) {
                usb->SubmitUrbSync(idle);
                ExFreePoolWithTag(idle, usb_tags::kUrb);
            }
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        std::memset(interface_, 0, copyBytes);
        std::memcpy(interface_, &answer, kInterfaceBytes + pipes * sizeof(USBD_PIPE_INFORMATION));
        interface_->NumberOfPipes = pipes;
        bool found = false;
        for (ULONG i = 0; i < pipes; ++i) {
            if (((interface_->Pipes[i].EndpointAddress & kDirectionIn) != 0) != dataIn) continue;
            dataPipeIndex_ = i;
            found = true;
        }
        if (!found && alternateSetting != 0) status = STATUS_INVALID_PARAMETER;
    }
    ExFreePoolWithTag(urb, usb_tags::kUrb);
    return status;
}

NTSTATUS CUsbStreamEngine::SendRateRequest(ULONG sampleRate) {
    if (interface_ == nullptr || dataPipeIndex_ >= interface_->NumberOfPipes) return STATUS_INVALID_DEVICE_STATE;
    Released<IUsbDeviceIo> usb(UsbDevice());
    if (!usb) return STATUS_DEVICE_NOT_CONNECTED;
    UCHAR rate[kRateBytes] = {static_cast<UCHAR>(sampleRate), static_cast<UCHAR>(sampleRate >> 8),
                              static_cast<UCHAR>(sampleRate >> 16)};
    _URB_CONTROL_VENDOR_OR_CLASS_REQUEST request{};
    request.Hdr.Length = sizeof(request);
    request.Hdr.Function = URB_FUNCTION_CLASS_ENDPOINT;
    request.TransferFlags = 0;
    request.TransferBufferLength = kRateBytes;
    request.TransferBuffer = rate;
    request.Request = kUacSetCur;
    request.Value = kSamplingFrequencyControl;
    request.Index = interface_->Pipes[dataPipeIndex_].EndpointAddress;
    return usb->SubmitUrbSync(reinterpret_cast<PURB>(&request));
}
