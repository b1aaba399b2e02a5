#pragma once
// CUac2FeatureUnit: a version 2.0 feature unit as its nodes see it. Each
// channel's bmaControls entry holds two bits per control (readable, then
// host-programmable); the vendor selectors' bits come from the extension
// record read from the unit's memory at start. Node channel c is logical
// channel c + 1 (the master when the control exists on one channel only),
// sent as it is: no channel is exchanged on the wire. Only class requests
// (CUR, RANGE, MEM); a level's range must be a single subrange.
#include "driver/adapter/pool_array.h"
#include "driver/usb/uac_entity.h"
#include "driver/usb/uac_request.h"

class CUac2FeatureUnit : public CUacEntity, public IFeatureUnitSwitch, public IFeatureUnitLevel {
public:
    // Through bmaControls(0) and iFeature: anything shorter has no master entry.
    static constexpr ULONG kMinLength = 10;
    // The extension record's header: 16 bytes, then its total length.
    static constexpr ULONG kExtensionHeaderBytes = 18;

    CUac2FeatureUnit(PUNKNOWN outerUnknown, ULONG provisionalId);

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    NTSTATUS Init(const UCHAR* descriptor, ULONG available, PUNKNOWN owner, CAudioHal* hal) override;
    // The first node of the control's kind: its id, after it re-read its
    // values from the device (whose result is not passed on). A control the
    // unit lacks, a selector without a kind here (gain, the device switch),
    // or no node of the kind: STATUS_UNSUCCESSFUL, and no id.
    NTSTATUS GetNodeForControl(UCHAR selector, ULONG channel, PULONG nodeId) override;

    // IFeatureUnitSwitch
    NTSTATUS GetControl(UCHAR selector, ULONG channel, PUCHAR value) override;
    NTSTATUS SetControl(UCHAR selector, ULONG channel, UCHAR value) override;
    NTSTATUS GetChannelCount(UCHAR selector, PULONG count) override;
    NTSTATUS BuildNodes(CAudioHal* hal) override;

    // IFeatureUnitLevel
    NTSTATUS GetControl(UCHAR selector, ULONG channel, PLONG value) override;
    NTSTATUS SetControl(UCHAR selector, ULONG channel, LONG value) override;
    NTSTATUS GetRange(UCHAR selector, PLONG maximum, PLONG minimum, PLONG step) override;

    // Either bit of the control on some channel, the master included.
    bool HasControl(UCHAR selector);

private:
    enum class Access : ULONG { Read = 0, Program = 1 };
    // How many entries the selector's family has (descriptor or record).
    NTSTATUS EntryCount(UCHAR selector, PULONG count);
    // The selector's two bits in entry `index` (0 when it has none).
    ULONG PairBits(UCHAR selector, ULONG index);
    NTSTATUS WireChannel(UCHAR selector, ULONG channel, Access access, PUCHAR wireChannel);
    NTSTATUS Transfer(UacDirection direction, UCHAR request, UCHAR selector, UCHAR channel, PVOID value,
                      ULONG bytes);

    PoolArray<UCHAR> extension_;
    ULONG extensionBytes_;
};
