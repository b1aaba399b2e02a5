// The version 1.0 AudioStreaming walk: one stream engine per AudioStreaming
// interface, linked to its streaming terminal and the nodes on its path, and
// given one format per (alternate setting, rate). At the end, the nodes
// upstream of each channel-configuration node learn its configuration and
// follow it.
#include "driver/usb/node_builder.h"
#include "driver/usb/uac1_audio_hal.h"
#include "driver/usb/uac1_streams.h"
#include "driver/usb/usb_pool_tags.h"
#include "driver/usb/usb_stream_engine.h"
#include "platform/kernel/debug_print.h"
#include "platform/usb/usbdlib.h"

namespace {

constexpr ULONG kInterfaceDescriptorBytes = 9;
constexpr UCHAR kAudioClass = 1;
constexpr UCHAR kAudioStreamingSubclass = 2;
constexpr UCHAR kUac1Protocol = 0;
constexpr UCHAR kInterfaceType = 4;
constexpr UCHAR kEndpointType = 5;
constexpr UCHAR kCsEndpoint = 0x25;
constexpr UCHAR kAsGeneral = 1;
constexpr UCHAR kFormatType = 2;
constexpr ULONG kAsGeneralBytes = 7;
constexpr ULONG kFormatTypeBytes = 8;

// Channel masks by channel count, render and capture.
struct ChannelMaskRow {
    USHORT channels;
    ULONG render;
    ULONG capture;
};
constexpr ChannelMaskRow kChannelMasks[] = {
    {1, 0x4, 0x4}, {2, 0x3, 0x3}, {4, 0x33, 0}, {6, 0x3F, 0}, {8, 0x63F, 0},
};

ULONG ChannelMask(USHORT channels, bool capture) {
    for (const ChannelMaskRow& row : kChannelMasks)
        if (row.channels == channels) return capture ? row.capture : row.render;
    return 0;
}

WAVEFORMATEXTENSIBLE FormatTemplate(const UCHAR* formatType, bool capture) {
    WAVEFORMATEXTENSIBLE format{};
    format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format.Format.cbSize = 22;
    format.Format.nChannels = formatType[4];
    format.Format.wBitsPerSample = static_cast<WORD>(formatType[5] * 8);
    format.Format.nBlockAlign = static_cast<WORD>(formatType[5] * formatType[4]);
    format.Samples.wValidBitsPerSample = formatType[6];
    format.dwChannelMask = ChannelMask(formatType[4], capture);
    format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    return format;
}

// One AudioStreaming interface's walk state.
struct InterfaceWalk {
    UCHAR number = 0;
    UCHAR alternateSetting = 0;
    USHORT formatTag = 0;
    CUsbStreamEngine* engine = nullptr;  // the HAL's engine list holds it
};

}  // namespace

NTSTATUS CUac1AudioHal::ParseAudioStreaming(PUSB_CONFIGURATION_DESCRIPTOR configuration,
                                            PUSB_INTERFACE_DESCRIPTOR interfaceDescriptor, ULONG bytes) {
    PAGED_CODE();
    if (configuration == nullptr || interfaceDescriptor == nullptr || bytes < kInterfaceDescriptorBytes ||
        interfaceDescriptor->bInterfaceClass != kAudioClass ||
        interfaceDescriptor->bInterfaceSubClass != kAudioStreamingSubclass ||
        interfaceDescriptor->bInterfaceProtocol != kUac1Protocol)
        return STATUS_INVALID_PARAMETER;
    const auto* at = reinterpret_cast<const UCHAR*>(interfaceDescriptor);
    ULONGLONG remaining = bytes;
    NTSTATUS status = STATUS_SUCCESS;
    while (at != nullptr && NT_SUCCESS(status)) {
        // The interface descriptor itself must fit before the walk steps over it.
        if (remaining < kInterfaceDescriptorBytes || at[0] < kInterfaceDescriptorBytes || at[0] > remaining)
            return STATUS_UNSUCCESSFUL;
        InterfaceWalk walk;
        walk.number = at[2];
        walk.alternateSetting = at[3];
        remaining -= at[0];
        at += at[0];
        while (remaining > 0 && NT_SUCCESS(status)) {
            if (remaining < 2 || at[0] < 2 || at[0] > remaining) {
                DbgPrint("CUac1AudioHal: AudioStreaming descriptor at %llu bytes from the end is malformed\n", remaining);
                return STATUS_UNSUCCESSFUL;
            }
            const UCHAR type = at[1];
            if (type == kInterfaceType) {
                if (at[0] < kInterfaceDescriptorBytes || at[2] != walk.number) break;
                walk.alternateSetting = at[3];
            } else if (type == kCsInterface && at[2] == kAsGeneral) {
                if (at[0] < kAsGeneralBytes) return STATUS_INVALID_PARAMETER;
                walk.formatTag = static_cast<USHORT>(at[5] | (at[6] << 8));
                if (walk.engine == nullptr) status = CreateStreamEngine(walk.number, at[3], &walk.engine);
            } else if (type == kCsInterface && at[2] == kFormatType) {
                if (walk.engine == nullptr || at[0] < kFormatTypeBytes || (at[3] != 1 && at[3] != 3))
                    return STATUS_INVALID_PARAMETER;
                const bool capture = walk.engine->GetDirection() == kEngineDirectionCapture;
                WAVEFORMATEXTENSIBLE format = FormatTemplate(at, capture);
                status = BuildFormatList(walk.engine, at, at[0], walk.formatTag, walk.alternateSetting, format);
                // Few-channel capture formats are offered without a mask too.
                if (NT_SUCCESS(status) && capture && format.Format.nChannels < 4) {
                    format.dwChannelMask = 0;
                    status = BuildFormatList(walk.engine, at, at[0], walk.formatTag, walk.alternateSetting, format);
                }
            } else if (type != kEndpointType && type != kCsEndpoint && type != kCsInterface) {
                break;
            }
            if (!NT_SUCCESS(status)) break;
            remaining -= at[0];
            at += at[0];
        }
        if (!NT_SUCCESS(status)) return status;
        if (walk.engine != nullptr) {
            status = AddExtraNodes(walk.engine);
            if (NT_SUCCESS(status)) status = walk.engine->AllocateBuffers();
            if (!NT_SUCCESS(status)) return status;
        }
        if (remaining == 0) break;
        at = reinterpret_cast<const UCHAR*>(USBD_ParseConfigurationDescriptorEx(
            configuration, const_cast<UCHAR*>(at), -1, -1, kAudioClass, kAudioStreamingSubclass, -1));
        if (at != nullptr) {
            const auto* start = reinterpret_cast<const UCHAR*>(configuration);
            remaining = ULONGLONG(configuration->wTotalLength) - ULONGLONG(at - start);
        }
    }
    HookUpChannelConfigurations();
    return STATUS_SUCCESS;
}

