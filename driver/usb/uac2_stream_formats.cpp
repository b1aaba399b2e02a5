// The version 2.0 layer's part of the streams' paths and formats: capture
// paths expose their stereo-mix sums as terminals before the added nodes are
// chosen, and the formats take their rates from the stream's clock.
#include "driver/adapter/usb_device_ids.h"
#include "driver/adapter/wave_format_tag.h"
#include "driver/usb/uac2_audio_hal.h"
#include "driver/usb/usb_pool_tags.h"
#include "driver/usb/usb_stream_engine.h"
#include "driver/usb/uac_constants.h"

namespace {

using uac::kFormatTypeI;
using uac::kFormatTypeIII;
constexpr ULONG kPcmBit = 1u << 0;
constexpr ULONG kRawDataBits = (1u << 15) | (1u << 31);
constexpr ULONG kAc3Bit = 1u << 0;
constexpr ULONG kWmaBit = 1u << 12;
// A clock lists a handful of rates; more is a device answer not to trust.
constexpr ULONG kMaxClockRates = 64;

}  // namespace

ULONG CUac2AudioHal::AddedNodeTag() const { return usb_tags::kUac2; }

NTSTATUS CUac2AudioHal::AddExtraNodes(CUsbStreamEngine* engine) {
    PAGED_CODE();
    if (engine == nullptr) return STATUS_INVALID_PARAMETER;
    if (engine->GetEntityCount() != 2 && engine->GetDirection() == kEngineDirectionCapture) {
        const NTSTATUS status = ExposeStereoMix(engine);
        if (!NT_SUCCESS(status)) return status;
    }
    return CUac1AudioHal::AddExtraNodes(engine);
}

NTSTATUS CUac2AudioHal::ExposeStereoMix(CUsbStreamEngine* engine) {
    PAGED_CODE();
    for (ULONG i = 0; i < engine->GetEntityCount(); ++i) {
        IAudioNode* node = nullptr;
        if (!NT_SUCCESS(engine->GetEntity(i, &node)) || node->GetKind() != kNodeKindSum) continue;
        if (Released<IStereoMix> mix(QueryAs<IStereoMix>(node, IID_IStereoMix)); mix) {
            const NTSTATUS status = mix->SetTerminalMode(TRUE);
            if (!NT_SUCCESS(status)) return status;
        }
    }
    return STATUS_SUCCESS;
}

NTSTATUS CUac2AudioHal::BuildFormatList(CUsbStreamEngine* engine, ULONG clockId, UCHAR formatType, ULONG formats,
                                        UCHAR alternateSetting, const WAVEFORMATEXTENSIBLE& formatTemplate) {
    PAGED_CODE();
    if (engine == nullptr) return STATUS_INVALID_PARAMETER;
    // No format the streams cannot carry enters the list.
    const WORD channels = formatTemplate.Format.nChannels;
    if (channels == 0 || channels > kMaxFormatChannels || formatTemplate.Format.nBlockAlign == 0)
        return STATUS_INVALID_PARAMETER;
    IAudioNode* node = nullptr;
    NTSTATUS status = FindNodeById(clockId, &node);
    if (!NT_SUCCESS(status)) return status;
    Released<IAudioClock> clock(QueryAs<IAudioClock>(node, IID_IAudioClock));
    if (!clock) return STATUS_INVALID_PARAMETER;
    ULONG count = clock->GetRateCount();
    if (count == 0) return STATUS_SUCCESS;
    if (count > kMaxClockRates) return STATUS_INVALID_PARAMETER;
    auto* rates = static_cast<PULONG>(ExAllocatePoolWithTag(PagedPool, count * sizeof(ULONG), usb_tags::kUac2));
    if (rates == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    status = clock->GetRates(&count, rates);
    for (ULONG i = 0; i < count && NT_SUCCESS(status); ++i) {
        WAVEFORMATEXTENSIBLE format = formatTemplate;
        format.Format.nSamplesPerSec = rates[i];
        format.Format.nAvgBytesPerSec = format.Format.nBlockAlign * rates[i];
        if (formatType == kFormatTypeI) {
            if ((formats & kPcmBit) != 0) {
                status = engine->AddFormat(&format, alternateSetting);
            } else if ((formats & kRawDataBits) != 0) {
                // The interface says per rate whether the setting carries it;
                // a rate the clock will not take is simply not offered.
                if (NT_SUCCESS(clock->SetCurrentRate(rates[i])) && engine->IsAltSettingValid(alternateSetting)) {
                    format.SubFormat = SubFormatOfTag(device_ids::kMakerVendor);
                    status = engine->AddFormat(&format, alternateSetting);
                }
            }
        } else if (formatType == kFormatTypeIII) {
            if ((formats & kAc3Bit) != 0) {
                format.SubFormat = SubFormatOfTag(kTagDolbyAc3Spdif);
                status = engine->AddFormat(&format, alternateSetting);
            }
            if (NT_SUCCESS(status) && (formats & kWmaBit) != 0) {
                format.SubFormat = SubFormatOfTag(kTagWmaSpdif);
                status = engine->AddFormat(&format, alternateSetting);
            }
        }
    }
    ExFreePoolWithTag(rates, usb_tags::kUac2);
    return status;
}
