#pragma once
// CMiniportTopology: the miniport of the device's single topology filter.
// Init turns the HAL's node list into a KS filter: every terminal node becomes
// a pin, every other exposed node a KS node, and the source-id links between
// them become connections, rebuilt backwards from the output terminals. The
// property handlers (topology_properties.cpp) reach the nodes through the
// lookups below; the HAL's control-change records become KS control-change
// events. Init and destruction run at PASSIVE_LEVEL; after Init the lists
// never change, so the HAL's notification context reads them without a lock.
#include "driver/adapter/adapter_common.h"
#include "driver/adapter/driver_object.h"
#include "driver/adapter/miniport_name.h"
#include "driver/adapter/pool_array.h"

class CMiniportTopology : public CUnknown, public IMiniportTopology, public IMiniportName, public IPowerNotify {
public:
    explicit CMiniportTopology(PUNKNOWN outerUnknown);
    ~CMiniportTopology() override;

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    // IMiniportTopology
    NTSTATUS GetDescription(PPCFILTER_DESCRIPTOR* description) override;
    NTSTATUS DataRangeIntersection(ULONG pinId, PKSDATARANGE dataRange, PKSDATARANGE matchingDataRange,
                                   ULONG outputBufferLength, PVOID resultantFormat,
                                   PULONG resultantFormatLength) override;
    NTSTATUS Init(PUNKNOWN unknownAdapter, PRESOURCELIST resourceList, PPORTTOPOLOGY port) override;

    // IMiniportName
    NTSTATUS GetBridgeTerminal(PULONG terminal) override;
    NTSTATUS GetSubdeviceName(PWSTR* name) override;

    // IPowerNotify
    void PowerChangeNotify(POWER_STATE powerState) override;

    // Lookups of the property handlers: null when out of range.
    ULONG NodeCount() const { return nodeCount_; }
    ULONG TerminalCount() const { return terminalCount_; }
    IAudioNode* NodeAt(ULONG ksNode) const { return ksNode < nodeCount_ ? nodes_[ksNode] : nullptr; }
    IAudioNode* TerminalAt(ULONG pin) const { return pin < terminalCount_ ? terminals_[pin] : nullptr; }
    // The KS node index of the exposed node with that id; false when none.
    bool FindNodeIndex(ULONG nodeId, ULONG* ksNode) const;
    // The KS control-change event of one node.
    void GenerateControlChange(ULONG ksNode);
    // For the event handler: null until Init has succeeded.
    PPORTEVENTS PortEvents() const { return portEvents_; }

    // Receives the HAL's event records (its status thread, up to DISPATCH_LEVEL).
    static void HalEventRoutine(PVOID context, PVOID argument1, PVOID argument2);

    static constexpr ULONG kNoNode = KSFILTER_NODE;

private:
    NTSTATUS CollectTerminals();
    NTSTATUS CollectNodes();
    NTSTATUS BuildConnections();
    NTSTATUS ConnectOutput(ULONG pin);
    NTSTATUS ExpandNode(ULONG ksNode);
    NTSTATUS ConnectSource(ULONG sourceId, ULONG toNode, ULONG toPin);
    void AddConnection(ULONG fromNode, ULONG fromPin, ULONG toNode, ULONG toPin);
    bool FindTerminalPin(ULONG terminalId, ULONG* pin) const;
    NTSTATUS BuildDescriptor();
    NTSTATUS DescribePin(ULONG pin);
    NTSTATUS DescribeNode(ULONG ksNode);
    void ReadPinName(ULONG pin, PCWSTR valueName, const GUID* fallback);
    void ReleaseAll();

    PPORTTOPOLOGY port_ = nullptr;
    PPORTEVENTS portEvents_ = nullptr;
    PADAPTERCOMMON adapter_ = nullptr;
    PVOID halRegistration_ = nullptr;

    PoolArray<IAudioNode*> terminals_;
    ULONG terminalCount_ = 0;
    PoolArray<IAudioNode*> nodes_;
    ULONG nodeCount_ = 0;
    PoolArray<PCCONNECTION_DESCRIPTOR> connections_;  // oldest first; the descriptor lists them newest first
    ULONG connectionCount_ = 0;
    ULONG connectionCapacity_ = 0;
    PoolArray<UCHAR> expanding_;                      // per KS node: being expanded now

    PCFILTER_DESCRIPTOR descriptor_{};
    PoolArray<PCPIN_DESCRIPTOR> pinDescriptors_;
    PoolArray<PCNODE_DESCRIPTOR> nodeDescriptors_;
    PoolArray<PCCONNECTION_DESCRIPTOR> connectionDescriptors_;
    PoolArray<GUID> pinNames_;        // one slot per pin
    PoolArray<GUID> effectNames_;     // one slot per KS node (used by kind 23)
    PoolArray<WCHAR> subdeviceName_;
    DEVICE_POWER_STATE powerState_ = PowerDeviceD0;
};

// The creation function InstallSubdevice calls: STATUS_INSUFFICIENT_RESOURCES
// when the object cannot be allocated; the object comes with one reference.
NTSTATUS CreateMiniportTopology(PUNKNOWN* unknown, REFCLSID classId, PUNKNOWN outerUnknown, POOL_TYPE poolType);
