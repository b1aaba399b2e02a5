/*
 * Turns the HAL's flat node list into the tables of one KS filter and afterwards answers from
 * them. Init runs its stages in a fixed order: terminals and nodes are collected first, because a
 * pin or node number is simply a position in those arrays; connections are then found by walking
 * source ids back from the output terminals; the descriptor is built from all three. A failing
 * stage makes ReleaseAll take everything down again. Once Init is done, HAL event records are
 * translated from node id to KS node index and passed to the port as events.
 */
#include "driver/adapter/miniport_topology.h"

#include <new>

#include "driver/adapter/pool_tags.h"
#include "driver/adapter/registry_settings.h"
#include "driver/adapter/topology_tables.h"
#include "platform/base/format.h"
#include "platform/kernel/irql.h"

namespace {

constexpr ULONG kNameBinaryBytes = 16;   // pin names are 16-byte GUID values
constexpr ULONG kNameValueCharacters = 64;
constexpr WCHAR kSubdeviceName[] = u"GlobalTopo";

// The walk tests only for kNotExpanded: kExpanding stops a cycle, kExpanded stops a second walk of
// a shared chain.
enum : UCHAR { kNotExpanded = 0, kExpanding = 1, kExpanded = 2 };

// The current type of a terminal node, or false when it has no terminal interface.
bool TerminalType(IAudioNode* node, ULONG* type) {
    IAudioTerminal* terminal = nullptr;
    if (!NT_SUCCESS(node->QueryInterface(IID_IAudioTerminal, reinterpret_cast<PVOID*>(&terminal)))) return false;
    const NTSTATUS status = terminal->GetType(type);
    terminal->Release();
    return NT_SUCCESS(status);
}

bool IsTerminalKind(ULONG kind) { return kind == kNodeKindInputTerminal || kind == kNodeKindOutputTerminal; }

}  // namespace

CMiniportTopology::CMiniportTopology(PUNKNOWN outerUnknown) : CUnknown(outerUnknown) {}

CMiniportTopology::~CMiniportTopology() { ReleaseAll(); }

// Serves both a failed Init and the destructor, so it must cope with members that were not reached
// yet: pointers are tested, arrays are released by their counts, and everything is cleared
// afterwards.
void CMiniportTopology::ReleaseAll() {
    // The callback goes first because HalEventRoutine reads nodes_ and portEvents_, which are
    // released below. A registration exists only if adapter_ made it, so adapter_ needs no test
    // here.
    if (halRegistration_ != nullptr) adapter_->UnregisterCallback(halRegistration_);
    halRegistration_ = nullptr;
    if (portEvents_ != nullptr) portEvents_->Release();
    portEvents_ = nullptr;
    if (port_ != nullptr) port_->Release();
    port_ = nullptr;
    for (ULONG i = 0; i < terminalCount_; ++i) terminals_[i]->Release();
    for (ULONG i = 0; i < nodeCount_; ++i) nodes_[i]->Release();
    terminalCount_ = nodeCount_ = connectionCount_ = 0;
    terminals_.Reset();
    nodes_.Reset();
    connections_.Reset();
    expanding_.Reset();
    pinDescriptors_.Reset();
    nodeDescriptors_.Reset();
    connectionDescriptors_.Reset();
    pinNames_.Reset();
    effectNames_.Reset();
    subdeviceName_.Reset();
    descriptor_ = {};
    // Released last, since the unregistering above still calls through it.
    if (adapter_ != nullptr) adapter_->Release();
    adapter_ = nullptr;
}

NTSTATUS CMiniportTopology::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    // Several bases derive from IUnknown, so one cast picks the pointer that stands for the
    // object; COM identity needs IID_IUnknown to give the same pointer on each query.
    auto* miniport = static_cast<IMiniportTopology*>(this);
    return AnswerFromTable(iid, object,
                           {{&IID_IUnknown, miniport},
                            {&IID_IMiniport, miniport},
                            {&IID_IMiniportTopology, miniport},
                            {&IID_IMiniportName, static_cast<IMiniportName*>(this)},
                            {&IID_IPowerNotify, static_cast<IPowerNotify*>(this)}});
}

