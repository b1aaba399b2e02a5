/*
 * Turns a node's request for a switch or level into a control transfer to one feature unit. Init
 * copies the descriptor, takes the unit's id, loads the extension record where the unit reads one,
 * and then builds the nodes; later lookups read those two buffers. EntriesFor bounds a selector's
 * bitmaps, EntryHas tests one entry, and GetChannelCount and WireChannel use both to turn a node
 * channel into a wire channel. Transfer sends the request, while virtual hooks such as LevelWidth
 * and DecodeLevel let a derived unit change how levels travel without replacing the get and set
 * operations.
 */
#include "driver/usb/uac_feature_unit.h"

#include <algorithm>
#include <cstring>

#include "driver/usb/uac_request.h"
#include "driver/usb/usb_pool_tags.h"
#include "driver/usb/uac_constants.h"

namespace {

constexpr ULONG kControlSizeOffset = 5;
constexpr ULONG kUac1ControlsOffset = 6;
using uac::kMinFeatureUnitLength;
constexpr USHORT kExtensionLengthValue = 0x0010;
// Bytes in an extension bitmap entry that EntryHas can read. EntriesFor reports no entries for a
// record of another size, so EntryHas stops at its bounds test before this stride is used.
constexpr ULONG kExtensionControlSize = 2;

using uac::IsVendorSelector;

// The bit of a selector in a 16-bit channel bitmap; past the bitmap: none.
bool BitmapHas(ULONG bitmap, UCHAR selector) {
    // Selectors count from 1: class selector 2 and vendor selector 130 are both bit 1. Selector 0
    // wraps to 0xFFFFFFFF in the unsigned subtraction and fails the range test below, which also
    // keeps the shift within the width of the type.
    const ULONG bit = IsVendorSelector(selector) ? ULONG(selector - 128) - 1 : ULONG(selector) - 1;
    return bit < 16 && (bitmap & (1u << bit)) != 0;
}

}  // namespace

// The exchange is its own inverse: 5 becomes 7 and 7 becomes 5. Other numbers, the master 0
// included, pass unchanged.
UCHAR CUacFeatureUnit::SwapSurroundPairs(ULONG channel) {
    if (channel == 5 || channel == 6) return static_cast<UCHAR>(channel + 2);
    if (channel == 7 || channel == 8) return static_cast<UCHAR>(channel - 2);
    return static_cast<UCHAR>(channel);
}

CUacFeatureUnit::CUacFeatureUnit(PUNKNOWN outerUnknown, ULONG provisionalId)
    : CUacEntity(outerUnknown, provisionalId) {}

NTSTATUS CUacFeatureUnit::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    if (NT_SUCCESS(CUacEntity::NonDelegatingQueryInterface(iid, object))) return STATUS_SUCCESS;
    return AnswerFromTable(iid, object,
                           {{&IID_IFeatureUnitSwitch, static_cast<IFeatureUnitSwitch*>(this)},
                            {&IID_IFeatureUnitLevel, static_cast<IFeatureUnitLevel*>(this)}});
}

NTSTATUS CUacFeatureUnit::Init(const UCHAR* descriptor, ULONG available, PUNKNOWN owner, CAudioHal* hal) {
    PAGED_CODE();
    if (owner == nullptr || hal == nullptr) return STATUS_INVALID_PARAMETER;
    // Without bControlSize and iFeature, or with entries of no size, the
    // controls cannot be read.
    if (!IsClassDescriptor(descriptor, available, kSubtypeFeatureUnit) || descriptor[0] < kMinFeatureUnitLength)
        return Refuse("bLength", STATUS_INVALID_PARAMETER);
    if (descriptor[kControlSizeOffset] == 0) return Refuse("bControlSize", STATUS_INVALID_PARAMETER);
    // The cached counts belong to one descriptor, so they are cleared before another is attached;
    // otherwise a repeated Init would answer from the old one.
    for (auto& family : channelCounts_) std::fill(std::begin(family), std::end(family), ChannelCount{});
    NTSTATUS status = AttachDescriptor(descriptor, available, owner);
    if (!NT_SUCCESS(status)) return status;
    // The unit's memory is asked under the unit's own id, not the provisional one.
    SetIdentity(descriptor[3], kSubtypeFeatureUnit);
    // The record has to be in place before BuildNodes. GetChannelCount remembers its first answer,
    // failures included, so a vendor selector asked too early would stay at
    // STATUS_INVALID_PARAMETER.
    if (ReadsExtensionRecord()) ReadExtensionRecord();
    status = BuildNodes(hal);
    if (NT_SUCCESS(status)) ChainNodes();
    return status;
}

