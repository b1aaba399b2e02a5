// The AudioStreaming walk shared by every parser variant: one
// stream engine per AudioStreaming interface, linked to its streaming
// terminal and the nodes on its path, and given one format per (alternate
// setting, rate). At the end, the nodes upstream of each channel-
// configuration node learn its configuration and follow it. Version 2.0
// streams also run on the clock their terminal names, and their formats
// come from AS_GENERAL and that clock's rates.
//
// The descriptors come from the device: every field is read only when the
// descriptor's bLength covers it, and every step is checked against the
// bytes that remain. What was built before a failure stays with the HAL.
// Every refusal logs one line: the HAL's class, the interface and setting,
// the descriptor, why, and the status. A descriptor the walk does not know
// is passed over, as USB has a host do; a setting that gives its engine no
// format is passed over with a line, and an engine that no setting gave a
// format is refused.
#include "driver/usb/node_builder.h"
#include "driver/usb/streaming_parsers.h"
#include "driver/usb/uac1_audio_hal.h"
#include "driver/usb/usb_stream_engine.h"
#include "driver/usb/visited_ids.h"
#include "platform/kernel/debug_print.h"
#include "platform/kernel/safe_string.h"
#include "platform/usb/usbdlib.h"
#include "driver/usb/uac_constants.h"

namespace {

using uac::kInterfaceDescriptorBytes;
using uac::kAudioClass;
using uac::kAudioStreamingSubclass;
using uac::kInterfaceType;
using uac::kEndpointType;
using uac::kCsEndpoint;
using uac::kAsGeneral;
using uac::kFormatType;
constexpr UCHAR kAnySubtype = 0xFF;
using uac::kEndpointDescriptorBytes;
using uac::kPacketSizeMask;
using uac::kFormatTypeI;
using uac::kFormatTypeIII;

USHORT Read16(const UCHAR* p) { return static_cast<USHORT>(p[0] | (p[1] << 8)); }

}  // namespace

// One AudioStreaming interface, descriptor by descriptor.
class Uac1StreamingWalk {
public:
    Uac1StreamingWalk(CUac1AudioHal& hal, const StreamingParser& parser) : hal_(hal), parser_(parser) {}

    // Walks the interface at `at` (its descriptor fits in `remaining`) up to
    // the next interface or a descriptor that is none of its own; `at` and
    // `remaining` move past what was taken.
    NTSTATUS Interface(const UCHAR*& at, ULONGLONG& remaining);
    // The engine's added nodes, then its buffers; nothing without an engine.
    NTSTATUS Finish();

private:
    enum class Step { Next, EndInterface };
    using Take = NTSTATUS (Uac1StreamingWalk::*)(const UCHAR* descriptor, Step* step);
    struct DescriptorRule {
        const char* name;
        UCHAR type;
        UCHAR subtype;    // kAnySubtype: every subtype, and descriptors too short to have one
        ULONG minBytes;   // the fields the step reads
        ULONG StreamingParser::*parserMinBytes;  // or, when set, the parser's own least length
        Take take;        // null: skipped
    };
    static const DescriptorRule kRules[];

    // Records the first byte of the current setting that the walk did not
    // understand, for the setting's line should it give no format.
    void NotUnderstood(const char* field, UCHAR value);
    // Ends the current setting: one that carries data but gave the engine no
    // format says so.
    void EndSetting();
    NTSTATUS TakeInterface(const UCHAR* descriptor, Step* step);
    NTSTATUS TakeEndpoint(const UCHAR* descriptor, Step* step);
    NTSTATUS TakeAsGeneral(const UCHAR* descriptor, Step* step);
    NTSTATUS TakeFormatType(const UCHAR* descriptor, Step* step);
    NTSTATUS CheckCapturePacket();
    // Names the format list's refusal as the reason.
    NTSTATUS RefuseFormats(NTSTATUS status);
    // Logs the refusal of a descriptor (null: the chain itself) and returns its status.
    NTSTATUS Refuse(const char* descriptor, NTSTATUS status);

