/*
 * Starts a simulated headset's audio layer once on a kernel machine of its own, then parses
 * descriptor chains into it one after another and undoes each. The constructor counts pool and
 * threads, starts the layer from the control part alone and marks its nodes and engines. Run
 * parses a chain, takes back what the parse added and lets the baseline judge the machine.
 * EndAfter parses one chain, then stops and releases the whole layer and compares pool and threads
 * with the first counts; after that the layer takes no more chains. Parse relies on its caller's
 * machine scope.
 */
#include "fuzz/driver/usb/audio_streaming/streaming_bench.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "driver/adapter/channel_config_node.h"
#include "driver/adapter/level_node.h"
#include "driver/adapter/switch_node.h"
#include "driver/usb/chip_audio_hals.h"
#include "driver/usb/node_builder.h"
#include "driver/usb/streaming_parsers.h"
#include "driver/usb/uac1_audio_hal.h"
#include "driver/usb/usb_pool_tags.h"
#include "fuzz/driver/usb/adapter_machine.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/debug_print.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/system_thread.h"
#include "sim/models.h"
#include "tests/fakes/fake_usb_device.h"

namespace streaming_fuzz {
namespace {

// The length of a configuration descriptor: ControlPart starts its walk behind it, and Parse puts
// a header of this size before each chain.
constexpr std::size_t kHeaderBytes = 9;

// The node and engine lists a layer keeps in its base.
struct LayerLists {
    virtual CPtrList* Nodes() = 0;
    virtual CPtrList* Engines() = 0;

protected:
    // Protected and not virtual, so nobody can delete a layer through this view of it; its life is
    // ruled by the device that holds it.
    ~LayerLists() = default;
};

// A layer class as the driver has it, its lists within reach.
template <typename Hal>
class ListedHal final : public Hal, public LayerLists {
public:
    using Hal::Hal;
    CPtrList* Nodes() override { return this->nodes_; }
    CPtrList* Engines() override { return this->engines_; }
};

// Has the shape of PFNCREATEAUDIOHAL so it can stand in the layer table; the device argument is
// not used here.
template <typename Hal, ULONG Tag>
NTSTATUS CreateListed(PUNKNOWN* unknown, PUNKNOWN outerUnknown, IUsbDeviceIo*, USHORT vendorId, USHORT productId) {
    return CreateAudioHal<ListedHal<Hal>>(unknown, outerUnknown, vendorId, productId, Tag);
}

struct Layer {
    sim::HeadsetModel (*model)();
    PFNCREATEAUDIOHAL create;
    StreamingParserKind parser;
};

// The position is the layer's number: 0 is the 1.0 headset, 1 the HVB1 one, as the input's low bit
// picks them.
const Layer kLayers[kLayerCount] = {
    {[] { return sim::Uac1Headset(); }, &CreateListed<CUac1AudioHal, usb_tags::kUac1>, StreamingParserKind::Uac1},
    {[] { return sim::Hvb1Headset(); }, &CreateListed<CHvb1AudioHal, usb_tags::kHvb1>, StreamingParserKind::Hvb1},
};

// The headset's configuration up to its first AudioStreaming interface.
std::vector<UCHAR> ControlPart(const sim::HeadsetModel& model) {
    std::vector<UCHAR> bytes(model.configuration.begin(), model.configuration.end());
    std::size_t at = kHeaderBytes;
    // Nine bytes must be left, so the interface fields up to offset 6 can be read. A length below
    // 2 ends the walk, since a length of 0 would never move it on.
    while (at + 9 <= bytes.size() && bytes[at] >= 2) {
        // An interface descriptor (type 4) of class 1, audio, and subclass 2, streaming.
        if (bytes[at + 1] == 4 && bytes[at + 5] == 1 && bytes[at + 6] == 2) break;
        at += bytes[at];
    }
    // A last descriptor may claim more than is there: in 60 bytes, one at 50 with length 20 moves
    // the walk to 70, and the cut stays at 60.
    bytes.resize(std::min(at, bytes.size()));
    // The total length, low byte first, must match the cut bytes: 300 is 0x012C, stored as 0x2C,
    // 0x01.
    bytes[2] = UCHAR(bytes.size());
    bytes[3] = UCHAR(bytes.size() >> 8);
    return bytes;
}

// The entries after the first `kept` of a list of counted objects, let go
// newest first.
template <typename Counted>
void DropAfter(CPtrList* list, ULONG kept) {
    PVOID data = nullptr;
    // With 12 kept and 15 in the list, entries 14, 13 and 12 leave in that order. Each removal is
    // paired with a Release, which gives up the list's reference. A null list has nothing to drop.
    while (list != nullptr && ULONG(list->GetCount()) > kept && list->RemoveTail(&data))
        static_cast<Counted*>(data)->Release();
}

// Only level and switch nodes report a type here; an empty result means the node has none to
// compare or restore.
std::optional<ULONG> EndpointTypeOf(IAudioNode* node) {
    if (auto* level = dynamic_cast<CLevelNode*>(node); level != nullptr) return level->EndpointType();
    if (auto* value = dynamic_cast<CBoolNode*>(node); value != nullptr) return value->EndpointType();
    return std::nullopt;
}

std::vector<ULONG> SourcesOf(IAudioNode* node) {
    ULONG count = node->GetSourceCount();
    std::vector<ULONG> ids(count);
    // The count goes in as the room in ids and may come back changed, so the list is resized to
    // it; a failed call gives an empty list.
    if (count != 0 && !NT_SUCCESS(node->GetSourceIds(&count, ids.data()))) count = 0;
    ids.resize(count);
    return ids;
}

// Each channel's value of a node's level or switch control, when it has one.
template <typename Control, typename Value>
void AddChannels(Picture& picture, IAudioNode* node, REFIID iid, const char* label,
                 NTSTATUS (STDMETHODCALLTYPE Control::*get)(ULONG, Value*)) {
    Released<Control> control(QueryAs<Control>(node, iid));
    if (!control) return;
    ULONG channels = 0;
    control->GetChannelCount(&channels);
    picture += label;
    for (ULONG c = 0; c < channels; ++c) {
        Value value = 0;
        (control.get()->*get)(c, &value);
        picture += std::to_string(value) + " ";
    }
}

// What a control-part node held once the layer had started, where a
// streaming parse may change it.
struct NodeAtStart {
    std::vector<ULONG> sources;        // a terminal's first node is linked to the nodes the parse adds
    std::optional<ULONG> endpointType;  // a configuration's followers are told its type
    ULONG listeners = 0;               // a configuration node's
};

}  // namespace

struct KeptLayer::State {
    // The initialisers build on each other, so layer, model and controlPart must stay declared in
    // this order.
    explicit State(std::size_t pick)
        : layer(kLayers[pick]), model(layer.model()), controlPart(ControlPart(model)) {}

