// Selecting an alternate setting of the engine's AudioStreaming interface and
// the sampling-frequency request to its data endpoint. PASSIVE_LEVEL.
#include "driver/usb/select_interface_urb.h"
#include "driver/usb/uac_request.h"
#include "driver/usb/usb_pool_tags.h"
#include "driver/usb/usb_stream_engine.h"
#include "platform/kernel/debug_print.h"
#include "platform/usb/usbdlib.h"
#include "driver/usb/uac_constants.h"

namespace {

using uac::kAudioClass;
using uac::kAudioStreamingSubclass;
using uac::kDirectionIn;
constexpr USHORT kSamplingFrequencyControl = 0x0100;
using uac::kRateBytes;

}  // namespace

NTSTATUS CUsbStreamEngine::SelectInterfaceSetting(UCHAR alternateSetting, bool dataIn) {
    OpenStep step = OpenStep::SelectInterface;
    const NTSTATUS status = SelectAndKeepInterface(alternateSetting, dataIn, &step);
    if (!NT_SUCCESS(status)) FailedAt(step);
    return status;
}

NTSTATUS CUsbStreamEngine::SelectAndKeepInterface(UCHAR alternateSetting, bool dataIn, OpenStep* failed) {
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
    PURB urb = select_interface::NewUrb(endpoints, usb->GetConfigurationHandle(), interfaceNumber_, alternateSetting);
    if (urb == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = usb->SubmitUrbSync(urb);
    if (NT_SUCCESS(status)) {
        interface_ = select_interface::CopyAnswer(*urb, endpoints);
        if (interface_ == nullptr) {
            select_interface::FreeUrb(urb);
            // Nothing kept: the interface goes back to its idle setting.
            PURB idle = select_interface::NewUrb(0, usb->GetConfigurationHandle(), interfaceNumber_, 0);
            if (idle != nullptr) usb->SubmitUrbSync(idle);
            select_interface::FreeUrb(idle);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        bool found = false;
        for (ULONG i = 0; i < interface_->NumberOfPipes; ++i) {
            if (((interface_->Pipes[i].EndpointAddress & kDirectionIn) != 0) != dataIn) continue;
            dataPipeIndex_ = i;
            found = true;
        }
        if (!found && alternateSetting != 0) {
            *failed = OpenStep::DataPipe;
            status = STATUS_INVALID_PARAMETER;
        }
    }
    select_interface::FreeUrb(urb);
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

NTSTATUS CUsbStreamEngine::SetSettingRate(UCHAR alternateSetting, ULONG sampleRate) {
    const NTSTATUS status = SendRateRequest(sampleRate);
    if (NT_SUCCESS(status)) return status;
    const bool severalRates = RatesOfAltSetting(alternateSetting) > 1;
    if (severalRates) FailedAt(OpenStep::RateRequest);
    DbgPrint("CUsbStreamEngine: interface %u setting %u: the sampling frequency request for %lu Hz refused (%08lX)%s\n",
             interfaceNumber_, alternateSetting, sampleRate, static_cast<ULONG>(status),
             severalRates ? "" : "; the setting's one rate stands");
    return severalRates ? status : STATUS_SUCCESS;
}
