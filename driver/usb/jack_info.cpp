/*
 * Reads a terminal's jack descriptions and plug state over USB control requests and turns them
 * into jack records. ReadJackList builds the list, decoding each entry with JackFromEntry.
 * ReadConnectionMask fetches the current channel mask, and MarkConnections applies that mask,
 * together with the read's status, to the records. The TerminalProtocol passed in selects the
 * request codes and how failures and undetectable jacks are treated, so the same functions serve
 * all three protocol tables.
 */
#include "driver/usb/jack_info.h"

#include <algorithm>

#include "driver/usb/usb_pool_tags.h"
#include "platform/base/little_endian.h"

namespace {

constexpr USHORT kJackInformationValue = 0x02FF;
constexpr USHORT kConnectionValue = 0x0200;
// The count byte and one 8-byte entry; only the count is used from this read.
constexpr ULONG kFirstReadBytes = 9;
constexpr ULONG kJackEntryBytes = 8;
constexpr ULONG kConnectionBytes = 6;

// 0x00RRGGBB by the configuration word's colour index.
constexpr ULONG kJackColors[16] = {0x000000, 0x000000, 0x808080, 0x0000FF, 0x00FF00, 0xFF0000, 0xFF8000, 0xFFFF00,
                                   0x800080, 0xFF0080, 0x000000, 0x000000, 0x000000, 0x000000, 0xFFFFFF, 0x000000};


UacRequest JackRequest(const TerminalProtocol& protocol, UCHAR terminalId, USHORT value) {
    return {protocol.type, UacDirection::In, protocol.getCode, value, terminalId};
}

}  // namespace

const TerminalProtocol kUac1Terminals{.type = UacRequestType::Vendor,
                                      .getCode = 0x81,
                                      .setCode = 0x81,
                                      .listCode = 0x86,
                                      .firstJackRead = FirstJackRead::NoJacks,
                                      .presenceFlag = true,
                                      .nodeTag = usb_tags::kUnit10};
const TerminalProtocol kUac2Terminals{.type = UacRequestType::Class,
                                      .getCode = kUac2Cur,
                                      .setCode = kUac2Cur,
                                      .listCode = kUac2Range,
                                      .firstJackRead = FirstJackRead::Fails,
                                      .presenceFlag = false,
                                      .nodeTag = usb_tags::kUnit20};
const TerminalProtocol kHva1Terminals{.type = UacRequestType::Vendor,
                                      .getCode = 0x81,
                                      .setCode = 0x81,
                                      .listCode = 0x86,
                                      .firstJackRead = FirstJackRead::NoJacks,
                                      .presenceFlag = true,
                                      .nodeTag = usb_tags::kHva1};

// With offset 0 the descriptor is not touched.
bool ConnectorReadable(const UCHAR* descriptor, ULONG controlsOffset) {
    constexpr UCHAR kConnectorReadable = 0x04;
    return controlsOffset == 0 || (descriptor[controlsOffset] & kConnectorReadable) != 0;
}

// Example: word 0x21034110 gives colour index 4 (0x00FF00), connection type 3, geometric location
// 1 and general location 2. Its bits 8 to 11 are 1, so IsConnected starts as 1 and PresenceDetect
// as 0; were they zero, IsConnected would be 0 and PresenceDetect would follow `presenceFlag`.
JackRecord JackFromEntry(ULONG channelMask, ULONG word, bool presenceFlag) {
    JackRecord jack{};
    jack.ChannelMapping = channelMask;
    jack.Color = kJackColors[(word >> 12) & 15];
    jack.ConnectionType = (word >> 16) & 0xFF;
    jack.GeoLocation = (word >> 24) & 0x0F;
    jack.GenLocation = word >> 28;
    const bool detects = ((word >> 8) & 0x0F) != 0;
    jack.IsConnected = detects ? 1 : 0;
    jack.PresenceDetect = presenceFlag && !detects ? 1 : 0;
    return jack;
}