    const Layer& layer;
    hal_fuzz::AdapterMachine host;
    const sim::HeadsetModel model;
    const std::vector<UCHAR> controlPart;
    std::vector<kernel::PoolTagUsage> poolBeforeStart;
    std::size_t threadsBeforeStart = 0;
    fakes::FakeUsbDevice* device = nullptr;
    CUac1AudioHal* hal = nullptr;  // null when the start failed
    LayerLists* lists = nullptr;
    ULONG nodeCount = 0;
    ULONG engineCount = 0;
    std::vector<NodeAtStart> nodes;

    // Must run after the layer's start and before the first chain, as TakeBackStreaming treats
    // everything beyond these counts as the chain's.
    void MarkStart() {
        nodeCount = ULONG(lists->Nodes() == nullptr ? 0 : lists->Nodes()->GetCount());
        engineCount = ULONG(lists->Engines() == nullptr ? 0 : lists->Engines()->GetCount());
        nodes.assign(nodeCount, {});
        for (ULONG i = 0; i < nodeCount; ++i) {
            IAudioNode* node = nullptr;
            // The entry stays in place, empty, so that index i still means node i when the state
            // is put back.
            if (!NT_SUCCESS(hal->GetNode(i, &node))) continue;
            nodes[i].sources = SourcesOf(node);
            nodes[i].endpointType = EndpointTypeOf(node);
            if (auto* config = dynamic_cast<CChannelConfigNode*>(node); config != nullptr)
                nodes[i].listeners = config->ListenerCount();
        }
    }

