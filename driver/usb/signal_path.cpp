// A stream engine's part of the device's node graph: the nodes upstream of
// its terminal (capture) or of the output terminals its streaming terminal
// feeds (render), and the nodes the driver adds where the device has none.
#include "driver/adapter/selector_node.h"
#include "driver/adapter/software_mute_node.h"
#include "driver/usb/node_builder.h"
#include "driver/usb/node_id_ring.h"
#include "driver/usb/uac1_audio_hal.h"
#include "driver/usb/usb_pool_tags.h"
#include "driver/usb/usb_stream_engine.h"
#include "driver/usb/visited_ids.h"
#include "platform/kernel/debug_print.h"
#include "platform/kernel/system_version.h"

namespace {

// Enough for these devices: output terminals of one render path, the
// sources of one node.
constexpr ULONG kMaxRenderCandidates = 20;
constexpr ULONG kMaxSources = 10;
constexpr ULONG kVistaVersion = 0x06000000;

// The sources of `node`, or false when it has more than the walks take.
bool ReadSources(IAudioNode* node, ULONG* count, ULONG (&ids)[kMaxSources]) {
    *count = node->GetSourceCount();
    if (*count > kMaxSources) return false;
    return *count == 0 || NT_SUCCESS(node->GetSourceIds(count, ids));
}

}  // namespace

// Does the walk upstream from `start` reach `target`?
static bool Reaches(CAudioHal& hal, ULONG start, ULONG target) {
    NodeIdRing ring;
    VisitedIds visited;
    ring.PushAll(1, &start);
    ULONG id = 0;
    while (ring.Pop(&id)) {
        if (id == target) return true;
        if (!visited.Visit(id)) continue;
        IAudioNode* node = nullptr;
        if (!NT_SUCCESS(hal.FindNodeById(id, &node))) return false;
        ULONG count = 0;
        ULONG sources[kMaxSources] = {};
        if (!ReadSources(node, &count, sources) || !ring.PushAll(count, sources)) return false;
    }
    return false;
}

NTSTATUS CUac1AudioHal::AttachSignalPath(CUsbStreamEngine* engine, ULONG terminalNodeId) {
    PAGED_CODE();
    if (engine == nullptr) return STATUS_INVALID_PARAMETER;
    if (engine->GetDirection() == kEngineDirectionCapture) return AttachUpstreamNodes(engine, terminalNodeId);
    ULONG candidates[kMaxRenderCandidates] = {};
    ULONG candidateCount = 0;
    for (ULONG i = 0; i < GetNodeCount() && candidateCount < kMaxRenderCandidates; ++i) {
        IAudioNode* node = nullptr;
        if (!NT_SUCCESS(GetNode(i, &node)) || node->GetKind() != kNodeKindOutputTerminal) continue;
        Released<IAudioTerminal> terminal(QueryAs<IAudioTerminal>(node, IID_IAudioTerminal));
        ULONG type = 0;
        if (terminal && NT_SUCCESS(terminal->GetType(&type)) && type != 0) candidates[candidateCount++] = node->GetId();
    }
    if (candidateCount == 0) {
        DbgPrint("%s: the render stream of node %lu has no output terminal of a known type\n", HalName(),
                 terminalNodeId);
        return STATUS_INVALID_PARAMETER;
    }
    bool attached = false;
    for (ULONG c = 0; c < candidateCount; ++c) {
        if (!Reaches(*this, candidates[c], terminalNodeId)) continue;
        NTSTATUS status = AttachUpstreamNodes(engine, candidates[c]);
        if (!NT_SUCCESS(status)) return status;
        attached = true;
        // The terminal's configuration node hangs below its output-terminal
        // nodes, where no upstream walk finds it; the engine needs it for its
        // endpoint type and its renaming.
        for (ULONG e = 0; e < GetEntityCount(); ++e) {
            CUacEntity* entity = nullptr;
            if (!NT_SUCCESS(GetEntity(e, &entity)) || entity->GetKind() != kSubtypeOutputTerminal) continue;
            ULONG nodes = 0;
            entity->GetNodeCount(&nodes);
            bool owns = false;
            IAudioNode* config = nullptr;
            for (ULONG n = 0; n < nodes; ++n) {
                IAudioNode* node = nullptr;
                if (!NT_SUCCESS(entity->GetNode(n, &node))) continue;
                if (node->GetId() == candidates[c]) owns = true;
                if (node->GetKind() == kNodeKindChannelConfig && config == nullptr) config = node;
            }
            if (owns && config != nullptr) {
                status = engine->AddEntity(config);
                if (!NT_SUCCESS(status)) return status;
            }
        }
    }
    if (!attached) {
        DbgPrint("%s: no output terminal is reached from the render stream's node %lu\n", HalName(), terminalNodeId);
        return STATUS_INVALID_PARAMETER;
    }
    return AttachThroughMixers(engine, terminalNodeId);
}