    CUac1AudioHal& hal_;
    const StreamingParser& parser_;
    UCHAR number_ = 0;
    UCHAR alternateSetting_ = 0;
    USHORT formatTag_ = 0;
    Uac2StreamFormat stream_;  // clocked parsers: the last AS_GENERAL's fields
    ULONG clockNodeId_ = 0;
    CUsbStreamEngine* engine_ = nullptr;  // the HAL's engine list holds it
    // The current alternate setting's largest sample block and its first
    // endpoint's packet size: a capture packet must hold one block.
    ULONG blockBytes_ = 0;
    ULONG packetBytes_ = 0;
    bool endpointSeen_ = false;
    // The current setting: whether it carries data (AS_GENERAL or an
    // endpoint), whether it had a FORMAT_TYPE, the engine's formats when it
    // began, and the first byte the walk did not understand in it.
    bool settingCarriesData_ = false;
    bool formatTypeSeen_ = false;
    ULONG formatsBefore_ = 0;
    const char* notUnderstoodField_ = nullptr;
    UCHAR notUnderstoodValue_ = 0;
    // Why a step refused, for the walk's one line; empty when a step the
    // walk called gave no reason of its own.
    char reason_[96] = {};
};

const Uac1StreamingWalk::DescriptorRule Uac1StreamingWalk::kRules[] = {
    {"interface", kInterfaceType, kAnySubtype, kInterfaceDescriptorBytes, nullptr, &Uac1StreamingWalk::TakeInterface},
    {"endpoint", kEndpointType, kAnySubtype, 2, nullptr, &Uac1StreamingWalk::TakeEndpoint},
    {"class endpoint", kCsEndpoint, kAnySubtype, 2, nullptr, nullptr},
    {"AS_GENERAL", kCsInterface, kAsGeneral, 0, &StreamingParser::asGeneralBytes, &Uac1StreamingWalk::TakeAsGeneral},
    {"FORMAT_TYPE", kCsInterface, kFormatType, 0, &StreamingParser::formatTypeBytes,
     &Uac1StreamingWalk::TakeFormatType},
    {"class interface", kCsInterface, kAnySubtype, 2, nullptr, nullptr},
};

NTSTATUS Uac1StreamingWalk::Interface(const UCHAR*& at, ULONGLONG& remaining) {
    number_ = at[2];
    alternateSetting_ = at[3];
    remaining -= at[0];
    at += at[0];
    while (remaining > 0) {
        // bLength 0 would not advance and 1 cannot hold a type: the chain is
        // broken, not merely unusual.
        if (remaining < 2 || at[0] < 2 || at[0] > remaining) {
            RtlStringCbPrintfA(reason_, sizeof(reason_), "bLength %u with %llu bytes left", at[0], remaining);
            return Refuse(nullptr, STATUS_UNSUCCESSFUL);
        }
        const ULONG length = at[0];
        const DescriptorRule* rule = nullptr;
        for (const DescriptorRule& candidate : kRules) {
            if (candidate.type != at[1]) continue;
            if (candidate.subtype == kAnySubtype || (length > 2 && at[2] == candidate.subtype)) {
                rule = &candidate;
                break;
            }
        }
        if (rule == nullptr || (rule->take == nullptr && rule->type == kCsInterface && length > 2)) {
            // A descriptor of a type or a class-specific interface subtype
            // the walk does not know: passed over, as USB has a host do. The
            // interface goes on to its next interface descriptor, so the
            // settings after it stay this interface's.
            NotUnderstood(rule == nullptr ? "bDescriptorType" : "bDescriptorSubtype", rule == nullptr ? at[1] : at[2]);
            remaining -= length;
            at += length;
            continue;
        }
        const ULONG minBytes = rule->parserMinBytes != nullptr ? parser_.*(rule->parserMinBytes) : rule->minBytes;
        if (length < minBytes) {
            RtlStringCbPrintfA(reason_, sizeof(reason_), "bLength %u, fewer than %u", length, minBytes);
            return Refuse(rule->name, STATUS_INVALID_PARAMETER);
        }
        Step step = Step::Next;
        if (rule->take != nullptr) {
            reason_[0] = '\0';
            const NTSTATUS status = (this->*rule->take)(at, &step);
            if (!NT_SUCCESS(status)) return Refuse(rule->name, status);
        }
        if (step == Step::EndInterface) return STATUS_SUCCESS;
        remaining -= length;
        at += length;
    }
    EndSetting();
    return STATUS_SUCCESS;
}

