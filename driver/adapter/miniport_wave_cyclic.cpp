/*
 * Presents one engine of the adapter as a wave filter with a streaming pin and a bridge pin,
 * joined through a single ADC or DAC node. Init fetches the engine, turns its formats into data
 * ranges, builds the name and then fills the descriptor. The flag described_ is set at the very
 * end and gates the description, the format intersection and the opening of streams. Streams
 * report their opening and closing back, and that count holds the filter to one stream at a time.
 * FreeAll undoes the work for both a failed Init and destruction.
 */
#include "driver/adapter/miniport_wave_cyclic.h"

#include <cstring>

#include "driver/adapter/miniport_wave_cyclic_stream.h"
#include "driver/adapter/topology_tables.h"
#include "driver/adapter/wave_data_ranges.h"
#include "driver/adapter/wave_format_check.h"
#include "driver/adapter/wave_pool_tags.h"
#include "platform/kernel/debug_print.h"
#include "platform/kernel/interlocked.h"
#include "platform/kernel/safe_string.h"
#include "driver/adapter/release_interface.h"

namespace {

constexpr KSPIN_INTERFACE kStreamingInterface = {{{KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0}}};

// The bridge pin stands for an analog connection, so its range has a type but no sample rates or
// sizes.
KSDATARANGE MakeBridgeRange() {
    KSDATARANGE range{};
    range.FormatSize = sizeof(KSDATARANGE);
    range.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    range.SubFormat = KSDATAFORMAT_SUBTYPE_ANALOG;
    range.Specifier = KSDATAFORMAT_SPECIFIER_NONE;
    return range;
}
const KSDATARANGE kBridgeRange = MakeBridgeRange();
// The cast is needed because KS range lists hold non-const pointers.
const PKSDATARANGE kBridgeRanges[] = {const_cast<PKSDATARANGE>(&kBridgeRange)};

// Takes the pointer by reference and nulls it, so FreeAll can run after a failed Init and again in
// the destructor without freeing twice.
template <typename T>
void FreeBlock(T*& block) {
    if (block != nullptr) ExFreePoolWithTag(block, pool_tags::kWaveMiniport);
    block = nullptr;
}

}  // namespace

CMiniportWaveCyclic::CMiniportWaveCyclic(PUNKNOWN outerUnknown, ULONG engineIndex)
    : CUnknown(outerUnknown), engineIndex_(engineIndex) {}

CMiniportWaveCyclic::~CMiniportWaveCyclic() { FreeAll(); }

NTSTATUS CMiniportWaveCyclic::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    if (IsEqualGUID(iid, IID_IUnknown)) return CUnknown::NonDelegatingQueryInterface(iid, object);
    return AnswerFromTable(iid, object,
                           {{&IID_IMiniport, static_cast<IMiniportWaveCyclic*>(this)},
                            {&IID_IMiniportWaveCyclic, static_cast<IMiniportWaveCyclic*>(this)},
                            {&IID_IMiniportName, static_cast<IMiniportName*>(this)},
                            {&IID_IPowerNotify, static_cast<IPowerNotify*>(this)}});
}

void CMiniportWaveCyclic::FreeAll() {
    // Cleared first, so the methods that test it refuse before the tables behind the descriptor go
    // away.
    described_ = false;
    ReleaseInterface(port_);
    // Freed before ranges_, whose elements these pointers refer to.
    FreeBlock(rangePointers_);
    FreeBlock(ranges_);
    rangeCount_ = 0;
    FreeBlock(name_);
    ReleaseInterface(engine_);
    ReleaseInterface(adapter_);
}

// Without an engine the answer is false, the same as for render, so callers that care must test
// engine_ themselves.
bool CMiniportWaveCyclic::IsCapture() const {
    return engine_ != nullptr && engine_->GetDirection() == kEngineDirectionCapture;
}

