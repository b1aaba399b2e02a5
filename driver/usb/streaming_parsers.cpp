// The table of AudioStreaming parser variants and the version 1.0 format
// template they share.
#include "driver/usb/streaming_parsers.h"

#include "driver/adapter/stream_engine_interface.h"
#include "driver/usb/hva1_render_stream.h"
#include "driver/usb/hvb1_render_stream.h"
#include "driver/usb/uac1_streams.h"
#include "driver/usb/usb_pool_tags.h"
#include "driver/usb/usb_stream_engine.h"

namespace {

template <typename Engine>
NTSTATUS NewEngine(ULONG tag, UCHAR interfaceNumber, ULONG terminalNodeId, CUsbStreamEngine** engine) {
    *engine = new (NonPagedPool, tag) Engine(nullptr, interfaceNumber, terminalNodeId);
    if (*engine == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    (*engine)->NonDelegatingAddRef();
    return STATUS_SUCCESS;
}

constexpr PFNCREATESTREAMENGINE kUac1Render = &NewEngine<CUac1RenderStream>;
constexpr PFNCREATESTREAMENGINE kUac1Capture = &NewEngine<CUac1CaptureStream>;
constexpr PFNCREATESTREAMENGINE kHva1Render = &NewEngine<CHva1RenderStream>;
constexpr PFNCREATESTREAMENGINE kHvb1Render = &NewEngine<CHvb1RenderStream>;

// Indexed by StreamingParserKind. The version 2.0 row waits for its stream
// classes.
constexpr StreamingParser kParsers[] = {
    {StreamingParserKind::Uac1, 0x00, kUac1Render, kUac1Capture, usb_tags::kUac1, FormatRule::Uac1},
    {StreamingParserKind::Hva1, 0x00, kHva1Render, kUac1Capture, usb_tags::kHva1, FormatRule::Uac1},
    {StreamingParserKind::Hvb1, 0x00, kHvb1Render, kUac1Capture, usb_tags::kUac1, FormatRule::Uac1RenderAllEight},
    {StreamingParserKind::Uac2, 0x20, nullptr, nullptr, usb_tags::kUac2, FormatRule::Uac2},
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

constexpr ULONG kChannelsOffset = 4;
constexpr ULONG kSubframeOffset = 5;
constexpr ULONG kResolutionOffset = 6;
constexpr USHORT kAllEightChannels = 8;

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
