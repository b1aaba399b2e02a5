#include "driver/adapter/wave_format_check.h"

#include <cstring>

namespace {

constexpr ULONG kMinimumFormatBytes = 82;
constexpr WORD kMaximumChannels = 8;

// Where the WAVEFORMATEX starts for each format size, without and with the
// attributes flag (a KSMULTIPLE_ITEM of attributes follows the header then).
struct WaveLayout {
    ULONG formatSize;
    bool attributes;
    ULONG waveOffset;
};
constexpr WaveLayout kWaveLayouts[] = {
    {.formatSize = 82, .attributes = false, .waveOffset = 64},
    {.formatSize = 90, .attributes = false, .waveOffset = 72},
    {.formatSize = 104, .attributes = false, .waveOffset = 64},
    {.formatSize = 88, .attributes = true, .waveOffset = 64},
    {.formatSize = 96, .attributes = true, .waveOffset = 72},
    {.formatSize = 104, .attributes = true, .waveOffset = 64},
};

const WaveLayout* FindLayout(ULONG formatSize, bool attributes) {
    for (const WaveLayout& layout : kWaveLayouts) {
        if (layout.formatSize == formatSize && layout.attributes == attributes) return &layout;
    }
    return nullptr;
}

}  // namespace

NTSTATUS ReadWaveFormat(const KSDATAFORMAT* format, WAVEFORMATEXTENSIBLE* wave) {
    if (format == nullptr || wave == nullptr) return STATUS_INVALID_PARAMETER;
    if (format->FormatSize < kMinimumFormatBytes) return STATUS_INVALID_PARAMETER;
    if (!IsEqualGUID(format->MajorFormat, KSDATAFORMAT_TYPE_AUDIO)) return STATUS_INVALID_PARAMETER;
    const WaveLayout* layout = FindLayout(format->FormatSize, (format->Flags & KSDATAFORMAT_ATTRIBUTES) != 0);
    if (layout == nullptr) return STATUS_INVALID_PARAMETER;

    const auto* bytes = reinterpret_cast<const BYTE*>(format);
    WAVEFORMATEX head;
    std::memcpy(&head, bytes + layout->waveOffset, sizeof(head));
    // The extra bytes must lie inside the format the caller handed in.
    const uint64_t end = uint64_t{layout->waveOffset} + sizeof(WAVEFORMATEX) + head.cbSize;
    if (end > format->FormatSize) return STATUS_INVALID_PARAMETER;
    if (head.wFormatTag == WAVE_FORMAT_EXTENSIBLE && head.cbSize < kExtensibleExtraBytes) {
        return STATUS_INVALID_PARAMETER;
    }
    if (head.nChannels == 0 || head.nChannels > kMaximumChannels) return STATUS_INVALID_PARAMETER;

    const uint64_t copied = sizeof(WAVEFORMATEX) + (head.cbSize < kExtensibleExtraBytes ? head.cbSize
                                                                                        : kExtensibleExtraBytes);
    std::memset(wave, 0, sizeof(*wave));
    std::memcpy(wave, bytes + layout->waveOffset, copied);
    return STATUS_SUCCESS;
}

NTSTATUS ValidateWaveFormat(IStreamEngine* engine, const KSDATAFORMAT* format, WAVEFORMATEXTENSIBLE* wave) {
    if (engine == nullptr) return STATUS_INVALID_PARAMETER;
    NTSTATUS status = ReadWaveFormat(format, wave);
    if (!NT_SUCCESS(status)) return status;
    WAVEFORMATEXTENSIBLE request = *wave;
    if (!NT_SUCCESS(engine->FindFormat(&request.Format))) return STATUS_INVALID_PARAMETER;
    // A plain format comes back with the engine's byte rate and block
    // alignment in place of the client's: the stream sizes its buffer and
    // counts its position by them, so they must be the ones the engine plays.
    *wave = request;
    return STATUS_SUCCESS;
}