// A mixer on the render path (a headset's sidetone mixer, say) ends the
// upstream walk, as its other inputs are not this stream's. The input that
// leads back to the engine's own streaming terminal is: without that
// terminal the engine's filter has nothing to connect to. Each pass takes
// the inputs of the mixers attached so far, so mixers in a row are crossed
// one by one; a pass that adds nothing ends it.
NTSTATUS CUac1AudioHal::AttachThroughMixers(CUsbStreamEngine* engine, ULONG terminalNodeId) {
    IAudioNode* held = nullptr;
    bool grew = true;
    while (grew && !NT_SUCCESS(engine->FindEntity(terminalNodeId, &held))) {
        grew = false;
        const ULONG entities = engine->GetEntityCount();
        for (ULONG e = 0; e < entities; ++e) {
            IAudioNode* mixer = nullptr;
            ULONG count = 0;
            ULONG sources[kMaxSources] = {};
            if (!NT_SUCCESS(engine->GetEntity(e, &mixer)) || mixer->GetKind() != kNodeKindSum ||
                !ReadSources(mixer, &count, sources))
                continue;
            for (ULONG s = 0; s < count; ++s) {
                if (NT_SUCCESS(engine->FindEntity(sources[s], &held)) || !Reaches(*this, sources[s], terminalNodeId))
                    continue;
                const NTSTATUS status = AttachUpstreamNodes(engine, sources[s]);
                if (!NT_SUCCESS(status)) return status;
                grew = true;
            }
        }
    }
    return STATUS_SUCCESS;
}

// The sources of a sum node are not followed: a mixer's other inputs are
// not this stream's.
NTSTATUS CUac1AudioHal::AttachUpstreamNodes(CUsbStreamEngine* engine, ULONG startNodeId) {
    PAGED_CODE();
    NodeIdRing ring;
    ring.PushAll(1, &startNodeId);
    ULONG id = 0;
    while (ring.Pop(&id)) {
        IAudioNode* held = nullptr;
        if (NT_SUCCESS(engine->FindEntity(id, &held))) continue;
        IAudioNode* node = nullptr;
        NTSTATUS status = FindNodeById(id, &node);
        if (NT_SUCCESS(status)) status = engine->AddEntity(node);
        if (!NT_SUCCESS(status)) {
            DbgPrint("%s: node %lu on the signal path from node %lu cannot join the stream (%08lX)\n", HalName(), id,
                     startNodeId, static_cast<ULONG>(status));
            return status;
        }
        if (node->GetKind() == kNodeKindSum) continue;
        ULONG count = 0;
        ULONG sources[kMaxSources] = {};
        if (!ReadSources(node, &count, sources) || !ring.PushAll(count, sources)) return STATUS_INSUFFICIENT_RESOURCES;
    }
    return STATUS_SUCCESS;
}

namespace {

// The engine's output-terminal node (its first entity) and the HAL entity
// whose last node it is; null when entity 0 is no output terminal.
CUacEntity* OutputTerminalOfEngine(CUac1AudioHal& hal, CUsbStreamEngine* engine) {
    IAudioNode* first = nullptr;
    if (!NT_SUCCESS(engine->GetEntity(0, &first)) || first->GetKind() != kNodeKindOutputTerminal) return nullptr;
    for (ULONG e = 0; e < hal.GetEntityCount(); ++e) {
        CUacEntity* entity = nullptr;
        ULONG last = 0;
        if (NT_SUCCESS(hal.GetEntity(e, &entity)) && entity->GetKind() == kSubtypeOutputTerminal &&
            NT_SUCCESS(entity->GetLastNodeId(&last)) && last == first->GetId())
            return entity;
    }
    return nullptr;
}

}  // namespace

