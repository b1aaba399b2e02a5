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

// A count the device announces but does not send is cut to the entries that
// arrived. A failing first read means no jacks, or fails, as asked.
NTSTATUS ReadJackList(PUNKNOWN owner, UCHAR terminalId, FirstJackRead firstRead, JackList* jacks);
// The channel mask of what is plugged; 0 with the failure when it cannot be read.
NTSTATUS ReadConnectionMask(PUNKNOWN owner, UCHAR terminalId, PULONG mask);
// One jack record from an entry's channel mask and configuration word.
JackRecord JackFromEntry(ULONG channelMask, ULONG word);
// IsConnected of each kept record and of its copy: plugged when its channels
// overlap the mask; else not plugged when the jack can tell (and the status
// stays), else plugged (and the status becomes success).
NTSTATUS MarkConnections(JackRecord* kept, JackRecord* copy, ULONG count, ULONG mask, NTSTATUS readStatus);
