#pragma once
// The jack information a version 1.0 terminal reports (vendor request 0x81,
// wValue 0x02FF: a count, then 8 bytes per jack: channel mask and
// configuration word) and its connection state (wValue 0x0200: a channel
// mask of what is plugged), as the driver's 36-byte jack records.
#include "driver/adapter/node_interfaces.h"
#include "driver/adapter/pool_array.h"
#include "driver/usb/uac_request.h"

struct JackList {
    PoolArray<JackRecord> records;
    ULONG count = 0;
};

enum class FirstJackRead { NoJacks, Fails };

// How a terminal of one class version asks its jacks, connections and
// types: version 1.0 with vendor requests, whose jack words tell whether a
// jack detects presence; version 2.0 with the class CUR and RANGE requests,
// whose jacks are connected exactly while their channels are plugged.
struct TerminalProtocol {
    UacRequestType type;
    UCHAR getCode;
    UCHAR setCode;
    UCHAR listCode;
    FirstJackRead firstJackRead;
    bool presenceFlag;
    ULONG nodeTag;  // the pool tag of the terminal's nodes
};
extern const TerminalProtocol kUac1Terminals;
extern const TerminalProtocol kUac2Terminals;
// The version 1.0 requests, the nodes under the HVA1 chip's tag.
extern const TerminalProtocol kHva1Terminals;

// Whether a terminal may be asked anything: bit 2 of the bmControls byte at
// `controlsOffset` (connector control readable); offset 0: always.
bool ConnectorReadable(const UCHAR* descriptor, ULONG controlsOffset);

// A count the device announces but does not send is cut to the entries that
// arrived. A failing first read means no jacks, or fails, as the protocol says.
NTSTATUS ReadJackList(PUNKNOWN owner, UCHAR terminalId, const TerminalProtocol& protocol, JackList* jacks);
// The channel mask of what is plugged; 0 with the failure when it cannot be read.
NTSTATUS ReadConnectionMask(PUNKNOWN owner, UCHAR terminalId, const TerminalProtocol& protocol, PULONG mask);
// One jack record from an entry's channel mask and configuration word.
JackRecord JackFromEntry(ULONG channelMask, ULONG word, bool presenceFlag);
// IsConnected of each kept record and of its copy: plugged when its channels
// overlap the mask; else, with a presence flag, not plugged when the jack can
// tell (and the status stays), else plugged (and the status becomes success).
NTSTATUS MarkConnections(JackRecord* kept, JackRecord* copy, ULONG count, ULONG mask, NTSTATUS readStatus,
                         bool presenceFlag);
