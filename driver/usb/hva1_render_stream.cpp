#include "driver/usb/hva1_render_stream.h"

#include "driver/adapter/wave_format_tag.h"

namespace {

constexpr USHORT kRateMask = 0x7000;
constexpr USHORT kDataTypeMask = 0x0002;
constexpr USHORT kNotPcm = 0x0002;
constexpr ULONG kHighRate = 96000;

struct RateCode {
    ULONG rate;
    USHORT bits;
};
constexpr RateCode kRateCodes[] = {{44100, 0x0000}, {48000, 0x2000}, {96000, 0x6000}};

// A 2-channel, 16-bit record of the chip's S/PDIF and 96 kHz formats.
constexpr WAVEFORMATEXTENSIBLE Stereo16(ULONG rate, WORD tag) {
    WAVEFORMATEXTENSIBLE format{};
    format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format.Format.nChannels = 2;
    format.Format.nSamplesPerSec = rate;
    format.Format.nAvgBytesPerSec = rate * 4;
    format.Format.nBlockAlign = 4;
    format.Format.wBitsPerSample = 16;
    format.Format.cbSize = tag == WAVE_FORMAT_PCM ? 22 : 0;  // AC-3 records go to user mode as they are
    format.Samples.wValidBitsPerSample = 16;
    format.dwChannelMask = tag == WAVE_FORMAT_PCM ? 0x3 : 0;
    format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    format.SubFormat.Data1 = tag;
    return format;
}

struct AddedFormat {
    WAVEFORMATEXTENSIBLE format;
    UCHAR alternateSetting;
};
const AddedFormat kAc3Formats[] = {
    {Stereo16(44100, CHva1RenderStream::kAc3Tag), CHva1RenderStream::kStereoSetting},
    {Stereo16(48000, CHva1RenderStream::kAc3Tag), CHva1RenderStream::kStereoSetting},
    {Stereo16(kHighRate, CHva1RenderStream::kAc3Tag), CHva1RenderStream::kHighRateSetting},
};
const WAVEFORMATEXTENSIBLE kHighRatePcm = Stereo16(kHighRate, WAVE_FORMAT_PCM);

constexpr ULONG kSpeakers = 1, kHeadphones = 2, kSpdif = 3;

bool IsAc3(const WAVEFORMATEXTENSIBLE& format) { return EffectiveFormatTag(format) == CHva1RenderStream::kAc3Tag; }

bool IsAc3OrHighRatePcm(const WAVEFORMATEXTENSIBLE& format) {
    return IsAc3(format) ||
           (EffectiveFormatTag(format) == WAVE_FORMAT_PCM && format.Format.nSamplesPerSec == kHighRate);
}

}  // namespace

CHva1RenderStream::CHva1RenderStream(PUNKNOWN outerUnknown, UCHAR interfaceNumber, ULONG terminalNodeId)
    : CUac1RenderStream(outerUnknown, interfaceNumber, terminalNodeId) {}

NTSTATUS CHva1RenderStream::Init(ULONG direction, IAdapterCommon* hal, IHva1ChipAccess* chip) {
    PAGED_CODE();
    const NTSTATUS status = CUsbStreamEngine::Init(direction, hal);
    if (NT_SUCCESS(status)) chip_ = chip;
    return status;
}

bool CHva1RenderStream::RateBits(ULONG rate, PUSHORT bits) {
    for (const RateCode& code : kRateCodes) {
        if (code.rate != rate) continue;
        *bits = code.bits;
        return true;
    }
    return false;
}

NTSTATUS CHva1RenderStream::TellChip(const WAVEFORMATEXTENSIBLE& format) {
    if (chip_ == nullptr) return STATUS_INVALID_DEVICE_STATE;
    USHORT bits = 0;
    NTSTATUS status = STATUS_SUCCESS;
    if (RateBits(format.Format.nSamplesPerSec, &bits))
        status = chip_->WriteChipRegister(hva1_registers::kOutputControl, bits, kRateMask);
    if (!NT_SUCCESS(status)) return status;
    const USHORT dataType = EffectiveFormatTag(format) == WAVE_FORMAT_PCM ? 0 : kNotPcm;
    return chip_->WriteChipRegister(hva1_registers::kOutputControl, dataType, kDataTypeMask);
}

// The chip plays at the rate and as the data type it was told: an open
// whose writes failed would play wrongly, so it fails and the engine stays
// closed, back on its idle setting.
NTSTATUS CHva1RenderStream::OpenStream(EngineClient* client, PULONG currentFrame) {
    PAGED_CODE();
    KernelMutexScope lock(mutex_);
    NTSTATUS status = CUac1RenderStream::OpenStream(client, currentFrame);
    if (!NT_SUCCESS(status)) return status;
    status = TellChip(client->format);
    if (NT_SUCCESS(status)) return status;
    SelectAltSetting(0, nullptr);
    AbandonStream();
    return status;
}

NTSTATUS CHva1RenderStream::SetName(PCWSTR name) {
    PAGED_CODE();
    const NTSTATUS status = CUac1RenderStream::SetName(name);
    if (!NT_SUCCESS(status)) return status;
    return FitFormats(GetEndpointType());
}

// What an earlier naming added goes first; the 96 kHz formats come only
// where the interface has its 96 kHz setting (a product may have it cut).
NTSTATUS CHva1RenderStream::FitFormats(ULONG endpointType) {
    if (endpointType != kSpeakers && endpointType != kHeadphones && endpointType != kSpdif) return STATUS_SUCCESS;
    KernelMutexScope lock(mutex_);
    UCHAR highRateSetting = 0;
    const bool highRate = NT_SUCCESS(FindAltSetting(&kHighRatePcm, &highRateSetting));
    RemoveFormats(&IsAc3OrHighRatePcm);
    RemoveAltSettings(&IsAc3);
    NTSTATUS status = STATUS_SUCCESS;
    if (endpointType == kSpdif) {
        for (const AddedFormat& added : kAc3Formats) {
            if (added.format.Format.nSamplesPerSec == kHighRate && !highRate) continue;
            status = CUsbStreamEngine::AddFormat(&added.format, added.alternateSetting);
            if (!NT_SUCCESS(status)) return status;
        }
    }
    if ((endpointType == kHeadphones || endpointType == kSpdif) && highRate)
        status = CStreamEngine::AddFormat(&kHighRatePcm);
    return status;
}