// The id is not written, so a caller must not read it after this success.
NTSTATUS CUacFeatureUnit::GetNodeForControl(UCHAR, ULONG, PULONG) { return STATUS_SUCCESS; }

ULONG ReadExtensionRecord(PUNKNOWN owner, UCHAR unitId, UCHAR memRequest, ULONG headerBytes, ULONG tag,
                          PoolArray<UCHAR>* record) {
    PAGED_CODE();
    // Emptied first, so a failed length read cannot leave an old record behind a returned 0.
    record->Reset();
    USHORT length = 0;
    ULONG received = 0;
    const UacRequest lengthRead{UacRequestType::Class, UacDirection::In, memRequest, kExtensionLengthValue, unitId};
    if (!NT_SUCCESS(SendUacRequest(owner, lengthRead, &length, sizeof(length), &received)) ||
        received != sizeof(length) || length < headerBytes)
        return 0;
    if (!record->Allocate(NonPagedPool, tag, length)) return 0;
    const UacRequest recordRead{UacRequestType::Class, UacDirection::In, memRequest, 0, unitId};
    const NTSTATUS status = SendUacRequest(owner, recordRead, record->Get(), length, &received);
    // Bytes 16 and 17 are read only once 18 bytes have arrived; otherwise the stated length is 0
    // and falls below the header size. With a 19-byte header and 23 bytes received, a stated
    // length of 23 is kept and one of 30 is dropped.
    const ULONG stated = received >= 18 ? ULONG((*record)[16] | ((*record)[17] << 8)) : 0;
    // The record's own length must cover its header and lie within what arrived.
    if (!NT_SUCCESS(status) || received < length || stated < headerBytes || stated > received) {
        record->Reset();
        return 0;
    }
    // This can be less than what was received; the caller counts entries from it, so trailing
    // bytes are ignored.
    return stated;
}

// The record is optional: a unit whose memory cannot be read, or whose
// record is shorter than its own header or than it claims, has none.
void CUacFeatureUnit::ReadExtensionRecord() {
    // The leading :: is needed because the member of the same name hides the free function.
    // EntriesFor tests extension_ before it uses extensionBytes_.
    extensionBytes_ = ::ReadExtensionRecord(Owner(), static_cast<UCHAR>(GetId()), kUacGetMem, kExtensionHeaderBytes,
                                            usb_tags::kUnit10, &extension_);
}

// Pass a freshly constructed Entries: the class branch leaves tested alone and relies on its
// default of true.
NTSTATUS CUacFeatureUnit::EntriesFor(UCHAR selector, Entries* entries) {
    const UCHAR* d = Descriptor();
    if (d == nullptr || DescriptorLength() < kMinFeatureUnitLength || d[1] != kCsInterface ||
        d[2] != kSubtypeFeatureUnit)
        return STATUS_INVALID_PARAMETER;
    if (IsVendorSelector(selector)) {
        if (!extension_) return STATUS_INVALID_PARAMETER;
        const ULONG size = extension_[18];
        // Comparing the size first keeps a size byte of 0 out of the division below. A 23-byte
        // record with size 2 has (23 - 19) / 2 = 2 entries, the master and channel 1.
        entries->tested = size == kExtensionControlSize;
        entries->count = entries->tested ? (extensionBytes_ - kExtensionHeaderBytes) / size : 0;
        return STATUS_SUCCESS;
    }
    const ULONG size = d[kControlSizeOffset];
    if (size == 0) return STATUS_INVALID_PARAMETER;
    // The minimum length covers the six bytes before the bitmaps and iFeature after them. A
    // 10-byte descriptor with size 1 has (10 - 7) / 1 = 3 entries: the master and two channels. A
    // remainder too small for an entry is dropped.
    entries->count = (DescriptorLength() - kMinFeatureUnitLength) / size;
    return STATUS_SUCCESS;
}