NTSTATUS CMiniportWaveCyclic::Init(PUNKNOWN unknownAdapter, PRESOURCELIST, PPORTWAVECYCLIC port) {
    if (port == nullptr || unknownAdapter == nullptr) return STATUS_INVALID_PARAMETER;
    // A port already held means Init has run; going on would overwrite references and blocks that
    // are still owned.
    if (port_ != nullptr) return STATUS_INVALID_DEVICE_REQUEST;
    port_ = port;
    port_->AddRef();
    powerState_ = PowerDeviceD0;
    NTSTATUS status = unknownAdapter->QueryInterface(IID_IAdapterCommon, reinterpret_cast<PVOID*>(&adapter_));
    if (NT_SUCCESS(status)) status = adapter_->GetEngine(engineIndex_, &engine_);
    // A successful call may still give no engine, and the steps below use engine_ without testing
    // it.
    if (NT_SUCCESS(status) && engine_ == nullptr) status = STATUS_UNSUCCESSFUL;
    // GetEngine's pointer is treated as borrowed. FreeAll releases engine_, so the reference is
    // taken before the building steps, whose failure leads there.
    if (NT_SUCCESS(status)) engine_->AddRef();
    if (NT_SUCCESS(status)) status = BuildRanges();
    if (NT_SUCCESS(status)) status = BuildName();
    if (!NT_SUCCESS(status)) {
        FreeAll();
        return status;
    }
    // Comes after the ranges and the name, because the pin takes rangeCount_ and rangePointers_ as
    // they are now. It cannot fail.
    BuildDescriptor();
    return STATUS_SUCCESS;
}

// An engine with nothing the audio stack can play fails the filter with a
// line that names the engine and why; only a failed allocation is a want
// of memory.
NTSTATUS CMiniportWaveCyclic::BuildRanges() {
    const ULONG formats = engine_->GetFormatCount();
    NTSTATUS status = formats == 0 ? STATUS_DEVICE_CONFIGURATION_ERROR : STATUS_SUCCESS;
    if (NT_SUCCESS(status)) {
        // Room for one range per engine format; rangeCount_ then says how many were filled. The
        // size is computed in 64 bits so that a large format count cannot wrap to a small block.
        ranges_ = static_cast<KSDATARANGE_AUDIO*>(
            ExAllocatePoolWithTag(PagedPool, uint64_t{formats} * sizeof(KSDATARANGE_AUDIO), pool_tags::kWaveMiniport));
        if (ranges_ == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
        std::memset(ranges_, 0, uint64_t{formats} * sizeof(KSDATARANGE_AUDIO));
        status = BuildWaveDataRanges(engine_, ranges_, formats, &rangeCount_);
    }
    if (!NT_SUCCESS(status)) {
        // The buffer starts zeroed and GetName is offered one character less, so the last zero
        // survives and ends the string for %S.
        WCHAR name[kNameCharacters] = {};
        engine_->GetName(name, sizeof(name) - sizeof(WCHAR));
        DbgPrint("CMiniportWaveCyclic: engine %lu (%S): %s; the wave filter is refused (%08lX)\n", engineIndex_, name,
                 formats == 0 ? "the engine offers no format"
                 : status == STATUS_DEVICE_CONFIGURATION_ERROR ? "the engine offers no PCM format"
                                                              : "a format the engine listed cannot be read",
                 static_cast<ULONG>(status));
        return status;
    }
    rangePointers_ = static_cast<PKSDATARANGE*>(
        ExAllocatePoolWithTag(PagedPool, uint64_t{rangeCount_} * sizeof(PKSDATARANGE), pool_tags::kWaveMiniport));
    if (rangePointers_ == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    // KS wants an array of pointers, not of ranges. Each one points into ranges_, so that block
    // must live as long as the descriptor.
    for (ULONG i = 0; i < rangeCount_; ++i) rangePointers_[i] = &ranges_[i].DataRange;
    return STATUS_SUCCESS;
}

// Composes the engine's name and the suffix: an engine called Front gives FrontWave. The result
// stays in name_ for GetSubdeviceName, and FreeAll frees it even when this method fails.
NTSTATUS CMiniportWaveCyclic::BuildName() {
    constexpr ULONG bytes = kNameCharacters * sizeof(WCHAR);
    name_ = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, bytes, pool_tags::kWaveMiniport));
    auto* scratch = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, bytes, pool_tags::kWaveMiniport));
    // One test covers both allocations. If only one succeeded, scratch is freed at the end and
    // name_ by FreeAll.
    NTSTATUS status = (name_ == nullptr || scratch == nullptr) ? STATUS_INSUFFICIENT_RESOURCES : STATUS_SUCCESS;
    if (NT_SUCCESS(status)) {
        std::memset(scratch, 0, bytes);
        status = engine_->GetName(scratch, bytes);
    }
    if (NT_SUCCESS(status)) {
        // A name cut at 50 characters still names the filter.
        const NTSTATUS printed = RtlStringCbPrintfW(name_, bytes - sizeof(WCHAR), u"%s%s", scratch, u"Wave");
        // STATUS_BUFFER_OVERFLOW fails NT_SUCCESS although the shortened text has been written, so
        // it is let through by name.
        if (!NT_SUCCESS(printed) && printed != STATUS_BUFFER_OVERFLOW) status = printed;
        name_[kNameCharacters - 1] = 0;
    }
    FreeBlock(scratch);
    return status;
}

