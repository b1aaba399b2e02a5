// The formats of one alternate setting of a version 1.0 AudioStreaming
// interface: its FORMAT_TYPE descriptor's rates, each as one record (PCM) or
// two (the S/PDIF pass-through formats of type III).
#include <algorithm>
#include <cstring>

#include "driver/adapter/wave_format_tag.h"
#include "driver/usb/uac1_audio_hal.h"
#include "driver/usb/usb_pool_tags.h"
#include "driver/usb/usb_stream_engine.h"
#include "driver/usb/uac_constants.h"

namespace {

constexpr ULONG kStandardRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000};
constexpr ULONG kStandardRateCount = std::size(kStandardRates);
constexpr ULONG kFormatTypeOffset = 3;
using uac::kFirstRateOffset;
using uac::kRateCountOffset;
using uac::kRateBytes;
using uac::kFormatTypeI;
using uac::kFormatTypeIII;
constexpr USHORT kPassThroughTags = 0x2001;

ULONG Rate24(const UCHAR* p) { return ULONG(p[0]) | (ULONG(p[1]) << 8) | (ULONG(p[2]) << 16); }

}  // namespace

// A continuous range takes the standard rates inside it: its lower bound
// rounded up to the table, its upper bound rounded down.
NTSTATUS CUac1AudioHal::BuildFormatList(CUsbStreamEngine* engine, const UCHAR* formatType, ULONG formatTypeBytes,
                                        USHORT formatTag, UCHAR alternateSetting,
                                        const WAVEFORMATEXTENSIBLE& formatTemplate) {
    PAGED_CODE();
    if (engine == nullptr || formatType == nullptr || formatTypeBytes < kFirstRateOffset ||
        formatType[0] > formatTypeBytes || formatType[0] < kFirstRateOffset)
        return STATUS_INVALID_PARAMETER;
    // No format the streams cannot carry enters the list: at most 8 channels
    // and a block of at least one byte.
    const WORD channels = formatTemplate.Format.nChannels;
    if (channels == 0 || channels > kMaxFormatChannels || formatTemplate.Format.nBlockAlign == 0)
        return STATUS_INVALID_PARAMETER;
    const ULONG length = formatType[0];
    const ULONG discrete = formatType[kRateCountOffset];
    ULONG first = 0;
    ULONG count = 0;
    if (discrete > 0) {
        if (kFirstRateOffset + ULONGLONG(kRateBytes) * discrete > length) return STATUS_INVALID_PARAMETER;
        count = discrete;
    } else {
        if (kFirstRateOffset + 2 * kRateBytes > length) return STATUS_INVALID_PARAMETER;
        const ULONG a = Rate24(formatType + kFirstRateOffset);
        const ULONG b = Rate24(formatType + kFirstRateOffset + kRateBytes);
        if (a > kStandardRates[kStandardRateCount - 1] || b > kStandardRates[kStandardRateCount - 1])
            return STATUS_INVALID_PARAMETER;
        const ULONG low = std::min(a, b);
        const ULONG high = std::max(a, b);
        while (first < kStandardRateCount && kStandardRates[first] < low) ++first;
        ULONG last = first;
        while (last < kStandardRateCount && kStandardRates[last] <= high) ++last;
        count = last - first;  // no standard rate inside: no format
    }
    if (count == 0) return STATUS_SUCCESS;
    auto* rates = static_cast<PULONG>(ExAllocatePoolWithTag(PagedPool, count * sizeof(ULONG), usb_tags::kUac1));
    if (rates == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    for (ULONG i = 0; i < count; ++i)
        rates[i] = discrete > 0 ? Rate24(formatType + kFirstRateOffset + kRateBytes * i) : kStandardRates[first + i];
    NTSTATUS status = STATUS_SUCCESS;
    const UCHAR type = formatType[kFormatTypeOffset];
    for (ULONG i = 0; i < count && NT_SUCCESS(status); ++i) {
        WAVEFORMATEXTENSIBLE format = formatTemplate;
        format.Format.nSamplesPerSec = rates[i];
        format.Format.nAvgBytesPerSec = format.Format.nBlockAlign * rates[i];
        if (type == kFormatTypeI) {
            format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
            status = engine->AddFormat(&format, alternateSetting);
        } else if (type == kFormatTypeIII && (formatTag & kPassThroughTags) != 0) {
            format.SubFormat = SubFormatOfTag(kTagDolbyAc3Spdif);
            status = engine->AddFormat(&format, alternateSetting);
            if (NT_SUCCESS(status)) {
                format.SubFormat = SubFormatOfTag(kTagWmaSpdif);
                status = engine->AddFormat(&format, alternateSetting);
            }
        }
    }
    ExFreePoolWithTag(rates, usb_tags::kUac1);
    return status;
}

NTSTATUS CUac1AudioHal::BuildFormatList(CUsbStreamEngine*, ULONG, UCHAR, ULONG, UCHAR, const WAVEFORMATEXTENSIBLE&) {
    return STATUS_INVALID_PARAMETER;
}
