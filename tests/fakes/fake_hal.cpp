#include "tests/fakes/fake_hal.h"

#include "driver/adapter/channel_config_node.h"
#include "driver/adapter/effect_node.h"
#include "driver/adapter/level_node.h"
#include "driver/adapter/selector_node.h"
#include "driver/adapter/switch_node.h"
#include "driver/adapter/terminal_node.h"
#include "tests/fakes/fake_engine.h"

namespace fakes {

namespace {

// An effect unit whose identity and parameter count the table gives; its
// parameter p holds 100 + p, and every parameter call is counted.
class FakeEffect : public CEffectNode23 {
public:
    FakeEffect(PUNKNOWN outer, ULONG id, const GUID& identity, ULONG parameters, ULONG* calls)
        : CEffectNode23(outer, id), calls_(calls) {
        identity_ = identity;
        parameterCount_ = parameters;
    }
    NTSTATUS GetParameters(ULONG first, ULONG count, PULONG values) override {
        Count();
        for (ULONG i = 0; i < count; ++i) values[i] = 100 + first + i;
        return STATUS_SUCCESS;
    }
    NTSTATUS SetParameters(ULONG, ULONG, const ULONG*) override {
        Count();
        return STATUS_SUCCESS;
    }
    NTSTATUS GetParameterInfo(ULONG index, PULONG info) override {
        info[0] = index;
        info[1] = 0;
        info[2] = 1000;
        return STATUS_SUCCESS;
    }

private:
    void Count() {
        if (calls_ != nullptr) ++*calls_;
    }
    ULONG* calls_;
};

// A terminal whose jacks a test plugs and unplugs, as the device's jack
// detection would.
class PluggableJacks {
public:
    virtual ~PluggableJacks() = default;
    virtual NTSTATUS SetConnected(ULONG jack, bool connected) = 0;
};

template <typename Terminal>
class FakeTerminal final : public Terminal, public PluggableJacks {
public:
    using Terminal::Terminal;
    NTSTATUS SetConnected(ULONG jack, bool connected) override {
        ULONG count = 0;
        if (!NT_SUCCESS(this->GetJackCount(&count)) || jack >= count) return STATUS_INVALID_PARAMETER;
        this->Jacks()[jack].IsConnected = connected ? 1 : 0;
        return STATUS_SUCCESS;
    }
};

template <typename Node, typename... Arguments>
Node* New(ULONG id, Arguments... arguments) {
    auto* node = new (NonPagedPool, kFakeHalTag) Node(nullptr, id, arguments...);
    if (node != nullptr) node->NonDelegatingAddRef();
    return node;
}

template <typename Node, typename Init>
NTSTATUS Made(Node* node, IAudioNode** out, Init init) {
    if (node == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    const NTSTATUS status = init(node);
    if (!NT_SUCCESS(status)) {
        node->NonDelegatingRelease();
        return status;
    }
    *out = node;
    return STATUS_SUCCESS;
}

ULONG SourceOf(const FakeNode& row) { return row.sources.empty() ? 0 : row.sources[0]; }

}  // namespace

FakeHal* FakeHal::Make(std::vector<FakeNode> table, std::vector<FakeEngineRow> engines, PUNKNOWN outerUnknown) {
    auto* hal = new (NonPagedPool, kFakeHalTag) FakeHal(std::move(table), std::move(engines), outerUnknown);
    if (hal == nullptr) return nullptr;  // refused under low resources
    hal->NonDelegatingAddRef();
    return hal;
}

FakeEngine* FakeHal::Engine(ULONG index) {
    IStreamEngine* engine = nullptr;
    if (!NT_SUCCESS(GetEngine(index, &engine)) || engine == nullptr) return nullptr;
    return static_cast<FakeEngine*>(static_cast<CStreamEngine*>(engine));
}

NTSTATUS FakeHal::BuildNode(const FakeNode& row, IAudioNode** node) {
    const auto level = [&](CLevelNode* n) {
        return n->Init(SourceOf(row), row.channels, row.maximum, row.minimum, row.step);
    };
    const auto boolean = [&](CBoolNode* n) { return n->Init(SourceOf(row), row.channels); };
    const auto terminal = [&](CTerminalNode* n) {
        return n->Init(SourceOf(row), static_cast<ULONG>(row.types.size()), row.types.data(),
                       static_cast<ULONG>(row.jacks.size()), row.jacks.data());
    };
    switch (row.kind) {
    case kNodeKindInputTerminal: return Made(New<FakeTerminal<CInputTerminal>>(row.id), node, terminal);
    case kNodeKindOutputTerminal: return Made(New<FakeTerminal<COutputTerminal>>(row.id), node, terminal);
    case kNodeKindVolume: return Made(New<CVolumeNode>(row.id), node, level);
    case kNodeKindLevel8: return Made(New<CLevelNode8>(row.id), node, level);
    case kNodeKindBass: return Made(New<CBassNode>(row.id), node, level);
    case kNodeKindMute: return Made(New<CMuteNode>(row.id), node, boolean);
    case kNodeKindSwitch18: return Made(New<CSwitchNode18>(row.id), node, boolean);
    case kNodeKindSelector:
        return Made(New<CSelectorNode>(row.id), node, [&](CSelectorNode* n) {
            return n->SetSourceIds(static_cast<ULONG>(row.sources.size()), row.sources.data());
        });
    case kNodeKindChannelConfig:
        return Made(New<CChannelConfigNode>(row.id), node, [&](CChannelConfigNode* n) {
            return n->Init(SourceOf(row), static_cast<ULONG>(row.configurations.size()), row.configurations.data());
        });
    case kNodeKindEffect:
        return Made(New<FakeEffect>(row.id, row.identity, row.channels, row.parameterCalls), node,
                    [&](FakeEffect* n) { return n->Init(SourceOf(row)); });
    default:
        // Any other kind: a plain node of that kind with the table's sources.
        return Made(new (NonPagedPool, kFakeHalTag) CAudioNode(nullptr, row.id, row.kind), node, [&](CAudioNode* n) {
            n->NonDelegatingAddRef();
            return row.sources.empty() ? STATUS_SUCCESS
                                       : n->SetSourceIds(static_cast<ULONG>(row.sources.size()), row.sources.data());
        });
    }
}

NTSTATUS FakeHal::DetectCapabilities() {
    for (const FakeNode& row : table_) {
        IAudioNode* node = nullptr;
        NTSTATUS status = BuildNode(row, &node);
        if (NT_SUCCESS(status)) {
            status = AddNode(node);
            node->Release();
        }
        if (!NT_SUCCESS(status)) return status;
    }
    for (const FakeEngineRow& row : engines_) {
        if (NTSTATUS status = BuildEngine(row); !NT_SUCCESS(status)) return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS FakeHal::BuildEngine(const FakeEngineRow& row) {
    WAVEFORMATEXTENSIBLE format{};
    format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format.Format.nChannels = 2;
    format.Format.nSamplesPerSec = 48000;
    format.Format.wBitsPerSample = 16;
    format.Format.nBlockAlign = 4;
    format.Format.nAvgBytesPerSec = 48000 * 4;
    format.Format.cbSize = 22;
    format.Samples.wValidBitsPerSample = 16;
    format.dwChannelMask = 3;
    format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    FakeEngine* engine = FakeEngine::Make(row.direction, row.formats.empty() ? std::vector{format} : row.formats);
    if (engine == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    engine->SetPacing(row.pacing);
    NTSTATUS status = STATUS_SUCCESS;
    for (ULONG id : row.entities) {
        IAudioNode* node = nullptr;
        status = FindNodeById(id, &node);
        if (NT_SUCCESS(status)) status = engine->AddEntity(node);
        if (!NT_SUCCESS(status)) break;
    }
    if (NT_SUCCESS(status)) status = AddEngine(engine);
    engine->Release();
    return status;
}

NTSTATUS FakeHal::Start() {
    if (!NT_SUCCESS(startResult)) return startResult;
    return CAudioHal::Start();
}

NTSTATUS FakeHal::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    if (IsEqualGUID(iid, IID_IAsioPrivate)) return AnswerInterface(static_cast<IAsioPrivate*>(this), object);
    return CAudioHal::NonDelegatingQueryInterface(iid, object);
}

NTSTATUS FakeHal::AsioOpen(PFILE_OBJECT) {
    ++asioOpens;
    return asioResult;
}

NTSTATUS FakeHal::AsioClose(PFILE_OBJECT) {
    ++asioCloses;
    return asioResult;
}

NTSTATUS FakeHal::WaitReady() {
    ++waitReadyCalls;
    return CAudioHal::WaitReady();
}

NTSTATUS FakeHal::Init(PRESOURCELIST resourceList, PDEVICE_OBJECT functionalDeviceObject,
                       PDEVICE_OBJECT lowerDeviceObject, PDEVICE_OBJECT physicalDeviceObject) {
    if (!NT_SUCCESS(initResult)) return initResult;
    return CAudioHal::Init(resourceList, functionalDeviceObject, lowerDeviceObject, physicalDeviceObject);
}

void FakeHal::PublishEvent(ULONG type, ULONG second, ULONG nodeId) {
    ULONG record[6] = {type, second, nodeId, 0, 0, 0};
    ExNotifyCallback(callbackObject_, record, nullptr);
}

NTSTATUS FakeHal::ReportStatusChange(ULONG nodeId) {
    IAudioNode* node = nullptr;
    NTSTATUS status = FindNodeById(nodeId, &node);
    if (!NT_SUCCESS(status)) return status;
    const ULONG kind = node->GetKind();
    if (kind != kNodeKindInputTerminal && kind != kNodeKindOutputTerminal) {
        status = node->SaveAll();
        if (NT_SUCCESS(status)) PublishEvent(1, 1, nodeId);
        return status;
    }
    const ULONG engines = GetEngineCount();
    for (ULONG i = 0; i < engines && NT_SUCCESS(status); ++i) {
        IStreamEngine* engine = nullptr;
        status = GetEngine(i, &engine);
        if (NT_SUCCESS(status)) {
            status = engine->UpdateSubdevice(functionalDeviceObject_, nullptr, static_cast<IAdapterCommon*>(this));
        }
    }
    return status;
}

NTSTATUS FakeHal::SetJackConnected(ULONG terminalId, ULONG jack, bool connected) {
    IAudioNode* node = nullptr;
    NTSTATUS status = FindNodeById(terminalId, &node);
    if (!NT_SUCCESS(status)) return status;
    auto* jacks = dynamic_cast<PluggableJacks*>(node);
    if (jacks == nullptr) return STATUS_INVALID_PARAMETER;
    status = jacks->SetConnected(jack, connected);
    return NT_SUCCESS(status) ? ReportStatusChange(terminalId) : status;
}

}  // namespace fakes