// Hands out a pointer into this object, not a copy, so it is good only while the miniport lives.
// Before Init the descriptor is still empty.
NTSTATUS CMiniportTopology::GetDescription(PPCFILTER_DESCRIPTOR* description) {
    PAGED_CODE();
    if (description == nullptr) return STATUS_INVALID_PARAMETER;
    *description = &descriptor_;
    return STATUS_SUCCESS;
}

NTSTATUS CMiniportTopology::DataRangeIntersection(ULONG, PKSDATARANGE, PKSDATARANGE, ULONG, PVOID, PULONG) {
    return STATUS_NOT_IMPLEMENTED;
}

NTSTATUS CMiniportTopology::Init(PUNKNOWN unknownAdapter, PRESOURCELIST, PPORTTOPOLOGY port) {
    PAGED_CODE();
    // port_ doubles as the mark that Init has run: a second call is refused, while a failed one
    // has cleared it through ReleaseAll.
    if (port == nullptr || unknownAdapter == nullptr || port_ != nullptr) return STATUS_INVALID_PARAMETER;
    port_ = port;
    port_->AddRef();
    NTSTATUS status = unknownAdapter->QueryInterface(IID_IAdapterCommon, reinterpret_cast<PVOID*>(&adapter_));
    if (NT_SUCCESS(status)) status = CollectTerminals();
    if (NT_SUCCESS(status)) status = CollectNodes();
    if (NT_SUCCESS(status)) status = BuildConnections();
    if (NT_SUCCESS(status)) status = BuildDescriptor();
    if (NT_SUCCESS(status) && !subdeviceName_.AllocateCopy(PagedPool, pool_tags::kTopologyMiniport,
                                                           sizeof(kSubdeviceName) / sizeof(WCHAR), kSubdeviceName))
        status = STATUS_INSUFFICIENT_RESOURCES;
    if (NT_SUCCESS(status)) status = port_->QueryInterface(IID_IPortEvents, reinterpret_cast<PVOID*>(&portEvents_));
    // Registered last: a record may arrive as soon as the HAL holds the callback, and by then
    // nodes_ and portEvents_ must be in place.
    if (NT_SUCCESS(status)) status = adapter_->RegisterCallback(&HalEventRoutine, this, &halRegistration_);
    if (!NT_SUCCESS(status)) ReleaseAll();
    return status;
}

// Streaming terminals first (the last of them in HAL order first), the
// others after them in HAL order.
NTSTATUS CMiniportTopology::CollectTerminals() {
    const ULONG halCount = adapter_->GetNodeCount();
    // Sized as if every HAL node were a terminal, so the shift below stays inside the array.
    if (!terminals_.Allocate(NonPagedPool, pool_tags::kTopologyMiniport, halCount)) return STATUS_INSUFFICIENT_RESOURCES;
    for (ULONG index = 0; index < halCount; ++index) {
        IAudioNode* node = nullptr;
        ULONG type = 0;
        if (!NT_SUCCESS(adapter_->GetNode(index, &node)) || !IsTerminalKind(node->GetKind()) ||
            !TerminalType(node, &type))
            continue;
        // GetNode's pointer is treated as borrowed: skipped nodes are not released, and kept ones
        // get a reference that ReleaseAll gives back.
        node->AddRef();
        if (type != 0) {
            terminals_[terminalCount_++] = node;
            continue;
        }
        // Type 0 is a streaming terminal and goes to the front. With S for type 0, the HAL order
        // S1, A, S2, B grows as S1; S1 A; S2 S1 A; S2 S1 A B, which makes S2 pin 0.
        for (ULONG i = terminalCount_; i > 0; --i) terminals_[i] = terminals_[i - 1];
        terminals_[0] = node;
        ++terminalCount_;
    }
    return STATUS_SUCCESS;
}