// Reads twice: a short request to learn the count, then one sized for all entries. The list is
// emptied first, so a failure leaves no stale records behind. Must run at an IRQL that allows
// paging.
NTSTATUS ReadJackList(PUNKNOWN owner, UCHAR terminalId, const TerminalProtocol& protocol, JackList* jacks) {
    PAGED_CODE();
    jacks->records.Reset();
    jacks->count = 0;
    UCHAR head[kFirstReadBytes] = {};
    ULONG received = 0;
    NTSTATUS status = SendUacRequest(owner, JackRequest(protocol, terminalId, kJackInformationValue), head, sizeof(head), &received);
    if (!NT_SUCCESS(status)) return protocol.firstJackRead == FirstJackRead::NoJacks ? STATUS_SUCCESS : status;
    if (received == 0 || head[0] == 0) return STATUS_SUCCESS;
    const ULONG announced = head[0];
    // The count is one byte, so this is at most 1 + 8 * 255 = 2041 bytes.
    const ULONG bytes = 1 + kJackEntryBytes * announced;
    auto* answer = static_cast<UCHAR*>(ExAllocatePoolWithTag(PagedPool, bytes, usb_tags::kUnit10));
    if (answer == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    status = SendUacRequest(owner, JackRequest(protocol, terminalId, kJackInformationValue), answer, bytes, &received);
    if (NT_SUCCESS(status)) {
        // Only whole entries count: with 3 announced and 20 bytes received, (20 - 1) / 8 keeps 2.
        // The test for zero prevents the unsigned subtraction from wrapping.
        const ULONG arrived = received < 1 ? 0 : std::min<ULONG>(announced, (received - 1) / kJackEntryBytes);
        if (!jacks->records.Allocate(NonPagedPool, usb_tags::kUnit10, arrived)) {
            status = STATUS_INSUFFICIENT_RESOURCES;
        } else {
            for (ULONG k = 0; k < arrived; ++k) {
                const UCHAR* entry = answer + 1 + k * kJackEntryBytes;
                jacks->records[k] = JackFromEntry(base::ReadLe32(entry), base::ReadLe32(entry + 4), protocol.presenceFlag);
            }
            // Set only after the records are filled, so a failed allocation leaves the count at 0.
            jacks->count = arrived;
        }
    }
    ExFreePoolWithTag(answer, usb_tags::kUnit10);
    return status;
}

NTSTATUS ReadConnectionMask(PUNKNOWN owner, UCHAR terminalId, const TerminalProtocol& protocol, PULONG mask) {
    UCHAR answer[kConnectionBytes] = {};
    ULONG received = 0;
    *mask = 0;
    NTSTATUS status = SendUacRequest(owner, JackRequest(protocol, terminalId, kConnectionValue), answer, sizeof(answer), &received);
    // The mask occupies bytes 1 to 4, so five bytes suffice although six are requested.
    if (NT_SUCCESS(status) && received < 5) status = STATUS_UNSUCCESSFUL;
    if (NT_SUCCESS(status)) *mask = base::ReadLe32(answer + 1);
    return status;
}

// `kept` and `copy` must both hold `count` records; with none, the read's status comes back
// unchanged.
NTSTATUS MarkConnections(JackRecord* kept, JackRecord* copy, ULONG count, ULONG mask, NTSTATUS readStatus,
                         bool presenceFlag) {
    NTSTATUS status = readStatus;
    for (ULONG k = 0; k < count; ++k) {
        ULONG connected = 1;
        // Without the presence flag the mask alone decides: mapping 0x30 against mask 0x03 shares
        // no bit, so the jack is unplugged. After a failed read the mask is 0, and every jack
        // lands here with the failure kept.
        if ((kept[k].ChannelMapping & mask) == 0 && !presenceFlag) {
            connected = 0;
        } else if ((kept[k].ChannelMapping & mask) == 0) {
            if (kept[k].PresenceDetect != 0) {
                connected = 0;
            } else {
                // One such jack is enough to turn a failed read into success for the whole call,
                // since later jacks never restore the failure.
                status = STATUS_SUCCESS;
            }
        }
        kept[k].IsConnected = connected;
        copy[k].IsConnected = connected;
    }
    return status;
}
