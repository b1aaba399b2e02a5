// The table of AudioStreaming parser variants and the version 1.0 format
// template they share.
#include "driver/usb/streaming_parsers.h"

#include <type_traits>

#include "driver/adapter/stream_engine_interface.h"
#include "driver/usb/hva1_render_stream.h"
#include "driver/usb/hvb1_render_stream.h"
#include "driver/usb/uac1_streams.h"
#include "driver/usb/uac2_streams.h"
#include "driver/usb/uac_constants.h"
#include "driver/usb/usb_pool_tags.h"
#include "driver/usb/usb_stream_engine.h"

namespace {

template <typename Engine>
CUsbStreamEngine* Construct(ULONG tag, UCHAR interfaceNumber, ULONG terminalNodeId, ULONG clockNodeId) {
    if constexpr (std::is_constructible_v<Engine, PUNKNOWN, UCHAR, ULONG, ULONG>)
        return new (NonPagedPool, tag) Engine(nullptr, interfaceNumber, terminalNodeId, clockNodeId);
    else
        return new (NonPagedPool, tag) Engine(nullptr, interfaceNumber, terminalNodeId);
}

template <typename Engine>
NTSTATUS NewEngine(ULONG tag, UCHAR interfaceNumber, ULONG terminalNodeId, ULONG clockNodeId,
                   CUsbStreamEngine** engine) {
    *engine = Construct<Engine>(tag, interfaceNumber, terminalNodeId, clockNodeId);
    if (*engine == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    (*engine)->NonDelegatingAddRef();
    return STATUS_SUCCESS;
}

constexpr PFNCREATESTREAMENGINE kUac1Render = &NewEngine<CUac1RenderStream>;
constexpr PFNCREATESTREAMENGINE kUac1Capture = &NewEngine<CUac1CaptureStream>;
constexpr PFNCREATESTREAMENGINE kHva1Render = &NewEngine<CHva1RenderStream>;
constexpr PFNCREATESTREAMENGINE kHvb1Render = &NewEngine<CHvb1RenderStream>;
constexpr PFNCREATESTREAMENGINE kUac2Render = &NewEngine<CUac2RenderStream>;
constexpr PFNCREATESTREAMENGINE kUac2Capture = &NewEngine<CUac2CaptureStream>;

// AS_GENERAL through wFormatTag, FORMAT_TYPE through its first rate field.
constexpr ULONG kUac1AsGeneralBytes = 7;
constexpr ULONG kUac1FormatTypeBytes = 8;
// AS_GENERAL through bmChannelConfig, FORMAT_TYPE through bBitResolution.
constexpr ULONG kUac2AsGeneralBytes = 15;
constexpr ULONG kUac2FormatTypeBytes = 6;

// Indexed by StreamingParserKind.
constexpr StreamingParser kParsers[] = {
    {StreamingParserKind::Uac1, 0x00, kUac1Render, kUac1Capture, usb_tags::kUac1, FormatRule::Uac1, false,
     kUac1AsGeneralBytes, kUac1FormatTypeBytes},
    {StreamingParserKind::Hva1, 0x00, kHva1Render, kUac1Capture, usb_tags::kHva1, FormatRule::Uac1, false,
     kUac1AsGeneralBytes, kUac1FormatTypeBytes},
    {StreamingParserKind::Hvb1, 0x00, kHvb1Render, kUac1Capture, usb_tags::kUac1, FormatRule::Uac1RenderAllEight, false,
     kUac1AsGeneralBytes, kUac1FormatTypeBytes},
    {StreamingParserKind::Uac2, 0x20, kUac2Render, kUac2Capture, usb_tags::kUac2, FormatRule::Uac2, true,
     kUac2AsGeneralBytes, kUac2FormatTypeBytes},
};

struct ChannelMaskRow {
    USHORT channels;
    ULONG render;
    ULONG capture;
};
constexpr ChannelMaskRow kChannelMasks[] = {
    {1, 0x4, 0x4}, {2, 0x3, 0x3}, {4, 0x33, 0}, {6, 0x3F, 0}, {8, 0x63F, 0},
};

ULONG ChannelMask(USHORT channels, ULONG direction) {
    for (const ChannelMaskRow& row : kChannelMasks)
        if (row.channels == channels) return direction == kEngineDirectionCapture ? row.capture : row.render;
    return 0;
}

constexpr ULONG kContinuousBounds = 2;
constexpr ULONG kChannelsOffset = 4;
constexpr ULONG kSubframeOffset = 5;
constexpr ULONG kResolutionOffset = 6;
constexpr USHORT kAllEightChannels = 8;

constexpr ULONG kUac2FormatTypeOffset = 5;
constexpr ULONG kUac2FormatsOffset = 6;
constexpr ULONG kUac2ChannelsOffset = 10;
constexpr ULONG kUac2ChannelConfigOffset = 11;
constexpr ULONG kUac2SubslotOffset = 4;
constexpr ULONG kUac2ResolutionOffset = 5;

ULONG Read32(const UCHAR* p) { return ULONG(p[0]) | ULONG(p[1]) << 8 | ULONG(p[2]) << 16 | ULONG(p[3]) << 24; }

}  // namespace

const StreamingParser& StreamingParserOf(StreamingParserKind kind) {
    static_assert(std::size(kParsers) == 4);
    for (const StreamingParser& row : kParsers)
        if (row.kind == kind) return row;
    return kParsers[0];
}

WAVEFORMATEXTENSIBLE Uac1FormatTemplate(FormatRule rule, const UCHAR* formatType, ULONG direction) {
    const bool allEight = rule == FormatRule::Uac1RenderAllEight && direction == kEngineDirectionRender;
    const USHORT channels = allEight ? kAllEightChannels : formatType[kChannelsOffset];
    const UCHAR subframeBytes = formatType[kSubframeOffset];
    WAVEFORMATEXTENSIBLE format{};
    format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format.Format.cbSize = 22;
    format.Format.nChannels = channels;
    format.Format.wBitsPerSample = static_cast<WORD>(subframeBytes * 8);
    format.Format.nBlockAlign = static_cast<WORD>(subframeBytes * channels);
    format.Samples.wValidBitsPerSample = formatType[kResolutionOffset];
    format.dwChannelMask = ChannelMask(channels, direction);
    format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    return format;
}

ULONG Uac1FormatTypeLength(const UCHAR* formatType) {
    const ULONG rates = formatType[uac::kRateCountOffset] != 0 ? formatType[uac::kRateCountOffset] : kContinuousBounds;
    return uac::kFirstRateOffset + uac::kRateBytes * rates;
}

Uac2StreamFormat Uac2StreamFormatOf(const UCHAR* asGeneral) {
    return {.formatType = asGeneral[kUac2FormatTypeOffset],
            .formats = Read32(asGeneral + kUac2FormatsOffset),
            .channels = asGeneral[kUac2ChannelsOffset],
            .channelConfig = Read32(asGeneral + kUac2ChannelConfigOffset)};
}

WAVEFORMATEXTENSIBLE Uac2FormatTemplate(const Uac2StreamFormat& stream, const UCHAR* formatType) {
    const UCHAR subslotBytes = formatType[kUac2SubslotOffset];
    WAVEFORMATEXTENSIBLE format{};
    format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format.Format.cbSize = 22;
    format.Format.nChannels = stream.channels;
    format.Format.wBitsPerSample = static_cast<WORD>(subslotBytes * 8);
    format.Format.nBlockAlign = static_cast<WORD>(subslotBytes * stream.channels);
    format.Samples.wValidBitsPerSample = formatType[kUac2ResolutionOffset];
    format.dwChannelMask = stream.channelConfig;
    format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    return format;
}