// Every exposed node, prepended: the HAL's last node is KS node 0.
NTSTATUS CMiniportTopology::CollectNodes() {
    const ULONG halCount = adapter_->GetNodeCount();
    // Non-paged because HalEventRoutine searches this array at up to DISPATCH_LEVEL.
    if (!nodes_.Allocate(NonPagedPool, pool_tags::kTopologyMiniport, halCount)) return STATUS_INSUFFICIENT_RESOURCES;
    // Counts from halCount down to 1 and uses index - 1, so the unsigned counter ends at 0 without
    // wrapping.
    for (ULONG index = halCount; index > 0; --index) {
        IAudioNode* node = nullptr;
        if (!NT_SUCCESS(adapter_->GetNode(index - 1, &node))) continue;
        const ULONG kind = node->GetKind();
        // Nodes skipped here cannot be found by id later: a clock named as another node's source
        // makes ConnectSource fail, and Init with it.
        if (IsTerminalKind(kind) || kind == kNodeKindClock) continue;
        node->AddRef();
        nodes_[nodeCount_++] = node;
    }
    return STATUS_SUCCESS;
}

// Translates a HAL id into the position in nodes_. On a miss *ksNode is left as it was, so callers
// must look at the result first.
bool CMiniportTopology::FindNodeIndex(ULONG nodeId, ULONG* ksNode) const {
    for (ULONG i = 0; i < nodeCount_; ++i)
        if (nodes_[i]->GetId() == nodeId) {
            *ksNode = i;
            return true;
        }
    return false;
}

bool CMiniportTopology::FindTerminalPin(ULONG terminalId, ULONG* pin) const {
    for (ULONG i = 0; i < terminalCount_; ++i)
        if (terminals_[i]->GetId() == terminalId) {
            *pin = i;
            return true;
        }
    return false;
}

NTSTATUS CMiniportTopology::BuildConnections() {
    // Each node input and each output terminal gives at most one connection.
    ULONGLONG capacity = terminalCount_;
    // The extra 1 leaves room for the terminal link of a node without sources. Two terminals and
    // nodes with 1 and 3 sources give 2 + 2 + 4 = 8. The sum is 64 bits wide because a 32-bit
    // count plus 1 could wrap to 0.
    for (ULONG i = 0; i < nodeCount_; ++i) capacity += ULONGLONG{nodes_[i]->GetSourceCount()} + 1;
    if (capacity > 0xFFFFFFFFull) return STATUS_INSUFFICIENT_RESOURCES;
    connectionCapacity_ = static_cast<ULONG>(capacity);
    if (!connections_.Allocate(NonPagedPool, pool_tags::kTopologyMiniport, capacity) ||
        !expanding_.Allocate(NonPagedPool, pool_tags::kTopologyMiniport, nodeCount_))
        return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = STATUS_SUCCESS;
    for (ULONG pin = 0; pin < terminalCount_ && NT_SUCCESS(status); ++pin)
        if (terminals_[pin]->GetKind() == kNodeKindOutputTerminal) status = ConnectOutput(pin);
    // Only the walk needs the marks, so they go as soon as it ends, whether it failed or not.
    expanding_.Reset();
    return status;
}

// Uses a single source id per output terminal. A terminal without one fails the whole of Init, as
// BuildConnections stops at the first bad status.
NTSTATUS CMiniportTopology::ConnectOutput(ULONG pin) {
    ULONG count = 1;
    ULONG sourceId = 0;
    IAudioNode* terminal = terminals_[pin];
    if (terminal->GetSourceCount() == 0 || !NT_SUCCESS(terminal->GetSourceIds(&count, &sourceId)) || count == 0)
        return STATUS_UNSUCCESSFUL;
    return ConnectSource(sourceId, kNoNode, pin);
}

// One source of (toNode, toPin): a node is expanded first and feeds through
// its pin 0; a terminal feeds from its filter pin.
NTSTATUS CMiniportTopology::ConnectSource(ULONG sourceId, ULONG toNode, ULONG toPin) {
    // Nodes are searched before terminals because the two may share an id: ExpandNode links a node
    // without sources to the terminal of the same id. Searching terminals first would bypass such
    // a node.
    ULONG index = 0;
    if (FindNodeIndex(sourceId, &index)) {
        const NTSTATUS status = ExpandNode(index);
        if (!NT_SUCCESS(status)) return status;
        // Added after the expansion, so links nearer the input come first in the list. For input
        // pin 0, node 0 and output pin 1, the list gets {filter, 0, 0, 1} and then {0, 0, filter,
        // 1}.
        AddConnection(index, 0, toNode, toPin);
        return STATUS_SUCCESS;
    }
    if (FindTerminalPin(sourceId, &index)) {
        AddConnection(kNoNode, index, toNode, toPin);
        return STATUS_SUCCESS;
    }
    return STATUS_UNSUCCESSFUL;
}