void Uac1StreamingWalk::NotUnderstood(const char* field, UCHAR value) {
    if (notUnderstoodField_ != nullptr) return;
    notUnderstoodField_ = field;
    notUnderstoodValue_ = value;
}

// The streams never select a setting that offers no format, so the device
// keeps the settings the walk could read; the line says which one went and
// why.
void Uac1StreamingWalk::EndSetting() {
    const ULONG formats = engine_ != nullptr ? engine_->GetFullFormatCount() : 0;
    if (settingCarriesData_ && formats == formatsBefore_) {
        char why[96] = {};
        if (formatTypeSeen_)
            RtlStringCbPrintfA(why, sizeof(why), "its FORMAT_TYPE descriptor gave no format the driver streams");
        else if (notUnderstoodField_ != nullptr)
            RtlStringCbPrintfA(why, sizeof(why), "no FORMAT_TYPE descriptor read: %s 0x%02X not understood",
                               notUnderstoodField_, notUnderstoodValue_);
        else
            RtlStringCbPrintfA(why, sizeof(why), "no FORMAT_TYPE descriptor");
        DbgPrint("%s: AudioStreaming interface %u setting %u: %s; the setting is passed over\n", hal_.HalName(),
                 number_, alternateSetting_, why);
    }
    settingCarriesData_ = false;
    formatTypeSeen_ = false;
    formatsBefore_ = formats;
    notUnderstoodField_ = nullptr;
    notUnderstoodValue_ = 0;
}

NTSTATUS Uac1StreamingWalk::Refuse(const char* descriptor, NTSTATUS status) {
    DbgPrint("%s: AudioStreaming interface %u setting %u: %s%s%s%s refused (%08lX)\n", hal_.HalName(), number_,
             alternateSetting_, descriptor != nullptr ? descriptor : "the descriptor chain",
             descriptor != nullptr ? " descriptor" : "", reason_[0] != '\0' ? ": " : "", reason_,
             static_cast<ULONG>(status));
    return status;
}

NTSTATUS Uac1StreamingWalk::Finish() {
    if (engine_ == nullptr) return STATUS_SUCCESS;
    // An engine with no format has nothing to stream: the device's
    // descriptors offer nothing here that the driver can use. Nothing ran
    // out, so the status says the device's configuration, not memory.
    if (engine_->GetFullFormatCount() == 0) {
        DbgPrint("%s: AudioStreaming interface %u: no setting gave the stream engine a format; refused (%08lX)\n",
                 hal_.HalName(), number_, static_cast<ULONG>(STATUS_DEVICE_CONFIGURATION_ERROR));
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    }
    NTSTATUS status = hal_.AddExtraNodes(engine_);
    const char* step = "its added nodes";
    if (NT_SUCCESS(status)) {
        status = engine_->AllocateBuffers();
        step = "its buffers";
    }
    if (!NT_SUCCESS(status))
        DbgPrint("%s: AudioStreaming interface %u: the stream engine's %s failed (%08lX)\n", hal_.HalName(), number_,
                 step, static_cast<ULONG>(status));
    return status;
}

NTSTATUS Uac1StreamingWalk::TakeInterface(const UCHAR* descriptor, Step* step) {
    EndSetting();
    if (descriptor[2] != number_) {
        *step = Step::EndInterface;
        return STATUS_SUCCESS;
    }
    alternateSetting_ = descriptor[3];
    blockBytes_ = 0;
    packetBytes_ = 0;
    endpointSeen_ = false;
    return STATUS_SUCCESS;
}

