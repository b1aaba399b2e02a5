#pragma once
// CUacFeatureUnit: a version 1.0 feature unit as its nodes see it. Which
// controls each channel has (bmaControls, and for the vendor selectors the
// extension record read from the unit's memory at start), and how a value is
// read, written and ranged on the device: node channel c is logical channel
// c + 1 (the master when the control exists on one channel only), channels
// 5/6 and 7/8 are exchanged on the wire, two-byte levels are 1/256 dB and
// one-byte tone levels 1/4 dB on the device.
#include "driver/adapter/pool_array.h"
#include "driver/usb/uac_entity.h"

// Reads a unit's extension record from its memory with `memRequest`: the
// 2-byte total length at wValue 0x0010, then that many bytes from 0. A
// record whose own length (offset 16) is below `headerBytes` or beyond what
// arrived is dropped. The record's length; 0 and no record without one.
ULONG ReadExtensionRecord(PUNKNOWN owner, UCHAR unitId, UCHAR memRequest, ULONG headerBytes, ULONG tag,
                          PoolArray<UCHAR>* record);

class CUacFeatureUnit : public CUacEntity, public IFeatureUnitSwitch, public IFeatureUnitLevel {
public:
    CUacFeatureUnit(PUNKNOWN outerUnknown, ULONG provisionalId);

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    // A descriptor shorter than 7 bytes or with bControlSize 0 is refused.
    NTSTATUS Init(const UCHAR* descriptor, ULONG available, PUNKNOWN owner, CAudioHal* hal) override;
    // Feature units answer success without a node.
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

    // Some channel, the master included, has the control.
    bool HasControl(UCHAR selector);

    // Level scaling between the node's 1/65536 dB and the device's units.
    static LONG LevelFromDevice(ULONG value, ULONG bytes);
    static ULONG LevelToDevice(LONG value, ULONG bytes);
    static ULONG LevelBytes(UCHAR selector);

    // The extension record's first bytes: a length, then a control size.
    static constexpr ULONG kExtensionHeaderBytes = 19;

private:
    // The bitmap entries of one selector's family: class selectors read the
    // descriptor, vendor selectors the extension record.
    struct Entries {
        ULONG count = 0;
        bool tested = true;  // false: a vendor record whose control size is not 2
    };
    NTSTATUS EntriesFor(UCHAR selector, Entries* entries);
    bool EntryHas(UCHAR selector, ULONG entry);
    void ReadExtensionRecord();
    NTSTATUS WireChannel(UCHAR selector, ULONG channel, PUCHAR wireChannel);
    NTSTATUS Transfer(UCHAR request, UCHAR selector, UCHAR wireChannel, PVOID value, ULONG bytes);

    PoolArray<UCHAR> extension_;
    ULONG extensionBytes_;
};
