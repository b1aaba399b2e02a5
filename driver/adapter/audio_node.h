#pragma once
// The node base: an id, a kind and a list of source ids, behind IAudioNode.
// Every control node derives from it; a derived class's lookup first asks the
// node base, then answers its own interfaces.
#include "driver/adapter/driver_object.h"
#include "driver/adapter/node_interfaces.h"
#include "driver/adapter/pool_array.h"

class CAudioNode : public CUnknown, public IAudioNode {
public:
    CAudioNode(PUNKNOWN outerUnknown, ULONG id, ULONG kind);
    ~CAudioNode() override = default;

    DECLARE_STD_UNKNOWN()
    // IUnknown and IAudioNode; any other id: STATUS_INVALID_PARAMETER.
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    ULONG GetId() override { return id_; }
    ULONG GetKind() override { return kind_; }
    ULONG GetSourceCount() override { return sourceCount_; }
    NTSTATUS GetSourceIds(PULONG count, PULONG ids) override;
    NTSTATUS ApplyAll(ULONG index) override;
    NTSTATUS SaveAll() override;
    NTSTATUS Start() override;
    NTSTATUS Stop() override;
    NTSTATUS SetSourceIds(ULONG count, const ULONG* ids) override;

protected:
    // The node base's own source setter, whatever a class puts in its slot.
    NTSTATUS ReplaceSources(ULONG count, const ULONG* ids);
    NTSTATUS SetSingleSource(ULONG sourceId) { return ReplaceSources(1, &sourceId); }
    // Overwrites the ids in place; the count must be the stored one.
    NTSTATUS CopySourceIds(ULONG count, const ULONG* ids);
    // Lets the stereo-mix node hide its sources while it is a terminal.
    void SetVisibleSourceCount(ULONG count) { sourceCount_ = count; }
    ULONG StoredSourceCount() const { return storedSourceCount_; }
    void SetKind(ULONG kind) { kind_ = kind; }

private:
    ULONG id_;
    ULONG kind_;
    ULONG sourceCount_;
    ULONG storedSourceCount_;
    PoolArray<ULONG> sourceIds_;
};

// The channel count a per-channel node reports on a stream of the given
// endpoint type: the full count on "Stream", "SPK", "HDMI" and "Line", at most
// two on every other type.
ULONG ChannelCountForEndpoint(ULONG channelCount, ULONG endpointType);