// The first endpoint after an alternate setting's interface descriptor
// carries its data.
NTSTATUS Uac1StreamingWalk::TakeEndpoint(const UCHAR* descriptor, Step*) {
    settingCarriesData_ = true;
    if (endpointSeen_ || descriptor[0] < kEndpointDescriptorBytes) return STATUS_SUCCESS;
    endpointSeen_ = true;
    packetBytes_ = Read16(descriptor + 4) & kPacketSizeMask;
    return CheckCapturePacket();
}

NTSTATUS Uac1StreamingWalk::TakeAsGeneral(const UCHAR* descriptor, Step*) {
    settingCarriesData_ = true;
    if (parser_.clocked) stream_ = Uac2StreamFormatOf(descriptor);
    else formatTag_ = Read16(descriptor + 5);
    if (engine_ != nullptr) return STATUS_SUCCESS;
    return hal_.CreateStreamEngine(parser_, number_, descriptor[3], &engine_, &clockNodeId_);
}

NTSTATUS Uac1StreamingWalk::TakeFormatType(const UCHAR* descriptor, Step*) {
    formatTypeSeen_ = true;
    const UCHAR type = parser_.clocked ? stream_.formatType : descriptor[3];
    if (engine_ == nullptr || (type != kFormatTypeI && type != kFormatTypeIII)) {
        RtlStringCbPrintfA(reason_, sizeof(reason_), "%s",
                           engine_ == nullptr ? "before the general descriptor" : "bFormatType");
        return STATUS_INVALID_PARAMETER;
    }
    // A rate list cut short, or a count the bytes do not carry, leaves the
    // rates in doubt. Bytes past the fields are the device's own: USB has a
    // host pass over them. (A version 2.0 FORMAT_TYPE holds no rates; the
    // walk's rule already holds it to its fields.)
    if (!parser_.clocked && descriptor[0] < Uac1FormatTypeLength(descriptor)) {
        RtlStringCbPrintfA(reason_, sizeof(reason_), "bLength %u, where bSamFreqType %u takes %u", descriptor[0],
                           descriptor[7], Uac1FormatTypeLength(descriptor));
        return STATUS_INVALID_PARAMETER;
    }
    if (parser_.clocked) {
        const WAVEFORMATEXTENSIBLE format = Uac2FormatTemplate(stream_, descriptor);
        const NTSTATUS status =
            hal_.BuildFormatList(engine_, clockNodeId_, type, stream_.formats, alternateSetting_, format);
        if (!NT_SUCCESS(status)) return RefuseFormats(status);
        if (format.Format.nBlockAlign > blockBytes_) blockBytes_ = format.Format.nBlockAlign;
        return CheckCapturePacket();
    }
    const ULONG direction = engine_->GetDirection();
    WAVEFORMATEXTENSIBLE format = Uac1FormatTemplate(parser_.formats, descriptor, direction);
    NTSTATUS status =
        hal_.BuildFormatList(engine_, descriptor, descriptor[0], formatTag_, alternateSetting_, format);
    // Few-channel capture formats are offered without a mask too.
    if (NT_SUCCESS(status) && direction == kEngineDirectionCapture && format.Format.nChannels < 4) {
        format.dwChannelMask = 0;
        status = hal_.BuildFormatList(engine_, descriptor, descriptor[0], formatTag_, alternateSetting_, format);
    }
    if (!NT_SUCCESS(status)) return RefuseFormats(status);
    if (format.Format.nBlockAlign > blockBytes_) blockBytes_ = format.Format.nBlockAlign;
    return CheckCapturePacket();
}

NTSTATUS Uac1StreamingWalk::RefuseFormats(NTSTATUS status) {
    RtlStringCbPrintfA(reason_, sizeof(reason_), "%s",
                       status == STATUS_INSUFFICIENT_RESOURCES ? "no memory for its formats"
                                                               : "its channels, sample size or rates");
    return status;
}