// An entry past the end answers false, so WireChannel and RangeChannel can probe without checking
// the count themselves.
bool CUacFeatureUnit::EntryHas(UCHAR selector, ULONG entry) {
    Entries entries;
    if (!NT_SUCCESS(EntriesFor(selector, &entries)) || entry >= entries.count) return false;
    if (IsVendorSelector(selector)) {
        const ULONG offset = kExtensionHeaderBytes + entry * kExtensionControlSize;
        return BitmapHas(extension_[offset] | (extension_[offset + 1] << 8), selector);
    }
    const UCHAR* d = Descriptor();
    const ULONG size = d[kControlSizeOffset];
    const ULONG offset = kUac1ControlsOffset + entry * size;
    // A one-byte entry must not take in the next byte, which belongs to the next channel or to
    // iFeature. Of a wider entry the first two bytes are used, low byte first.
    const ULONG bitmap = size == 1 ? d[offset] : ULONG(d[offset] | (d[offset + 1] << 8));
    return BitmapHas(bitmap, selector);
}

bool CUacFeatureUnit::HasControl(UCHAR selector) {
    Entries entries;
    if (!NT_SUCCESS(EntriesFor(selector, &entries)) || !entries.tested) return false;
    for (ULONG i = 0; i < entries.count; ++i)
        if (EntryHas(selector, i)) return true;
    return false;
}

NTSTATUS CUacFeatureUnit::GetChannelCount(UCHAR selector, PULONG count) {
    if (count == nullptr) return STATUS_INVALID_PARAMETER;
    const ULONG bit = IsVendorSelector(selector) ? ULONG(selector - 128) - 1 : ULONG(selector) - 1;
    // Selectors beyond the 16 bits have no cache slot, so they are worked out on each call.
    if (bit >= 16) return CountChannels(selector, count);
    ChannelCount& known = channelCounts_[IsVendorSelector(selector) ? 1 : 0][bit];
    if (!known.known) {
        known.status = CountChannels(selector, &known.count);
        known.known = true;
    }
    // A selector that no entry has gives count 0 with STATUS_UNSUCCESSFUL. On
    // STATUS_INVALID_PARAMETER the caller's count is left as it was.
    if (NT_SUCCESS(known.status) || known.status == STATUS_UNSUCCESSFUL) *count = known.count;
    return known.status;
}