void CMiniportWaveCyclic::BuildDescriptor() {
    const bool capture = IsCapture();
    PCPIN_DESCRIPTOR& streaming = pins_[kStreamingPin];
    // The port is told to allow one instance of this pin, matching the limit NewStream applies
    // itself.
    streaming.MaxGlobalInstanceCount = streaming.MaxFilterInstanceCount = streaming.MinFilterInstanceCount = 1;
    streaming.KsPinDescriptor.InterfacesCount = 1;
    streaming.KsPinDescriptor.Interfaces = &kStreamingInterface;
    streaming.KsPinDescriptor.DataRangesCount = rangeCount_;
    streaming.KsPinDescriptor.DataRanges = rangePointers_;
    // Flow is seen from the filter: captured data leaves through the streaming pin, played data
    // enters there. The bridge pin runs the other way.
    streaming.KsPinDescriptor.DataFlow = capture ? KSPIN_DATAFLOW_OUT : KSPIN_DATAFLOW_IN;
    streaming.KsPinDescriptor.Communication = KSPIN_COMMUNICATION_SINK;
    streaming.KsPinDescriptor.Category = &KSCATEGORY_AUDIO;

    PCPIN_DESCRIPTOR& bridge = pins_[kBridgePin];
    bridge.KsPinDescriptor.DataRangesCount = 1;
    bridge.KsPinDescriptor.DataRanges = kBridgeRanges;
    bridge.KsPinDescriptor.DataFlow = capture ? KSPIN_DATAFLOW_IN : KSPIN_DATAFLOW_OUT;
    // Clients cannot open this pin; it only marks where the topology filter joins on.
    bridge.KsPinDescriptor.Communication = KSPIN_COMMUNICATION_NONE;
    bridge.KsPinDescriptor.Category = &KSCATEGORY_AUDIO;

    node_.Type = capture ? &KSNODETYPE_ADC : &KSNODETYPE_DAC;
    // The node's input pin is 1, its output pin 0.
    const ULONG into = capture ? kBridgePin : kStreamingPin;
    // Render runs streaming pin, node, bridge pin; capture runs bridge pin, node, streaming pin.
    // Only these two ends swap, so both directions share the connection table below.
    const ULONG outOf = capture ? kStreamingPin : kBridgePin;
    // PCFILTER_NODE stands for the filter itself, so its pin numbers are filter pins; 0 is the
    // index of the only node.
    connections_[0] = {PCFILTER_NODE, into, 0, 1};
    connections_[1] = {0, 0, PCFILTER_NODE, outOf};
    categories_[0] = KSCATEGORY_AUDIO;
    categories_[1] = capture ? KSCATEGORY_CAPTURE : KSCATEGORY_RENDER;
    categories_[2] = KSCATEGORY_ORVANTA_ENUMERATION;

    descriptor_ = {};
    descriptor_.PinSize = sizeof(PCPIN_DESCRIPTOR);
    descriptor_.PinCount = 2;
    descriptor_.Pins = pins_;
    descriptor_.NodeSize = sizeof(PCNODE_DESCRIPTOR);
    descriptor_.NodeCount = 1;
    descriptor_.Nodes = &node_;
    descriptor_.AutomationTable = WaveFilterAutomation();
    descriptor_.ConnectionCount = 2;
    descriptor_.Connections = connections_;
    descriptor_.CategoryCount = 3;
    descriptor_.Categories = categories_;
    // Set once every field is filled, as GetDescription hands the descriptor out on the strength
    // of this flag.
    described_ = true;
}