// A node being expanded is not entered again, which ends a cycle in the
// source ids. A node already expanded is not walked again either: doing so
// would only find connections already in the list, and a device's graph with
// many shared chains would otherwise cost exponential time.
NTSTATUS CMiniportTopology::ExpandNode(ULONG ksNode) {
    // Success, not an error, lets the caller still add its own link. If A and B feed each other,
    // expanding A enters B, B finds A marked and adds A to B, and then B to A is added.
    if (expanding_[ksNode] != kNotExpanded) return STATUS_SUCCESS;
    expanding_[ksNode] = kExpanding;
    IAudioNode* node = nodes_[ksNode];
    const ULONG sourceCount = node->GetSourceCount();
    NTSTATUS status = STATUS_SUCCESS;
    // A node without sources is fed by the terminal that carries the node's own id, on input pin
    // 1. Without such a terminal the walk fails.
    if (sourceCount == 0) {
        ULONG pin = 0;
        if (FindTerminalPin(node->GetId(), &pin))
            AddConnection(kNoNode, pin, ksNode, 1);
        else
            status = STATUS_UNSUCCESSFUL;
    } else {
        PoolArray<ULONG> sources;
        ULONG count = sourceCount;
        if (!sources.Allocate(PagedPool, pool_tags::kTopologyMiniport, sourceCount))
            status = STATUS_INSUFFICIENT_RESOURCES;
        else
            status = node->GetSourceIds(&count, sources.Get());
        // Pin 0 is the node's output, so inputs start at 1: sources[0] enters at pin 1 and
        // sources[2] at pin 3.
        for (ULONG i = 0; i < count && NT_SUCCESS(status); ++i) status = ConnectSource(sources[i], ksNode, i + 1);
    }
    expanding_[ksNode] = kExpanded;
    return status;
}

// Skips a link only when all four fields match, so one source feeding two pins keeps both links. A
// link beyond the capacity is dropped without an error, which is why BuildConnections must count
// enough room beforehand.
void CMiniportTopology::AddConnection(ULONG fromNode, ULONG fromPin, ULONG toNode, ULONG toPin) {
    const PCCONNECTION_DESCRIPTOR connection{fromNode, fromPin, toNode, toPin};
    for (ULONG i = 0; i < connectionCount_; ++i) {
        const PCCONNECTION_DESCRIPTOR& known = connections_[i];
        if (known.FromNode == fromNode && known.FromNodePin == fromPin && known.ToNode == toNode &&
            known.ToNodePin == toPin)
            return;
    }
    if (connectionCount_ < connectionCapacity_) connections_[connectionCount_++] = connection;
}