NTSTATUS CUac1AudioHal::AddExtraNodes(CUsbStreamEngine* engine) {
    PAGED_CODE();
    const ULONG count = engine->GetEntityCount();
    if (count == 2) return AddPathMute(engine);
    if (engine->GetDirection() != kEngineDirectionCapture) return STATUS_SUCCESS;
    ULONG terminals = 0;
    for (ULONG i = 0; i < count; ++i) {
        IAudioNode* node = nullptr;
        if (!NT_SUCCESS(engine->GetEntity(i, &node))) continue;
        const ULONG kind = node->GetKind();
        if (kind == kNodeKindSelector) return STATUS_SUCCESS;
        if (kind == kNodeKindInputTerminal || kind == kNodeKindOutputTerminal) ++terminals;
    }
    if (terminals != 2 || RtlIsNtDdiVersionAvailable(kVistaVersion)) return STATUS_SUCCESS;
    IAudioNode* first = nullptr;
    ULONG source = 0;
    ULONG one = 1;
    if (!NT_SUCCESS(engine->GetEntity(0, &first)) || first->GetKind() != kNodeKindOutputTerminal ||
        !NT_SUCCESS(first->GetSourceIds(&one, &source)) || one == 0)
        return STATUS_SUCCESS;
    const ULONG selectorId = GetNodeCount();
    NTSTATUS status = AddSelectorNode(selectorId, 1, &source, engine);
    if (!NT_SUCCESS(status)) return status;
    if (CUacEntity* terminal = OutputTerminalOfEngine(*this, engine); terminal != nullptr)
        terminal->LinkFirstNode(1, &selectorId);
    return STATUS_SUCCESS;
}

NTSTATUS CUac1AudioHal::AddPathMute(CUsbStreamEngine* engine) {
    PAGED_CODE();
    ULONG inputId = 0;
    bool found = false;
    for (ULONG i = 0; i < 2 && !found; ++i) {
        IAudioNode* node = nullptr;
        if (NT_SUCCESS(engine->GetEntity(i, &node)) && node->GetKind() == kNodeKindInputTerminal) {
            inputId = node->GetId();
            found = true;
        }
    }
    if (!found) return STATUS_SUCCESS;
    ULONG lastId = GetNodeCount();
    NTSTATUS status = AddMuteNode(lastId, inputId, 1, engine);
    if (!NT_SUCCESS(status)) return status;
    if (engine->GetDirection() == kEngineDirectionCapture && !RtlIsNtDdiVersionAvailable(kVistaVersion)) {
        const ULONG muteId = lastId;
        lastId = GetNodeCount();
        status = AddSelectorNode(lastId, 1, &muteId, engine);
        if (!NT_SUCCESS(status)) return status;
    }
    if (CUacEntity* terminal = OutputTerminalOfEngine(*this, engine); terminal != nullptr)
        terminal->LinkFirstNode(1, &lastId);
    return STATUS_SUCCESS;
}

ULONG CUac1AudioHal::AddedNodeTag() const { return usb_tags::kUac1; }

// The software mute also joins the engine's unit chain, so that it mutes
// the samples (the engine chains every entity that processes audio).
NTSTATUS CUac1AudioHal::AddMuteNode(ULONG nodeId, ULONG sourceId, ULONG channelCount, CUsbStreamEngine* engine) {
    PAGED_CODE();
    auto* node = new (NonPagedPool, AddedNodeTag()) CMuteNodeEx(nullptr, nodeId);
    if (node == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    node->NonDelegatingAddRef();
    NTSTATUS status = node->Init(sourceId, channelCount);
    if (NT_SUCCESS(status)) status = AddNode(node);
    if (NT_SUCCESS(status)) status = engine->AddEntity(node);
    node->NonDelegatingRelease();
    return status;
}

NTSTATUS CUac1AudioHal::AddSelectorNode(ULONG nodeId, ULONG sourceCount, const ULONG* sourceIds,
                                        CUsbStreamEngine* engine) {
    PAGED_CODE();
    auto* node = new (NonPagedPool, AddedNodeTag()) CSelectorNode(nullptr, nodeId);
    if (node == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    node->NonDelegatingAddRef();
    NTSTATUS status = node->SetSourceIds(sourceCount, sourceIds);
    if (NT_SUCCESS(status)) status = AddNode(node);
    if (NT_SUCCESS(status)) status = engine->AddEntity(node);
    node->NonDelegatingRelease();
    return status;
}