NTSTATUS CMiniportWaveCyclic::GetDescription(PPCFILTER_DESCRIPTOR* description) {
    if (description == nullptr) return STATUS_INVALID_PARAMETER;
    if (!described_) return STATUS_DEVICE_CONFIGURATION_ERROR;
    *description = &descriptor_;
    return STATUS_SUCCESS;
}

NTSTATUS CMiniportWaveCyclic::DataRangeIntersection(ULONG pinId, PKSDATARANGE dataRange,
                                                    PKSDATARANGE matchingDataRange, ULONG outputBufferLength,
                                                    PVOID resultantFormat, PULONG resultantFormatLength) {
    // Only the streaming pin negotiates formats. Because described_ is tested here, engine_ is
    // known to be set below.
    if (!described_ || pinId != kStreamingPin || dataRange == nullptr || matchingDataRange == nullptr) {
        return STATUS_NO_MATCH;
    }
    // The port hands one of our own ranges as the match; the client's range
    // carries its own size.
    return IntersectWaveDataRange(engine_, dataRange, dataRange->FormatSize,
                                  reinterpret_cast<const KSDATARANGE_AUDIO*>(matchingDataRange),
                                  outputBufferLength, resultantFormat, resultantFormatLength);
}

NTSTATUS CMiniportWaveCyclic::NewStream(PMINIPORTWAVECYCLICSTREAM* stream, PUNKNOWN outerUnknown, POOL_TYPE,
                                        ULONG pin, BOOLEAN capture, PKSDATAFORMAT dataFormat,
                                        PDMACHANNEL* dmaChannel, PSERVICEGROUP* serviceGroup) {
    if (stream == nullptr || dmaChannel == nullptr || serviceGroup == nullptr) return STATUS_INVALID_PARAMETER;
    *stream = nullptr;
    *dmaChannel = nullptr;
    *serviceGroup = nullptr;
    if (!described_) return STATUS_DEVICE_CONFIGURATION_ERROR;
    // Only read here; StreamOpened and StreamClosed change the count.
    if (openStreams_ != 0) return STATUS_INSUFFICIENT_RESOURCES;  // one stream per wave filter
    WAVEFORMATEXTENSIBLE wave{};
    // Checked before anything is allocated. The parsed form in wave is not used further; the
    // stream's Init gets dataFormat itself.
    if (!NT_SUCCESS(ValidateWaveFormat(engine_, dataFormat, &wave))) return STATUS_INVALID_PARAMETER;

    // The caller's pool type is ignored and the stream is placed in non-paged pool.
    auto* created = new (NonPagedPool, pool_tags::kWaveMiniport) CMiniportWaveCyclicStream(outerUnknown, capture);
    if (created == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    // With this reference held, the failure path can destroy the stream by a plain Release.
    created->AddRef();
    NTSTATUS status = created->Init(this, pin, dataFormat, serviceGroup);
    if (!NT_SUCCESS(status)) {
        created->Release();
        return status;
    }
    *stream = created;  // the creation reference
    *dmaChannel = created;
    // The same object is returned as stream and as DMA channel, and the caller releases each
    // separately, so it needs two references.
    created->AddRef();
    return STATUS_SUCCESS;
}

// Gives the entity id of the engine's streaming terminal, the value the topology miniport's method
// of the same name takes and turns into a pin. When none is found *terminal is left unchanged,
// unlike there, where 0 is written.
NTSTATUS CMiniportWaveCyclic::GetBridgeTerminal(PULONG terminal) {
    if (terminal == nullptr || engine_ == nullptr) return STATUS_INVALID_PARAMETER;
    const ULONG wantedKind = IsCapture() ? 1 : 0;  // capture: output terminals; render: input terminals
    bool found = false;
    const ULONG count = engine_->GetEntityCount();
    for (ULONG i = 0; i < count; ++i) {
        IAudioNode* entity = nullptr;
        if (!NT_SUCCESS(engine_->GetEntity(i, &entity)) || entity == nullptr) continue;
        if (entity->GetKind() != wantedKind) continue;
        IAudioTerminal* node = nullptr;
        if (!NT_SUCCESS(entity->QueryInterface(IID_IAudioTerminal, reinterpret_cast<PVOID*>(&node)))) continue;
        // Starts at a value other than 0, since 0 is the type being looked for.
        ULONG type = ~0u;
        // The loop goes on after a hit, so the last match wins: streaming terminals with ids 3 and
        // 7, in that order, give 7.
        if (NT_SUCCESS(node->GetType(&type)) && type == 0) {
            *terminal = entity->GetId();
            found = true;
        }
        node->Release();
    }
    // Without a streaming terminal there is nothing to connect the filter to.
    if (!found) DbgPrint("CMiniportWaveCyclic: engine %lu holds no streaming terminal to connect\n", engineIndex_);
    return found ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

// The string remains the miniport's own and goes with FreeAll, so the caller must not free it or
// keep it longer.
NTSTATUS CMiniportWaveCyclic::GetSubdeviceName(PWSTR* name) {
    if (name == nullptr) return STATUS_INVALID_PARAMETER;
    *name = name_;
    return name_ != nullptr ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

void CMiniportWaveCyclic::PowerChangeNotify(POWER_STATE powerState) {
    const DEVICE_POWER_STATE state = powerState.DeviceState;
    // Values outside D0 to D3 are ignored, and the accepted state is only stored.
    if (state >= PowerDeviceD0 && state <= PowerDeviceD3 && state != powerState_) powerState_ = state;
}

// Interlocked, so that simultaneous changes do not lose a count. Calls must pair up: a count stuck
// at 1, or driven to -1, makes NewStream refuse every stream.
void CMiniportWaveCyclic::StreamOpened() { InterlockedIncrement(&openStreams_); }
void CMiniportWaveCyclic::StreamClosed() { InterlockedDecrement(&openStreams_); }

NTSTATUS CreateMiniportWaveCyclic(PUNKNOWN* miniport, REFCLSID, PUNKNOWN outerUnknown, POOL_TYPE poolType,
                                  ULONG engineIndex) {
    if (miniport == nullptr) return STATUS_INVALID_PARAMETER;
    *miniport = nullptr;
    // The index is only stored here; whether such an engine exists comes out in Init.
    auto* created = new (poolType, pool_tags::kWaveMiniport) CMiniportWaveCyclic(outerUnknown, engineIndex);
    if (created == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    *miniport = reinterpret_cast<PUNKNOWN>(created->NonDelegatingUnknown());
    (*miniport)->AddRef();
    return STATUS_SUCCESS;
}