// Allocates one entry per pin, node and connection found, so the collecting stages must be
// complete. The finished descriptor points straight into these arrays; they must not be reset or
// reallocated while the port may use it.
NTSTATUS CMiniportTopology::BuildDescriptor() {
    const auto tag = pool_tags::kTopologyMiniport;
    if (!pinDescriptors_.Allocate(PagedPool, tag, terminalCount_) || !pinNames_.Allocate(PagedPool, tag, terminalCount_) ||
        !nodeDescriptors_.Allocate(PagedPool, tag, nodeCount_) || !effectNames_.Allocate(PagedPool, tag, nodeCount_) ||
        !connectionDescriptors_.Allocate(PagedPool, tag, connectionCount_))
        return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = STATUS_SUCCESS;
    for (ULONG pin = 0; pin < terminalCount_ && NT_SUCCESS(status); ++pin) status = DescribePin(pin);
    for (ULONG node = 0; node < nodeCount_ && NT_SUCCESS(status); ++node) status = DescribeNode(node);
    if (!NT_SUCCESS(status)) return status;
    // The last connection found comes first.
    for (ULONG i = 0; i < connectionCount_; ++i) connectionDescriptors_[i] = connections_[connectionCount_ - 1 - i];
    descriptor_.Version = 0;
    descriptor_.AutomationTable = TopologyFilterAutomation();
    descriptor_.PinSize = sizeof(PCPIN_DESCRIPTOR);
    descriptor_.PinCount = terminalCount_;
    descriptor_.Pins = pinDescriptors_.Get();
    descriptor_.NodeSize = sizeof(PCNODE_DESCRIPTOR);
    descriptor_.NodeCount = nodeCount_;
    descriptor_.Nodes = nodeDescriptors_.Get();
    descriptor_.ConnectionCount = connectionCount_;
    descriptor_.Connections = connectionDescriptors_.Get();
    descriptor_.CategoryCount = kTopologyCategoryCount;
    descriptor_.Categories = TopologyCategories();
    return STATUS_SUCCESS;
}

NTSTATUS CMiniportTopology::DescribePin(ULONG pin) {
    IAudioNode* terminal = terminals_[pin];
    ULONG type = 0;
    TerminalType(terminal, &type);
    // The type selects the pin's category and names. A type without a row fails Init rather than
    // leaving a half-described pin.
    const TopologyPinRow* row = TopologyPinRowOf(type);
    if (row == nullptr) return STATUS_INVALID_PARAMETER;
    const bool output = terminal->GetKind() == kNodeKindOutputTerminal;
    KSPIN_DESCRIPTOR& ks = pinDescriptors_[pin].KsPinDescriptor;
    ks.DataRangesCount = 1;
    ks.DataRanges = TopologyPinDataRanges();
    // Flow is seen from the filter: the signal leaves it through an output terminal.
    ks.DataFlow = output ? KSPIN_DATAFLOW_OUT : KSPIN_DATAFLOW_IN;
    ks.Communication = KSPIN_COMMUNICATION_NONE;
    ks.Category = row->category;
    // Only input pins have a default of their own; output pins, and inputs whose row has none,
    // take the row's name.
    const GUID* fallback = output || row->inputDefault == nullptr ? row->name : row->inputDefault;
    PCWSTR valueName = output ? row->outputNameValue : row->inputNameValue;
    if (valueName != nullptr)
        ReadPinName(pin, valueName, fallback);
    else
        ks.Name = fallback;
    return STATUS_SUCCESS;
}

// The 16-byte value "<prefix>_<pin>" under Settings; unread, the pin keeps
// its default name or none.
void CMiniportTopology::ReadPinName(ULONG pin, PCWSTR valueName, const GUID* fallback) {
    KSPIN_DESCRIPTOR& ks = pinDescriptors_[pin].KsPinDescriptor;
    // Set before anything can fail, so each early way out leaves a usable default in place.
    ks.Name = fallback;
    WCHAR name[kNameValueCharacters];
    // The pin number has at least two digits: pin 3 gives the suffix _03 and pin 12 gives _12.
    const base::FormatResult formatted = base::FormatBounded(name, kNameValueCharacters, u"%s_%02d", valueName, pin);
    if (formatted.status != base::FormatStatus::Ok) return;
    // Read into a local first, so a failed read leaves the pin's slot alone. The slot, not the
    // local, is what ks.Name may point to, as the descriptor outlives this call.
    GUID value{};
    if (NT_SUCCESS(RegistrySettings::ReadWriteBinary(adapter_->GetDeviceObject(), kRegistryRead, &value,
                                                     kNameBinaryBytes, name))) {
        pinNames_[pin] = value;
        ks.Name = &pinNames_[pin];
    }
}