    // What the parse added goes; what it changed of the control part goes
    // back. The nodes it added are stopped first, as a layer's stop does.
    void TakeBackStreaming() {
        // Engines name nodes as their entities, so they go while those nodes still exist.
        DropAfter<IStreamEngine>(lists->Engines(), engineCount);
        for (ULONG i = nodeCount; i < hal->GetNodeCount(); ++i) {
            IAudioNode* node = nullptr;
            if (NT_SUCCESS(hal->GetNode(i, &node))) node->Stop();
        }
        DropAfter<IAudioNode>(lists->Nodes(), nodeCount);
        for (ULONG i = 0; i < nodeCount; ++i) {
            IAudioNode* node = nullptr;
            if (!NT_SUCCESS(hal->GetNode(i, &node))) continue;
            if (auto* config = dynamic_cast<CChannelConfigNode*>(node); config != nullptr)
                config->DropListenersAfter(nodes[i].listeners);
            // Sources are written back only where they differ, so a node the chain left alone gets
            // no call.
            if (SourcesOf(node) != nodes[i].sources)
                node->SetSourceIds(ULONG(nodes[i].sources.size()), nodes[i].sources.data());
        }
        // A second pass, so that types are put back only once every kept node has its old
        // listeners and links again.
        for (ULONG i = 0; i < nodeCount; ++i) {
            IAudioNode* node = nullptr;
            if (!NT_SUCCESS(hal->GetNode(i, &node)) || EndpointTypeOf(node) == nodes[i].endpointType) continue;
            Released<INodeEndpointType> hinted(QueryAs<INodeEndpointType>(node, IID_INodeEndpointType));
            if (hinted && nodes[i].endpointType) hinted->SetEndpointType(*nodes[i].endpointType, nullptr);
        }
    }
};

KeptLayer::KeptLayer(std::size_t layer) : state_(std::make_unique<State>(layer % kLayerCount)) {
    State& s = *state_;
    kernel::Machine& machine = s.host.machine;
    kernel::MachineScope scope(machine);
    // The adapter is already started, so its blocks and threads are part of these counts; the
    // device and its layer are not, and End expects exactly them to be gone.
    s.poolBeforeStart = machine.Get<kernel::PoolLedger>().LiveTags();
    s.threadsBeforeStart = machine.Get<kernel::SystemThreads>().Running();
    s.device = fakes::FakeUsbDevice::MakeWithConfiguration(s.model, s.controlPart);
    if (s.device == nullptr) std::abort();
    // A failed start is no error of the bench: hal stays null, and chains then pass through
    // without a parse.
    if (s.device->CreateHal(s.layer.create) == STATUS_SUCCESS &&
        NT_SUCCESS(s.device->Hal()->Init(nullptr, s.host.adapter.device, nullptr, nullptr))) {
        s.hal = s.device->HalAs<CUac1AudioHal>();
        // A cast across to the other base, which works because the created object is a ListedHal.
        s.lists = dynamic_cast<LayerLists*>(s.hal);
        s.MarkStart();
    }
    machine.Get<kernel::Clock>().Settle();
    // The start's traces (its registry values, its messages) are the
    // baseline's.
    s.host.baseline.emplace(machine);
    // Now prints the messages, so the start's must be gone before the first chain's picture.
    machine.Get<kernel::DebugOutput>().Clear();
}

KeptLayer::~KeptLayer() {
    // The layer was initialised with the adapter's device, so it goes first. After EndAfter this
    // second End finds no device and releases nothing twice.
    End();
    kernel::MachineScope scope(state_->host.machine);
    adapter_test::RemoveAdapterDevice(state_->host.adapter);
    state_->host.machine.Get<kernel::Clock>().Settle();
}

bool KeptLayer::End() {
    State& s = *state_;
    kernel::MachineScope scope(s.host.machine);
    if (s.device != nullptr) {
        if (s.device->Hal() != nullptr) s.device->Hal()->Stop();
        s.device->ReleaseHal();
        s.device->Release();
        s.device = nullptr;
        s.hal = nullptr;
    }
    s.host.machine.Get<kernel::Clock>().Settle();
    auto& threads = s.host.machine.Get<kernel::SystemThreads>();
    // Ended threads are dropped before the count, so only threads still running can make it
    // differ.
    threads.DropEnded();
    if (threads.Running() != s.threadsBeforeStart) return false;
    const std::vector<kernel::PoolTagUsage> live = s.host.machine.Get<kernel::PoolLedger>().LiveTags();
    if (live.size() != s.poolBeforeStart.size()) return false;
    // Compared position by position: tag, blocks and bytes must all match, so a leak under one tag
    // cannot be hidden by another tag's shrinking.
    for (std::size_t i = 0; i < live.size(); ++i)
        if (live[i].tag != s.poolBeforeStart[i].tag || live[i].liveBlocks != s.poolBeforeStart[i].liveBlocks ||
            live[i].liveBytes != s.poolBeforeStart[i].liveBytes)
            return false;
    return true;
}

// The chain parsed as the started layer's AudioStreaming part; `afterParse`
// (when given) takes the picture then.
void KeptLayer::Parse(std::span<const std::uint8_t> chain, Picture* afterParse) {
    State& s = *state_;
    if (s.hal == nullptr) {
        if (afterParse != nullptr) *afterParse = Now();
        return;
    }
    // A configuration of exactly the header and the chain.
    const std::size_t total = kHeaderBytes + chain.size();
    // The vector ends with the chain's last byte, so a parser's read past it leaves the heap
    // block, where AddressSanitizer can see it.
    std::vector<UCHAR> configuration(total);
    // The total is split low byte first: a chain of 4096 bytes gives 4105, 0x1009, stored as 0x09,
    // 0x10. Two bytes hold at most 65535, so a chain may have up to 65526.
    const UCHAR header[kHeaderBytes] = {9, 2, UCHAR(total), UCHAR(total >> 8), 3, 1, 0, 0x80, 50};
    std::memcpy(configuration.data(), header, kHeaderBytes);
    if (!chain.empty()) std::memcpy(configuration.data() + kHeaderBytes, chain.data(), chain.size());
    // A refused chain is a normal outcome: the status only goes into the picture. For an empty
    // chain the interface pointer is the end of the buffer and the length 0.
    const NTSTATUS status = s.hal->ParseAudioStreamingWith(
        StreamingParserOf(s.layer.parser), reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(configuration.data()),
        reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(configuration.data() + kHeaderBytes), ULONG(chain.size()));
    if (afterParse != nullptr) *afterParse = "status " + std::to_string(status) + "\n" + Now();
}

bool KeptLayer::Run(std::span<const std::uint8_t> chain, Picture* afterParse) {
    State& s = *state_;
    kernel::Machine& machine = s.host.machine;
    kernel::MachineScope scope(machine);
    if (s.device == nullptr) return false;
    Parse(chain, afterParse);
    // Also after a refused chain, since a parse may have added nodes or engines before it failed.
    if (s.hal != nullptr) s.TakeBackStreaming();
    // Pending work is finished before Restore looks at the machine, or its blocks could still
    // count as the chain's.
    machine.Get<kernel::Clock>().Settle();
    {
        // The simulated device's log of requests would otherwise grow over
        // the first inputs and then turn over a block at a time, so that an
        // input would end with more blocks than it began with: libFuzzer
        // runs each such input a second time to look for a leak.
        std::lock_guard<std::mutex> hold(s.device->HeadsetLock());
        s.device->Headset().ClearRequestLog();
    }
    return s.host.baseline->Restore();
}

// TakeBackStreaming is left out on purpose: here the layer's own stop and release must free what
// the chain built.
bool KeptLayer::EndAfter(std::span<const std::uint8_t> chain, Picture* afterParse) {
    {
        kernel::MachineScope scope(state_->host.machine);
        if (state_->device == nullptr) return false;
        Parse(chain, afterParse);
    }
    return End();
}

Picture KeptLayer::Now() {
    State& s = *state_;
    kernel::MachineScope scope(s.host.machine);
    Picture picture;
    // Writes each number followed by a space, so neighbouring values cannot run together.
    const auto add = [&picture](const auto&... parts) { ((picture += std::to_string(parts) + " "), ...); };
    if (s.hal != nullptr) {
        for (ULONG i = 0; i < s.hal->GetNodeCount(); ++i) {
            IAudioNode* node = nullptr;
            if (!NT_SUCCESS(s.hal->GetNode(i, &node))) continue;
            picture += "\nnode ";
            add(node->GetId(), node->GetKind());
            picture += "sources ";
            for (ULONG id : SourcesOf(node)) add(id);
            if (const auto type = EndpointTypeOf(node); type) add(*type);
            AddChannels<IAudioLevel, LONG>(picture, node, IID_IAudioLevel, "levels ", &IAudioLevel::GetLevel);
            AddChannels<IAudioSwitch, UCHAR>(picture, node, IID_IAudioSwitch, "switches ", &IAudioSwitch::GetValue);
            if (auto* config = dynamic_cast<CChannelConfigNode*>(node); config != nullptr) {
                ULONG current = 0;
                config->GetCurrent(&current);
                add(current, config->ListenerCount());
            }
        }
        for (ULONG e = 0; e < s.hal->GetEngineCount(); ++e) {
            IStreamEngine* engine = nullptr;
            if (!NT_SUCCESS(s.hal->GetEngine(e, &engine))) continue;
            picture += "\nengine ";
            add(engine->GetDirection(), engine->GetEndpointType(), engine->GetFormatCount());
            for (ULONG f = 0; f < engine->GetFormatCount(); ++f) {
                // Zeroed for each format, so no field carries over from the one before.
                WAVEFORMATEXTENSIBLE format{};
                if (NT_SUCCESS(engine->GetFormat(f, &format)))
                    add(format.Format.nChannels, format.Format.nSamplesPerSec, format.Format.wBitsPerSample,
                        format.dwChannelMask);
            }
            picture += "entities ";
            for (ULONG n = 0; n < engine->GetEntityCount(); ++n) {
                IAudioNode* entity = nullptr;
                if (NT_SUCCESS(engine->GetEntity(n, &entity))) add(entity->GetId());
            }
        }
    }
    for (const kernel::DebugOutput::Message& message : s.host.machine.Get<kernel::DebugOutput>().Messages())
        picture += "\n" + message.text;
    return picture;
}

}  // namespace streaming_fuzz
