// What the HAL ties together once its variant has built the nodes and the
// engines: selectors learn which nodes feed their inputs, entities learn of
// their engines. Failures here are not reported: a node left unwired only
// misses notifications.
#include "driver/adapter/audio_hal.h"
#include "driver/adapter/engine_attach.h"

namespace {

// A selector with more sources than this is left unwired.
constexpr ULONG kMaxWiredSelectorSources = 10;

// The single source of `node`, when it has exactly one.
bool SingleSource(IAudioNode* node, ULONG* sourceId) {
    if (node->GetSourceCount() != 1) return false;
    ULONG count = 1;
    return NT_SUCCESS(node->GetSourceIds(&count, sourceId)) && count == 1;
}

template <typename Interface>
Interface* Query(IUnknown* object, REFIID iid) {
    PVOID answer = nullptr;
    if (!NT_SUCCESS(object->QueryInterface(iid, &answer))) return nullptr;
    return static_cast<Interface*>(answer);
}

}  // namespace

void CAudioHal::WireSelectors() {
    for (ULONG i = 0; i < GetNodeCount(); ++i) {
        IAudioNode* node = nullptr;
        if (!NT_SUCCESS(GetNode(i, &node)) || node->GetKind() != kNodeKindSelector) continue;
        ULONG sourceIds[kMaxWiredSelectorSources] = {};
        ULONG count = node->GetSourceCount();
        if (count > kMaxWiredSelectorSources) continue;
        if (!NT_SUCCESS(node->GetSourceIds(&count, sourceIds))) continue;
        auto* selector = Query<IAudioMux>(node, IID_IAudioMux);
        if (selector == nullptr) continue;
        for (ULONG s = 0; s < count; ++s) WireSelectorInput(selector, sourceIds[s], s + 1);
        selector->Release();
    }
}

// The chain that feeds one selector input runs upstream through nodes with a
// single source; it is wired from its far end back to the selector. The ids
// come from the device, so the walk ends after as many nodes as the HAL has,
// and a chain that loops back on itself ends too.
void CAudioHal::WireSelectorInput(IAudioMux* selector, ULONG sourceId, ULONG inputNumber) {
    const ULONG limit = GetNodeCount();
    auto nodeAt = [this, sourceId](ULONG depth, ULONG* found) {
        IAudioNode* node = nullptr;
        ULONG id = sourceId;
        for (ULONG step = 0;; ++step) {
            if (!NT_SUCCESS(FindNodeById(id, &node))) return static_cast<IAudioNode*>(nullptr);
            *found = step + 1;
            if (step == depth || !SingleSource(node, &id)) return node;
        }
    };
    ULONG length = 0;
    nodeAt(limit - 1, &length);
    for (ULONG depth = length; depth-- > 0;) {
        ULONG found = 0;
        IAudioNode* node = nodeAt(depth, &found);
        auto* input = node == nullptr ? nullptr : Query<ISelectorInput>(node, IID_ISelectorInput);
        if (input == nullptr) continue;
        ULONG selected = 0;
        selector->GetSelection(&selected);
        selector->AddListener(input);
        input->SetInputNumber(inputNumber);
        input->SetSelectedInput(selected);
        input->Release();
    }
}

void CAudioHal::WireEngines() {
    for (ULONG i = 0; i < GetEngineCount(); ++i) {
        IStreamEngine* engine = nullptr;
        if (!NT_SUCCESS(GetEngine(i, &engine))) continue;
        const bool capture = engine->GetDirection() == kEngineDirectionCapture;
        for (ULONG e = 0; e < engine->GetEntityCount(); ++e) {
            IAudioNode* entity = nullptr;
            if (!NT_SUCCESS(engine->GetEntity(e, &entity))) continue;
            if (capture) {
                auto* attach = Query<ICaptureEngineAttach>(entity, IID_ICaptureEngineAttach);
                if (attach == nullptr) attach = Query<ICaptureEngineAttach>(entity, IID_ICaptureEngineAttachFallback);
                if (attach == nullptr) continue;
                attach->AttachEngine(engine);
                attach->Release();
            } else {
                auto* attach = Query<IRenderEngineAttach>(entity, IID_IRenderEngineAttach);
                if (attach == nullptr) continue;
                attach->AttachEngine(0);
                attach->Release();
            }
        }
    }
}
