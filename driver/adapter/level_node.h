#pragma once
// Per-channel level nodes (volume, tone, the device-specific level): signed
// 32-bit levels and a range held here, device access added by derived classes.
#include <atomic>

#include "driver/adapter/audio_node.h"
#include "driver/adapter/channel_values.h"

class CLevelNode : public CAudioNode, public IAudioLevel, public INodeEndpointType {
public:
    CLevelNode(PUNKNOWN outerUnknown, ULONG id, ULONG kind);

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    NTSTATUS GetLevel(ULONG channel, PLONG level) override;
    NTSTATUS SetLevel(ULONG channel, LONG level) override;
    NTSTATUS GetRange(PLONG maximum, PLONG minimum, PLONG step) override;
    NTSTATUS GetChannelCount(PULONG count) override;
    // count + 1 levels, paged and zeroed; the range; the single source.
    NTSTATUS Init(ULONG sourceId, ULONG channelCount, LONG maximum, LONG minimum, LONG step) override;

    NTSTATUS SetEndpointType(ULONG endpointType, PCALLBACK_OBJECT callbackObject) override;
    // Read while a restore may store a new one: a single aligned load.
    ULONG EndpointType() const { return endpointType_.load(std::memory_order_relaxed); }

protected:
    // What GetChannelCount reports: the held count, capped by the hint.
    ULONG ReportedChannelCount() const { return ChannelCountForEndpoint(levels_.ChannelCount(), EndpointType()); }
    ChannelValues<LONG> levels_;
    LONG maximum_;
    LONG minimum_;
    LONG step_;

private:
    std::atomic<ULONG> endpointType_{0};
};

template <ULONG Kind>
class CLevelNodeOfKind : public CLevelNode {
public:
    CLevelNodeOfKind(PUNKNOWN outerUnknown, ULONG id) : CLevelNode(outerUnknown, id, Kind) {}
};

using CVolumeNode = CLevelNodeOfKind<kNodeKindVolume>;
using CLevelNode8 = CLevelNodeOfKind<kNodeKindLevel8>;
using CBassNode = CLevelNodeOfKind<kNodeKindBass>;
using CMidNode = CLevelNodeOfKind<kNodeKindMid>;
using CTrebleNode = CLevelNodeOfKind<kNodeKindTreble>;