// A capture stream takes whole blocks from each packet: an alternate setting
// whose packets cannot hold one would deliver nothing, ever.
NTSTATUS Uac1StreamingWalk::CheckCapturePacket() {
    if (engine_ == nullptr || engine_->GetDirection() != kEngineDirectionCapture || !endpointSeen_ ||
        blockBytes_ == 0 || packetBytes_ >= blockBytes_)
        return STATUS_SUCCESS;
    RtlStringCbPrintfA(reason_, sizeof(reason_), "packets of %u bytes hold no %u-byte block", packetBytes_,
                       blockBytes_);
    return STATUS_INVALID_PARAMETER;
}

NTSTATUS CUac1AudioHal::ParseAudioStreaming(PUSB_CONFIGURATION_DESCRIPTOR configuration,
                                            PUSB_INTERFACE_DESCRIPTOR interfaceDescriptor, ULONG bytes) {
    return ParseAudioStreamingWith(StreamingParserOf(StreamingParserUsed()), configuration, interfaceDescriptor,
                                   bytes);
}

NTSTATUS CUac1AudioHal::ParseAudioStreamingWith(const StreamingParser& parser,
                                                PUSB_CONFIGURATION_DESCRIPTOR configuration,
                                                PUSB_INTERFACE_DESCRIPTOR interfaceDescriptor, ULONG bytes) {
    PAGED_CODE();
    const char* refused = nullptr;
    if (configuration == nullptr || interfaceDescriptor == nullptr || bytes < kInterfaceDescriptorBytes ||
        interfaceDescriptor->bLength < kInterfaceDescriptorBytes)
        refused = "bLength";
    else if (interfaceDescriptor->bInterfaceClass != kAudioClass) refused = "bInterfaceClass";
    else if (interfaceDescriptor->bInterfaceSubClass != kAudioStreamingSubclass) refused = "bInterfaceSubClass";
    else if (interfaceDescriptor->bInterfaceProtocol != parser.protocol) refused = "bInterfaceProtocol";
    if (refused != nullptr) {
        DbgPrint("%s: AudioStreaming interface: %s refused (%08lX)\n", HalName(), refused,
                 static_cast<ULONG>(STATUS_INVALID_PARAMETER));
        return STATUS_INVALID_PARAMETER;
    }
    if (parser.createRender == nullptr || parser.createCapture == nullptr) {
        DbgPrint("%s: AudioStreaming interface %u: no stream engine for this layer (%08lX)\n", HalName(),
                 interfaceDescriptor->bInterfaceNumber, static_cast<ULONG>(STATUS_NOT_IMPLEMENTED));
        return STATUS_NOT_IMPLEMENTED;
    }
    // The caller counted the bytes to the end of the configuration; later
    // interfaces are measured against the same end.
    const auto* at = reinterpret_cast<const UCHAR*>(interfaceDescriptor);
    const UCHAR* const end = at + bytes;
    while (at != nullptr) {
        ULONGLONG remaining = ULONGLONG(end - at);
        if (at[0] > remaining) {
            DbgPrint("%s: AudioStreaming interface at %llu bytes before the end: bLength %u refused (%08lX)\n",
                     HalName(), remaining, at[0], static_cast<ULONG>(STATUS_UNSUCCESSFUL));
            return STATUS_UNSUCCESSFUL;
        }
        if (streamingCollection_.Holds(at[2])) {
            Uac1StreamingWalk walk(*this, parser);
            NTSTATUS status = walk.Interface(at, remaining);
            if (NT_SUCCESS(status)) status = walk.Finish();
            if (!NT_SUCCESS(status)) return status;
        } else {
            // Another function's: its settings are passed over one by one.
            if (at[3] == 0)
                DbgPrint("%s: AudioStreaming interface %u belongs to another audio function\n", HalName(), at[2]);
            remaining -= at[0];
            at += at[0];
        }
        if (remaining == 0) break;
        const auto* next = reinterpret_cast<const UCHAR*>(USBD_ParseConfigurationDescriptorEx(
            configuration, const_cast<UCHAR*>(at), -1, -1, kAudioClass, kAudioStreamingSubclass, -1));
        at = next != nullptr && next >= at && next < end ? next : nullptr;
    }
    HookUpChannelConfigurations();
    return STATUS_SUCCESS;
}

