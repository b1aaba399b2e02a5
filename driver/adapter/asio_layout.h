#pragma once
// What the ASIO private interface shares with the user-mode ASIO driver, and
// the device's own ASIO records: the control codes, the ring header mapped
// into the owner's process, the per-engine record and the per-file client
// record. The layouts cross into user mode or are fixed by their users, so
// their sizes are asserted.
#include <cstddef>

#include "platform/base/windows_types.h"
#include "platform/io/io_types.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/list_entry.h"

struct EngineClient;

namespace asio {

constexpr ULONG RequestCode(ULONG function, ULONG access) {
    return CTL_CODE(FILE_DEVICE_SOUND, function, METHOD_BUFFERED, access);
}
constexpr ULONG kRead = FILE_READ_ACCESS;
constexpr ULONG kWrite = FILE_WRITE_ACCESS;

constexpr ULONG kGetDriverName = RequestCode(0x800, kRead);
constexpr ULONG kGetChannels = RequestCode(0x801, kRead);
constexpr ULONG kGetChannelInfo = RequestCode(0x802, kRead | kWrite);
constexpr ULONG kGetSampleTypes = RequestCode(0x803, kRead);
constexpr ULONG kGetLatencyList = RequestCode(0x804, kRead);
constexpr ULONG kSetEvent = RequestCode(0x805, kWrite);
constexpr ULONG kIsBufferOwned = RequestCode(0x806, kRead);
constexpr ULONG kSetSampleType = RequestCode(0x807, kWrite);
constexpr ULONG kSetLatency = RequestCode(0x808, kWrite);
constexpr ULONG kGetLatencies = RequestCode(0x809, kRead);
constexpr ULONG kGetSampleRate = RequestCode(0x80A, kRead);
constexpr ULONG kCanSampleRate = RequestCode(0x80B, kWrite);
constexpr ULONG kSetSampleRate = RequestCode(0x80C, kWrite);
constexpr ULONG kGetBufferSize = RequestCode(0x80D, kRead);
constexpr ULONG kMapBuffers = RequestCode(0x80E, kRead | kWrite);
constexpr ULONG kUnmapBuffers = RequestCode(0x80F, kWrite);
constexpr ULONG kStart = RequestCode(0x810, kWrite);
constexpr ULONG kStop = RequestCode(0x811, kWrite);
constexpr ULONG kReleaseEvent = RequestCode(0x813, kWrite);
constexpr ULONG kCanUseMode = RequestCode(0x814, kWrite);
constexpr ULONG kSetMode = RequestCode(0x815, kWrite);
constexpr ULONG kGetMode = RequestCode(0x816, kRead);
static_assert(kGetDriverName == 0x001D6000 && kGetChannelInfo == 0x001DE008 && kSetEvent == 0x001DA014 &&
              kMapBuffers == 0x001DE038 && kStop == 0x001DA044 && kGetMode == 0x001D6058);

// Sample type numbers.
constexpr ULONG kInt16 = 16;
constexpr ULONG kInt24 = 17;
constexpr ULONG kInt32 = 18;
constexpr ULONG kInt32Valid16 = 24;
constexpr ULONG kInt32Valid18 = 25;
constexpr ULONG kInt32Valid20 = 26;
constexpr ULONG kInt32Valid24 = 27;
constexpr ULONG kDsdSampleType = 33;  // what a channel reports in DSD mode

// The types ASIO offers, in the order the intersection lists them.
constexpr ULONG kListedTypes[] = {kInt16, kInt24, kInt32Valid16, kInt32Valid24, kInt32};

// Container and valid bits of a sample type; {0, 0} for a type the driver
// does not know (it is refused wherever it comes from).
struct SampleBits {
    WORD container;
    WORD valid;
};
constexpr SampleBits BitsOfType(ULONG type) {
    switch (type) {
        case kInt16: return {16, 16};
        case kInt24: return {24, 24};
        case kInt32: return {32, 32};
        case kInt32Valid16: return {32, 16};
        case kInt32Valid18: return {32, 18};
        case kInt32Valid20: return {32, 20};
        case kInt32Valid24: return {32, 24};
        default: return {0, 0};
    }
}
constexpr bool IsKnownType(ULONG type) { return BitsOfType(type).container != 0; }

constexpr ULONG kModePcm = 0;
constexpr ULONG kModeDsd = 1;
// PCM rates stop below the lowest DSD rate.
constexpr ULONG kLowestDsdRate = 2822400;

constexpr ULONG kLatencyMilliseconds[] = {4, 6, 8, 10, 20, 30, 40, 50};
constexpr ULONG kLatencyCount = 8;

constexpr ULONG kDefaultSampleType = kInt16;
constexpr ULONG kDefaultLatencyIndex = 4;
constexpr ULONG kDefaultSampleRate = 48000;

// Engine clients of the ASIO path outrank the wave streams (3).
constexpr ULONG kClientPriority = 5;
constexpr ULONG kRingMilliseconds = 40;
constexpr BYTE kDsdSilence = 0x69;
constexpr ULONG kStartFrameLead = 5;

// The ring block's header, mapped into the owner's process. The driver only
// writes it: what the owner writes there is never read back.
struct RingHeader {
    ULONG inUse;
    ULONG direction;  // 0 output (render engine), 1 input
    ULONG channels;
    ULONG firstChannel;
    ULONG ringBytes;
    ULONG position;   // next byte the driver reads (output) or writes (input)
    ULONG position2;  // set with the position when streaming is armed
    ULONG leadBytes;
    ULONG notify;
    ULONG completed;  // completed-transfer counter
};
static_assert(sizeof(RingHeader) == 40 && offsetof(RingHeader, ringBytes) == 16 &&
              offsetof(RingHeader, position) == 20 && offsetof(RingHeader, leadBytes) == 28 &&
              offsetof(RingHeader, completed) == 36);

// One per stream engine of the variant, in engine order.
struct EngineRecord {
    PUCHAR block;        // header and ring, non-paged, tag USBd
    PVOID userAddress;   // the block in the owner's process
    PMDL mdl;
    EngineClient* client;
};
static_assert(sizeof(EngineRecord) == 32);

// The kernel's own copy of what the header shows: the data path copies by
// these, never by the user-writable header.
struct RingState {
    ULONG ringBytes;
    ULONG position;
    ULONG channels;
    ULONG firstChannel;
    ULONG direction;
    ULONG completed;
    BOOLEAN asio;  // the engine serves ASIO (it has a ring while mapped)
    BOOLEAN inUse;
    BOOLEAN notify;
};

// One per open file object of the interface (non-paged, tag USBd).
struct ClientRecord {
    LIST_ENTRY links;
    PFILE_OBJECT fileObject;
    PKEVENT resetEvent;   // referenced, or null
    PKEVENT bufferEvent;  // referenced, or null
    ULONG sampleType;
    ULONG latencyIndex;
    ULONG sampleRate;
    ULONG mode;
    ULONG buffersPrepared;
    ULONG reserved;
};
static_assert(sizeof(ClientRecord) == 64 && offsetof(ClientRecord, fileObject) == 16 &&
              offsetof(ClientRecord, sampleType) == 40);

// Request payloads.
struct ChannelsAnswer {
    ULONG engines;
    ULONG outputs;
    ULONG inputs;
    ULONG reserved;
};
static_assert(sizeof(ChannelsAnswer) == 16);

constexpr ULONG kChannelNameBytes = 32;
struct ChannelInfo {
    ULONG channel;
    ULONG isInput;
    ULONG active;
    ULONG group;
    ULONG sampleType;
    CHAR name[kChannelNameBytes];
};
static_assert(sizeof(ChannelInfo) == 52 && offsetof(ChannelInfo, name) == 20);

struct LatencyList {
    ULONG current;
    ULONG count;
    ULONG milliseconds[kLatencyCount];
};
static_assert(sizeof(LatencyList) == 40);

struct BufferSize {
    ULONG minimum;
    ULONG maximum;
    ULONG preferred;
    ULONG granularity;
};
static_assert(sizeof(BufferSize) == 16);

// AsioMapBuffers' input: a fixed part, then `pairs` channel requests.
struct MapRequest {
    ULONG unused;
    ULONG pairs;
    ULONG bufferFrames;
};
struct MapPair {
    ULONG isInput;
    ULONG channel;
};
static_assert(sizeof(MapRequest) == 12 && sizeof(MapPair) == 8);

}  // namespace asio
