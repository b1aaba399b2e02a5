#pragma once
// Per-channel on/off nodes (mute, AGC, loudness and the device-specific
// switches): values held here, device access added by derived classes.
#include <atomic>

#include "driver/adapter/audio_node.h"
#include "driver/adapter/channel_values.h"

class CBoolNode : public CAudioNode, public IAudioSwitch, public INodeEndpointType {
public:
    CBoolNode(PUNKNOWN outerUnknown, ULONG id, ULONG kind);

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    NTSTATUS GetValue(ULONG channel, PUCHAR value) override;
    NTSTATUS SetValue(ULONG channel, UCHAR value) override;
    NTSTATUS GetChannelCount(PULONG count) override;
    // count + 1 values, non-paged and zeroed; the single source.
    NTSTATUS Init(ULONG sourceId, ULONG channelCount) override;

    NTSTATUS SetEndpointType(ULONG endpointType, PCALLBACK_OBJECT callbackObject) override;
    // Read while a restore may store a new one: a single aligned load.
    ULONG EndpointType() const { return endpointType_.load(std::memory_order_relaxed); }

protected:
    NTSTATUS InitValues(ULONG sourceId, ULONG channelCount, POOL_TYPE poolType, ULONG tag);
    // What GetChannelCount reports: the held count, capped by the hint.
    ULONG ReportedChannelCount() const { return ChannelCountForEndpoint(values_.ChannelCount(), EndpointType()); }
    ChannelValues<UCHAR> values_;

private:
    std::atomic<ULONG> endpointType_{0};
};

template <ULONG Kind>
class CBoolNodeOfKind : public CBoolNode {
public:
    CBoolNodeOfKind(PUNKNOWN outerUnknown, ULONG id) : CBoolNode(outerUnknown, id, Kind) {}
};

using CMuteNode = CBoolNodeOfKind<kNodeKindMute>;
using CAgcNode = CBoolNodeOfKind<kNodeKindAgc>;
using CLoudnessNode = CBoolNodeOfKind<kNodeKindLoudness>;
using CSwitchNode18 = CBoolNodeOfKind<kNodeKindSwitch18>;
using CSwitchNode22 = CBoolNodeOfKind<kNodeKindSwitch22>;