NTSTATUS CUac1AudioHal::CreateStreamEngine(const StreamingParser& parser, UCHAR interfaceNumber, UCHAR terminalLink,
                                           CUsbStreamEngine** created, PULONG clockNodeId) {
    CUacEntity* terminal = nullptr;
    NTSTATUS status = FindEntityById(terminalLink, &terminal);
    const ULONG kind = NT_SUCCESS(status) ? terminal->GetKind() : 0;
    if (NT_SUCCESS(status) && kind != kSubtypeInputTerminal && kind != kSubtypeOutputTerminal)
        status = STATUS_INVALID_PARAMETER;
    if (!NT_SUCCESS(status)) {
        DbgPrint("%s: AudioStreaming interface %u: bTerminalLink %u names no terminal (%08lX)\n", HalName(),
                 interfaceNumber,
                 terminalLink, static_cast<ULONG>(status));
        return status;
    }
    // The signal-path walks compare node ids, so the engine knows its
    // terminal by the terminal's last control node.
    ULONG terminalNode = 0;
    status = terminal->GetLastNodeId(&terminalNode);
    if (!NT_SUCCESS(status)) return status;
    if (parser.clocked) {
        status = ClockNodeOfTerminal(terminal, clockNodeId);
        if (!NT_SUCCESS(status)) return status;
    }
    const PFNCREATESTREAMENGINE create = kind == kSubtypeInputTerminal ? parser.createRender : parser.createCapture;
    CUsbStreamEngine* engine = nullptr;
    status = create(parser.engineTag, interfaceNumber, terminalNode, *clockNodeId, &engine);
    if (!NT_SUCCESS(status)) return status;
    status = InitStreamEngine(parser, engine, kind - kSubtypeInputTerminal);
    if (NT_SUCCESS(status)) status = AddEngine(engine);
    if (NT_SUCCESS(status)) {
        *created = engine;
        status = AttachSignalPath(engine, terminalNode);
    }
    engine->NonDelegatingRelease();  // the HAL's engine list keeps its own
    return status;
}

NTSTATUS CUac1AudioHal::InitStreamEngine(const StreamingParser&, CUsbStreamEngine* engine, ULONG direction) {
    return engine->Init(direction, static_cast<IAdapterCommon*>(this));
}

// The clock a terminal names must be an entity of this layer; its last node
// is the one the streams set their rate on.
NTSTATUS CUac1AudioHal::ClockNodeOfTerminal(CUacEntity* terminal, PULONG clockNodeId) {
    Released<ITerminalClock> link(QueryAs<ITerminalClock>(terminal, IID_ITerminalClock));
    ULONG clockId = 0;
    NTSTATUS status = link && NT_SUCCESS(link->GetClockSourceId(&clockId)) ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
    CUacEntity* clock = nullptr;
    if (NT_SUCCESS(status)) status = FindEntityById(clockId, &clock);
    if (NT_SUCCESS(status)) status = clock->GetLastNodeId(clockNodeId);
    if (!NT_SUCCESS(status))
        DbgPrint("%s: AudioStreaming terminal %lu: bCSourceID %lu names no clock (%08lX)\n", HalName(),
                 terminal->GetId(), clockId,
                 static_cast<ULONG>(status));
    return status;
}

// Every node with one source upstream of a channel-configuration node follows
// its configuration: it is told the current one now and every change later.
// The source ids come from the device and may loop: an id met twice ends the
// walk, so no node is told twice or listens twice.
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
        VisitedIds visited;
        visited.Visit(node->GetId());
        while (visited.Visit(id)) {
            IAudioNode* upstream = nullptr;
            if (!NT_SUCCESS(FindNodeById(id, &upstream))) break;
            if (Released<INodeEndpointType> follower(
                    QueryAs<INodeEndpointType>(upstream, IID_INodeEndpointType));
                follower) {
                follower->SetEndpointType(current, nullptr);
                config->AddListener(follower.get());
            }
            one = 1;
            if (upstream->GetSourceCount() != 1 || !NT_SUCCESS(upstream->GetSourceIds(&one, &id))) break;
        }
    }
}
