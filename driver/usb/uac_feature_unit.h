#pragma once
// CUacFeatureUnit: a version 1.0 feature unit as its nodes see it. Which
// controls each channel has (bmaControls, and for the vendor selectors the
// extension record read from the unit's memory at start), and how a value is
// read, written and ranged on the device: node channel c is logical channel
// c + 1 (the master when the control exists on one channel only), channels
// 5/6 and 7/8 are exchanged on the wire, two-byte levels are 1/256 dB and
// one-byte tone levels 1/4 dB on the device.
#include <span>

#include "driver/adapter/pool_array.h"
#include "driver/usb/uac_entity.h"

struct FeatureRow;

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
    // Channels 5 and 6 travel as 7 and 8 and the other way round.
    static UCHAR SwapSurroundPairs(ULONG channel);

    // The extension record's first bytes: a length, then a control size.
    static constexpr ULONG kExtensionHeaderBytes = 19;

protected:
    // The class rows, then `ownRows`, each node made from `tag`; the unit's id,
    // kind and source set first. Mute is required.
    NTSTATUS BuildRows(CAudioHal* hal, ULONG tag, std::span<const FeatureRow> ownRows);
    // Only `rows`, in place of the class rows: no control is required, and a
    // node that cannot be allocated fails the build.
    NTSTATUS BuildOnlyRows(CAudioHal* hal, ULONG tag, std::span<const FeatureRow> rows);
    // The chip units have no extension record: their vendor selectors are
    // never present.
    virtual bool ReadsExtensionRecord() const { return true; }
    // Whether the channel's bitmap entry (0 = master) has the selector.
    bool EntryHas(UCHAR selector, ULONG entry);
    // The channel GetRange asks: the first logical channel 1 .. n that has the
    // control, else the master.
    UCHAR RangeChannel(UCHAR selector, ULONG count);
    // GET_MAX, GET_MIN and GET_RES in that order, `bytes` wide; the first
    // failure is returned. The answers are raw little-endian values.
    NTSTATUS ReadRange(UCHAR selector, UCHAR channel, ULONG bytes, ULONG answers[3]);
    // How a level travels, for the level operations: the wire channel of a
    // node channel, the value's width, the value each way, and the range
    // from the GET_MAX, GET_MIN and GET_RES answers (here: the class's
    // channels, widths and scaling). The chip units replace them.
    virtual NTSTATUS LevelChannel(UCHAR selector, ULONG channel, PUCHAR wireChannel);
    virtual ULONG LevelWidth(UCHAR selector);
    virtual LONG DecodeLevel(UCHAR selector, ULONG raw, ULONG bytes);
    virtual ULONG EncodeLevel(UCHAR selector, LONG value, ULONG bytes);
    virtual void RangeFromAnswers(UCHAR selector, ULONG bytes, const ULONG answers[3], PLONG maximum, PLONG minimum,
                                  PLONG step);
    NTSTATUS Transfer(UCHAR request, UCHAR selector, UCHAR wireChannel, PVOID value, ULONG bytes);

private:
    // The bitmap entries of one selector's family: class selectors read the
    // descriptor, vendor selectors the extension record.
    struct Entries {
        ULONG count = 0;
        bool tested = true;  // false: a vendor record whose control size is not 2
    };
    NTSTATUS EntriesFor(UCHAR selector, Entries* entries);
    NTSTATUS CountChannels(UCHAR selector, PULONG count);
    void ReadExtensionRecord();
    NTSTATUS WireChannel(UCHAR selector, ULONG channel, PUCHAR wireChannel);
    // The unit's id, kind and single source, from its descriptor.
    NTSTATUS TakeIdentity();

    PoolArray<UCHAR> extension_;
    ULONG extensionBytes_;
    // GetChannelCount's answer for each class and vendor selector of the
    // bitmaps, worked out at the first ask: the entries are fixed once the
    // unit is initialised, and every read and write of a channel asks again
    // (a walk over up to 248 entries).
    struct ChannelCount {
        bool known = false;
        NTSTATUS status = STATUS_SUCCESS;
        ULONG count = 0;
    };
    ChannelCount channelCounts_[2][16] = {};
};