NTSTATUS CUacFeatureUnit::CountChannels(UCHAR selector, PULONG count) {
    Entries entries;
    NTSTATUS status = EntriesFor(selector, &entries);
    if (!NT_SUCCESS(status)) return status;
    // Channel entries win over the master. With bitmaps 0x01 for the master and 0x02 for channels
    // 1 and 2, selector 2 counts 2, selector 1 counts 1 through the master, and selector 3 counts
    // 0 and fails.
    ULONG logical = 0;
    for (ULONG i = 1; i < entries.count; ++i)
        if (EntryHas(selector, i)) ++logical;
    if (logical >= 1) {
        *count = logical;
        return STATUS_SUCCESS;
    }
    *count = entries.count > 0 && EntryHas(selector, 0) ? 1 : 0;
    return *count == 1 ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

// Node channel c is logical channel c + 1; a control on one channel only is
// asked on the master, or on channel 1 when the master lacks it.
NTSTATUS CUacFeatureUnit::WireChannel(UCHAR selector, ULONG channel, PUCHAR wireChannel) {
    ULONG n = 0;
    NTSTATUS status = GetChannelCount(selector, &n);
    if (!NT_SUCCESS(status)) return status;
    if (channel >= n) return STATUS_INVALID_PARAMETER;
    // When n is 1 the check above has left only channel 0, which is the master's entry. With eight
    // channels, node channel 4 is logical channel 5 and travels as 7. The bitmaps use logical
    // numbers, so the exchange comes after the tests.
    ULONG logical = n == 1 ? channel : channel + 1;
    Entries entries;
    EntriesFor(selector, &entries);
    if (entries.tested && !EntryHas(selector, logical)) {
        if (n != 1 || !EntryHas(selector, logical + 1)) return STATUS_INVALID_PARAMETER;
        ++logical;
    }
    *wireChannel = SwapSurroundPairs(logical);
    return STATUS_SUCCESS;
}

NTSTATUS CUacFeatureUnit::Transfer(UCHAR request, UCHAR selector, UCHAR wireChannel, PVOID value, ULONG bytes) {
    // Class request codes carry the direction in bit 7: GET_CUR is 0x81, SET_CUR 0x01. The
    // selector goes in the high byte of wValue and the channel in the low one, so selector 2 on
    // channel 1 is 0x0201.
    const bool read = (request & 0x80) != 0;
    const UacRequest r{IsVendorSelector(selector) ? UacRequestType::Vendor : UacRequestType::Class,
                       read ? UacDirection::In : UacDirection::Out, request,
                       static_cast<USHORT>((selector << 8) | wireChannel), static_cast<UCHAR>(GetId())};
    ULONG received = 0;
    const NTSTATUS status = SendUacRequest(Owner(), r, value, bytes, &received);
    // A read that comes back short holds no value.
    if (NT_SUCCESS(status) && read && received != bytes) return STATUS_UNSUCCESSFUL;
    return status;
}

ULONG CUacFeatureUnit::LevelBytes(UCHAR selector) {
    return selector == kSelectorBass || selector == kSelectorMid || selector == kSelectorTreble ? 1 : 2;
}

LONG CUacFeatureUnit::LevelFromDevice(ULONG value, ULONG bytes) {
    // A quarter dB is 65536 / 4 = 1 << 14 node units. The cast to signed char restores the sign:
    // 0xFC is -4, giving -65536, or -1 dB. In two bytes the same level is 0xFF00, or -256 times
    // 256.
    if (bytes == 1) return static_cast<LONG>(static_cast<signed char>(value)) * (1 << 14);
    return static_cast<LONG>(static_cast<SHORT>(value)) * (1 << 8);
}

ULONG CUacFeatureUnit::LevelToDevice(LONG value, ULONG bytes) {
    if (bytes == 1) return static_cast<ULONG>(value >> 14) & 0xFF;
    // The lowest LONG stands for the lowest device level. Without this case the shift and mask
    // below would turn it into 0x0000, which is 0 dB.
    if (value == static_cast<LONG>(0x80000000)) return 0x8000;
    return static_cast<ULONG>(value >> 8) & 0xFFFF;
}

NTSTATUS CUacFeatureUnit::GetControl(UCHAR selector, ULONG channel, PUCHAR value) {
    if (value == nullptr) return STATUS_INVALID_PARAMETER;
    UCHAR wire = 0;
    NTSTATUS status = WireChannel(selector, channel, &wire);
    if (!NT_SUCCESS(status)) return status;
    // Read into a local so that a failed or short transfer leaves the caller's value unchanged.
    UCHAR answer = 0;
    status = Transfer(kUacGetCur, selector, wire, &answer, 1);
    if (NT_SUCCESS(status)) *value = answer;
    return status;
}

NTSTATUS CUacFeatureUnit::SetControl(UCHAR selector, ULONG channel, UCHAR value) {
    UCHAR wire = 0;
    const NTSTATUS status = WireChannel(selector, channel, &wire);
    if (!NT_SUCCESS(status)) return status;
    return Transfer(kUacSetCur, selector, wire, &value, 1);
}

NTSTATUS CUacFeatureUnit::GetControl(UCHAR selector, ULONG channel, PLONG value) {
    if (value == nullptr) return STATUS_INVALID_PARAMETER;
    UCHAR wire = 0;
    NTSTATUS status = LevelChannel(selector, channel, &wire);
    if (!NT_SUCCESS(status)) return status;
    const ULONG bytes = LevelWidth(selector);
    // Two bytes is the widest level this buffer holds, which limits what an overriding LevelWidth
    // may return. For a one-byte level the high byte stays 0.
    UCHAR answer[2] = {};
    status = Transfer(kUacGetCur, selector, wire, answer, bytes);
    if (NT_SUCCESS(status)) *value = DecodeLevel(selector, ULONG(answer[0] | (answer[1] << 8)), bytes);
    return status;
}

NTSTATUS CUacFeatureUnit::SetControl(UCHAR selector, ULONG channel, LONG value) {
    UCHAR wire = 0;
    const NTSTATUS status = LevelChannel(selector, channel, &wire);
    if (!NT_SUCCESS(status)) return status;
    const ULONG bytes = LevelWidth(selector);
    const ULONG device = EncodeLevel(selector, value, bytes);
    // Low byte first, as the device expects; a one-byte level sends only the first element.
    UCHAR out[2] = {static_cast<UCHAR>(device), static_cast<UCHAR>(device >> 8)};
    return Transfer(kUacSetCur, selector, wire, out, bytes);
}

NTSTATUS CUacFeatureUnit::GetRange(UCHAR selector, PLONG maximum, PLONG minimum, PLONG step) {
    if (maximum == nullptr || minimum == nullptr || step == nullptr) return STATUS_INVALID_PARAMETER;
    ULONG n = 0;
    NTSTATUS status = GetChannelCount(selector, &n);
    if (!NT_SUCCESS(status)) return status;
    const ULONG bytes = LevelWidth(selector);
    ULONG answers[3] = {};
    // All three answers are collected before any output is written, so a failed read leaves the
    // caller's range untouched.
    status = ReadRange(selector, RangeChannel(selector, n), bytes, answers);
    if (!NT_SUCCESS(status)) return status;
    RangeFromAnswers(selector, bytes, answers, maximum, minimum, step);
    return STATUS_SUCCESS;
}

NTSTATUS CUacFeatureUnit::LevelChannel(UCHAR selector, ULONG channel, PUCHAR wireChannel) {
    return WireChannel(selector, channel, wireChannel);
}

ULONG CUacFeatureUnit::LevelWidth(UCHAR selector) { return LevelBytes(selector); }

LONG CUacFeatureUnit::DecodeLevel(UCHAR, ULONG raw, ULONG bytes) { return LevelFromDevice(raw, bytes); }

ULONG CUacFeatureUnit::EncodeLevel(UCHAR, LONG value, ULONG bytes) { return LevelToDevice(value, bytes); }

// The step is scaled like a level. Two-byte answers 0x0000, 0xC000 and 0x0100 become 0, -4194304
// and 65536: 0 dB down to -64 dB in steps of 1 dB.
void CUacFeatureUnit::RangeFromAnswers(UCHAR selector, ULONG bytes, const ULONG answers[3], PLONG maximum,
                                       PLONG minimum, PLONG step) {
    *maximum = DecodeLevel(selector, answers[0], bytes);
    *minimum = DecodeLevel(selector, answers[1], bytes);
    *step = DecodeLevel(selector, answers[2], bytes);
}

UCHAR CUacFeatureUnit::RangeChannel(UCHAR selector, ULONG count) {
    for (ULONG logical = 1; logical <= count; ++logical)
        if (EntryHas(selector, logical)) return static_cast<UCHAR>(logical);
    return 0;
}

// The request order fixes the order of answers that RangeFromAnswers relies on. After a failure
// the earlier elements may already be filled, so the array is valid only on success.
NTSTATUS CUacFeatureUnit::ReadRange(UCHAR selector, UCHAR channel, ULONG bytes, ULONG answers[3]) {
    const UCHAR requests[] = {kUacGetMax, kUacGetMin, kUacGetRes};
    for (int i = 0; i < 3; ++i) {
        UCHAR answer[2] = {};
        const NTSTATUS status = Transfer(requests[i], selector, channel, answer, bytes);
        if (!NT_SUCCESS(status)) return status;
        answers[i] = ULONG(answer[0] | (answer[1] << 8));
    }
    return STATUS_SUCCESS;
}
