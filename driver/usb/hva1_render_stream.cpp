// The HVA1 render stream: register 0 told the stream's rate and data type
// at every open, and the offered formats fitted to the endpoint type at
// every naming.
#include "driver/usb/hva1_render_stream.h"

#include "driver/adapter/wave_format_tag.h"
#include "platform/kernel/debug_print.h"

namespace {

constexpr USHORT kAc3Tag = 0x0092;
constexpr ULONG kHighRate = 96000;

// Endpoint types whose naming edits the lists, as bits (1 << type).
constexpr ULONG kSpeaker = 1u << 1, kHeadphones = 1u << 2, kSpdif = 1u << 3;
constexpr ULONG kEditedTypes = kSpeaker | kHeadphones | kSpdif;

constexpr GUID kAc3SubFormat = {0x00000092, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// Two 16-bit channels. AC-3 records keep cbSize 0, as they cross to user
// mode that way; a client opens them as a plain record of tag 0x0092.
constexpr WAVEFORMATEXTENSIBLE StereoFormat(ULONG rate, bool ac3) {
    WAVEFORMATEXTENSIBLE format{};
    format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format.Format.nChannels = 2;
    format.Format.nSamplesPerSec = rate;
    format.Format.nAvgBytesPerSec = rate * 4;
    format.Format.nBlockAlign = 4;
    format.Format.wBitsPerSample = 16;
    format.Format.cbSize = ac3 ? 0 : 22;
    format.Samples.wValidBitsPerSample = 16;
    format.dwChannelMask = ac3 ? 0 : 0x3;
    format.SubFormat = ac3 ? kAc3SubFormat : KSDATAFORMAT_SUBTYPE_PCM;
    return format;
}

struct NamedFormat {
    WAVEFORMATEXTENSIBLE format;
    UCHAR alternateSetting;
    ULONG types;  // the endpoint types that offer it
};
// In the order they are added.
const NamedFormat kNamedFormats[] = {
    {StereoFormat(44100, true), 2, kSpdif},
    {StereoFormat(48000, true), 2, kSpdif},
    {StereoFormat(kHighRate, true), 5, kSpdif},
    {StereoFormat(kHighRate, false), 5, kHeadphones | kSpdif},
};

bool IsAc3(const WAVEFORMATEXTENSIBLE& format) { return EffectiveFormatTag(format) == kAc3Tag; }
bool IsAc3OrHighRatePcm(const WAVEFORMATEXTENSIBLE& format) {
    return IsAc3(format) ||
           (EffectiveFormatTag(format) == WAVE_FORMAT_PCM && format.Format.nSamplesPerSec == kHighRate);
}

struct RateBits {
    ULONG rate;
    USHORT bits;
};
constexpr RateBits kRateBits[] = {{44100, 0x0000}, {48000, 0x2000}, {kHighRate, 0x6000}};

}  // namespace

CHva1RenderStream::CHva1RenderStream(PUNKNOWN outerUnknown, UCHAR interfaceNumber, ULONG terminalNodeId)
    : CUac1RenderStream(outerUnknown, interfaceNumber, terminalNodeId) {}

NTSTATUS CHva1RenderStream::Init(ULONG direction, IAdapterCommon* hal, IHva1ChipAccess* chip) {
    PAGED_CODE();
    const NTSTATUS status = CUsbStreamEngine::Init(direction, hal);
    if (NT_SUCCESS(status)) chip_ = chip;
    return status;
}

NTSTATUS CHva1RenderStream::OpenStream(EngineClient* client, PULONG currentFrame) {
    PAGED_CODE();
    KernelMutexScope lock(mutex_);
    NTSTATUS status = CUac1RenderStream::OpenStream(client, currentFrame);
    if (!NT_SUCCESS(status)) return status;
    status = WriteOpenRegisters(client->format);
    if (!NT_SUCCESS(status)) {
        FailedAt(OpenStep::ChipRegisters);
        DbgPrint("HVA1 render stream %p: the chip refused the stream's rate or data type (0x%08x)\n", this,
                 static_cast<unsigned>(status));
        Close();
    }
    return status;
}

NTSTATUS CHva1RenderStream::WriteOpenRegisters(const WAVEFORMATEXTENSIBLE& format) {
    if (chip_ == nullptr) return STATUS_UNSUCCESSFUL;
    for (const RateBits& row : kRateBits) {
        if (row.rate != format.Format.nSamplesPerSec) continue;
        const NTSTATUS status = chip_->WriteChipRegister(hva1_registers::kOutputControl, row.bits, kRateMask);
        if (!NT_SUCCESS(status)) return status;
    }
    const USHORT type = EffectiveFormatTag(format) == WAVE_FORMAT_PCM ? 0 : kNotPcm;
    return chip_->WriteChipRegister(hva1_registers::kOutputControl, type, kDataTypeMask);
}

NTSTATUS CHva1RenderStream::SetName(PCWSTR name) {
    PAGED_CODE();
    NTSTATUS status = CUac1RenderStream::SetName(name);
    if (!NT_SUCCESS(status)) return status;
    const ULONG type = GetEndpointType();
    if (type >= 32 || ((1u << type) & kEditedTypes) == 0) return status;
    KernelMutexScope lock(mutex_);
    RemoveFormats(&IsAc3OrHighRatePcm);
    RemoveAltSettings(&IsAc3);
    for (const NamedFormat& row : kNamedFormats) {
        if ((row.types & (1u << type)) == 0) continue;
        // Only on a setting the interface still has: a product whose
        // descriptor lost the setting cannot play the format.
        if (RatesOfAltSetting(row.alternateSetting) == 0) continue;
        status = AddNamedFormat(&row.format, row.alternateSetting);
        if (!NT_SUCCESS(status)) return status;
    }
    return status;
}