NTSTATUS CUac1AudioHal::CreateStreamEngine(UCHAR interfaceNumber, UCHAR terminalLink, CUsbStreamEngine** created) {
    CUacEntity* terminal = nullptr;
    NTSTATUS status = FindEntityById(terminalLink, &terminal);
    if (!NT_SUCCESS(status)) return status;
    const ULONG kind = terminal->GetKind();
    if (kind != kSubtypeInputTerminal && kind != kSubtypeOutputTerminal) return STATUS_INVALID_PARAMETER;
    ULONG terminalNode = 0;
    status = terminal->GetLastNodeId(&terminalNode);
    if (!NT_SUCCESS(status)) return status;
    CUsbStreamEngine* engine = NewUac1StreamEngine(kind - kSubtypeInputTerminal, interfaceNumber, terminalNode);
    if (engine == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    engine->NonDelegatingAddRef();
    status = engine->Init(kind - kSubtypeInputTerminal, static_cast<IAdapterCommon*>(this));
    if (NT_SUCCESS(status)) status = AddEngine(engine);
    if (NT_SUCCESS(status)) {
        *created = engine;
        status = AttachSignalPath(engine, terminalNode);
    }
    engine->NonDelegatingRelease();
    return status;
}

// Every node with one source upstream of a channel-configuration node follows
// its configuration: it is told the current one now and every change later.
void CUac1AudioHal::HookUpChannelConfigurations() {
    for (ULONG i = 0; i < GetNodeCount(); ++i) {
        IAudioNode* node = nullptr;
        if (!NT_SUCCESS(GetNode(i, &node)) || node->GetKind() != kNodeKindChannelConfig) continue;
        Released<IChannelConfig> config(QueryAs<IChannelConfig>(node, IID_IChannelConfig));
        ULONG current = 0;
        if (!config || !NT_SUCCESS(config->GetCurrent(&current))) continue;
        ULONG id = 0;
        ULONG one = 1;
        if (!NT_SUCCESS(node->GetSourceIds(&one, &id)) || one == 0) continue;
        // The ids come from the device: the walk takes at most as many steps
        // as there are nodes.
        for (ULONG step = 0; step < GetNodeCount(); ++step) {
            IAudioNode* upstream = nullptr;
            if (!NT_SUCCESS(FindNodeById(id, &upstream))) break;
            if (Released<INodeEndpointType> follower(
                    QueryAs<INodeEndpointType>(upstream, IID_INodeEndpointType));
                follower) {
                follower->SetEndpointType(current, nullptr);
                config->AddListener(follower.get());
            }
            ULONG next = 0;
            one = 1;
            if (upstream->GetSourceCount() != 1 || !NT_SUCCESS(upstream->GetSourceIds(&one, &next))) break;
            id = next;
        }
    }
}