NTSTATUS CMiniportTopology::DescribeNode(ULONG ksNode) {
    IAudioNode* node = nodes_[ksNode];
    const ULONG kind = node->GetKind();
    // The source count takes part in the choice, so one kind can have different rows. No row fails
    // Init.
    const TopologyNodeRow* row = TopologyNodeRowOf(kind, node->GetSourceCount());
    if (row == nullptr) return STATUS_INVALID_PARAMETER;
    PCNODE_DESCRIPTOR& descriptor = nodeDescriptors_[ksNode];
    descriptor.AutomationTable = row->automation;
    descriptor.Type = row->type;
    descriptor.Name = row->name;
    // An effect carries its own identity, which replaces the row's name. It is written to the
    // node's slot in effectNames_, so it stays valid after the interface is released. If either
    // call fails, the row's name remains.
    if (kind == kNodeKindEffect) {
        IEffectSwitch* effect = nullptr;
        if (NT_SUCCESS(node->QueryInterface(IID_IEffectSwitch, reinterpret_cast<PVOID*>(&effect)))) {
            if (NT_SUCCESS(effect->GetIdentity(&effectNames_[ksNode]))) descriptor.Name = &effectNames_[ksNode];
            effect->Release();
        }
    }
    return STATUS_SUCCESS;
}

// The value is both input and output: an entity id goes in, a pin number comes out. On a miss 0 is
// written, which is also a real pin, so only the status tells the two apart.
NTSTATUS CMiniportTopology::GetBridgeTerminal(PULONG terminal) {
    PAGED_CODE();
    if (terminal == nullptr) return STATUS_INVALID_PARAMETER;
    ULONG pin = 0;
    const bool found = FindTerminalPin(*terminal, &pin);
    *terminal = found ? pin : 0;
    return found ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

// The string stays owned by the miniport and must not be freed by the caller. Before a successful
// Init it is null and the call fails.
NTSTATUS CMiniportTopology::GetSubdeviceName(PWSTR* name) {
    PAGED_CODE();
    if (name == nullptr) return STATUS_INVALID_PARAMETER;
    *name = subdeviceName_.Get();
    return *name != nullptr ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

void CMiniportTopology::PowerChangeNotify(POWER_STATE powerState) {
    const DEVICE_POWER_STATE state = powerState.DeviceState;
    // The range test drops values such as PowerDeviceUnspecified. The state is only recorded;
    // nothing is done to the device here.
    if (state >= PowerDeviceD0 && state <= PowerDeviceD3 && state != powerState_) powerState_ = state;
}

void CMiniportTopology::GenerateControlChange(ULONG ksNode) {
    if (portEvents_ == nullptr) return;
    // A local copy, because GenerateEventList takes a pointer to a non-const GUID. The event is
    // tied to a node, so the pin flag is FALSE and the pin number is only a filler.
    GUID set = KSEVENTSETID_AudioControlChange;
    portEvents_->GenerateEventList(&set, KSEVENT_CONTROL_CHANGE, FALSE, ULONG(-1), TRUE, ksNode);
}

// The record: {type, 1, node id, reserved, 0}; only {1, 1, exposed node} counts.
void CMiniportTopology::HalEventRoutine(PVOID context, PVOID argument1, PVOID) {
    // The context is the this pointer Init gave to RegisterCallback.
    auto* miniport = static_cast<CMiniportTopology*>(context);
    const auto* record = static_cast<const ULONG*>(argument1);
    if (miniport == nullptr || record == nullptr || record[0] != 1 || record[1] != 1) return;
    ULONG ksNode = 0;
    // The record holds a HAL id, while the event needs the KS index. Ids of terminals and clocks
    // are not in nodes_, so their records end here.
    if (miniport->FindNodeIndex(record[2], &ksNode)) miniport->GenerateControlChange(ksNode);
}

NTSTATUS CreateMiniportTopology(PUNKNOWN* unknown, REFCLSID, PUNKNOWN outerUnknown, POOL_TYPE poolType) {
    if (unknown == nullptr) return STATUS_INVALID_PARAMETER;
    *unknown = nullptr;
    // The caller's reference is taken on the non-delegating unknown, so under aggregation it
    // counts on this object and not on the outer one.
    auto* miniport = new (poolType, pool_tags::kTopologyMiniport) CMiniportTopology(outerUnknown);
    if (miniport == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    *unknown = miniport->NonDelegatingUnknown();
    (*unknown)->AddRef();
    return STATUS_SUCCESS;
}
